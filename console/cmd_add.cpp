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

// Usage text that AddOptions puts in the second field of the OptionTable, ahead of the shared pack
// option specs; kAddFooter fills the last field.
const char kAddUsage[] =
    "usage: zop a [options] ARCHIVE PATH...\n"
    "\n"
    "Creates ARCHIVE from the files and folders given (folders with all they contain).\n"
    "Names are stored relative to each PATH's parent folder: zop a out.zop dir stores\n"
    "dir\\a.txt. An existing ARCHIVE is replaced once the new one is complete.\n"
    "\n";

// The limits and figures here are printed text only: nothing in this file checks the 126-byte
// password limit or the memory bounds.
const char kAddFooter[] =
    "\n"
    "Passwords: PWD given as \"-\" is taken from the environment variable\n"
    "ZOP_PASSWORD when it is set, else asked twice on the terminal without echo. That is\n"
    "the better way: a password on the command line can be seen by other users of the\n"
    "machine. At most 126 bytes; installers read the password in the Windows ANSI code\n"
    "page, so characters outside it cannot be typed there.\n"
    "\n"
    "Memory: files of any size are read and packed 8 MB at a time; zop a needs at most\n"
    "about 150 MB at -m1 to -m3 and 400 MB at -m5 -s -c auto, whatever the files' sizes\n"
    "(a larger PPM model, -mm above 64, adds twice its growth), plus about 150 bytes\n"
    "per entry.\n"
    "\n"
    "Exit status: 0 success, 1 something was skipped, 2 read error, 5 write error,\n"
    "6 an input could not be opened, 8 out of memory, 9 the archive could not be created.\n";

// Builds a new table on each call: the shared pack options from PackOptionSpecs(false), then "--"
// and the help entry appended after them. CmdAdd keeps the result in a local that lives as long as
// its parser loop.
OptionTable AddOptions() {
  OptionTable table{"zop a", kAddUsage, PackOptionSpecs(false), kAddFooter};
  table.options.push_back({kOptionsEnd, "--", 0, false, nullptr, nullptr, "ends the options"});
  table.options.push_back({kOptionHelp, "-h --help", 0, false, nullptr, nullptr, "this text"});
  return table;
}

}  // namespace

int CmdAdd(int argc, char** argv) {
  PackCommand command;
  // Set before parsing, so any level that option handling stores replaces the default of 3.
  command.options.Level = kDefaultLevel;
  const char* archive = nullptr;
  std::vector<std::string> paths;
  OptionTable table = AddOptions();
  OptionParser parser(table, argc, argv);
  for (int id; (id = parser.Next()) != OptionParser::kEnd;) {
    if (id == OptionParser::kStop) return parser.ExitCode();
    // The first operand is the archive and each later one a path to add, in the order given: for
    // zop a out.zop dir f.txt, archive is out.zop and paths is {dir, f.txt}.
    if (id == OptionParser::kOperand) {
      if (!archive)
        archive = parser.Operand();
      else
        paths.push_back(parser.Operand());
      continue;
    }
    // Every other id goes to the shared pack-option handler; any result other than
    // kPackOptionTaken becomes the exit code at once, before anything is packed.
    int taken = TakePackOption(id, parser, command);
    if (taken != kPackOptionTaken) return taken;
  }
  // Checked only after all arguments are read, the archive name first; each failure returns
  // UsageError's code.
  if (!archive) return UsageError("zop a needs an archive name");
  if (paths.empty()) return UsageError("zop a needs at least one file or folder to add");
  TermWriterEvents events;
  int code = RunPackCommand(command, archive, paths, events);
  // End() runs on the events whatever code RunPackCommand returned, and only then is that code
  // returned.
  events.End();
  return code;
}
