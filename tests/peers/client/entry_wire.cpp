/*
 * Converts an Entry to and from the fixed 4700-byte image, and parses a run of packed records into
 * entries. EncodeEntryImage and DecodeEntryImage use the same hard-coded offsets, so the two must
 * change together. PackedReader keeps a cursor that only moves forward. ReadPacked takes one
 * record's fields in image order, and DecodePackedEntries repeats that n times and then requires
 * that no bytes remain.
 */
#include "tests/peers/client/entry_wire.h"

#include <cstring>

#include "tests/peers/wire/scramble.h"

namespace authclient {

namespace {

// Assembles four bytes least significant first, so bytes 01 00 00 00 give 1; p must have four
// readable bytes.
uint32_t Word(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Stops at the first NUL inside the field, or takes all width bytes when the field holds none.
std::string FieldText(const unsigned char *p, size_t width) {
  const char *text = reinterpret_cast<const char *>(p);
  return std::string(text, strnlen(text, width));
}

// Reads the packed fields one after another, failing once past the end.
class PackedReader {
 public:
  // Holds a reference, not a copy, so the string must outlive the reader.
  PackedReader(const std::string &bytes) : bytes_(bytes) {}
  bool Int(int32_t *value) {
    // at_ never passes the size, so the subtraction cannot wrap; with 3 bytes left the read fails
    // and the cursor stays put.
    if (bytes_.size() - at_ < 4) return false;
    *value = static_cast<int32_t>(Word(reinterpret_cast<const unsigned char *>(&bytes_[at_])));
    at_ += 4;
    return true;
  }
  bool Unsigned(uint32_t *value) {
    int32_t v = 0;
    if (!Int(&v)) return false;
    *value = static_cast<uint32_t>(v);
    return true;
  }
  bool Text(std::string *text) {
    // A text with no NUL before the end counts as cut short; the NUL is consumed but not kept.
    size_t end = bytes_.find('\0', at_);
    if (end == std::string::npos) return false;
    *text = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  size_t Left() const { return bytes_.size() - at_; }

 private:
  const std::string &bytes_;
  size_t at_ = 0;
};

bool ReadPacked(PackedReader &r, Entry *e) {
  // The field order must match the image layout; && stops at the first failed read.
  bool ok = r.Text(&e->routeName) && r.Int(&e->routeVersion) && r.Int(&e->stateNumber) &&
            r.Text(&e->reference) && r.Unsigned(&e->entryTime) && r.Int(&e->status) &&
            r.Int(&e->numRemindersSent) && r.Text(&e->archTable) && r.Text(&e->archField) &&
            r.Text(&e->archValue) && r.Text(&e->docRef) && r.Text(&e->other) &&
            r.Int(&e->changeNeeded) && r.Text(&e->comment);
  for (int n = 0; ok && n < 8; n++) ok = r.Text(&e->user[n]);
  return ok && r.Text(&e->username) && r.Int(&e->action);
}

}  // namespace

std::string EncodeEntryImage(const Entry &e) {
  // Starting from all NULs gives every text its padding and terminator.
  std::string image(kEntryImageSize, '\0');
  // Each text cut to its field less one, so that the NUL stays.
  auto text = [&image](size_t at, size_t width, const std::string &t) {
    // For width 32 and a 40-character text, 31 characters are written and the field's last byte
    // stays NUL; a shorter text replaces exactly its own length, so the image never grows.
    image.replace(at, t.size() < width ? t.size() : width - 1, t.substr(0, width - 1));
  };
  auto word = [&image](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; i++) image[at + i] = static_cast<char>(v >> (8 * i));
  };
  text(0, 32, e.routeName);
  word(32, static_cast<uint32_t>(e.routeVersion));
  word(36, static_cast<uint32_t>(e.stateNumber));
  text(40, 32, e.reference);
  word(72, e.entryTime);
  word(76, static_cast<uint32_t>(e.status));
  word(80, static_cast<uint32_t>(e.numRemindersSent));
  text(84, 32, e.archTable);
  text(116, 32, e.archField);
  text(148, 32, e.archValue);
  text(180, 128, e.docRef);
  text(308, 2048, e.other);
  word(2356, static_cast<uint32_t>(e.changeNeeded));
  text(2360, 256, e.comment);
  // The eight user fields are 256 bytes apart; the last ends at 4664, where username begins.
  for (size_t n = 0; n < 8; n++) text(2616 + 256 * n, 256, e.user[n]);
  text(4664, 32, e.username);
  // The last word ends at 4696 + 4 = 4700, the whole image.
  word(4696, static_cast<uint32_t>(e.action));
  return image;
}

// p must point at kEntryImageSize readable bytes; the length is not checked here.
Entry DecodeEntryImage(const unsigned char *p) {
  Entry e;
  e.routeName = FieldText(p + 0, 32);
  e.routeVersion = static_cast<int32_t>(Word(p + 32));
  e.stateNumber = static_cast<int32_t>(Word(p + 36));
  e.reference = FieldText(p + 40, 32);
  e.entryTime = Word(p + 72);
  e.status = static_cast<int32_t>(Word(p + 76));
  e.numRemindersSent = static_cast<int32_t>(Word(p + 80));
  e.archTable = FieldText(p + 84, 32);
  e.archField = FieldText(p + 116, 32);
  e.archValue = FieldText(p + 148, 32);
  e.docRef = FieldText(p + 180, 128);
  e.other = FieldText(p + 308, 2048);
  e.changeNeeded = static_cast<int32_t>(Word(p + 2356));
  e.comment = FieldText(p + 2360, 256);
  for (int n = 0; n < 8; n++) e.user[n] = FieldText(p + 2616 + 256 * n, 256);
  e.username = FieldText(p + 4664, 32);
  e.action = static_cast<int32_t>(Word(p + 4696));
  return e;
}

bool DecodePackedEntries(const std::string &bytes, uint32_t n, std::vector<Entry> *entries,
                         std::string *error) {
  PackedReader reader(bytes);
  // On failure the records already read stay in the vector.
  entries->clear();
  for (uint32_t i = 0; i < n; i++) {
    Entry e;
    if (!ReadPacked(reader, &e)) {
      *error =
          "packed record " + std::to_string(i + 1) + " of " + std::to_string(n) + " is cut short";
      return false;
    }
    entries->push_back(e);
  }
  // With n of 0, only empty bytes pass; a leftover byte means the count and the length disagree.
  if (reader.Left() != 0) {
    *error = std::to_string(reader.Left()) + " bytes after the last packed record";
    return false;
  }
  return true;
}

const char *ActionWord(int32_t action) {
  static const char *const kWords[] = {"Unknown",      "Accepted",         "Rejected",
                                       "Queried",      "Cancelled",        "Accepted with change",
                                       "New entry",    "Change user data", "Change comment",
                                       "Change route", "Reminder",         "Change other",
                                       "Change grid"};
  // Values 1 to 12 index their own word; 0, negatives and anything above 12 all give "Unknown".
  return action >= 1 && action <= 12 ? kWords[action] : kWords[0];
}

void Scramble(std::string *bytes, uint32_t seed) {
  peerwire::ScrambleBytes(reinterpret_cast<unsigned char *>(&(*bytes)[0]), bytes->size(), seed);
}

}  // namespace authclient
