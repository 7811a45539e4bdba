// The installer script in the archive comment: line, value and field syntax, text blocks,
// and the platform-independent decisions of the commands and of the command line.
// The window side (passes and command effects) is in shell/script_run.cpp.
#pragma once
#include "core/base.h"

constexpr size_t kScriptLineSize = 4096;   // a line, keyword, value or field: 4095 + zero
constexpr size_t kTextBlockLimit = 65531;  // collected text block bytes before a line is refused

// The thirteen keywords, in matching order.
enum ScriptKeyword : int {
  KW_NONE = -1,
  KW_DELETE = 0,
  KW_TEXT,
  KW_TITLE,
  KW_PATH,
  KW_SILENT,
  KW_OVERWRITE,
  KW_SETUP,
  KW_TEMPMODE,
  KW_LICENSE,
  KW_PRESETUP,
  KW_EXTSIGN,
  KW_SHORTCUT,
  KW_SAVEPATH,
};
ScriptKeyword MatchKeyword(const char* keyword);

// What the reader ignores, or reads differently from what a line's text suggests. zop sfx
// checks a script with these notes; the module passes none (the functions below take
// them as an optional last argument).
enum ScriptNote : int {
  SN_UNKNOWN_VARIABLE,   // %NAME% stays as written; detail: NAME
  SN_LONE_QUOTE,         // a double quote without a partner is an ordinary character
  SN_EXTRA_FIELDS,       // text after the last field used is ignored; detail: that text
  SN_BLOCK_OPEN,         // a text block without a "}" line runs to the end of the script
  SN_BLOCK_FULL,         // a text block ends before a line: it holds 64 KiB
  SN_SILENT_NO_DIGIT,    // a Silent value that does not begin with a digit: level 2
  SN_SILENT_MORE,        // only the first digit counts; detail: the rest
  SN_SILENT_KEPT,        // level 1 is never changed: the command has no effect
  SN_OVERWRITE_IGNORED,  // an Overwrite value not beginning with 0, 1 or 2 changes nothing
  SN_OVERWRITE_MORE,     // only the first character counts; detail: the rest
};
class ScriptNotes {
 public:
  virtual void Note(ScriptNote note, const char* detail) = 0;
  // A text block ended at the start of the line that ended it (the "}" line, or the line
  // that did not fit), or at null: the end of the script.
  virtual void BlockEnd(const char* stop) = 0;
  // The value of %NAME% on the machine the script is written for, or null; asked instead
  // of the process's environment (on Windows the system expands the value).
  virtual const char* Variable(const char* name) = 0;
};

// Reads one raw line (at most 4095 characters) from pos into line (4096 bytes). split tells
// that the line was cut for length and continues as the next line. Returns the position of
// the next line, or null at the end of the text.
const char* ReadRawLine(const char* pos, char* line, bool* split);

// Reads one script line: keyword (before the first "=") and value (after it, environment
// variables expanded, cut to 4095 characters). keyword and value are 4096-byte buffers.
const char* ParseScriptLine(const char* pos, char* keyword, char* value, bool* hasEquals,
                            bool* split, ScriptNotes* notes = nullptr);

// Copies one comma-separated field of a value (4096 bytes) and returns the position of the
// next field, or null when the value is used up.
const char* SplitField(const char* pos, char* field, ScriptNotes* notes = nullptr);
// Splits a value into count fields (each 4096 bytes); missing fields are empty.
void SplitFields(const char* value, char (*fields)[kScriptLineSize], int count,
                 ScriptNotes* notes = nullptr);

// Collects the text block that starts at pos (the line after the command) into newly
// allocated memory (MemAlloc; the caller frees it). Null only when memory is short.
char* ReadTextBlock(const char* pos, ScriptNotes* notes = nullptr);

// Expands %NAME% environment references (Windows: ExpandEnvironmentStringsA) into out
// (size bytes). Unknown names stay as written; a result that does not fit keeps the input.
void ExpandEnvironment(const char* in, char* out, size_t size, ScriptNotes* notes = nullptr);

// Silent: the level after a Silent command with this value (level 1 is never changed).
int SilentLevelAfter(int level, const char* value, ScriptNotes* notes = nullptr);
// Overwrite: updates the two modes from the value's first character.
void ApplyOverwrite(const char* value, bool* overwriteAll, bool* skipAll,
                    ScriptNotes* notes = nullptr);

// Path: the folder named by the value, or false when the command is ignored. programFiles
// is the system's program folder (may be empty); out has kNameSize bytes.
bool ResolveScriptPath(const char* value, const char* programFiles, char* out);

// TempMode question: question (2049 bytes) and title (512 bytes) from the value.
void SplitTempQuestion(const char* value, char* question, char* title);

// Shortcut: the CSIDL-independent kind letter ('S', 'P', 'T' or 'D') from field 1.
char ShortcutKind(const char* field1);
// The target and the arguments of a shortcut from field 2; exists() tells whether a name is
// an existing file. target and args have kNameSize bytes.
typedef bool (*FileExistsFn)(const char* name);
void SplitShortcutTarget(const char* field2, FileExistsFn exists, char* target, char* args);
// The shortcut file's name (no folder): the name part of field 5, or of field 2, with
// ".lnk" appended unless it already ends so. out has kNameSize bytes.
void ShortcutFileName(const char* field5, const char* field2, char* out);

// Command line: the argument tail (1024 bytes) and whether it holds the silent switch.
void ParseCommandLine(const char* commandLine, char* tail, bool* silent);

// RunProgram: the program (kNameSize bytes) and its parameters (paramsSize bytes) of a
// command (the script's command with the argument tail appended). False when it is empty.
bool SplitProgramCommand(const char* command, char* program, char* params, size_t paramsSize);
// Appends the self-extractor's own argument tail to a command (kNameSize bytes).
void AppendCommandTail(char* command, size_t size, const char* tail);

// Progress bar position (0..100) from the total and done counts.
int ProgressPercent(int64 total, int64 done);

// The registry value name of a remembered destination: ":", "\" and "/" become "%".
void DestinationValueName(const char* scriptPath, char* out, size_t size);

// A folder path is a root (drive root, network share root or "\") for the Delete guard.
bool IsRootFolder(const char* path);
// A Delete mask that reaches outside the destination: from a root ("\\x", "C:x") or
// through a parent folder ("..\\*.txt", "sub\\..\\..\\x"). Such a mask deletes nothing.
bool DeleteMaskLeavesFolder(const char* mask);
