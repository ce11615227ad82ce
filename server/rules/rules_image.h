// The records' forms in the two rules files (layouts in rules_layout.h).
//
// Encoders write every field at its offset, texts NUL-padded to their
// fields and the link words 0. Decoders fill only the record's own fields
// (the child array stays as it was) and force a NUL into the last byte of
// every text field, so a field without one is cut, never overread.
#pragma once

#include <vector>

#include "server/model/route_model.h"
#include "server/rules/rules_layout.h"

void EncodeRouteImage(const Route &route, unsigned char image[RouteImage::size]);
void EncodeStateImage(const RouteState &state, unsigned char image[StateImage::size]);
void EncodeActionImage(const Action &action, unsigned char image[ActionImage::size]);
void EncodeConditionImage(const Condition &condition, unsigned char image[ConditionImage::size]);

void DecodeRouteImage(const unsigned char image[RouteImage::size], Route *route);
void DecodeStateImage(const unsigned char image[StateImage::size], RouteState *state);
void DecodeActionImage(const unsigned char image[ActionImage::size], Action *action);
void DecodeConditionImage(const unsigned char image[ConditionImage::size], Condition *condition);

// The compressed form of one record (its own fields, not its children),
// replacing the content of out.
void EncodeCompressedRoute(const Route &route, std::vector<unsigned char> &out);
void EncodeCompressedState(const RouteState &state, std::vector<unsigned char> &out);
void EncodeCompressedAction(const Action &action, std::vector<unsigned char> &out);
void EncodeCompressedCondition(const Condition &condition, std::vector<unsigned char> &out);
