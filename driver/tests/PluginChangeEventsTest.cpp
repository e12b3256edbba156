// The controller's changes that a link's session reports between two timer passes: the execution state, the
// redundancy role and changed variables are kinds of their own, and the pass applies the latest of each.
#include <algorithm>

#include "ControllerNotices.h"
#include "PluginFixture.h"

namespace MardelTesting {
namespace {

// Records two notices on one link's session of a simulated redundant pair with no timer pass
// between them, runs a single pass, and checks that both took effect. The role and the changed
// variables are checked through log lines; the execution state shows in whether a host write is
// accepted and reaches that link's member.
enum class Notice { Run, Stop, Active, Backup, Variables };

struct PendingCase {
    const char* name;
    int link;  // 0 the main link, 1 the backup link
    std::vector<Notice> notices;
    bool stoppedBefore;  // the link's controller reported Stop at an earlier pass
};

// Each row mixes two kinds, so a later notice that displaced an earlier one of another kind would
// fail it. RunThenActive starts stopped, so that the accepted write at the end proves the Run was
// applied.
const PendingCase kPendingCases[] = {
    {"RunThenActive", 1, {Notice::Run, Notice::Active}, true},
    {"StopThenBackup", 0, {Notice::Stop, Notice::Backup}, false},
    {"VariablesThenStop", 0, {Notice::Variables, Notice::Stop}, false},
    {"StopThenVariables", 0, {Notice::Stop, Notice::Variables}, false},
};

void PrintTo(const PendingCase& pending, std::ostream* out) { *out << pending.name; }

class PluginChangeEventsTest : public PluginTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PluginChangeEventsTest, EveryKindRecordedInOnePassIsApplied) {
    const PendingCase& pending = GetParam();
    Sim::RedundantPair* pair = StartPair();
    ASSERT_NE(pair, nullptr);
    const DrvDeviceHandle device = AddDevice("ip=127.0.0.1;ip2=127.0.0.2");
    const DrvBlockHandle block = AddBlock(device, "MAIN.V");
    Plugin().OnDeviceTimer(device);
    Pass(device);
    const std::string ip = Sim::RedundantPair::Address(pending.link);
    const std::string session = SessionOf(ip);
    ASSERT_EQ(TopicsOf(ip).size(), 1u);
    const std::string topic = TopicsOf(ip)[0];
    if (pending.stoppedBefore) {
        // This Stop gets a pass of its own; recorded with the row's notices, it would be replaced
        // by the later Run, being of the same kind.
        ASSERT_TRUE(NotifyExecutionState(session, false));
        Pass(device);
    }

    // Drops what connecting and the earlier passes logged, so the exact counts below cover only
    // the pending notices. The session and topic were looked up before this.
    HostDrv::TakeLogLines();
    for (const Notice notice : pending.notices) {
        switch (notice) {
            case Notice::Run:
            case Notice::Stop:
                ASSERT_TRUE(NotifyExecutionState(session, notice == Notice::Run));
                break;
            case Notice::Active:
            case Notice::Backup:
                ASSERT_TRUE(NotifyRole(session, notice == Notice::Active));
                break;
            case Notice::Variables:
                ASSERT_TRUE(NotifyChangedTopic(session, topic));
                break;
        }
    }
    Pass(device);

    const auto has = [&](Notice wanted) {
        return std::find(pending.notices.begin(), pending.notices.end(), wanted) != pending.notices.end();
    };
    const std::string roleLine = "m_nConnStatus[0] ip[" + ip + "]";
    if (has(Notice::Active) || has(Notice::Backup)) {
        EXPECT_EQ(LogsWith(std::string(has(Notice::Active) ? "SubchangeCB [active]" : "SubchangeCB [backup]") +
                           " plc[plc1] " + roleLine)
                      .size(),
                  1u)
            << "the role";
    }
    // A role or execution state change alone must not subscribe again: StopThenBackup expects 0,
    // StopThenVariables 1.
    EXPECT_EQ(LogsWith("ReSubMsg[1] IP[" + ip + "]").size(), has(Notice::Variables) ? 1u : 0u)
        << "the subscriptions made again";
    // With the link back in charge, the write below is decided by the execution state and not by
    // the role.
    if (has(Notice::Backup)) {
        ASSERT_TRUE(NotifyRole(session, true));  // the link takes charge again, with its controller's state as it was
        Pass(device);
    }
    // Every row without Run contains Stop, so those expect -1 and no request at the controller;
    // RunThenActive expects 0 and one request at the second member.
    const bool running = has(Notice::Run);
    EXPECT_EQ(Plugin().OnWriteCmd(device, block, 0, 0, "\x21", 8), running ? 0 : -1) << "the controller's state";
    Sim::Server& member = pending.link == 0 ? pair->First() : pair->Second();
    EXPECT_EQ(Requests(member, Sim::kSetAttributesRequest).size(), running ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Pending, PluginChangeEventsTest, ::testing::ValuesIn(kPendingCases),
                         [](const ::testing::TestParamInfo<PendingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace MardelTesting
