#include "server/handlers/entries.h"
