// Test helper: entry records built byte by byte at the offsets of the
// record layout (version 1 ends after `other` at 2356 bytes, version 2 after
// user8 at 4664, version 3 after action at 4700), and the old auth files
// made of them. Independent of the product's own encoder, so that golden
// files and wire images come from the layout, not from the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvixtest {

struct EntryFields {
  std::string routeName;
  int32_t routeVersion = 1;
  int32_t stateNumber = 1;
  std::string reference;
  uint32_t entryTime = 0;
  int32_t status = 0;
  int32_t numRemindersSent = 0;
  std::string archTable, archField, archValue, docRef, other;
  int32_t changeNeeded = 0;  // version 2 on
  std::string comment;
  std::string user[8];
  std::string username;  // version 3 on
  int32_t action = 0;
};

inline size_t EntryRecordSize(int version) {
  return version == 1 ? 2356 : version == 2 ? 4664 : version == 3 ? 4700 : 0;
}

inline void PutWordAt(std::string &image, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline uint32_t WordAt(const std::string &bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  return v;
}

// The text of a field: its bytes up to the first NUL, at most width.
inline std::string TextAt(const std::string &bytes, size_t offset, size_t width) {
  std::string field = bytes.substr(offset, width);
  return field.substr(0, field.find('\0'));
}

// A record of the version; each text is written as given (the caller keeps
// it shorter than its field when a NUL must follow).
inline std::string EntryImage(const EntryFields &f, int version = 3) {
  std::string image(EntryRecordSize(version), '\0');
  auto text = [&](size_t offset, size_t width, const std::string &value) {
    size_t n = value.size() < width ? value.size() : width;
    image.replace(offset, n, value, 0, n);
  };
  text(0, 32, f.routeName);
  PutWordAt(image, 32, static_cast<uint32_t>(f.routeVersion));
  PutWordAt(image, 36, static_cast<uint32_t>(f.stateNumber));
  text(40, 32, f.reference);
  PutWordAt(image, 72, f.entryTime);
  PutWordAt(image, 76, static_cast<uint32_t>(f.status));
  PutWordAt(image, 80, static_cast<uint32_t>(f.numRemindersSent));
  text(84, 32, f.archTable);
  text(116, 32, f.archField);
  text(148, 32, f.archValue);
  text(180, 128, f.docRef);
  text(308, 2048, f.other);
  if (version >= 2) {
    PutWordAt(image, 2356, static_cast<uint32_t>(f.changeNeeded));
    text(2360, 256, f.comment);
    for (int n = 0; n < 8; ++n) text(2616 + 256 * size_t(n), 256, f.user[n]);
  }
  if (version >= 3) {
    text(4664, 32, f.username);
    PutWordAt(image, 4696, static_cast<uint32_t>(f.action));
  }
  return image;
}

// An auth file: the version word, then the records as they are.
inline std::string AuthFileBytes(uint32_t version, const std::vector<std::string> &records,
                                 const std::string &tail = "") {
  std::string bytes(4, '\0');
  PutWordAt(bytes, 0, version);
  for (const std::string &r : records) bytes += r;
  return bytes + tail;
}

}  // namespace orvixtest
