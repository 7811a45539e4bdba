// The dialog templates of a Windows program file: each template's name, caption and
// control texts, read from the file's resource section (for message-table templates).
#pragma once
#include <string>
#include <vector>

struct DialogTexts {
  std::string Name;                // the template's name as stored (upper case)
  std::string Caption;
  std::vector<std::string> Texts;  // the controls' texts, in template order, empty ones too
};

// Reads the named dialog templates of a program image. False when the bytes are no program
// with a resource section or a template is damaged.
bool ReadDialogTexts(const std::string& image, std::vector<DialogTexts>& dialogs);
