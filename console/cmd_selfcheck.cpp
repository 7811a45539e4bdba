// zop --self-check: a quick check that the engine works on this machine: CRC-32, the
// string table, then a small archive made, listed, tested and extracted in a temp folder.
#include <stdio.h>
#include <string.h>

#include <string>

#include "console/commands.h"
#include "fsys/crc32.h"
#include "fsys/host_files.h"
#include "core/messages.h"

namespace {
bool WriteText(const std::string& path, const std::string& text) { return WriteWholeFile(path, text); }

std::string ReadText(const std::string& path) {
  std::string text;
  // A file that cannot be read gives "<missing>", which matches neither expected content, so the
  // comparison check fails.
  return ReadWholeFile(path, text) ? text : "<missing>";
}

// argv[0] is the command word ("a", "lt", "t", "x") and the array ends with a null; storage keeps
// the strings alive during the call, so args must number at most 16.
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
// Runs the technical listing, the lt form.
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
  // 0xCBF43926 is the standard CRC-32 check value for "123456789", reached with a preset of
  // 0xFFFFFFFF and a final inversion.
  check(~CrcUpdate(0xFFFFFFFF, digits, 9) == 0xCBF43926, "CRC-32 of 123456789");
  check(strcmp(LoadText(MSG_EXTRACTING), "Extracting %s") == 0, "string table");
  check(LoadText(MSG_NOTHING_EXTRACTED)[0] == 0, "ids without text load empty");

  std::string dir, saved;
  if (!MakeTempFolder("zop-selfcheck-", dir)) {
    check(false, "temp folder");
    return 1;
  }
  // When the current folder is unknown, saved stays empty and no return to it is tried at the end.
  if (!CurrentFolder(saved)) saved.clear();
  std::string payload;
  // Lines run 25 to 28 bytes as the number grows to four digits, 54,890 bytes in all.
  for (int i = 0; i < 2000; i++) payload += "line " + std::to_string(i) + " of the self-check\n";
  MakeFolder(dir + "/tree");
  MakeFolder(dir + "/tree/sub");
  WriteText(dir + "/tree/a.txt", payload);
  WriteText(dir + "/tree/sub/b.txt", "b");
  // "tree" is relative to dir, so names are stored as tree\a.txt and extraction lands in out/tree.
  if (ChangeFolder(dir)) {
    check(Run(Add, {"a", dir + "/check.zop", "tree"}) == 0, "zop a");
    check(Run(List, {"lt", dir + "/check.zop"}) == 0, "zop lt");
    check(Run(Test, {"t", dir + "/check.zop"}) == 0, "zop t");
    check(Run(Extract, {"x", "-o", dir + "/out", dir + "/check.zop"}) == 0, "zop x");
    check(ReadText(dir + "/out/tree/a.txt") == payload && ReadText(dir + "/out/tree/sub/b.txt") == "b",
          "extracted files equal the originals");
  }
  // CmdExtract with -o has changed the current folder, so a failed return to the saved folder
  // counts as a failure.
  if (!saved.empty() && !ChangeFolder(saved)) failures++;
  // The check's folder goes, links not followed, without a shell.
  if (!RemoveFolderTree(dir)) failures++;
  printf("self-check %s\n", failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
