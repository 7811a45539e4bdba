// Message ids of the string table and LoadText, which loads a message by id.
#pragma once
#include "core/base.h"

enum MessageId : int {
  MSG_SELECT_DEST_FOLDER = 100,
  MSG_EXTRACTING = 101,
  MSG_SKIPPING = 102,
  MSG_UNEXPECTED_END = 103,
  MSG_FILE_HEADER_CORRUPT = 104,
  MSG_COMMENT_HEADER_CORRUPT = 105,
  MSG_COMMENT_CORRUPT = 106,
  MSG_NO_MEMORY = 107,
  MSG_UNKNOWN_METHOD = 108,
  MSG_CANNOT_OPEN = 109,
  MSG_CANNOT_CREATE = 110,
  MSG_CANNOT_CREATE_FOLDER = 111,
  MSG_CRC_FAILED_ENCRYPTED = 112,
  MSG_CRC_FAILED = 113,
  MSG_PACKED_CRC_FAILED = 114,
  MSG_WRONG_PASSWORD = 115,
  MSG_WRITE_ERROR = 116,
  MSG_READ_ERROR = 117,
  MSG_CLOSE_ERROR = 118,
  MSG_VOLUME_ABSENT = 119,
  MSG_UNKNOWN_FORMAT = 120,
  MSG_EXTRACTING_FROM = 121,
  MSG_NEXT_VOLUME = 123,
  MSG_ARCHIVE_HEADER_CORRUPT = 124,
  MSG_CLOSE = 125,
  MSG_ERROR = 126,
  MSG_ERRORS_ENCOUNTERED = 127,
  MSG_BYTES = 128,
  MSG_MODIFIED_ON = 129,
  MSG_FOLDER_NOT_ACCESSIBLE = 130,
  MSG_FILES_NOT_CREATED = 131,
  MSG_FILES_CORRUPT = 132,
  MSG_ALL_FILES = 133,
  MSG_DEFAULT_TEXT_1 = 150,
  MSG_DEFAULT_TEXT_2 = 151,
  MSG_DEFAULT_TEXT_3 = 152,
  MSG_DEFAULT_TEXT_4 = 153,
  MSG_DEFAULT_TEXT_5 = 154,
  MSG_DEFAULT_TEXT_6 = 155,
  // A file whose data the decoder found damaged: its name and the fault, one of the texts
  // from MSG_FAULT_FIRST to MSG_FAULT_LAST (in the order of the decoder's fault kinds).
  MSG_DAMAGED_DATA = 160,
  MSG_FAULT_FIRST = 161,
  MSG_FAULT_LAST = 173,
  // Ids that other operations ask for and that have no text: they load as empty texts.
  MSG_SEEK_ERROR = 516,
  MSG_523 = 523,
  MSG_NOTHING_EXTRACTED = 835,
  MSG_SECURITY_NOT_SET = 996,
  MSG_OUTPUT_IS_DEVICE = 1030,
  MSG_INVALID_NAME = 1110,
  MSG_SUBBLOCK_1135 = 1135,
  MSG_SUBBLOCK_1136 = 1136,
  MSG_SUBBLOCK_1137 = 1137,
};

// The English text of a message id, or null when the id has no text.
const char* StringTableText(int id);

// The text of a message, in one of eight 256-byte buffers used in turn; an id without text
// gives an empty text. Translated through the message table when one is loaded.
const char* LoadText(int id);

// Hook for the message table: when set, LoadText passes each English text through it.
// It returns the translation (or the text itself) copied into out (256 bytes).
typedef void (*TextTranslator)(int id, const char* english, char* out, size_t size);
void SetTextTranslator(TextTranslator translator);
