// zop --self-check: a quick check that the engine works on this machine.
#include <stdio.h>
#include <string.h>

#include "console/commands.h"
#include "fsys/crc32.h"
#include "shell/messages.h"

int CmdSelfCheck() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    printf("%-40s %s\n", what, ok ? "ok" : "FAILED");
    if (!ok) failures++;
  };
  const char digits[] = "123456789";
  check(~CrcUpdate(0xFFFFFFFF, digits, 9) == 0xCBF43926, "CRC-32 of 123456789");
  check(strcmp(LoadText(MSG_EXTRACTING), "Extracting %s") == 0, "string table");
  check(LoadText(MSG_NOTHING_EXTRACTED)[0] == 0, "ids without text load empty");
  printf("self-check %s\n", failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
