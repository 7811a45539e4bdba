// The options of a zop command, declared once in a table: the command line is read from
// it and the command's help text is made from it.
#pragma once
#include <string>
#include <vector>

struct OptionSpec {
  int id;                  // the command's own number for the option (see the kOption ids)
  const char* names;       // the spellings, blank-separated: "-h --help"
  int values = 0;          // arguments that follow the option: 0 to 3
  bool attached = false;   // one value may also be written on the option: -zFILE
  const char* valueNames = nullptr;  // shown after the names: "FILE", "ENTRY NAME FILE"
  // The usage error when the values are missing, or for kOptionRefused the reason.
  const char* problem = nullptr;
  const char* help = nullptr;   // help lines, '\n' between them; null: not listed
  const char* shown = nullptr;  // the help's first column when not the names and values
};

// Ids that the parser handles itself.
constexpr int kOptionHelp = -10;     // prints the help
constexpr int kOptionsEnd = -11;     // "--": only names follow
constexpr int kOptionRefused = -12;  // a usage error with the entry's problem text

struct OptionTable {
  const char* command;  // "zop sfx": named in the usage errors
  const char* usage;    // the help's text before the options
  std::vector<OptionSpec> options;
  const char* footer = nullptr;  // the help's text after the options
};

// The help text of a command: usage, one entry per listed option, footer.
std::string FormatHelp(const OptionTable& table);

// Reads a command's arguments (argv[0] is the command's name) with its table.
class OptionParser {
 public:
  // Results of Next besides the ids of the table.
  static constexpr int kEnd = -1;      // no more arguments
  static constexpr int kOperand = -2;  // a name (Operand())
  static constexpr int kStop = -3;     // the help was shown or a usage error printed: ExitCode()

  OptionParser(const OptionTable& table, int argc, char** argv);
  int Next();
  // The values of the option just read; value(0) is its first.
  char* Value(int n = 0) const { return values_[n]; }
  const char* Operand() const { return operand_; }
  // The option just read as written ("-m3").
  const char* Option() const { return option_; }
  // The exit code after kStop: 0 for the help, else the usage error's.
  int ExitCode() const { return exitCode_; }

 private:
  const OptionSpec* Find(const char* arg, const char** attachedValue) const;
  int Stop(int code);
  const OptionTable& table_;
  int argc_;
  char** argv_;
  int next_ = 1;
  bool optionsEnded_ = false;
  char* values_[3] = {};
  const char* operand_ = nullptr;
  const char* option_ = nullptr;
  int exitCode_ = 0;
};
