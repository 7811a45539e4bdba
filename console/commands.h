// The commands of the zop host tool. Each returns the process exit code.
#pragma once

int CmdList(int argc, char** argv, bool technical);  // zop l / zop lt
int CmdExtract(int argc, char** argv, bool testOnly); // zop x / zop t
int CmdAdd(int argc, char** argv);                    // zop a
int CmdSfx(int argc, char** argv);                    // zop sfx
int CmdSelfCheck();                                   // zop --self-check
// Prints "zop: <text>" on stderr and returns the usage exit code (2... see main.cpp).
int UsageError(const char* text);
