// Security descriptors and the process's privileges on NT-family systems. The posix
// backend has neither: it obtains no privilege and sets no descriptor.
#pragma once
#include "core/base.h"

// Enables "SeSecurityPrivilege" and "SeRestorePrivilege" for the process. True when the
// security privilege was obtained.
bool EnableSecurityPrivileges();

// Sets a self-relative security descriptor on a file or folder: owner, group and
// discretionary ACL, and the system ACL when withSystemAcl is set. False on failure.
bool SetSecurityByName(const char* name, const wchar* wideName, const uint8* descriptor,
                       bool withSystemAcl);

// True when a self-relative descriptor of `size` bytes keeps its owner, group and ACLs
// inside those bytes, so the system reads nothing beyond them.
bool DescriptorFits(const uint8* descriptor, size_t size);
