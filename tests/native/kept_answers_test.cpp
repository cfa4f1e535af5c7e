// Answers kept for repeated requests: what is kept, for how long, and the
// Date line each one is sent with.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/net/kept_answers.h"

namespace {

const char kRequest[] = "POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
const char kAnswer[] = "HTTP/1.0 200 OK\r\nServer: S\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\nContent-Length: 2\r\n\r\nok";
// 2026-03-14 08:15:00 UTC
const time_t kNow = 1773476100;

TEST(KeptAnswers, AnswerComesBackWithTheDateOfItsSending) {
    net::KeptAnswers answers;
    answers.setGeneration(7);
    ASSERT_TRUE(answers.keep(kRequest, kAnswer, 7));
    std::string answer;
    ASSERT_TRUE(answers.find(kRequest, kNow, &answer));
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\nServer: S\r\nDate: Sat, 14 Mar 2026 08:15:00 GMT\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_FALSE(answers.find(std::string(kRequest) + " ", kNow, &answer)) << "only the same bytes";
}

TEST(KeptAnswers, OnlyTheCurrentGenerationKeeps) {
    net::KeptAnswers answers;
    std::string answer;
    EXPECT_FALSE(answers.keep(kRequest, kAnswer, 0)) << "no generation given yet";
    answers.setGeneration(3);
    EXPECT_FALSE(answers.keep(kRequest, kAnswer, 2)) << "made from older data";
    ASSERT_TRUE(answers.keep(kRequest, kAnswer, 3));
    answers.setGeneration(4);
    EXPECT_FALSE(answers.find(kRequest, kNow, &answer)) << "the data moved on";
}

TEST(KeptAnswers, RefusesWhatCannotBeSentAgain) {
    struct Case {
        const char *what;
        std::string answer;
    };
    const Case cases[] = {
        {"no Date line", "HTTP/1.0 200 OK\r\nServer: S\r\n\r\nok"},
        {"a Date line in the body only", "HTTP/1.0 200 OK\r\n\r\nx\r\nDate: now\r\n"},
        {"no end of head", "HTTP/1.0 200 OK\r\nDate: now\r\n"},
        {"too large", std::string(kAnswer) + std::string(net::KeptAnswers::kMaxAnswerBytes, 'x')},
    };
    for (const Case &c : cases) {
        net::KeptAnswers answers;
        answers.setGeneration(1);
        EXPECT_FALSE(answers.keep(kRequest, c.answer, 1)) << c.what;
    }
}

TEST(KeptAnswers, HoldsABoundedNumber) {
    net::KeptAnswers answers;
    answers.setGeneration(1);
    for (size_t i = 0; i < net::KeptAnswers::kMaxAnswers; ++i)
        ASSERT_TRUE(answers.keep(kRequest + std::to_string(i), kAnswer, 1));
    EXPECT_FALSE(answers.keep("one more", kAnswer, 1));
}

// The server's thread finds while script threads keep and move on.
TEST(KeptAnswers, SharedBetweenThreads) {
    net::KeptAnswers answers;
    std::thread writer([&answers] {
        for (int generation = 0; generation < 2000; ++generation) {
            answers.setGeneration(generation);
            answers.keep(kRequest, kAnswer, generation);
        }
    });
    std::string answer;
    int found = 0;
    for (int i = 0; i < 2000; ++i) found += answers.find(kRequest, kNow, &answer);
    writer.join();
    EXPECT_TRUE(answers.find(kRequest, kNow, &answer)) << found;
}

}  // namespace
