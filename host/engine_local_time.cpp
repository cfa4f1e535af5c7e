// The engine's offset of local time, built into the engine's own unit (see
// cmake/duktape.cmake) so that the years it maps to others stay its own.
// Its own way asks mktime twice, and mktime looks at /etc/localtime again
// on every call when TZ is unset: every local date part a script reads cost
// two looks. Here localtime_r answers from the zone as last read, and the
// zone is looked at again when ten seconds have passed since the last look:
// a change of the system's zone still shows within seconds.
#include <atomic>
#include <chrono>
#include <ctime>

namespace {

using ZoneClock = std::chrono::steady_clock;

const auto kZoneLookSpacing = std::chrono::seconds(10);
// The years the engine takes as they are; it maps the others to equivalent ones.
const double kFirstPlainMs = 31536000000.0;   // 1971-01-01T00:00:00Z
const double kPastPlainMs = 2145916800000.0;  // 2038-01-01T00:00:00Z

std::atomic<ZoneClock::rep> nextZoneLook{ZoneClock::time_point::min().time_since_epoch().count()};

void followZoneChanges() {
    ZoneClock::rep now = ZoneClock::now().time_since_epoch().count();
    ZoneClock::rep due = nextZoneLook.load();
    if (now < due) return;
    if (!nextZoneLook.compare_exchange_strong(due, now + ZoneClock::duration(kZoneLookSpacing).count())) return;
    tzset();
}

}  // namespace

duk_int_t tarvo_local_time_offset(duk_double_t d) {
    if (!(d >= kFirstPlainMs && d < kPastPlainMs)) return duk_bi_date_get_local_tzoffset_gmtime(d);
    followZoneChanges();
    time_t t = static_cast<time_t>(d / 1000.0);
    struct tm local;
    if (!localtime_r(&t, &local)) return 0;
    return static_cast<duk_int_t>(local.tm_gmtoff);
}
