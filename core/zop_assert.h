// ZOP_ASSERT(condition): an invariant of our own code, never a property of the input. The
// sanitizer and fuzz builds (ZOP_ASSERTIONS) check it: a failure names the condition and
// its place and aborts. Release builds compile it out; the condition is still compiled, so
// it cannot go stale, but it is never evaluated.
#pragma once

[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

#if defined(ZOP_ASSERTIONS) && ZOP_ASSERTIONS
#define ZOP_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : AssertionFailed(#condition, __FILE__, __LINE__))
#else
#define ZOP_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
