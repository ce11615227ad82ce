/*
 * Converts records to and from two byte forms: fixed-size images with each field at the offset its
 * image struct names, words as little-endian 32 bits and texts at fixed widths, and a compressed
 * form that appends the same fields one after another with each text cut to its length plus a
 * zero. Encoders zero the whole image first, so any byte no field writes stays zero. Decoders fill
 * only the record's own fields, leave its child pointers alone and pass counts through unchecked.
 */
#include "server/rules/rules_image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byteorder.h"
#include "common/fixedtext.h"

namespace {

void PutWord(unsigned char *image, size_t offset, int32_t value) {
  // The word goes through uint32_t, so -1 is written as four 0xFF bytes and GetWord reads it back
  // as -1.
  PutLE32(image + offset, static_cast<uint32_t>(value));
}

int32_t GetWord(const unsigned char *image, size_t offset) {
  return static_cast<int32_t>(GetLE32(image + offset));
}

template <size_t N>
void GetText(char (&field)[N], const unsigned char *image, size_t offset) {
  // N bytes of the image are read for an N-byte field, so a decoded text's image width is the
  // record field's own.
  GetFixedText(field, N, image + offset, N);
}

template <size_t N>
void AppendText(std::vector<unsigned char> &out, const char (&field)[N]) {
  // At most N-1 bytes are taken, then a zero: a 4-byte field holding abcd with no terminator
  // appends abc and 0.
  size_t n = strnlen(field, N - 1);
  out.insert(out.end(), field, field + n);
  out.push_back(0);
}

void AppendWord(std::vector<unsigned char> &out, int32_t value) {
  AppendLE32(out, static_cast<uint32_t>(value));
}

}  // namespace

void EncodeRouteImage(const Route &route, unsigned char image[RouteImage::size]) {
  std::memset(image, 0, RouteImage::size);
  PutFixedText(image + RouteImage::name, RouteImage::nameSize, route.name);
  PutWord(image, RouteImage::stateCount, route.stateCount);
  // The eight names lie back to back from udn1, udnSize each; name 3 starts two widths past udn1.
  for (int n = 1; n <= 8; ++n)
    PutFixedText(image + RouteImage::udn1 + static_cast<size_t>(n - 1) * RouteImage::udnSize,
                 RouteImage::udnSize, RouteUserDataName(&route, n));
}

void EncodeStateImage(const RouteState &state, unsigned char image[StateImage::size]) {
  std::memset(image, 0, StateImage::size);
  PutFixedText(image + StateImage::username, StateImage::usernameSize, state.username);
  PutWord(image, StateImage::actionCount, state.actionCount);
}

void EncodeActionImage(const Action &action, unsigned char image[ActionImage::size]) {
  std::memset(image, 0, ActionImage::size);
  PutWord(image, ActionImage::cmd, action.cmd);
  PutWord(image, ActionImage::conditionCount, action.conditionCount);
  PutFixedText(image + ActionImage::params, ActionImage::paramsSize, action.params);
}

void EncodeConditionImage(const Condition &condition, unsigned char image[ConditionImage::size]) {
  std::memset(image, 0, ConditionImage::size);
  PutWord(image, ConditionImage::opType, condition.opType);
  PutWord(image, ConditionImage::op1, condition.op1);
  PutWord(image, ConditionImage::comparator, condition.comparator);
  PutWord(image, ConditionImage::isAndJoin, condition.isAndJoin);
  PutFixedText(image + ConditionImage::op2, ConditionImage::op2Size, condition.op2);
}

void DecodeRouteImage(const unsigned char image[RouteImage::size], Route *route) {
  GetText(route->name, image, RouteImage::name);
  route->stateCount = GetWord(image, RouteImage::stateCount);
  for (int n = 1; n <= 8; ++n)
    GetFixedText(RouteUserDataName(route, n), RouteImage::udnSize,
                 image + RouteImage::udn1 + static_cast<size_t>(n - 1) * RouteImage::udnSize,
                 RouteImage::udnSize);
}

void DecodeStateImage(const unsigned char image[StateImage::size], RouteState *state) {
  GetText(state->username, image, StateImage::username);
  state->actionCount = GetWord(image, StateImage::actionCount);
}

void DecodeActionImage(const unsigned char image[ActionImage::size], Action *action) {
  action->cmd = GetWord(image, ActionImage::cmd);
  action->conditionCount = GetWord(image, ActionImage::conditionCount);
  GetText(action->params, image, ActionImage::params);
}

void DecodeConditionImage(const unsigned char image[ConditionImage::size], Condition *condition) {
  condition->opType = GetWord(image, ConditionImage::opType);
  condition->op1 = GetWord(image, ConditionImage::op1);
  condition->comparator = GetWord(image, ConditionImage::comparator);
  condition->isAndJoin = GetWord(image, ConditionImage::isAndJoin);
  GetText(condition->op2, image, ConditionImage::op2);
}

void EncodeCompressedRoute(const Route &route, std::vector<unsigned char> &out) {
  // Each compressed encoder clears out first, so out holds only this record's bytes.
  out.clear();
  AppendText(out, route.name);
  // Route name AB takes three bytes, then the state count four.
  AppendWord(out, route.stateCount);
  // The user-data names follow by field, UDN1 to UDN8, each as its text and a zero.
  AppendText(out, route.UDN1);
  AppendText(out, route.UDN2);
  AppendText(out, route.UDN3);
  AppendText(out, route.UDN4);
  AppendText(out, route.UDN5);
  AppendText(out, route.UDN6);
  AppendText(out, route.UDN7);
  AppendText(out, route.UDN8);
}

void EncodeCompressedState(const RouteState &state, std::vector<unsigned char> &out) {
  out.clear();
  AppendText(out, state.username);
  AppendWord(out, state.actionCount);
}

void EncodeCompressedAction(const Action &action, std::vector<unsigned char> &out) {
  out.clear();
  // Two words then params and a zero: params x takes 4 + 4 + 2 = 10 bytes.
  AppendWord(out, action.cmd);
  AppendWord(out, action.conditionCount);
  AppendText(out, action.params);
}

void EncodeCompressedCondition(const Condition &condition, std::vector<unsigned char> &out) {
  out.clear();
  // Four words of 16 bytes, then op2 and a zero; an empty op2 gives 17 bytes.
  AppendWord(out, condition.opType);
  AppendWord(out, condition.op1);
  AppendWord(out, condition.comparator);
  AppendWord(out, condition.isAndJoin);
  AppendText(out, condition.op2);
}
