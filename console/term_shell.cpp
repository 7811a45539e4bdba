// TermShell implementation.
#include "console/term_shell.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "crypto/block_decryptor.h"
#include "fsys/textconv.h"
#include "core/messages.h"
#include "core/bytes.h"

// Prompts are possible only when both stdin and stderr are terminals; the shell registers itself
// with SetShell and unregisters on destruction.
TermShell::TermShell() : interactive_(isatty(0) && isatty(2)) { SetShell(this); }

TermShell::~TermShell() {
  EndProgressLine();
  SetShell(nullptr);
}

void TermShell::EndProgressLine() { progress_.Clear(); }

void TermShell::LogLine(const char* text, LineKind kind) {
  // Plain lines are dropped under quiet; other kinds are printed after the progress line is
  // cleared, so the text does not run into it.
  if (kind == LineKind::Plain && quiet) return;
  EndProgressLine();
  fprintf(stderr, kind == LineKind::Error ? "zop: error: %s\n" : "%s\n", text);
}

void TermShell::ShowProgress(int64 total, int64 done) {
  if (total <= 0 || done < 0) return;
  // With a volume set counted, the position within this volume is mapped onto the whole set, and
  // the bar shows the set's total.
  if (volumes_ != nullptr) {
    uint64_t position = volumes_->Position(uint64_t(total), uint64_t(done));
    lastTotal_ = volumes_->Total();
    progress_.Update(position, lastTotal_);
    return;
  }
  // lastTotal_ is kept so FinishProgress can draw the bar full.
  lastTotal_ = uint64_t(total);
  progress_.Update(uint64_t(done), lastTotal_);
}

void TermShell::CountVolumesOf(const char* archiveName) {
  std::vector<uint64_t> sizes = VolumeSetSizes(archiveName);
  // An empty list leaves volumes_ as it was.
  if (!sizes.empty()) volumes_.reset(new VolumeSetCount(sizes));
}

void TermShell::FinishProgress() {
  // Nothing is drawn if no progress was ever shown.
  if (lastTotal_ > 0) progress_.Update(lastTotal_, lastTotal_);
}

bool PromptLine(const char* prompt, char* out, size_t size, bool secret) {
  out[0] = 0;
  // Without a terminal on stdin no prompt is shown and out stays empty.
  if (!isatty(0)) return false;
  fputs(prompt, stderr);
  fflush(stderr);
  termios saved;
  bool restore = false;
  // For secret input echo is turned off; restore is set only if that took effect, and a newline is
  // then printed because the typed Enter was not echoed.
  if (secret && tcgetattr(0, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    restore = tcsetattr(0, TCSANOW, &quiet) == 0;
  }
  bool ok = fgets(out, static_cast<int>(size), stdin) != nullptr;
  if (restore) {
    tcsetattr(0, TCSANOW, &saved);
    fputc('\n', stderr);
  }
  // End of input or a read error returns false with out emptied.
  if (!ok) {
    out[0] = 0;
    return false;
  }
  size_t n = strlen(out);
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = 0;
  return true;
}

const char* PasswordFromOptionOrEnv(const char* option) {
  // An option from the command line wins, even an empty one; an empty ZOP_PASSWORD counts as none.
  if (option != nullptr) return option;
  const char* env = getenv("ZOP_PASSWORD");
  return env != nullptr && *env != 0 ? env : nullptr;
}

RunPassword::RunPassword(char* option) {
  memset(text_, 0, sizeof text_);
  const char* given = PasswordFromOptionOrEnv(option);
  if (given != nullptr) {
    CopyText(text_, given, sizeof text_);
    // has_ is set only for a non-empty password.
    has_ = text_[0] != 0;
  }
  if (option != nullptr) {
    // The option's own text is wiped in place once it is copied.
    WipeSecret(option, strlen(option));
  }
}

RunPassword::~RunPassword() {
  WipeSecret(text_, sizeof text_);
  WipeKeyCache();
  ForgetPassword();
}

char TermShell::AskReplace(char* name, uint32, uint32 newSize) {
  // A policy set earlier by All or Never decides without asking; without a terminal the existing
  // file is kept.
  if (replacePolicy == ReplacePolicy::All) return kReplaceYes;
  if (replacePolicy == ReplacePolicy::Never) return kReplaceNo;
  if (!interactive_) return kReplaceNo;
  EndProgressLine();
  // The question repeats on any other answer and on a rename left empty; end of input answers No.
  for (;;) {
    char prompt[kNameSize + 128];
    snprintf(prompt, sizeof(prompt),
             "%s exists. Replace with the new file (%u bytes)?\n"
             "[Y]es, [N]o, [A]ll, n[E]ver, [R]ename, [C]ancel: ",
             name, newSize);
    char answer[64];
    if (!PromptLine(prompt, answer, sizeof(answer), false)) return kReplaceNo;
    switch (answer[0]) {
      case 'y': case 'Y': return kReplaceYes;
      case 'n': case 'N': return kReplaceNo;
      case 'a': case 'A': replacePolicy = ReplacePolicy::All; return kReplaceYes;
      case 'e': case 'E': replacePolicy = ReplacePolicy::Never; return kReplaceNo;
      case 'c': case 'C': return kReplaceCancel;
      case 'r': case 'R': {
        char newName[kNameSize];
        if (PromptLine("New name: ", newName, sizeof(newName), false) && newName[0] != 0) {
          // The new name is written back into name, which holds kNameSize bytes.
          CopyText(name, newName, kNameSize);
          return kReplaceRename;
        }
        break;
      }
      default: break;
    }
  }
}

bool TermShell::AskPasswordText(int kind, const char* fileName, char* out) {
  // A password already set on the shell answers every request, copied with a limit of 128 bytes.
  if (password != nullptr) {
    CopyText(out, password, 128);
    return true;
  }
  if (!interactive_) {
    // Encrypted headers end the run without a word from the engine for want of a password.
    EndProgressLine();
    fprintf(stderr, "zop: error: %s needs a password: give -p or set ZOP_PASSWORD\n", fileName);
    return false;
  }
  EndProgressLine();
  char prompt[kNameSize + 64];
  snprintf(prompt, sizeof(prompt), kind == kPasswordForHeaders
                                       ? "Password for the archive %s: "
                                       : "Password for %s: ",
           fileName);
  return PromptLine(prompt, out, 128, true);
}

bool TermShell::AskNextVolume(char* name) {
  if (!interactive_) return false;
  EndProgressLine();
  char prompt[kNameSize + 96];
  snprintf(prompt, sizeof(prompt), "Next volume %s is needed. Its name (empty: cancel): ", name);
  char answer[kNameSize];
  // Failed input or an empty answer cancels.
  if (!PromptLine(prompt, answer, sizeof(answer), false) || answer[0] == 0) return false;
  CopyText(name, answer, kNameSize);
  return true;
}

bool TermShell::AskWriteRetry(const char* name) {
  if (!interactive_) return false;
  EndProgressLine();
  char text[kNameSize + 128];
  snprintf(text, sizeof(text), LoadText(MSG_WRITE_ERROR), name);
  char prompt[sizeof(text) + 32];
  snprintf(prompt, sizeof(prompt), "%s. [R]etry or [C]ancel: ", text);
  char answer[16];
  // Only an answer starting with R or r retries; anything else, or failed input, cancels.
  return PromptLine(prompt, answer, sizeof(answer), false) && (answer[0] == 'r' || answer[0] == 'R');
}
