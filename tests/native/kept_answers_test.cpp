// Answers kept for repeated requests: what is kept, for how long, and the
// Date line each one is sent with.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "platform/net/kept_answers.h"
#include "platform/net/request_gatherer.h"

namespace {

const char kRequest[] = "POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
// The Date here is deliberately far from kNow, so an answer sent with its stored date would be
// noticed.
const char kAnswer[] = "HTTP/1.0 200 OK\r\nServer: S\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\nContent-Length: 2\r\n\r\nok";
// 2026-03-14 08:15:00 UTC
const time_t kNow = 1773476100;

TEST(KeptAnswers, AnswerComesBackWithTheDateOfItsSending) {
    net::KeptAnswers answers;
    // keep accepts an answer only for the generation set last, so this call has to come first.
    answers.setGeneration(7);
    ASSERT_TRUE(answers.keep(kRequest, kAnswer, 7));
    std::string answer;
    // find fills in the Date line for the time it is given and leaves all other bytes as they were
    // kept.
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
    // Moving on is enough to make the kept answer unfindable; nothing has to be kept in its place.
    answers.setGeneration(4);
    EXPECT_FALSE(answers.find(kRequest, kNow, &answer)) << "the data moved on";
}

TEST(KeptAnswers, RefusesWhatCannotBeSentAgain) {
    struct Case {
        const char *what;
        std::string answer;
    };
    // The head ends at the first empty line, so a Date line after it does not count, and a text
    // without that empty line has no complete head. The last case exceeds the limit by exactly the
    // length of kAnswer.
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
    // The number appended makes each request different, so each takes a place of its own. Once all
    // places are taken a new answer is refused; no older one gives way.
    for (size_t i = 0; i < net::KeptAnswers::kMaxAnswers; ++i)
        ASSERT_TRUE(answers.keep(kRequest + std::to_string(i), kAnswer, 1));
    EXPECT_FALSE(answers.keep("one more", kAnswer, 1));
}

// The server's thread finds while script threads keep and move on.
TEST(KeptAnswers, SharedBetweenThreads) {
    net::KeptAnswers answers;
    // Between setGeneration and keep there is no current answer, so a find in the loop below may
    // hit or miss, and the hits are only reported. After the join the last generation has its
    // answer, and the final find must succeed.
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

// Connects to the port the listening socket was given. A receiveBuffer of 0 leaves the system's
// default, and the caller closes the returned descriptor.
int connectedClient(int listenFd, int receiveBuffer) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &size);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, so that the window the client offers stays this small.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns int.
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), size), 0);
    return fd;
}

// MSG_NOSIGNAL turns a connection closed by the other side into a failed send; otherwise SIGPIPE
// could end the whole test process.
void sendAll(int fd, const std::string &bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }

// A client that asks and never reads, with the smallest window it can offer,
// holds neither the kept answers of others nor the next request.
TEST(KeptAnswers, AClientThatReadsNothingHoldsNoOne) {
    int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one and connectedClient asks for it.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listenFd, 8), 0);
    net::KeptAnswers answers;
    answers.setGeneration(1);
    // Large enough not to fit the small window of the silent client, so that sending it cannot
    // finish at once.
    std::string large = std::string(kAnswer) + std::string(150000, 'x');
    ASSERT_TRUE(answers.keep(kRequest, large, 1));
    net::RequestLimits limits;
    // Ten minutes is far beyond the 60 second waits below, so the test cannot pass merely because
    // the gatherer gave up on the silent client.
    limits.idleMs = limits.deadlineMs = 600000;
    net::RequestGatherer gatherer(limits);
    // Requests with a kept answer are served inside next, which returns only with one that has
    // none. It runs on its own thread because this one plays the clients.
    std::future<std::string> served = std::async(std::launch::async, [&] {
        net::GatheredRequest request;
        std::vector<uint64_t> departed;
        int rc = gatherer.next(listenFd, &request, &departed, &answers);
        if (request.fd >= 0) close(request.fd);
        return rc == 0 ? request.data : std::string("failed");
    });

    int silent = connectedClient(listenFd, 1);
    sendAll(silent, kRequest);
    int reader = connectedClient(listenFd, 0);
    // If nothing arrives for 60 seconds, recv fails and the loop ends, so the size comparison
    // reports the failure and the test does not hang.
    timeval limit = {60, 0};
    setsockopt(reader, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sendAll(reader, kRequest);
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = recv(reader, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, size_t(n));
    // The Date line is replaced by one of the same length, so the sizes agree although the bytes
    // differ.
    EXPECT_EQ(got.size(), large.size());
    // The body of three bytes makes this a different request without a kept answer, so it is the
    // one next has to hand out.
    const char other[] = "POST /api/request HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\n{ }";
    int next = connectedClient(listenFd, 0);
    sendAll(next, other);
    bool ready = served.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    close(silent);  // lets a gatherer that waits on it go on, so the test ends
    EXPECT_TRUE(ready) << "the gatherer waits on the silent client";
    EXPECT_EQ(served.get(), other);
    for (int fd : {reader, next, listenFd}) close(fd);
}

}  // namespace
