// The script read as the module reads it, line by line, with the reader's notes.
#include "console/script_reading.h"

#include <string.h>

#include <algorithm>

#include "fsys/textconv.h"

namespace {

// The variables of a usual Windows installation, with typical values.
const struct {
  // WindowsVariable looks names up without regard to case; NearVariable searches in table order,
  // so an earlier entry wins a tie.
  const char* name;
  const char* value;
} kWindowsVariables[] = {
    {"ALLUSERSPROFILE", "C:\\ProgramData"},
    {"APPDATA", "C:\\Users\\User\\AppData\\Roaming"},
    {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
    {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
    {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
    {"COMPUTERNAME", "PC"},
    {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
    {"HOMEDRIVE", "C:"},
    {"HOMEPATH", "\\Users\\User"},
    {"LOCALAPPDATA", "C:\\Users\\User\\AppData\\Local"},
    {"NUMBER_OF_PROCESSORS", "4"},
    {"OS", "Windows_NT"},
    {"PROCESSOR_ARCHITECTURE", "AMD64"},
    {"ProgramData", "C:\\ProgramData"},
    {"ProgramFiles", "C:\\Program Files"},
    {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
    {"ProgramW6432", "C:\\Program Files"},
    {"PUBLIC", "C:\\Users\\Public"},
    {"sfxname", "C:\\Users\\User\\Downloads\\setup.exe"},
    {"SystemDrive", "C:"},
    {"SystemRoot", "C:\\Windows"},
    {"TEMP", "C:\\Users\\User\\AppData\\Local\\Temp"},
    {"TMP", "C:\\Users\\User\\AppData\\Local\\Temp"},
    {"USERDOMAIN", "PC"},
    {"USERNAME", "User"},
    {"USERPROFILE", "C:\\Users\\User"},
    {"windir", "C:\\Windows"},
};

// One scan of the lines as a pass runs them: the silent level and the overwrite modes.
void RunModes(ScriptReading& reading, bool firstPass) {
  // Lines are scanned in script order, so each Silent or Overwrite line acts on the state left by
  // earlier ones; the state carries over from the first call to the second.
  for (ReadLine& line : reading.lines) {
    if (line.command == KW_SILENT)
      reading.silentLevel = SilentLevelAfter(reading.silentLevel, line.value.c_str());
    // Only on the first pass, and only while no Silent line has set a level, does TempMode raise
    // level 0 to 2.
    if (line.command == KW_TEMPMODE && firstPass && reading.silentLevel == 0)
      reading.silentLevel = 2;
    if (line.command == KW_OVERWRITE)
      ApplyOverwrite(line.value.c_str(), &reading.overwriteAll, &reading.skipAll);
  }
}

}  // namespace

// An edit distance that also counts a swap of adjacent letters as one edit, kept in three rows
// (two back, previous, current). Example: "windri" against "windir" costs 1, the swap of "ri".
size_t WordDistance(const std::string& a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  size_t m = strlen(b);
  std::vector<size_t> prev2(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; j++) prev[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    cur[0] = i;
    for (size_t j = 1; j <= m; j++) {
      size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      cur[j] = std::min(std::min(prev[j] + 1, cur[j - 1] + 1), prev[j - 1] + cost);
      // The swap step: when the last two letters of both prefixes are crossed, going back two rows
      // costs one edit.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1]))
        cur[j] = std::min(cur[j], prev2[j - 2] + 1);
    }
    prev2 = prev;
    prev = cur;
  }
  // After the loop, prev holds the last row; for an empty a it is still the start row, so the
  // distance is strlen(b).
  return prev[m];
}

const char* WindowsVariable(const char* name) {
  for (const auto& v : kWindowsVariables)
    if (CompareNoCase(v.name, name) == 0) return v.value;
  return nullptr;
}

const char* NearVariable(const char* name) {
  const char* best = nullptr;
  // A name of 6 or more letters accepts up to 2 edits, a shorter one 1, since the test is strict.
  // Example: "TMEP" is 1 from both TEMP and TMP, and TEMP wins by coming first.
  size_t bestDistance = strlen(name) >= 6 ? 3 : 2;
  for (const auto& v : kWindowsVariables) {
    size_t d = WordDistance(name, v.name);
    if (d < bestDistance) {
      best = v.name;
      bestDistance = d;
    }
  }
  return best;
}

const char* NoteList::Variable(const char* name) { return WindowsVariable(name); }

bool NoteList::Has(ScriptNote note) const {
  for (const ReaderNote& n : notes)
    if (n.note == note) return true;
  return false;
}

int ScriptReading::Last(ScriptKeyword command) const {
  int last = 0;
  for (const ReadLine& line : lines)
    if (line.command == command) last = line.number;
  return last;
}

ScriptReading ReadScript(const std::string& script) {
  ScriptReading reading;
  std::string text(script.c_str());  // the module's comment ends at a zero byte
  std::vector<char> keyword(kScriptLineSize), value(kScriptLineSize);
  int number = 1;
  // Each turn reads one line at p; ParseScriptLine returns the start of the next line, or null at
  // the end.
  for (const char* p = text.c_str(); p != nullptr && *p != 0;) {
    ReadLine line;
    NoteList notes;
    line.number = number;
    line.offset = static_cast<size_t>(p - text.c_str());
    const char* next = ParseScriptLine(p, keyword.data(), value.data(), &line.hasEquals,
                                       &line.split, &notes);
    // The keyword is copied out here because ReadRawLine below reuses the same buffer for the raw
    // line.
    line.keyword = keyword.data();
    line.value = value.data();
    bool split = false;
    ReadRawLine(p, keyword.data(), &split);
    const char* equals = strchr(keyword.data(), '=');
    // written is the raw text after the first '=', without variable expansion; it stays empty on a
    // line with no '='.
    if (equals != nullptr) line.written = equals + 1;
    line.command = MatchKeyword(line.keyword.c_str());
    line.notes = notes.notes;
    bool takesBlock = line.command == KW_LICENSE || (line.command == KW_TEXT && !line.hasEquals);
    // A block is read from the line after its command; a License or bare Text with nothing after
    // it gets an open-block note instead, with blockEnd at the script's end.
    if (takesBlock && next != nullptr) {
      NoteList blockNotes;
      char* block = ReadTextBlock(next, &blockNotes);
      if (block != nullptr) line.block = block;
      MemFree(block);
      line.hasBlock = true;
      line.blockNotes = blockNotes.notes;
      line.blockEnd = blockNotes.blockEnd != nullptr
                          ? static_cast<size_t>(blockNotes.blockEnd - text.c_str())
                          : text.size();
    } else if (takesBlock) {
      line.hasBlock = true;
      line.blockEnd = text.size();
      line.blockNotes.push_back({SN_BLOCK_OPEN, ""});
    }
    // A split line's remainder comes next and keeps the same number.
    if (!line.split) number++;
    reading.lines.push_back(line);
    p = next;
  }
  // A block holds the lines after its command up to its "}" line.
  for (size_t i = 0; i < reading.lines.size(); i++) {
    const ReadLine& owner = reading.lines[i];
    if (!owner.hasBlock) continue;
    for (size_t j = i + 1; j < reading.lines.size(); j++) {
      ReadLine& inner = reading.lines[j];
      // Lines before blockEnd belong to the block, as does the "}" line that starts exactly at
      // blockEnd; the first line past that ends the search. A blockOwner already set is kept, so
      // the earliest block holding a line owns it.
      bool closing = inner.offset == owner.blockEnd && inner.keyword[0] == '}';
      if (inner.offset >= owner.blockEnd && !closing) break;
      if (inner.blockOwner == 0) inner.blockOwner = owner.number;
    }
  }
  // The passes: the first sets the modes with TempMode's level, the later ones repeat it.
  RunModes(reading, true);
  RunModes(reading, false);
  return reading;
}
