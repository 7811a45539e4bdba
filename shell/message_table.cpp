// The message table in the module: loading it at start-up, translating LoadText's texts,
// and DialogHook, which translates, scales and mirrors every dialog of the shell.
#include "shell/sfx_state.h"

#include <string.h>

#include "core/messages.h"
#include "core/text_copy.h"
#include "script/message_table.h"

namespace {
constexpr int kMaxChildren = 512;
constexpr size_t kDialogText = 1024;

void TranslateMessageText(int, const char* english, char* out, size_t size) {
  TranslateText(gMessageTable, english, out, size, nullptr, kKeyMessage);
}

// Translates a window's text (when it has one) with the template name as prefix.
void TranslateWindowText(HWND window, const char* templateName) {
  char text[kDialogText];
  if (GetWindowTextA(window, text, sizeof(text)) <= 0) return;
  if (TranslateText(gMessageTable, text, text, sizeof(text), templateName, kKeyDialog))
    SetWindowTextA(window, text);
}

void LocalizeDialog(HWND dialog, const char* templateName) {
  char scale[kDialogText];
  TranslateText(gMessageTable, "", scale, sizeof(scale), templateName, kKeyDialog);
  int h, v;
  ParseScale(scale, &h, &v);
  bool scaled = h != 100 || v != 100;

  RECT w, c;
  GetWindowRect(dialog, &w);
  GetClientRect(dialog, &c);
  int frameX = (w.right - w.left) + 1 - (c.right - c.left);
  int frameY = (w.bottom - w.top) + 1 - (c.bottom - c.top);
  if (scaled)
    SetWindowPos(dialog, nullptr, 0, 0, (c.right - c.left) * h / 100 + frameX,
                 (c.bottom - c.top) * v / 100 + frameY,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // An empty caption would look up the scale entry, whose key is the empty text.
  TranslateWindowText(dialog, templateName);
  frameY -= GetSystemMetrics(SM_CYDLGFRAME);

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int n = 0; child != nullptr && n < kMaxChildren; n++) {
    TranslateWindowText(child, templateName);
    if (scaled) {
      RECT r;
      GetWindowRect(child, &r);
      SetWindowPos(child, nullptr, (r.left - w.left - frameX / 2) * h / 100,
                   (r.top - w.top - frameY) * v / 100, (r.right - r.left + 1) * h / 100,
                   (r.bottom - r.top + 1) * v / 100, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}
}  // namespace

void LoadMessageTable(const char* fileName) {
  char path[kNameSize];
  if (strchr(fileName, '\\') == nullptr) {
    // A bare name is a file in the program's own folder.
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    char* slash = n > 0 && n < sizeof(path) ? strrchr(path, '\\') : nullptr;
    if (slash == nullptr) return;
    CopyText(slash + 1, fileName, sizeof(path) - static_cast<size_t>(slash + 1 - path));
  } else {
    CopyText(path, fileName, sizeof(path));
  }
  if (LoadMessageTableFile(gMessageTable, path, nullptr)) SetTextTranslator(TranslateMessageText);
  if (FindResourceA(gSfx.module, "RTL", MAKEINTRESOURCEA(5) /* RT_DIALOG */) != nullptr) {
    gMessageTable.rightToLeft = true;
  } else {
    char direction[kDialogText];
    TranslateText(gMessageTable, "LTR", direction, sizeof(direction), "LTR", kKeyDialog);
    gMessageTable.rightToLeft = strcmp(direction, "RTL") == 0;
  }
}

BOOL DialogHook(HWND dialog, UINT message, const char* templateName) {
  if (message == WM_INITDIALOG) {
    LocalizeDialog(dialog, templateName);
  } else if (message == WM_SETFONT && gMessageTable.rightToLeft) {
    LONG_PTR style = GetWindowLongPtrA(dialog, GWL_EXSTYLE);
    SetWindowLongPtrA(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
  }
  return FALSE;
}
