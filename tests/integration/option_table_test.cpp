// The commands' options as zop reads them from each command's table: the help texts made
// from the tables, and the usage errors (exit status 2) for what a command does not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(OptionTable, HelpTextsAndUsageErrors) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "f.txt", "f"));
  const std::string f = dir / "f.txt", out = dir / "out.exe";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* part;     // in stdout for exit status 0, else in stderr
    const char* absent;   // not in stdout (null: no test)
  } cases[] = {
      {{"--help"}, 0, "  zop help [COMMAND]", nullptr},
      {{"help"}, 0, "  zop sfx --check-script FILE", nullptr},
      {{"help", "sfx"}, 0, "usage: zop sfx", nullptr},
      {{"help", "--help"}, 0, "usage: zop help [COMMAND]", nullptr},
      {{"help", "nope"}, 2, "unknown command", nullptr},
      {{"t", "--help"}, 0, "usage: zop t [-p PWD] ARCHIVE", "-o DIR"},
      {{"x", "-h"}, 0, "  -y          replace existing files without asking", nullptr},
      {{"l", "--help"}, 0, "  -p PWD      password for encrypted headers", nullptr},
      {{"lt", "--help"}, 0, "zop lt [-p PWD] ARCHIVE", nullptr},
      {{"a", "--help"}, 0, "  --stream ENTRY NAME FILE\n", "--strict"},
      {{"sfx", "--help"}, 0, "  --check-script FILE\n", "--acl"},
      {{"x", "-q", f}, 2, "unknown option -q for zop x", nullptr},
      {{"t", "-y", f}, 2, "unknown option -y for zop t", nullptr},
      {{"t", "-o", dir.path(), f}, 2, "unknown option -o for zop t", nullptr},
      {{"x", "-p"}, 2, "-p needs a password", nullptr},
      {{"l", "-pSECRET", f}, 2, "(write -p PWD as two arguments)", nullptr},
      {{"l", f, f}, 2, "only one archive may be given", nullptr},
      {{"sfx", "--acl", "a", f, "-o", out, f}, 2, "--acl and --stream are options of zop a", nullptr},
      {{"sfx", "--stream", "a", "s", f, "-o", out, f}, 2, "--acl and --stream are options of zop a", nullptr},
      {{"sfx", "-mf", "-o", out, f}, 2, "-mf is not an option of zop sfx", nullptr},
      {{"sfx", "-o" + out, f}, 2, "(write -o FILE as two arguments)", nullptr},
      {{"sfx", "--version"}, 2, "--version needs KEY=VALUE", nullptr},
      {{"sfx", "-o", out}, 2, "needs at least one file or folder", nullptr},
      {{"a", "-vn", dir / "a.zop", f}, 2, "-vn goes with -v SIZE", nullptr},
      {{"a", "-c"}, 2, "-c takes lz, ppm or auto", nullptr},
      {{"a", "--acl", "e"}, 2, "--acl needs ENTRY FILE", nullptr},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ZopRun run = RunZop(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(Contains(c.exitCode == 0 ? run.out : run.err, c.part)) << run.out << run.err;
    if (c.absent != nullptr) {
      EXPECT_FALSE(Contains(run.out, c.absent)) << run.out;
    }
    EXPECT_FALSE(FileExists(out));
  }

  // Values attached to the options that take them so (-z, -v), -vn beside -v, and -mf,
  // the default spelt out, for zop a.
  ASSERT_TRUE(WriteFileBytes(dir / "c.txt", "comment"));
  ZopRun a = RunZop({"a", "-mf", "-z" + dir / "c.txt", "-v100k", "-vn", dir / "a.zop", f});
  EXPECT_EQ(a.exitCode, 0) << a.err;
  ZopRun list = RunZop({"l", dir / "a.part1.zop"});
  EXPECT_TRUE(Contains(list.out, "comment")) << list.out << list.err;
}

}  // namespace
