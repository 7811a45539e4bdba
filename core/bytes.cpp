// The wipe for secrets, out of line so that no caller's stores look dead.
#include "core/bytes.h"

void WipeSecret(void* data, size_t size) {
  volatile uint8* p = static_cast<volatile uint8*>(data);
  while (size-- > 0) *p++ = 0;
}
