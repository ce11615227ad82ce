/*
 * Process entry that hands its arguments to ServerEntry and exits with its result.
 */
#include "server/front/console.h"

int main(int argc, char **argv) { return ServerEntry(argc, argv); }
