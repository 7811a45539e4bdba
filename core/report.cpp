// The engine's calls into the shell: reports, questions, cancel state and hooks. The parts
// that are the same for every front end live here; the front end supplies ShellCallbacks.
#include "core/callbacks.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/platform.h"
#include "core/text_copy.h"
#include "core/messages.h"
#include "core/bytes.h"

namespace {
ShellCallbacks* gShell = nullptr;
bool gCancelled = false;
int gErrorLines = 0;
// Once a non-empty password is typed, every later password question gets it without asking, until
// ForgetPassword wipes it.
char gPassword[128];  // the password typed once per run

// Used before a front end is installed: errors to stderr, every question refused.
class NullShell : public ShellCallbacks {
 public:
  void LogLine(const char* text, LineKind) override { fprintf(stderr, "%s\n", text); }
  void ShowProgress(int64, int64) override {}
  char AskReplace(char*, uint32, uint32) override { return kReplaceNo; }
  bool AskPasswordText(int, const char*, char*) override { return false; }
  bool AskNextVolume(char*) override { return false; }
  bool AskWriteRetry(const char*) override { return false; }
};
NullShell gNullShell;

// Lines longer than 4095 characters are cut. Each call counts as one error line, whatever its
// text.
void LogFormatted(const char* format, va_list args) {
  char line[4096];
  vsnprintf(line, sizeof(line), format, args);
  Shell()->LogLine(line, LineKind::Error);
  gErrorLines++;
}
}  // namespace

void SetShell(ShellCallbacks* shell) { gShell = shell; }
ShellCallbacks* Shell() { return gShell != nullptr ? gShell : &gNullShell; }

void ReportError(const char* format, ...) {
  // The empty-format case covers ids that load as empty texts, such as MSG_SEEK_ERROR, which then
  // show nothing.
  if (gCancelled || format == nullptr || *format == 0) return;
  // Logging can change the system's error value, so it is restored and the caller can still read
  // the failure's cause.
  uint32 lastError = LastSystemError();
  va_list args;
  va_start(args, format);
  LogFormatted(format, args);
  va_end(args);
  SetLastSystemError(lastError);
}

void LogError(const char* format, ...) {
  if (format == nullptr) {
    gErrorLines++;
    return;
  }
  if (*format == 0) return;
  va_list args;
  va_start(args, format);
  LogFormatted(format, args);
  va_end(args);
}

void ReportMessage(const char* text) {
  if (text != nullptr && *text != 0) Shell()->LogLine(text, LineKind::Plain);
}

bool ReportFile(const char* name, bool skipped) {
  const char* format = LoadText(skipped ? MSG_SKIPPING : MSG_EXTRACTING);
  // An empty message text skips the line, but the message pump still runs.
  if (*format != 0) {
    char line[4096];
    snprintf(line, sizeof(line), format, name);
    Shell()->LogLine(line, LineKind::Plain);
  }
  PumpOneMessage();
  // Returns false once the run is cancelled, including a cancel that arrived during the pump
  // above.
  return !gCancelled;
}

void ReportProgress(int64 total, int64 done) {
  Shell()->ShowProgress(total, done);
  PumpOneMessage();
}

int ErrorLineCount() { return gErrorLines; }
void ResetErrorLineCount() { gErrorLines = 0; }

char AskReplace(char* name, uint32 newDosTime, uint32 newSize) {
  char answer = Shell()->AskReplace(name, newDosTime, newSize);
  // The cancel answer stops the whole run: later ReportError calls are dropped and ReportFile
  // returns false.
  if (answer == kReplaceCancel) gCancelled = true;
  return answer;
}

bool AskPassword(int kind, const char* fileName, char* out) {
  if (gPassword[0] != 0) {
    CopyText(out, gPassword, sizeof(gPassword));
    return true;
  }
  char typed[sizeof(gPassword)];
  memset(typed, 0, sizeof(typed));
  // A refusal leaves out empty and cancels the run.
  if (!Shell()->AskPasswordText(kind, fileName, typed)) {
    memset(typed, 0, sizeof(typed));
    out[0] = 0;
    gCancelled = true;
    return false;
  }
  // Forces a terminator in case the shell filled all 128 bytes.
  typed[sizeof(typed) - 1] = 0;
  CopyText(out, typed, sizeof(gPassword));
  // An empty answer returns false but neither cancels nor is remembered, so the next question asks
  // again.
  if (typed[0] != 0) CopyText(gPassword, typed, sizeof(gPassword));
  bool ok = typed[0] != 0;
  memset(typed, 0, sizeof(typed));
  return ok;
}

void ForgetPassword() {
  WipeSecret(gPassword, sizeof(gPassword));
}

bool AskNextVolume(char* name) { return Shell()->AskNextVolume(name); }

bool IsCancelled() { return gCancelled; }
void SetCancelled() { gCancelled = true; }
void ClearCancelled() { gCancelled = false; }
void PumpOneMessage() { Shell()->PumpOneMessage(); }
void OnFatalExit() { Shell()->OnFatalExit(); }
