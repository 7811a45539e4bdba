// zop sfx's script check: the lines read with the module's reader, each line's checks, and
// the checks of the script as a whole.
#include "console/script_check.h"

#include <algorithm>

#include "console/script_reading.h"
#include "fsys/host_files.h"
#include "fsys/textconv.h"

namespace {

// Walks folders recursively and records only entries that are not folders. Archive names are
// joined with backslashes, host paths with slashes, and a path that cannot be read is skipped
// without a message.
void AddTree(const std::string& path, const std::string& name, ArchiveNames& names) {
  PathInfo info;
  if (!ReadPathInfo(path, true, info)) return;
  if (info.kind != PathInfo::Folder) {
    names.names.push_back(name);
    return;
  }
  std::vector<std::string> children;
  ListFolder(path, children);
  for (const std::string& child : children) AddTree(path + "/" + child, name + "\\" + child, names);
}

}  // namespace

bool ArchiveNames::HasFile(const std::string& name) const {
  std::string wanted = name;
  // Slashes become backslashes and case is ignored, so docs/README.TXT matches docs\readme.txt.
  std::replace(wanted.begin(), wanted.end(), '/', '\\');
  for (const std::string& n : names)
    if (CompareNoCase(n.c_str(), wanted.c_str()) == 0) return true;
  return false;
}

ArchiveNames NamesOfPaths(const std::vector<std::string>& paths) {
  ArchiveNames names;
  names.known = true;
  for (std::string path : paths) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.find_last_of('/');
    AddTree(path, slash == std::string::npos ? path : path.substr(slash + 1), names);
  }
  return names;
}

std::vector<ScriptWarning> CheckScript(const std::string& script, const ArchiveNames& archive) {
  WarningList out;
  // An empty script gives no warnings at all, not even the one for a missing Path.
  if (script.empty()) return out;
  CheckBytes(script, out);
  ScriptReading reading = ReadScript(script);
  for (const ReadLine& line : reading.lines) {
    if (line.split)
      out.push_back({line.number, "the line is longer than 4095 characters: the rest is read "
                                  "as a line of its own"});
    CheckKeyword(line, out);
    if (line.command != KW_NONE) CheckCommand(reading, line, archive, out);
  }
  if (reading.Last(KW_PATH) == 0 && reading.Last(KW_TEMPMODE) == 0)
    out.push_back({0, "no Path: the files go to the folder that the installer is started from"});
  // The stable sort puts line-0 warnings first and keeps warnings on the same line in the order
  // they were found.
  std::stable_sort(out.begin(), out.end(), [](const ScriptWarning& a, const ScriptWarning& b) {
    return a.line < b.line;
  });
  return out;
}
