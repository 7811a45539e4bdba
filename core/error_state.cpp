// The process-wide error state and the reporters of file and memory failures.
#include "core/error_state.h"

#include "core/callbacks.h"
#include "core/messages.h"
#include "core/platform.h"

ErrorState gErrorState = {0};

// Worked cases: current 1 with next 2 gives 2; current 3 (RC_CRC) with next 2 stays 3; current 2
// with next 6 gives 6. Any code the switch does not list replaces the current one, RC_SUCCESS
// included.
int CombineExitCodes(int current, int next) {
  switch (next) {
    case RC_WARNING:
    case RC_USER_BREAK:
      return current == RC_SUCCESS ? next : current;
    case RC_FATAL:
      return current == RC_SUCCESS || current == RC_WARNING ? next : current;
    default:
      return next;
  }
}

void NoteError(int code) { gErrorState.ExitCode = CombineExitCodes(gErrorState.ExitCode, code); }

void ResetErrorState() { gErrorState.ExitCode = RC_SUCCESS; }

int CurrentExitCode() { return gErrorState.ExitCode; }

// Goes through LogError, so the line is shown even after a cancel; the run then ends with code 8.
void MemoryError() {
  LogError(LoadText(MSG_NO_MEMORY));
  EndRun(RC_MEMORY);
}

void OpenErrorMessage(const char* name) { ReportError(LoadText(MSG_CANNOT_OPEN), name); }

void CreateErrorMessage(const char* name) { ReportError(LoadText(MSG_CANNOT_CREATE), name); }

int ReadError(const char* name) {
  ReportError(LoadText(MSG_READ_ERROR), name);
  NoteError(RC_FATAL);
  return RC_FATAL;
}

int WriteError(const char* name) {
  ReportError(LoadText(MSG_WRITE_ERROR), name);
  NoteError(RC_WRITE);
  return RC_WRITE;
}

int CloseError(const char*) {
  ReportError(LoadText(MSG_CLOSE_ERROR));
  NoteError(RC_FATAL);
  return RC_FATAL;
}

int SeekError(const char* name) {
  ReportError(LoadText(MSG_SEEK_ERROR), name);
  NoteError(RC_FATAL);
  return RC_FATAL;
}

// The shell's prompt can overwrite the system's error value, so it is saved and put back for the
// caller that reports the failed write.
bool WriteRetryPrompt(const char* name) {
  uint32 lastError = LastSystemError();
  bool retry = Shell()->AskWriteRetry(name);
  SetLastSystemError(lastError);
  return retry;
}

// MemoryError does not return, so neither of these two ever hands null to its caller.
void* AllocOrDie(size_t size) {
  void* block = MemAlloc(size);
  if (block == nullptr) MemoryError();
  return block;
}

void* ResizeOrDie(void* block, size_t size) {
  void* grown = MemResize(block, size);
  if (grown == nullptr) MemoryError();
  return grown;
}
