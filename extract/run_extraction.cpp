// ExtractArchiveFile: the options and the session of one extraction run.
#include "extract/run_extraction.h"

#include "extract/error_state.h"
#include "extract/extract_session.h"
#include "extract/options.h"
#include "fsys/textconv.h"

int ExtractArchiveFile(const char* archiveName, const char* password, bool testOnly) {
  ResetErrorState();
  ExtractOptions options;
  options.Command = 'X';
  options.FileMasks.Add("*");
  options.ArchiveNames.Add(archiveName);
  options.ProcessSecurity = true;
  if (password != nullptr) CopyText(options.Password, password, sizeof(options.Password));
  {
    ExtractSession session;
    session.TestOnly = testOnly;
    session.ExtractAll(options);
  }
  return CurrentExitCode();
}
