/*
 * Stores each answer cut in two around its Date value, keyed by the request's exact bytes, and
 * joins the halves around a fresh date when the request returns. One mutex guards the map and the
 * current generation, so storing, dropping and finding never interleave.
 */
#include "kept_answers.h"

#include <cstdio>

namespace net {

namespace {

const char kDateField[] = "\r\nDate: ";

}  // namespace

bool KeptAnswers::keep(const std::string &request, const std::string &answer, double generation) {
    size_t headEnd = answer.find("\r\n\r\n");
    size_t field = answer.find(kDateField);
    // A Date line in the body does not count. As the head's end lies beyond the field, the search
    // for the value's line end below always succeeds.
    if (headEnd == std::string::npos || field == std::string::npos || field >= headEnd) return false;
    if (answer.size() > kMaxAnswerBytes) return false;
    // sizeof counts the closing NUL, hence the 1 taken off: the value starts 8 bytes after field.
    size_t value = field + sizeof kDateField - 1;
    std::lock_guard<std::mutex> hold(lock_);
    // Compared under the lock, so an answer made from data that has since moved on is refused.
    // With 64 kept, a known request can still be replaced but a new one is turned away.
    if (generation != generation_ || (answers_.size() >= kMaxAnswers && !answers_.count(request))) return false;
    answers_[request] = Kept{answer.substr(0, value), answer.substr(answer.find("\r\n", value))};
    return true;
}

void KeptAnswers::setGeneration(double generation) {
    std::lock_guard<std::mutex> hold(lock_);
    generation_ = generation;
    answers_.clear();
}

bool KeptAnswers::find(const std::string &request, time_t now, std::string *answer) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = answers_.find(request);
    if (found == answers_.end()) return false;
    // Assembled in the caller's buffer, which keeps its room from one
    // answer to the next: a load of kept answers makes no heap churn.
    char date[kHttpDateSize];
    formatHttpDate(now, date);
    answer->assign(found->second.beforeDate).append(date).append(found->second.afterDate);
    return true;
}

void formatHttpDate(time_t when, char (&text)[kHttpDateSize]) {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm utc;
    gmtime_r(&when, &utc);
    // The names come from fixed English tables, as strftime's would follow the locale.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace net
