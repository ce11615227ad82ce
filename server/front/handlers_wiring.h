// Hands the request handlers their options (run values and settings); run
// when the settings have been read.
#pragma once

void WireHandlerOptions(void);
