// zopdrive: drives the module's dialogs for the end-to-end tests. Starts a program, then
// performs the actions given on its command line one after the other, each waiting (up to
// a time limit) for the window it needs, and prints what it saw on stdout.
//
// usage: zopdrive [--timeout SEC] ACTION... -- PROGRAM [ARGS...]
// Windows are named by caption in quotes-free form or by kind: @start (has the progress
// bar 104), @license (picture 102 and text 101, no progress bar), @replace (has 113),
// @msgbox (a message box: none of our dialog controls).
//   wait:WIN                 wait until the window is visible
//   text:WIN:ID              print "TEXT WIN ID=<text>"
//   waittext:WIN:ID:PART     wait until control ID's text contains PART
//   enabled:WIN:ID           print "ENABLED WIN ID=0|1"
//   progress:WIN             print "PROGRESS WIN=<position of control 104>"
//   caption:WIN              print "CAPTION WIN=<window text>"
//   size:WIN[:ID]            print "SIZE WIN ID=<width>x<height>" of the window's client
//                            area (ID 0) or of control ID's window
//   layout:WIN               print "LAYOUT WIN=rtl" or "=ltr" (right-to-left layout style)
//   set:WIN:ID:TEXT          set control ID's text
//   press:WIN:ID             click button ID (once it is enabled)
//   post:WIN:ID              send button ID's click even while the window is disabled
//   msgbox:ID                print "MSGBOX <text>" of a message box and click button ID
//   shot:NAME                create SHOTDIR\NAME.ready and wait for SHOTDIR\NAME.done
//   gone:WIN                 wait until the window has disappeared
//   sleep:MS                 pause
//   finish:[PASSWORD]        bring the run to its end whatever it shows: a message box is
//                            printed as by msgbox and answered Cancel when it has that
//                            button, else OK; another dialog of ours (a prompt) is printed
//                            as "DIALOG <caption>" and cancelled, except that the password
//                            prompt gets PASSWORD when one is given; once the start
//                            dialog's button 1 reads "Close", its log (103) is printed as
//                            by text and the button pressed. Ends when the program has ended
// At the end it waits for the program and prints "EXIT <code>". Exit status 0, or 3 when
// an action timed out (the program is then ended).
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
DWORD gPid;
HANDLE gProcess;
DWORD gTimeoutMs = 30000;
const char* gShotDir = nullptr;

struct Search {
  const char* name;
  HWND found;
};

bool HasControl(HWND w, int id) { return GetDlgItem(w, id) != nullptr; }

bool Matches(HWND w, const char* name) {
  char cls[64];
  GetClassNameA(w, cls, sizeof(cls));
  if (strcmp(cls, "#32770") != 0) return false;
  if (!IsWindowVisible(w)) return false;
  if (!strcmp(name, "@start")) return HasControl(w, 104) && HasControl(w, 105);
  if (!strcmp(name, "@license"))
    return HasControl(w, 102) && HasControl(w, 101) && !HasControl(w, 104) && !HasControl(w, 113) &&
           HasControl(w, 2) && !HasControl(w, 103);
  if (!strcmp(name, "@replace")) return HasControl(w, 113);
  if (!strcmp(name, "@msgbox"))
    return !HasControl(w, 101) && !HasControl(w, 102) && !HasControl(w, 104) && !HasControl(w, 113);
  char text[512];
  GetWindowTextA(w, text, sizeof(text));
  return strcmp(text, name) == 0;
}

BOOL CALLBACK EnumProc(HWND w, LPARAM param) {
  Search* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == gPid && Matches(w, s->name)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

HWND Find(const char* name) {
  Search s = {name, nullptr};
  EnumWindows(EnumProc, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

[[noreturn]] void Fail(const char* what, const char* arg) {
  printf("TIMEOUT %s %s\n", what, arg);
  fflush(stdout);
  TerminateProcess(gProcess, 254);
  exit(3);
}

HWND WaitFor(const char* name) {
  for (DWORD waited = 0; waited < gTimeoutMs; waited += 50) {
    HWND w = Find(name);
    if (w != nullptr) return w;
    if (WaitForSingleObject(gProcess, 0) == WAIT_OBJECT_0) break;
    Sleep(50);
  }
  Fail("window", name);
}

void ControlText(HWND control, char* out, size_t size) {
  out[0] = 0;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(control, WM_GETTEXT, size, reinterpret_cast<LPARAM>(out), SMTO_BLOCK, 5000,
                      &result);
  out[size - 1] = 0;
}

// "WIN:ID:REST" into its parts (the window name may not hold a colon).
void Split(char* spec, char** win, int* id, char** rest) {
  *win = spec;
  *id = 0;
  *rest = nullptr;
  char* colon = strchr(spec, ':');
  if (colon == nullptr) return;
  *colon = 0;
  char* end = nullptr;
  *id = static_cast<int>(strtol(colon + 1, &end, 10));
  if (end != nullptr && *end == ':') *rest = end + 1;
}

void Click(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void PrintEscaped(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (*p == '\r') continue;
    if (*p == '\n')
      fputs("\\n", stdout);
    else
      putchar(*p);
  }
  putchar('\n');
}

// One window of the program under test that finish has to answer, or none.
struct Pending {
  HWND start;   // the start dialog
  HWND other;   // a message box or a prompt
};

BOOL CALLBACK PendingProc(HWND w, LPARAM param) {
  Pending* p = reinterpret_cast<Pending*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char cls[64];
  GetClassNameA(w, cls, sizeof(cls));
  if (pid != gPid || strcmp(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  if (Matches(w, "@start"))
    p->start = w;
  else
    p->other = w;
  return TRUE;
}

void Finish(const char* password, char* text) {
  HWND closed = nullptr;
  for (DWORD waited = 0;; waited += 50) {
    if (WaitForSingleObject(gProcess, 0) == WAIT_OBJECT_0) break;
    if (waited > gTimeoutMs) Fail("finish", "");
    Pending p = {nullptr, nullptr};
    EnumWindows(PendingProc, reinterpret_cast<LPARAM>(&p));
    if (p.other != nullptr) {
      char caption[256];
      GetWindowTextA(p.other, caption, sizeof(caption));
      if (Matches(p.other, "@msgbox")) {
        HWND label = GetDlgItem(p.other, 0xFFFF);
        text[0] = 0;
        if (label != nullptr) ControlText(label, text, 4096);
        printf("MSGBOX [%s] ", caption);
        PrintEscaped(text);
      } else {
        printf("DIALOG %s\n", caption);
      }
      fflush(stdout);
      if (password[0] != 0 && !strcmp(caption, "Enter password")) {
        SendMessageA(GetDlgItem(p.other, 101), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password));
        Click(p.other, IDOK);
      } else {
        Click(p.other, GetDlgItem(p.other, IDCANCEL) != nullptr ? IDCANCEL : IDOK);
      }
      for (DWORD gone = 0; gone < 5000 && IsWindow(p.other) && IsWindowVisible(p.other); gone += 50)
        Sleep(50);
      continue;
    }
    if (p.start != nullptr && p.start != closed) {
      HWND button = GetDlgItem(p.start, IDOK);
      char label[64];
      ControlText(button, label, sizeof(label));
      if (!strcmp(label, "Close") && IsWindowEnabled(button)) {
        ControlText(GetDlgItem(p.start, 103), text, 1 << 16);
        printf("TEXT @start 103=");
        PrintEscaped(text);
        fflush(stdout);
        Click(p.start, IDOK);
        closed = p.start;
      }
    }
    Sleep(50);
  }
  printf("FINISHED\n");
}

void RunAction(char* action) {
  char* colon = strchr(action, ':');
  if (colon == nullptr) Fail("bad action", action);
  *colon = 0;
  char* arg = colon + 1;
  char* win;
  int id;
  char* rest;
  static char text[1 << 16];
  if (!strcmp(action, "wait")) {
    WaitFor(arg);
    printf("SEEN %s\n", arg);
  } else if (!strcmp(action, "text")) {
    Split(arg, &win, &id, &rest);
    ControlText(GetDlgItem(WaitFor(win), id), text, sizeof(text));
    printf("TEXT %s %d=", win, id);
    PrintEscaped(text);
  } else if (!strcmp(action, "waittext")) {
    Split(arg, &win, &id, &rest);
    DWORD waited = 0;
    for (;; waited += 50) {
      ControlText(GetDlgItem(WaitFor(win), id), text, sizeof(text));
      if (rest != nullptr && strstr(text, rest) != nullptr) break;
      if (waited > gTimeoutMs) Fail("text", rest ? rest : "");
      Sleep(50);
    }
    printf("TEXT %s %d=", win, id);
    PrintEscaped(text);
  } else if (!strcmp(action, "enabled")) {
    Split(arg, &win, &id, &rest);
    printf("ENABLED %s %d=%d\n", win, id, IsWindowEnabled(GetDlgItem(WaitFor(win), id)) ? 1 : 0);
  } else if (!strcmp(action, "progress")) {
    HWND bar = GetDlgItem(WaitFor(arg), 104);
    DWORD_PTR pos = 0;
    SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_BLOCK, 5000, &pos);
    printf("PROGRESS %s=%d\n", arg, static_cast<int>(pos));
  } else if (!strcmp(action, "caption")) {
    HWND w = WaitFor(arg);
    GetWindowTextA(w, text, 512);
    printf("CAPTION %s=%s\n", arg, text);
  } else if (!strcmp(action, "size")) {
    Split(arg, &win, &id, &rest);
    HWND w = WaitFor(win);
    RECT r;
    if (id == 0)
      GetClientRect(w, &r);
    else
      GetWindowRect(GetDlgItem(w, id), &r);
    printf("SIZE %s %d=%ldx%ld\n", win, id, r.right - r.left, r.bottom - r.top);
  } else if (!strcmp(action, "layout")) {
    LONG_PTR style = GetWindowLongPtrA(WaitFor(arg), GWL_EXSTYLE);
    printf("LAYOUT %s=%s\n", arg, (style & WS_EX_LAYOUTRTL) ? "rtl" : "ltr");
  } else if (!strcmp(action, "set")) {
    Split(arg, &win, &id, &rest);
    SendMessageA(GetDlgItem(WaitFor(win), id), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(rest != nullptr ? rest : ""));
  } else if (!strcmp(action, "press")) {
    Split(arg, &win, &id, &rest);
    HWND w = WaitFor(win);
    for (DWORD waited = 0; !IsWindowEnabled(GetDlgItem(w, id)); waited += 50) {
      if (waited > gTimeoutMs) Fail("enabled", win);
      Sleep(50);
    }
    Click(w, id);
    printf("PRESSED %s %d\n", win, id);
  } else if (!strcmp(action, "post")) {
    Split(arg, &win, &id, &rest);
    Click(WaitFor(win), id);
    printf("POSTED %s %d\n", win, id);
  } else if (!strcmp(action, "msgbox")) {
    HWND w = WaitFor("@msgbox");
    HWND label = GetDlgItem(w, 0xFFFF);
    text[0] = 0;
    if (label != nullptr) ControlText(label, text, 4096);
    char caption[256];
    GetWindowTextA(w, caption, sizeof(caption));
    printf("MSGBOX [%s] ", caption);
    PrintEscaped(text);
    Click(w, atoi(arg));
  } else if (!strcmp(action, "shot")) {
    if (gShotDir == nullptr) return;
    char ready[MAX_PATH], done[MAX_PATH];
    wsprintfA(ready, "%s\\%s.ready", gShotDir, arg);
    wsprintfA(done, "%s\\%s.done", gShotDir, arg);
    Sleep(300);  // let the window finish painting
    HANDLE f = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    for (DWORD waited = 0; GetFileAttributesA(done) == INVALID_FILE_ATTRIBUTES; waited += 50) {
      if (waited > 20000) {
        printf("SHOT %s not taken\n", arg);
        return;
      }
      Sleep(50);
    }
    printf("SHOT %s\n", arg);
  } else if (!strcmp(action, "gone")) {
    for (DWORD waited = 0; Find(arg) != nullptr; waited += 50) {
      if (waited > gTimeoutMs) Fail("gone", arg);
      Sleep(50);
    }
    printf("GONE %s\n", arg);
  } else if (!strcmp(action, "finish")) {
    Finish(arg, text);
  } else if (!strcmp(action, "sleep")) {
    Sleep(static_cast<DWORD>(atoi(arg)));
  } else {
    Fail("unknown action", action);
  }
  fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  for (; first < argc; first++) {
    if (!strcmp(argv[first], "--timeout") && first + 1 < argc)
      gTimeoutMs = static_cast<DWORD>(atoi(argv[++first])) * 1000;
    else if (!strcmp(argv[first], "--shots") && first + 1 < argc)
      gShotDir = argv[++first];
    else
      break;
  }
  int dashes = first;
  while (dashes < argc && strcmp(argv[dashes], "--") != 0) dashes++;
  if (dashes + 1 >= argc) {
    fputs("usage: zopdrive [--timeout SEC] [--shots DIR] ACTION... -- PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  char command[8192];
  command[0] = 0;
  for (int i = dashes + 1; i < argc; i++) {
    if (i > dashes + 1) strcat(command, " ");
    bool quote = strchr(argv[i], ' ') != nullptr || i == dashes + 1;
    if (quote) strcat(command, "\"");
    strcat(command, argv[i]);
    if (quote) strcat(command, "\"");
  }
  STARTUPINFOA si;
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    printf("CANNOT START %s (%lu)\n", command, GetLastError());
    return 2;
  }
  CloseHandle(pi.hThread);
  gPid = pi.dwProcessId;
  gProcess = pi.hProcess;
  WaitForInputIdle(gProcess, 5000);
  for (int i = first; i < dashes; i++) RunAction(argv[i]);
  if (WaitForSingleObject(gProcess, gTimeoutMs) != WAIT_OBJECT_0) Fail("exit", "");
  DWORD code = 0;
  GetExitCodeProcess(gProcess, &code);
  printf("EXIT %lu\n", code);
  return 0;
}
