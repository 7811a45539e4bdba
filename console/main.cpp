// zop: the host tool. Lists, tests, extracts and creates Zop archives and builds installers.
#include <stdio.h>
#include <string.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "console/commands.h"
#include "console/module_location.h"
#include "fsys/textconv.h"

namespace {
const char kUsage[] =
    "usage: zop COMMAND [options] ...\n"
    "\n"
    "  zop l  [-p PWD] ARCHIVE           list entries, human readable (an installer's\n"
    "                                    script and its summary first)\n"
    "  zop lt [-p PWD] ARCHIVE           technical list, tab-separated\n"
    "  zop t  [-p PWD] ARCHIVE           decode every entry and check CRCs\n"
    "  zop x  [-o DIR] [-p PWD] [-y|-n] ARCHIVE\n"
    "                                    extract below DIR (default: current folder)\n"
    "  zop a  [options] ARCHIVE PATH...  create an archive (zop a -h for options)\n"
    "  zop sfx [options] -o OUT PATH...  build an installer: module + script + archive\n"
    "  zop sfx --check-script FILE [PATH...]\n"
    "                                    check an installer's script and build nothing\n"
    "  zop help [COMMAND]                this text, or the options of COMMAND\n"
    "  zop --version | --help | --self-check\n"
    "\n"
    "ARCHIVE may be a plain archive or an installer. A password is better given in the\n"
    "environment variable ZOP_PASSWORD than with -p, whose value other users can see\n"
    "(zop a: -p - reads it). Exit status: 0 success, 1 warning,\n"
    "2 fatal error, 3 CRC error, 5 write error, 6 open error, 8 out of memory,\n"
    "9 create error, 255 user break.\n";
const char kHelpUsage[] =
    "usage: zop help [COMMAND]\n"
    "Shows the commands of zop, or with COMMAND (l, lt, t, x, a, sfx) its options,\n"
    "as zop COMMAND --help does.\n";
}  // namespace

int UsageError(const char* text) {
  fprintf(stderr, "zop: %s\n(zop --help shows the usage)\n", text);
  return 2;
}

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // One heap for all threads: a heap of a packing thread's own would reserve 64 MB of
  // address space more, which an address-space limit counts (the threads allocate little).
  mallopt(M_ARENA_MAX, 1);
#endif
  InitDoubleByteTable();
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  const char* command = argv[1];
  // Commands see their own arguments: argv[0] is the command name.
  int subArgc = argc - 1;
  char** subArgv = argv + 1;
  static char helpOption[] = "--help";
  char* helpArgs[] = {nullptr, helpOption, nullptr};
  if (!strcmp(command, "help") && argc > 2) {
    // zop help COMMAND is zop COMMAND --help.
    if (!strcmp(argv[2], "-h") || !strcmp(argv[2], "--help")) {
      fputs(kHelpUsage, stdout);
      return 0;
    }
    if (argc > 3) return UsageError("zop help takes one command");
    command = helpArgs[0] = argv[2];
    subArgc = 2;
    subArgv = helpArgs;
    if (!strcmp(command, "help") || command[0] == '-') return UsageError("unknown command");
  } else if (!strcmp(command, "--help") || !strcmp(command, "-h") || !strcmp(command, "help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (!strcmp(command, "--version")) {
    printf("zop %s\n", ZOP_VERSION);
    // The modules zop sfx uses without --module, and where they were found.
    for (bool win64 : {false, true}) {
      ModuleLocation m = FindModule(win64);
      printf("%s module: %s (%s)\n", win64 ? "64-bit" : "32-bit", m.Path.c_str(), m.Where);
    }
    return 0;
  }
  if (!strcmp(command, "--self-check")) return CmdSelfCheck();
  if (!strcmp(command, "l")) return CmdList(subArgc, subArgv, false);
  if (!strcmp(command, "lt")) return CmdList(subArgc, subArgv, true);
  if (!strcmp(command, "x")) return CmdExtract(subArgc, subArgv, false);
  if (!strcmp(command, "t")) return CmdExtract(subArgc, subArgv, true);
  if (!strcmp(command, "a")) return CmdAdd(subArgc, subArgv);
  if (!strcmp(command, "sfx")) return CmdSfx(subArgc, subArgv);
  return UsageError("unknown command");
}
