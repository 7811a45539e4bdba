// res_check: reads an installer's icon, version information, manifest level and checksum
// back through the Windows API and prints them, one "key<TAB>value" line each (UTF-8), for
// the wine tests. Usage: res_check FILE.exe
#include <windows.h>
#include <imagehlp.h>

#include <stdio.h>
#include <string.h>

namespace {

// Converts the whole NUL-terminated wide string into a 4096-byte buffer; if the conversion fails,
// for example because the text does not fit, the key is printed with an empty value.
void PrintUtf8(const char* key, const wchar_t* value) {
  char text[4096];
  if (WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, nullptr, nullptr) == 0) text[0] = 0;
  printf("%s\t%s\n", key, text);
}

// The icon group 100 (the module's icon): every image it lists must load as an icon.
void CheckIcons(HMODULE file) {
  // Type 14 is RT_GROUP_ICON. Its data is a 6-byte header with the image count at offset 4,
  // followed by one 14-byte entry per image whose last WORD, at offset 12, is the id of an RT_ICON
  // (type 3) resource.
  HRSRC group = FindResourceW(file, MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(14));
  if (!group) {
    printf("icon-group\tmissing\n");
    return;
  }
  const BYTE* dir = static_cast<const BYTE*>(LockResource(LoadResource(file, group)));
  WORD count = *reinterpret_cast<const WORD*>(dir + 4);
  printf("icon-images\t%u\n", count);
  for (WORD i = 0; i < count; i++) {
    const BYTE* entry = dir + 6 + 14 * i;
    WORD id = *reinterpret_cast<const WORD*>(entry + 12);
    HRSRC image = FindResourceW(file, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
    DWORD size = image ? SizeofResource(file, image) : 0;
    BYTE* bits = image ? static_cast<BYTE*>(LockResource(LoadResource(file, image))) : nullptr;
    // TRUE asks for an icon rather than a cursor, and 0x00030000 is the format version this call
    // requires. A missing image or failed load leaves icon null, so the line is printed as "0x0
    // fails".
    HICON icon = bits ? CreateIconFromResourceEx(bits, size, TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR) : nullptr;
    ICONINFO info = {};
    BITMAP bitmap = {};
    if (icon && GetIconInfo(icon, &info)) GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    // A monochrome icon has no color bitmap; its mask stacks the AND and XOR masks, so a 32x64
    // mask is reported as 32x32.
    printf("icon\t%dx%d %s\n", int(bitmap.bmWidth), int(info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2),
           icon ? "loads" : "fails");
    // GetIconInfo hands back bitmap copies that the caller must delete.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (icon) DestroyIcon(icon);
  }
}

void CheckVersion(const wchar_t* path) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) {
    printf("version\tnone\n");
    return;
  }
  static BYTE data[65536];
  // Version data larger than the 64 KiB static buffer is reported as unreadable instead of being
  // read.
  if (size > sizeof data || !GetFileVersionInfoW(path, 0, size, data)) {
    printf("version\tunreadable\n");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query returns the fixed block. Each DWORD pair splits into four parts, so
  // dwFileVersionMS 0x00010002 with LS 0x00030004 prints 1.2.3.4.
  if (VerQueryValueW(data, L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
    printf("fixed\t%u.%u.%u.%u %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
           LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  const wchar_t* keys[] = {L"FileVersion", L"ProductVersion", L"ProductName", L"CompanyName",
                           L"FileDescription", L"LegalCopyright", L"OriginalFilename"};
  for (const wchar_t* key : keys) {
    wchar_t query[128];
    // Only the US English, Unicode (040904B0) string table is read; strings kept under any other
    // language block are not printed.
    _snwprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", key);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(data, query, reinterpret_cast<void**>(&value), &length) || !value) continue;
    char name[64];
    WideCharToMultiByte(CP_UTF8, 0, key, -1, name, sizeof name, nullptr, nullptr);
    PrintUtf8(name, value);
  }
}

void CheckManifest(HMODULE file) {
  HRSRC res = FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (!res) {
    printf("manifest\tmissing\n");
    return;
  }
  DWORD size = SizeofResource(file, res);
  const char* text = static_cast<const char*>(LockResource(LoadResource(file, res)));
  const char* levels[] = {"asInvoker", "requireAdministrator", "highestAvailable"};
  for (const char* level : levels) {
    char pattern[64];
    snprintf(pattern, sizeof pattern, "level=\"%s\"", level);
    size_t n = strlen(pattern);
    // The manifest is matched byte by byte within its resource size because the data is not
    // NUL-terminated. Each occurrence prints its own line, so a repeated level shows up twice.
    for (DWORD i = 0; i + n <= size; i++)
      if (memcmp(text + i, pattern, n) == 0) printf("manifest-level\t%s\n", level);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: res_check FILE.exe\n");
    return 2;
  }
  // Loaded only as a data and resource image, so none of the file's code runs and its imports are
  // not resolved.
  HMODULE file = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!file) {
    printf("load\tfails %lu\n", GetLastError());
    return 1;
  }
  CheckIcons(file);
  CheckManifest(file);
  CheckVersion(argv[1]);
  FreeLibrary(file);
  HICON large[4] = {};
  // The shell is asked separately for large icon 0, to show whether Explorer would find an icon.
  UINT extracted = ExtractIconExW(argv[1], 0, large, nullptr, 1);
  printf("shell-icon\t%s\n", extracted >= 1 && large[0] ? "found" : "none");
  if (large[0]) DestroyIcon(large[0]);
  DWORD header = 0, computed = 0;
  // The checksum is valid only when the header value equals the recomputed one and the call
  // succeeded.
  DWORD rc = MapFileAndCheckSumW(argv[1], &header, &computed);
  printf("checksum\t%s\n", rc == CHECKSUM_SUCCESS && header == computed ? "valid" : "invalid");
  return 0;
}
