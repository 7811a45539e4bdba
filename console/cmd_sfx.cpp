// zop sfx: builds an installer: the Windows module, then an archive of the given paths
// whose comment is the installer's script.
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/format.h"
#include "console/commands.h"
#include "console/lang_table.h"
#include "core/error_state.h"
#include "console/pack_command.h"
#include "console/writer_events.h"
#include "console/module_location.h"
#include "pack/archive_writer.h"
#include "installer/pe_image.h"
#include "installer/pe_installer.h"

namespace {
const char kSfxUsage[] =
    "usage: zop sfx [options] -o OUT.exe PATH...\n"
    "\n"
    "Builds a Windows installer: the self-extracting module followed by an archive of\n"
    "the files and folders given, with the script from -z as the archive comment.\n"
    "Names are stored relative to each PATH's parent folder.\n"
    "\n"
    "  -o FILE        the installer to write (required)\n"
    "  -z FILE        the installer's script (archive comment) from FILE\n"
    "  --module FILE  the module to use (default: zopsfx32.exe next to zop, else in\n"
    "                 ../share/zopkit beside zop's folder; zop --version shows which)\n"
    "  --win64        use the 64-bit module (zopsfx64.exe)\n"
    "  --icon FILE    the installer's icon from a .ico file (all its images)\n"
    "  --version KEY=VALUE\n"
    "                 version information shown in the file's properties (repeatable);\n"
    "                 KEY: FileVersion (numbers: 1.2.3.4), ProductVersion, ProductName,\n"
    "                 CompanyName, FileDescription, LegalCopyright, OriginalFilename,\n"
    "                 InternalName, Comments, LegalTrademarks\n"
    "  --admin        the installer asks for administrator rights when started (its\n"
    "                 manifest requires elevation; without --admin it runs as the user)\n"
    "  --lang FILE    place the message table FILE (translated texts) before the archive\n"
    "  --lang-template FILE\n"
    "                 write the template of a message table for the module (every text\n"
    "                 with its id) to FILE and stop; no paths are needed\n"
    "  -m0 .. -m5     method: 0 stores, 1 (fastest) to 5 (best) compress (default 5)\n"
    "  -mf-           no filters for x86 code and sampled data\n"
    "  -s, -s-        solid archive (the default), or each file on its own\n"
    "  -c CODING      lz, ppm or auto (the default: ppm for text-like parts); see zop a -h\n"
    "  -mo N, -mm N   ppm model order (2..64) and memory in MB (1..256)\n"
    "  -v SIZE        split into volumes of SIZE bytes (k, m: binary units); the installer\n"
    "                 is the first, the others are OUT.z00, OUT.z01 ... next to it\n"
    "  -vn            with -v: volumes named OUT.part1.exe, OUT.part2.zop ...\n"
    "  -p PWD         encrypt the files' data with PWD (- : from ZOP_PASSWORD)\n"
    "  -hp PWD        encrypt the data and the headers, the script included\n"
    "  --             ends the options\n"
    "  -h, --help     this text\n"
    "\n"
    "Exit status: 0 success, 1 something was skipped, 2 read error, 5 write error,\n"
    "6 an input (module, script or path) could not be opened, 9 OUT could not be created.\n";

// zop sfx --lang-template: the template of a message table for the module's own texts.
int WriteLangTemplate(const std::string& moduleBytes, const char* modulePath, const char* out) {
  std::vector<DialogTexts> dialogs;
  if (!ReadDialogTexts(moduleBytes, dialogs) || dialogs.empty()) {
    fprintf(stderr, "zop: no dialog templates found in %s\n", modulePath);
    return RC_OPEN;
  }
  std::string text = FormatMessageTable(TemplateEntries(dialogs));
  FILE* file = fopen(out, "wb");
  if (file == nullptr) {
    fprintf(stderr, "zop: Cannot create %s\n", out);
    return RC_CREATE;
  }
  bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
  if (fclose(file) != 0) ok = false;
  if (!ok) fprintf(stderr, "zop: Write error in %s\n", out);
  return ok ? RC_SUCCESS : RC_WRITE;
}

// The installer's module: the module's image with the author's resources, then the
// message table (the module finds it between its image and the archive).
int PrepareModule(const std::string& moduleBytes, const std::string& modulePath,
                  const char* iconFile, InstallerResources& resources, const char* langFile,
                  Bytes& prefix) {
  prefix.assign(moduleBytes.begin(), moduleBytes.end());
  if (iconFile != nullptr) {
    std::string icon;
    if (!ReadWholeFile(iconFile, icon)) {
      fprintf(stderr, "zop: Cannot open %s\n", iconFile);
      return RC_OPEN;
    }
    resources.Icon.assign(icon.begin(), icon.end());
  }
  std::string error;
  if (!resources.Empty() && !ApplyInstallerResources(prefix, resources, error)) {
    fprintf(stderr, "zop: %s: %s\n", modulePath.c_str(), error.c_str());
    return RC_FATAL;
  }
  if (langFile == nullptr) return RC_SUCCESS;
  std::string file, table;
  if (!ReadWholeFile(langFile, file)) {
    fprintf(stderr, "zop: Cannot open %s\n", langFile);
    return RC_OPEN;
  }
  if (!PrepareMessageTable(file, table, error)) {
    fprintf(stderr, "zop: message table %s: %s\n", langFile, error.c_str());
    return RC_FATAL;
  }
  prefix.insert(prefix.end(), table.begin(), table.end());
  if (prefix.size() > size_t(kMaxSfxSearch)) {
    fprintf(stderr, "zop: the module and the message table together are too large\n");
    return RC_FATAL;
  }
  return RC_SUCCESS;
}

}  // namespace

int CmdSfx(int argc, char** argv) {
  PackCommand command;
  // Installers are built once and downloaded often: smallest first, unless told otherwise.
  command.options.Level = 5;
  command.options.Solid = true;
  command.options.Coding = 2;  // auto
  const char* module = nullptr;
  const char* output = nullptr;
  const char* langFile = nullptr;
  const char* langTemplate = nullptr;
  bool win64 = false;
  InstallerResources resources;
  const char* iconFile = nullptr;
  bool optionsEnded = false;
  std::vector<std::string> paths;

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
      paths.push_back(arg);
      continue;
    }
    if (!strcmp(arg, "--")) {
      optionsEnded = true;
    } else if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
      fputs(kSfxUsage, stdout);
      return RC_SUCCESS;
    } else if (!strcmp(arg, "--win64")) {
      win64 = true;
    } else if (!strcmp(arg, "--admin")) {
      resources.Admin = true;
    } else if (!strcmp(arg, "--icon")) {
      if (i + 1 >= argc) return UsageError("--icon needs a .ico file");
      iconFile = argv[++i];
    } else if (!strcmp(arg, "--version")) {
      const char* pair = i + 1 < argc ? argv[++i] : "";
      const char* equals = strchr(pair, '=');
      if (equals == nullptr) return UsageError("--version needs KEY=VALUE, such as FileVersion=1.0.0.0");
      std::string key(pair, equals);
      if (!IsVersionKey(key)) return UsageError(("unknown version key " + key).c_str());
      resources.Version.emplace_back(key, equals + 1);
    } else if (!strcmp(arg, "--lang") || !strcmp(arg, "--lang-template")) {
      if (i + 1 >= argc) return UsageError("--lang and --lang-template need a file name");
      (arg[6] == 0 ? langFile : langTemplate) = argv[++i];
    } else if (!strcmp(arg, "--module")) {
      if (i + 1 >= argc) return UsageError("--module needs a file name");
      module = argv[++i];
    } else if (!strncmp(arg, "-o", 2)) {
      if (arg[2] != 0)
        output = arg + 2;
      else if (i + 1 < argc)
        output = argv[++i];
      else
        return UsageError("-o needs a file name");
    } else {
      int parsed = ParsePackOption(argc, argv, i, command);
      if (parsed == kPackOptionTaken) continue;
      if (parsed != kNotPackOption) return parsed;
      std::string text = std::string("unknown option ") + arg + " for zop sfx";
      return UsageError(text.c_str());
    }
  }
  if (!output && !langTemplate) return UsageError("zop sfx needs an output file (-o OUT.exe)");
  if (paths.empty() && !langTemplate)
    return UsageError("zop sfx needs at least one file or folder to add");

  std::string modulePath = module ? module : FindModule(win64).Path;
  std::string moduleBytes;
  if (!ReadWholeFile(modulePath.c_str(), moduleBytes) || moduleBytes.size() < 64 ||
      moduleBytes[0] != 'M' || moduleBytes[1] != 'Z') {
    fprintf(stderr, "zop: Cannot open the module %s (give one with --module FILE)\n",
            modulePath.c_str());
    return RC_OPEN;
  }
  if (langTemplate) return WriteLangTemplate(moduleBytes, modulePath.c_str(), langTemplate);
  int prepared = PrepareModule(moduleBytes, modulePath, iconFile, resources, langFile,
                               command.options.Prefix);
  if (prepared != RC_SUCCESS) return prepared;

  TermWriterEvents events;
  std::string installer;
  int code = RunPackCommand(command, output, paths, events, &installer);
  events.End();
  if (code == RC_SUCCESS || code == RC_WARNING) {
    struct stat st;
    if (stat(installer.c_str(), &st) == 0) chmod(installer.c_str(), st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
    // The image checksum covers the whole installer, archive included.
    if (!UpdateFileChecksum(installer)) {
      fprintf(stderr, "zop: Cannot set the checksum of %s\n", installer.c_str());
      code = RC_WRITE;
    }
  }
  return code;
}
