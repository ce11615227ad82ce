// The file requests: the ring log (8026), files of the home directory
// (8028, 8029), the rules file (8032, 8033, 8037, 8039), configuration
// texts (8053) and logos (8054).
// Not built yet: their rows in message_table.cpp hold no handler, so each
// is answered as an unknown request.
#pragma once

#include "server/handlers/request.h"
