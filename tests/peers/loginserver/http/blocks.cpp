/*
 * Encodes and decodes the user and group transport blocks laid out in blocks.h, little-endian
 * throughout. Writers append through BlockWriter in the same field order the readers use, so a
 * written block reads back field for field, absent texts included. Readers walk the bytes with a
 * cursor that fails rather than read past the end. Each Read function resets its output first, so
 * a false return leaves a partly filled block.
 */
#include "tests/peers/loginserver/http/blocks.h"

#include <cstddef>
#include <initializer_list>

namespace loginserver {

namespace {

// Cursor over a borrowed byte string; at only moves forward after a check that the bytes are
// there.
struct Reader {
  const std::string &bytes;
  size_t at = 0;
  bool U32(uint32_t &value) {
    // The first test keeps the subtraction from wrapping when at lies past the end.
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    at += 4;
    return true;
  }
  bool Text(UserBlock::Text &text) {
    uint32_t length = 0;
    if (!U32(length)) return false;
    text = UserBlock::Text();
    // A length of 0, or one with the top bit set, reads as an absent text and consumes nothing
    // beyond the length word.
    if (int32_t(length) <= 0) return true;
    if (bytes.size() - at < length) return false;
    std::string raw = bytes.substr(at, length);
    at += length;
    text.present = true;
    // Text stops at the first NUL, so a length of 4 over "ab\0\0" yields "ab".
    text.text = raw.substr(0, raw.find('\0'));
    return true;
  }
};

}  // namespace

void BlockWriter::U32(uint32_t value) {
  for (int i = 0; i < 4; ++i) out_ += char((value >> (8 * i)) & 0xFF);
}

void BlockWriter::Text(const UserBlock::Text &text) {
  if (!text.present) {
    U32(0);
    return;
  }
  // The length counts the NUL: "abc" goes out as 04 00 00 00, then a b c 00.
  U32(uint32_t(text.text.size() + 1));
  out_ += text.text;
  out_ += '\0';
}

std::string WriteUserBlock(const UserBlock &user) {
  BlockWriter w;
  for (uint32_t word : user.header) w.U32(word);
  w.U32(user.passwordHash);
  w.U32(uint32_t(user.fields.size()));
  for (const auto *t :
       {&user.name, &user.forename, &user.surname, &user.email, &user.groupList, &user.further})
    w.Text(*t);
  for (const auto &field : user.fields) {
    w.Text(field.first);
    w.Text(field.second);
  }
  if (user.header[3] & kUserFlagExtension) {
    w.U32(user.extension[0]);
    w.U32(user.extension[1]);
  }
  return w.Bytes();
}

std::string WriteGroupBlock(const GroupBlock &group) {
  BlockWriter w;
  for (uint32_t word : group.header) w.U32(word);
  w.U32(uint32_t(group.members.size()));
  w.Text(group.name);
  w.Text(group.description);
  for (const auto &member : group.members) w.Text(member);
  return w.Bytes();
}

bool ReadUserBlock(const std::string &bytes, UserBlock &user) {
  Reader in{bytes};
  user = UserBlock();
  uint32_t count = 0;
  for (uint32_t &word : user.header)
    if (!in.U32(word)) return false;
  if (!in.U32(user.passwordHash) || !in.U32(count)) return false;
  for (auto *t :
       {&user.name, &user.forename, &user.surname, &user.email, &user.groupList, &user.further})
    if (!in.Text(*t)) return false;
  // Each field pair takes at least two length words, eight bytes, so a larger count cannot fit and
  // is refused before resize allocates for it.
  if (count > bytes.size() / 8) return false;
  user.fields.resize(count);
  for (auto &field : user.fields)
    if (!in.Text(field.first) || !in.Text(field.second)) return false;
  // A block that ends right after its fields is accepted even with the extension flag set; the
  // extension values then stay zero.
  if ((user.header[3] & kUserFlagExtension) && in.at < bytes.size())
    return in.U32(user.extension[0]) && in.U32(user.extension[1]);
  return true;
}

bool ReadGroupBlock(const std::string &bytes, GroupBlock &group) {
  Reader in{bytes};
  group = GroupBlock();
  uint32_t count = 0;
  for (uint32_t &word : group.header)
    if (!in.U32(word)) return false;
  if (!in.U32(count) || !in.Text(group.name) || !in.Text(group.description)) return false;
  // Every member needs at least its four-byte length word, which bounds count the same way.
  if (count > bytes.size() / 4) return false;
  group.members.resize(count);
  for (auto &member : group.members)
    if (!in.Text(member)) return false;
  return true;
}

}  // namespace loginserver
