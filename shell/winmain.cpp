// The module's entry point. The start dialog and the script arrive with the shell; until
// then the module only starts and ends with exit code 0.
#include "fsys/win32/winapi.h"

#include "fsys/textconv.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  InitDoubleByteTable();
  return 0;
}
