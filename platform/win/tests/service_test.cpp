#include "zv/win/service.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "zv/win/error.h"
#include "zv/win/registry.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

TEST(Services, LifecycleFollowsTheServiceManager) {
    testing::TempRoot root;
    ASSERT_EQ(CreateService("Svc", "Svc", "D:\\P\\bin\\svc.exe", kServiceAutoStart), kErrorSuccess);
    EXPECT_EQ(CreateService("svc", "other", "D:\\other.exe", kServiceDemandStart), kErrorServiceExists);
    auto s = QueryService("SVC");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->imagePath, "D:\\P\\bin\\svc.exe");
    EXPECT_EQ(s->startType, kServiceAutoStart);
    EXPECT_FALSE(s->running);

    EXPECT_EQ(StartService("Svc"), kErrorSuccess);
    EXPECT_TRUE(QueryService("Svc")->running);
    EXPECT_EQ(DeleteService("Svc"), kErrorSuccess);
    EXPECT_TRUE(QueryService("Svc")->deletePending) << "a running service stays until it stops";
    EXPECT_EQ(StopService("Svc"), kErrorSuccess);
    EXPECT_FALSE(QueryService("Svc"));

    EXPECT_EQ(StartService("Svc"), kErrorServiceDoesNotExist);
    EXPECT_EQ(StopService("Svc"), kErrorServiceDoesNotExist);
    EXPECT_EQ(DeleteService("Svc"), kErrorServiceDoesNotExist);
    EXPECT_EQ(CreateService("a\\b", "x", "y", kServiceAutoStart), kErrorInvalidParameter);
}

// The services that stand are listed, and only those: a key below the services' key without a service's settings is
// none.
TEST(Services, AreListedAsTheyStand) {
    testing::TempRoot root;
    EXPECT_TRUE(ListServices().empty());
    ASSERT_EQ(CreateService("Db", "Db", "D:\\P\\db.exe", kServiceAutoStart), kErrorSuccess);
    ASSERT_EQ(CreateService("Web", "Web", "D:\\W\\web.exe", kServiceDemandStart), kErrorSuccess);
    ASSERT_EQ(RegCreateKey(RootKey::LocalMachine, ServiceKey("NotAService")), kErrorSuccess);
    EXPECT_EQ(ListServices(), (std::vector<std::string>{"Db", "Web"}));
    ASSERT_EQ(DeleteService("Db"), kErrorSuccess);
    EXPECT_EQ(ListServices(), std::vector<std::string>{"Web"});
}

// The times the machine's hive file was written (a new file renamed into its place) since the watch began or was
// last read; each rename is watched from both sides, so that no two events in a row are alike and merged.
int HiveWrites(int watch) {
    int writes = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                std::strcmp(event->name, "HKEY_LOCAL_MACHINE.reg") == 0)
                ++writes;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return writes;
}

// A service is made, and deleted with all its key holds, in one write of the hive: a process ended at any point of it
// leaves the whole service or none of it.
TEST(Services, AreMadeAndDeletedInOneWrite) {
    testing::TempRoot root;
    ASSERT_EQ(RegCreateKey(RootKey::LocalMachine, "System"), kErrorSuccess);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (root.path() + "/registry").c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    ASSERT_EQ(CreateService("Svc", "Svc", "D:\\P\\svc.exe", kServiceAutoStart), kErrorSuccess);
    EXPECT_EQ(HiveWrites(watch), 1);
    ASSERT_EQ(RegWriteTogether(RootKey::LocalMachine, {}, {{ServiceKey("Svc") + "\\Parameters", "Port", kRegSz, "7"}}),
              kErrorSuccess);
    HiveWrites(watch);
    ASSERT_EQ(DeleteService("Svc"), kErrorSuccess);
    EXPECT_EQ(HiveWrites(watch), 1);
    EXPECT_FALSE(RegKeyExists(RootKey::LocalMachine, ServiceKey("Svc")));
    close(watch);
}

// Another program's service as its installer leaves it: its own account and description, and a key of its settings.
TEST(Services, ADeletedServiceGoesWithEverythingItsKeyHolds) {
    testing::TempRoot root;
    const std::string key = ServiceKey("Other"), parameters = key + "\\Parameters";
    const std::string account = "NT AUTHORITY\\LocalService", description = "Keeps the other program's data";
    ASSERT_EQ(CreateService("Other", "Other", "C:\\Other\\other.exe", kServiceDemandStart), kErrorSuccess);
    ASSERT_EQ(RegSetValue(RootKey::LocalMachine, key, "ObjectName", kRegSz, account.c_str(), account.size() + 1),
              kErrorSuccess);
    ASSERT_EQ(
        RegSetValue(RootKey::LocalMachine, key, "Description", kRegSz, description.c_str(), description.size() + 1),
        kErrorSuccess);
    ASSERT_EQ(RegCreateKey(RootKey::LocalMachine, parameters), kErrorSuccess);
    ASSERT_EQ(RegSetValue(RootKey::LocalMachine, parameters, "Port", kRegSz, "7", 2), kErrorSuccess);
    const auto made = QueryService("Other");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->account, account);
    EXPECT_EQ(made->description, description);

    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        if (running) {
            ASSERT_EQ(RegWriteTogether(RootKey::LocalMachine, {parameters}, {{parameters, "Port", kRegSz, "7"}}),
                      kErrorSuccess);
            ASSERT_EQ(CreateService("Other", "Other", "C:\\Other\\other.exe", kServiceDemandStart), kErrorSuccess);
            ASSERT_EQ(StartService("Other"), kErrorSuccess);
            ASSERT_EQ(DeleteService("Other"), kErrorSuccess);
            ASSERT_EQ(StopService("Other"), kErrorSuccess);
        } else {
            ASSERT_EQ(DeleteService("Other"), kErrorSuccess);
        }
        EXPECT_FALSE(QueryService("Other"));
        EXPECT_FALSE(RegKeyExists(RootKey::LocalMachine, key));
        EXPECT_EQ(CreateService("Other", "Other", "C:\\Other\\other.exe", kServiceDemandStart), kErrorSuccess)
            << "the name is free again";
        ASSERT_EQ(DeleteService("Other"), kErrorSuccess);
    }
}

}  // namespace
}  // namespace zv::win
