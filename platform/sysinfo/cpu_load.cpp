// Processor load from the kernel's running totals of clock ticks.
#include <cmath>
#include <fstream>
#include <sstream>

#include "sysinfo.h"

namespace sysinfo {

bool readCpuTimes(const std::string &statPath, CpuTimes *times) {
    std::ifstream stat(statPath);
    std::string line;
    while (std::getline(stat, line)) {
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        if (label != "cpu") continue;
        // user nice system idle iowait irq softirq steal; guest time is
        // already counted in user and nice.
        uint64_t ticks[8] = {0};
        int count = 0;
        while (count < 8 && fields >> ticks[count]) ++count;
        if (count < 4) return false;
        times->total = 0;
        for (uint64_t t : ticks) times->total += t;
        times->busy = times->total - ticks[3] - ticks[4];
        return true;
    }
    return false;
}

int loadBetween(const CpuTimes &earlier, const CpuTimes &later) {
    if (later.total <= earlier.total || later.busy < earlier.busy) return 0;
    double share = static_cast<double>(later.busy - earlier.busy) / static_cast<double>(later.total - earlier.total);
    long percent = std::lround(share * 100.0);
    return percent > 100 ? 100 : static_cast<int>(percent);
}

}  // namespace sysinfo
