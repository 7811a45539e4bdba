// The installer script read line by line with the module's own reader (script/script.h),
// together with what the reader noted on the way: the ground of zop sfx's script check and
// of the summary that zop l prints.
#pragma once
#include <string>
#include <vector>

#include "script/script.h"

struct ReaderNote {
  ScriptNote note;
  std::string detail;
};

// Collects the reader's notes. Variables are those of a usual Windows installation (see
// WindowsVariable), so that a value reads as it will on the machine.
class NoteList : public ScriptNotes {
 public:
  void Note(ScriptNote note, const char* detail) override { notes.push_back({note, detail}); }
  void BlockEnd(const char* stop) override { blockEnd = stop; }
  const char* Variable(const char* name) override;
  bool Has(ScriptNote note) const;

  std::vector<ReaderNote> notes;
  const char* blockEnd = nullptr;
};

// The value of a Windows environment variable on a usual installation ("C:\Windows" for
// windir, the installer's path for sfxname; names ignore case), or null for other names.
const char* WindowsVariable(const char* name);
// The edit distance of two words, letters compared without regard to case (two letters
// swapped count as one edit): for "did you mean".
size_t WordDistance(const std::string& a, const char* b);
// The known variable nearest to an unknown name (for "did you mean"), or null.
const char* NearVariable(const char* name);

struct ReadLine {
  int number = 0;          // in the file, from 1
  size_t offset = 0;       // where the line begins in the script
  std::string keyword;
  std::string value;       // variables expanded as on a usual Windows installation
  std::string written;     // the value as written
  bool hasEquals = false;
  bool split = false;      // longer than 4095 characters: the rest is the next line
  ScriptKeyword command = KW_NONE;
  std::vector<ReaderNote> notes;  // from reading the line (unknown variables)
  int blockOwner = 0;      // the line whose text block holds this line, or 0
  // For License and for Text without "=": the block that follows and the reader's notes.
  bool hasBlock = false;
  size_t blockEnd = 0;     // where the block ended (the "}" line), or the script's size
  std::string block;
  std::vector<ReaderNote> blockNotes;
};

struct ScriptReading {
  std::vector<ReadLine> lines;
  // The last line that holds command (0: none), and whether any line does.
  int Last(ScriptKeyword command) const;
  // The silent level after the module's passes (level 1 from any Silent=1 is kept).
  int silentLevel = 0;
  bool overwriteAll = false, skipAll = false;
};

// Reads the script (up to its first zero byte, as the module does).
ScriptReading ReadScript(const std::string& script);
