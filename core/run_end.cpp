// The end of a run: the registered cleanups, the fatal hook and the process end.
#include "core/run_end.h"

#include "core/callbacks.h"
#include "core/error_state.h"
#include "core/platform.h"

namespace {
constexpr int kMaxCleanups = 8;
RunCleanup gCleanups[kMaxCleanups];
int gCleanupCount = 0;
}  // namespace

void AtRunEnd(RunCleanup cleanup) {
  for (int i = 0; i < gCleanupCount; i++)
    if (gCleanups[i] == cleanup) return;
  if (gCleanupCount < kMaxCleanups) gCleanups[gCleanupCount++] = cleanup;
}

void EndRun(int code) {
  NoteError(code);
  for (int i = 0; i < gCleanupCount; i++) gCleanups[i]();
  OnFatalExit();
  EndProcess(code);
}
