#include "zv/win/service.h"

#include <gtest/gtest.h>

#include "zv/win/error.h"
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

}  // namespace
}  // namespace zv::win
