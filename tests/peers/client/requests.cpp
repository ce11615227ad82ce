#include "tests/peers/client/requests.h"

#include <cstddef>

#include "tests/support/authclient.h"

namespace authclient {

namespace {

using orvixtest::AuthClient;
using orvixtest::ReplyHeader;

constexpr uint32_t kRecordSize = 4700;
constexpr int kSeedGridAndOther = 47;
// More than any reply of these requests can hold; a larger count or length
// means the stream is out of step.
constexpr uint32_t kMaxReplyBytes = 1u << 30;
// (1 << 30) / 4700 truncates to 228455, the most images a reply within the byte limit could carry.
constexpr uint32_t kMaxEntries = kMaxReplyBytes / kRecordSize;

// One request on its own connection, up to the handler's reply header.
class Exchange {
 public:
  // On return the outcome is failed, delivered without a session (loggedOn false), or delivered
  // with the reply header's code and length.
  Exchange(int port, uint32_t logonId, uint32_t id, uint32_t length, const std::string &items) {
    if (!client_.Connect(port, 60000)) {
      Fail("cannot connect to the server on 127.0.0.1:" + std::to_string(port));
      return;
    }
    if (!client_.SendRequest(logonId, id, length) || !client_.SendText(items)) {
      Fail("the request could not be sent");
      return;
    }
    ReplyHeader check{};
    if (!client_.ReadHeader(&check)) {
      Fail("the server closed without a reply");
      return;
    }
    // Only {2, 1} counts as logged on; any other pair means the stream is not in the expected
    // shape.
    if (check.code == 6000 && check.length == 1) {
      outcome_.delivered = true;  // no session: nothing follows
      return;
    }
    if (check.code != 2 || check.length != 1) {
      Fail("unexpected logon check {" + std::to_string(check.code) + ", " +
           std::to_string(check.length) + "}");
      return;
    }
    outcome_.loggedOn = true;
    ReplyHeader reply{};
    if (!client_.ReadHeader(&reply)) {
      Fail("the server closed without the reply header");
      return;
    }
    outcome_.code = reply.code;
    // The header's length word becomes the signed result value, used below as a count or a byte
    // length.
    outcome_.value = static_cast<int32_t>(reply.length);
    outcome_.delivered = true;
  }

  Outcome &outcome() { return outcome_; }
  bool Accepted() const { return outcome_.Accepted(); }
  AuthClient &client() { return client_; }

  void Fail(const std::string &problem) {
    outcome_.delivered = false;
    outcome_.problem = problem;
  }
  // Reads n bytes of what follows the header; false (and the outcome
  // failed) when they do not come.
  bool Read(uint32_t n, std::string *bytes, const char *what) {
    // The cap keeps a corrupt length from allocating without bound; n of 0 gives an empty string
    // and reads nothing.
    if (n > kMaxReplyBytes) {
      Fail(std::string(what) + ": " + std::to_string(n) + " bytes announced, more than any reply");
      return false;
    }
    bytes->assign(n, '\0');
    if (n > 0 && !client_.ReadBytes(&(*bytes)[0], n)) {
      Fail(std::string(what) + " cut short");
      return false;
    }
    return true;
  }

 private:
  AuthClient client_;
  Outcome outcome_;
};

std::string U32(uint32_t v) { return orvixtest::U32Bytes(v); }

// {2, n} and n images.
Outcome ReadImages(Exchange &x, std::vector<Entry> *entries) {
  entries->clear();
  // If the request was not accepted, nothing further is read and the outcome is returned as it is.
  if (!x.Accepted()) return x.outcome();
  uint32_t n = static_cast<uint32_t>(x.outcome().value);
  // The count is checked before any reading, so a stream that is out of step fails at once.
  if (n > kMaxEntries) {
    x.Fail(std::to_string(n) + " entries announced, more than any reply holds");
    return x.outcome();
  }
  std::string image;
  for (uint32_t i = 0; i < n; i++) {
    if (!x.Read(kRecordSize, &image, "entry image")) return x.outcome();
    entries->push_back(DecodeEntryImage(reinterpret_cast<const unsigned char *>(image.data())));
  }
  return x.outcome();
}

// {2, length} and length scrambled bytes, given back plain and without
// the trailing NUL.
Outcome ReadScrambled(Exchange &x, std::string *text) {
  text->clear();
  if (!x.Accepted()) return x.outcome();
  if (!x.Read(static_cast<uint32_t>(x.outcome().value), text, "scrambled data")) return x.outcome();
  Scramble(text, kSeedGridAndOther);
  // Only one trailing NUL is dropped, and only after unscrambling, since it shows only in the
  // plain bytes.
  if (!text->empty() && text->back() == '\0') text->pop_back();
  return x.outcome();
}

}  // namespace

LogonResult Logon(int port, const std::string &user, const std::string &password) {
  LogonResult r;
  AuthClient c;
  if (!c.Connect(port, 60000)) {
    r.problem = "cannot connect to the server on 127.0.0.1:" + std::to_string(port);
    return r;
  }
  ReplyHeader h{};
  // The header carries logon id 0 and the user name's length; the password follows with its own
  // length word. The reply is a code word and then a header.
  if (!c.SendRequest(0, 6003, static_cast<uint32_t>(user.size())) || !c.SendText(user) ||
      !c.SendU32(static_cast<uint32_t>(password.size())) || !c.SendText(password) ||
      !c.ReadU32(&r.code) || !c.ReadHeader(&h)) {
    r.problem = "the logon reply did not come whole";
    return r;
  }
  r.delivered = true;
  // The new logon id travels as the header's length, and only when the header's code is 2;
  // otherwise it is 0, which main treats as refused.
  r.logonId = h.code == 2 ? h.length : 0;
  return r;
}

Outcome Session::Logoff() {
  // The session to end travels as the header's length; no logon check.
  Outcome o;
  AuthClient c;
  ReplyHeader h{};
  // The header's logon id field is 0 and the session travels as its length.
  if (!c.Connect(port_, 60000) || !c.SendRequest(0, 6004, logonId_) || !c.ReadHeader(&h)) {
    o.problem = "the logoff reply did not come";
    return o;
  }
  o.delivered = true;
  // Set so that callers read code and value as for any other outcome; main treats a nonzero value
  // as no such session.
  o.loggedOn = true;
  o.code = h.code;
  o.value = static_cast<int32_t>(h.length);
  return o;
}

Outcome Session::ListEntries(ListForm form, std::vector<Entry> *entries) {
  // kFull reads 4700-byte images; both other forms share the packed reading below.
  uint32_t id = form == ListForm::kFull ? 8001 : form == ListForm::kPacked ? 8038 : 8064;
  // The header's length is kRecordSize and no items follow.
  Exchange x(port_, logonId_, id, kRecordSize, "");
  if (form == ListForm::kFull) return ReadImages(x, entries);
  entries->clear();
  // A count of 0 ends the reply; otherwise a zero word and the packed byte length come before the
  // records.
  if (!x.Accepted() || x.outcome().value == 0) return x.outcome();
  uint32_t zero = 1, length = 0;
  if (!x.client().ReadU32(&zero) || !x.client().ReadU32(&length)) {
    x.Fail("the packed list's words did not come");
    return x.outcome();
  }
  if (zero != 0) {
    x.Fail("the word before the packed length is " + std::to_string(zero) + ", not 0");
    return x.outcome();
  }
  std::string packed, error;
  if (!x.Read(length, &packed, "packed list")) return x.outcome();
  // The reply header's count must match the number of records in the packed bytes exactly.
  if (!DecodePackedEntries(packed, static_cast<uint32_t>(x.outcome().value), entries, &error))
    x.Fail(error);
  return x.outcome();
}

Outcome Session::History(const std::string &reference, std::vector<Entry> *rows) {
  Exchange x(port_, logonId_, 8008, static_cast<uint32_t>(reference.size()),
             reference + U32(kRecordSize));
  return ReadImages(x, rows);
}

Outcome Session::HistoryRange(uint32_t from, uint32_t to, std::vector<Entry> *rows) {
  Exchange x(port_, logonId_, 8010, kRecordSize, U32(from) + U32(to));
  return ReadImages(x, rows);
}

Outcome Session::Other(const std::string &reference, std::string *text) {
  Exchange x(port_, logonId_, 8065, static_cast<uint32_t>(reference.size()), reference);
  return ReadScrambled(x, text);
}

Outcome Session::Grid(const std::string &reference, std::string *bytes) {
  Exchange x(port_, logonId_, 8049, static_cast<uint32_t>(reference.size()), reference);
  return ReadScrambled(x, bytes);
}

Outcome Session::UserDataNames(std::vector<std::string> *names) {
  Exchange x(port_, logonId_, 8042, 0, "");
  names->clear();
  std::string block;
  if (!x.Accepted()) return x.outcome();
  // The block must be eight names of 32 bytes; any other size is refused before reading.
  if (x.outcome().value != 256) {
    x.Fail("the names block is " + std::to_string(x.outcome().value) + " bytes, not 256");
    return x.outcome();
  }
  if (!x.Read(256, &block, "user-data names")) return x.outcome();
  for (size_t slot = 0; slot < 8; slot++) {
    std::string name = block.substr(slot * 32, 32);
    // A slot with no NUL keeps all 32 bytes, since find then returns npos.
    names->push_back(name.substr(0, name.find('\0')));
  }
  return x.outcome();
}

Outcome Session::AllowedRoutes(const std::string &reference, std::string *text) {
  Exchange x(port_, logonId_, 8062, static_cast<uint32_t>(reference.size()), reference);
  text->clear();
  if (!x.Accepted()) return x.outcome();
  if (!x.Read(static_cast<uint32_t>(x.outcome().value), text, "allowed routes")) return x.outcome();
  if (!text->empty() && text->back() == '\0') text->pop_back();
  return x.outcome();
}

Outcome Session::CreateTables() {
  Exchange x(port_, logonId_, 8016, 0, "");
  return x.outcome();
}

Outcome Session::AddEntry(const Entry &entry, std::string *reference) {
  // The header length is the image size; the reply value is the byte length of the new reference.
  Exchange x(port_, logonId_, 8000, kRecordSize, EncodeEntryImage(entry));
  reference->clear();
  if (!x.Accepted()) return x.outcome();
  if (!x.Read(static_cast<uint32_t>(x.outcome().value), reference, "reference")) return x.outcome();
  if (!reference->empty() && reference->back() == '\0') reference->pop_back();
  return x.outcome();
}

Outcome Session::Answer(const std::string &reference, int32_t response, bool notify) {
  Exchange x(port_, logonId_, 8002, static_cast<uint32_t>(reference.size()),
             reference + U32(static_cast<uint32_t>(response)) + U32(notify ? 1 : 0));
  // The result is followed by {2, 0}.
  ReplyHeader last{};
  // The closing header is read only after a delivered, logged-on reply, because a reply without a
  // session carries nothing more.
  if (x.outcome().delivered && x.outcome().loggedOn &&
      (!x.client().ReadHeader(&last) || last.code != 2 || last.length != 0))
    x.Fail("the closing {2, 0} did not come");
  return x.outcome();
}

Outcome Session::Remind(const std::string &reference) {
  Exchange x(port_, logonId_, 8004, static_cast<uint32_t>(reference.size()), reference);
  return x.outcome();
}

Outcome Session::Move(const std::string &reference, const std::string &route, uint32_t version) {
  Exchange x(port_, logonId_, 8011, static_cast<uint32_t>(reference.size()),
             reference + U32(static_cast<uint32_t>(route.size() + 1)) + route +
                 std::string(1, '\0') + U32(version));
  return x.outcome();
}

Outcome Session::SetComment(const std::string &reference, const std::string &text) {
  // Here the length word counts only the comment's characters, and no NUL follows.
  Exchange x(port_, logonId_, 8023, static_cast<uint32_t>(reference.size()),
             reference + U32(static_cast<uint32_t>(text.size())) + text);
  return x.outcome();
}

Outcome Session::Delete(const std::string &reference) {
  Exchange x(port_, logonId_, 8014, static_cast<uint32_t>(reference.size()), reference);
  return x.outcome();
}

}  // namespace authclient
