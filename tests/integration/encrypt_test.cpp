// zop a -p / -hp end to end: encrypted archives read back through zop lt, t and x with the
// right password, a wrong one and none, and the password options of zop a.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using testdata::BitCrc;

const char kPassword[] = "tr0ub4dor&3";
const char kMarker[] = "PLAINTEXT-MARKER";
const char kScript[] = "Title=SECRET-SCRIPT\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Files below `dir`, by path relative to it ("/" separators), with their contents.
void ReadTree(const std::string& dir, const std::string& prefix,
              std::map<std::string, std::string>& files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ReadTree(path, prefix + name + "/", files);
    } else {
      std::string bytes;
      ReadFileBytes(path, bytes);
      files[prefix + name] = bytes;
    }
  }
  closedir(d);
}

class EncryptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text;
    for (int k = 0; k < 40; k++) text += std::string(kMarker) + " line " + std::to_string(k) + "\n";
    std::string binary;
    for (int k = 0; k < 70001; k++) binary.push_back((char)(k * 131 + (k >> 9)));
    files_ = {{"src/readme.txt", text}, {"src/data/block.bin", binary}, {"src/data/empty", ""}};
    ASSERT_EQ(mkdir((tmp_ / "src").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp_ / "src/data").c_str(), 0755), 0);
    for (const auto& f : files_) ASSERT_TRUE(WriteFileBytes(tmp_ / f.first, f.second));
    ASSERT_TRUE(WriteFileBytes(tmp_ / "script.txt", kScript));
  }

  // Runs zop; ZOP_PASSWORD is set to `envPassword` (empty: unset for zop).
  ZopRun Zop(const std::vector<std::string>& args, const std::string& envPassword = "") {
    ZopRunOptions options;
    options.cwd = tmp_.path();
    options.env.push_back("ZOP_PASSWORD=" + envPassword);
    return RunZop(args, options);
  }

  std::map<std::string, std::string> Extracted(const std::string& dir) {
    std::map<std::string, std::string> files;
    ReadTree(tmp_ / dir, "", files);
    return files;
  }

  TempDir tmp_;
  std::map<std::string, std::string> files_;
};

// Round trips over the storage forms, each also read with a wrong password or none.
TEST_F(EncryptTest, RoundTripsAndWrongPasswords) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool headers;
  } cases[] = {
      {"stored", {"-p", kPassword}, false},
      {"stored, solid, encrypted headers", {"-s", "-hp", kPassword}, true},
      {"compressed, solid", {"-m3", "-s", "-p", kPassword}, false},
      {"compressed, encrypted headers", {"-m3", "-hp", kPassword}, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "a" + std::to_string(index++) + ".zop";
    const std::string archive = tmp_ / name;
    std::vector<std::string> add = {"a"};
    add.insert(add.end(), c.options.begin(), c.options.end());
    add.insert(add.end(), {"-z", "script.txt", name, "src"});
    ZopRun made = Zop(add);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // What an onlooker sees in the file.
    std::string raw;
    ASSERT_TRUE(ReadFileBytes(archive, raw));
    EXPECT_FALSE(Contains(raw, kMarker));
    EXPECT_EQ(Contains(raw, "block.bin"), !c.headers);
    if (c.headers) {
      EXPECT_FALSE(Contains(raw, "SECRET-SCRIPT"));
    }
    const uint16_t mainFlags = (uint8_t)raw[10] | (uint8_t)raw[11] << 8;
    if (c.headers) {
      EXPECT_EQ(mainFlags & 0x0280, 0x0280);  // encrypted headers, with EncryptVersion
      EXPECT_EQ((uint8_t)raw[20], 36);
    } else {
      EXPECT_EQ(mainFlags & 0x0280, 0);
    }

    // The listing: encrypted, salted, version 29, whole cipher blocks.
    ZopRun listed = Zop({"lt", name}, c.headers ? kPassword : "");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : SplitLines(listed.out)) {
      std::vector<std::string> f = SplitTabs(line);
      ASSERT_EQ(f.size(), 9u) << line;
      rows[f[0]] = f;
    }
    for (const auto& file : files_) {
      SCOPED_TRACE(file.first);
      ASSERT_EQ(rows.count(file.first), 1u);
      const std::vector<std::string>& f = rows[file.first];
      const uint64_t size = std::stoull(f[1]), packed = std::stoull(f[2]);
      EXPECT_EQ(size, file.second.size());
      EXPECT_EQ(packed % 16, 0u);
      if (f[4] == "0") {
        EXPECT_EQ(packed, (size + 15) / 16 * 16);
      }
      EXPECT_EQ(std::stoul(f[3], nullptr, 16), BitCrc(file.second));
      EXPECT_EQ(f[5], "29");
      EXPECT_EQ(std::stoul(f[6], nullptr, 16) & 0x0404, 0x0404u);
    }
    EXPECT_EQ(std::stoul(rows["src/data"][6], nullptr, 16) & 0x0004, 0u);

    // The comment (an installer's script) is readable without the password unless the
    // headers are hidden.
    ZopRun human = Zop({"l", name}, c.headers ? kPassword : "");
    EXPECT_EQ(human.exitCode, 0) << human.err;
    EXPECT_TRUE(Contains(human.out, "SECRET-SCRIPT"));

    ZopRun tested = Zop({"t", "-p", kPassword, name});
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    EXPECT_TRUE(Contains(tested.err, "All OK"));

    const std::string out = "out" + std::to_string(index);
    ZopRun extracted = Zop({"x", "-o", out, name}, kPassword);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(Extracted(out), files_);

    const std::string bad = "bad" + std::to_string(index);
    if (c.headers) {
      // The first encrypted header fails: the archive's name, CRC error, nothing else.
      ZopRun wrong = Zop({"x", "-o", bad, "-p", "wrong", name});
      EXPECT_EQ(wrong.exitCode, 3) << wrong.err;
      EXPECT_TRUE(Contains(wrong.err, "CRC failed in the encrypted file " + archive +
                                          " (wrong password ?)"))
          << wrong.err;
      EXPECT_FALSE(Contains(wrong.err, "Extracting"));
      EXPECT_TRUE(Extracted(bad).empty());
      ZopRun wrongList = Zop({"lt", "-p", "wrong", name});
      EXPECT_EQ(wrongList.exitCode, 3);
      EXPECT_TRUE(Contains(wrongList.err, "CRC failed in the encrypted file " + name)) << wrongList.err;
      EXPECT_EQ(wrongList.out, "");
      // No password and no terminal to ask: the run ends.
      for (const char* command : {"x", "lt"}) {
        ZopRun none = Zop({command, name});
        EXPECT_EQ(none.exitCode, 255) << command << ": " << none.err;
        EXPECT_TRUE(Contains(none.err, "needs a password")) << none.err;
        EXPECT_EQ(none.out, "");
      }
    } else {
      // Every encrypted file fails on its own; none stays behind half written.
      ZopRun wrong = Zop({"x", "-o", bad, "-p", "wrong", name});
      EXPECT_EQ(wrong.exitCode, 3) << wrong.err;
      for (const char* file : {"src\\data\\block.bin", "src\\readme.txt"})
        EXPECT_TRUE(Contains(wrong.err, std::string("CRC failed in the encrypted file ") + file +
                                            " (wrong password ?)"))
            << wrong.err;
      // A wrong key makes the decoder meet faults of every kind: they are not reported as
      // damaged data.
      EXPECT_FALSE(Contains(wrong.err, "Damaged data")) << wrong.err;
      std::map<std::string, std::string> left = Extracted(bad);
      EXPECT_EQ(left.count("src/readme.txt"), 0u);
      EXPECT_EQ(left.count("src/data/block.bin"), 0u);
    }
  }
}

// Encrypted entries without a password and without a terminal: the first one stops the
// run, and the prompt that could not be shown counts as cancelled.
TEST_F(EncryptTest, MissingPasswordForEntries) {
  ASSERT_EQ(Zop({"a", "-p", kPassword, "e.zop", "src"}).exitCode, 0);
  ZopRun run = Zop({"x", "-o", "out", "e.zop"});
  EXPECT_EQ(run.exitCode, 255) << run.err;
  EXPECT_TRUE(Contains(run.err, "Wrong password for src\\data\\block.bin")) << run.err;
  EXPECT_FALSE(Contains(run.err, "readme.txt"));
  EXPECT_EQ(Extracted("out").size(), 0u);
}

// Passwords: from ZOP_PASSWORD with "-", long ones (the older key derivation's in-place
// hashing for entries, the newer one for headers), the longest zop a takes, and non-ASCII
// text.
TEST_F(EncryptTest, PasswordForms) {
  const std::string longText = std::string(60, 'k') + "\xc3\xbc\xe2\x82\xac";  // ü €
  const std::string longest(126, 'z');
  struct Case {
    const char* what;
    std::vector<std::string> add;  // after "a"
    std::string env;               // ZOP_PASSWORD for zop a
    std::string password;          // for zop t
  } cases[] = {
      {"from the environment", {"-hp", "-"}, "env-pass", "env-pass"},
      {"long and non-ASCII", {"-hp", longText}, "", longText},
      {"126 bytes", {"-p", longest}, "", longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> add = {"a"};
    add.insert(add.end(), c.add.begin(), c.add.end());
    add.insert(add.end(), {"p.zop", "src/readme.txt"});
    ZopRun made = Zop(add, c.env);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ZopRun tested = Zop({"t", "p.zop"}, c.password);
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    // One character less is another password.
    ZopRun shorter = Zop({"t", "-p", c.password.substr(0, c.password.size() - 1), "p.zop"});
    EXPECT_EQ(shorter.exitCode, 3) << shorter.err;
  }

  // "-" with neither ZOP_PASSWORD nor a terminal: nothing is written.
  ZopRun none = Zop({"a", "-p", "-", "n.zop", "src"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_TRUE(Contains(none.err, "no password")) << none.err;
  EXPECT_FALSE(FileExists(tmp_ / "n.zop"));
}

}  // namespace
