// The start dialog (destination, text, log, progress, Install and Cancel), the licence
// dialog, and the log and progress that the extraction reports into them.
#include "shell/sfx_state.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>
#include <string.h>

#include "core/error_state.h"
#include "core/platform.h"
#include "fsys/textconv.h"
#include "core/messages.h"

namespace {
// File-system completion for the destination box (SHAutoComplete, when shlwapi is loaded).
void EnableCompletion(HWND box) {
  // Completion is used only on NT 5 and later. The lookup is made once per process, and shlwapi is
  // used only if it is already loaded.
  if (NtMajorVersion() < 5) return;
  static bool looked = false;
  typedef HRESULT(WINAPI * AutoCompleteFn)(HWND, DWORD);
  static AutoCompleteFn autoComplete = nullptr;
  if (!looked) {
    looked = true;
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi != nullptr)
      autoComplete = reinterpret_cast<AutoCompleteFn>(
          reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  }
  if (autoComplete == nullptr) return;
  char className[16];
  HWND edit = box;
  GetClassNameA(box, className, sizeof(className));
  // The destination box is also filled as a combo box (CB_ADDSTRING), so completion goes to its
  // child EDIT control when the box is not itself an edit.
  if (lstrcmpiA(className, "EDIT") != 0) edit = FindWindowExA(box, nullptr, "EDIT", nullptr);
  if (edit != nullptr) autoComplete(edit, 0x10 /* SHACF_FILESYS_ONLY */);
}

// Replaces the template's edit control 103 by a rich-edit control at the same place.
void ReplaceLogControl(HWND dialog) {
  HWND old = GetDlgItem(dialog, IDC_LOG);
  if (old == nullptr) return;
  RECT r;
  GetWindowRect(old, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // The old control gives up the id first, so the new control is the one GetDlgItem(IDC_LOG)
  // finds. If creation fails, the id is given back.
  SetWindowLongPtrA(old, GWLP_ID, 0);
  HWND rich = CreateWindowExA(
      0, "RichEdit", "",
      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
          ES_AUTOVSCROLL | ES_MULTILINE,
      r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_LOG)), gSfx.module, nullptr);
  if (rich == nullptr) {
    SetWindowLongPtrA(old, GWLP_ID, IDC_LOG);
    return;
  }
  // The new control is placed right after the old one in the window order, which keeps its place
  // in the tab order.
  SetWindowPos(rich, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(old);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 4194304);
}

void BrowseForDestination(HWND dialog) {
  BROWSEINFOA info;
  memset(&info, 0, sizeof(info));
  char display[MAX_PATH];
  info.hwndOwner = dialog;
  info.pszDisplayName = display;
  info.lpszTitle = LoadText(MSG_SELECT_DEST_FOLDER);
  info.ulFlags = BIF_RETURNONLYFSDIRS | 0x40 /* BIF_NEWDIALOGSTYLE */;
  LPITEMIDLIST pidl = SHBrowseForFolderA(&info);
  if (pidl == nullptr) return;
  char path[MAX_PATH];
  if (SHGetPathFromIDListA(pidl, path)) SetDlgItemTextA(dialog, IDC_DEST, path);
  // The folder's item list belongs to the shell's allocator; without that allocator it is not
  // freed here.
  if (gSfx.shellMalloc != nullptr) gSfx.shellMalloc->Free(pidl);
}

// Sets the side picture into a picture control. The picture is drawn for 61 x 186 dialog
// units with the dialog font at 96 DPI; other fonts and DPI settings get a copy scaled to
// the control's size, so that it fills the same area of the dialog.
void SetPicture(HWND dialog, int id) {
  if (gSfx.bitmap == nullptr) return;
  HBITMAP picture = gSfx.bitmap;
  RECT area = {0, 0, 61, 186};
  // Converts the 61 x 186 dialog units to pixels for this dialog's font.
  MapDialogRect(dialog, &area);
  BITMAP info;
  if (GetObjectA(gSfx.bitmap, sizeof(info), &info) != 0 &&
      (info.bmWidth != area.right || info.bmHeight != area.bottom)) {
    // The scaled copy is made once and cached in gSfx, so both dialogs reuse it. If CopyImage
    // fails, the original is shown.
    if (gSfx.scaledBitmap == nullptr)
      gSfx.scaledBitmap = static_cast<HBITMAP>(
          CopyImage(gSfx.bitmap, IMAGE_BITMAP, area.right, area.bottom, 0));
    if (gSfx.scaledBitmap != nullptr) picture = gSfx.scaledBitmap;
  }
  SendDlgItemMessageA(dialog, id, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}

void EndStartDialog(HWND dialog, INT_PTR result) {
  gSfx.dialogEnded = true;
  EndDialog(dialog, result);
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (DialogHook(dialog, message, "LICENSEDLG")) return TRUE;
  switch (message) {
    case WM_INITDIALOG: {
      if (gSfx.icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(gSfx.icon));
      SetPicture(dialog, IDC_LICENSE_PICTURE);
      // Both limits are set, so the limit holds whether the template's control is a rich edit or a
      // plain edit.
      SendDlgItemMessageA(dialog, IDC_LICENSE_TEXT, EM_EXLIMITTEXT, 0, 65536);
      SendDlgItemMessageA(dialog, IDC_LICENSE_TEXT, EM_SETLIMITTEXT, 65536, 0);  // plain edit
      SendDlgItemMessageA(dialog, IDC_LICENSE_TEXT, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_3DFACE));
      // Pass 3 fills gSfx.licenseText and may set the dialog's title.
      RunScriptPass(dialog, gSfx.comment, 3);
      if (gSfx.licenseText != nullptr && gSfx.licenseText[0] != 0) {
        ShowHtml(gSfx.licenseView, gSfx.module, GetDlgItem(dialog, IDC_LICENSE_TEXT),
                 gSfx.licenseText);
        MemFree(gSfx.licenseText);
        gSfx.licenseText = nullptr;
        // The text is freed once it is shown, so the view is left without a pointer to it.
        gSfx.licenseView.text = nullptr;
        SetFocus(GetDlgItem(dialog, IDOK));
        // FALSE because focus was placed on OK by hand.
        return FALSE;
      }
      EndDialog(dialog, 1);  // no licence text: nothing to accept
      return TRUE;
    }
    case WM_COMMAND:
      // OK returns 1 and Cancel returns 0; the start dialog treats 0 as a refusal.
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

void InitStartDialog(HWND dialog) {
  gSfx.mainWindow = dialog;
  gSfx.dialogEnded = false;
  if (gSfx.icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(gSfx.icon));
  SetPicture(dialog, IDC_PICTURE);
  ReplaceLogControl(dialog);
  char folder[kNameSize];
  if (GetCurrentDirectoryA(sizeof(folder), folder) == 0) folder[0] = 0;
  SetDlgItemTextA(dialog, IDC_DEST, folder);
  EnableCompletion(GetDlgItem(dialog, IDC_DEST));

  gSfx.logStarted = false;
  // Loads the archive comment that serves as the script for every pass below.
  ReadArchiveComment(gSfx.modulePath);
  bool haveScript = gSfx.comment != nullptr && gSfx.comment[0] != 0;
  // Pass 7 runs first, so the temp-mode, save-path and silent settings are in place before
  // anything is shown.
  if (haveScript) RunScriptPass(dialog, gSfx.comment, 7);
  if (!gSfx.logStarted) {
    // Six message texts, each preceded by a space. This default is shown only when no log line has
    // been written and the run is not silent.
    static char defaultText[256 * 6 + 8];
    defaultText[0] = 0;
    for (int id = MSG_DEFAULT_TEXT_1; id <= MSG_DEFAULT_TEXT_6; id++) {
      strcat(defaultText, " ");
      strcat(defaultText, LoadText(id));
    }
    if (gSfx.silentLevel == 0)
      ShowHtml(gSfx.startView, gSfx.module, GetDlgItem(dialog, IDC_LOG), defaultText);
  }
  if (haveScript) {
    // The script's TEXT collected in pass 0 replaces the default text in the view, and it is then
    // freed like the licence text.
    RunScriptPass(dialog, gSfx.comment, 0);
    if (gSfx.text != nullptr && gSfx.text[0] != 0 && gSfx.silentLevel == 0) {
      if (!gSfx.logStarted)
        ShowHtml(gSfx.startView, gSfx.module, GetDlgItem(dialog, IDC_LOG), gSfx.text);
    }
    if (gSfx.text != nullptr) {
      MemFree(gSfx.text);
      gSfx.text = nullptr;
      gSfx.startView.text = nullptr;
    }
    if (gSfx.silentLevel != 1) {
      // The licence dialog is skipped only at silent level 1. A refusal requests cancellation and
      // closes the start dialog before the temp-folder pass.
      if (DialogBoxParamA(gSfx.module, "LICENSEDLG", dialog, LicenseDialogProc, 0) == 0) {
        SetCancelState(1);
        EndStartDialog(dialog, 1);
        return;
      }
    }
    // Pass 1 may ask about the temp folder and end the dialog if the answer is No.
    RunScriptPass(dialog, gSfx.comment, 1);
  }
  if (gSfx.silentLevel == 2) EnableWindow(GetDlgItem(dialog, IDC_DEST), FALSE);
  if (gSfx.tempMode) {
    EnableWindow(GetDlgItem(dialog, IDC_BROWSE), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_DEST), FALSE);
  }
  // A silent run starts by itself unless a pass already requested cancellation. Level 1 runs
  // Install at once, inside this initialisation; other levels show the dialog first.
  if (gSfx.silentLevel != 0 && gSfx.cancelState == 0) {
    if (gSfx.silentLevel == 1) {
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
      // Shown now: the dialog manager would show it only once its queue is empty, and the
      // extraction started by the posted command keeps the queue busy until it ends.
      ShowWindow(dialog, SW_SHOWNORMAL);
      UpdateWindow(dialog);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
  }
  if (gSfx.fatalEnd) SetDlgItemTextA(dialog, IDOK, LoadText(MSG_CLOSE));
}

// The OK button does double duty. Before extraction it installs; once an earlier run ended with
// errors, finished is set and the same button, now Close, ends the dialog.
void Install(HWND dialog) {
  char dest[kNameSize];
  GetDlgItemTextA(dialog, IDC_DEST, dest, sizeof(dest));
  if (gSfx.finished) {
    if (gSfx.fatalEnd) SetCancelState(2);
    EndStartDialog(dialog, 1);
    return;
  }
  if (!gSfx.fatalEnd) {
    HWND log = GetDlgItem(dialog, IDC_LOG);
    // The log is cleared only when no error has been reported, so earlier error lines stay
    // visible.
    if (TotalErrorCount() == 0) {
      SendMessageA(log, EM_SETSEL, 0, -1);
      SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    SetFocus(log);
    MakeFolderPath(dest);
    // The destination is created and made current, and the extraction writes relative to it. If
    // that fails, the dialog ends with 0 and the failure is counted in errorCount.
    if (!SetCurrentDirectoryA(dest)) {
      char text[kNameSize + 300];
      wsprintfA(text, "\"%s\"\n%s", dest, LoadText(MSG_FOLDER_NOT_ACCESSIBLE));
      NoteError(RC_WARNING);
      MessageBoxA(dialog, text, LoadText(MSG_ERROR), MB_ICONEXCLAMATION);
      gSfx.errorCount++;
      EndStartDialog(dialog, 0);
      return;
    }
    SaveDestination(dest);
    gSfx.extracting = true;
    EnableWindow(GetDlgItem(dialog, IDC_BROWSE), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_DEST), FALSE);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    // Order matters: presetup programs, then deletions, then the extraction, then the shortcuts to
    // the extracted files.
    RunScriptPass(dialog, gSfx.comment, 5);
    RunScriptPass(dialog, gSfx.comment, 2);
    RunExtraction(gSfx.modulePath);
    RunScriptPass(dialog, gSfx.comment, 6);
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    gSfx.extracting = false;
  } else {
    SetCancelState(2);
  }
  // After errors, the dialog stays open so the log can be read. The message depends on the exit
  // code: files not created, corrupt files, or errors in general.
  if (TotalErrorCount() > 0) {
    gSfx.finished = true;
    SetDlgItemTextA(dialog, IDOK, LoadText(MSG_CLOSE));
    int code = CurrentExitCode();
    int id = code == RC_CREATE ? MSG_FILES_NOT_CREATED
                               : code == RC_CRC ? MSG_FILES_CORRUPT : MSG_ERRORS_ENCOUNTERED;
    MessageBoxA(dialog, LoadText(id), LoadText(MSG_ERROR), MB_ICONEXCLAMATION);
    return;
  }
  EndStartDialog(dialog, 1);
}

void Cancel(HWND dialog) {
  // During extraction, a stop is only requested. The dialog closes at once only when nothing is
  // extracting or no errors have been reported.
  if (gSfx.extracting) SetCancelState(1);
  if (!gSfx.extracting || TotalErrorCount() == 0) {
    SetCancelState(2);
    EndStartDialog(dialog, 0);
  }
}
}  // namespace

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (DialogHook(dialog, message, "STARTDLG")) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      InitStartDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Install(dialog);
          return TRUE;
        case IDCANCEL:
          Cancel(dialog);
          return TRUE;
        case IDC_BROWSE:
          BrowseForDestination(dialog);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

void AppendLogLine(const char* text, bool error) {
  HWND dialog = gSfx.mainWindow;
  if (dialog == nullptr) return;
  HWND log = GetDlgItem(dialog, IDC_LOG);
  if (log == nullptr) return;
  // The first log line takes over from the formatted text: the view's window is destroyed and the
  // log control is shown empty.
  if (!gSfx.logStarted) {
    DestroyHtmlWindow(gSfx.startView);
    ShowWindow(log, SW_SHOW);
    SetWindowTextA(log, "");
    gSfx.logStarted = true;
  }
  // A position far past any text length puts the caret at the end, so each line is appended.
  SendMessageA(log, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format;
  memset(&format, 0, sizeof(format));
  format.cbSize = sizeof(format);
  SendMessageA(log, EM_GETCHARFORMAT, 0, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (error) {
    format.dwEffects |= CFE_BOLD;
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.crTextColor = RGB(160, 0, 0);
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(log, EM_SETSEL, 100000000, 100000000);
  // Bold and colour are reset before the line break, so the break and the next plain line don't
  // inherit the error style.
  if (error) {
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

// Does nothing until the start dialog exists.
void ShowProgressPercent(int percent) {
  if (gSfx.mainWindow != nullptr)
    SendDlgItemMessageA(gSfx.mainWindow, IDC_PROGRESS, PBM_SETPOS, percent, 0);
}
