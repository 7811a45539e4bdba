// The script check's look at each command's value, read with the module's own functions.
#include <string.h>

#include <string>

#include "console/script_check.h"
#include "console/script_reading.h"
#include "fsys/textconv.h"

namespace {

// At or above this length a Setup or Presetup command gets only the length warning, and its
// program and arguments are not examined.
constexpr size_t kCommandLimit = 1014;  // a Setup or Presetup command this long is not run
const char kProgramFolder[] = "C:\\Program Files";

// Bundles what every check needs for one script line; Warn tags each warning with that line's
// number, so no check passes the number itself.
struct Checker {
  const ScriptReading& reading;
  const ReadLine& line;
  const ArchiveNames& archive;
  WarningList& out;

  void Warn(const std::string& text) { out.push_back({line.number, text}); }
};

// A name that the installer reads relative to the destination (not a full path).
bool IsRelative(const std::string& name) {
  // A drive letter with a colon in second place, a leading slash or backslash, or any '%' makes a
  // name non-relative; an empty name counts as relative, because name[0] is then the terminating
  // zero.
  return !(name.size() >= 2 && name[1] == ':') && name[0] != '\\' && name[0] != '/' &&
         name.find('%') == std::string::npos;
}

// SplitShortcutTarget takes a plain function for its file test, which carries no context, so the
// archive reaches InArchive through this pointer; CheckShortcut sets it just before that call.
const ArchiveNames* gArchive = nullptr;  // for the shortcut target's file test
bool InArchive(const char* name) { return gArchive->HasFile(name); }

// Turns the notes of a field split into warnings; used is the number of fields the caller asked
// for (6 for Shortcut, 2 for TempMode) and is named in the extra-fields warning.
void NotesOfFields(Checker& c, const NoteList& notes, int used) {
  for (const ReaderNote& n : notes.notes) {
    if (n.note == SN_LONE_QUOTE)
      c.Warn("a double quote without a partner is an ordinary character of the field");
    if (n.note == SN_EXTRA_FIELDS)
      c.Warn("only " + std::to_string(used) + " fields are read: \"" + n.detail + "\" is ignored");
  }
}

void CheckPath(Checker& c) {
  const std::string& v = c.line.value;
  // Last gives the line number of the last TempMode, or 0, so a TempMode anywhere in the script,
  // even after this Path, triggers the warning.
  int temp = c.reading.Last(KW_TEMPMODE);
  if (temp != 0)
    c.Warn("TempMode (line " + std::to_string(temp) + ") replaces the destination by a "
           "temporary folder: Path has no effect");
  char folder[kNameSize];
  // When ResolveScriptPath fails, the Path is reported as ignored and the checks below, which need
  // the resolved folder, are skipped.
  if (!ResolveScriptPath(v.c_str(), kProgramFolder, folder)) {
    c.Warn("a Path of 1024 characters or more is ignored");
    return;
  }
  std::string f = folder;
  if (v.empty())
    c.Warn("Path= without a folder makes the program folder itself the destination");
  else if (v[0] == ' ' || v.back() == ' ')
    c.Warn("the folder begins or ends with a blank (nothing is trimmed)");
  // The branches test the value as written, while the messages quote the resolved folder f. An
  // empty v reaches none of them, since v[0] is then the terminating zero. Example: "C:Apps" has
  // ':' second and no backslash third, so the hint offers "C:\Apps".
  if (v[0] == '/' || v.compare(0, 2, "./") == 0)
    c.Warn("\"/\" does not begin a full or relative folder here: the destination is read as " +
           f + " (write \"\\\" instead of \"/\")");
  else if (v.size() >= 2 && v[1] == ':' && (v.size() == 2 || v[2] != '\\'))
    c.Warn("\"" + v.substr(0, 2) + "\" without a backslash is the current folder of that "
           "drive (did you mean " + v.substr(0, 2) + "\\" + v.substr(2) + "?)");
  else if (v.compare(0, 3, "..\\") == 0)
    c.Warn("\"..\\\" is read below the program folder: the destination is " + f);
  // The colon is searched from index 2, so the drive colon of "C:\" is skipped. Example: "C:\a:b"
  // gives colon 4 and the warning quotes ':'; if both kinds occur, the character from the first
  // set is quoted.
  size_t bad = f.find_first_of("<>|*?\"", 0);
  size_t colon = f.find(':', 2);
  if (bad != std::string::npos || colon != std::string::npos)
    c.Warn(std::string("the folder holds \"") + f[bad != std::string::npos ? bad : colon] +
           "\", which Windows does not allow in names");
}

void CheckSilent(Checker& c) {
  NoteList notes;
  // The level of the passes after the first: a Silent=1 anywhere has made it 1.
  SilentLevelAfter(c.reading.silentLevel == 1 ? 1 : 0, c.line.value.c_str(), &notes);
  const std::string& v = c.line.value;
  // Going by its warning, SN_SILENT_KEPT marks a value that cannot change a level 1 set earlier; a
  // value that itself starts with '1' is not reported.
  if (notes.Has(SN_SILENT_KEPT) && v[0] != '1') {
    int first = 0;
    // The first == 0 test keeps the earliest Silent=1 line, not the last.
    for (const ReadLine& l : c.reading.lines)
      if (first == 0 && l.command == KW_SILENT && l.value[0] == '1') first = l.number;
    c.Warn("no effect: Silent=1 (line " + std::to_string(first) +
           ") makes the run silent for good");
    return;
  }
  // The branches are exclusive and ordered: a missing digit is reported before extra characters,
  // and only a clean one-digit value reaches the test for digits above 2.
  if (notes.Has(SN_SILENT_NO_DIGIT) && v.empty())
    c.Warn("Silent without a value is level 2: the dialog is shown and starts by itself "
           "(write Silent=1 for no window, Silent=2 to keep this)");
  else if (notes.Has(SN_SILENT_NO_DIGIT))
    c.Warn("the value does not begin with a digit: level 2, the dialog is shown and starts "
           "by itself (did you mean Silent=1?)");
  else if (notes.Has(SN_SILENT_MORE))
    c.Warn(std::string("only the first digit counts: this is Silent=") + v[0]);
  else if (v[0] > '2')
    c.Warn(std::string("level ") + v[0] + " acts as level 2 (the levels are 0, 1 and 2)");
}

void CheckOverwrite(Checker& c) {
  NoteList notes;
  bool all = false, skip = false;
  ApplyOverwrite(c.line.value.c_str(), &all, &skip, &notes);
  // The ignored case is tested first, so a value whose first character is not a mode never gets
  // the extra-characters warning.
  if (notes.Has(SN_OVERWRITE_IGNORED))
    c.Warn("the value changes nothing: its first character must be 0 (ask), 1 (replace) or "
           "2 (keep) (did you mean Overwrite=1?)");
  else if (notes.Has(SN_OVERWRITE_MORE))
    c.Warn(std::string("only the first character counts: this is Overwrite=") + c.line.value[0]);
}

void CheckProgram(Checker& c, bool presetup) {
  const std::string& v = c.line.value;
  const char* name = presetup ? "Presetup" : "Setup";
  if (v.empty()) {
    c.Warn(std::string(name) + " without a command runs nothing");
    return;
  }
  if (v.size() >= kCommandLimit) {
    c.Warn(std::string("a command of ") + std::to_string(kCommandLimit) +
           " characters or more is not run");
    return;
  }
  char program[kNameSize], params[kNameSize];
  SplitProgramCommand(v.c_str(), program, params, sizeof params);
  std::string p = program;
  // An unclosed quote is only warned about; the split above is still used for the archive test
  // below.
  if (v[0] == '"' && v.find('"', 1) == std::string::npos)
    c.Warn("the quote is not closed: the whole command is read as the program's name");
  // When the character right after the parsed name is '/', the split took the slash as the start
  // of the arguments. The warning is given only if the first word has '.', '\' or '/' after that
  // slash, as in "bin/tool.exe".
  if (v.size() > p.size() && v[p.size()] == '/' && v[0] != '"') {
    std::string word = v.substr(0, v.find(' '));
    if (word.find_first_of(".\\/", p.size() + 1) != std::string::npos)
      c.Warn("a \"/\" after the program's name begins its arguments: this runs \"" + p +
             "\" with \"" + params + "\" (write \"\\\" in paths)");
  }
  // The archive test needs a known archive listing and a relative name; full paths and names with
  // variables are not looked up.
  if (!c.archive.known || p.empty() || !IsRelative(p)) return;
  // A leading ".\" is dropped, so ".\setup.exe" is looked up as "setup.exe"; Presetup also accepts
  // the name with ".exe" added.
  std::string stripped = p.compare(0, 2, ".\\") == 0 ? p.substr(2) : p;
  if (c.archive.HasFile(stripped) || (presetup && c.archive.HasFile(stripped + ".exe"))) return;
  if (presetup) {
    c.Warn("the program " + p + " is not in the archive: it runs only when the destination "
           "already holds it, and nothing is run otherwise");
  } else {
    // Example: Setup=install, with the archive holding install.exe, gets the hint "did you mean
    // install.exe?".
    std::string hint = c.archive.HasFile(stripped + ".exe")
                           ? " (did you mean " + p + ".exe?)"
                           : " (give a program of the system with its full path, such as "
                             "%windir%\\notepad.exe)";
    c.Warn("the program " + p + " is not in the archive: Windows gets the name as written "
           "and searches its own path" + hint);
  }
}

void CheckDelete(Checker& c) {
  const std::string& mask = c.line.value;
  if (mask.empty()) {
    c.Warn("Delete without a mask deletes nothing");
    return;
  }
  // A mask outside the destination gets only this warning; the root test below is skipped.
  if (DeleteMaskLeavesFolder(mask.c_str())) {
    c.Warn("the mask reaches outside the destination (a parent folder, a root or a drive): "
           "the installer deletes nothing for it");
    return;
  }
  // Last gives a number that a split line shares with its remainder, so the loop also requires
  // KW_PATH; with no Path, 0 matches no line, since numbering starts at 1.
  int path = c.reading.Last(KW_PATH);
  char folder[kNameSize];
  for (const ReadLine& l : c.reading.lines) {
    if (l.number != path || l.command != KW_PATH) continue;
    // Only a Path that resolves to a folder IsRootFolder accepts, combined with a mask holding '*'
    // or '?', is reported.
    if (ResolveScriptPath(l.value.c_str(), kProgramFolder, folder) && IsRootFolder(folder) &&
        mask.find_first_of("*?") != std::string::npos)
      c.Warn(std::string("the destination ") + folder + " is a root: a mask with \"*\" or \"?\" "
             "deletes nothing there");
  }
}

// What a word for a shortcut's kind suggests: 'S', 'P', 'T', 'D', or 0 for no known word.
char KindOfWord(const std::string& word) {
  static const struct {
    const char* word;
    char kind;
  } kWords[] = {{"startmenu", 'S'}, {"start menu", 'S'}, {"start", 'S'},   {"programs", 'P'},
                {"program", 'P'},   {"startup", 'T'},    {"autostart", 'T'}, {"desktop", 'D'}};
  // The first entry that CompareNoCase finds equal to the whole word gives the kind.
  for (const auto& w : kWords)
    if (CompareNoCase(word.c_str(), w.word) == 0) return w.kind;
  return 0;
}

void CheckShortcut(Checker& c) {
  static const char* const kKindNames[] = {"S: the Start menu", "P: the Start menu's Programs",
                                           "T: the Startup folder", "D: the desktop"};
  NoteList notes;
  // Six rows of kScriptLineSize bytes in one vector, viewed as a two-dimensional array so
  // SplitFields can fill fields[0] to fields[5].
  std::vector<char> buffer(6 * kScriptLineSize);
  char (*fields)[kScriptLineSize] = reinterpret_cast<char (*)[kScriptLineSize]>(buffer.data());
  SplitFields(c.line.value.c_str(), fields, 6, &notes);
  NotesOfFields(c, notes, 6);
  // Messages number fields from 1: fields[0] is field 1 (kind), fields[1] the target, fields[3]
  // the description, fields[4] the name, fields[5] the icon; fields[2] is not checked here.
  std::string kindField = fields[0], target = fields[1], description = fields[3],
              name = fields[4], icon = fields[5];
  char kind = ShortcutKind(fields[0]);
  // Any kind other than S, P and T is described as the desktop.
  const char* kindName = kKindNames[kind == 'S' ? 0 : kind == 'P' ? 1 : kind == 'T' ? 2 : 3];
  // A word of two or more letters is matched against KindOfWord's list; the first-letter warning
  // fires when the word suggests another kind than ShortcutKind read, or no known kind (0).
  // Example: "autostart" suggests 'T' but begins with 'a'.
  char meant = kindField.size() > 1 ? KindOfWord(kindField) : 0;
  if (kindField.empty())
    c.Warn(std::string("the kind (field 1) is empty: ") + kindName);
  else if (kindField.size() == 1 && strchr("SPTDsptd", kindField[0]) == nullptr)
    c.Warn("the kind \"" + kindField + "\" is none of S, P, T and D: " + kindName);
  else if (kindField.size() > 1 && meant != kind)
    c.Warn("only the first letter of the kind counts: \"" + kindField + "\" is " + kindName);
  if (target.empty()) {
    c.Warn("the shortcut has no target (field 2)");
  } else if (c.archive.known && IsRelative(target)) {
    gArchive = &c.archive;
    char file[kNameSize], args[kNameSize];
    SplitShortcutTarget(target.c_str(), InArchive, file, args);
    std::string f = file;
    if (!c.archive.HasFile(f.compare(0, 2, ".\\") == 0 ? f.substr(2) : f))
      c.Warn("the target " + f + " is not in the archive");
  }
  // Only the part after the last slash or backslash names the shortcut: "Tools\App" becomes "App".
  if (name.find_first_of("\\/") != std::string::npos)
    c.Warn("only the name part of field 5 names the shortcut: \"" +
           name.substr(name.find_last_of("\\/") + 1) + "\"");
  // The warning is given only when field 4 holds a description; the name it quotes comes from
  // ShortcutFileName, given the empty name and the target.
  if (name.empty() && !description.empty()) {
    char file[kNameSize];
    ShortcutFileName(fields[4], fields[1], file);
    c.Warn(std::string("the name (field 5) is empty: the shortcut is named ") + file +
           " (field 4 is its description)");
  }
  if (!icon.empty() && IsRelative(icon))
    c.Warn("the icon file " + icon + " is stored as written, not as a full path: the "
           "shortcut looks for it relative to its own folder");
}

void CheckTempMode(Checker& c) {
  const std::string& v = c.line.value;
  // Any Setup line counts, before or after this TempMode.
  if (c.reading.Last(KW_SETUP) == 0)
    c.Warn("TempMode without Setup: the files are extracted into a temporary folder and "
           "deleted again, and nothing runs");
  if (v.empty()) return;
  // A comma makes the value two fields, question and title; their notes go through NotesOfFields,
  // and any '@' is then reported, because it no longer marks the title.
  if (v.find(',') != std::string::npos) {
    NoteList notes;
    std::vector<char> buffer(2 * kScriptLineSize);
    char (*fields)[kScriptLineSize] = reinterpret_cast<char (*)[kScriptLineSize]>(buffer.data());
    SplitFields(v.c_str(), fields, 2, &notes);
    NotesOfFields(c, notes, 2);
    if (v.find('@') != std::string::npos)
      c.Warn("with a comma in the value, \"@\" does not begin the title: the fields are "
             "question and title (put a question with commas in quotes)");
  }
  char question[2049], title[512];
  SplitTempQuestion(v.c_str(), question, title);
  // A result that fills its buffer (511 or 2048 characters before the terminator) is taken as cut.
  if (strlen(title) == 511) c.Warn("the title is cut to 511 characters");
  if (strlen(question) == 2048) c.Warn("the question is cut to 2048 characters");
}

}  // namespace

void CheckCommand(const ScriptReading& reading, const ReadLine& line, const ArchiveNames& archive,
                  WarningList& out) {
  // Warnings about variables and text blocks are given for every command, before the command's own
  // check.
  Checker c{reading, line, archive, out};
  for (const ReaderNote& n : line.notes) {
    if (n.note != SN_UNKNOWN_VARIABLE) continue;
    // NearVariable gives null when no known name is close enough, and then no hint is added.
    const char* near = NearVariable(n.detail.c_str());
    c.Warn("%" + n.detail + "% is no variable of Windows: it stays as written" +
           (near ? std::string(" (did you mean %") + near + "%?)" : std::string()));
  }
  for (const ReaderNote& n : line.blockNotes) {
    if (n.note == SN_BLOCK_OPEN)
      c.Warn("the text block is left open: it takes every line to the end of the script "
             "(end it with a \"}\" line)");
    if (n.note == SN_BLOCK_FULL) c.Warn("the text block is cut at 64 KiB");
  }
  switch (line.command) {
    case KW_PATH: CheckPath(c); break;
    case KW_SILENT: CheckSilent(c); break;
    case KW_OVERWRITE: CheckOverwrite(c); break;
    case KW_SETUP: CheckProgram(c, false); break;
    case KW_PRESETUP: CheckProgram(c, true); break;
    case KW_DELETE: CheckDelete(c); break;
    case KW_SHORTCUT: CheckShortcut(c); break;
    case KW_TEMPMODE: CheckTempMode(c); break;
    case KW_TEXT:
      // Text with "=" checks its one-line value; Text without "=" checks the block read after it.
      CheckFormattedText(line.number, "Text", line.hasEquals ? line.value : line.block, out);
      break;
    case KW_LICENSE:
      // An empty block is reported before the silent case; the formatted-text check still runs on
      // it.
      if (line.block.empty()) c.Warn("the licence's block is empty: no licence dialog is shown");
      else if (reading.silentLevel == 1)
        c.Warn("Silent=1 skips the licence dialog: the licence counts as accepted");
      CheckFormattedText(line.number, "License", line.block, out);
      break;
    case KW_TITLE:
      if (!line.hasEquals) c.Warn("Title without \"=\" empties the caption");
      break;
    case KW_SAVEPATH:
      if (reading.Last(KW_PATH) == 0) c.Warn("SavePath needs a Path: nothing is remembered");
      if (line.hasEquals) c.Warn("SavePath takes no value: \"" + line.value + "\" is ignored");
      break;
    case KW_EXTSIGN: c.Warn("ExtSign is ignored"); break;
    default: break;
  }
}
