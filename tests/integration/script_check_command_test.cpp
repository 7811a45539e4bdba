// zop sfx's script check from the command line: warnings with file and line, --strict
// (exit status 2, nothing written), --check-script, the summary of zop l, and the
// scripts of examples/ and of scripts/demo.sh built as their READMEs say: no warning.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"

namespace {

// Used for substring checks on captured stderr and stdout, where the messages carry more text
// around the part each test expects.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Reads a file from the source tree as raw bytes; if the file cannot be opened, nothing is
// streamed and the result is empty, which the callers' later checks then fail on.
std::string SourceFile(const std::string& relative) {
  std::ifstream file(std::string(ZOP_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// PATH with this build's zop first, for commands written as in the documentation.
std::string PathWithZop() {
  // Takes the folder part of ZOP_BIN, up to its last '/', and puts it before the inherited PATH,
  // so a bare "zop" resolves to this build; for example "/b/zop" gives "PATH=/b:" followed by the
  // old PATH.
  std::string bin = ZOP_BIN;
  return "PATH=" + bin.substr(0, bin.rfind('/')) + ":" + getenv("PATH");
}

// mkdir -p creates any missing parents and accepts an existing folder; its exit status is not
// checked.
void MakeFolders(const std::string& path) { RunProgram("/bin/mkdir", {"-p", path}); }

TEST(ScriptCheckCommand, WarningsStrictAndCheckOnly) {
  TempDir dir;
  MakeFolders(dir / "payload");
  ASSERT_TRUE(WriteFileBytes(dir / "payload/app.exe", "MZ"));
  ASSERT_TRUE(WriteFileBytes(dir / "bad.txt", "Path=C:\\App\r\nOverwite=1\r\nSetup=ap.exe\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir / "good.txt", "Path=C:\\App\r\nOverwrite=1\r\nSetup=app.exe\r\n"));
  const std::string bad = dir / "bad.txt", good = dir / "good.txt", out = dir / "out.exe";

  // A warning does not stop the build.
  ZopRun warned = RunZop({"sfx", "--win64", "-z", bad, "-o", out, dir / "payload/app.exe"});
  EXPECT_EQ(warned.exitCode, 0) << warned.err;
  EXPECT_TRUE(Contains(warned.err, bad + ":2: warning: unknown keyword \"Overwite\": the line is "
                                         "ignored (did you mean Overwrite?)"))
      << warned.err;
  EXPECT_TRUE(Contains(warned.err, bad + ":3: warning: the program ap.exe is not in the archive"))
      << warned.err;
  EXPECT_TRUE(FileExists(out));
  // Removed so that the --strict run below can show it writes no output file of its own.
  RemoveTree(out);

  // --strict: errors, exit status 2 and nothing written.
  ZopRun strict = RunZop({"sfx", "--win64", "--strict", "-z", bad, "-o", out, dir / "payload/app.exe"});
  EXPECT_EQ(strict.exitCode, 2) << strict.err;
  EXPECT_TRUE(Contains(strict.err, bad + ":2: error: unknown keyword")) << strict.err;
  EXPECT_TRUE(Contains(strict.err, "nothing written")) << strict.err;
  EXPECT_FALSE(FileExists(out));
  ZopRun strictGood = RunZop({"sfx", "--win64", "--strict", "-z", good, "-o", out, dir / "payload/app.exe"});
  EXPECT_EQ(strictGood.exitCode, 0) << strictGood.err;
  // With no warning to raise, --strict prints nothing at all.
  EXPECT_EQ(strictGood.err, "");
  EXPECT_TRUE(FileExists(out));

  // --check-script only checks: with or without the files the installer would hold.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    // When this is null, stderr must be empty; otherwise it must contain this text. Exit 6 is a
    // missing file and 2 is a usage error or a strict failure.
    const char* errorPart;  // null: stderr stays empty
  } cases[] = {
      {{"--check-script", bad}, 0, "bad.txt:2: warning: unknown keyword"},
      {{"--check-script", bad, dir / "payload/app.exe"}, 0, "bad.txt:3: warning: the program ap.exe"},
      {{"--strict", "--check-script", bad}, 2, "bad.txt:2: error: unknown keyword"},
      {{"--check-script", good, dir / "payload/app.exe"}, 0, nullptr},
      {{"--strict", "--check-script", good}, 0, nullptr},
      {{"--check-script", dir / "missing.txt"}, 6, "missing.txt"},
      {{"--check-script"}, 2, "--check-script needs a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"sfx"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Runs inside dir, so any file written relative to the working folder would appear in the
    // listing checked after the loop.
    ZopRun run = RunZop(args, {dir.path(), {}, ""});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.errorPart == nullptr) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(Contains(run.err, c.errorPart)) << run.err;
    }
    // Checking only writes to stdout in no case, with or without warnings.
    EXPECT_EQ(run.out, "");
  }
  ZopRun listed = RunProgram("/bin/ls", {dir.path()});
  // ls sorts its output, so the exact listing proves that only the files made above exist. out.exe
  // is the one left by the strict build of good.txt.
  EXPECT_EQ(listed.out, "bad.txt\ngood.txt\nout.exe\npayload\n");  // nothing else written
}

TEST(ScriptCheckCommand, ListShowsTheSummaryOfAnInstallersScript) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "app.exe", "MZ"));
  ASSERT_TRUE(WriteFileBytes(dir / "script.txt",
                             "Path=C:\\App\nSilent=1\nOverwrite=1\nShortcut=D,app.exe,,,App\n"
                             "Setup=app.exe --first\n"));
  // -z stores the script as the archive comment. l then prints it, followed by a summary read from
  // its keywords.
  ASSERT_EQ(RunZop({"sfx", "--win64", "-z", dir / "script.txt", "-o", dir / "s.exe", dir / "app.exe"}).exitCode, 0);
  ZopRun list = RunZop({"l", dir / "s.exe"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // The summary comes after a blank line and renders each setting in words; for example,
  // Shortcut=D,... becomes a Desktop link named App.lnk.
  EXPECT_TRUE(Contains(list.out, "Setup=app.exe --first\n\nScript summary:\n"
                                 "  Destination: C:\\App\n"
                                 "  Silent level: 1 (no window)\n"
                                 "  Overwrite: replace existing files without asking\n"
                                 "  Shortcut: Desktop\\App.lnk -> app.exe\n"
                                 "  Runs after: app.exe --first\n\n"))
      << list.out;
  // A plain archive's comment is no installer's script: no summary.
  ASSERT_EQ(RunZop({"a", "-z", dir / "script.txt", dir / "a.zop", dir / "app.exe"}).exitCode, 0);
  ZopRun plain = RunZop({"l", dir / "a.zop"});
  EXPECT_TRUE(Contains(plain.out, "Setup=app.exe --first")) << plain.out;
  EXPECT_FALSE(Contains(plain.out, "Script summary")) << plain.out;
}

// Each example built with the lines of its README (stand-in programs as empty files), and
// the demo's script with its payload: zop sfx prints nothing.
TEST(ScriptCheckCommand, ExamplesAndDemoGiveNoWarning) {
  TempDir dir;
  ZopRunOptions options;
  options.env = {PathWithZop()};
  // Each example is copied into the temp folder, so the two-byte "MZ" files and the built
  // installers stay out of the source tree.
  const char* examples[] = {"classic-installer", "silent-updater", "translated-installer"};
  for (const char* name : examples) {
    SCOPED_TRACE(name);
    std::string folder = dir / name;
    ASSERT_EQ(RunProgram("/bin/cp", {"-r", std::string(ZOP_SOURCE_DIR) + "/examples/" + name,
                                     folder}).exitCode, 0);
    options.cwd = folder;
    std::istringstream readme(SourceFile(std::string("examples/") + name + "/README.md"));
    int built = 0;
    for (std::string line; std::getline(readme, line);) {
      // Matches the README's indented cp command by its first 30 characters. The last word of that
      // line names the file the example expects, and a two-byte file with that name is written in
      // its place.
      if (line.compare(0, 30, "    cp ../../build/win64/recor") == 0) {
        std::string target = line.substr(line.rfind(' ') + 1);
        ASSERT_TRUE(WriteFileBytes(folder + "/" + target, "MZ")) << target;
      } else if (line.compare(0, 12, "    zop sfx ") == 0) {
        // substr(12) drops the 12-character prefix "    zop sfx ". Running the line through bash
        // keeps the README's own quoting, and the PATH in options selects this build.
        std::string command = "zop sfx --win64 " + line.substr(12);
        ZopRun run = RunProgram("/bin/bash", {"-c", command}, options);
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.err;
        EXPECT_EQ(run.err, "") << command;
        built++;
      }
    }
    // Each README must hold exactly one zop sfx command, so a README reworded past these prefixes
    // fails here instead of passing unchecked.
    EXPECT_EQ(built, 1);
  }

  // scripts/demo.sh: the script between its SCRIPT marks, the payload it makes.
  std::string demo = SourceFile("scripts/demo.sh");
  size_t start = demo.find("<<'SCRIPT'\n");
  ASSERT_NE(start, std::string::npos);
  // The marker "<<'SCRIPT'\n" is 11 bytes long. The +1 below keeps the newline before the closing
  // SCRIPT; for example, a start of 111 and a terminator at 300 give bytes 111 through 300.
  start += 11;
  std::string script = demo.substr(start, demo.find("\nSCRIPT\n", start) + 1 - start);
  ASSERT_TRUE(Contains(script, "Setup=DemoApp\\setup.exe"));
  MakeFolders(dir / "demo/DemoApp/docs");
  ASSERT_TRUE(WriteFileBytes(dir / "demo/script.txt", script));
  ASSERT_TRUE(WriteFileBytes(dir / "demo/DemoApp/readme.txt", "readme"));
  ASSERT_TRUE(WriteFileBytes(dir / "demo/DemoApp/docs/guide.txt", "guide"));
  ASSERT_TRUE(WriteFileBytes(dir / "demo/DemoApp/setup.exe", "MZ"));
  // Under --strict any warning would give exit 2, so exit 0 with empty stderr means none. Passing
  // DemoApp lets the check find setup.exe.
  ZopRun run = RunZop({"sfx", "--strict", "--check-script", dir / "demo/script.txt", dir / "demo/DemoApp"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
