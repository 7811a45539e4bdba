// zop a: creates an archive from files and folders.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/commands.h"
#include "console/pack_command.h"
#include "console/writer_events.h"
#include "core/error_state.h"

namespace {

// Compression levels: 0 is stored, 1 (fastest) to 5 (best); 3 is the default.
constexpr int kDefaultLevel = 3;

const char kAddUsage[] =
    "usage: zop a [options] ARCHIVE PATH...\n"
    "\n"
    "Creates ARCHIVE from the files and folders given (folders with all they contain).\n"
    "Names are stored relative to each PATH's parent folder: zop a out.zop dir stores\n"
    "dir\\a.txt. An existing ARCHIVE is replaced once the new one is complete.\n"
    "\n"
    "  -m0 .. -m5   method: 0 stores, 1 (fastest) to 5 (best) compress; default -m3\n"
    "  -mf-         no filters (by default compressed files that hold x86 code or\n"
    "               sampled data such as audio go through the matching filter)\n"
    "  -s           solid archive: files continue each other's compression state\n"
    "  -s-          not solid (the default of zop a)\n"
    "  -c CODING    how -m1..-m5 compress: lz (default), ppm (context modelling, best\n"
    "               for text), auto (ppm for text-like parts of a file, lz for the rest)\n"
    "  -mo N        ppm model order, 2..64 (above 16: 19, 22 ... 64); default 6\n"
    "  -mm N        ppm model memory in MB, 1..256; default 16 (extraction needs as much)\n"
    "  -z FILE      archive comment (the installer's script) from FILE\n"
    "  -p PWD       encrypt the files' data with the password PWD\n"
    "  -hp PWD      encrypt the files' data and all headers (names, sizes, comment)\n"
    "               with PWD; the archive cannot even be listed without it\n"
    "  --acl ENTRY FILE\n"
    "               store FILE (a self-relative security descriptor) as the descriptor\n"
    "               of the stored entry ENTRY (its name in the archive, such as app/a.txt)\n"
    "  --stream ENTRY NAME FILE\n"
    "               store FILE as the alternate data stream NAME (\":name\") of ENTRY\n"
    "  -v SIZE      split the archive into volumes of at most SIZE bytes (a suffix k or m\n"
    "               counts 1024 or 1048576 bytes; at least 1k). ARCHIVE is the first\n"
    "               volume, the next ones are named from it: out.zop, out.z00, out.z01...\n"
    "  -vn          with -v: name the volumes by number, out.part1.zop, out.part2.zop...\n"
    "               (\".part1\" is added to an ARCHIVE name that holds no number)\n"
    "  --           ends the options\n"
    "  -h, --help   this text\n"
    "\n"
    "Passwords: PWD given as \"-\" is taken from the environment variable\n"
    "ZOP_PASSWORD when it is set, else asked twice on the terminal without echo. That is\n"
    "the better way: a password on the command line can be seen by other users of the\n"
    "machine. At most 126 bytes; installers read the password in the Windows ANSI code\n"
    "page, so characters outside it cannot be typed there.\n"
    "\n"
    "Exit status: 0 success, 1 something was skipped, 2 read error, 5 write error,\n"
    "6 an input could not be opened, 9 the archive could not be created.\n";

}  // namespace

int CmdAdd(int argc, char** argv) {
  PackCommand command;
  command.options.Level = kDefaultLevel;
  const char* archive = nullptr;
  std::vector<std::string> paths;
  bool optionsEnded = false;

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
      if (!archive)
        archive = arg;
      else
        paths.push_back(arg);
      continue;
    }
    if (!strcmp(arg, "--")) {
      optionsEnded = true;
    } else if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
      fputs(kAddUsage, stdout);
      return RC_SUCCESS;
    } else {
      int parsed = ParsePackOption(argc, argv, i, command);
      if (parsed == kPackOptionTaken) continue;
      if (parsed != kNotPackOption) return parsed;
      std::string text = std::string("unknown option ") + arg + " for zop a";
      return UsageError(text.c_str());
    }
  }
  if (!archive) return UsageError("zop a needs an archive name");
  if (paths.empty()) return UsageError("zop a needs at least one file or folder to add");
  TermWriterEvents events;
  int code = RunPackCommand(command, archive, paths, events);
  events.End();
  return code;
}
