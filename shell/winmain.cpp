// The module's entry and the spine of one run: command line, start-up, the start dialog,
// the setup program, the end of the run; the engine's callbacks for the GUI.
#include "shell/sfx_state.h"

#include <string.h>

#include <new>

#include <commctrl.h>

#include "archive/archive_reader.h"
#include "extract/subblock_data.h"
#include "archive/byte_array.h"
#include "crypto/block_decryptor.h"
#include "core/error_state.h"
#include "extract/extract_session.h"
#include "extract/run_extraction.h"
#include "extract/options.h"
#include "core/platform.h"
#include "fsys/textconv.h"
#include "core/callbacks.h"
#include "core/messages.h"
#include "script/message_table.h"
#include "script/script.h"
#include "core/bytes.h"

SfxState gSfx;

namespace {
// The engine's calls into the shell, answered by the dialogs.
class GuiShell : public ShellCallbacks {
 public:
  void LogLine(const char* text, LineKind kind) override {
    AppendLogLine(text, kind == LineKind::Error);
  }
  void ShowProgress(int64 total, int64 done) override {
    ShowProgressPercent(ProgressPercent(total, done));
  }
  char AskReplace(char* name, uint32 newDosTime, uint32 newSize) override {
    return AskReplaceDialog(name, newDosTime, newSize);
  }
  bool AskPasswordText(int kind, const char* fileName, char* out) override {
    return AskPasswordDialog(kind, fileName, out);
  }
  bool AskNextVolume(char* name) override { return AskNextVolumeDialog(name); }
  bool AskWriteRetry(const char* name) override {
    DWORD lastError = GetLastError();
    char text[2048];
    wsprintfA(text, LoadText(MSG_WRITE_ERROR), name);
    int answer = MessageBoxA(gSfx.mainWindow, text, LoadText(MSG_ERROR),
                             MB_RETRYCANCEL | MB_ICONWARNING);
    SetLastError(lastError);
    return answer == IDRETRY;
  }
  void PumpOneMessage() override {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  void OnFatalExit() override;
};
GuiShell gGuiShell;

void GuiShell::OnFatalExit() {
  gSfx.finished = true;
  HWND dialog = gSfx.mainWindow;
  // Install, disabled while the extraction ran, becomes Close: the way out of the log.
  if (dialog != nullptr) {
    SetDlgItemTextA(dialog, IDOK, LoadText(MSG_CLOSE));
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  }
  gSfx.extracting = false;
  gSfx.fatalEnd = true;
  // A dialog already closed by Cancel has nothing more to show.
  if (dialog != nullptr && !gSfx.dialogEnded && gSfx.cancelState != 2) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    if (gSfx.comment == nullptr && !gSfx.logStarted)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    while (gSfx.cancelState != 2) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      PumpOneMessage();
    }
  }
  if (gSfx.tempMode) RemoveTempFolder();
  // A run stopped because a question could not be asked ends with code 2, not with the
  // user break that the stop turns into.
  if (gSfx.dialogFailed) ExitProcess(RC_FATAL);
}

void LoadSharedUi() {
  gSfx.richEdit1 = LoadSystemLibrary("riched32.dll");
  gSfx.richEdit2 = LoadSystemLibrary("riched20.dll");
  InitCommonControls();
  HMODULE comctl = LoadSystemLibrary("comctl32.dll");
  if (comctl != nullptr) {
    typedef BOOL(WINAPI * InitExFn)(const INITCOMMONCONTROLSEX*);
    InitExFn initEx = reinterpret_cast<InitExFn>(
        reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
    if (initEx != nullptr) {
      INITCOMMONCONTROLSEX icc = {sizeof(icc), 0x7FF};
      initEx(&icc);
    }
    FreeLibrary(comctl);
  }
  gSfx.shellMalloc = ShellAllocator();
}

[[noreturn]] void SfxMain() {
  RestrictLibrarySearch();  // before any library other than KERNEL32 and the C runtime
  InitDoubleByteTable();
  bool silent = false;
  ParseCommandLine(GetCommandLineA(), gSfx.commandTail, &silent);
  BindSystemFunctions(silent);  // before the first call outside KERNEL32 and the C runtime
  if (silent) {
    gSfx.silentLevel = 1;
    gSfx.silentFromCommandLine = true;
  }
  gSfx.module = GetModuleHandleA(nullptr);
  DWORD len = GetModuleFileNameA(nullptr, gSfx.modulePath, sizeof(gSfx.modulePath));
  // Without its own full name the program cannot find the archive it carries; a cut name
  // could even name another file.
  if (len == 0 || len >= sizeof(gSfx.modulePath)) ExitProcess(RC_FATAL);
  SetEnvironmentVariableA("sfxname", gSfx.modulePath);
  gSfx.icon = LoadIconA(gSfx.module, MAKEINTRESOURCEA(100));
  gSfx.bitmap = LoadBitmapA(gSfx.module, MAKEINTRESOURCEA(101));
  LoadSharedUi();
  SetShell(&gGuiShell);
  LoadMessageTable(gSfx.modulePath);
  gSfx.startView.module = gSfx.licenseView.module = gSfx.module;

  INT_PTR started = DialogBoxParamA(gSfx.module, "STARTDLG", nullptr, StartDialogProc, 0);
  // A start dialog that never reached its initialisation has run nothing: no script, no
  // extraction. That is no success.
  if (started == -1 || gSfx.mainWindow == nullptr) DialogCreationFailed();
  gSfx.mainWindow = nullptr;
  if (!gSfx.dialogFailed && gSfx.cancelState == 0 && TotalErrorCount() == 0)
    RunScriptPass(nullptr, gSfx.comment, 4);

  ReleaseHtmlView(gSfx.startView);
  ReleaseHtmlView(gSfx.licenseView);
  if (gSfx.richEdit1) FreeLibrary(gSfx.richEdit1);
  if (gSfx.richEdit2) FreeLibrary(gSfx.richEdit2);
  if (gSfx.shellMalloc) gSfx.shellMalloc->Release();
  if (gSfx.tempMode) RemoveTempFolder();
  WipeSecret(gSfx.password, sizeof(gSfx.password));
  ForgetPassword();
  WipeKeyCache();  // the key cache holds the password text too
  if (gSfx.comment != nullptr) {
    WipeSecret(gSfx.comment, gSfx.commentLength);
    MemFree(gSfx.comment);
    gSfx.comment = nullptr;
  }
  if (gSfx.icon) DestroyIcon(gSfx.icon);
  if (gSfx.bitmap) DeleteObject(gSfx.bitmap);
  if (gSfx.scaledBitmap) DeleteObject(gSfx.scaledBitmap);
  FreeMessageTable(gMessageTable);
  if (gSfx.dialogFailed) NoteError(RC_FATAL);  // also after an extraction reset the code
  if (CurrentExitCode() == 0 && gSfx.cancelState != 0) NoteError(RC_USER_BREAK);
  gSfx.cancelState = 2;
  SetCancelled();
  ExitProcess(static_cast<UINT>(CurrentExitCode()));
}
}  // namespace

void SetCancelState(int state) {
  gSfx.cancelState = state;
  if (state != 0) SetCancelled();
}

int TotalErrorCount() { return ErrorLineCount() + gSfx.errorCount; }

void DialogCreationFailed() {
  DWORD error = GetLastError();
  gSfx.dialogFailed = true;
  NoteError(RC_FATAL);
  SetCancelState(1);
  char* reason = nullptr;
  if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&reason), 0, nullptr) != 0 &&
      reason != nullptr) {
    HWND owner = IsWindow(gSfx.mainWindow) ? gSfx.mainWindow : nullptr;
    MessageBoxA(owner, reason, LoadText(MSG_ERROR), MB_ICONERROR);
  }
  if (reason != nullptr) LocalFree(reason);
}

void ReadArchiveComment(const char* fileName) {
  ResetErrorState();
  ArchiveReader reader;
  ByteArray text;
  const bool loaded = reader.OpenArchiveFile(fileName) && LoadComment(reader, text);
  // A failed read, or a cancelled password for encrypted headers, ends the run here.
  if (reader.HeaderPasswordCancelled) EndRun(RC_USER_BREAK);
  if (int code = reader.ReportFault()) EndRun(code);
  if (loaded && text.Size() > 0) {
    char* copy = static_cast<char*>(MemAlloc(text.Size() + 1));
    if (copy != nullptr) {
      memcpy(copy, text.Data(), text.Size());
      copy[text.Size()] = 0;
      gSfx.comment = copy;
      gSfx.commentLength = text.Size();
    }
  }
  reader.Close();
}

// A failure that stopped the extraction ends the run here, as it ends every fatal error:
// open files closed, the log shown until the user closes it, the process ended. The
// module's own archive must end with its end block: without it the file was cut.
void RunExtraction(const char* fileName) {
  ExtractionEnd end = ExtractArchiveFile(fileName, nullptr, false, 0, nullptr, true);
  if (end.ended) EndRun(end.code);
}

// The module's own allocation operators and pure-virtual trap: the C++ runtime's versions
// would bring exception and demangling support into the file.
void* operator new(size_t size) {
  void* block = MemAlloc(size != 0 ? size : 1);
  if (block == nullptr) MemoryError();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return MemAlloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return MemAlloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept { MemFree(block); }
void operator delete[](void* block) noexcept { MemFree(block); }
void operator delete(void* block, size_t) noexcept { MemFree(block); }
void operator delete[](void* block, size_t) noexcept { MemFree(block); }
extern "C" void __cxa_pure_virtual() { ExitProcess(RC_FATAL); }

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { SfxMain(); }
