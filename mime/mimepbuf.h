// Holds one part's bytes: in memory up to 51200 bytes, in a private
// temporary file beyond, replayed to a routine as often as asked.
#pragma once

#include <cstdint>
#include <cstdio>

struct MimePartBuffer {
  char* memory;
  int32_t fill;
  int32_t size;
  char* file_name;
  FILE* file;
};

using MimePartBufferReader = int (*)(const char* bytes, int32_t length, void* closure);

MimePartBuffer* MimePartBuffer_New();
int MimePartBuffer_Write(MimePartBuffer* buffer, const char* bytes, int32_t length);
// 0, -1 without a buffer, -207, -253, or the routine's first negative status.
int MimePartBuffer_Read(MimePartBuffer* buffer, MimePartBufferReader reader, void* closure);
void MimePartBuffer_CloseFile(MimePartBuffer* buffer);
void MimePartBuffer_Reset(MimePartBuffer* buffer);
void MimePartBuffer_Free(MimePartBuffer* buffer);
// Where the bytes are: 0 nowhere yet, 1 memory, 2 file.
int MimePartBuffer_Where(const MimePartBuffer* buffer);
