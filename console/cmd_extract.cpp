// zop command placeholder until the command is built.
#include "console/commands.h"

int CmdExtract(int argc, char** argv, bool testOnly) { return UsageError("this command is not built yet"); }
