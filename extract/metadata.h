// Metadata that follows an entry in named sub-blocks: security descriptors ("ACL") and
// alternate data streams ("STM"). Attributes and times are set by the driver itself.
#pragma once
#include "core/base.h"

class ArchiveReader;
struct ExtractOptions;

// Applies the reader's current sub-block to the completed entry name (wideName or null).
// Returns 0, or the code of a stream whose write failed (reported here), which ends the
// run. A failed read is left in the reader's Fault.
int ApplySubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                  const wchar* wideName);

// A stream name from an archive is appended to the host file's path as it stands, so only
// ":name" and ":name:$DATA" are taken: a name that is not empty and holds no "\", "/",
// ":" or control character. Anything else would name another file or the host's own data.
bool IsSafeStreamName(const wchar* name);
