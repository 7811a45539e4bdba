// SfxState: the shell's process-wide state for one run, and the shell's own operations
// shared between its files (start dialog, prompts, script passes, actions, text views).
#pragma once
#include "fsys/win32/winapi.h"

#include <objbase.h>

#include "core/base.h"

class HtmlSite;
struct IWebBrowser2;

// One formatted-text view per dialog: a child window over the dialog's text control that
// hosts the system's browser control or, where that is missing, a rich-edit control.
struct HtmlView {
  HINSTANCE module;
  HWND window;            // the view's window, or none
  HtmlSite* site;         // the container hosting the browser, or none
  IWebBrowser2* browser;  // the browser, or none
  HWND rich;              // the rich-edit control showing the text instead, or none
  char* links;            // the rich view's link targets (see rich_view.cpp)
  size_t linksSize, linksCapacity;
  const char* text;
  bool oleInitialized;
  bool loaded;
};

struct SfxState {
  char modulePath[kNameSize];
  char commandTail[kNameSize];
  int silentLevel;
  bool silentFromCommandLine;
  bool tempMode;
  bool tempDeclined;
  bool savePath;
  char scriptPath[kNameSize];
  bool overwriteAll;
  bool skipAll;
  int cancelState;   // 0 running, 1 stop requested, 2 closed
  int errorCount;    // besides the logged error lines: an inaccessible destination
  bool finished;
  bool extracting;
  bool fatalEnd;
  bool logStarted;
  bool dialogEnded;  // EndDialog was called on the start dialog
  bool dialogFailed; // a dialog the run depends on could not be created: exit code 2
  char password[128];
  char* comment;
  size_t commentLength;
  char* text;
  char* licenseText;
  HWND mainWindow;
  HICON icon;
  HBITMAP bitmap;
  HBITMAP scaledBitmap;  // the picture at the picture control's size, when that differs
  HtmlView startView, licenseView;
  HINSTANCE module;
  HMODULE richEdit1, richEdit2;
  IMalloc* shellMalloc;
};
extern SfxState gSfx;

// Dialog control and message ids.
enum : int {
  IDC_DEST = 101,
  IDC_BROWSE = 102,
  IDC_LOG = 103,
  IDC_PROGRESS = 104,
  IDC_PICTURE = 105,
  IDC_LICENSE_TEXT = 101,
  IDC_LICENSE_PICTURE = 102,
  IDC_HTML_VIEW = 110,  // the formatted-text view's window in either dialog
};

// Cancel state: every non-zero value is also the engine's cancel flag.
void SetCancelState(int state);
// Error lines logged plus the shell's own errors.
int TotalErrorCount();
// A dialog or question that the run depends on could not be created (no display, say):
// the run stops, Setup is not run, and it ends with exit code 2. The system's reason is
// shown when a message box can be.
void DialogCreationFailed();

// Message table (message_table.cpp). LoadMessageTable runs once at start-up; every dialog
// procedure calls DialogHook first with each message and its template's name: it
// translates and scales the dialog and lays it out right to left. Always FALSE.
void LoadMessageTable(const char* fileName);
BOOL DialogHook(HWND dialog, UINT message, const char* templateName);

// Start dialog (start_dialog.cpp).
INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void AppendLogLine(const char* text, bool error);
void ShowProgressPercent(int percent);

// Prompts (prompts.cpp).
char AskReplaceDialog(char* name, uint32 newDosTime, uint32 newSize);
bool AskPasswordDialog(int kind, const char* fileName, char* out);
bool AskNextVolumeDialog(char* name);

// Script passes (script_run.cpp).
void RunScriptPass(HWND window, const char* script, int pass);

// Actions (actions.cpp).
void RunProgram(char* command, bool isPresetup);
void DeleteMatches(const char* mask);
bool CreateShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* icon);
void GetSpecialFolderPath(int kind, char* path);
void SaveDestination(const char* folder);
void LoadSavedDestination(char* folder);
void RemoveTempFolder();
void MakeFolderPath(const char* path);  // creates every missing folder of the path
IMalloc* ShellAllocator();              // the shell's allocator (SHGetMalloc), or null

// Text views (html_view.cpp).
void ShowHtml(HtmlView& view, HINSTANCE module, HWND control, const char* text);
void DestroyHtmlWindow(HtmlView& view);
void ReleaseHtmlView(HtmlView& view);

// System libraries, loaded only from the system folder (system_libraries.cpp). The first
// call of the run restricts the process's library search to the system folder.
void RestrictLibrarySearch();
HMODULE LoadSystemLibrary(const char* name);
// Binds the module's table of system functions (system_functions.cpp); a library or
// function the system lacks ends the run with code 2 (with a message box unless silent).
void BindSystemFunctions(bool silent);

// Main flow (winmain.cpp).
void ReadArchiveComment(const char* fileName);
void RunExtraction(const char* fileName);
