#!/usr/bin/env python3
"""Writes the demo rules file (authrules.dat) of the main job to the path given.

One approval route, "Approval", for the demo users of the login-server
stand-in:

  state 1, alice:  accept -> state 2; reject -> 2048 (refused); query -> queried
  state 2, bob:    accept -> 1024 (authorised); reject -> 2048 (refused)

The file layout (little-endian words, NUL-padded texts):
  header 8:   version 3 @0, route count @4
  route 296:  name @0 [32], link @32, state count @36, user-data names @40.. [8 x 32]
  state 136:  recipient @0 [128], link @128, action count @132
  action 268: command @0, link @4, condition count @8, parameters @12 [256]
  cond 272:   operand type @0, operand 1 @4, comparator @8, AND-joined @12, operand 2 @16 [256]
Commands: 1 GOTO STATE, 2 QUERY STATE. Condition: type 1 (compare), operand 1
(RESPONSE), comparator 1 (=), operand 2 the response (1 accept, 2 reject, 3 query).
"""
import struct
import sys


def text(value, width):
    data = value.encode("cp1252")
    assert len(data) < width
    return data + b"\0" * (width - len(data))


def response_is(response):
    return struct.pack("<4I", 1, 1, 1, 0) + text(str(response), 256)


def action(command, params, conditions):
    head = struct.pack("<3I", command, 0, len(conditions)) + text(params, 256)
    return head + b"".join(conditions)


def state(recipient, actions):
    return text(recipient, 128) + struct.pack("<2I", 0, len(actions)) + b"".join(actions)


def route(name, states, names=()):
    udn = b"".join(text(n, 32) for n in list(names) + [""] * (8 - len(names)))
    return text(name, 32) + struct.pack("<2I", 0, len(states)) + udn + b"".join(states)


GOTO, QUERY = 1, 2
approval = route("Approval", [
    state("alice", [action(GOTO, "2", [response_is(1)]),
                    action(GOTO, "2048", [response_is(2)]),
                    action(QUERY, "", [response_is(3)])]),
    state("bob", [action(GOTO, "1024", [response_is(1)]),
                  action(GOTO, "2048", [response_is(2)])]),
], names=["Cost centre", "Amount"])

if len(sys.argv) != 2:
    sys.exit("usage: demo-rules.py <authrules.dat>")
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<2I", 3, 1) + approval)
