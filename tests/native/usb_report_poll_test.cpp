// A driver's status reports read in one go: only a changed answer, or a
// failed transfer, asks for the script's look.
#include "modules/usb/usb_module.h"
#include "usb_sim_support.h"

namespace {

using namespace usb_test;

class UsbReportPoll : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = makeBus({fixture("compact_ups.txt")});
        device_ = openPath(*bus_, "sim-usb:0");
        poll_.numbers = {0x06, 0x0C};
        poll_.length = 64;
        poll_.timeoutMs = 2000;
    }
    void command(const std::string &line) {
        std::string problem;
        ASSERT_TRUE(bus_->command(line, &problem)) << problem;
    }
    // "changed", "same" or "error <n>", then the answers.
    std::string read() {
        bool changed = false;
        int rc = usb_module::readReports(*device_, &poll_, &answers_, &changed);
        std::string out = rc ? "error " + std::to_string(rc) : changed ? "changed" : "same";
        for (const std::string &answer : answers_) out += " | " + hex(answer);
        return out;
    }

    std::shared_ptr<usb::SimBus> bus_;
    std::unique_ptr<usb::Device> device_;
    usb_module::ReportPoll poll_;
    std::vector<std::string> answers_;
};

TEST_F(UsbReportPoll, OnlyAChangedAnswerCountsAndEveryAnswerComesWithIt) {
    EXPECT_EQ(read(), "changed | 06 05 | 0c 64 58 02");  // nothing read before
    EXPECT_EQ(read(), "same | 06 05 | 0c 64 58 02");
    command("mains off");
    EXPECT_EQ(read(), "changed | 06 06 | 0c 64 58 02");
    EXPECT_EQ(read(), "same | 06 06 | 0c 64 58 02");
    command("set UPS.PowerSummary.RemainingCapacity 40");
    EXPECT_EQ(read(), "changed | 06 06 | 0c 28 f0 00");  // a change in the last report too
}

TEST_F(UsbReportPoll, AFailedTransferEndsTheReadAndCountsAsChangedUntilTheReportAnswersAgain) {
    read();
    command("stall F012");
    EXPECT_EQ(read(), "error 31 | 06 05");  // what came before the failure is kept
    EXPECT_EQ(read(), "error 31 | 06 05");
    command("clear");
    EXPECT_EQ(read(), "changed | 06 05 | 0c 64 58 02");  // the same bytes as before the stall
    EXPECT_EQ(read(), "same | 06 05 | 0c 64 58 02");
    command("unplug");
    EXPECT_EQ(read(), "error 1167");
}

}  // namespace
