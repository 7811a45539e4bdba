// Fuzz target for the message table reader. Byte 0 chooses how the rest arrives:
//   even: as raw table bytes handed over in memory (SetMessageTableText, as zop reads a
//         table file);
//   odd:  as a program file that holds the table after its marker (LoadMessageTableFile,
//         as the module loads its own file at start-up).
// Every message of the string table, the dialog keys, the direction and the scale are then
// looked up as the module does, into buffers of several sizes (one of them the key's own),
// and the entries are counted.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/messages.h"
#include "script/message_table.h"
#include "tests/fuzz/fuzz_shell.h"

namespace {

void LookUpAll(const MessageTable& table) {
  char out[1024];
  for (int id = 100; id <= 355; id++) {
    const char* english = LoadText(id);
    if (english[0] == 0) continue;
    TranslateText(table, english, out, sizeof out, nullptr, kKeyMessage);
    TranslateText(table, english, out, 7, nullptr, kKeyMessage);
    char own[512];
    strncpy(own, english, sizeof own - 1);
    own[sizeof own - 1] = 0;
    TranslateText(table, own, own, sizeof own, "DIALOG_START", kKeyDialog);
  }
  TranslateText(table, "LTR", out, sizeof out, "LTR", kKeyDialog);
  TranslateText(table, "", out, 64, "DIALOG_LICENSE", kKeyDialog);
  int h = 0, v = 0;
  ParseScale(out, &h, &v);
  CountMessageEntries(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  InstallFuzzShell();
  MessageTable table;
  if ((data[0] & 1) == 0) {
    // Exactly the bytes, so that a read past them shows.
    std::vector<char> raw(data + 1, data + size);
    SetMessageTableText(table, raw.data(), raw.size());
  } else {
    const char* path = WriteFuzzInput("message_table_fuzz", data + 1, size - 1);
    if (path == nullptr || !LoadMessageTableFile(table, path, nullptr)) return 0;
  }
  LookUpAll(table);
  FreeMessageTable(table);
  return 0;
}
