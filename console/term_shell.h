// TermShell: the engine's callbacks for a terminal. Log lines go to stderr (error lines
// prefixed), progress is a line on stderr when stderr is a terminal, questions are answered
// from the command line's options, else at a terminal prompt, else refused.
#pragma once
#include <memory>

#include "console/progress_bar.h"
#include "console/volume_progress.h"
#include "core/callbacks.h"

enum class ReplacePolicy { Ask, All, Never };

class TermShell : public ShellCallbacks {
 public:
  TermShell();
  ~TermShell();
  void LogLine(const char* text, LineKind kind) override;
  void ShowProgress(int64 total, int64 done) override;
  char AskReplace(char* name, uint32 newDosTime, uint32 newSize) override;
  bool AskPasswordText(int kind, const char* fileName, char* out) override;
  bool AskNextVolume(char* name) override;
  bool AskWriteRetry(const char* name) override;

  // Counts the progress over the volume set that begins with this archive.
  void CountVolumesOf(const char* archiveName);
  // Shows the whole work done (100%) if progress was shown; the line is erased later.
  void FinishProgress();

  // Options. password (if set) answers the password question without a prompt.
  ReplacePolicy replacePolicy = ReplacePolicy::Ask;
  const char* password = nullptr;
  bool quiet = false;  // no plain log lines

 private:
  bool interactive_;     // stdin and stderr are terminals
  ProgressBar progress_;  // draws only when stderr is a terminal
  std::unique_ptr<VolumeSetCount> volumes_;
  uint64_t lastTotal_ = 0;  // of the last progress report, 0 before the first
  void EndProgressLine();
};

// Reads one line from the terminal (echo off when secret). False when there is none.
bool PromptLine(const char* prompt, char* out, size_t size, bool secret);
// The password from -p, else from the environment variable ZOP_PASSWORD, else null.
const char* PasswordFromOptionOrEnv(const char* option);

// The password of one command, copied from -p (whose argument is then blanked, so that
// other processes stop seeing it) or from ZOP_PASSWORD. The destructor wipes the copy,
// the key cache and the password the prompts remembered.
class RunPassword {
 public:
  explicit RunPassword(char* option);
  ~RunPassword();
  RunPassword(const RunPassword&) = delete;
  RunPassword& operator=(const RunPassword&) = delete;
  const char* Get() const { return has_ ? text_ : nullptr; }

 private:
  char text_[128];
  bool has_ = false;
};
