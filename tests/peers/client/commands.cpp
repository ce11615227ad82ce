/*
 * Implements the client's subcommands. Each Run function takes a Session and its arguments, makes
 * one request, prints the result to out and returns an exit status. Commands() holds the table
 * that FindCommand searches by name. Each row gives the usage, a description, two numbers matching
 * the fewest and most arguments the usage allows, and the function; the Run functions index args
 * without checking its size. Failures go through Report, which prints to stderr. TimeText and
 * ParseTime convert between 32-bit seconds and local "dd/mm/yyyy hh:mm:ss" text.
 */
#include "tests/peers/client/commands.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <strings.h>

#include "tests/peers/client/entry_wire.h"

namespace authclient {

namespace {

// Reports a request that did not succeed: its status.
int Report(const char *command, const Outcome &o) {
  // Checks in order: a request that was never delivered gives kExitTransport, and a session the
  // server does not know gives kExitRefused. After those, the server's code picks the wording:
  // 6000 and 3 have their own, any other code is "failed", and code and value are printed with it.
  if (!o.delivered) {
    std::fprintf(stderr, "orvix-client: %s: %s\n", command, o.problem.c_str());
    return kExitTransport;
  }
  if (!o.loggedOn) {
    std::fprintf(stderr, "orvix-client: %s: the server knows no session of this logon id\n",
                 command);
    return kExitRefused;
  }
  const char *meaning = o.code == 6000 ? "not permitted"
                        : o.code == 3  ? "not served by this server"
                                       : "failed";
  std::fprintf(stderr, "orvix-client: %s: %s {%u, %d}\n", command, meaning, o.code, o.value);
  return kExitRefused;
}

std::string StateText(int32_t state) {
  // Bit 4096 marks a query state, printed without the bit: 4099 gives "3 (query)". 1024 and 2048
  // are named; any other state is printed as its number.
  if (state & 4096) return std::to_string(state - 4096) + " (query)";
  if (state == 1024) return "1024 (authorised)";
  if (state == 2048) return "2048 (refused)";
  return std::to_string(state);
}

void PrintEntryTable(const std::vector<Entry> &entries, FILE *out) {
  std::fprintf(out, "%-16s %-16s %-18s %-19s %-12s %s\n", "Reference", "Route", "State", "Entered",
               "User", "Last action");
  for (const Entry &e : entries)
    std::fprintf(out, "%-16s %-16s %-18s %-19s %-12s %s\n", e.reference.c_str(),
                 e.routeName.c_str(), StateText(e.stateNumber).c_str(),
                 TimeText(e.entryTime).c_str(), e.username.c_str(), ActionWord(e.action));
  // Counts the rows, singular for one.
  std::fprintf(out, "%zu %s\n", entries.size(), entries.size() == 1 ? "entry" : "entries");
}

void PrintHistory(const std::vector<Entry> &rows, bool withReference, FILE *out) {
  // Adds a leading reference column, used by range, whose rows can come from many entries.
  if (withReference) std::fprintf(out, "%-16s ", "Reference");
  std::fprintf(out, "%-19s %-18s %-12s %-22s %s\n", "Entered", "State", "User", "Action",
               "Comment");
  for (const Entry &e : rows) {
    if (withReference) std::fprintf(out, "%-16s ", e.reference.c_str());
    std::fprintf(out, "%-19s %-18s %-12s %-22s %s\n", TimeText(e.entryTime).c_str(),
                 StateText(e.stateNumber).c_str(), e.username.c_str(), ActionWord(e.action),
                 e.comment.c_str());
  }
  std::fprintf(out, "%zu %s\n", rows.size(), rows.size() == 1 ? "row" : "rows");
}

int RunList(Session &s, const std::vector<std::string> &args, FILE *out) {
  ListForm form = ListForm::kFull;
  if (!args.empty()) {
    // Only the first argument is looked at; the table allows no more than one.
    if (args[0] == "--packed") {
      form = ListForm::kPacked;
    } else if (args[0] == "--no-other") {
      form = ListForm::kPackedNoOther;
    } else {
      std::fprintf(stderr, "orvix-client: list: unknown option %s\n", args[0].c_str());
      return kExitUsage;
    }
  }
  std::vector<Entry> entries;
  Outcome o = s.ListEntries(form, &entries);
  if (!o.Accepted()) return Report("list", o);
  PrintEntryTable(entries, out);
  return kExitOk;
}

int RunShow(Session &s, const std::vector<std::string> &args, FILE *out) {
  std::vector<Entry> entries;
  Outcome o = s.ListEntries(ListForm::kFull, &entries);
  if (!o.Accepted()) return Report("show", o);
  for (const Entry &e : entries) {
    // Fetches the full list and picks the entry by reference, without regard to case. No match
    // gives kExitRefused, since the entry may be one this user cannot see.
    if (strcasecmp(e.reference.c_str(), args[0].c_str()) != 0) continue;
    std::fprintf(out, "Reference:       %s\n", e.reference.c_str());
    std::fprintf(out, "Route:           %s (version %d)\n", e.routeName.c_str(), e.routeVersion);
    std::fprintf(out, "State:           %s\n", StateText(e.stateNumber).c_str());
    std::fprintf(out, "Entered:         %s\n", TimeText(e.entryTime).c_str());
    std::fprintf(out, "Status:          0x%08X\n", static_cast<unsigned>(e.status));
    std::fprintf(out, "Reminders sent:  %d\n", e.numRemindersSent);
    std::fprintf(out, "Archive:         %s / %s / %s\n", e.archTable.c_str(), e.archField.c_str(),
                 e.archValue.c_str());
    std::fprintf(out, "Document:        %s\n", e.docRef.c_str());
    std::fprintf(out, "Other:           %s\n", e.other.c_str());
    std::fprintf(out, "Change needed:   %d\n", e.changeNeeded);
    std::fprintf(out, "Comment:         %s\n", e.comment.c_str());
    for (int n = 0; n < 8; n++)
      std::fprintf(out, "User %d:          %s\n", n + 1, e.user[n].c_str());
    std::fprintf(out, "Last user:       %s\n", e.username.c_str());
    std::fprintf(out, "Last action:     %s\n", ActionWord(e.action));
    return kExitOk;
  }
  std::fprintf(stderr, "orvix-client: show: no entry %s among the entries you may see\n",
               args[0].c_str());
  return kExitRefused;
}

int RunHistory(Session &s, const std::vector<std::string> &args, FILE *out) {
  std::vector<Entry> rows;
  Outcome o = s.History(args[0], &rows);
  if (!o.Accepted()) return Report("history", o);
  PrintHistory(rows, false, out);
  return kExitOk;
}

int RunRange(Session &s, const std::vector<std::string> &args, FILE *out) {
  uint32_t from = 0, to = 0;
  // Both times must parse; otherwise this is a usage error, not a refusal.
  if (!ParseTime(args[0], &from) || !ParseTime(args[1], &to)) {
    std::fprintf(
        stderr, "orvix-client: range: a time is seconds since 1970 or \"dd/mm/yyyy[ hh:mm:ss]\"\n");
    return kExitUsage;
  }
  std::vector<Entry> rows;
  Outcome o = s.HistoryRange(from, to, &rows);
  if (!o.Accepted()) return Report("range", o);
  PrintHistory(rows, true, out);
  return kExitOk;
}

int RunOther(Session &s, const std::vector<std::string> &args, FILE *out) {
  std::string text;
  Outcome o = s.Other(args[0], &text);
  if (!o.Accepted()) return Report("other", o);
  std::fprintf(out, "%s\n", text.c_str());
  return kExitOk;
}

int RunGrid(Session &s, const std::vector<std::string> &args, FILE *out) {
  std::string bytes;
  Outcome o = s.Grid(args[0], &bytes);
  if (!o.Accepted()) return Report("grid", o);
  // An empty grid prints a message; other data is written raw, with a newline added if it has
  // none.
  if (bytes.empty()) {
    std::fprintf(out, "no grid data\n");
  } else {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    if (bytes.back() != '\n') std::fputc('\n', out);
  }
  return kExitOk;
}

int RunNames(Session &s, const std::vector<std::string> &, FILE *out) {
  std::vector<std::string> names;
  Outcome o = s.UserDataNames(&names);
  if (!o.Accepted()) return Report("names", o);
  // Numbered from 1.
  for (size_t n = 0; n < names.size(); n++) std::fprintf(out, "%zu: %s\n", n + 1, names[n].c_str());
  return kExitOk;
}

int RunRoutes(Session &s, const std::vector<std::string> &args, FILE *out) {
  std::string text;
  Outcome o = s.AllowedRoutes(args[0], &text);
  if (!o.Accepted()) return Report("routes", o);
  std::fputs(text.c_str(), out);
  // Always ends with a newline, so empty text prints an empty line.
  if (text.empty() || text.back() != '\n') std::fputc('\n', out);
  return kExitOk;
}

int RunCreateTables(Session &s, const std::vector<std::string> &, FILE *out) {
  Outcome o = s.CreateTables();
  if (!o.Accepted()) return Report("create-tables", o);
  // The request can be accepted while value, when not 0, says the tables were not created.
  if (o.value != 0) {
    std::fprintf(stderr, "orvix-client: create-tables: the tables were not created (%d)\n",
                 o.value);
    return kExitRefused;
  }
  std::fprintf(out, "entry tables created\n");
  return kExitOk;
}

int RunAdd(Session &s, const std::vector<std::string> &args, FILE *out) {
  Entry e;
  e.reference = args[0];
  e.routeName = args[1];
  // A new entry starts at version 1 of the route and at state 1, under the session's user name.
  e.routeVersion = 1;
  e.stateNumber = 1;
  if (args.size() > 2) e.docRef = args[2];
  e.username = s.userName();
  std::string reference;
  Outcome o = s.AddEntry(e, &reference);
  if (!o.Accepted()) return Report("add", o);
  // The server may hand back another reference when the one asked for is taken; the output says
  // so.
  if (reference == args[0])
    std::fprintf(out, "added %s\n", reference.c_str());
  else
    std::fprintf(out, "added %s (%s is taken)\n", reference.c_str(), args[0].c_str());
  return kExitOk;
}

// Maps a response word to the response number sent and the past tense printed.
struct ResponseName {
  const char *name;
  int32_t response;
  const char *done;
};
const ResponseName kResponses[] = {{"accept", 1, "accepted"},
                                   {"reject", 2, "rejected"},
                                   {"query", 3, "queried"},
                                   {"cancel", 5, "cancelled"},
                                   {"accept-with-change", 7, "accepted with change"}};

int RunAnswer(Session &s, const std::vector<std::string> &args, FILE *out) {
  const ResponseName *chosen = nullptr;
  // Exact, case-sensitive match of the second argument.
  for (const ResponseName &r : kResponses)
    if (args[1] == r.name) chosen = &r;
  bool notify = args.size() > 2 && args[2] == "notify";
  // A third argument other than "notify" is a usage error too.
  if (chosen == nullptr || (args.size() > 2 && !notify)) {
    std::fprintf(stderr,
                 "orvix-client: answer: the response is accept, reject, query, cancel or "
                 "accept-with-change, optionally followed by notify\n");
    return kExitUsage;
  }
  Outcome o = s.Answer(args[0], chosen->response, notify);
  if (!o.Accepted()) return Report("answer", o);
  std::fprintf(out, "%s %s\n", args[0].c_str(), chosen->done);
  return kExitOk;
}

int RunRemind(Session &s, const std::vector<std::string> &args, FILE *out) {
  Outcome o = s.Remind(args[0]);
  if (!o.Accepted()) return Report("remind", o);
  std::fprintf(out, "reminder sent for %s\n", args[0].c_str());
  return kExitOk;
}

int RunMove(Session &s, const std::vector<std::string> &args, FILE *out) {
  uint32_t version = 1;
  if (args.size() > 2) {
    char *end = nullptr;
    unsigned long v = std::strtoul(args[2].c_str(), &end, 10);
    // The whole argument must parse as decimal, and values above 0x7FFFFFFF are refused so the
    // version fits a signed 32-bit number.
    if (end == args[2].c_str() || *end != '\0' || v > 0x7FFFFFFFul) {
      std::fprintf(stderr, "orvix-client: move: the version is a number\n");
      return kExitUsage;
    }
    version = static_cast<uint32_t>(v);
  }
  Outcome o = s.Move(args[0], args[1], version);
  if (!o.Accepted()) return Report("move", o);
  std::fprintf(out, "%s moved to route %s\n", args[0].c_str(), args[1].c_str());
  return kExitOk;
}

int RunComment(Session &s, const std::vector<std::string> &args, FILE *out) {
  Outcome o = s.SetComment(args[0], args[1]);
  if (!o.Accepted()) return Report("comment", o);
  std::fprintf(out, "comment of %s set\n", args[0].c_str());
  return kExitOk;
}

int RunDelete(Session &s, const std::vector<std::string> &args, FILE *out) {
  Outcome o = s.Delete(args[0]);
  if (!o.Accepted()) return Report("delete", o);
  std::fprintf(out, "%s deleted\n", args[0].c_str());
  return kExitOk;
}

}  // namespace

// Built once, on the first call.
const std::vector<Command> &Commands() {
  // logon and logoff are handled by main: they are about the session.
  static const std::vector<Command> commands = {
      {"list", "[--packed|--no-other]",
       "the entries you may see (packed, or packed without other data)", 0, 1, RunList},
      {"show", "REFERENCE", "every field of one entry you may see", 1, 1, RunShow},
      {"history", "REFERENCE", "the history of an entry", 1, 1, RunHistory},
      {"range", "FROM TO", "history rows of every entry written between two times", 2, 2, RunRange},
      {"other", "REFERENCE", "an entry's other data", 1, 1, RunOther},
      {"grid", "REFERENCE", "an entry's grid data", 1, 1, RunGrid},
      {"names", "", "the names of the eight user-data fields", 0, 0, RunNames},
      {"routes", "REFERENCE", "the routes that may be offered for an entry", 1, 1, RunRoutes},
      {"create-tables", "", "create the entry tables (administrators)", 0, 0, RunCreateTables},
      {"add", "REFERENCE ROUTE [DOCUMENT]", "add an entry at the first state of a route", 2, 3,
       RunAdd},
      {"answer", "REFERENCE RESPONSE [notify]",
       "accept, reject, query, cancel or accept-with-change an entry", 2, 3, RunAnswer},
      {"remind", "REFERENCE", "mail a reminder to the entry's recipient", 1, 1, RunRemind},
      {"move", "REFERENCE ROUTE [VERSION]", "restart an entry on another route", 2, 3, RunMove},
      {"comment", "REFERENCE TEXT", "set an entry's comment", 2, 2, RunComment},
      {"delete", "REFERENCE", "delete an entry (administrators)", 1, 1, RunDelete},
  };
  return commands;
}

// Exact, case-sensitive search; an unknown name gives null.
const Command *FindCommand(const std::string &name) {
  for (const Command &c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

std::string TimeText(uint32_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  char text[32] = "";
  // Local time; if the conversion fails the result is an empty string.
  if (localtime_r(&t, &parts) != nullptr) strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &parts);
  return text;
}

bool ParseTime(const std::string &text, uint32_t *seconds) {
  // Digits alone are seconds since 1970 and must fit 32 bits; errno catches input too big even for
  // unsigned long long.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > 0xFFFFFFFFull) return false;
    *seconds = static_cast<uint32_t>(v);
    return true;
  }
  // Otherwise the text is "dd/mm/yyyy" with an optional " hh:mm:ss", and all of it must be used.
  // The fields start at zero, so a date alone means midnight.
  struct tm parts = {};
  const char *end = strptime(text.c_str(), "%d/%m/%Y", &parts);
  if (end == nullptr) return false;
  if (*end != '\0') {
    end = strptime(end, " %H:%M:%S", &parts);
    if (end == nullptr || *end != '\0') return false;
  }
  // -1 lets mktime work out daylight saving for that date.
  parts.tm_isdst = -1;
  time_t t = mktime(&parts);
  // mktime gives -1 on failure; that, and any time that does not fit 32 bits, is refused.
  if (t < 0 || t > 0xFFFFFFFFLL) return false;
  *seconds = static_cast<uint32_t>(t);
  return true;
}

}  // namespace authclient
