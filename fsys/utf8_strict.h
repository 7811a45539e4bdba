// Strict UTF-8 to UTF-16: no overlong forms, no surrogate code points, at most U+10FFFF,
// and no zero byte (it would end a name early).
#pragma once
#include <string>

bool Utf8ToUtf16Strict(const std::string& text, std::u16string& out);
