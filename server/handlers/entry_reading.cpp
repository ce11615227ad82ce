#include "server/handlers/entry_reading.h"
