// ExtractArchiveFile: the options and the session of one extraction run.
#include "extract/run_extraction.h"

#include <new>

#include "core/error_state.h"
#include "extract/extract_session.h"
#include "extract/options.h"
#include "fsys/textconv.h"

ExtractionEnd ExtractArchiveFile(const char* archiveName, const char* password, bool testOnly,
                                 uint32 ppmMemoryLimit, Unpacker* decoder, bool requireEndBlock) {
  ResetErrorState();
  ExtractOptions options;
  options.Command = 'X';
  options.FileMasks.Add("*");
  options.ArchiveNames.Add(archiveName);
  options.ProcessSecurity = true;
  options.PpmMemoryLimit = ppmMemoryLimit;
  options.RequireEndBlock = requireEndBlock;
  if (password != nullptr) CopyText(options.Password, password, sizeof(options.Password));
  // The session is large (name buffers, stream state): it lives on the heap.
  void* memory = MemAlloc(sizeof(ExtractSession));
  if (memory == nullptr) MemoryError();
  ExtractSession* session = new (memory) ExtractSession(decoder);
  session->TestOnly = testOnly;
  session->ExtractAll(options);
  const int fatal = session->FatalCode;
  session->~ExtractSession();
  MemFree(memory);
  return fatal != 0 ? ExtractionEnd{fatal, true} : ExtractionEnd{CurrentExitCode(), false};
}
