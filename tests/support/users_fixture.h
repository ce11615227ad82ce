// The server's users as after its start-up: logged on to the login-server
// stand-in as the server, the user list loaded from it, an empty session
// table; both freed again after each test.
#pragma once

#include <gtest/gtest.h>

#include "server/keyvorn/keyvorn_commands.h"
#include "server/users/sessions.h"
#include "server/users/users.h"
#include "tests/support/standin_fixture.h"

class UsersLoadedTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    SetUsersOptions(UsersOptions());
    FreeUserList();
    FreeLogonSessions();
    ASSERT_EQ(InitLogonSessions(), 0);
    ConnectAsServer();
    ASSERT_EQ(OrvixInternalLogon(AnonymousMarker, AnonymousMarker), 0u);
    ASSERT_EQ(LoadUsers(), 0);
  }
  void TearDown() override {
    FreeLogonSessions();
    FreeUserList();
    StandinTest::TearDown();
  }
};
