#include "server/handlers/files.h"
