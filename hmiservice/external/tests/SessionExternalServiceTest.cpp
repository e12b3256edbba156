// What a caller sees of a session object before it connects, through the exported headers only.
#include <gtest/gtest.h>

#include "external/SessionExternalService.h"

namespace Varnix::PF::External {
namespace {

TEST(SessionExternalService, CreateAndDestroy) {
    ISessionExternal* session = SessionExternalService::CreateSessionExternal();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(SessionExternalService::DestroySessionExternal(session));
    // The destroy call takes the pointer by reference and nulls it, so the caller keeps no
    // dangling handle.
    EXPECT_EQ(session, nullptr);
    // The pointer is null by now, so this call covers destroying null: it returns false.
    EXPECT_FALSE(SessionExternalService::DestroySessionExternal(session));
    EXPECT_EQ(session, nullptr);
}

TEST(SessionExternalService, TextsBeforeConnect) {
    ISessionExternal* session = SessionExternalService::CreateSessionExternal();
    // Compared in full, so this literal must change whenever the reported version does.
    EXPECT_EQ(session->GetVersion(), "2.00.00.2604.4.202605061443__");
    EXPECT_NE(session->GetErrorDesc(-1), "");
    ConnectInfo info;
    // With nothing filled in, Connect fails with -1 and leaves no session id behind.
    EXPECT_EQ(session->Connect(info, {}, ConnectOption{}), -1);
    EXPECT_EQ(info.SessionId, "");
    SessionExternalService::DestroySessionExternal(session);
}

}  // namespace
}  // namespace Varnix::PF::External
