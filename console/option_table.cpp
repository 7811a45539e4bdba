// The option parser and the help text, both from a command's option table.
#include "console/option_table.h"

#include <stdio.h>
#include <string.h>

#include "console/commands.h"

namespace {

// Widest first column that keeps its help on the same line.
constexpr size_t kWidestColumn = 14;

// Calls fn(name, length) for each blank-separated spelling of an entry.
template <typename Fn>
void ForEachName(const char* names, Fn fn) {
  // Runs of blanks, leading ones included, separate spellings; no spelling is ever empty.
  for (const char* p = names; *p != 0;) {
    size_t n = strcspn(p, " ");
    if (n > 0) fn(p, n);
    p += n;
    while (*p == ' ') p++;
  }
}

// Unless shown replaces it, this builds "-h, --help" or "-o FILE": the spellings joined by ", ",
// then the value names.
std::string FirstColumn(const OptionSpec& spec) {
  if (spec.shown != nullptr) return spec.shown;
  std::string column;
  ForEachName(spec.names, [&](const char* name, size_t n) {
    if (!column.empty()) column += ", ";
    column.append(name, n);
  });
  if (spec.valueNames != nullptr) column += std::string(" ") + spec.valueNames;
  return column;
}

}  // namespace

// width is the widest first column of at most 14 characters among listed options, and indent is 2
// + width + 2. With width 10 the indent is 14, so a 13-character column ("  " plus it is 15, plus
// 2 is 17) is put on its own line, with the help starting below.
std::string FormatHelp(const OptionTable& table) {
  std::string text = table.usage;
  size_t width = 0;
  for (const OptionSpec& spec : table.options) {
    size_t w = FirstColumn(spec).size();
    if (spec.help != nullptr && w <= kWidestColumn && w > width) width = w;
  }
  std::string indent(2 + width + 2, ' ');
  for (const OptionSpec& spec : table.options) {
    if (spec.help == nullptr) continue;
    std::string column = "  " + FirstColumn(spec);
    if (column.size() + 2 > indent.size()) {
      text += column + "\n" + indent;
    } else {
      text += column + std::string(indent.size() - column.size(), ' ');
    }
    // Each help line after a '\n' starts at the indent.
    for (const char* p = spec.help; *p != 0; p++) {
      text += *p;
      if (*p == '\n') text += indent;
    }
    text += '\n';
  }
  if (table.footer != nullptr) text += table.footer;
  return text;
}

OptionParser::OptionParser(const OptionTable& table, int argc, char** argv)
    : table_(table), argc_(argc), argv_(argv) {}

// Whole spellings are compared across every entry first. Only then does an attached value match,
// and only for entries marked attached.
const OptionSpec* OptionParser::Find(const char* arg, const char** attachedValue) const {
  *attachedValue = nullptr;
  for (const OptionSpec& spec : table_.options) {
    bool same = false;
    ForEachName(spec.names, [&](const char* name, size_t n) {
      same = same || (strlen(arg) == n && strncmp(arg, name, n) == 0);
    });
    if (same) return &spec;
  }
  // An attached value (-zFILE), only after no spelling matched as a whole (-vn is not -v n).
  for (const OptionSpec& spec : table_.options) {
    if (!spec.attached) continue;
    const OptionSpec* found = nullptr;
    ForEachName(spec.names, [&](const char* name, size_t n) {
      // arg[n] != 0 requires characters after the spelling; "-z" alone counts as the whole
      // spelling, not as an empty attached value.
      if (found == nullptr && strncmp(arg, name, n) == 0 && arg[n] != 0) {
        found = &spec;
        *attachedValue = arg + n;
      }
    });
    if (found != nullptr) return found;
  }
  return nullptr;
}

int OptionParser::Stop(int code) {
  exitCode_ = code;
  return kStop;
}

int OptionParser::Next() {
  while (next_ < argc_) {
    char* arg = argv_[next_++];
    // An argument is an operand when options have ended, when it does not start with '-', or when
    // it is "-" alone.
    if (optionsEnded_ || arg[0] != '-' || arg[1] == 0) {
      operand_ = arg;
      return kOperand;
    }
    option_ = arg;
    const char* attached = nullptr;
    const OptionSpec* spec = Find(arg, &attached);
    if (spec == nullptr) {
      std::string text = std::string("unknown option ") + arg + " for " + table_.command;
      // "-oout.exe" where only "-o out.exe" is read: say how to write it.
      std::string hint;
      // Only entries that take one separate value, have a non-negative id and a two-character
      // spelling that starts the argument give the hint: "-oout.exe" suggests "-o FILE".
      for (const OptionSpec& s : table_.options) {
        if (s.values != 1 || s.attached || s.id < 0) continue;
        ForEachName(s.names, [&](const char* name, size_t n) {
          if (hint.empty() && n == 2 && strncmp(arg, name, n) == 0)
            hint = " (write " + std::string(name, n) + " " + s.valueNames + " as two arguments)";
        });
      }
      text += hint;
      return Stop(UsageError(text.c_str()));
    }
    if (spec->id == kOptionHelp) {
      fputs(FormatHelp(table_).c_str(), stdout);
      return Stop(0);
    }
    if (spec->id == kOptionRefused) return Stop(UsageError(spec->problem));
    if (spec->id == kOptionsEnd) {
      optionsEnded_ = true;
      continue;
    }
    // The values are cleared for each option, so Value returns null for the slots an option does
    // not fill.
    for (char*& v : values_) v = nullptr;
    if (attached != nullptr) {
      values_[0] = const_cast<char*>(attached);
    } else {
      // Missing values, such as -o as the last argument, give the entry's problem text as a usage
      // error.
      if (next_ + spec->values > argc_) return Stop(UsageError(spec->problem));
      for (int v = 0; v < spec->values; v++) values_[v] = argv_[next_++];
    }
    return spec->id;
  }
  return kEnd;
}
