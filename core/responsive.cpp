// KeepResponsive: the message pump and the cancel check of long loops.
#include "core/callbacks.h"
#include "core/error_state.h"
#include "core/platform.h"

void KeepResponsive() {
  static bool started = false;
  static uint32 firstTick = 0;
  if (!started) {
    started = true;
    firstTick = TickCount();
    return;
  }
  if (uint32(TickCount() - firstTick) <= 100) return;
  if (IsCancelled()) {
    NoteError(RC_USER_BREAK);
    EndRun(RC_USER_BREAK);
  }
  PumpOneMessage();
}
