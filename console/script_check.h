// zop sfx's check of an installer script: every line that the module ignores, or reads
// differently from what its text suggests, gives a warning with a hint. The lines are
// read by the module's own reader (console/script_reading.h).
#pragma once
#include <string>
#include <vector>

struct ScriptWarning {
  int line;          // from 1; 0: the script as a whole
  std::string text;  // "... (did you mean Overwrite?)"
};

// The names the archive will hold ("docs\readme.txt"), for the checks of programs and
// shortcut targets; when not known, those checks are left out.
struct ArchiveNames {
  bool known = false;
  std::vector<std::string> names;
  // Whether the archive holds a file of that name ("\" or "/", any case).
  bool HasFile(const std::string& name) const;
};

// The names zop sfx stores for the paths given (relative to each one's parent folder).
ArchiveNames NamesOfPaths(const std::vector<std::string>& paths);

std::vector<ScriptWarning> CheckScript(const std::string& script, const ArchiveNames& archive);

// The summary that zop l prints after an installer's script: destination, silent level,
// overwrite mode, licence, programs run, deletions and shortcuts, one line each.
std::vector<std::string> SummarizeScript(const std::string& script);

// Internal parts of the check, one file each.
struct ScriptReading;
struct ReadLine;
using WarningList = std::vector<ScriptWarning>;
// Unknown keywords and the lines of text blocks that are commands too.
void CheckKeyword(const ReadLine& line, WarningList& out);
// The bytes of the script: code page, zero bytes, line lengths.
void CheckBytes(const std::string& script, WarningList& out);
// HTML of Text and License that the installer's own text view leaves out.
void CheckFormattedText(int line, const char* command, const std::string& text, WarningList& out);
// The values of the commands.
void CheckCommand(const ScriptReading& reading, const ReadLine& line, const ArchiveNames& archive,
                  WarningList& out);
