// The password rules: the minimum length is a bound that the password may
// meet exactly; the classes count upper case, lower case, digits and the rest.
#include <memory>

#include <gtest/gtest.h>

#include "client/api/passwords.h"
#include "client/include/zentrel.h"

namespace {

TEST(PasswordRules, LengthAndClassBounds) {
  struct Case {
    const char *rules;
    const char *password;
    int expected;
  } const cases[] = {
      {"m8", "abcdefgh", 0},                        // exactly the minimum
      {"m8", "abcdefg", OrvixErrPasswordTooShort},  // one short
      {"m1", "", OrvixErrPasswordTooShort},
      {"m1", nullptr, OrvixErrPasswordTooShort},
      {"m1", "x", 0},
      {"g8m12", "Abcdefghij1", OrvixErrPasswordTooShort},  // order of keys does not matter
      {"m8g3", "Abcdefg1", 0},
      {"m8g3", "abcdefg1", OrvixErrPasswordTooFewClasses},
      {"m8g4", "Abcdef1\xE9", 0},  // a byte above 0x7F is "other"
      {"g1", nullptr, OrvixErrPasswordTooFewClasses},
      {"", "", 0},
      {nullptr, "", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, CheckPasswordPolicy(c.rules, c.password))
        << (c.rules ? c.rules : "(null)") << " / " << (c.password ? c.password : "(null)");
}

}  // namespace
