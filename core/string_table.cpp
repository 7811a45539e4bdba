// The program's string table: message ids and their English texts. The texts lie in one
// block, each ended by its zero, in the order of the ids; the ids are kept apart as small
// numbers, which keeps the module free of a pointer per message.
#include <string.h>

#include "core/messages.h"

namespace {
// X(id, text) for every message that has a text, in increasing id order (ids 100 to 65635).
#define ZOP_STRING_TABLE(X) \
  X(100, "Select destination folder") \
  X(101, "Extracting %s") \
  X(102, "Skipping %s") \
  X(103, "Unexpected end of archive") \
  X(104, "The file \"%s\" header is corrupt") \
  X(105, "The archive comment header is corrupt") \
  X(106, "The archive comment is corrupt") \
  X(107, "Not enough memory") \
  X(108, "Unknown method in %s") \
  X(109, "Cannot open %s") \
  X(110, "Cannot create %s") \
  X(111, "Cannot create folder %s") \
  X(112, "CRC failed in the encrypted file %s (wrong password ?)") \
  X(113, "CRC failed in %s") \
  X(114, "Packed data CRC failed in %s") \
  X(115, "Wrong password for %s") \
  X(116, "Write error in the file %s. Probably the disk is full") \
  X(117, "Read error in the file %s") \
  X(118, "File close error") \
  X(119, "The required volume is absent") \
  X(120, "The archive is either in unknown format or damaged") \
  X(121, "Extracting from %s") \
  X(123, "Next volume") \
  X(124, "The archive header is corrupt") \
  X(125, "Close") \
  X(126, "Error") \
  X(127, "Errors encountered while performing the operation\nLook at the information window for more details") \
  X(128, "bytes") \
  X(129, "modified on") \
  X(130, "folder is not accessible") \
  X(131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation") \
  X(132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation") \
  X(133, "All files") \
  X(150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>") \
  X(151, "<li>Use <b>Browse</b> button to select the destination") \
  X(152, "folder from the folders tree. It can be also entered") \
  X(153, "manually.</lI><br><br>") \
  X(154, "<lI>If the destination folder does not exist, it will be") \
  X(155, "created automatically before extraction.</lI></ul>") \
  X(160, "Damaged data in %s: %s") \
  X(161, "bad Huffman table") \
  X(162, "match distance beyond the data") \
  X(163, "undefined filter") \
  X(164, "bad filter program size") \
  X(165, "filter data too large") \
  X(166, "filter code check failed") \
  X(167, "filter program did not end") \
  X(168, "PPM block without a model") \
  X(169, "PPM model released") \
  X(170, "broken PPM model") \
  X(171, "PPM code out of range") \
  X(172, "PPM escape past the shortest context") \
  X(173, "too many filters") \
  X(516, "Seek error in the file %s")

#define ZOP_STRING_RANGE(id, text) static_assert(id >= 100 && id <= 65635, "id out of range");
ZOP_STRING_TABLE(ZOP_STRING_RANGE)
#undef ZOP_STRING_RANGE

#define ZOP_STRING_ID(id, text) uint16(id - 100),
const uint16 kIds[] = {ZOP_STRING_TABLE(ZOP_STRING_ID)};
#undef ZOP_STRING_ID

#define ZOP_STRING_TEXT(id, text) text "\0"
const char kTexts[] = ZOP_STRING_TABLE(ZOP_STRING_TEXT);
#undef ZOP_STRING_TEXT
}  // namespace

const char* StringTableText(int id) {
  const char* text = kTexts;
  for (uint16 offset : kIds) {
    if (offset + 100 == id) return text;
    text += strlen(text) + 1;
  }
  return nullptr;
}
