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

// Reads one raw line (at most 4095 characters) from pos into line (4096 bytes). split tells
// that the line was cut for length and continues as the next line. Returns the position of
// the next line, or null at the end of the text.
const char* ReadRawLine(const char* pos, char* line, bool* split);

// Reads one script line: keyword (before the first "=") and value (after it, environment
// variables expanded, cut to 4095 characters). keyword and value are 4096-byte buffers.
const char* ParseScriptLine(const char* pos, char* keyword, char* value, bool* hasEquals,
                            bool* split);

// Copies one comma-separated field of a value (4096 bytes) and returns the position of the
// next field, or null when the value is used up.
const char* SplitField(const char* pos, char* field);
// Splits a value into count fields (each 4096 bytes); missing fields are empty.
void SplitFields(const char* value, char (*fields)[kScriptLineSize], int count);

// Collects the text block that starts at pos (the line after the command) into newly
// allocated memory (MemAlloc; the caller frees it). Null only when memory is short.
char* ReadTextBlock(const char* pos);

// Expands %NAME% environment references (Windows: ExpandEnvironmentStringsA) into out
// (size bytes). Unknown names stay as written; a result that does not fit keeps the input.
void ExpandEnvironment(const char* in, char* out, size_t size);

// Silent: the level after a Silent command with this value (level 1 is never changed).
int SilentLevelAfter(int level, const char* value);
// Overwrite: updates the two modes from the value's first character.
void ApplyOverwrite(const char* value, bool* overwriteAll, bool* skipAll);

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
