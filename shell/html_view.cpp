// The formatted-text views of the start and licence dialogs. This build shows every text
// through the plain-text fallback in the dialog's own control.
#include "shell/sfx_state.h"

#include <commctrl.h>

#include "shell/html_text.h"

void ShowHtml(HtmlView& view, HINSTANCE module, HWND control, const char* text) {
  if (!view.oleInitialized) {
    if (SUCCEEDED(OleInitialize(nullptr))) view.oleInitialized = true;
    InitCommonControls();
  }
  view.loaded = false;
  view.module = module;
  view.text = text;
  DestroyHtmlWindow(view);
  if (control == nullptr || text == nullptr) return;
  ShowWindow(control, SW_SHOW);
  char* plain = FallbackPlainText(text);
  if (plain == nullptr) return;
  SetWindowTextA(control, plain);
  MemFree(plain);
}

void DestroyHtmlWindow(HtmlView& view) {
  if (view.window != nullptr) DestroyWindow(view.window);
  view.window = nullptr;
}

void ReleaseHtmlView(HtmlView& view) {
  DestroyHtmlWindow(view);
  if (view.oleInitialized) OleUninitialize();
  view.oleInitialized = false;
}
