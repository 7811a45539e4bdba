// The packing options of zop a and zop sfx: their table entries and what each one sets.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console/commands.h"
#include "console/pack_command.h"
#include "core/error_state.h"
#include "pack/unicode_name.h"

namespace {

// The ids that PackOptionSpecs puts into the table and TakePackOption switches on. They count up
// from 100, and TakePackOption returns kNotPackOption for any id outside its cases, so a caller
// can offer it every id and handle the rest itself.
enum PackOptionId {
  kPackLevel = 100,
  kPackNoFilters,
  kPackFilters,
  kPackSolid,
  kPackCoding,
  kPackOrder,
  kPackMemory,
  kPackMemoryCap,
  kPackThreads,
  kPackVolume,
  kPackVolumeNumbers,
  kPackComment,
  kPackPassword,
  kPackHeaderPassword,
  kPackAcl,
  kPackStream,
};

// Below this, headers alone would fill the volumes.
constexpr uint64_t kMinVolumeSize = 1024;

// "-v" sizes: digits with an optional k or m (binary units). 0 when the text is no size.
uint64_t ParseVolumeSize(const char* text) {
  // Digits accumulate under an overflow guard: once value exceeds (UINT64_MAX - 9) / 10, one more
  // digit could wrap, so the text is refused as no size (0).
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + uint64_t(*p - '0');
  }
  // Text that does not start with a digit, such as "k" or "-5", gives 0.
  if (p == text) return 0;
  // At most one suffix letter is taken, and anything after it makes the whole text invalid. For
  // example, "700m" gives 700 * 1048576 = 734003200, "100k" gives 102400, and "5kb" fails at the
  // 'b'.
  uint64_t unit = 1;
  if (*p == 'k' || *p == 'K') {
    unit = 1024;
    p++;
  } else if (*p == 'm' || *p == 'M') {
    unit = 1024 * 1024;
    p++;
  }
  // The division test refuses a product that would not fit in 64 bits instead of letting it wrap.
  if (*p != 0 || value > UINT64_MAX / unit) return 0;
  return value * unit;
}

// --acl ENTRY FILE and --stream ENTRY NAME FILE: a sub-block with FILE's bytes after ENTRY.
int TakeSubBlock(bool stream, char* const* values, WriterOptions& options) {
  // values holds the option's words in order: ENTRY, then NAME for --stream only, then FILE. That
  // is why FILE's index is 2 for --stream and 1 for --acl.
  WriterOptions::SubBlockSource sub;
  sub.Type = stream ? "STM" : "ACL";
  sub.Entry = values[0];
  // Slashes become backslashes, so an ENTRY given as app/a.txt is recorded as app\a.txt.
  for (char& c : sub.Entry)
    if (c == '/') c = '\\';
  // The stream name must convert strictly to UTF-16, and text that is not UTF-8 is a usage error.
  if (stream && !Utf8ToUtf16Strict(values[1], sub.StreamName))
    return UsageError("the stream name is not UTF-8 text");
  const char* file = values[stream ? 2 : 1];
  std::string bytes;
  // An unreadable FILE ends the option with RC_OPEN rather than a usage error, and nothing is
  // appended to SubBlocks.
  if (!ReadWholeFile(file, bytes)) {
    fprintf(stderr, "zop: Cannot open %s\n", file);
    return RC_OPEN;
  }
  sub.Data.assign(bytes.begin(), bytes.end());
  // Each --acl or --stream appends one more sub-block, and repeats for the same ENTRY are all
  // kept.
  options.SubBlocks.push_back(sub);
  return kPackOptionTaken;
}

// A decimal number from low to high into value; false for any other text.
bool ReadNumber(const char* text, unsigned long low, unsigned long high, unsigned long& value) {
  // The first-character test refuses the leading blanks and signs that strtoul would skip or
  // accept, and *end == 0 refuses trailing text. "08" reads 8, while " 8", "+8" and "8x" fail. An
  // overflowing value comes back as ULONG_MAX, which is above every high bound used here.
  char* end = nullptr;
  value = strtoul(text, &end, 10);
  return *text >= '0' && *text <= '9' && *end == 0 && value >= low && value <= high;
}

// -mo N, -mm N and -mc N.
int TakeModelOption(int id, const char* text, WriterOptions& options) {
  // -mo takes 2..64, while -mm and -mc take 1..256; the same id also picks the error message.
  bool order = id == kPackOrder;
  unsigned long value = 0;
  if (!ReadNumber(text, order ? 2 : 1, order ? 64 : 256, value))
    return UsageError(order               ? "-mo takes a model order from 2 to 64"
                      : id == kPackMemory ? "-mm takes a model memory from 1 to 256 (MB)"
                                          : "-mc takes a memory cap from 1 to 256 (MB)");
  // A value is stored only after it passed the range check, so a refused option leaves the earlier
  // setting untouched.
  if (order)
    options.PpmOrder = uint32_t(value);
  else if (id == kPackMemory)
    options.PpmMegabytes = uint32_t(value);
  else
    options.PpmMemoryCap = uint32_t(value);
  return kPackOptionTaken;
}

}  // namespace

// Both commands get the same ids. The installer flag changes the help texts (default method, solid
// and coding defaults) and the final entries: zop sfx refuses --acl, --stream and -mf, while zop a
// accepts them.
std::vector<OptionSpec> PackOptionSpecs(bool installer) {
  // Error texts shared by entries with the same rule: -p and -hp report the same message.
  const char* coding = "-c takes lz, ppm or auto";
  const char* password = "-p and -hp need a password (or - to be asked)";
  std::vector<OptionSpec> specs = {
      {kPackLevel, "-m0 -m1 -m2 -m3 -m4 -m5", 0, false, nullptr, nullptr,
       installer ? "method: 0 stores, 1 (fastest) to 5 (best) compress; default -m5"
                 : "method: 0 stores, 1 (fastest) to 5 (best) compress; default -m3",
       "-m0 .. -m5"},
      {kPackNoFilters, "-mf-", 0, false, nullptr, nullptr,
       "no filters (by default compressed files that hold x86 code, raw\n"
       "images, tables or sampled data such as audio go through the matching\n"
       "filter where it makes them smaller)"},
      {kPackSolid, "-s -s-", 0, false, nullptr, nullptr,
       installer ? "solid archive (the default: files continue each other's compression\n"
                   "state), or with -s- each file on its own"
                 : "solid archive: files continue each other's compression state;\n"
                   "-s- each file on its own (the default)",
       "-s, -s-"},
      {kPackCoding, "-c", 1, false, "CODING", coding,
       installer ? "how -m1..-m5 compress: auto (default: each stretch of about 1 MB\n"
                   "in whichever of lz and ppm codes it smaller), lz, ppm (context\n"
                   "modelling, best for text)"
                 : "how -m1..-m5 compress: lz (default), ppm (context modelling, best\n"
                   "for text), auto (each stretch of about 1 MB in whichever of the two\n"
                   "codes it smaller)"},
      {kPackOrder, "-mo", 1, false, "N", "-mo takes a model order from 2 to 64",
       "ppm model order, 2..64 (above 16: 19, 22 ... 64); default 6, at -m5\n"
       "chosen by trial (5, 8 or 12)"},
      {kPackMemory, "-mm", 1, false, "N", "-mm takes a model memory from 1 to 256 (MB)",
       "ppm model memory in MB, 1..256; default 16, at -m5 the cap of -mc\n"
       "(extraction needs as much)"},
      {kPackMemoryCap, "-mc", 1, false, "N", "-mc takes a memory cap from 1 to 256 (MB)",
       "the most ppm model memory in MB that the defaults take; default 64"},
      {kPackThreads, "-mt", 1, true, "N", "-mt takes a number of threads from 1 to 64",
       "threads for packing, 1..64; default one per core (the archive is\n"
       "the same for any number)"},
      {kPackComment, "-z", 1, true, "FILE", "-z needs a file name",
       installer ? "the installer's script (archive comment) from FILE"
                 : "archive comment (the installer's script) from FILE"},
      {kPackPassword, "-p", 1, false, "PWD", password,
       installer ? "encrypt the files' data with PWD (- : from ZOP_PASSWORD)"
                 : "encrypt the files' data with the password PWD"},
      {kPackHeaderPassword, "-hp", 1, false, "PWD", password,
       installer ? "encrypt the data and the headers, the script included"
                 : "encrypt the files' data and all headers (names, sizes, comment)\n"
                   "with PWD; the archive cannot even be listed without it"},
      {kPackVolume, "-v", 1, true, "SIZE", "-v needs a volume size of at least 1k, such as 700m or 100k",
       installer ? "split into volumes of SIZE bytes (k, m: binary units); the installer\n"
                   "is the first, the others are OUT.z00, OUT.z01 ... next to it"
                 : "split the archive into volumes of at most SIZE bytes (a suffix k or m\n"
                   "counts 1024 or 1048576 bytes; at least 1k). ARCHIVE is the first\n"
                   "volume, the next ones are named from it: out.zop, out.z00, out.z01..."},
      {kPackVolumeNumbers, "-vn", 0, false, nullptr, nullptr,
       installer ? "with -v: volumes named OUT.part1.exe, OUT.part2.zop ..."
                 : "with -v: name the volumes by number, out.part1.zop, out.part2.zop...\n"
                   "(\".part1\" is added to an ARCHIVE name that holds no number)"},
  };
  if (installer) {
    // The installer's archive carries its files as they are: the round-trip options of
    // zop a and the spelling of the default filters are refused.
    specs.push_back({kOptionRefused, "--acl --stream", 0, false, nullptr,
                     "--acl and --stream are options of zop a, not of zop sfx"});
    specs.push_back({kOptionRefused, "-mf", 0, false, nullptr,
                     "-mf is not an option of zop sfx (filters are on by default; -mf- turns "
                     "them off)"});
  } else {
    specs.push_back({kPackFilters, "-mf"});  // the default, spelt out; not listed
    // --acl takes two values and --stream three, which matches the indexes TakeSubBlock reads.
    specs.push_back({kPackAcl, "--acl", 2, false, "ENTRY FILE",
                     "--acl needs ENTRY FILE, --stream ENTRY NAME FILE",
                     "store FILE (a self-relative security descriptor) as the descriptor\n"
                     "of the stored entry ENTRY (its name in the archive, such as app/a.txt)"});
    specs.push_back({kPackStream, "--stream", 3, false, "ENTRY NAME FILE",
                     "--acl needs ENTRY FILE, --stream ENTRY NAME FILE",
                     "store FILE as the alternate data stream NAME (\":name\") of ENTRY"});
  }
  return specs;
}

// Sets the field that the option stands for and returns kPackOptionTaken. Otherwise it returns a
// usage error's exit code, RC_OPEN from --acl or --stream, or kNotPackOption for an id it does not
// know.
int TakePackOption(int id, const OptionParser& parser, PackCommand& command) {
  WriterOptions& options = command.options;
  const char* value = parser.Value();
  switch (id) {
    case kPackLevel:
      // The character after "-m" is the level digit, since the table spells only -m0 to -m5: "-m3"
      // gives 3.
      options.Level = parser.Option()[2] - '0';
      break;
    case kPackNoFilters:
    case kPackFilters:
      // -mf and -mf- share this case, and the last one given wins.
      options.Filters = id == kPackFilters;
      break;
    case kPackSolid:
      // For "-s" the third character is the terminator, which sets solid; for "-s-" it is '-',
      // which clears it.
      options.Solid = parser.Option()[2] != '-';
      break;
    case kPackCoding:
      // Only the exact lower-case words are taken: lz is 0, ppm is 1, auto is 2, and "LZ" is
      // refused.
      if (!strcmp(value, "lz")) options.Coding = 0;
      else if (!strcmp(value, "ppm")) options.Coding = 1;
      else if (!strcmp(value, "auto")) options.Coding = 2;
      else return UsageError("-c takes lz, ppm or auto");
      break;
    case kPackOrder:
    case kPackMemory:
    case kPackMemoryCap:
      return TakeModelOption(id, value, options);
    case kPackThreads: {
      unsigned long threads = 0;
      // The count goes to command rather than options; RunPackCommand turns the default 0 into one
      // thread per core.
      if (!ReadNumber(value, 1, 64, threads))
        return UsageError("-mt takes a number of threads from 1 to 64");
      command.threads = int(threads);
      break;
    }
    case kPackVolume:
      // Bad text parses to 0, so this one comparison refuses both bad text and sizes under 1024:
      // "1000" fails, and "1k" is the smallest size accepted.
      options.VolumeSize = ParseVolumeSize(value);
      if (options.VolumeSize < kMinVolumeSize)
        return UsageError("-v needs a volume size of at least 1k, such as 700m or 100k");
      break;
    case kPackVolumeNumbers:
      options.NewNumbering = true;
      break;
    case kPackComment:
      command.commentFile = value;
      break;
    case kPackPassword:
    case kPackHeaderPassword:
      // A second -p or -hp, in either order, is refused, so encryptHeaders always comes from the
      // single password option taken.
      if (command.passwordArg) return UsageError("give one of -p and -hp, once");
      command.encryptHeaders = id == kPackHeaderPassword;
      // The pointer to the parser's value is kept, not the text copied, because RunPackCommand
      // wipes that very text once the password has been read.
      command.passwordArg = parser.Value();
      break;
    case kPackAcl:
    case kPackStream: {
      // TakeSubBlock reads values 0 and 1 for --acl and values 0 to 2 for --stream.
      char* values[3] = {parser.Value(0), parser.Value(1), parser.Value(2)};
      return TakeSubBlock(id == kPackStream, values, options);
    }
    default:
      return kNotPackOption;
  }
  return kPackOptionTaken;
}
