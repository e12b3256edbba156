// The redundant pair as one controller: what a client writes to either member is read from the other one after a
// failover, and either member stops and comes back, with the roles a pair reports.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/ControllerStates.h"
#include "controller_sim/RedundantPair.h"
#include "controller_sim/TestClient.h"

namespace Varnix::ControllerSim {
namespace {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "s3cret";
using Bytes = std::vector<std::uint8_t>;

class PairTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerConfig config;
        config.controller.users = {{kUser, kPassword, 1}};
        std::string error;
        pair = RedundantPair::Start(config, error);
        ASSERT_TRUE(pair) << error;
        port = pair->First().Port();
    }

    // A client logged in at the member's address; null when it cannot connect.
    std::unique_ptr<TestClient> LoggedIn(int member) {
        std::string error;
        auto client = TestClient::Connect(RedundantPair::Address(member), port, nullptr, error);
        if (!client) {
            return nullptr;
        }
        version = client->Handshake();
        const auto access = client->Login(kUser, kPassword, version);
        EXPECT_TRUE(access && access->result >= 0) << RedundantPair::Address(member);
        return client;
    }

    bool Write(int member, const std::string& attribute, Bytes value) {
        auto client = LoggedIn(member);
        Request write;
        write.requestType = kSetAttributesRequest;
        write.signalType = kSignalFirstStep;
        write.requestId = client ? client->NextId() : 0;
        write.objectName = "MAIN";
        write.attribute = {0, "MAIN", attribute, "int32_t", std::move(value)};
        const auto reply = client && client->Send(write, version) ? client->Read() : std::nullopt;
        return reply && reply->result >= 0;
    }

    // The value the member answers a read of MAIN's attribute with; none when it has none or cannot be read.
    std::optional<Bytes> Read(int member, const std::string& attribute) {
        auto client = LoggedIn(member);
        Request read;
        read.requestType = kGetAttributesRequest;
        read.requestId = client ? client->NextId() : 0;
        read.objectName = "MAIN";
        read.attributes = {{0, "MAIN", attribute, "", {}}};
        if (!client || !client->Send(read, version)) {
            return std::nullopt;
        }
        std::optional<Bytes> value;
        for (auto reply = client->Read(); reply; reply = client->Read()) {
            if (reply->signalType == kSignalSecondStep) {
                return value;
            }
            value = reply->attribute.value;
        }
        return std::nullopt;
    }

    // The role the member reports in its redundancy state.
    std::optional<RedundancyRole> RoleOf(int member) {
        const auto info = pair->Member(member).Model().Stored("RedunSystem", "RedunInfo");
        std::uint32_t role = 0;
        if (!info || info->value.size() < sizeof role) {
            return std::nullopt;
        }
        std::memcpy(&role, info->value.data(), sizeof role);
        return static_cast<RedundancyRole>(role);
    }

    std::unique_ptr<RedundantPair> pair;
    std::uint16_t port = 0;
    std::uint32_t version = 0;
};

// Each failover in turn: the value written to the Active member is read from the member that takes over, and the
// member that comes back holds what was written while it was away.
TEST_F(PairTest, ValueWrittenToTheActiveMemberIsReadFromTheOtherAfterFailover) {
    std::string error;
    ASSERT_TRUE(Write(0, "counter", {7, 0, 0, 0}));
    pair->StopFirst();
    EXPECT_EQ(Read(1, "counter"), (Bytes{7, 0, 0, 0})) << "the second member, Active now";

    ASSERT_TRUE(Write(1, "counter", {8, 0, 0, 0}));
    ASSERT_TRUE(pair->Restart(0, error)) << error;
    EXPECT_EQ(Read(0, "counter"), (Bytes{8, 0, 0, 0})) << "written while the first member was stopped";
    ASSERT_TRUE(Write(1, "counter", {9, 0, 0, 0}));
    pair->StopSecond();
    EXPECT_EQ(Read(0, "counter"), (Bytes{9, 0, 0, 0})) << "the first member, Active again";

    pair->StopFirst();
    ASSERT_TRUE(pair->Restart(1, error)) << error;
    EXPECT_EQ(Read(1, "counter"), (Bytes{9, 0, 0, 0})) << "back after both were stopped";
}

// Stops and restarts in a row, from both running: after each step, the Active member, and for each member whether
// it takes connections and the role it reports while it runs.
TEST_F(PairTest, EitherMemberStopsAndComesBack) {
    using enum RedundancyRole;
    using Role = std::optional<RedundancyRole>;  // none: stopped
    struct Step {
        const char* what;
        bool stop;
        int member;
        int active;
        std::array<Role, 2> roles;
    };
    const std::vector<Step> steps = {
        {"the Backup stops while the Active runs", true, 1, 0, {Active, std::nullopt}},
        {"it comes back as Backup", false, 1, 0, {Active, Backup}},
        {"the Active stops", true, 0, 1, {std::nullopt, Active}},
        {"it comes back as Backup", false, 0, 1, {Backup, Active}},
        {"the Active stops again", true, 1, 0, {Active, std::nullopt}},
        {"the other one stops too", true, 0, RedundantPair::kNone, {std::nullopt, std::nullopt}},
        {"the second comes back alone, as Active", false, 1, 1, {std::nullopt, Active}},
        {"the first comes back as Backup", false, 0, 1, {Backup, Active}},
    };
    for (const Step& step : steps) {
        std::string error;
        if (step.stop) {
            pair->Stop(step.member);
        } else {
            ASSERT_TRUE(pair->Restart(step.member, error)) << step.what << ": " << error;
        }
        EXPECT_EQ(pair->Active(), step.active) << step.what;
        for (int member : {0, 1}) {
            const Role& role = step.roles[member];
            EXPECT_EQ(pair->Running(member), role.has_value()) << step.what << ": " << RedundantPair::Address(member);
            EXPECT_EQ(LoggedIn(member) != nullptr, role.has_value())
                << step.what << ": " << RedundantPair::Address(member) << " takes connections while it runs";
            if (role) {
                EXPECT_EQ(RoleOf(member), role) << step.what << ": " << RedundantPair::Address(member);
            }
        }
    }
    std::string error;
    EXPECT_FALSE(pair->Restart(0, error)) << "a member that runs";
    EXPECT_EQ(error, "it runs");
}

}  // namespace
}  // namespace Varnix::ControllerSim
