// zopx: the extraction engine as a Windows console program, so that tests can run the
// win32 backend for real under wine64.  zopx [-o DIR] [-p PWD] [-y|-n] [-t] ARCHIVE
#include "fsys/win32/winapi.h"

#include <stdio.h>
#include <string.h>

#include "core/error_state.h"
#include "extract/run_extraction.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "core/callbacks.h"

namespace {
// Answers every engine prompt without asking the user. Replace questions get the flag-chosen
// answer, the password comes only from -p, and requests for another volume or a write retry are
// refused, so the engine does not wait for input.
class ConsoleShell : public ShellCallbacks {
 public:
  char replaceAnswer = kReplaceNo;
  const char* password = nullptr;
  void LogLine(const char* text, LineKind kind) override {
    fprintf(kind == LineKind::Error ? stderr : stdout, "%s%s\n",
            kind == LineKind::Error ? "error: " : "", text);
  }
  void ShowProgress(int64, int64) override {}
  char AskReplace(char* name, uint32, uint32) override { return replaceAnswer; }
  bool AskPasswordText(int, const char*, char* out) override {
    if (password == nullptr) return false;
    CopyText(out, password, 128);
    return true;
  }
  bool AskNextVolume(char*) override { return false; }
  bool AskWriteRetry(const char*) override { return false; }
};
}  // namespace

int main(int argc, char** argv) {
  InitDoubleByteTable();
  ConsoleShell shell;
  SetShell(&shell);
  const char* destination = nullptr;
  const char* archive = nullptr;
  bool testOnly = false;
  // When a flag is repeated, the last one wins (so -y followed by -n gives No). Any other argument
  // is taken as the archive, and the last such argument is used.
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-o") && i + 1 < argc) destination = argv[++i];
    else if (!strcmp(argv[i], "-p") && i + 1 < argc) shell.password = argv[++i];
    else if (!strcmp(argv[i], "-y")) shell.replaceAnswer = kReplaceYes;
    else if (!strcmp(argv[i], "-n")) shell.replaceAnswer = kReplaceNo;
    else if (!strcmp(argv[i], "-t")) testOnly = true;
    else archive = argv[i];
  }
  if (archive == nullptr) {
    fprintf(stderr, "usage: zopx [-o DIR] [-p PWD] [-y|-n] [-t] ARCHIVE\n");
    return 2;
  }
  char fullName[kNameSize];
  // The archive path is made absolute before the folder change, so a relative path still names the
  // file in the caller's folder.
  FullPathOf(archive, fullName);
  if (destination != nullptr) {
    MakePath(destination, nullptr, false);
    if (!SetCurrentFolder(destination)) {
      fprintf(stderr, "error: Cannot create folder %s\n", destination);
      return RC_CREATE;
    }
  }
  ExtractionEnd end = ExtractArchiveFile(fullName, shell.password, testOnly);
  ForgetPassword();
  // The exit status is the engine's own result code.
  return end.code;
}
