// Answers kept for requests that come again byte for byte: the server's
// scripts keep an answer with the generation of the data it was made from,
// and the request gatherer sends it again, with its Date line renewed,
// while that generation lasts. Engine-free; any thread may call it.
#pragma once

#include <cstddef>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

namespace net {

class KeptAnswers {
public:
    // Kept only while generation is the current one, for an answer whose
    // head holds a Date line; false when it is not kept.
    bool keep(const std::string &request, const std::string &answer, double generation);
    // The data moved on: every kept answer is dropped.
    void setGeneration(double generation);
    // The answer kept for request, its Date line giving now; false when none is.
    bool find(const std::string &request, time_t now, std::string *answer) const;

    static const size_t kMaxAnswers = 64;
    static const size_t kMaxAnswerBytes = 262144;

private:
    // The answer around its Date line's value.
    struct Kept {
        std::string beforeDate;
        std::string afterDate;
    };

    mutable std::mutex lock_;
    double generation_ = -1;
    std::map<std::string, Kept> answers_;
};

// "Thu, 01 Jan 1970 00:00:00 GMT" (RFC 1123), as the server writes its dates.
const size_t kHttpDateSize = 32;
void formatHttpDate(time_t when, char (&text)[kHttpDateSize]);

}  // namespace net
