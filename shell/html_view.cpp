// The formatted-text views of the start and licence dialogs: a window over the dialog's
// text control that shows the text in the system's browser control; where that cannot be
// used, in a rich-edit control; and where that is missing too, as plain text in the
// dialog's own control.
#include "shell/sfx_state.h"

#include <commctrl.h>
#include <richedit.h>
#include <string.h>

#include "shell/html_browser.h"
#include "script/html_text.h"

namespace {
const char kClassName[] = "ZopHtmlClassName";

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  HtmlView* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (view != nullptr) {
    switch (message) {
      case WM_CREATE:
        view->window = window;
        CreateBrowser(*view);
        break;
      case WM_DESTROY:
        ReleaseBrowser(*view);
        ReleaseRichView(*view);
        break;
      case WM_SIZE:
        ResizeBrowser(*view, LOWORD(lParam), HIWORD(lParam));
        if (view->rich != nullptr) MoveWindow(view->rich, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        break;
      case WM_NOTIFY:
        RichViewNotify(*view, reinterpret_cast<const NMHDR*>(lParam));
        break;
      case WM_GETTEXT:
      case WM_GETTEXTLENGTH:
        // The text shown, for whoever reads the view like a control.
        if (view->rich != nullptr) return SendMessageA(view->rich, message, wParam, lParam);
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterViewClass(HINSTANCE module) {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof(wc));
  wc.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // a second registration fails harmlessly
}

// The text as plain text in the dialog's own control.
void SetPlainText(HWND control, const char* text) {
  char* plain = FallbackPlainText(text);
  if (plain == nullptr) return;
  SetWindowTextA(control, plain);
  MemFree(plain);
}
}  // namespace

void ShowHtml(HtmlView& view, HINSTANCE module, HWND control, const char* text) {
  if (!view.oleInitialized) {
    if (SUCCEEDED(OleInitialize(nullptr))) view.oleInitialized = true;
    InitCommonControls();
  }
  view.loaded = false;
  if (control == nullptr || text == nullptr) return;
  ShowWindow(control, SW_HIDE);
  RegisterViewClass(module);
  view.module = module;
  view.text = text;
  RECT r;
  GetWindowRect(control, &r);
  HWND dialog = GetParent(control);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  DestroyHtmlWindow(view);
  HWND window = CreateWindowExA(0, kClassName, "", WS_CHILD, r.left + 1, r.top,
                                r.right - r.left - 2, r.bottom - r.top, dialog,
                                reinterpret_cast<HMENU>(IDC_HTML_VIEW), module, &view);
  if (window != nullptr) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  if (view.loaded) return;
  // The dialog's own control keeps the plain text, also under a rich view.
  SetPlainText(control, text);
  if (window != nullptr) {
    ReleaseBrowser(view);  // a browser without its document gives way to the rich view
    if (CreateRichView(view)) return;
  }
  DestroyHtmlWindow(view);
  ShowWindow(control, SW_SHOW);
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
