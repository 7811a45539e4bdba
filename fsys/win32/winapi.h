// <windows.h> for our Windows code: include this instead of <windows.h>. It removes the
// system's macros whose names collide with our own operations (OemToAnsi, AnsiToOem).
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef OemToAnsi
#undef AnsiToOem
