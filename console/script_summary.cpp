// The summary of an installer's script that zop l prints: what the installer will do.
#include <string.h>

#include "console/script_check.h"
#include "console/script_reading.h"

namespace {

std::string Destination(const ScriptReading& reading) {
  // A TempMode anywhere outranks every Path.
  if (reading.Last(KW_TEMPMODE) != 0)
    return "a new temporary folder (TempMode), deleted after Setup has ended";
  const ReadLine* path = nullptr;
  bool savePath = false;
  for (const ReadLine& line : reading.lines) {
    // The last Path line wins; a SavePath counts wherever it stands.
    if (line.command == KW_PATH) path = &line;
    if (line.command == KW_SAVEPATH) savePath = true;
  }
  if (path == nullptr) return "the folder the installer is started from (no Path)";
  std::string folder = path->written;
  char resolved[kNameSize];
  // Only a Path without variables is resolved, against "%ProgramFiles%" as base, so a relative
  // folder shows under that variable; any other value is shown as written.
  if (folder.find('%') == std::string::npos &&
      ResolveScriptPath(folder.c_str(), "%ProgramFiles%", resolved))
    folder = resolved;
  std::string text = folder;
  // Under Silent=1 no dialog is shown, so no other folder can be chosen.
  if (reading.silentLevel != 1) text += ", the user may choose another";
  if (savePath) text += "; remembered for the next run (SavePath)";
  return text;
}

std::string SilentLevel(int level) {
  if (level == 0) return "0 (the dialog waits for Install)";
  if (level == 1) return "1 (no window)";
  // Any level other than 0 and 1 is described as a dialog that starts by itself.
  return std::to_string(level) + " (the dialog is shown and starts by itself)";
}

std::string Overwrite(const ScriptReading& reading) {
  // overwriteAll is tested first, so it wins if both flags are set.
  if (reading.overwriteAll) return "replace existing files without asking";
  if (reading.skipAll) return "keep existing files without asking";
  return "ask for each existing file";
}

std::string Shortcut(const ReadLine& line) {
  std::vector<char> buffer(6 * kScriptLineSize);
  char (*fields)[kScriptLineSize] = reinterpret_cast<char (*)[kScriptLineSize]>(buffer.data());
  // The written value is split, not the expanded one, so the target appears as the script has it.
  SplitFields(line.written.c_str(), fields, 6);
  char kind = ShortcutKind(fields[0]);
  // Any kind other than S, P and T shows as Desktop; a non-empty field 3 adds a subfolder, as in
  // "Start menu\Tools\...".
  std::string folder = kind == 'S' ? "Start menu" : kind == 'P' ? "Programs" : kind == 'T' ? "Startup" : "Desktop";
  if (fields[2][0] != 0) folder += std::string("\\") + fields[2];
  char name[kNameSize];
  ShortcutFileName(fields[4], fields[1], name);
  return folder + "\\" + name + " -> " + fields[1];
}

}  // namespace

std::vector<std::string> SummarizeScript(const std::string& script) {
  ScriptReading reading = ReadScript(script);
  std::vector<std::string> out;
  out.push_back("Destination: " + Destination(reading));
  out.push_back("Silent level: " + SilentLevel(reading.silentLevel));
  out.push_back("Overwrite: " + Overwrite(reading));
  const ReadLine* license = nullptr;
  // Only the last License line counts, and only when its block holds text.
  for (const ReadLine& line : reading.lines)
    if (line.command == KW_LICENSE) license = &line;
  if (license != nullptr && !license->block.empty())
    out.push_back(reading.silentLevel == 1 ? "Licence: not shown (Silent=1)"
                                           : "Licence: shown, Accept or Decline");
  // Presetup and Delete lines are listed together in script order, then all shortcuts, then every
  // Setup line.
  for (const ReadLine& line : reading.lines) {
    if (line.command == KW_PRESETUP) out.push_back("Runs before extracting: " + line.written);
    if (line.command == KW_DELETE) out.push_back("Deletes: " + line.written);
  }
  for (const ReadLine& line : reading.lines)
    if (line.command == KW_SHORTCUT) out.push_back("Shortcut: " + Shortcut(line));
  for (const ReadLine& line : reading.lines)
    if (line.command == KW_SETUP) out.push_back("Runs after: " + line.written);
  return out;
}
