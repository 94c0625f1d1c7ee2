// The spill buffer. Temporary files are reserved by XP_MakeTempPath (made
// new, 0600, in the per-user temporary directory) and removed on reset.
#include "mime/mimepbuf.h"

#include <cstdlib>
#include <cstring>

#include "runtime/xp_file.h"

namespace {
// Collects bytes in one heap block and, once a write no longer fits, moves them to a temporary
// file that takes the later writes too. Reading passes the bytes to a callback from the start
// again on each call. After a read from the file, MimePartBuffer_CloseFile has to come before the
// next write, so that the write reopens the file for appending.
constexpr int32_t kMemoryCapacity = 51200;
constexpr int32_t kCapacityStep = 5120;
constexpr int32_t kPiece = 10240;
}  // namespace

MimePartBuffer* MimePartBuffer_New() { return static_cast<MimePartBuffer*>(calloc(1, sizeof(MimePartBuffer))); }

int MimePartBuffer_Write(MimePartBuffer* b, const char* bytes, int32_t length) {
  if (!b || !bytes || length <= 0) return -1;
  if (!b->memory && !b->file_name) {
    // When memory is short, smaller blocks are tried, 5120 bytes less each time. If all fail, the
    // bytes go straight to the file.
    for (int32_t size = kMemoryCapacity; size > 0 && !b->memory; size -= kCapacityStep) {
      b->memory = static_cast<char*>(malloc(size));
      if (b->memory) b->size = size;
    }
    b->fill = 0;
  }
  // The comparison is strict: with size 51200 and fill 51000, 199 more bytes fit but 200 spill.
  if (b->memory && b->fill + length < b->size) {
    memcpy(b->memory + b->fill, bytes, length);
    b->fill += length;
    return 0;
  }
  if (!b->file_name) {
    b->file_name = XP_MakeTempPath(XPFile_Temporary, "zqma");
    if (!b->file_name) return -207;
  }
  if (!b->file) {
    b->file = XP_FileOpenByType(b->file_name, XPFile_Temporary, b->memory ? "wb" : "ab");
    if (!b->file) return -253;
  }
  // The block is written out first, which keeps the bytes in order; freeing it sends later writes
  // to the file.
  if (b->memory) {
    if (b->fill && XP_FileWriteBytes(b->memory, b->fill, b->file) < 0) return -1;
    free(b->memory);
    b->memory = nullptr;
    b->fill = b->size = 0;
  }
  return XP_FileWriteBytes(bytes, length, b->file) < 0 ? -1 : 0;
}

int MimePartBuffer_Read(MimePartBuffer* b, MimePartBufferReader reader, void* closure) {
  if (!b) return -1;
  if (b->memory) {
    int status = b->fill ? reader(b->memory, b->fill, closure) : 0;
    return status < 0 ? status : 0;
  }
  if (!b->file_name) return 0;
  char* piece = static_cast<char*>(malloc(kPiece));
  if (!piece) return -207;
  // Closing flushes pending writes, and reopening starts at the first byte.
  if (b->file) XP_FileCloseSync(b->file);
  b->file = XP_FileOpenByType(b->file_name, XPFile_Temporary, "rb");
  if (!b->file) {
    free(piece);
    return -253;
  }
  int status = 0;
  size_t n;
  while ((n = fread(piece, 1, kPiece - 1, b->file)) > 0) {
    status = reader(piece, static_cast<int32_t>(n), closure);
    if (status < 0) break;
  }
  free(piece);
  return status < 0 ? status : 0;
}

void MimePartBuffer_CloseFile(MimePartBuffer* b) {
  if (b && b->file) {
    XP_FileCloseSync(b->file);
    b->file = nullptr;
  }
}

void MimePartBuffer_Reset(MimePartBuffer* b) {
  if (!b) return;
  free(b->memory);
  b->memory = nullptr;
  b->fill = b->size = 0;
  MimePartBuffer_CloseFile(b);
  if (b->file_name) {
    XP_FileUnlink(b->file_name, XPFile_Temporary);
    free(b->file_name);
    b->file_name = nullptr;
  }
}

void MimePartBuffer_Free(MimePartBuffer* b) {
  MimePartBuffer_Reset(b);
  free(b);
}

int MimePartBuffer_Where(const MimePartBuffer* b) {
  if (!b) return 0;
  if (b->file_name) return 2;
  return b->memory ? 1 : 0;
}
