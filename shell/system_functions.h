// The system functions that the module calls outside KERNEL32 and the C runtime, by
// library. The loader binds only those two libraries; every function listed here is bound
// by BindSystemFunctions (system_functions.cpp) from a library loaded from the system
// folder, before the module's first call into it. A function used but missing here ends
// up in the import table, and the build's check of the module fails.
//
// ZOP_SYSTEM_FUNCTIONS(LIB, FN): LIB(file) starts a library; FN(name, suffix) is one of its
// functions, suffix its i686 decoration ("@" and the argument bytes; "" for C calls).
#ifndef ZOP_SHELL_SYSTEM_FUNCTIONS_H
#define ZOP_SHELL_SYSTEM_FUNCTIONS_H

// Window data: pointer-sized functions in 64-bit code, plain ones in 32-bit code.
#ifdef _WIN64
#define ZOP_WINDOW_LONG_FUNCTIONS(FN) FN(GetWindowLongPtrA, "") FN(SetWindowLongPtrA, "")
#else
#define ZOP_WINDOW_LONG_FUNCTIONS(FN) FN(GetWindowLongA, "@8") FN(SetWindowLongA, "@12")
#endif

#define ZOP_SYSTEM_FUNCTIONS(LIB, FN)                                                      \
  LIB("user32.dll")                                                                        \
  FN(CharToOemA, "@8") FN(CharToOemBuffA, "@12") FN(CharUpperA, "@4")                      \
  FN(CharUpperBuffA, "@8") FN(CopyImage, "@20") FN(CreateWindowExA, "@48")                 \
  FN(DefWindowProcA, "@16") FN(DestroyIcon, "@4") FN(DestroyWindow, "@4")                  \
  FN(DialogBoxParamA, "@20") FN(DispatchMessageA, "@4") FN(EnableWindow, "@8")             \
  FN(EndDialog, "@8") FN(FindWindowExA, "@16") FN(GetClassNameA, "@12")                    \
  FN(GetClientRect, "@8") FN(GetDlgItem, "@8") FN(GetDlgItemTextA, "@16")                  \
  FN(GetMessageA, "@16") FN(GetParent, "@4") FN(GetSysColor, "@4")                         \
  FN(GetSystemMetrics, "@4") FN(GetWindow, "@8") FN(GetWindowRect, "@8")                   \
  FN(GetWindowTextA, "@12") FN(IsWindow, "@4") FN(IsWindowVisible, "@4")                   \
  FN(LoadBitmapA, "@8") FN(LoadCursorA, "@8") FN(LoadIconA, "@8") FN(MapDialogRect, "@8")  \
  FN(MapWindowPoints, "@16") FN(MessageBoxA, "@16") FN(MoveWindow, "@24")                  \
  FN(MsgWaitForMultipleObjects, "@20") FN(OemToCharA, "@8") FN(OemToCharBuffA, "@12")      \
  FN(PeekMessageA, "@20") FN(PostMessageA, "@16") FN(RegisterClassA, "@4")                 \
  FN(SendDlgItemMessageA, "@20") FN(SendMessageA, "@16") FN(SetDlgItemTextA, "@12")        \
  FN(SetFocus, "@4") FN(SetRect, "@20") FN(SetRectEmpty, "@4") FN(SetWindowPos, "@28")     \
  FN(SetWindowTextA, "@8") FN(ShowWindow, "@8") FN(TranslateMessage, "@4")                 \
  FN(UpdateWindow, "@4") FN(WaitForInputIdle, "@8") FN(wsprintfA, "")                      \
  ZOP_WINDOW_LONG_FUNCTIONS(FN)                                                            \
  LIB("gdi32.dll")                                                                         \
  FN(DeleteObject, "@4") FN(GetObjectA, "@12")                                             \
  LIB("advapi32.dll")                                                                      \
  FN(AdjustTokenPrivileges, "@24") FN(LookupPrivilegeValueA, "@12")                        \
  FN(OpenProcessToken, "@12") FN(RegCloseKey, "@4") FN(RegCreateKeyExA, "@36")             \
  FN(RegOpenKeyExA, "@20") FN(RegQueryValueExA, "@24") FN(RegSetValueExA, "@24")           \
  FN(SetFileSecurityA, "@12") FN(SetFileSecurityW, "@12")                                  \
  LIB("shell32.dll")                                                                       \
  FN(SHBrowseForFolderA, "@4") FN(SHChangeNotify, "@16") FN(SHFileOperationA, "@4")        \
  FN(SHFileOperationW, "@4") FN(SHGetFileInfoA, "@20") FN(SHGetMalloc, "@4")               \
  FN(SHGetPathFromIDListA, "@8") FN(SHGetSpecialFolderLocation, "@12")                     \
  FN(ShellExecuteA, "@24") FN(ShellExecuteExA, "@4")                                       \
  LIB("ole32.dll")                                                                         \
  FN(CLSIDFromString, "@8") FN(CoCreateInstance, "@20") FN(CreateStreamOnHGlobal, "@12")   \
  FN(OleInitialize, "@4") FN(OleUninitialize, "@0")                                        \
  LIB("oleaut32.dll")                                                                      \
  FN(SysAllocString, "@4") FN(SysFreeString, "@4")                                         \
  LIB("comctl32.dll")                                                                      \
  FN(InitCommonControls, "@0")                                                             \
  LIB("comdlg32.dll")                                                                      \
  FN(CommDlgExtendedError, "@0") FN(GetOpenFileNameA, "@4")                                \
  ZOP_TEST_SYSTEM_FUNCTIONS(LIB, FN)

// A test build of the module adds a function that no system library has, to show the
// start-up's refusal.
#ifdef ZOP_TEST_UNBOUND_FUNCTION
#define ZOP_TEST_SYSTEM_FUNCTIONS(LIB, FN) LIB("user32.dll") FN(ZopNoSuchFunction, "@0")
#else
#define ZOP_TEST_SYSTEM_FUNCTIONS(LIB, FN)
#endif

#endif  // ZOP_SHELL_SYSTEM_FUNCTIONS_H
