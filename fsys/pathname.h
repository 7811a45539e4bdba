// Path names: parts of a path, roots, versions, and names made safe for extraction.
// Narrow functions step over double-byte characters; wide twins work on UTF-16.
#pragma once
#include "core/base.h"

char* NameOf(const char* path);
wchar* NameOf(const wchar* path);
char* LastCharOf(const char* text);
char* ExtensionOf(const char* path);
wchar* ExtensionOf(const wchar* path);
bool HasExtension(const char* path, const char* ext);
bool HasWildcards(const char* name, const wchar* wideName);
void FolderPartOf(const char* path, char* out);
void FolderPartOf(const wchar* path, wchar* out);
void CutToFolder(char* path);
void CutToFolder(wchar* path);
// Returns a pointer into name; copies the result (at most 1023 characters) into out if given.
const char* SafeRelativePath(const char* name, char* out);
const wchar* SafeRelativePath(const wchar* name, wchar* out);
bool IsValidName(const char* name);
void MakeNameValid(char* name, bool strict);
void SlashesToBackslashes(char* src, char* dst, size_t dstSize);
bool HasDriveLetter(const char* path);
void RootOf(const char* path, char* root);
uint32 SplitVersion(char* name, wchar* wideName, bool cut);
void FullPathOf(const char* path, char* out);
// The platform's separator for names on disk: "\" on Windows, "/" on posix.
char NativeSeparator();
