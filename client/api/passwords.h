// The login server's password rules ("m8g2..." key letters and numbers).
#pragma once

// 0, 53 (too short) or 54 (too few character classes).
int CheckPasswordPolicy(const char *rules, const char *password);
// The number after the first occurrence of key in the rules, 0 when absent.
int PasswordRuleValue(const char *rules, char key);
