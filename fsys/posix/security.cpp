// Security descriptors on posix: there are none, and no privileges to obtain.
#include "fsys/security.h"

bool EnableSecurityPrivileges() { return false; }

bool SetSecurityByName(const char*, const wchar*, const uint8*, bool) { return false; }
