// Transport blocks as the login server sends and takes them, written from
// the layouts alone (little-endian; a counted string is a u32 length that
// counts the NUL, then the bytes and the NUL; no text is the length 0):
//   user:  five u32 header, u32 password hash, u32 field count n, counted
//          user name, forename, surname, e-mail, group list, further text,
//          n pairs (name, value), then u32, u32 extension values when bit 1
//          (value 2) of the fourth header word is set
//   group: five u32 header, u32 member count n, counted name, description,
//          n member names
//   node:  five u32 header, u32 parent, sibling, child, type, i32 count,
//          u32 capacity, counted name, u32 data size S, then S bytes of value
//   app:   five u32 header, counted name, u32 configuration flag, u32
//          permission flag, the configuration run, the permission run
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace loginserver {

constexpr uint32_t kUserFlagExtension = 2;

struct UserBlock {
  uint32_t header[5] = {0, 0, 0, 0, 0};
  uint32_t passwordHash = 0;
  // Absent texts are kept apart from empty ones: they travel differently.
  struct Text {
    bool present = false;
    std::string text;
  };
  Text name, forename, surname, email, groupList, further;
  std::vector<std::pair<Text, Text>> fields;
  uint32_t extension[2] = {0, 0};
};

struct GroupBlock {
  uint32_t header[5] = {0, 0, 0, 0, 0};
  UserBlock::Text name, description;
  std::vector<UserBlock::Text> members;
};

// Little-endian writer of block items.
class BlockWriter {
 public:
  void U32(uint32_t value);
  void Text(const UserBlock::Text &text);
  void Text(const std::string &text) { Text(UserBlock::Text{true, text}); }
  void Raw(const std::string &bytes) { out_ += bytes; }
  const std::string &Bytes() const { return out_; }

 private:
  std::string out_;
};

std::string WriteUserBlock(const UserBlock &user);
std::string WriteGroupBlock(const GroupBlock &group);
// False when the block runs short of what its counts and lengths announce.
bool ReadUserBlock(const std::string &bytes, UserBlock &user);
bool ReadGroupBlock(const std::string &bytes, GroupBlock &group);

}  // namespace loginserver
