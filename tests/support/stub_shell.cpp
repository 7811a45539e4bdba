// StubShell implementation.
#include "tests/support/stub_shell.h"

#include <string.h>

#include "fsys/textconv.h"

// Installs this object as the shell through SetShell and resets the cancel and password state, so
// nothing from an earlier test carries over.
StubShell::StubShell() {
  SetShell(this);
  ClearCancelled();
  ForgetPassword();
}

// SetShell(nullptr) keeps later callers away from this object once it is destroyed.
StubShell::~StubShell() {
  SetShell(nullptr);
  ClearCancelled();
  ForgetPassword();
}

// Only LineKind::Error lines count for HasError and Errors; every other kind is kept as a plain
// line.
void StubShell::LogLine(const char* text, LineKind kind) {
  lines.push_back({text, kind == LineKind::Error});
}

void StubShell::ShowProgress(int64, int64) { progressCalls++; }

// With 'R' and a queued name, the new name is written over name, at most kNameSize bytes; with
// renameTo empty the name stays as it was.
char StubShell::AskReplace(char* name, uint32, uint32) {
  replaceAsked.push_back(name);
  if (replaceAnswers.empty()) return kReplaceNo;
  char answer = replaceAnswers.front();
  replaceAnswers.pop_front();
  if (answer == kReplaceRename && !renameTo.empty()) {
    CopyText(name, renameTo.front().c_str(), kNameSize);
    renameTo.pop_front();
  }
  return answer;
}

bool StubShell::AskPasswordText(int kind, const char* fileName, char* out) {
  passwordAsked.push_back(fileName != nullptr ? fileName : "");
  // An empty queue cancels without popping anything; the cancel marker is consumed, so the next
  // question gets the entry after it.
  if (passwords.empty() || passwords.front() == "\x01") {
    if (!passwords.empty()) passwords.pop_front();
    out[0] = 0;
    return false;
  }
  CopyText(out, passwords.front().c_str(), 128);
  passwords.pop_front();
  return true;
}

bool StubShell::AskNextVolume(char* name) {
  volumeAsked.push_back(name);
  if (volumeNames.empty()) return false;
  CopyText(name, volumeNames.front().c_str(), kNameSize);
  volumeNames.pop_front();
  return true;
}

bool StubShell::AskWriteRetry(const char* name) {
  retryAsked.push_back(name);
  if (writeRetries.empty()) return false;
  bool retry = writeRetries.front();
  writeRetries.pop_front();
  return retry;
}

bool StubShell::HasError(const std::string& text) const {
  for (const Line& l : lines)
    if (l.error && l.text == text) return true;
  return false;
}

std::vector<std::string> StubShell::Errors() const {
  std::vector<std::string> out;
  for (const Line& l : lines)
    if (l.error) out.push_back(l.text);
  return out;
}
