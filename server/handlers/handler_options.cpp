/*
 * Holds one HandlerOptions copy: SetHandlerOptions overwrites it, GetHandlerOptions returns it by
 * reference.
 */
#include "server/handlers/handler_options.h"

namespace {

HandlerOptions g_options;

}  // namespace

void SetHandlerOptions(const HandlerOptions &options) { g_options = options; }

const HandlerOptions &GetHandlerOptions(void) { return g_options; }
