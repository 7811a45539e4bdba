// zop command placeholder until the command is built.
#include "console/commands.h"

int CmdAdd(int argc, char** argv) { return UsageError("this command is not built yet"); }
