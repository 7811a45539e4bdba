// The script passes: every pass scans the whole script and performs its own commands.
#include "shell/sfx_state.h"

#include <shlobj.h>
#include <string.h>

#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "script/script.h"

namespace {
// Each pass number is the literal the dialogs pass in: the start dialog runs 7, then 0, then 1
// while it opens, the licence dialog runs 3, and Install runs 5 and 2 before the extraction and 6
// after it.
constexpr int kPassTempSave = 7, kPassDialog = 0, kPassLicense = 3, kPassTempFolder = 1,
              kPassPresetup = 5, kPassDelete = 2, kPassShortcut = 6, kPassSetup = 4;

// True only for an existing file; a directory or a failed attribute lookup gives false.
bool FileExists(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Joins each TEXT value onto gSfx.text, with "<br>" between pieces, so several TEXT commands form
// one formatted text. For example, "ab" plus "cd" needs 2 + 2 + 4 + 1 = 9 bytes and gives
// "ab<br>cd". If the resize fails, the piece is dropped and the old text stays.
void AppendText(const char* piece) {
  size_t old = gSfx.text != nullptr ? strlen(gSfx.text) : 0;
  size_t add = strlen(piece) + (gSfx.text != nullptr ? 4 : 0);
  char* grown = static_cast<char*>(MemResize(gSfx.text, old + add + 1));
  if (grown == nullptr) return;
  // A new buffer has no content yet, so it is terminated before the first strcat.
  if (gSfx.text == nullptr) {
    grown[0] = 0;
  } else {
    strcat(grown, "<br>");
  }
  strcat(grown, piece);
  gSfx.text = grown;
}

// Leaves out empty when the key or value can't be read, or when the value is not a string.
void ProgramFilesFolder(char* out) {
  out[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  DWORD size = kNameSize, type = 0;
  if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(out),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    out[0] = 0;
  // A registry string is not always stored with its terminating zero, so the last byte is forced
  // to one.
  out[kNameSize - 1] = 0;
  RegCloseKey(key);
}

void PathCommand(HWND window, const char* value) {
  char programFiles[kNameSize], folder[kNameSize];
  ProgramFilesFolder(programFiles);
  // The value is resolved against the Program Files folder. The result is kept in gSfx.scriptPath
  // before LoadSavedDestination may replace folder with a saved destination.
  if (!ResolveScriptPath(value, programFiles, folder)) return;
  CopyText(gSfx.scriptPath, folder, sizeof(gSfx.scriptPath));
  LoadSavedDestination(folder);
  if (window == nullptr) return;
  // The box shows the chosen folder, and its list offers the script's path and, when it differs,
  // the saved one.
  SetDlgItemTextA(window, IDC_DEST, folder);
  SendDlgItemMessageA(window, IDC_DEST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(gSfx.scriptPath));
  if (strcmp(folder, gSfx.scriptPath) != 0)
    SendDlgItemMessageA(window, IDC_DEST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folder));
}

void TempFolderCommand(HWND window, const char* value) {
  char temp[kNameSize], name[kNameSize + 32];
  // One byte is held back so that the backslash appended below still fits. A length that reaches
  // the limit counts as failure, and the folder name is then built without a temp prefix.
  DWORD len = GetTempPathA(sizeof(temp) - 1, temp);
  if (len == 0 || len >= sizeof(temp) - 1) temp[0] = 0;
  if (temp[0] != 0 && *LastCharOf(temp) != '\\') strcat(temp, "\\");
  // Takes the first free name: ZopSFX0, then ZopSFX1, and so on, until no file or folder of that
  // name exists.
  for (int n = 0;; n++) {
    wsprintfA(name, "%s%s%d", temp, "ZopSFX", n);
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) break;
  }
  if (window != nullptr) SetDlgItemTextA(window, IDC_DEST, name);
  if (value[0] == 0 || gSfx.silentFromCommandLine) return;
  char question[2049], title[512];
  SplitTempQuestion(value, question, title);
  // A return of 0 means the box could not be shown. Like a No, it declines temp mode, requests
  // cancellation and ends the start dialog.
  int answer = MessageBoxA(window, question, title, MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) {
    if (answer == 0) DialogCreationFailed();  // the question could not be asked
    gSfx.tempDeclined = true;
    SetCancelState(1);
    if (window != nullptr) {
      gSfx.dialogEnded = true;
      EndDialog(window, 0);
    }
  }
}

void ShortcutCommand(const char* value) {
  // Six script-line fields are too large for the stack, so they share one heap block that is freed
  // at the end. Field 0 is the kind, 1 the target with its arguments, 2 a subfolder, 3 the
  // description, 4 the shortcut's name and 5 the icon.
  char (*fields)[kScriptLineSize] =
      static_cast<char (*)[kScriptLineSize]>(MemAlloc(6 * kScriptLineSize));
  if (fields == nullptr) return;
  SplitFields(value, fields, 6);
  int kind;
  switch (ShortcutKind(fields[0])) {
    case 'S': kind = CSIDL_STARTMENU; break;
    case 'P': kind = CSIDL_PROGRAMS; break;
    case 'T': kind = CSIDL_STARTUP; break;
    default: kind = CSIDL_DESKTOPDIRECTORY; break;
  }
  char target[kNameSize], args[kNameSize], fullTarget[kNameSize];
  SplitShortcutTarget(fields[1], FileExists, target, args);
  // If the full path can't be formed, the target is used as written.
  if (GetFullPathNameA(target, sizeof(fullTarget), fullTarget, nullptr) == 0)
    CopyText(fullTarget, target, sizeof(fullTarget));
  char folder[kNameSize * 2];
  GetSpecialFolderPath(kind, folder);
  if (folder[0] != 0 && *LastCharOf(folder) != '\\') strcat(folder, "\\");
  // The subfolder is added only when the result stays below kNameSize, and the shortcut is then
  // placed in the special folder itself.
  if (fields[2][0] != 0 && strlen(folder) + strlen(fields[2]) + 2 < kNameSize) {
    strcat(folder, fields[2]);
    if (*LastCharOf(folder) != '\\') strcat(folder, "\\");
  }
  char fileName[kNameSize], link[kNameSize * 2];
  ShortcutFileName(fields[4], fields[1], fileName);
  CopyText(link, folder, sizeof(link));
  // The shortcut is created only when the full link path fits. Its folder is created first, and
  // the shell is then told that the folder changed.
  if (strlen(link) + strlen(fileName) < kNameSize) {
    strcat(link, fileName);
    MakeFolderPath(folder);
    CreateShortcut(fullTarget, link, fields[3][0] ? fields[3] : nullptr, args[0] ? args : nullptr,
                   fields[5][0] ? fields[5] : nullptr);
    if (folder[0] != 0) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATH, folder, nullptr);
  }
  MemFree(fields);
}
}  // namespace

void RunScriptPass(HWND window, const char* script, int pass) {
  if (script == nullptr || script[0] == 0) return;
  // keyword and value are the two halves of one allocation of two script lines.
  char* keyword = static_cast<char*>(MemAlloc(2 * kScriptLineSize));
  if (keyword == nullptr) return;
  char* value = keyword + kScriptLineSize;
  // Every pass reads the whole script from the start; a null next pointer ends the scan.
  for (const char* p = script; p != nullptr;) {
    bool hasEquals = false, split = false;
    const char* next = ParseScriptLine(p, keyword, value, &hasEquals, &split);
    switch (MatchKeyword(keyword)) {
      case KW_DELETE:
        if (pass == kPassDelete) DeleteMatches(value);
        break;
      case KW_TEXT:
        if (pass == kPassDialog) {
          // "TEXT=value" adds the value itself; a bare TEXT reads the block of lines that follows
          // it.
          if (hasEquals) {
            AppendText(value);
          } else {
            char* block = next != nullptr ? ReadTextBlock(next) : nullptr;
            AppendText(block != nullptr ? block : "");
            MemFree(block);
          }
        }
        break;
      case KW_TITLE:
        if (pass == kPassDialog && window != nullptr) SetWindowTextA(window, value);
        break;
      case KW_PATH:
        if (pass == kPassDialog) PathCommand(window, value);
        break;
      case KW_SILENT:
        // SILENT and OVERWRITE are applied in every pass, so their effect grows or repeats with
        // each scan of the script.
        gSfx.silentLevel = SilentLevelAfter(gSfx.silentLevel, value);
        break;
      case KW_OVERWRITE:
        ApplyOverwrite(value, &gSfx.overwriteAll, &gSfx.skipAll);
        break;
      case KW_SETUP:
        if (pass == kPassSetup) RunProgram(value, false);
        break;
      case KW_TEMPMODE:
        if (pass == kPassTempSave) {
          // Temp mode implies silent level 2 unless the script or command line already set a
          // level.
          gSfx.tempMode = true;
          if (gSfx.silentLevel == 0) gSfx.silentLevel = 2;
        } else if (pass == kPassTempFolder) {
          TempFolderCommand(window, value);
        }
        break;
      case KW_LICENSE:
        if (pass == kPassLicense) {
          if (value[0] != 0 && window != nullptr) SetWindowTextA(window, value);
          // Each LICENSE command replaces the text of the one before it, so the last one wins.
          MemFree(gSfx.licenseText);
          gSfx.licenseText = next != nullptr ? ReadTextBlock(next) : nullptr;
        }
        break;
      case KW_PRESETUP:
        if (pass == kPassPresetup) RunProgram(value, true);
        break;
      case KW_SHORTCUT:
        if (pass == kPassShortcut) ShortcutCommand(value);
        break;
      case KW_SAVEPATH:
        if (pass == kPassTempSave) gSfx.savePath = true;
        break;
      case KW_EXTSIGN:
      case KW_NONE:
        break;
    }
    p = next;
  }
  MemFree(keyword);
}
