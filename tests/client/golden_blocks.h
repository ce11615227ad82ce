// Transport blocks written by hand from their layouts (little-endian;
// counted strings are a u32 length that counts the NUL, then the bytes).
#pragma once

// UserTransportBlock of "amy": uid 10, flags word 2 (extension values
// follow), hash 0x11223344, one field Dept=Ops, no e-mail, no further text.
#define GOLDEN_USER_AMY                                              \
  "0A000000 02000000 00000000 02000000 00000000" /* hdr */           \
  "44332211"                                     /* password hash */ \
  "01000000"                                     /* field count 1 */ \
  "04000000 616D7900"                            /* "amy" */         \
  "04000000 416D7900"                            /* "Amy" */         \
  "04000000 4C656500"                            /* "Lee" */         \
  "00000000"                                     /* no e-mail */     \
  "03000000 473100"                              /* "G1" */          \
  "00000000"                                     /* no further */    \
  "05000000 4465707400"                          /* "Dept" */        \
  "04000000 4F707300"                            /* "Ops" */         \
  "01000000 00000000"                            /* extension 1, 0 */
#define GOLDEN_USER_AMY_SIZE 92

// "zed": uid 11, flags 0 (no extension values), no hash, no fields.
#define GOLDEN_USER_ZED                          \
  "0B000000 00000000 00000000 00000000 00000000" \
  "00000000 00000000"                            \
  "04000000 7A656400" /* "zed" */                \
  "00000000 00000000 00000000 00000000 00000000"
#define GOLDEN_USER_ZED_SIZE 56

// GroupTransportBlock "Admins": uid 20, description "All", members zed, amy
// (in the server's order, not sorted).
#define GOLDEN_GROUP_ADMINS                      \
  "14000000 00000000 00000000 00000000 00000000" \
  "02000000"                /* user count 2 */   \
  "07000000 41646D696E7300" /* "Admins" */       \
  "04000000 416C6C00"       /* "All" */          \
  "04000000 7A656400"       /* "zed" */          \
  "04000000 616D7900"       /* "amy" */
#define GOLDEN_GROUP_ADMINS_SIZE 59

// Parameter nodes. "Settings": uid 100, kind 5, no parent, no sibling,
// child 101, type 0, count -1, capacity 0, no value (size 0).
#define GOLDEN_NODE_SETTINGS                           \
  "64000000 05000000 00000000 00000000 00000000"       \
  "00000000 00000000 65000000"  /* p, s, c=101 */      \
  "00000000 FFFFFFFF 00000000"  /* type, count, cap */ \
  "09000000 53657474696E677300" /* "Settings" */       \
  "00000000"                    /* data size 0 */
// "Timeout": uid 101, parent 100, sibling 102, type 2, value 30.
#define GOLDEN_NODE_TIMEOUT                      \
  "65000000 05000000 00000000 00000000 00000000" \
  "64000000 66000000 00000000"                   \
  "02000000 FFFFFFFF 00000000"                   \
  "08000000 54696D656F757400" /* "Timeout" */    \
  "04000000 1E000000"         /* size 4, 30 */
// The same node with value 45.
#define GOLDEN_NODE_TIMEOUT_45                   \
  "65000000 05000000 00000000 00000000 00000000" \
  "64000000 66000000 00000000"                   \
  "02000000 FFFFFFFF 00000000"                   \
  "08000000 54696D656F757400"                    \
  "04000000 2D000000"
// "Name": uid 102, parent 100, type 0 single text "Acme".
#define GOLDEN_NODE_NAME                         \
  "66000000 05000000 00000000 00000000 00000000" \
  "64000000 00000000 00000000"                   \
  "00000000 FFFFFFFF 00000000"                   \
  "05000000 4E616D6500"          /* "Name" */    \
  "09000000 05000000 41636D6500" /* size 9, "Acme" */

// AppTransportBlock "Quorvane": uid 50, configuration tree only.
#define GOLDEN_APP_HEAD                          \
  "32000000 04000000 00000000 00000000 00000000" \
  "09000000 51756F7276616E6500" /* "Quorvane" */ \
  "01000000 00000000"           /* config 1, perm 0 */
#define GOLDEN_APP_QUORVANE \
  GOLDEN_APP_HEAD GOLDEN_NODE_SETTINGS GOLDEN_NODE_TIMEOUT GOLDEN_NODE_NAME
