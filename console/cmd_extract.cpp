// zop x and zop t: extract (or test) every entry of an archive or installer.
#include <stdio.h>
#include <string.h>

#include "console/commands.h"
#include "console/term_shell.h"
#include "core/error_state.h"
#include "extract/run_extraction.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "core/callbacks.h"

namespace {
const char kExtractUsage[] =
    "usage: zop x [-o DIR] [-p PWD] [-y|-n] ARCHIVE\n"
    "       zop t [-p PWD] ARCHIVE\n"
    "  -o DIR  extract below DIR (made when missing; default: the current folder)\n"
    "  -p PWD  password; better set ZOP_PASSWORD=PWD in the environment, since other users\n"
    "          can see a command line (without either, a terminal is asked)\n"
    "  -y      replace existing files without asking\n"
    "  -n      never replace existing files\n"
    "Without -y or -n, a terminal is asked; without a terminal, existing files are kept.\n";
}  // namespace

int CmdExtract(int argc, char** argv, bool testOnly) {
  const char* destination = nullptr;
  char* password = nullptr;
  const char* archiveName = nullptr;
  ReplacePolicy policy = ReplacePolicy::Ask;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
      fputs(kExtractUsage, stdout);
      return 0;
    } else if (!strcmp(arg, "-o") && !testOnly) {
      if (++i >= argc) return UsageError("-o needs a folder");
      destination = argv[i];
    } else if (!strcmp(arg, "-p")) {
      if (++i >= argc) return UsageError("-p needs a password");
      password = argv[i];
    } else if (!strcmp(arg, "-y") && !testOnly) {
      policy = ReplacePolicy::All;
    } else if (!strcmp(arg, "-n") && !testOnly) {
      policy = ReplacePolicy::Never;
    } else if (arg[0] == '-' && arg[1] != 0) {
      return UsageError("unknown option");
    } else if (archiveName == nullptr) {
      archiveName = arg;
    } else {
      return UsageError("only one archive may be given");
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

  ExtractArchiveFile(fullName, shell.password, testOnly);
  ForgetPassword();
  // As the module does at its end: a cancelled prompt (a password that could not be
  // asked) ends with 255 unless another code was recorded.
  if (CurrentExitCode() == RC_SUCCESS && IsCancelled()) NoteError(RC_USER_BREAK);
  int code = CurrentExitCode();
  if (testOnly && code == RC_SUCCESS) shell.LogLine("All OK", LineKind::Plain);  // ends the bar
  return code;
}
