// A stand-in for a library that a web page drops next to a downloaded installer, copied
// under the names of common system libraries by the tests. When a process loads it, it
// appends its own file name to planted.log in its folder, so a test can tell that it was
// loaded and by which name.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  WCHAR path[MAX_PATH + 16];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  DWORD folder = n;
  while (folder > 0 && path[folder - 1] != L'\\') folder--;
  char name[MAX_PATH + 2];
  int length = WideCharToMultiByte(CP_UTF8, 0, path + folder, static_cast<int>(n - folder),
                                   name, MAX_PATH, nullptr, nullptr);
  name[length++] = '\n';
  lstrcpyW(path + folder, L"planted.log");
  HANDLE log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(log, name, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(log);
  }
  return TRUE;
}
