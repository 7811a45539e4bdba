// zop command placeholder until the command is built.
#include "console/commands.h"

int CmdList(int argc, char** argv, bool technical) { return UsageError("this command is not built yet"); }
