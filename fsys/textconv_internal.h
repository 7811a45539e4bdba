// Internals shared by the text services (textconv.cpp, wildcard.cpp) and the two code-page
// backends (posix/codepage.cpp, win32/codepage.cpp). Not for use outside fsys/.
#pragma once
#include "core/base.h"

// Called by the backend's InitDoubleByteTable: the system's lead-byte flags (256 entries)
// and whether the ANSI code page has characters of more than one byte.
void InstallSystemDoubleByteTable(const bool* leadBytes, bool multiByte);

// Reads the character of ANSI text at *p, advances *p past it (never past the terminator)
// and returns it upper-cased by the system, as a number that compares equal exactly when
// the two characters are equal without regard to case. A double-byte pair is returned
// unchanged as lead << 8 | trail; on posix a UTF-8 sequence gives its code point and a
// byte that starts no valid sequence gives a value above 0x10FFFF. 0 at the terminator.
uint32 TakeUpperChar(const char** p);

// UTF-16 to UTF-8 into at most size bytes, terminator included. Only whole characters are
// written; an unpaired surrogate becomes '?'. Returns false when the text did not fit; out
// is terminated in every case (size > 0).
bool EncodeUtf8(const wchar* wide, char* out, size_t size);

// Decodes one UTF-8 character at p (not at the terminator). Strict: overlong forms,
// surrogates and values above 0x10FFFF are not valid. Returns the number of bytes taken;
// for a byte that starts no valid sequence it returns 1 and sets *valid to false.
size_t DecodeUtf8Char(const char* p, uint32* codePoint, bool* valid);
