// The questions the extraction asks: replace (and rename), password, next volume; and the
// file-open dialog used to look for a volume.
#include "shell/sfx_state.h"

#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>
#include <string.h>

#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "core/messages.h"
#include "core/bytes.h"

namespace {
// Replace dialog answers (the dialog's end codes).
enum : int {
  // These are what ReplaceDialogProc passes to EndDialog; DialogBoxParamA returns them to
  // AskReplaceDialog, where any other result, such as -1 when the dialog cannot be created, goes
  // to its default case.
  kAnswerYes = 1,
  kAnswerNo = 2,
  kAnswerYesAll = 3,
  kAnswerRename = 4,
  kAnswerCancel = 5,
  kAnswerNoAll = 6,
};

// Handed to the dialog as lParam and read only during WM_INITDIALOG; newDosTime carries the DOS
// date in its high word and the time in its low word.
struct ReplaceRequest {
  const char* name;
  uint32 newDosTime;
  uint32 newSize;
};

// Decimal digits of an unsigned value.
void FormatUnsigned(uint64 value, char* out) {
  // Digits come out least significant first and are reversed into out, and the do-while writes one
  // digit for zero; for 1205, digits holds 5021 and out gets 1205. A uint64 has at most 20 digits.
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; i++) out[i] = digits[n - 1 - i];
  out[n] = 0;
}

// "1,234,567 bytes": grouped by the user's locale, then message 128.
void FormatSize(uint64 size, char* out) {
  // The locale's thousands separator is read once per process and cut to its first character, with
  // a comma when the locale gives none.
  static char separator[8];
  if (separator[0] == 0) {
    char sep[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, sizeof(sep)) <= 0) sep[0] = 0;
    separator[0] = sep[0] != 0 ? sep[0] : ',';
    separator[1] = 0;
  }
  char plain[24], grouped[32];
  FormatUnsigned(size, plain);
  NUMBERFMTA format;
  memset(&format, 0, sizeof(format));
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  // Without a leading zero some systems format 0 as an empty text: "0" stays as it is.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, plain, &format, grouped, 21) == 0 ||
      grouped[0] == 0)
    CopyText(grouped, plain, sizeof(grouped));
  // out must hold the grouped number, a space and the text of MSG_BYTES.
  wsprintfA(out, "%s %s", grouped, LoadText(MSG_BYTES));
}

// "modified on <date> <time>".
void FormatTime(const SYSTEMTIME& time, char* out) {
  char date[64], clock[64];
  // A failed date or time leaves its part empty, so the label and the other part are still shown.
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, 50) == 0) date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 50) == 0)
    clock[0] = 0;
  wsprintfA(out, "%s %s %s", LoadText(MSG_MODIFIED_ON), date, clock);
}

void EndReplace(HWND dialog, int answer) {
  // The same icon handle was set on 102 and 103 during WM_INITDIALOG, so destroying the one read
  // from 102 frees it once; every way out of the dialog passes through here.
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, 102, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  EndDialog(dialog, answer);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // DialogHook translates and scales the template's texts on WM_INITDIALOG before the case below
  // fills in name, times and sizes, so those filled-in texts are not looked up in the message
  // table.
  if (DialogHook(dialog, message, "REPLACEFILEDLG")) return TRUE;
  switch (message) {
    case WM_INITDIALOG: {
      const ReplaceRequest* request = reinterpret_cast<const ReplaceRequest*>(lParam);
      char name[kNameSize];
      CopyText(name, request->name, sizeof(name));
      for (char* p = name; *p != 0; p = NextChar(p))
        if (*p == '/') *p = '\\';
      SetDlgItemTextA(dialog, 101, name);
      SHFILEINFOA info;
      memset(&info, 0, sizeof(info));
      if (SHGetFileInfoA(name, 0, &info, sizeof(info), SHGFI_ICON) != 0 && info.hIcon != nullptr) {
        SendDlgItemMessageA(dialog, 102, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
        SendDlgItemMessageA(dialog, 103, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
      }
      char text[256];
      WIN32_FIND_DATAA found;
      // When the existing file cannot be found, the time and size fields keep the template's text
      // and no new values are shown either.
      HANDLE search = FindFirstFileA(name, &found);
      if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        FILETIME local;
        SYSTEMTIME time;
        if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) &&
            FileTimeToSystemTime(&local, &time)) {
          FormatTime(time, text);
          SetDlgItemTextA(dialog, 106, text);
        }
        // A folder gets no size of its own; for the new entry a size is still shown for a folder
        // when it is not zero.
        bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!folder) {
          FormatSize((static_cast<uint64>(found.nFileSizeHigh) << 32) | found.nFileSizeLow, text);
          SetDlgItemTextA(dialog, 104, text);
        }
        FILETIME newTime;
        SYSTEMTIME newSystem;
        // The DOS time goes straight to display, without the local-time step used for the existing
        // file above.
        if (DosDateTimeToFileTime(HIWORD(request->newDosTime), LOWORD(request->newDosTime),
                                  &newTime) &&
            FileTimeToSystemTime(&newTime, &newSystem)) {
          FormatTime(newSystem, text);
          SetDlgItemTextA(dialog, 107, text);
        }
        if (!folder || request->newSize != 0) {
          FormatSize(request->newSize, text);
          SetDlgItemTextA(dialog, 105, text);
        }
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 108: EndReplace(dialog, kAnswerYes); return TRUE;
        case 109: EndReplace(dialog, kAnswerNo); return TRUE;
        case 110: EndReplace(dialog, kAnswerRename); return TRUE;
        case 111: EndReplace(dialog, kAnswerYesAll); return TRUE;
        case 112: EndReplace(dialog, kAnswerNoAll); return TRUE;
        case 113:
        case IDCANCEL: EndReplace(dialog, kAnswerCancel); return TRUE;
      }
      break;
    case WM_CLOSE:
      EndReplace(dialog, kAnswerCancel);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (DialogHook(dialog, message, "RENAMEDLG")) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      // The caller's buffer is kept for IDOK: 101 shows the name as it is, and 102 is the field
      // the user edits, starting from the same name.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, 101, reinterpret_cast<const char*>(lParam));
      SetDlgItemTextA(dialog, 102, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
        // The whole name buffer, not a short field: long paths are renamed unchanged.
        GetDlgItemTextA(dialog, 102, name, kNameSize);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// 1: renamed; 0: cancelled; -1: the dialog could not be created.
INT_PTR AskRename(char* name) {
  // name must be a kNameSize buffer, since IDOK writes up to that many bytes back into it; cancel
  // leaves it untouched.
  return DialogBoxParamA(gSfx.module, "RENAMEDLG", gSfx.mainWindow, RenameDialogProc,
                         reinterpret_cast<LPARAM>(name));
}

struct PasswordRequest {
  const char* fileName;
  char* out;
};

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (DialogHook(dialog, message, "GETPASSWORD1")) return TRUE;
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const PasswordRequest* request = reinterpret_cast<const PasswordRequest*>(lParam);
      SetDlgItemTextA(dialog, 102, request->fileName);
      // 127 characters plus the terminator fit the 128 bytes that IDOK reads into request->out.
      SendDlgItemMessageA(dialog, 101, EM_LIMITTEXT, 127, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        PasswordRequest* request =
            reinterpret_cast<PasswordRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
        GetDlgItemTextA(dialog, 101, request->out, 128);
        // The typed password is cleared from the edit control once it has been copied out.
        SetDlgItemTextA(dialog, 101, "");
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// File-open dialog for a volume: pattern (may be empty) in the filter, file in and out.
bool ChooseFile(HWND owner, const char* title, const char* pattern, char* file) {
  // The filter is a list of display text and pattern pairs, each ending in a NUL and closed by one
  // more NUL; add keeps room for that last NUL and drops a piece that would not fit. For data.r01
  // it holds data.r01, data.r01, the all-files text, *, then the closing NUL.
  char filter[kNameSize * 2 + 64];
  size_t n = 0;
  auto add = [&](const char* text) {
    size_t len = strlen(text);
    if (n + len + 2 < sizeof(filter)) {
      memcpy(filter + n, text, len + 1);
      n += len + 1;
    }
  };
  if (pattern[0] != 0) {
    add(pattern);
    add(pattern);
  }
  add(LoadText(MSG_ALL_FILES));
  add("*");
  filter[n] = 0;
  char folder[kNameSize];
  folder[0] = 0;
  // Only a bare file name starts the dialog in the current folder; a name with a folder part
  // leaves the start folder to the dialog, which takes it from file.
  if (NameOf(file) == file) GetCurrentDirectoryA(sizeof(folder), folder);
  for (int attempt = 0; attempt < 2; attempt++) {
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof(ofn));
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kNameSize;
    ofn.lpstrTitle = title;
    ofn.lpstrInitialDir = folder[0] != 0 ? folder : nullptr;
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
    if (GetOpenFileNameA(&ofn)) return true;
    // When the dialog rejects the starting name as invalid, it is opened once more with an empty
    // name; cancelling or any other failure returns false.
    if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
    file[0] = 0;
  }
  return false;
}

INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (DialogHook(dialog, message, "ASKNEXTVOL")) return TRUE;
  // name is read before the switch; it is only used under IDOK, after WM_INITDIALOG has stored the
  // caller's buffer.
  char* name = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, 101, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          GetDlgItemTextA(dialog, 101, name, kNameSize);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        // The name part of the field's text becomes the filter, so the file-open dialog lists
        // files of that name first; a chosen file replaces the field's text and this dialog stays
        // open.
        case 102: {
          char file[kNameSize], pattern[kNameSize];
          GetDlgItemTextA(dialog, 101, file, sizeof(file));
          CopyText(pattern, NameOf(file), sizeof(pattern));
          if (ChooseFile(dialog, LoadText(MSG_NEXT_VOLUME), pattern, file))
            SetDlgItemTextA(dialog, 101, file);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}
}  // namespace

// The loop repeats only when the rename dialog is cancelled; overwriteAll and skipAll, once set by
// a to-all answer, answer every later call without a dialog. Returns Y, N, R or C.
char AskReplaceDialog(char* name, uint32 newDosTime, uint32 newSize) {
  for (;;) {
    INT_PTR answer;
    if (gSfx.overwriteAll) {
      answer = kAnswerYes;
    } else if (gSfx.skipAll) {
      answer = kAnswerNo;
    } else {
      ReplaceRequest request = {name, newDosTime, newSize};
      answer = DialogBoxParamA(gSfx.module, "REPLACEFILEDLG", gSfx.mainWindow, ReplaceDialogProc,
                               reinterpret_cast<LPARAM>(&request));
    }
    switch (answer) {
      case kAnswerYesAll:
        gSfx.overwriteAll = true;
        [[fallthrough]];
      case kAnswerYes:
        // The existing file's attributes are cleared, read-only among them, before it is written
        // over.
        SetFileAttributesA(name, 0);
        return 'Y';
      case kAnswerNoAll:
        gSfx.skipAll = true;
        [[fallthrough]];
      case kAnswerNo:
        return 'N';
      case kAnswerRename: {
        // On R the new name is already in name; -1 means the rename dialog could not be created.
        INT_PTR renamed = AskRename(name);
        if (renamed == 1) return 'R';
        if (renamed != -1) continue;  // rename cancelled: ask again
        DialogCreationFailed();
        return 'C';
      }
      case kAnswerCancel:
        SetCancelState(1);
        return 'C';
      default:
        // The question could not be asked: the run stops, neither writing over the file
        // nor going on without it as if the user had chosen.
        DialogCreationFailed();
        return 'C';
    }
  }
}

bool AskPasswordDialog(int kind, const char* fileName, char* out) {
  HWND owner = gSfx.mainWindow;
  // For kind 2 the dialog gets no owner when the main window is missing or hidden.
  if (kind == 2 && (owner == nullptr || !IsWindowVisible(owner))) owner = nullptr;
  // The password goes through a zeroed local buffer that is wiped on both ways out, so it does not
  // remain on the stack; out must hold 128 bytes.
  char typed[128];
  memset(typed, 0, sizeof(typed));
  PasswordRequest request = {fileName, typed};
  INT_PTR result = DialogBoxParamA(gSfx.module, "GETPASSWORD1", owner, PasswordDialogProc,
                                   reinterpret_cast<LPARAM>(&request));
  // Cancel (0) and a dialog that could not be created (-1) both empty out and call SetCancelState;
  // only -1 also reports the failure.
  if (result != 1) {
    if (result == -1) DialogCreationFailed();
    WipeSecret(typed, sizeof(typed));
    out[0] = 0;
    SetCancelState(1);
    return false;
  }
  typed[127] = 0;
  CopyText(out, typed, 128);
  WipeSecret(typed, sizeof(typed));
  return true;
}

// True only when the user pressed OK; name then holds the edited text.
bool AskNextVolumeDialog(char* name) {
  INT_PTR result = DialogBoxParamA(gSfx.module, "ASKNEXTVOL", gSfx.mainWindow,
                                   NextVolumeDialogProc, reinterpret_cast<LPARAM>(name));
  if (result == -1) DialogCreationFailed();
  return result == 1;
}
