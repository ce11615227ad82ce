// Hands the forms-engine jobs their options (run values and settings) and
// logs once whether mail is off; run when the settings have been read.
#pragma once

void WireFormsOptions(void);
