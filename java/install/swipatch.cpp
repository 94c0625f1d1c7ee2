// The generic diff reader. Everything goes through one 32768-byte buffer;
// offsets and lengths are unsigned 32-bit (command 255's 64-bit offsets are
// refused), so a range never needs more than an off_t.
#include "java/install/swipatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

namespace {

constexpr size_t kBuffer = 32768;

bool ReadN(FILE* f, uint8_t* p, size_t n) { return fread(p, 1, n, f) == n; }

bool ReadBE(FILE* f, int bytes, uint32_t* out) {
  uint8_t b[4];
  if (!ReadN(f, b, static_cast<size_t>(bytes))) return false;
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | b[i];
  *out = v;
  return true;
}

// The CRC-32 of the whole file, from its start.
bool FileCrc(FILE* f, uint8_t* buffer, uint32_t* crc) {
  if (fseeko(f, 0, SEEK_SET) != 0) return false;
  uLong c = crc32(0L, Z_NULL, 0);
  size_t n;
  while ((n = fread(buffer, 1, kBuffer, f)) > 0) c = crc32(c, buffer, static_cast<uInt>(n));
  if (ferror(f)) return false;
  *crc = static_cast<uint32_t>(c);
  return true;
}

int ReadHeader(FILE* patch, SWI_PatchHeader* h, uint8_t* buffer) {
  uint8_t fixed[7];
  if (!ReadN(patch, fixed, sizeof fixed)) return kPatchBadHeader;
  static const uint8_t kMagic[4] = {0xD1, 0xFF, 0xD1, 0xFF};
  if (memcmp(fixed, kMagic, 4) != 0 || fixed[4] != 5) return kPatchBadHeader;
  h->checksumType = fixed[5];
  uint8_t length = fixed[6];
  uint8_t sums[255];
  if (!ReadN(patch, sums, length)) return kPatchBadHeader;
  if (h->checksumType == 32) {
    if (length / 2 != 4) return kPatchBadHeader;
    h->sourceCrc = uint32_t(sums[0]) << 24 | uint32_t(sums[1]) << 16 | uint32_t(sums[2]) << 8 | sums[3];
    h->resultCrc = uint32_t(sums[4]) << 24 | uint32_t(sums[5]) << 16 | uint32_t(sums[6]) << 8 | sums[7];
  } else if (h->checksumType != 0) {
    return kPatchBadChecksumType;
  }
  uint32_t dataLength;
  if (!ReadBE(patch, 4, &dataLength)) return kPatchBadHeader;
  static const char kWin[] = "autoinstall:Win32PE";
  static const char kApple[] = "autoinstall:AppleSingle";
  if (dataLength <= kBuffer) {
    if (!ReadN(patch, buffer, dataLength)) return kPatchBadHeader;
    h->win32PE = dataLength == sizeof kWin - 1 && memcmp(buffer, kWin, dataLength) == 0;
    h->appleSingle = dataLength == sizeof kApple - 1 && memcmp(buffer, kApple, dataLength) == 0;
  } else {
    // Longer data can be neither marker; skip them, checking they are there.
    for (uint32_t left = dataLength; left > 0;) {
      size_t n = left < kBuffer ? left : kBuffer;
      if (!ReadN(patch, buffer, n)) return kPatchBadHeader;
      left -= static_cast<uint32_t>(n);
    }
  }
  return kPatchOk;
}

// Copies n bytes from one file's current position to the output.
int Transfer(FILE* from, FILE* out, uint64_t n, uint8_t* buffer, int shortResult) {
  while (n > 0) {
    size_t chunk = n < kBuffer ? static_cast<size_t>(n) : kBuffer;
    if (!ReadN(from, buffer, chunk)) return shortResult;
    if (fwrite(buffer, 1, chunk, out) != chunk) return kPatchFileError;
    n -= chunk;
  }
  return kPatchOk;
}

int RunCommands(FILE* patch, FILE* source, FILE* out, uint8_t* buffer) {
  for (;;) {
    int command = fgetc(patch);
    if (command == EOF) return kPatchEndsEarly;
    if (command == 0) return kPatchOk;
    if (command == 255) return kPatchLongOffsets;
    uint32_t length = 0, offset = 0;
    if (command <= 248) {
      if (command <= 246) length = static_cast<uint32_t>(command);
      else if (!ReadBE(patch, command == 247 ? 2 : 4, &length)) return kPatchEndsEarly;
      int r = Transfer(patch, out, length, buffer, kPatchEndsEarly);
      if (r != kPatchOk) return r;
      continue;
    }
    // 249..254: offset width 2 or 4, length width 1, 2 or 4.
    static const int kOffsetBytes[] = {2, 2, 2, 4, 4, 4};
    static const int kLengthBytes[] = {1, 2, 4, 1, 2, 4};
    int at = command - 249;
    if (!ReadBE(patch, kOffsetBytes[at], &offset) || !ReadBE(patch, kLengthBytes[at], &length)) return kPatchEndsEarly;
    if (fseeko(source, static_cast<off_t>(offset), SEEK_SET) != 0) return kPatchSourceShort;
    int r = Transfer(source, out, length, buffer, kPatchSourceShort);
    if (r != kPatchOk) return r;
  }
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int SWI_RunPatch(FILE* patch, FILE* source, FILE* out, SWI_PatchHeader* header) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBuffer]);
  if (!buffer) return kPatchNoMemory;
  SWI_PatchHeader h{};
  int r = ReadHeader(patch, &h, buffer.get());
  if (header) *header = h;
  if (r != kPatchOk) return r;
  if (h.checksumType == 32) {
    uint32_t crc;
    if (!FileCrc(source, buffer.get(), &crc)) return kPatchFileError;
    if (crc != h.sourceCrc) return kPatchSourceMismatch;
  }
  r = RunCommands(patch, source, out, buffer.get());
  if (r != kPatchOk) return r;
  if (fflush(out) != 0) return kPatchFileError;
  if (h.checksumType == 32) {
    uint32_t crc;
    if (!FileCrc(out, buffer.get(), &crc)) return kPatchFileError;
    if (crc != h.resultCrc) return kPatchResultMismatch;
  }
  return kPatchOk;
}

int SWI_ApplyPatch(const char* sourcePath, const char* patchPath, std::string* outPath) {
  if (!sourcePath || !patchPath) {
    if (patchPath) unlink(patchPath);
    return kPatchFileError;
  }
  std::string name = DirectoryOf(sourcePath) + "/.zqpatchXXXXXX";
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  int fd = mkstemp(templ.data());  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) {
    unlink(patchPath);
    return kPatchNoTemporaryName;
  }
  std::string temp(templ.data());
  FILE* out = fdopen(fd, "wb+");
  FILE* patch = fopen(patchPath, "rb");
  FILE* source = fopen(sourcePath, "rb");
  int r = kPatchFileError;
  if (out && patch && source) r = SWI_RunPatch(patch, source, out, nullptr);
  if (patch) fclose(patch);
  if (source) fclose(source);
  if (out) {
    if (fclose(out) != 0 && r == kPatchOk) r = kPatchFileError;
  } else {
    close(fd);
  }
  unlink(patchPath);
  if (r != kPatchOk) {
    unlink(temp.c_str());
    return r;
  }
  if (outPath) *outPath = temp;
  return kPatchOk;
}
