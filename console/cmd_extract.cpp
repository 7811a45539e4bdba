// zop x and zop t: extract (or test) every entry of an archive or installer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console/commands.h"
#include "console/option_table.h"
#include "console/term_shell.h"
#include "core/error_state.h"
#include "extract/run_extraction.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "core/callbacks.h"

namespace {
enum ExtractOption { kExtractFolder, kExtractPassword, kExtractAll, kExtractNever, kExtractMaxPpm };

const char kPasswordHelp[] =
    "password; better set ZOP_PASSWORD=PWD in the environment, since other users\n"
    "can see a command line (without either, a terminal is asked)";
const char kMaxPpmProblem[] = "--max-ppm-memory needs a size in MB";
const char kMaxPpmHelp[] =
    "refuse an archive whose PPM data asks for more than MB megabytes of model\n"
    "memory (1 to 256; default: as much as the archive asks, up to 256)";

const OptionTable kExtractOptions{
    "zop x",
    "usage: zop x [-o DIR] [-p PWD] [-y|-n] ARCHIVE\n"
    "Extracts every entry of ARCHIVE with its folders.\n",
    {{kExtractFolder, "-o", 1, false, "DIR", "-o needs a folder",
      "extract below DIR (made when missing; default: the current folder)"},
     {kExtractPassword, "-p", 1, false, "PWD", "-p needs a password", kPasswordHelp},
     {kExtractAll, "-y", 0, false, nullptr, nullptr, "replace existing files without asking"},
     {kExtractNever, "-n", 0, false, nullptr, nullptr, "never replace existing files"},
     {kExtractMaxPpm, "--max-ppm-memory", 1, false, "MB", kMaxPpmProblem, kMaxPpmHelp},
     {kOptionHelp, "-h --help", 0, false, nullptr, nullptr, "this text"}},
    "Without -y or -n, a terminal is asked; without a terminal, existing files are kept.\n"};

const OptionTable kTestOptions{
    "zop t",
    "usage: zop t [-p PWD] ARCHIVE\n"
    "Decodes every entry of ARCHIVE and checks its CRC; nothing is written.\n",
    {{kExtractPassword, "-p", 1, false, "PWD", "-p needs a password", kPasswordHelp},
     {kExtractMaxPpm, "--max-ppm-memory", 1, false, "MB", kMaxPpmProblem, kMaxPpmHelp},
     {kOptionHelp, "-h --help", 0, false, nullptr, nullptr, "this text"}}};
}  // namespace

int CmdExtract(int argc, char** argv, bool testOnly) {
  const char* destination = nullptr;
  char* password = nullptr;
  const char* archiveName = nullptr;
  ReplacePolicy policy = ReplacePolicy::Ask;
  uint32 maxPpm = 0;
  OptionParser parser(testOnly ? kTestOptions : kExtractOptions, argc, argv);
  for (int id; (id = parser.Next()) != OptionParser::kEnd;) {
    switch (id) {
      case OptionParser::kStop:
        return parser.ExitCode();
      case kExtractFolder:
        destination = parser.Value();
        break;
      case kExtractPassword:
        password = parser.Value();
        break;
      case kExtractAll:
      case kExtractNever:
        policy = id == kExtractAll ? ReplacePolicy::All : ReplacePolicy::Never;
        break;
      case kExtractMaxPpm: {
        char* end = nullptr;
        long mb = strtol(parser.Value(), &end, 10);
        if (end == parser.Value() || *end != 0 || mb < 1 || mb > 256)
          return UsageError("--max-ppm-memory takes a size in MB from 1 to 256");
        maxPpm = uint32(mb);
        break;
      }
      default:
        if (archiveName != nullptr) return UsageError("only one archive may be given");
        archiveName = parser.Operand();
        break;
    }
  }
  if (archiveName == nullptr) return UsageError("no archive given");

  RunPassword runPassword(password);
  TermShell shell;
  shell.replacePolicy = policy;
  shell.password = runPassword.Get();
  // The archive's full name first: the destination becomes the current folder.
  char fullName[kNameSize];
  FullPathOf(archiveName, fullName);
  if (destination != nullptr) {
    MakePath(destination, nullptr, false);
    if (!SetCurrentFolder(destination)) {
      fprintf(stderr, "zop: cannot use the folder %s\n", destination);
      return RC_CREATE;
    }
  }

  shell.CountVolumesOf(fullName);
  ExtractionEnd end = ExtractArchiveFile(fullName, shell.password, testOnly, maxPpm);
  ForgetPassword();
  // A failure that stopped the run (reported, partial output removed) ends it with its code.
  if (end.ended) return end.code;
  // As the module does at its end: a cancelled prompt (a password that could not be
  // asked) ends with 255 unless another code was recorded.
  if (CurrentExitCode() == RC_SUCCESS && IsCancelled()) NoteError(RC_USER_BREAK);
  int code = CurrentExitCode();
  // The bar ends at 100% when the whole set was read: the last report is the position of
  // the last entry's data, which the end of the archive follows.
  if (code == RC_SUCCESS || code == RC_WARNING) shell.FinishProgress();
  if (testOnly && code == RC_SUCCESS) shell.LogLine("All OK", LineKind::Plain);  // ends the bar
  return code;
}
