// The one boundary through which the engine talks to the user: reports, questions, the
// cancel state, the fatal-exit hook and the message pump. A front end (the Windows shell,
// the terminal, a test stub) implements ShellCallbacks and installs it with SetShell; the
// free functions below hold the behaviour that is the same for every front end.
#pragma once
#include "core/base.h"

enum class LineKind { Plain, Error };

// Answers of the replace question.
constexpr char kReplaceYes = 'Y';
constexpr char kReplaceNo = 'N';
constexpr char kReplaceRename = 'R';
constexpr char kReplaceCancel = 'C';

// Kinds of the password question.
constexpr int kPasswordForFile = 1;
constexpr int kPasswordForHeaders = 2;

class ShellCallbacks {
 public:
  virtual ~ShellCallbacks() {}
  // Shows one log line (already formatted).
  virtual void LogLine(const char* text, LineKind kind) = 0;
  // Shows the ratio done/total as a percentage.
  virtual void ShowProgress(int64 total, int64 done) = 0;
  // The replace question; remembers "all"/"never" itself. name is a 1024-byte buffer that
  // a rename changes. Returns one of the kReplace letters.
  virtual char AskReplace(char* name, uint32 newDosTime, uint32 newSize) = 0;
  // Asks for a password (out: 128 bytes). Returns false when the user cancelled.
  virtual bool AskPasswordText(int kind, const char* fileName, char* out) = 0;
  // The next volume named in name (1024 bytes, editable) is needed: true to try it.
  virtual bool AskNextVolume(char* name) = 0;
  // Write failure on name: true for Retry, false for Cancel.
  virtual bool AskWriteRetry(const char* name) = 0;
  // Takes and dispatches one pending window message, if any.
  virtual void PumpOneMessage() {}
  // Called before a fatal exit; returns when the user has seen the log.
  virtual void OnFatalExit() {}
};

void SetShell(ShellCallbacks* shell);
ShellCallbacks* Shell();

// Reports. Formats are printf-style with %s and %d.
void ReportError(const char* format, ...);  // dropped while cancelled or for an empty format
void LogError(const char* format, ...);     // logged even while cancelled; null only counts
void ReportMessage(const char* text);
bool ReportFile(const char* name, bool skipped);
void ReportProgress(int64 total, int64 done);
int ErrorLineCount();  // error lines counted since start-up (or ResetErrorLineCount)
void ResetErrorLineCount();

// Questions.
char AskReplace(char* name, uint32 newDosTime, uint32 newSize);
bool AskPassword(int kind, const char* fileName, char* out);
bool AskNextVolume(char* name);
void ForgetPassword();  // wipes the password remembered for the run

// State and hooks.
bool IsCancelled();
void SetCancelled();
void ClearCancelled();  // start of a new run (tests, repeated runs)
void PumpOneMessage();
void OnFatalExit();

// Called by every packed-data read and write and by long header searches: quiet for the
// first 100 ms of the process, then one pumped message per call and EndRun(255) on cancel.
void KeepResponsive();
