// zop command placeholder until the command is built.
#include "console/commands.h"

int CmdSfx(int argc, char** argv) { return UsageError("this command is not built yet"); }
