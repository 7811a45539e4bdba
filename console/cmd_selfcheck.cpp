// zop --self-check: a quick check that the engine works on this machine: CRC-32, the
// string table, then a small archive made, listed, tested and extracted in a temp folder.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "console/commands.h"
#include "fsys/crc32.h"
#include "core/messages.h"

namespace {
bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

std::string ReadText(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

int Run(int (*command)(int, char**), std::initializer_list<std::string> args) {
  std::string storage[16];
  char* argv[17];
  int argc = 0;
  for (const std::string& a : args) {
    storage[argc] = a;
    argv[argc] = &storage[argc][0];
    argc++;
  }
  argv[argc] = nullptr;
  return command(argc, argv);
}
int Add(int argc, char** argv) { return CmdAdd(argc, argv); }
int Test(int argc, char** argv) { return CmdExtract(argc, argv, true); }
int Extract(int argc, char** argv) { return CmdExtract(argc, argv, false); }
int List(int argc, char** argv) { return CmdList(argc, argv, true); }
}  // namespace

int CmdSelfCheck() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    printf("%-44s %s\n", what, ok ? "ok" : "FAILED");
    fflush(stdout);
    if (!ok) failures++;
  };
  const char digits[] = "123456789";
  check(~CrcUpdate(0xFFFFFFFF, digits, 9) == 0xCBF43926, "CRC-32 of 123456789");
  check(strcmp(LoadText(MSG_EXTRACTING), "Extracting %s") == 0, "string table");
  check(LoadText(MSG_NOTHING_EXTRACTED)[0] == 0, "ids without text load empty");

  char pattern[] = "/tmp/zop-selfcheck-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    check(false, "temp folder");
    return 1;
  }
  std::string dir = pattern;
  char saved[4096];
  if (getcwd(saved, sizeof(saved)) == nullptr) saved[0] = 0;
  std::string payload;
  for (int i = 0; i < 2000; i++) payload += "line " + std::to_string(i) + " of the self-check\n";
  mkdir((dir + "/tree").c_str(), 0755);
  mkdir((dir + "/tree/sub").c_str(), 0755);
  WriteText(dir + "/tree/a.txt", payload);
  WriteText(dir + "/tree/sub/b.txt", "b");
  if (chdir(dir.c_str()) == 0) {
    check(Run(Add, {"a", dir + "/check.zop", "tree"}) == 0, "zop a");
    check(Run(List, {"lt", dir + "/check.zop"}) == 0, "zop lt");
    check(Run(Test, {"t", dir + "/check.zop"}) == 0, "zop t");
    check(Run(Extract, {"x", "-o", dir + "/out", dir + "/check.zop"}) == 0, "zop x");
    check(ReadText(dir + "/out/tree/a.txt") == payload && ReadText(dir + "/out/tree/sub/b.txt") == "b",
          "extracted files equal the originals");
  }
  if (saved[0] != 0 && chdir(saved) != 0) failures++;
  // The check's folder goes, links not followed, without a shell.
  auto removeOne = [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); };
  if (nftw(dir.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS) != 0) failures++;
  printf("self-check %s\n", failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
