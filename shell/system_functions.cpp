// The module's table of system functions (the list is in system_functions.h). Every call
// the module makes into a system library other than KERNEL32 and the C runtime goes
// through one of its slots: the compiler calls such functions through a pointer named
// __imp_<name>, and those names are defined here as the table's slots, so no import
// library supplies them. BindSystemFunctions fills the slots at start-up from libraries
// loaded from the system folder; until then every slot holds UnboundSystemFunction, which
// ends the run with code 2, so no slot can ever send a call to address 0.
#include "shell/sfx_state.h"

#include <stdint.h>
#include <string.h>

#include "core/error_state.h"
#include "core/text_copy.h"
#include "shell/system_functions.h"

namespace {
[[noreturn]] void UnboundSystemFunction() {
  OutputDebugStringA("zopsfx: a system function was called before it was bound\n");
  ExitProcess(RC_FATAL);
}

#define ZOP_NO_LIB(file)
#define ZOP_COUNT_FN(name, suffix) +1
#define ZOP_LIB_NAME(file) "*" file "\0"
#define ZOP_FN_NAME(name, suffix) #name "\0"
#define ZOP_FN_UNBOUND(name, suffix) &UnboundSystemFunction,
constexpr int kFunctionCount = 0 ZOP_SYSTEM_FUNCTIONS(ZOP_NO_LIB, ZOP_COUNT_FN);
}  // namespace

// The table in a section of its own, ".sysfn", where the build's check of the finished
// file reads it: the count, one slot per function in list order, then the names ("*" before
// a library's file name; an empty name ends them).
struct SystemFunctionTable {
  uintptr_t count;
  void (*slot[kFunctionCount])();
  char names[sizeof(ZOP_SYSTEM_FUNCTIONS(ZOP_LIB_NAME, ZOP_FN_NAME))];
};
extern "C" SystemFunctionTable gSystemFunctions __asm__("zop_system_functions");
__attribute__((section(".sysfn"), used)) SystemFunctionTable gSystemFunctions = {
    kFunctionCount,
    {ZOP_SYSTEM_FUNCTIONS(ZOP_NO_LIB, ZOP_FN_UNBOUND)},
    ZOP_SYSTEM_FUNCTIONS(ZOP_LIB_NAME, ZOP_FN_NAME)};

// Each __imp_ name is the address of its slot: slot i lies one pointer past the count,
// i pointers into the slots. __COUNTER__ numbers the functions in list order.
#ifdef _WIN64
#define ZOP_IMP_NAME(name, suffix) "__imp_" #name
#define ZOP_POINTER_BYTES "8"
#else
#define ZOP_IMP_NAME(name, suffix) "__imp__" #name suffix
#define ZOP_POINTER_BYTES "4"
#endif
#define ZOP_STRING2(x) #x
#define ZOP_STRING(x) ZOP_STRING2(x)
#define ZOP_FN_SLOT_NAME(name, suffix)                                    \
  asm(".globl " ZOP_IMP_NAME(name, suffix) "\n\t.set " ZOP_IMP_NAME(name, suffix) \
      ", zop_system_functions+" ZOP_POINTER_BYTES "*" ZOP_STRING(__COUNTER__));
static_assert(__COUNTER__ == 0, "the slot names count from 1 (slot 0 is the count)");
ZOP_SYSTEM_FUNCTIONS(ZOP_NO_LIB, ZOP_FN_SLOT_NAME)
static_assert(__COUNTER__ == kFunctionCount + 1, "one slot name per function");

namespace {
// A library or function that the system does not have: the module cannot run, and says
// so (in English: the message table needs functions that may be the missing ones).
[[noreturn]] void RefuseToStart(const char* library, const char* function, bool silent) {
  char text[320];
  CopyText(text, "This installer cannot start: the system library ", sizeof(text));
  size_t n = strlen(text);
  CopyText(text + n, library, sizeof(text) - n);
  n = strlen(text);
  if (function != nullptr) {
    CopyText(text + n, " has no function ", sizeof(text) - n);
    n = strlen(text);
    CopyText(text + n, function, sizeof(text) - n);
  } else {
    CopyText(text + n, " cannot be loaded", sizeof(text) - n);
  }
  n = strlen(text);
  CopyText(text + n, ".", sizeof(text) - n);
  OutputDebugStringA(text);
  HMODULE user = silent ? nullptr : LoadSystemLibrary("user32.dll");
  typedef int(WINAPI * MessageBoxFn)(HWND, const char*, const char*, UINT);
  MessageBoxFn box = user == nullptr ? nullptr
                                     : reinterpret_cast<MessageBoxFn>(reinterpret_cast<void*>(
                                           GetProcAddress(user, "MessageBoxA")));
  if (box != nullptr) box(nullptr, text, "Error", MB_OK | MB_ICONERROR);
  ExitProcess(RC_FATAL);
}
}  // namespace

void BindSystemFunctions(bool silent) {
  const char* libraryName = "";
  HMODULE library = nullptr;
  int index = 0;
  for (const char* name = gSystemFunctions.names; *name != 0; name += strlen(name) + 1) {
    if (*name == '*') {
      libraryName = name + 1;
      library = LoadSystemLibrary(libraryName);
      if (library == nullptr) RefuseToStart(libraryName, nullptr, silent);
      continue;
    }
    FARPROC function = GetProcAddress(library, name);
    if (function == nullptr) RefuseToStart(libraryName, name, silent);
    gSystemFunctions.slot[index++] = reinterpret_cast<void (*)()>(function);
  }
}
