// Metadata that follows an entry in named sub-blocks: security descriptors ("ACL") and
// alternate data streams ("STM"). Attributes and times are set by the driver itself.
#pragma once
#include "core/base.h"

class ArchiveReader;
struct ExtractOptions;

// Applies the reader's current sub-block to the completed entry name (wideName or null).
void ApplySubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                   const wchar* wideName);
