// zop l and zop lt: list the entries of an archive or installer, for people (l, with the
// archive comment first) or for programs (lt, tab-separated, no comment).
#include <stdio.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/byte_array.h"
#include "extract/subblock_data.h"
#include "console/commands.h"
#include "console/option_table.h"
#include "console/script_check.h"
#include "console/term_shell.h"
#include "core/error_state.h"
#include "extract/options.h"
#include "fsys/textconv.h"
#include "core/callbacks.h"
#include "core/messages.h"
#include "script/message_table.h"

namespace {

const char kListUsage[] =
    "usage: zop l  [-p PWD] ARCHIVE   list entries, human readable (comment first)\n"
    "       zop lt [-p PWD] ARCHIVE   one entry a line, tab-separated:\n"
    "         name size packed crc32 method unpack-version flags attributes mtime\n"
    "An installer's listing begins with its script and a summary of what the script does.\n";

enum ListOption { kListPassword };

const OptionTable kListOptions{
    "zop l",
    kListUsage,
    {{kListPassword, "-p", 1, false, "PWD", "-p needs a password",
      "password for encrypted headers; better set ZOP_PASSWORD=PWD in the\n"
      "environment, since other users can see a command line"},
     {kOptionHelp, "-h --help", 0, false, nullptr, nullptr, "this text"}}};

// The entry's name in UTF-8 with "/" between its parts.
void DisplayName(const EntryHeader& h, char* out, size_t size) {
  // The wide name is used only when the Unicode flag is set and it is non-empty; otherwise the OEM
  // name is converted to ANSI and copied with CopyText bounded by size.
  if ((h.Flags & FILE_UNICODE_NAME) && h.WideName[0] != 0) {
    WideToUtf8(h.WideName, out, size);
  } else {
    char ansi[kNameSize * 4];
    OemToAnsi(h.Name, ansi);
    CopyText(out, ansi, size);
  }
  // Runs after either branch, so every backslash in the stored name lists as "/": dir\a.txt shows
  // as dir/a.txt.
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
}

// Zero-padded fields, four digits for the year and two for the rest; the separator is 'T' for lt
// and a space for l.
void FormatTime(const TimeRecord& t, char separator, char* out, size_t size) {
  snprintf(out, size, "%04u-%02u-%02u%c%02u:%02u:%02u", t.Year, t.Month, t.Day, separator, t.Hour,
           t.Minute, t.Second);
}

// An installer that carries a message table says so, with its number of entries.
void PrintMessageTable(const char* archiveName) {
  MessageTable table;
  // When the table cannot be loaded nothing is printed and nothing is freed; FreeMessageTable runs
  // only after a successful load.
  if (!LoadMessageTableFile(table, archiveName, nullptr)) return;
  printf("Message table: %d entries\n", CountMessageEntries(table));
  FreeMessageTable(table);
}

// The comment; for an installer (an archive behind a module) the summary of its script
// follows.
void PrintComment(ArchiveReader& reader) {
  ByteArray comment;
  // An archive without a comment prints nothing here, not even the script summary.
  if (!LoadComment(reader, comment)) return;
  fwrite(comment.Data(), 1, comment.Size(), stdout);
  // Ends the comment with a newline when it lacks one, then adds a blank line before the entries.
  if (comment.Data()[comment.Size() - 1] != '\n') fputc('\n', stdout);
  fputc('\n', stdout);
  // A zero ArchiveStart ends here; only an archive with a nonzero start has its comment summarized
  // as a script.
  if (reader.ArchiveStart == 0) return;
  printf("Script summary:\n");
  // Built with the exact size, so the comment needs no terminating zero and any zero bytes inside
  // it are kept.
  std::string script(reinterpret_cast<const char*>(comment.Data()), comment.Size());
  for (const std::string& line : SummarizeScript(script)) printf("  %s\n", line.c_str());
  fputc('\n', stdout);
}

void PrintTechnical(const EntryHeader& h) {
  char name[kNameSize * 4];
  char time[32];
  DisplayName(h, name, sizeof name);
  FormatTime(h.MTime, 'T', time, sizeof time);
  // Columns follow the order in the usage text; the method column prints Method minus
  // METHOD_STORED, so a stored entry shows 0.
  printf("%s\t%lld\t%lld\t%08x\t%d\t%u\t%04x\t%08x\t%s\n", name, (long long)h.FullUnpackedSize,
         (long long)h.FullPackedSize, (unsigned)h.DataCrc, int(h.Method) - METHOD_STORED,
         (unsigned)h.UnpackVersion, (unsigned)h.Flags, (unsigned)h.Attributes, time);
}

void PrintHuman(const EntryHeader& h, bool directory) {
  char name[kNameSize * 4];
  char time[32];
  DisplayName(h, name, sizeof name);
  FormatTime(h.MTime, ' ', time, sizeof time);
  char size[24];
  // Folders show "<dir>"; a header with UnpackedSizeHigh 0x7FFFFFFF, UnpackedSize 0 and no
  // FILE_LARGE flag shows "?" instead of a number.
  if (directory)
    snprintf(size, sizeof size, "<dir>");
  else if (h.UnpackedSizeHigh == 0x7FFFFFFF && h.UnpackedSize == 0 && !(h.Flags & FILE_LARGE))
    snprintf(size, sizeof size, "?");
  else
    snprintf(size, sizeof size, "%lld", (long long)h.FullUnpackedSize);
  // '*' marks an encrypted entry and '+' one carrying FILE_FROM_PREV or FILE_TO_NEXT.
  printf("%12s %12lld  %s  %08x  %c%c %s\n", size, (long long)h.FullPackedSize, time,
         (unsigned)h.Attributes, (h.Flags & FILE_ENCRYPTED) ? '*' : ' ',
         (h.Flags & (FILE_FROM_PREV | FILE_TO_NEXT)) ? '+' : ' ', name);
}

// A failed read or a cancelled header password ends the listing: reported, its code.
int ListingEnd(const ArchiveReader& reader) {
  // A cancelled header password wins and ReportFault is not called; otherwise ReportFault's code
  // is returned, and callers go on only when it is zero.
  if (reader.HeaderPasswordCancelled) return RC_USER_BREAK;
  return reader.ReportFault();
}

}  // namespace

int CmdList(int argc, char** argv, bool technical) {
  char* password = nullptr;
  const char* archiveName = nullptr;
  OptionParser parser(kListOptions, argc, argv);
  for (int id; (id = parser.Next()) != OptionParser::kEnd;) {
    if (id == OptionParser::kStop) return parser.ExitCode();
    // -p may be repeated and the last value is kept; a second operand is a usage error.
    if (id == kListPassword) {
      password = parser.Value();
    } else if (archiveName == nullptr) {
      archiveName = parser.Operand();
    } else {
      return UsageError("only one archive may be given");
    }
  }
  if (archiveName == nullptr) return UsageError("no archive given");

  RunPassword runPassword(password);
  TermShell shell;
  shell.password = runPassword.Get();
  // Cleared before opening, so CurrentExitCode reflects only this listing.
  ResetErrorState();

  ExtractOptions options;
  if (shell.password != nullptr)
    CopyText(options.Password, shell.password, sizeof(options.Password));
  ArchiveReader reader(options.Password);
  if (!reader.OpenOrReport(archiveName, nullptr)) {
    NoteError(RC_OPEN);
    return CurrentExitCode();
  }
  // A main header that fails its check is listed anyway, as extraction would read it;
  // the failed check shows in the exit code.
  if (!reader.LocateArchive(true)) {
    // Only when ListingEnd returns zero is the archive reported as an unknown format with
    // RC_FATAL.
    if (int code = ListingEnd(reader)) return code;
    ReportError(LoadText(MSG_UNKNOWN_FORMAT));
    NoteError(RC_FATAL);
    return CurrentExitCode();
  }
  // A broken main header is recorded as RC_CRC but the listing goes on; if the reader has closed
  // the archive, the code recorded so far is returned.
  if (reader.MainHeaderBroken) NoteError(RC_CRC);
  if (!reader.IsOpen()) return CurrentExitCode();

  // Only l prints the header lines, message table and comment; lt prints entry lines alone.
  if (!technical) {
    printf("Archive: %s\n", archiveName);
    PrintMessageTable(archiveName);
    PrintComment(reader);
    printf("%12s %12s  %-19s  %-8s     %s\n", "Size", "Packed", "Modified", "Attr", "Name");
    printf("------------------------------------------------------------------------\n");
  }
  int64 totalSize = 0, totalPacked = 0;
  uint32 files = 0, folders = 0;
  // Stops at the first result not above zero or at the end block; SkipToNextBlock runs after every
  // header, listed or not, so a bad header does not stop the walk.
  while (reader.ReadNextHeader() > 0) {
    if (reader.CurrentType == BLOCK_END) break;
    // A file header that failed its check has been reported; its fields are not listed.
    if (reader.CurrentType == BLOCK_FILE && reader.LastHeaderCrc == reader.FileHead.HeaderCrc) {
      const EntryHeader& h = reader.FileHead;
      bool directory = reader.EntryIsDirectory();
      if (technical) {
        PrintTechnical(h);
      } else {
        PrintHuman(h, directory);
        if (directory) {
          folders++;
        } else {
          // Folder sizes are left out of totalSize, while the packed sizes of files and folders
          // both go into totalPacked; lt counts nothing.
          files++;
          totalSize += h.FullUnpackedSize;
        }
        totalPacked += h.FullPackedSize;
      }
    }
    reader.SkipToNextBlock();
  }
  if (!technical) {
    printf("------------------------------------------------------------------------\n");
    // Singular only for exactly one: 1 file, 0 folders.
    printf("%12lld %12lld  %u file%s, %u folder%s\n", (long long)totalSize, (long long)totalPacked,
           files, files == 1 ? "" : "s", folders, folders == 1 ? "" : "s");
  }
  // A read failure met during the walk returns its own code; otherwise CurrentExitCode, which can
  // still carry RC_CRC from the main header.
  if (int code = ListingEnd(reader)) return code;
  return CurrentExitCode();
}
