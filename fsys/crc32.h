// CRC-32 (reflected polynomial 0xEDB88320) on the raw register: never complemented here.
// Data checks start at 0xFFFFFFFF and compare with the complement of the stored value.
#pragma once
#include "core/base.h"

uint32 CrcUpdate(uint32 reg, const void* data, size_t size);
// Builds the table again (done whenever the error state is reset).
void CrcBuildTable();
// Test hook: false keeps CrcUpdate on the portable table path, true (the default) lets it use
// the processor's carry-less multiplication where there is one. Results are the same.
void SetCrcFastPathForTest(bool allow);
