// A stand-in for an installer's setup program: records how it was started (its command
// line, the arguments after its own name, and its current folder) in a file named
// record_args.txt next to itself, and also in the file named by the environment variable
// ZOP_RECORD_FILE when it is set; then ends with exit code 0.
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main() {
  char self[MAX_PATH], file[MAX_PATH + 32], folder[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof(self));
  if (n == 0 || n >= sizeof(self)) return 1;
  strcpy(file, self);
  char* slash = strrchr(file, '\\');
  strcpy(slash != nullptr ? slash + 1 : file, "record_args.txt");
  if (GetCurrentDirectoryA(sizeof(folder), folder) == 0) folder[0] = 0;
  const char* line = GetCommandLineA();
  const char* args = line;
  if (*args == '"') {
    args = strchr(args + 1, '"');
    args = args != nullptr ? args + 1 : line + strlen(line);
  } else {
    while (*args != 0 && *args != ' ') args++;
  }
  while (*args == ' ') args++;
  char extra[MAX_PATH];
  DWORD extraLength = GetEnvironmentVariableA("ZOP_RECORD_FILE", extra, sizeof(extra));
  const char* targets[2] = {file, extraLength > 0 && extraLength < sizeof(extra) ? extra : nullptr};
  for (const char* target : targets) {
    if (target == nullptr) continue;
    FILE* out = fopen(target, "ab");
    if (out == nullptr) return 1;
    fprintf(out, "cmdline=%s\nargs=%s\ncwd=%s\n", line, args, folder);
    fclose(out);
  }
  return 0;
}
