// Matching names against masks with "*" and "?", and paths against masks with folders.
#pragma once

bool WildMatch(const char* mask, const char* name);
bool MatchesMask(const char* mask, const char* name);
