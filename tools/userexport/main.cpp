// MrlUserExport: turns the user files of a Morlith archive folder into the XML
// user lists that the Keyvorn login server imports. Takes no arguments; run it
// in the archive's folder.
#include "tools/userexport/user_export.h"

int main(void) { return RunUserExport(); }
