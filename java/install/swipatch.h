// Binary patches in the generic diff format: a header (magic D1 FF D1 FF,
// version 5, checksums, application data) and commands that append patch
// bytes or copy ranges of the source file. Numbers are big-endian. The
// patched copy is written beside the source under a fresh name (exclusive,
// mode 0600); on any failure it is removed. The patch file is always removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum : int {
  kPatchOk = 0,
  kPatchFileError = -3,  // a file cannot be opened or written
  kPatchNoMemory = -4,
  kPatchBadHeader = -5,    // short header, wrong magic or version
  kPatchEndsEarly = -6,    // the commands end without the end command
  kPatchLongOffsets = -7,  // command 255
  kPatchSourceShort = -8,  // a copied range runs past the source's end
  kPatchBadChecksumType = -9,
  kPatchSourceMismatch = -11,
  kPatchResultMismatch = -12,
  kPatchNoTemporaryName = -201,
};

// What the header says, for callers that want to look.
struct SWI_PatchHeader {
  uint8_t checksumType;
  uint32_t sourceCrc, resultCrc;
  bool win32PE, appleSingle;  // application data flags (unused here)
};

// Applies patch to source, both open for reading from their start, writing
// out (open for writing and reading, empty). kPatchOk or a result above.
int SWI_RunPatch(FILE* patch, FILE* source, FILE* out, SWI_PatchHeader* header);
// Applies the patch file to the file at sourcePath; on success *outPath is
// the patched copy's path. The patch file is deleted in every case.
int SWI_ApplyPatch(const char* sourcePath, const char* patchPath, std::string* outPath);
