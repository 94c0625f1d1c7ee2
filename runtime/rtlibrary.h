// Loaded shared libraries with reference counts, and tables of built-in
// symbols registered under a library name.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RtStaticSymbol {
  const char* name;
  void* address;
} RtStaticSymbol;

typedef struct RtLibrary {
  struct RtLibrary* next;
  char* name;
  int32_t refCount;
  void* handle;
  const RtStaticSymbol* staticTable;  // ended by a null name
  dev_t device;                       // identity of the loaded file (0/0 when unknown)
  ino_t inode;
} RtLibrary;

RtLibrary* PR_LibraryOpen(const char* path);
RtLibrary* PR_LibraryFind(const char* path);
int PR_LibraryClose(RtLibrary* library);
void* PR_LibrarySymbol(const char* name, RtLibrary* library);
void* PR_LibrarySymbolAny(const char* name, RtLibrary** library);
RtLibrary* PR_LibraryRegisterStatic(const char* name, const RtStaticSymbol* table);
const char* PR_LibrarySearchPath(void);
void PR_LibrarySetSearchPath(const char* path);
char* PR_LibraryFileName(const char* directory, const char* name);
void PR_LinkerShutdown(void);

#ifdef __cplusplus
}
#endif
