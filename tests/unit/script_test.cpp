// The installer script's syntax and the shell's platform-independent decisions: lines,
// keywords, fields, text blocks, the command line, program commands, paths, progress,
// the plain-text fallback of the text views, and the module's string-table resource.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base.h"
#include "script/html_text.h"
#include "core/messages.h"
#include "script/script.h"

namespace {

// One entry per ParseScriptLine call: the keyword and value texts, whether an "=" was seen, and
// whether the line was cut at the length limit and continues in the next entry.
struct Line {
  std::string keyword, value;
  bool hasEquals, split;
};

// ParseScriptLine returns the position after the line it consumed, or null once the text is used
// up. Each call, including the one for a final line without a line end, adds one entry.
std::vector<Line> ParseAll(const std::string& script) {
  std::vector<Line> lines;
  // These buffers are reused on every call, so each result is copied into std::string before the
  // next call overwrites it.
  char keyword[kScriptLineSize], value[kScriptLineSize];
  for (const char* p = script.c_str(); p != nullptr;) {
    Line line;
    p = ParseScriptLine(p, keyword, value, &line.hasEquals, &line.split);
    line.keyword = keyword;
    line.value = value;
    lines.push_back(line);
  }
  return lines;
}

TEST(ScriptLine, LineEndsKeywordsAndValues) {
  // The script mixes a lone "\r", a "\r\n" and a "\n" as line ends. Five line ends plus the
  // unterminated "Silent" give six entries.
  auto lines = ParseAll("path=C:\\Tools\rPath =C:\\x\r\nText\nTitle= a=b \n\nSilent");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].keyword, "path");
  EXPECT_EQ(lines[0].value, "C:\\Tools");
  EXPECT_EQ(MatchKeyword(lines[0].keyword.c_str()), KW_PATH);  // keywords ignore case
  EXPECT_EQ(lines[1].keyword, "Path ");                         // nothing is trimmed
  // The trailing blank left in "Path " keeps it from matching any keyword.
  EXPECT_EQ(MatchKeyword(lines[1].keyword.c_str()), KW_NONE);
  EXPECT_EQ(lines[2].keyword, "Text");
  EXPECT_FALSE(lines[2].hasEquals);
  EXPECT_EQ(lines[2].value, "");
  EXPECT_EQ(lines[3].value, " a=b ");  // after the first "=", blanks included
  EXPECT_TRUE(lines[3].hasEquals);
  EXPECT_EQ(lines[4].keyword, "");  // an empty line between two line ends
  EXPECT_EQ(MatchKeyword(lines[5].keyword.c_str()), KW_SILENT);
}

TEST(ScriptLine, CarriageReturnAndLineFeedAreOneLineEnd) {
  // "\r\n" counts as one line end and "\n\r" as two, so there are four entries: A, B, an empty
  // one, and C.
  auto lines = ParseAll("A=1\r\nB=2\n\rC=3");
  ASSERT_EQ(lines.size(), 4u);  // "\n\r" is two line ends: an empty line between
  EXPECT_EQ(lines[1].keyword, "B");
  EXPECT_EQ(lines[2].keyword, "");
  EXPECT_EQ(lines[3].keyword, "C");
}

TEST(ScriptLine, LongLineContinuesAsNextLine) {
  std::string script = "Title=" + std::string(5000, 'x') + "\nSilent";
  auto lines = ParseAll(script);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].split);
  // "Title=" plus 5000 characters is 5006 characters. The first piece stops at 4095 of them,
  // counting the "=" between keyword and value.
  EXPECT_EQ(lines[0].keyword.size() + 1 + lines[0].value.size(), 4095u);
  EXPECT_FALSE(lines[1].split);
  // The remaining 5006 - 4095 = 911 characters contain no "=", so all of them land in the keyword
  // of the next entry.
  EXPECT_EQ(lines[1].keyword.size(), 5006u - 4095u);
  EXPECT_EQ(lines[2].keyword, "Silent");
}

TEST(ScriptLine, EnvironmentVariablesAreExpanded) {
  // setenv and unsetenv are POSIX. One variable is made present and the other surely absent.
  setenv("ZOP_SCRIPT_TEST", "C:\\Temp", 1);
  unsetenv("ZOP_SCRIPT_UNSET");
  auto lines = ParseAll("Path=%ZOP_SCRIPT_TEST%\\App\nPath=%ZOP_SCRIPT_UNSET%\\x %\nTitle%X%=v");
  EXPECT_EQ(lines[0].value, "C:\\Temp\\App");
  // A reference to an unset variable stays as written, and so does a lone "%" with no partner.
  EXPECT_EQ(lines[1].value, "%ZOP_SCRIPT_UNSET%\\x %");
  EXPECT_EQ(lines[2].keyword, "Title%X%");  // only values are expanded
}

TEST(ScriptLine, AllThirteenKeywords) {
  const char* names[] = {"Delete", "TEXT",    "title",    "Path",     "silent",
                         "Overwrite", "Setup", "TempMode", "License", "PRESETUP",
                         "ExtSign", "Shortcut", "savepath"};
  // The mixed letter case shows that matching ignores case. MatchKeyword returns each keyword's
  // position in this list, from Delete as 0 to savepath as 12.
  for (int i = 0; i < 13; i++) EXPECT_EQ(MatchKeyword(names[i]), i) << names[i];
  EXPECT_EQ(MatchKeyword("Setup "), KW_NONE);
  EXPECT_EQ(MatchKeyword(""), KW_NONE);
}

// SplitFields fills exactly six fields. The rows below show that unused fields come back empty.
std::vector<std::string> Fields(const char* value) {
  char fields[6][kScriptLineSize];
  SplitFields(value, fields, 6);
  return std::vector<std::string>(fields, fields + 6);
}

TEST(ScriptFields, CommasQuotesAndBlanks) {
  // Commas separate fields. Blanks and tabs after a comma are skipped, but blanks before the next
  // comma stay. Quotes group text and are removed, while a doubled quote yields one quote
  // character.
  struct Case {
    const char* value;
    std::vector<std::string> expected;
  } cases[] = {
      {"a,b,c", {"a", "b", "c", "", "", ""}},
      {"a,  \tb , c", {"a", "b ", "c", "", "", ""}},  // blanks after a comma are skipped
      {"\"a,b\",c", {"a,b", "c", "", "", "", ""}},     // a comma inside quotes
      {"x\"a,b\"y,c", {"xa,by", "c", "", "", "", ""}},
      {"\"unclosed,b", {"\"unclosed", "b", "", "", "", ""}},  // a lone quote is ordinary
      {"a\"\"b,c", {"a\"b", "c", "", "", "", ""}},             // doubled quote outside
      {"\"a\"\"b\",c", {"a\"b", "c", "", "", "", ""}},         // doubled quote inside
      {"\"\",b", {"", "b", "", "", "", ""}},                   // empty quoted field
      {"\"\"", {"", "", "", "", "", ""}},
      {"\"\"x,b", {"\"x", "b", "", "", "", ""}},  // not alone: one quote character
      {"1,2,3,4,5,6,7,8", {"1", "2", "3", "4", "5", "6"}},  // after the sixth: ignored
      {"", {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Fields(c.value), c.expected) << c.value;
}

// ReadTextBlock returns a heap buffer that the caller releases with MemFree, so the text is copied
// before it is freed.
std::string Block(const std::string& script) {
  char* block = ReadTextBlock(script.c_str());
  std::string text = block;
  MemFree(block);
  return text;
}

TEST(ScriptTextBlock, BracesTrailingBlanksAndEnd) {
  // Trailing blanks are dropped but leading ones stay. Every line ends in "\r\n", and the "}" line
  // ends the block, so "Title=X" is not part of it.
  EXPECT_EQ(Block("{\nLine one   \n  two\n}\nTitle=X"), "Line one\r\n  two\r\n");
  EXPECT_EQ(Block("{\n{\nA\n{\n}"), "A\r\n{\r\n");  // "{" skipped only before text
  EXPECT_EQ(Block("A\nB"), "A\r\nB\r\n");          // the comment's end ends the block
  // A block that closes at once is empty.
  EXPECT_EQ(Block("}"), "");
}

TEST(ScriptTextBlock, SplitLinesJoinAndLimitHolds) {
  std::string longLine(5000, 'y');
  // A 5000-character line, which the line reader splits, comes back joined as one line.
  EXPECT_EQ(Block(longLine + "\n}"), longLine + "\r\n");
  std::string many;
  // 2000 lines of 60 characters plus "\r\n" would be 124000 bytes. The cap keeps whole 62-byte
  // lines only: 1056 lines, which is 65472 bytes.
  for (int i = 0; i < 2000; i++) many += std::string(60, 'z') + "\n";
  std::string text = Block(many);
  EXPECT_LE(text.size(), 65531u);
  EXPECT_EQ(text.size() % 62, 0u);  // whole lines only
  EXPECT_GT(text.size(), 65531u - 62);
}

TEST(ScriptCommands, SilentAndOverwrite) {
  struct {
    int level;
    const char* value;
    int expected;
  } silent[] = {{0, "", 2}, {0, "1", 1}, {0, "0", 0}, {0, "x", 2}, {2, "5", 5}, {1, "0", 1}, {1, "", 1}};
  // From level 0, an empty or non-numeric value gives 2 and a digit gives that digit. From level
  // 2, "5" gives 5. At level 1 neither row changes the level.
  for (auto& c : silent) EXPECT_EQ(SilentLevelAfter(c.level, c.value), c.expected) << c.value;

  struct {
    const char* value;
    bool all, skip;
  } overwrite[] = {{"", true, false}, {"1", true, false}, {"0", false, false}, {"2", false, true}};
  for (auto& c : overwrite) {
    // Both flags start at the opposite of the expected result, so each row proves that
    // ApplyOverwrite writes them. Empty or "1" sets all, "0" clears both, and "2" sets skip.
    bool all = !c.all, skip = !c.skip;
    ApplyOverwrite(c.value, &all, &skip);
    EXPECT_EQ(all, c.all) << c.value;
    EXPECT_EQ(skip, c.skip) << c.value;
  }
  bool all = true, skip = false;
  ApplyOverwrite("3", &all, &skip);  // anything else changes nothing
  EXPECT_TRUE(all);
  EXPECT_FALSE(skip);
}

TEST(ScriptCommands, PathRules) {
  struct {
    const char* value;
    const char* programFiles;
    const char* expected;
  } cases[] = {
      {"Tools\\App", "C:\\Program Files", "C:\\Program Files\\Tools\\App"},
      {"Tools\\App", "C:\\Program Files\\", "C:\\Program Files\\Tools\\App"},
      {"Tools\\App", "", "Tools\\App"},  // no program folder: relative to the current one
      {".\\App", "C:\\Program Files", "App"},
      {"D:\\Apps", "C:\\Program Files", "D:\\Apps"},
      {"\\Apps", "C:\\Program Files", "\\Apps"},
      {"\"C:\\My App\"", "C:\\Program Files", "C:\\My App"},
      {"\"Tools\"", "C:\\PF", "C:\\PF\\Tools"},
  };
  // A relative value is joined to the program folder with exactly one backslash. A ".\" prefix is
  // dropped and the rest stays relative. A drive or a leading backslash keeps the value as given,
  // and surrounding quotes are removed.
  char out[kNameSize];
  for (auto& c : cases) {
    ASSERT_TRUE(ResolveScriptPath(c.value, c.programFiles, out)) << c.value;
    EXPECT_STREQ(out, c.expected) << c.value;
  }
  // A 1024-character value is refused, while 1023 characters pass when there is no folder to join.
  EXPECT_FALSE(ResolveScriptPath(std::string(1024, 'a').c_str(), "C:\\PF", out));
  EXPECT_TRUE(ResolveScriptPath(std::string(1023, 'a').c_str(), "", out));
  // Too long together with the program folder: the value is not appended.
  ASSERT_TRUE(ResolveScriptPath(std::string(1020, 'a').c_str(), "C:\\PF", out));
  // The folder plus its backslash is 6 characters, and 6 + 1020 is too long to fit with the value.
  EXPECT_STREQ(out, "C:\\PF\\");
}

TEST(ScriptCommands, TempModeQuestion) {
  char question[2049], title[512];
  // Without a comma, "@" separates the question from the title. "\n" becomes a line break and "\\"
  // becomes a single backslash.
  SplitTempQuestion("Continue?@Setup", question, title);
  EXPECT_STREQ(question, "Continue?");
  EXPECT_STREQ(title, "Setup");
  SplitTempQuestion("Line1\\nLine2,Title", question, title);
  EXPECT_STREQ(question, "Line1\nLine2");
  EXPECT_STREQ(title, "Title");
  SplitTempQuestion("a\\\\b@c,d", question, title);  // with a comma the "@" does not split
  EXPECT_STREQ(question, "a\\b@c");
  EXPECT_STREQ(title, "d");
  SplitTempQuestion("Only a question", question, title);
  EXPECT_STREQ(question, "Only a question");
  EXPECT_STREQ(title, "");
  SplitTempQuestion(std::string(3000, 'q').c_str(), question, title);
  // The question is cut to 2048 characters, which fills its 2049-byte buffer including the
  // terminator.
  EXPECT_EQ(strlen(question), 2048u);
}

// Exactly three names count as existing. Because "My" and "My App\run.exe" both exist, the longest
// existing prefix must be preferred.
bool FakeExists(const char* name) {
  return !strcmp(name, "app.exe") || !strcmp(name, "My App\\run.exe") || !strcmp(name, "My");
}

TEST(ScriptCommands, ShortcutParts) {
  // Only the first letter matters and its case is ignored. An empty or unknown kind gives 'D'.
  EXPECT_EQ(ShortcutKind("p"), 'P');
  EXPECT_EQ(ShortcutKind("Start"), 'S');
  EXPECT_EQ(ShortcutKind("t"), 'T');
  EXPECT_EQ(ShortcutKind(""), 'D');
  EXPECT_EQ(ShortcutKind("x"), 'D');

  struct {
    const char* field2;
    const char* target;
    const char* args;
  } cases[] = {
      {"app.exe", "app.exe", ""},
      {"\"C:\\A B\\x.exe\" -q", "C:\\A B\\x.exe", " -q"},
      {"\"C:\\A B\\x.exe", "C:\\A B\\x.exe", ""},
      {"app.exe   -a -b", "app.exe", "-a -b"},
      {"app.exe/x", "app.exe", "/x"},
      {"My App\\run.exe /s", "My App\\run.exe", "/s"},  // the longest existing target wins
      {"none.exe -a", "none.exe -a", ""},
  };
  char target[kNameSize], args[kNameSize];
  for (auto& c : cases) {
    // A quoted target ends at its closing quote, and its arguments keep their leading blank. An
    // unquoted target ends at the longest existing prefix or at "/", and the blanks before its
    // arguments are dropped. When no prefix exists, the whole field is the target.
    SplitShortcutTarget(c.field2, FakeExists, target, args);
    EXPECT_STREQ(target, c.target) << c.field2;
    EXPECT_STREQ(args, c.args) << c.field2;
  }

  char name[kNameSize];
  // An empty name takes the target's last component after "\" or "/" and adds ".lnk". A given name
  // gets ".lnk" unless it already ends with it in any case.
  ShortcutFileName("", "app.exe", name);
  EXPECT_STREQ(name, "app.exe.lnk");
  ShortcutFileName("My Tool", "app.exe", name);
  EXPECT_STREQ(name, "My Tool.lnk");
  ShortcutFileName("Tool.LNK", "app.exe", name);
  EXPECT_STREQ(name, "Tool.LNK");
  ShortcutFileName("", "bin\\sub/app", name);
  EXPECT_STREQ(name, "app.lnk");
}

TEST(CommandLine, TailAndSilentSwitch) {
  struct {
    const char* line;
    const char* tail;
    bool silent;
  } cases[] = {
      {"setup.exe /s", " /s", true},
      {"\"C:\\a b\\setup.exe\" -S", " -S", true},
      {"setup.exe x/s", " x/s", true},
      {"setup.exe/s", "/s", true},
      {"setup.exe -sx", " -sx", false},
      {"setup.exe a-s", " a-s", false},
      {"setup.exe \"a /s\"", " \"a /s\"", false},
      {"setup.exe \"a\" /s", " \"a\" /s", true},
      {"setup.exe    ", "", false},  // only blanks: no tail
      {"\"C:\\setup.exe /s", "", false},  // no closing quote: no arguments at all
      {"setup.exe", "", false},
      {"\"setup.exe\"", "", false},
      {"setup.exe -s /S", " -s /S", true},
      {"setup.exe /s2", " /s2", false},
  };
  char tail[kNameSize];
  for (auto& c : cases) {
    // The flag starts at the opposite of the expected result, so a row passes only if
    // ParseCommandLine writes it.
    bool silent = !c.silent;
    // The tail is everything after the program name, including its leading blank. A "/s" counts
    // even when glued to the text before it, but "-s" counts only at the start of a token. The
    // switch must end at a blank or at the end of the line, and it counts only outside quotes.
    ParseCommandLine(c.line, tail, &silent);
    EXPECT_STREQ(tail, c.tail) << c.line;
    EXPECT_EQ(silent, c.silent) << c.line;
  }
  bool silent = false;
  ParseCommandLine(("a.exe " + std::string(2000, 'x')).c_str(), tail, &silent);
  // The tail, a blank plus 2000 characters, is cut to 1023 characters.
  EXPECT_EQ(strlen(tail), 1023u);
}

TEST(RunProgramCommand, ProgramAndParameters) {
  struct {
    const char* command;
    const char* program;
    const char* params;
  } cases[] = {
      {"setup.exe /s", "setup.exe", "/s"},
      {"\"C:\\My App\\setup.exe\" /q x", "C:\\My App\\setup.exe", " /q x"},
      {"\"C:\\My App\\setup.exe", "C:\\My App\\setup.exe", ""},
      {"readme.txt", "readme.txt", ""},
      {"setup/s", "setup", "/s"},
      {"install.inf", "install.inf", ""},
  };
  char program[kNameSize], params[2048];
  for (auto& c : cases) {
    // A quoted program keeps the blank before its parameters. An unquoted one ends at a blank or
    // "/", and the single blank that separates it is dropped.
    ASSERT_TRUE(SplitProgramCommand(c.command, program, params, sizeof(params)));
    EXPECT_STREQ(program, c.program) << c.command;
    EXPECT_STREQ(params, c.params) << c.command;
  }
  // A command near the limit keeps all of its parameters once the tail is appended.
  std::string longCommand = "setup.exe " + std::string(1000, 'p') + " /s";
  ASSERT_TRUE(SplitProgramCommand(longCommand.c_str(), program, params, sizeof(params)));
  // The 1000 characters, a blank and "/s" make 1003 characters of parameters.
  EXPECT_EQ(strlen(params), 1003u);
  // An empty command yields no program, so the call fails.
  EXPECT_FALSE(SplitProgramCommand("", program, params, sizeof(params)));

  char command[2048] = "setup.exe";
  // A blank is inserted only when the tail does not already begin with one, and an empty tail
  // leaves the command unchanged.
  AppendCommandTail(command, sizeof(command), "/s");
  EXPECT_STREQ(command, "setup.exe /s");
  strcpy(command, "setup.exe");
  AppendCommandTail(command, sizeof(command), " /s");
  EXPECT_STREQ(command, "setup.exe /s");
  AppendCommandTail(command, sizeof(command), "");
  EXPECT_STREQ(command, "setup.exe /s");
}

TEST(Progress, Percentage) {
  struct {
    int64 total, done;
    int expected;
  } cases[] = {{6, 3, 50}, {0, 0, 0}, {0, 5, 0}, {6, 7, 100}, {3000000, 1500000, 50},
               {100, 100, 100}, {int64(10) << 32, int64(5) << 32, 50}, {200, 1, 0}};
  // The result is done times 100 over total, rounded down: 1 of 200 gives 0. A total of 0 gives 0,
  // done beyond total is capped at 100, and the 10 << 32 row needs 64-bit arithmetic.
  for (auto& c : cases) EXPECT_EQ(ProgressPercent(c.total, c.done), c.expected) << c.done;
}

TEST(Destination, ValueNameAndRootGuard) {
  char name[kNameSize];
  // Each ":", "\" and "/" becomes "%", so "C:\" turns into "C%%".
  DestinationValueName("C:\\App/x", name, sizeof(name));
  EXPECT_STREQ(name, "C%%App%x");
  struct {
    const char* path;
    bool root;
  } cases[] = {{"C:\\", true},          {"C:", true},           {"C:\\Apps", false},
               {"\\\\srv\\share\\", true}, {"\\\\srv\\share", true}, {"\\\\srv\\share\\d", false},
               {"\\", true},            {"\\dir\\x", false}};
  // A drive with or without a backslash, a share of a server with or without a trailing backslash,
  // and a lone "\" are roots. A folder below any of them is not.
  for (auto& c : cases) EXPECT_EQ(IsRootFolder(c.path), c.root) << c.path;
}

TEST(Destination, DeleteMaskThatLeavesTheFolder) {
  struct {
    const char* mask;
    bool leaves;
  } cases[] = {{"*.old", false},         {"sub\\*.old", false},      {"sub/x..y", false},
               {".\\x.tmp", false},      {"..x\\*", false},          {"...config", false},
               {"..\\*.txt", true},      {"sub\\..\\..\\x", true}, {"../x", true},
               {"..", true},             {"... \\x", true},           {"sub\\.. ", true},
               {"\\Windows\\*", true}, {"/etc", true},              {"C:\\x\\*", true},
               {"C:x", true},            {"a.txt:stream", true}};
  // A mask leaves the folder when a component is two or more dots, possibly followed by blanks,
  // when it starts with a separator, or when it holds any ":". Names that merely begin with dots,
  // such as "..x" or "...config", stay inside.
  for (auto& c : cases) EXPECT_EQ(DeleteMaskLeavesFolder(c.mask), c.leaves) << c.mask;
}

std::string ToHtml(const std::string& text) {
  // TextToHtml rewrites the buffer in place and lengthens the text, so the buffer reserves six
  // bytes for each input byte plus 256 for the style prefix.
  std::vector<char> buffer(text.size() * 6 + 256);
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  TextToHtml(buffer.data());
  return buffer.data();
}

std::string Plain(const std::string& text) {
  // FallbackPlainText returns a heap buffer that is released with MemFree after copying.
  char* plain = FallbackPlainText(text.c_str());
  std::string result = plain;
  MemFree(plain);
  return result;
}

// This is the style prefix that TextToHtml puts in front of converted text.
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

TEST(TextView, PlainTextToHtml) {
  // A run of n blanks becomes one blank followed by n-1 "&nbsp;". Likewise n consecutive "\r\n"
  // become n-1 "<br>", so a single line end stays as it is.
  EXPECT_EQ(ToHtml("a  b"), kStyle + "a &nbsp;b");
  EXPECT_EQ(ToHtml("a   b"), kStyle + "a &nbsp;&nbsp;b");
  EXPECT_EQ(ToHtml("p1\r\n\r\np2"), kStyle + "p1<br>p2");
  EXPECT_EQ(ToHtml("p1\r\n\r\n\r\np2"), kStyle + "p1<br><br>p2");
  EXPECT_EQ(ToHtml("l1\r\nl2"), kStyle + "l1\r\nl2");
  EXPECT_EQ(ToHtml("<b>&"), kStyle + "<b>&");  // nothing is escaped
}

std::string Document(const std::string& text, bool utf8) {
  // Six bytes for each input byte plus 512 leave room for the html tags, the head and the style.
  std::vector<char> doc(text.size() * 6 + 512);
  ComposeHtmlDocument(text.c_str(), utf8, doc.data());
  return doc.data();
}

TEST(TextView, BrowserDocument) {
  const std::string head =
      "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
  // A text of its own "<html>" (after blanks, any case) gets no second one and no end tag.
  EXPECT_EQ(Document("  <HTML><b>x</b></html>", true), "<html>" + head + "<b>x</b></html>");
  // Without utf8 no head is added.
  EXPECT_EQ(Document("<b>x</b>", false), "<html><b>x</b></html>");
  // Plain text: the whole document goes through TextToHtml.
  EXPECT_EQ(Document("a  b\r\n\r\nc", false), kStyle + "<html>a &nbsp;b<br>c</html>");
}

TEST(TextView, ClosingTagDecidesHtml) {
  EXPECT_TRUE(HasClosingTag("x <b>y</b>"));
  // "<br>" has no "</", so it does not count as a closing tag.
  EXPECT_FALSE(HasClosingTag("a<br>b"));
  EXPECT_FALSE(HasClosingTag("</ this is a long text >"));  // ">" beyond offset 19
  EXPECT_TRUE(HasClosingTag("</abcdefghijklmnopq>"));       // ">" at offset 19
  EXPECT_FALSE(HasClosingTag("</abcdefghijklmnopqr>"));
}

TEST(TextView, PlainTextFallback) {
  // Each paragraph ends in a blank line. An entity is dropped and the blanks around it merge into
  // one. Style content and tags vanish, and runs of blanks collapse.
  EXPECT_EQ(Plain("<p>One</p><p>Two</p>"), "One\r\n\r\nTwo\r\n\r\n");
  EXPECT_EQ(Plain("Fish &amp; chips</b>"), "Fish chips");
  EXPECT_EQ(Plain("a    b</b>"), "a b");
  EXPECT_EQ(Plain("<style>x{}</style>text</i>"), "text");
  EXPECT_EQ(Plain("a\r\nb</i>"), "a b");  // line ends in HTML are blanks
  // Plain text goes through the HTML conversion first: blank lines become line breaks.
  EXPECT_EQ(Plain("Para one\r\n\r\nPara two"), "Para one\r\nPara two");
  // "x  y" first becomes "x &nbsp;y", and the entity then collapses with the blank to give "x y".
  EXPECT_EQ(Plain("x  y"), "x y");
  // Only "<br>" and no closing tag: plain text, its line ends still converted.
  EXPECT_EQ(Plain("a<br>b\r\n\r\nc"), "a\r\nb\r\nc");
}

// The module's string-table resource holds exactly the texts of the string table.
TEST(StringResource, MatchesStringTable) {
  // ZOP_SOURCE_DIR must be defined when compiling, so the test can find the source tree.
  std::ifstream file(std::string(ZOP_SOURCE_DIR) + "/shell/res/strings.rc");
  ASSERT_TRUE(file.good());
  std::stringstream all;
  all << file.rdbuf();
  std::string text = all.str();
  int count = 0;
  size_t pos = 0;
  // An entry is a line that starts with two blanks and an id beginning with "1". Adding 3 puts pos
  // on that digit for atoi.
  while ((pos = text.find("\n  1", pos)) != std::string::npos) {
    pos += 3;
    int id = atoi(text.c_str() + pos);
    size_t open = text.find('"', pos);
    std::string value;
    size_t i = open + 1;
    for (;; i++) {
      // Inside quotes, a doubled quote yields one quote and "\n" yields a line break. Every other
      // character, including other backslash pairs, is copied as it stands.
      if (text[i] == '"' && text[i + 1] == '"') {
        value += '"';
        i++;
      } else if (text[i] == '"') {
        break;
      } else if (text[i] == '\\' && text[i + 1] == 'n') {
        value += '\n';
        i++;
      } else {
        value += text[i];
      }
    }
    const char* expected = StringTableText(id);
    ASSERT_NE(expected, nullptr) << id;
    EXPECT_EQ(value, expected) << id;
    count++;
    // The next search resumes at the closing quote, so quoted text is never taken for the start of
    // an entry.
    pos = i;
  }
  int tableCount = 0;
  // Counting the ids from 100 to 155 that have text ensures the resource has no fewer entries than
  // the table.
  for (int id = 100; id <= 155; id++)
    if (StringTableText(id) != nullptr) tableCount++;
  EXPECT_EQ(count, tableCount);
}

}  // namespace
