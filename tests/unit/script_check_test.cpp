// zop sfx's script check: a table of script lines, each with the warning it must give or
// none; and the summary that zop l prints for an installer's script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/script_check.h"

namespace {

using namespace std::string_literals;

struct Case {
  std::string script;
  const char* archive;  // the installer's files, "|" between them; null: not known
  int line;             // the line of the warning, counted in script; 0: the whole script
  const char* warning;  // a part of the warning's text; null: no warning at all
};

// A null list leaves known unset, so checks that need the archive's contents are skipped:
// "Setup=notepad.exe a.txt" warns with "a.txt" but not with null. An empty string sets known with
// no names, so any program or target the script names is missing from the archive.
ArchiveNames Names(const char* list) {
  ArchiveNames names;
  if (list == nullptr) return names;
  names.known = true;
  std::string all = list;
  // Cuts at each "|": "bin\\app.exe|a.txt" gives two names. "a||b" gives an empty name in the
  // middle, but a trailing bar adds none, because start then reaches the end and the loop stops.
  for (size_t start = 0; start < all.size();) {
    size_t bar = all.find('|', start);
    // The last piece has no bar after it, so it runs to the end of the string.
    if (bar == std::string::npos) bar = all.size();
    names.names.push_back(all.substr(start, bar - start));
    start = bar + 1;
  }
  return names;
}

// Writes one "line: text" row per warning. With no warnings it returns "(no warning)", so a
// failure message is never blank.
std::string Shown(const std::vector<ScriptWarning>& warnings) {
  std::string text;
  for (const ScriptWarning& w : warnings) text += std::to_string(w.line) + ": " + w.text + "\n";
  return text.empty() ? "(no warning)" : text;
}

TEST(ScriptCheck, EachLineGivesItsWarningOrNone) {
  const Case cases[] = {
      // Keywords.
      {"Overwite=1", nullptr, 1, "unknown keyword \"Overwite\": the line is ignored (did you mean Overwrite?)"},
      {"Slient", nullptr, 1, "did you mean Silent?"},
      {"Path =C:\\App", nullptr, 1, "blanks around a keyword belong to it: did you mean Path?"},
      {"Silent 1", nullptr, 1, "a keyword ends at \"=\": did you mean Silent=1?"},
      {"Over=1", nullptr, 1, "written in full: did you mean Overwrite?"},
      {"SilentMode=1", nullptr, 1, "whole words: did you mean Silent?"},
      {"Colour=blue", nullptr, 1, "unknown keyword \"Colour\": the line is ignored"},
      {"; install into Program Files", nullptr, 1, "the script has no comments"},
      {"{", nullptr, 1, "outside a text block is ignored"},
      {"=value", nullptr, 1, "a line without a keyword"},
      {"  =value", nullptr, 1, "a line without a keyword"},
      {"path=C:\\App\n\n   \nTITLE=Setup", nullptr, 0, nullptr},  // any case; blank lines
      {"\xEF\xBB\xBFTitle=Setup", nullptr, 1, "byte order mark"},
      {"ExtSign=abc", nullptr, 1, "ExtSign is ignored"},
      // Silent and Overwrite.
      {"Silent", nullptr, 1, "Silent without a value is level 2"},
      {"Silent=yes", nullptr, 1, "does not begin with a digit: level 2"},
      {"Silent=10", nullptr, 1, "only the first digit counts: this is Silent=1"},
      {"Silent=5", nullptr, 1, "level 5 acts as level 2"},
      {"Silent=0\nSilent=1", nullptr, 1, "no effect: Silent=1 (line 2)"},
      {"Silent=1\nSilent=1", nullptr, 0, nullptr},
      {"Silent=2", nullptr, 0, nullptr},
      {"Overwrite=yes", nullptr, 1, "changes nothing: its first character must be 0"},
      {"Overwrite=12", nullptr, 1, "only the first character counts: this is Overwrite=1"},
      {"Overwrite\nOverwrite=2\nOverwrite=0", nullptr, 0, nullptr},
      // Path.
      {"Path=%LOCALAPPDTA%\\App", nullptr, 1, "%LOCALAPPDTA% is no variable of Windows: it stays as written (did you mean %LOCALAPPDATA%?)"},
      {"Path=%LOCALAPPDATA%\\App", nullptr, 0, nullptr},
      {"Path=Example App", nullptr, 0, nullptr},
      {"Path=.\\App", nullptr, 0, nullptr},
      {"Path=\\\\server\\share\\App", nullptr, 0, nullptr},
      {"Path=/opt/app", nullptr, 1, "\"/\" does not begin a full or relative folder"},
      {"Path=./App", nullptr, 1, "\"/\" does not begin"},
      {"Path=C:App", nullptr, 1, "did you mean C:\\App?"},
      {"Path=", nullptr, 1, "the program folder itself"},
      {"Path= C:\\App", nullptr, 1, "begins or ends with a blank"},
      {"Path=C:\\App|New", nullptr, 1, "Windows does not allow"},
      {"Path=C:\\App\nTempMode\nSetup=a.exe", nullptr, 1, "TempMode (line 2) replaces the destination"},
      {"Title=Setup", nullptr, 0, "no Path: the files go to the folder"},
      {"Path=C:\\App\nSavePath", nullptr, 0, nullptr},
      {"Path=C:\\App\nSavePath=yes", nullptr, 2, "SavePath takes no value"},
      // Programs.
      {"Setup=app.exe --first-run", "app.exe", 0, nullptr},
      {"Setup=App.EXE", "app.exe", 0, nullptr},
      {"Setup=\"My App\\app.exe\" --go", "My App\\app.exe", 0, nullptr},
      {"Setup=bin/app.exe", "bin\\app.exe", 1, "a \"/\" after the program's name begins its arguments: this runs \"bin\" with \"/app.exe\""},
      {"Setup=setup/s", "setup", 0, nullptr},
      {"Setup=tools\\migrate --x", "tools\\migrate.exe", 1, "(did you mean tools\\migrate.exe?)"},
      {"Setup=notepad.exe a.txt", "a.txt", 1, "the program notepad.exe is not in the archive"},
      {"Setup=notepad.exe a.txt", nullptr, 0, nullptr},  // without the files: not checked
      {"Setup=%windir%\\notepad.exe", "", 0, nullptr},
      {"Setup=", nullptr, 1, "runs nothing"},
      {"Presetup=tools\\stop --before", "tools\\stop.exe", 0, nullptr},
      {"Presetup=stop.exe", "", 1, "runs only when the destination already holds it"},
      {"Setup=\"app.exe --go", "app.exe", 1, "the quote is not closed"},
      {"Setup=" + std::string(1014, 'a'), nullptr, 1, "1014 characters or more is not run"},
      // Delete.
      {"Delete=cache\\*.tmp", nullptr, 0, nullptr},
      {"Delete=..\\*.txt", nullptr, 1, "reaches outside the destination"},
      {"Delete=C:\\Windows\\*.log", nullptr, 1, "reaches outside the destination"},
      {"Path=C:\\\nDelete=*.tmp", nullptr, 2, "the destination C:\\ is a root"},
      {"Delete=", nullptr, 1, "Delete without a mask deletes nothing"},
      // Shortcut.
      {"Shortcut=P,app.exe,Folder,Starts the app,App", "app.exe", 0, nullptr},
      {"Shortcut=Programs,app.exe,,,App", "app.exe", 0, nullptr},
      {"Shortcut=P,app.exe --safe,,,App (safe)", "app.exe", 0, nullptr},
      {"Shortcut=Startup,app.exe,,,App", "app.exe", 1, "\"Startup\" is S: the Start menu"},
      {"Shortcut=X,app.exe,,,App", "app.exe", 1, "the kind \"X\" is none of S, P, T and D: D: the desktop"},
      {"Shortcut=,app.exe,,,App", "app.exe", 1, "the kind (field 1) is empty"},
      {"Shortcut=P,app.exe,Folder,My App", "app.exe", 1, "the name (field 5) is empty: the shortcut is named app.exe.lnk"},
      {"Shortcut=P,missing.exe,,,App", "", 1, "the target missing.exe is not in the archive"},
      {"Shortcut=P", nullptr, 1, "the shortcut has no target"},
      {"Shortcut=P,app.exe,,,Apps\\App", nullptr, 1, "only the name part of field 5"},
      {"Shortcut=P,app.exe,,,App,icons\\app.ico", nullptr, 1, "stored as written"},
      {"Shortcut=P,app.exe,,,App,C:\\icons\\app.ico", nullptr, 0, nullptr},
      {"Shortcut=P,app.exe,,,App,,extra", nullptr, 1, "only 6 fields are read: \"extra\" is ignored"},
      {"Shortcut=P,\"app.exe,,,App", nullptr, 1, "double quote without a partner"},
      // TempMode.
      {"TempMode=Install now?@Setup\nSetup=a.exe", nullptr, 0, nullptr},
      {"TempMode=Install, now?@Setup\nSetup=a.exe", nullptr, 1, "\"@\" does not begin the title"},
      {"TempMode=Install now?,Setup,more\nSetup=a.exe", nullptr, 1, "only 2 fields are read"},
      {"TempMode", nullptr, 1, "TempMode without Setup"},
      // Text blocks and formatted text.
      {"License=Terms\n{\nYou agree.\n}", nullptr, 0, nullptr},
      {"License=Terms\n{\n}", nullptr, 1, "the licence's block is empty"},
      {"License=Terms\n{\nYou agree.", nullptr, 1, "the text block is left open"},
      {"License=Terms\n{\nTitle=Terms\n}", nullptr, 3, "this line of the text block of line 1 is also read as the Title command"},
      {"Text\n{\nSilent\n}", nullptr, 3, "also read as the Silent command"},
      {"Silent=1\nLicense=Terms\n{\nYou agree.\n}", nullptr, 2, "Silent=1 skips the licence dialog"},
      {"Text=<b>Hi</b> <img src=\"a.png\">", nullptr, 1, "leaves out <img>"},
      {"Text=<table><tr><td>a</td></tr></table>", nullptr, 1, "leaves out <table>, <td>, <tr>"},
      {"Text=Hello &copy; 2026 &amp; you", nullptr, 1, "&copy; shows as written"},
      {"Text=<html><body><h2>T</h2><p>x &lt; y</p><ul><li>a</li></ul><a href=\"x\">y</a></body></html>", nullptr, 0, nullptr},
      {"Text=R&D, Q&A and a & b", nullptr, 0, nullptr},
      {"Text=<style>p{color:red}</style><p>x</p>", nullptr, 0, nullptr},
      {"Title", nullptr, 1, "Title without \"=\" empties the caption"},
      // The bytes.
      {"Text\n{\n<p>Caf\xC3\xA9</p>\n}", nullptr, 3, "is UTF-8"},
      {"Title=Caf\xE9 W\xE4hlen", nullptr, 0, nullptr},  // Windows-1252
      {"Title=a\x01" "b", nullptr, 1, "a control character (byte 1)"},
      {"Title=X\0Setup=y"s, nullptr, 1, "a zero byte ends the script here"},
      {"Title=" + std::string(5000, 'x'), nullptr, 1, "longer than 4095 characters"},
  };
  for (const Case& c : cases) {
    // Only the first 80 characters go into the trace, so the 5000-character Title case and the
    // 1014-character Setup case stay readable.
    SCOPED_TRACE(c.script.substr(0, 80));
    // A Path last, unless the case is about Path or TempMode: a script without either is
    // warned about.
    bool addPath = c.script.find("ath=") == std::string::npos &&
                   c.script.find("ath ") == std::string::npos &&
                   c.script.find("TempMode") == std::string::npos &&
                   !(c.line == 0 && c.warning != nullptr);
    // A script with neither Path nor TempMode gets a whole-script warning, as the "Title=Setup"
    // case expects. Adding "Path=C:\\App" to the other cases keeps that warning out of them.
    // "ath=" and "ath " also match lowercase "path=", "Path =" and SavePath, and those cases are
    // left as written. Putting the line last leaves the line numbers of the case's own lines
    // unchanged.
    std::string script = addPath ? c.script + "\nPath=C:\\App" : c.script;
    // Names is rebuilt for each case, so known is set only when that case lists files.
    std::vector<ScriptWarning> warnings = CheckScript(script, Names(c.archive));
    // With no expected warning, any warning at all fails the case, whatever line it is on.
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings.empty()) << Shown(warnings);
      continue;
    }
    // The case passes when at least one warning has both the expected line and the fragment; other
    // warnings are ignored. For example, "Slient" needs a line-1 warning containing "did you mean
    // Silent?".
    bool found = false;
    for (const ScriptWarning& w : warnings)
      found = found || (w.line == c.line && w.text.find(c.warning) != std::string::npos);
    EXPECT_TRUE(found) << "expected on line " << c.line << ": " << c.warning << "\n"
                       << Shown(warnings);
  }
}

// The script uses CRLF line ends, and its License block spans four lines.
TEST(ScriptCheck, SummaryOfAnInstallersScript) {
  const std::string script =
      "Title=Example\r\n"
      "Path=Example App\r\n"
      "SavePath\r\n"
      "Overwrite=2\r\n"
      "License=Terms\r\n{\r\nYou agree.\r\n}\r\n"
      "Presetup=tools\\stop.exe --before\r\n"
      "Delete=cache\\*.tmp\r\n"
      "Shortcut=P,app.exe,Example,Starts it,Example App\r\n"
      "Shortcut=t,app.exe --tray\r\n"
      "Setup=app.exe --first-run\r\n";
  // The expected lines follow a fixed order of topics, not the script's order. Title gets no line,
  // but Silent does even though the script never sets it. The relative Path "Example App" is shown
  // under %ProgramFiles%. The lowercase "t" shortcut without a name field is shown as Startup,
  // named after its target with the arguments.
  std::vector<std::string> expected = {
      "Destination: %ProgramFiles%\\Example App, the user may choose another; remembered for "
      "the next run (SavePath)",
      "Silent level: 0 (the dialog waits for Install)",
      "Overwrite: keep existing files without asking",
      "Licence: shown, Accept or Decline",
      "Runs before extracting: tools\\stop.exe --before",
      "Deletes: cache\\*.tmp",
      "Shortcut: Programs\\Example\\Example App.lnk -> app.exe",
      "Shortcut: Startup\\app.exe --tray.lnk -> app.exe --tray",
      "Runs after: app.exe --first-run",
  };
  // Whole vectors are compared, so an extra, missing or reordered line fails.
  EXPECT_EQ(SummarizeScript(script), expected);

  // This script uses bare LF line ends and has no Presetup, Delete, Shortcut or Setup, so no Runs,
  // Deletes or Shortcut lines are expected.
  std::vector<std::string> silent = SummarizeScript(
      "Path=%LOCALAPPDATA%\\Notes\nSilent=1\nOverwrite\nLicense=T\n{\nx\n}\n");
  // The count is asserted first, so the test stops before indexing if fewer lines came back.
  ASSERT_EQ(silent.size(), 4u);
  EXPECT_EQ(silent[0], "Destination: %LOCALAPPDATA%\\Notes");
  // Silent=1 is reported as level 1 with no window. The first script had no Silent line and
  // reported level 0.
  EXPECT_EQ(silent[1], "Silent level: 1 (no window)");
  // Overwrite with no value is reported as replacing files; Overwrite=2 above was reported as
  // keeping them.
  EXPECT_EQ(silent[2], "Overwrite: replace existing files without asking");
  // Silent=1 hides the licence: the Licence line says "not shown" and gives Silent=1 as the
  // reason.
  EXPECT_EQ(silent[3], "Licence: not shown (Silent=1)");

  // Only the first two lines are checked here; the size of the result is not asserted.
  std::vector<std::string> temp = SummarizeScript("TempMode\nSetup=setup.exe\n");
  // TempMode replaces the destination with a temporary folder, so no Path is involved.
  EXPECT_EQ(temp[0], "Destination: a new temporary folder (TempMode), deleted after Setup has ended");
  // TempMode without a Silent line is reported as level 2, where a script with a Path and no
  // Silent is reported as level 0.
  EXPECT_EQ(temp[1], "Silent level: 2 (the dialog is shown and starts by itself)");
}

}  // namespace
