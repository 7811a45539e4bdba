// The error state's priority rule and fatal exit, the string table and LoadText, the
// reports and questions of the shell boundary, and StringList.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/error_state.h"
#include "extract/options.h"
#include "fsys/diskfile.h"
#include "core/callbacks.h"
#include "core/messages.h"
#include "core/zop_assert.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ErrorState, PriorityRule) {
  struct Case {
    std::vector<int> codes;
    int expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{1}, 1},
      {{1, 255}, 1},          // a user break after a warning leaves the warning recorded
      {{255, 1}, 255},
      {{1, 2}, 2},            // a fatal error replaces a warning
      {{3, 2}, 3},            // ...but not a specific error
      {{255, 2}, 255},
      {{3, 9}, 9},            // the specific codes always win over what came before
      {{9, 3}, 3},
      {{3, 1}, 3},            // a warning never hides an error
      {{8, 5, 6}, 6},
  };
  for (const Case& c : cases) {
    ResetErrorState();
    for (int code : c.codes) NoteError(code);
    EXPECT_EQ(CurrentExitCode(), c.expected) << "after " << ::testing::PrintToString(c.codes);
  }
  ResetErrorState();
}

// EndRun: notes the code, deletes the output file still being written, closes the archive,
// calls the shell's hook and ends the process with the code given.
TEST(ErrorState, EndRunClosesDeletesHooksAndExits) {
  TempDir dir;
  std::string output = dir / "partial.bin";
  std::string archive = dir / "archive.zop";
  ASSERT_TRUE(WriteFileBytes(archive, "archive bytes"));
  std::string hookMark = dir / "hook-ran";
  struct HookShell : StubShell {
    std::string mark;
    void OnFatalExit() override { WriteFileBytes(mark, "yes"); }
  };
  auto run = [&]() {
    HookShell shell;
    shell.mark = hookMark;
    DiskFile out;
    DiskFile in;
    out.Create(output.c_str(), nullptr);
    out.Write("data", 4);
    in.Open(archive.c_str(), nullptr);
    NoteError(RC_CRC);
    EndRun(RC_FATAL);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(RC_FATAL), "");
  EXPECT_FALSE(FileExists(output)) << "the file being written is deleted";
  EXPECT_TRUE(FileExists(archive)) << "an opened file is only closed";
  EXPECT_TRUE(FileExists(hookMark)) << "the shell's fatal hook ran";
}

TEST(ErrorState, ReportersLogTheirMessages) {
  StubShell shell;
  OpenErrorMessage("a.zop");
  CreateErrorMessage("b.txt");
  EXPECT_TRUE(shell.HasError("Cannot open a.zop"));
  EXPECT_TRUE(shell.HasError("Cannot create b.txt"));
  EXPECT_EXIT(MemoryError(), ::testing::ExitedWithCode(8), "");
  // The file reporters note their code and return it; ending the run is the caller's.
  struct Case {
    int (*report)(const char*);
    const char* line;
    int code;
  } cases[] = {
      {ReadError, "Read error in the file c.zop", RC_FATAL},
      {WriteError, "Write error in the file c.zop. Probably the disk is full", RC_WRITE},
      {CloseError, "File close error", RC_FATAL},
      {SeekError, "Seek error in the file c.zop", RC_FATAL},
  };
  for (const Case& c : cases) {
    ResetErrorState();
    EXPECT_EQ(c.report("c.zop"), c.code);
    EXPECT_EQ(CurrentExitCode(), c.code);
    EXPECT_TRUE(shell.HasError(c.line)) << c.line;
  }
  ResetErrorState();
}

TEST(Messages, StringTable) {
  EXPECT_STREQ(LoadText(MSG_FILE_HEADER_CORRUPT), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadText(MSG_ERRORS_ENCOUNTERED),
               "Errors encountered while performing the operation\nLook at the information "
               "window for more details");
  EXPECT_STREQ(LoadText(MSG_DEFAULT_TEXT_4), "manually.</lI><br><br>");
  // A failed seek is never silent: the run ends with it, so it names the file.
  EXPECT_STREQ(LoadText(MSG_SEEK_ERROR), "Seek error in the file %s");
  for (int id : {523, 835, 996, 1030, 1110, 1135, 1136, 1137, 122, 134, 99999})
    EXPECT_STREQ(LoadText(id), "") << id;
}

// The decoder's faults have a text each, and the line that names one takes the file first.
TEST(Messages, DamagedDataAndItsFaults) {
  EXPECT_STREQ(LoadText(MSG_DAMAGED_DATA), "Damaged data in %s: %s");
  for (int id = MSG_FAULT_FIRST; id <= MSG_FAULT_LAST; id++) EXPECT_STRNE(LoadText(id), "") << id;
  EXPECT_STREQ(LoadText(MSG_FAULT_LAST + 1), "");
}

TEST(Messages, LoadTextUsesEightBuffersInTurn) {
  const char* results[9];
  for (int i = 0; i < 9; i++) results[i] = LoadText(i == 0 ? MSG_EXTRACTING : MSG_ERROR);
  EXPECT_STREQ(results[0], "Error") << "the ninth call overwrote the first result";
  for (int i = 1; i < 8; i++) EXPECT_NE(results[0], results[i]);
  EXPECT_EQ(results[0], results[8]);
}

TEST(Reports, ErrorLinesAndCancel) {
  StubShell shell;
  ReportError(LoadText(MSG_CRC_FAILED), "x.txt");
  ReportError(LoadText(MSG_NOTHING_EXTRACTED));  // no text: nothing logged
  ASSERT_EQ(shell.lines.size(), 1u);
  EXPECT_TRUE(shell.HasError("CRC failed in x.txt"));
  int before = ErrorLineCount();
  SetCancelled();
  ReportError(LoadText(MSG_CRC_FAILED), "y.txt");
  EXPECT_EQ(shell.lines.size(), 1u) << "ReportError is dropped once cancelled";
  LogError(LoadText(MSG_WRONG_PASSWORD), "z.txt");
  EXPECT_TRUE(shell.HasError("Wrong password for z.txt")) << "LogError logs even when cancelled";
  LogError(nullptr);
  EXPECT_EQ(ErrorLineCount(), before + 2) << "LogError without a format only counts";
  EXPECT_FALSE(ReportFile("a.txt", false)) << "ReportFile answers stop once cancelled";
}

TEST(Reports, ReportErrorKeepsLongLinesBounded) {
  StubShell shell;
  std::string huge(10000, 'n');
  ReportError(LoadText(MSG_CANNOT_CREATE), huge.c_str());
  ASSERT_EQ(shell.lines.size(), 1u);
  EXPECT_EQ(shell.lines[0].text.size(), 4095u);
}

TEST(Reports, ReportFileLogsExtractingOrSkipping) {
  StubShell shell;
  EXPECT_TRUE(ReportFile("a.txt", false));
  EXPECT_TRUE(ReportFile("b.txt", true));
  ASSERT_EQ(shell.lines.size(), 2u);
  EXPECT_EQ(shell.lines[0].text, "Extracting a.txt");
  EXPECT_EQ(shell.lines[1].text, "Skipping b.txt");
  EXPECT_FALSE(shell.lines[0].error);
  EXPECT_EQ(shell.pumps, 2);
}

TEST(Questions, PasswordIsAskedOncePerRun) {
  StubShell shell;
  shell.passwords = {"", "secret"};
  char out[128];
  EXPECT_FALSE(AskPassword(kPasswordForFile, "a", out)) << "an empty password is no password";
  EXPECT_FALSE(IsCancelled());
  EXPECT_TRUE(AskPassword(kPasswordForFile, "a", out));
  EXPECT_STREQ(out, "secret");
  EXPECT_TRUE(AskPassword(kPasswordForHeaders, "b", out));
  EXPECT_STREQ(out, "secret");
  EXPECT_EQ(shell.passwordAsked.size(), 2u) << "the second request did not ask again";
  ForgetPassword();
  shell.passwords = {"\x01"};
  EXPECT_FALSE(AskPassword(kPasswordForFile, "c", out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(IsCancelled()) << "a cancelled question sets the cancel state";
}

TEST(StringList, ThousandStringsWithCompanionsInOrder) {
  StringList list;
  for (int i = 0; i < 1000; i++) {
    char text[16];
    snprintf(text, sizeof(text), "s%d", i);
    if (i % 3 == 0) {
      std::u16string wide = u"w" + std::u16string(text, text + strlen(text));
      list.Add(text, wide.c_str());
    } else {
      list.Add(text, i % 3 == 1 ? u"" : nullptr);  // an empty companion counts as none
    }
  }
  EXPECT_EQ(list.Count(), 1000u);
  for (int pass = 0; pass < 2; pass++) {
    list.Rewind();
    const char* text;
    const wchar* wide;
    for (int i = 0; i < 1000; i++) {
      ASSERT_TRUE(list.Next(&text, &wide));
      EXPECT_EQ(std::string(text), "s" + std::to_string(i));
      if (i % 3 == 0) {
        ASSERT_NE(wide, nullptr) << i;
        std::string expected = "ws" + std::to_string(i);
        EXPECT_EQ(std::u16string(wide), std::u16string(expected.begin(), expected.end()));
      } else {
        EXPECT_EQ(wide, nullptr) << i;
      }
    }
    EXPECT_FALSE(list.Next(&text, &wide));
  }
}

// ZOP_ASSERT checks in the sanitizer and fuzz builds and is compiled out of the others,
// where its condition is not evaluated.
TEST(Assertions, CheckOnlyInCheckedBuilds) {
  int evaluated = 0;
  ZOP_ASSERT(++evaluated == 1);
#if defined(ZOP_ASSERTIONS) && ZOP_ASSERTIONS
  EXPECT_EQ(evaluated, 1);
  EXPECT_DEATH(ZOP_ASSERT(evaluated == 2),
               "core_test.cpp:[0-9]+: assertion failed: evaluated == 2");
#else
  EXPECT_EQ(evaluated, 0);
#endif
}

}  // namespace
