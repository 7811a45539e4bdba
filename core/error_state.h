// The process-wide error state: the exit code with its priority rule, the fatal exit, and
// the reporters that turn file and memory failures into a message and a code.
#pragma once
#include "core/base.h"
#include "core/run_end.h"

enum ExitCode : int {
  RC_SUCCESS = 0,
  RC_WARNING = 1,
  RC_FATAL = 2,
  RC_CRC = 3,
  RC_WRITE = 5,
  RC_OPEN = 6,
  RC_MEMORY = 8,
  RC_CREATE = 9,
  RC_USER_BREAK = 255,
};

struct ErrorState {
  int32 ExitCode;
};
extern ErrorState gErrorState;

// The priority rule: warnings and user breaks only replace success, fatal errors only success
// and warnings, the specific codes always win. Returns the code that stands after next.
int CombineExitCodes(int current, int next);
void NoteError(int code);
// Start of reading the comment and of every extraction run: code 0.
void ResetErrorState();
int CurrentExitCode();

[[noreturn]] void MemoryError();
void OpenErrorMessage(const char* name);
void CreateErrorMessage(const char* name);
// The reporters of failed file operations: the message, then the code noted and returned.
// The run goes on; ending it (EndRun with that code) is for the module's top and the console.
int ReadError(const char* name);   // 2
int WriteError(const char* name);  // 5
int CloseError(const char* name);  // 2, the name is not shown
int SeekError(const char* name);   // 2
// Write failure question (Retry/Cancel); keeps the system's last-error value.
bool WriteRetryPrompt(const char* name);

// Allocation that ends the run with MemoryError on failure.
void* AllocOrDie(size_t size);
void* ResizeOrDie(void* block, size_t size);
