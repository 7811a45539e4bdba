// Character conversion: the ANSI and OEM code pages, UTF-16, UTF-8, double-byte stepping,
// comparisons without regard to case, and wide-text primitives.
// On posix UTF-8 plays the ANSI code page and CP437 the OEM code page.
#pragma once
#include "core/base.h"
#include "core/text_copy.h"

// <windows.h> defines macros with two of our names; code that includes it must include
// fsys/win32/winapi.h instead, which removes them.
#undef OemToAnsi
#undef AnsiToOem

// Double-byte table, filled once at start-up (InitDoubleByteTable) from the system.
void InitDoubleByteTable();
bool IsDoubleByteCodePage();
bool IsLeadByte(uint8 c);
// Test hook: install a lead-byte table (null restores the system's).
void SetDoubleByteTableForTest(const bool* leadBytes);

char* NextChar(const char* p);
char* FindCharDb(const char* text, int c);
char* FindLastCharDb(const char* text, int c);
// Plain searches unless the code page is double-byte.
char* FindChar(const char* text, int c);
char* FindLastChar(const char* text, int c);

bool WideToAnsi(const wchar* wide, char* out, size_t size);
bool AnsiToWide(const char* text, wchar* out, size_t count);
void OemToAnsi(const char* src, char* dst);
void AnsiToOem(const char* src, char* dst);
const char* OemToAnsiShared(const char* src);
void BytesToWide(const uint8* bytes, wchar* out, size_t count);
void WideToBytes(const wchar* wide, uint8* out, size_t count);
void Utf8ToWide(const char* text, wchar* out, size_t capacity);
// UTF-16 to UTF-8 (used by the host tool's listings); always terminates out.
void WideToUtf8(const wchar* wide, char* out, size_t size);
int UpperOem(int c);

int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);
bool IsPlainAscii(const char* text);
bool IsPlainAscii(const wchar* text);

// Wide-text primitives, as their narrow counterparts of the standard library.
size_t WLen(const wchar* s);
wchar* WCopy(wchar* dst, const wchar* src);
wchar* WCopyN(wchar* dst, const wchar* src, size_t n);  // at most n units + terminator
wchar* WAppend(wchar* dst, const wchar* src);
wchar* WFindChar(const wchar* s, wchar c);
wchar* WFindLastChar(const wchar* s, wchar c);
wchar* WFindAny(const wchar* s, const wchar* set);
int WToInt(const wchar* s);
