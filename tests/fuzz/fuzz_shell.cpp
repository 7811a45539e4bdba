// FuzzShell: the callbacks of fuzz targets.
#include "tests/fuzz/fuzz_shell.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/callbacks.h"

namespace {

class FuzzShell : public ShellCallbacks {
 public:
  void LogLine(const char*, LineKind) override {}
  void ShowProgress(int64, int64) override {}
  char AskReplace(char*, uint32, uint32) override { return kReplaceNo; }
  bool AskPasswordText(int, const char*, char* out) override {
    out[0] = 0;
    return false;
  }
  bool AskNextVolume(char*) override { return false; }
  bool AskWriteRetry(const char*) override { return false; }
  // The process is about to end: a target gives every answer up front (a password in
  // the options, bounded sizes), so reaching this is a finding, not an expected exit.
  void OnFatalExit() override {
    fprintf(stderr, "fuzz: the run reached a fatal exit\n");
    abort();
  }
};

FuzzShell gFuzzShell;

}  // namespace

void InstallFuzzShell() {
  SetShell(&gFuzzShell);
  ClearCancelled();
  ForgetPassword();
}

namespace {
char gInputPath[96];
void RemoveInput() { unlink(gInputPath); }
}  // namespace

const char* WriteFuzzInput(const char* tag, const uint8_t* data, size_t size) {
  if (gInputPath[0] == 0) {
    snprintf(gInputPath, sizeof gInputPath, "/tmp/%s_%d.bin", tag, int(getpid()));
    atexit(RemoveInput);
  }
  FILE* f = fopen(gInputPath, "wb");
  if (f == nullptr) return nullptr;
  bool ok = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !ok) return nullptr;
  return gInputPath;
}
