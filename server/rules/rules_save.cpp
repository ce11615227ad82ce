/*
 * Writes the route list depth first to a replacement file in one of two forms, fixed-size images
 * or compressed records, each picked by a RulesForm table of encoders and failure messages.
 * SaveForm opens the file, sorts the list, writes the header with the route count, then hands each
 * route to a RulesWriter. The writer walks states, actions and conditions through the form's
 * encoders into one reused buffer. A failure climbs back through the writer's levels, losing 10 at
 * each, and only a fully written file is committed. SaveRulesFile tries the compressed form only
 * after the fixed one has succeeded.
 */
#include "server/rules/rules_save.h"

#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/byteorder.h"
#include "common/logline.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/replacement_file.h"
#include "server/rules/rules_image.h"
#include "server/rules/rules_layout.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One of the two forms: how a record is written, and what a failed write
// of each kind of record logs.
struct RulesForm {
  // Each encoder replaces the whole content of the buffer it is given, so one buffer can serve
  // every record in turn.
  void (*route)(const Route &, Bytes &);
  void (*state)(const RouteState &, Bytes &);
  void (*action)(const Action &, Bytes &);
  void (*condition)(const Condition &, Bytes &);
  const char *routeFailure;  // with the route's name
  // These three hold no conversion and are logged through "%s"; only routeFailure is used as a
  // format.
  const char *stateFailure;
  const char *actionFailure;
  const char *conditionFailure;
};

// Adapts a fixed-image encoder to the buffer signature: the buffer is first set to Size zero
// bytes, because the encoder writes through a bare pointer and needs all Size bytes present.
template <typename T, size_t Size, void (*Encode)(const T &, unsigned char *)>
void FixedImage(const T &record, Bytes &out) {
  out.assign(Size, 0);
  Encode(record, out.data());
}

const RulesForm kFixedForm = {
    FixedImage<Route, RouteImage::size, EncodeRouteImage>,
    FixedImage<RouteState, StateImage::size, EncodeStateImage>,
    FixedImage<Action, ActionImage::size, EncodeActionImage>,
    FixedImage<Condition, ConditionImage::size, EncodeConditionImage>,
    "Unable to write route %s to routes and rules file",
    "Unable to write route state to routes and rules file",
    "Unable to write action to routes and rules file",
    "Unable to write condition to routes and rules file",
};

const RulesForm kCompressedForm = {
    EncodeCompressedRoute,
    EncodeCompressedState,
    EncodeCompressedAction,
    EncodeCompressedCondition,
    "Unable to write route %s to compressed routes and rules file",
    "Unable to write route state to compressed routes and rules file",
    "Unable to write action to compressed routes and rules file",
    "Unable to write condition to compressed routes and rules file",
};

class RulesWriter {
 public:
  RulesWriter(ReplacementFile &file, const RulesForm &form) : file_(file), form_(form) {}

  // A route whose own record fails gives -1; a failure further down comes back 10 lower per level,
  // so a failed action write is -1 in WriteAction, -11 from WriteState and -21 here.
  int WriteRoute(const Route &route) {
    form_.route(route, bytes_);
    if (!file_.Write(bytes_.data(), bytes_.size())) {
      WriteLogMessage(1, form_.routeFailure, route.name);
      return -1;
    }
    // A null states array is treated as having no states, whatever stateCount holds.
    for (int i = 0; route.states != nullptr && i < route.stateCount; ++i) {
      int r = WriteState(route.states[i]);
      if (r < 0) return r - 10;
    }
    return 0;
  }

 private:
  int WriteState(const RouteState &state) {
    form_.state(state, bytes_);
    if (!file_.Write(bytes_.data(), bytes_.size())) {
      WriteLogMessage(1, "%s", form_.stateFailure);
      return -1;
    }
    for (int i = 0; state.actions != nullptr && i < state.actionCount; ++i) {
      int r = WriteAction(state.actions[i]);
      if (r < 0) return r - 10;
    }
    return 0;
  }

  int WriteAction(const Action &action) {
    form_.action(action, bytes_);
    if (!file_.Write(bytes_.data(), bytes_.size())) {
      WriteLogMessage(1, "%s", form_.actionFailure);
      return -1;
    }
    // Conditions are written inline: -11 is a failed condition's -1 with this level's 10 already
    // taken off, so it reaches -41 at the file level.
    for (int i = 0; action.conditions != nullptr && i < action.conditionCount; ++i) {
      form_.condition(action.conditions[i], bytes_);
      if (!file_.Write(bytes_.data(), bytes_.size())) {
        WriteLogMessage(1, "%s", form_.conditionFailure);
        return -11;
      }
    }
    return 0;
  }

  ReplacementFile &file_;
  // Held by reference, so the form must outlive the writer; both forms are static tables.
  const RulesForm &form_;
  // Reused for every record, so its capacity grows to the largest record written and stays there.
  Bytes bytes_;
};

int SaveForm(const char *path, const RulesForm &form) {
  if (path == nullptr) {
    WriteLogMessage(0, "Cannot save routes and rules as no file specified");
    return -1;
  }
  ReplacementFile file(path);
  if (!file.Open()) {
    WriteLogMessage(1, "Cannot save routes and rules as could not create file %s", path);
    return -2;
  }
  // Sorting before counting makes the header count and the write order come from the same sorted
  // list.
  SortRouteList();
  int count = GetRouteCount();
  unsigned char header[kRulesHeaderSize];
  PutLE32(header + kRulesHeaderVersion, kRulesFileVersion);
  PutLE32(header + kRulesHeaderRouteCount, static_cast<uint32_t>(count));
  if (!file.Write(header, sizeof header)) {
    WriteLogMessage(1, "Unable to write header ro routes and rules file %s", path);
    return -3;
  }
  RulesWriter writer(file, form);
  for (int i = 0; i < count; ++i) {
    int r = writer.WriteRoute(*GetRouteN(i));
    if (r < 0) return r - 10;
  }
  // Commit is reached only after the header and every route have been written.
  if (!file.Commit()) {
    WriteLogMessage(1, "Cannot save routes and rules as could not replace file %s", path);
    return -4;
  }
  return 0;
}

}  // namespace

int SaveRulesFile(const char *path) {
  // The compressed file is tried only once the fixed file is in place, so a failed fixed save
  // leaves both files alone.
  int result = SaveForm(path, kFixedForm);
  if (result < 0) return result;
  std::string compressed = std::string(path) + ".cmp";
  // A compressed file that no longer matches the rules is worse than none:
  // clients would download the old rules.
  if (SaveForm(compressed.c_str(), kCompressedForm) < 0) unlink(compressed.c_str());
  // The compressed save's outcome is dropped: a removed companion still reports success.
  return 0;
}

int SaveCompressedRulesFile(const char *path) { return SaveForm(path, kCompressedForm); }
