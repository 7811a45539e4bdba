// Fuzz target for the installer script reader: the input is an archive comment as the
// module gets it (text up to its first zero byte). It is walked line by line as the module
// runs its passes, each command's value going through the same readers as there (fields,
// paths, silent and overwrite levels, programs with the argument tail, shortcuts, the
// temporary-mode question, Delete masks), and every text block (Text, License) through the
// formatted-text readers of the dialogs. Then the walk runs again with zop's notes (the
// script check), which takes the reader's other paths.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "console/script_reading.h"
#include "script/html_text.h"
#include "script/rich_text.h"
#include "script/script.h"
#include "tests/fuzz/fuzz_shell.h"

namespace {

class NullRichSink : public RichSink {
 public:
  size_t bytes = 0;
  void Text(const char* text, size_t length, unsigned, const char* href, size_t hrefLength) override {
    // Touch the first and last byte of each run and link: they must lie inside the text.
    volatile char sink = 0;
    if (length > 0) sink = sink ^ text[0] ^ text[length - 1];
    if (hrefLength > 0) sink = sink ^ href[0] ^ href[hrefLength - 1];
    bytes += length;
  }
  void Break(RichBreak, int) override {}
};

bool NoFile(const char*) { return false; }

// A text as each dialog view shows it: rich runs, plain text, the browser's document.
void ReadText(const char* text) {
  NullRichSink sink;
  RenderRichText(text, sink);
  MemFree(FallbackPlainText(text));
  MemFree(HtmlToPlainText(text));
  std::vector<char> doc(strlen(text) * 6 + 512);
  ComposeHtmlDocument(text, (strlen(text) & 1) != 0, doc.data());
}

void RunCommand(ScriptKeyword keyword, const char* value, bool hasEquals, const char* next,
                ScriptNotes* notes) {
  static char fields[6][kScriptLineSize];
  char out[kNameSize], args[kNameSize], program[kNameSize], params[kNameSize];
  switch (keyword) {
    case KW_DELETE:
      DeleteMaskLeavesFolder(value);
      break;
    case KW_TEXT:
    case KW_LICENSE:
      if (keyword == KW_TEXT && hasEquals) {
        ReadText(value);
      } else if (next != nullptr) {
        char* block = ReadTextBlock(next, notes);
        if (block != nullptr) ReadText(block);
        MemFree(block);
      }
      break;
    case KW_PATH:
      ResolveScriptPath(value, "C:\\Program Files", out);
      DestinationValueName(value, out, sizeof out);
      IsRootFolder(out);
      break;
    case KW_SILENT:
      SilentLevelAfter(0, value, notes);
      break;
    case KW_OVERWRITE: {
      bool all = false, skip = false;
      ApplyOverwrite(value, &all, &skip, notes);
      break;
    }
    case KW_SETUP:
    case KW_PRESETUP: {
      char command[kNameSize];
      strncpy(command, value, sizeof command - 1);
      command[sizeof command - 1] = 0;
      AppendCommandTail(command, sizeof command, "/S -x \"a b\"");
      SplitProgramCommand(command, program, params, sizeof params);
      break;
    }
    case KW_TEMPMODE: {
      char question[2049], title[512];
      SplitTempQuestion(value, question, title);
      break;
    }
    case KW_SHORTCUT:
      SplitFields(value, fields, 6, notes);
      ShortcutKind(fields[0]);
      SplitShortcutTarget(fields[1], NoFile, out, args);
      ShortcutFileName(fields[4], fields[1], out);
      break;
    case KW_EXTSIGN:
    case KW_SAVEPATH:
    case KW_NONE:
      break;
  }
}

void Walk(const char* script, ScriptNotes* notes) {
  static char keyword[kScriptLineSize], value[kScriptLineSize];
  for (const char* p = script; p != nullptr;) {
    bool hasEquals = false, split = false;
    const char* next = ParseScriptLine(p, keyword, value, &hasEquals, &split, notes);
    RunCommand(MatchKeyword(keyword), value, hasEquals, next, notes);
    p = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallFuzzShell();
  // Exactly the text and its zero, so that a read past the end shows.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  Walk(text.data(), nullptr);
  NoteList notes;
  Walk(text.data(), &notes);
  char tail[1024];
  bool silent = false;
  ParseCommandLine(text.data(), tail, &silent);
  return 0;
}
