#include "server/handlers/forms.h"
