// The server's users as after its start-up: logged on to the login-server
// stand-in as the server, the user list loaded from it, an empty session
// table; both freed again after each test.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/users/sessions.h"
#include "server/users/users.h"
#include "tests/support/standin_fixture.h"

// The same start-up against a stand-in already listening on port, for
// fixtures that run the stand-in themselves.
inline void LoadUsersFromStandin(uint16_t port) {
  ResetKeyvornClient();
  SetKeyvornClientID(kServerClientID);
  SetUsersOptions(UsersOptions());
  FreeUserList();
  ASSERT_NE(ConnectToKeyvornServer("127.0.0.1", std::to_string(port).c_str()), -1);
  ASSERT_EQ(OrvixInternalLogon(AnonymousMarker, AnonymousMarker), 0u);
  ASSERT_EQ(LoadUsers(), 0);
}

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
