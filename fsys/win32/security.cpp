// Security descriptors and privileges on Windows (advapi32).
#include "fsys/security.h"

#include "fsys/win32/wide_rule.h"

namespace {
// Enables one privilege; true when the lookup and the adjustment succeeded and the system
// says that the privilege was really assigned.
bool EnablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}
}  // namespace

bool EnableSecurityPrivileges() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  bool held = EnablePrivilege(token, "SeSecurityPrivilege");
  EnablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
  return held;
}

bool SetSecurityByName(const char* name, const wchar* wideName, const uint8* descriptor,
                       bool withSystemAcl) {
  SECURITY_INFORMATION info = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                              DACL_SECURITY_INFORMATION;
  if (withSystemAcl) info |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR sd = const_cast<uint8*>(descriptor);
  if (UseWide(wideName)) return SetFileSecurityW(Sys(wideName), info, sd) != FALSE;
  return SetFileSecurityA(name, info, sd) != FALSE;
}
