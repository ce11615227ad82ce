#include "server/handlers/administration.h"
