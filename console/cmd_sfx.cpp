// zop sfx: builds an installer: the Windows module, then an archive of the given paths
// whose comment is the installer's script.
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/format.h"
#include "console/commands.h"
#include "console/lang_table.h"
#include "core/error_state.h"
#include "console/pack_command.h"
#include "console/script_check.h"
#include "console/writer_events.h"
#include "console/module_location.h"
#include "pack/archive_writer.h"
#include "installer/pe_image.h"
#include "installer/pe_installer.h"

namespace {
// The help text printed before the option list; FormatHelp starts the help with it.
const char kSfxUsage[] =
    "usage: zop sfx [options] -o OUT.exe PATH...\n"
    "\n"
    "Builds a Windows installer: the self-extracting module followed by an archive of\n"
    "the files and folders given, with the script from -z as the archive comment.\n"
    "Names are stored relative to each PATH's parent folder.\n"
    "\n";

// Appended by FormatHelp after the option list.
const char kSfxFooter[] =
    "\n"
    "Memory: files of any size are read and packed 8 MB at a time; zop sfx needs at most\n"
    "about 150 MB at -m1 to -m3 and 400 MB at -m5 -s -c auto, whatever the files' sizes\n"
    "(a larger PPM model, -mm above 64, adds twice its growth), plus about 150 bytes\n"
    "per entry.\n"
    "\n"
    "Exit status: 0 success, 1 something was skipped, 2 read error, 5 write error,\n"
    "6 an input (module, script or path) could not be opened, 8 out of memory, 9 OUT could\n"
    "not be created.\n";

// The ids of the options that only zop sfx has. They count up from 0, so they stay apart from the
// parser's own negative ids (kOptionHelp, kOptionsEnd, kOptionRefused, kEnd, kOperand, kStop).
enum SfxOption {
  kSfxOutput,
  kSfxModule,
  kSfxWin64,
  kSfxIcon,
  kSfxVersion,
  kSfxAdmin,
  kSfxLang,
  kSfxLangTemplate,
  kSfxStrict,
  kSfxCheckScript,
};

// The order of the entries is the order of the help text and the order in which Find compares
// spellings: sfx's own options, then the packing options, then --strict, --check-script, "--" and
// the help.
OptionTable SfxOptions() {
  OptionTable table{"zop sfx", kSfxUsage, {}, kSfxFooter};
  table.options = {
      {kSfxOutput, "-o", 1, false, "FILE", "-o needs a file name", "the installer to write (required)"},
      {kSfxModule, "--module", 1, false, "FILE", "--module needs a file name",
       "the module to use (default: zopsfx32.exe next to zop, else in\n"
       "../share/zopkit beside zop's folder; zop --version shows which)"},
      {kSfxWin64, "--win64", 0, false, nullptr, nullptr, "use the 64-bit module (zopsfx64.exe)"},
      {kSfxIcon, "--icon", 1, false, "FILE", "--icon needs a .ico file",
       "the installer's icon from a .ico file (all its images)"},
      {kSfxVersion, "--version", 1, false, "KEY=VALUE",
       "--version needs KEY=VALUE, such as FileVersion=1.0.0.0",
       "version information shown in the file's properties (repeatable);\n"
       "KEY: FileVersion (numbers: 1.2.3.4), ProductVersion, ProductName,\n"
       "CompanyName, FileDescription, LegalCopyright, OriginalFilename,\n"
       "InternalName, Comments, LegalTrademarks"},
      {kSfxAdmin, "--admin", 0, false, nullptr, nullptr,
       "the installer asks for administrator rights when started (its\n"
       "manifest requires elevation; without --admin it runs as the user)"},
      {kSfxLang, "--lang", 1, false, "FILE", "--lang needs a file name",
       "place the message table FILE (translated texts) before the archive"},
      {kSfxLangTemplate, "--lang-template", 1, false, "FILE", "--lang-template needs a file name",
       "write the template of a message table for the module (every text\n"
       "with its id) to FILE and stop; no paths are needed"},
  };
  // The packing options sit between sfx's own options and --strict. Find returns the first entry
  // whose spelling matches, so an earlier sfx entry with the same spelling would shadow a packing
  // one.
  for (const OptionSpec& spec : PackOptionSpecs(true)) table.options.push_back(spec);
  table.options.push_back(
      {kSfxStrict, "--strict", 0, false, nullptr, nullptr,
       "a warning about the script is an error: exit status 2, nothing written"});
  table.options.push_back(
      {kSfxCheckScript, "--check-script", 1, false, "FILE", "--check-script needs a file name",
       "only check the script FILE and print its warnings; PATH... (optional)\n"
       "are the files the installer would hold, for the checks of programs\n"
       "and shortcuts. Exit status 0 (also with warnings), 2 with --strict\n"
       "and warnings, 6 when FILE cannot be read"});
  // The parser handles "--" itself: it sets optionsEnded_, so every later argument is an operand,
  // even one that starts with '-'.
  table.options.push_back({kOptionsEnd, "--", 0, false, nullptr, nullptr, "ends the options"});
  table.options.push_back({kOptionHelp, "-h --help", 0, false, nullptr, nullptr, "this text"});
  return table;
}

// What the command line asks of zop sfx besides the packing options.
struct SfxRequest {
  // The packing options: CmdSfx sets its defaults before the command line is read, then
  // TakePackOption overrides them.
  PackCommand pack;
  // Null: CmdSfx takes FindModule's choice for the chosen word size.
  const char* module = nullptr;
  // Required, except with --lang-template or --check-script.
  const char* output = nullptr;
  const char* langFile = nullptr;
  const char* langTemplate = nullptr;
  const char* iconFile = nullptr;
  bool win64 = false;
  bool strict = false;
  const char* checkScript = nullptr;
  // ReadSfxRequest fills in Admin and Version; PrepareModule adds Icon later.
  InstallerResources resources;
  // The operands in command-line order.
  std::vector<std::string> paths;
};

// Reads the command line into request; returns -1 to go on, else the exit code.
int ReadSfxRequest(int argc, char** argv, SfxRequest& request) {
  // The parser keeps a reference to this table, so the table must outlive the parser; both are
  // locals of this call.
  OptionTable table = SfxOptions();
  OptionParser parser(table, argc, argv);
  for (int id; (id = parser.Next()) != OptionParser::kEnd;) {
    const char* value = parser.Value();
    switch (id) {
      // kStop: the help was printed (exit 0) or a usage error was printed.
      case OptionParser::kStop: return parser.ExitCode();
      case OptionParser::kOperand: request.paths.push_back(parser.Operand()); break;
      case kSfxOutput: request.output = value; break;
      case kSfxModule: request.module = value; break;
      case kSfxWin64: request.win64 = true; break;
      case kSfxIcon: request.iconFile = value; break;
      case kSfxAdmin: request.resources.Admin = true; break;
      case kSfxLang: request.langFile = value; break;
      case kSfxLangTemplate: request.langTemplate = value; break;
      case kSfxStrict: request.strict = true; break;
      case kSfxCheckScript: request.checkScript = value; break;
      // The key is everything before the first '=' and the value everything after it. For
      // "FileVersion=1=2", the key is FileVersion and the value is "1=2". Each --version adds one
      // pair.
      case kSfxVersion: {
        const char* equals = strchr(value, '=');
        if (equals == nullptr)
          return UsageError("--version needs KEY=VALUE, such as FileVersion=1.0.0.0");
        std::string key(value, equals);
        if (!IsVersionKey(key)) return UsageError(("unknown version key " + key).c_str());
        request.resources.Version.emplace_back(key, equals + 1);
        break;
      }
      // Every id not handled above goes to TakePackOption. Any result other than kPackOptionTaken
      // ends the reading and becomes the exit code.
      default: {
        int taken = TakePackOption(id, parser, request.pack);
        if (taken != kPackOptionTaken) return taken;
      }
    }
  }
  // --check-script needs neither -o nor paths, so it returns before those checks.
  if (request.checkScript) return -1;
  // --lang-template alone needs no output file and no paths.
  if (!request.output && !request.langTemplate)
    return UsageError("zop sfx needs an output file (-o OUT.exe)");
  if (request.paths.empty() && !request.langTemplate)
    return UsageError("zop sfx needs at least one file or folder to add");
  return -1;
}

// zop sfx --lang-template: the template of a message table for the module's own texts.
int WriteLangTemplate(const std::string& moduleBytes, const char* modulePath, const char* out) {
  // The template is made from the module's own dialogs; a module without any gives RC_OPEN.
  std::vector<DialogTexts> dialogs;
  if (!ReadDialogTexts(moduleBytes, dialogs) || dialogs.empty()) {
    fprintf(stderr, "zop: no dialog templates found in %s\n", modulePath);
    return RC_OPEN;
  }
  std::string text = FormatMessageTable(TemplateEntries(dialogs));
  if (!WriteWholeFile(out, text)) {
    fprintf(stderr, "zop: Cannot write %s: %s\n", out, LastErrorText().c_str());
    return RC_CREATE;
  }
  return RC_SUCCESS;
}

// The installer's module: the module's image with the author's resources, then the
// message table (the module finds it between its image and the archive).
int PrepareModule(const std::string& moduleBytes, const std::string& modulePath,
                  const char* iconFile, InstallerResources& resources, const char* langFile,
                  Bytes& prefix) {
  // The resources are applied to this copy, so moduleBytes stays unchanged.
  prefix.assign(moduleBytes.begin(), moduleBytes.end());
  // The .ico file is stored whole in resources.Icon. resources is the request's own, taken by
  // reference.
  if (iconFile != nullptr) {
    std::string icon;
    if (!ReadWholeFile(iconFile, icon)) {
      fprintf(stderr, "zop: Cannot open %s\n", iconFile);
      return RC_OPEN;
    }
    resources.Icon.assign(icon.begin(), icon.end());
  }
  std::string error;
  // ApplyInstallerResources runs only when --icon, --version or --admin put something in
  // resources; otherwise the prefix is the module's bytes unchanged.
  if (!resources.Empty() && !ApplyInstallerResources(prefix, resources, error)) {
    fprintf(stderr, "zop: %s: %s\n", modulePath.c_str(), error.c_str());
    return RC_FATAL;
  }
  // Without --lang, the prefix is just the module image.
  if (langFile == nullptr) return RC_SUCCESS;
  std::string file, table;
  if (!ReadWholeFile(langFile, file)) {
    fprintf(stderr, "zop: Cannot open %s\n", langFile);
    return RC_OPEN;
  }
  // PrepareMessageTable adds the marker, a line end and a zero byte, and rejects tables that fail
  // its checks.
  if (!PrepareMessageTable(file, table, error)) {
    fprintf(stderr, "zop: message table %s: %s\n", langFile, error.c_str());
    return RC_FATAL;
  }
  // The table goes after the image; the archive is written after the whole prefix, so the table
  // lies between the two.
  prefix.insert(prefix.end(), table.begin(), table.end());
  // This size check comes after the table is appended, so it covers module and table together
  // against kMaxSfxSearch.
  if (prefix.size() > size_t(kMaxSfxSearch)) {
    fprintf(stderr, "zop: the module and the message table together are too large\n");
    return RC_FATAL;
  }
  return RC_SUCCESS;
}

// Checks the script FILE: prints each warning (an error with --strict) with its file and
// line. Returns the exit code: 0, 2 for warnings under --strict, 6 when FILE is unreadable.
int CheckScriptFile(const char* file, const std::vector<std::string>& paths, bool strict) {
  std::string script;
  if (!ReadWholeFile(file, script)) {
    fprintf(stderr, "zop: Cannot open %s\n", file);
    return RC_OPEN;
  }
  ArchiveNames names;
  // Names are built only when paths are given; otherwise CheckScript gets an empty ArchiveNames.
  if (!paths.empty()) names = NamesOfPaths(paths);
  std::vector<ScriptWarning> warnings = CheckScript(script, names);
  const char* kind = strict ? "error" : "warning";
  for (const ScriptWarning& w : warnings) {
    // A warning with a line number is printed as "file:line: kind: text", one without as "file:
    // kind: text".
    if (w.line > 0)
      fprintf(stderr, "%s:%d: %s: %s\n", file, w.line, kind, w.text.c_str());
    else
      fprintf(stderr, "%s: %s: %s\n", file, kind, w.text.c_str());
  }
  // Without --strict the result is success even with warnings. With --strict, three warnings print
  // "3 problems" and return RC_FATAL.
  if (!strict || warnings.empty()) return RC_SUCCESS;
  fprintf(stderr, "zop: %zu problem%s in the script (--strict)\n", warnings.size(),
          warnings.size() == 1 ? "" : "s");
  return RC_FATAL;
}

}  // namespace

int CmdSfx(int argc, char** argv) {
  SfxRequest request;
  // Installers are built once and downloaded often: smallest first, unless told otherwise.
  // Automatic coding measures each stretch in lz and ppm and keeps the smaller.
  request.pack.options.Level = 5;
  request.pack.options.Solid = true;
  request.pack.options.Coding = 2;
  int usage = ReadSfxRequest(argc, argv, request);
  if (usage >= 0) return usage;
  // --check-script returns before the module is read, so it needs no module.
  if (request.checkScript) return CheckScriptFile(request.checkScript, request.paths, request.strict);

  // When no module is found, FindModule returns its first candidate path, and the read below then
  // fails with the message that asks for --module.
  std::string modulePath = request.module ? request.module : FindModule(request.win64).Path;
  std::string moduleBytes;
  // A module must be at least as long as a DOS header (64 bytes) and begin with the "MZ" magic.
  if (!ReadWholeFile(modulePath.c_str(), moduleBytes) || moduleBytes.size() < 64 ||
      moduleBytes[0] != 'M' || moduleBytes[1] != 'Z') {
    fprintf(stderr, "zop: Cannot open the module %s (give one with --module FILE)\n",
            modulePath.c_str());
    return RC_OPEN;
  }
  // The template needs the module's dialogs, so it comes after the module is read, but before any
  // script check or packing.
  if (request.langTemplate)
    return WriteLangTemplate(moduleBytes, modulePath.c_str(), request.langTemplate);
  PackCommand& command = request.pack;
  // The script given with -z (the archive comment) is checked before anything is written. A
  // --strict failure or an unreadable script ends the command here; plain warnings go on.
  if (command.commentFile != nullptr) {
    int checked = CheckScriptFile(command.commentFile, request.paths, request.strict);
    if (checked == RC_FATAL) fprintf(stderr, "zop: nothing written\n");
    if (checked != RC_SUCCESS) return checked;
  }
  // The prefix is placed in command.options.Prefix, so the pack command writes it in front of the
  // archive.
  int prepared = PrepareModule(moduleBytes, modulePath, request.iconFile, request.resources,
                               request.langFile, command.options.Prefix);
  if (prepared != RC_SUCCESS) return prepared;

  // The image checksum covers the whole installer, archive included: it is set in the
  // complete temporary file, so that a failure leaves the old installer as it was.
  const std::string shown = FirstVolumeName(request.output, command.options.NewNumbering);
  // The lambda holds shown by reference; shown lives until CmdSfx returns, which is after
  // RunPackCommand has finished using it.
  command.options.FinishFirstVolume = [&shown](const std::string& temp, std::string& message) {
    // The file is first made executable, then its checksum is set. If either step fails, the
    // message is filled in and false is returned.
    if (MakeExecutable(temp) && UpdateFileChecksum(temp)) return true;
    message = "Cannot set the checksum of " + shown + ": " + LastErrorText();
    return false;
  };
  TermWriterEvents events;
  std::string installer;
  // The pack command's result is the exit status of zop sfx.
  int code = RunPackCommand(command, request.output, request.paths, events, &installer);
  events.End();
  return code;
}
