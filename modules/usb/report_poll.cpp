// A driver's fixed status reports read in one go, away from the engine,
// with each answer compared to the one before.
#include "usb_module.h"

namespace usb_module {

namespace {

constexpr uint8_t kClassToHost = 0xA1;
constexpr uint8_t kGetReport = 0x01;
constexpr uint16_t kFeatureReport = 0x0300;

}  // namespace

int readReports(usb::Device &device, ReportPoll *poll, std::vector<std::string> *answers, bool *changed) {
    answers->clear();
    poll->last.resize(poll->numbers.size());
    std::vector<uint8_t> buffer(poll->length + 1u);
    *changed = false;
    for (size_t k = 0; k < poll->numbers.size(); ++k) {
        size_t moved = 0;
        int rc = device.control(reportRequest(*poll, k), buffer.data(), poll->timeoutMs, &moved);
        // A transfer that moved nothing is no answer either.
        if (rc == 0 && moved == 0) rc = usb::error::failed;
        if (rc != 0) {
            poll->last[k].clear();
            *changed = true;
            return rc;
        }
        answers->emplace_back(reinterpret_cast<const char *>(buffer.data()), moved);
        if (answers->back() != poll->last[k]) {
            poll->last[k] = answers->back();
            *changed = true;
        }
    }
    return 0;
}

usb::Setup reportRequest(const ReportPoll &poll, size_t k) {
    usb::Setup setup;
    setup.requestType = kClassToHost;
    setup.request = kGetReport;
    setup.value = static_cast<uint16_t>(kFeatureReport + poll.numbers[k]);
    setup.index = poll.interfaceNumber;
    setup.length = poll.length;
    return setup;
}

}  // namespace usb_module
