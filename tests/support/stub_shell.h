// StubShell: a scripted front end for tests. Records every log line and progress call and
// answers questions from scripted queues (default: refuse).
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "core/callbacks.h"

class StubShell : public ShellCallbacks {
 public:
  struct Line {
    std::string text;
    bool error;
  };
  StubShell();   // installs itself (SetShell) and clears the cancel state
  ~StubShell();  // uninstalls itself

  void LogLine(const char* text, LineKind kind) override;
  void ShowProgress(int64 total, int64 done) override;
  char AskReplace(char* name, uint32 newDosTime, uint32 newSize) override;
  bool AskPasswordText(int kind, const char* fileName, char* out) override;
  bool AskNextVolume(char* name) override;
  bool AskWriteRetry(const char* name) override;
  void PumpOneMessage() override { pumps++; }
  void OnFatalExit() override { fatalExits++; }

  // Convenience.
  bool HasError(const std::string& text) const;  // an error line equal to text
  std::vector<std::string> Errors() const;

  std::vector<Line> lines;
  int progressCalls = 0;
  int pumps = 0;
  int fatalExits = 0;
  // Scripted answers. An empty queue refuses (replace: 'N', password: cancel, volume: false,
  // write retry: false). For 'R', renameTo gives the new name.
  std::deque<char> replaceAnswers;
  std::deque<std::string> renameTo;
  std::deque<std::string> passwords;  // "\x01" means: cancel
  std::deque<std::string> volumeNames;
  std::deque<bool> writeRetries;
  // What the questions were asked with.
  std::vector<std::string> replaceAsked, passwordAsked, volumeAsked, retryAsked;
};
