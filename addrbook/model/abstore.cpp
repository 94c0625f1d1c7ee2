// The abstract store and the classification of address-book file names.
#include "addrbook/model/abstore.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/xp_file.h"

ab_Store::ab_Store(ab_Env* ev, const ab_Usage& usage, const char* fileName, uint32_t sizeHint, const char* sortLocale,
                   uint16_t charset)
    : ab_Model(ev, usage, AB_ModelCounters::Get().NewPartId(), this),
      mStore_Charset(charset),
      mStore_SizeHint(sizeHint < ab_Store_kMinSizeHint ? ab_Store_kMinSizeHint : sizeHint) {
  mStore_FileName = fileName ? ev->CopyString(fileName) : nullptr;
  if (sortLocale) mStore_SortLocale = ev->CopyString(sortLocale);
  if (!mStore_FileName) CloseStore(ev);
}

ab_Store::~ab_Store() {
  std::free(mStore_FileName);
  std::free(mStore_SortLocale);
}

void ab_Store::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    CloseStore(ev);
    MarkShut();
  }
}

void ab_Store::CloseStore(ab_Env* ev) {
  ev->HeapFree(mStore_FileName);
  ev->HeapFree(mStore_SortLocale);
  mStore_FileName = mStore_SortLocale = nullptr;
  mStore_SizeHint = 0;
  CloseModel(ev);
}

void ab_Store::StoreHook6(ab_Env* ev, uint32_t, uint32_t) { ev->NewModelFault(ab_Fault_kNotSupported); }

void ab_Store::StoreHook7(ab_Env* ev) {
  ev->NewModelFault(IsOpenObject() ? ab_Fault_kNotSupported : ab_Fault_kNotOpen);
}

uint32_t ab_Store::GrowSizeHint(ab_Env* ev, uint32_t amount) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  return mStore_SizeHint += amount;
}

uint32_t ab_Store::ShrinkSizeHint(ab_Env* ev, uint32_t amount) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  if (amount >= mStore_SizeHint || mStore_SizeHint - amount < ab_Store_kMinSizeHint)
    mStore_SizeHint = ab_Store_kMinSizeHint;
  else mStore_SizeHint -= amount;
  return mStore_SizeHint;
}

uint32_t ab_Store::GetSizeHint(ab_Env* ev) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  return mStore_SizeHint;
}

void ab_Store::SetFileName(ab_Env* ev, const char* name) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return;
  }
  char* copy = ev->CopyString(name);
  if (!copy) return;
  ev->HeapFree(mStore_FileName);
  mStore_FileName = copy;
}

const char* ab_Store::GetFileName(ab_Env* ev) const {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return "?name?";
  }
  return mStore_FileName ? mStore_FileName : "?name?";
}

// File names

const char* AB_Store_FileExtension(const char* name) { return name ? std::strrchr(name, '.') : nullptr; }

char* AB_Store_NativeExtension(char* buffer) {
  std::memcpy(buffer, ".qa2", 5);
  return buffer;
}

bool AB_Store_IsNativeName(const char* name) {
  const char* ext = AB_Store_FileExtension(name);
  return ext && std::strcmp(ext, ".qa2") == 0;
}

char* AB_Store_MakeFileName(const char* name, ab_Env* ev) {
  if (!name || !*name) name = "null";
  std::size_t n = std::strlen(name);
  bool native = AB_Store_IsNativeName(name);
  char* out = static_cast<char*>(std::malloc(n + (native ? 1 : 5)));
  if (!out) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
  std::memcpy(out, name, n + 1);
  if (!native) std::memcpy(out + n, ".qa2", 5);
  return out;
}

void AB_Store_DeleteFile(ab_Env*, const char* name) {
  if (name && *name) XP_FileUnlink(name, 1);
}

int AB_Store_HeaderKind(const char* fileName, ab_Env*) {
  if (!fileName) return 0;
  FILE* f = std::fopen(fileName, "rb");
  if (!f) return 0;
  uint8_t h[256];
  std::size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (n < sizeof h) return 0;
  // Six big-endian words: application format, ..., kit format.
  bool pattern = h[0] == 0x00 && h[1] == 0x0F && h[2] == 0x42 && h[8] == 0 && h[9] == 0 && h[10] == 1 && h[11] == 0 &&
                 h[12] == 0 && h[13] == 0 && h[14] == 0 && h[20] == 0 && h[21] == 0 && h[22] == 4;
  if (!pattern) return 0;
  uint8_t app = h[3], kit = h[23];
  if (app == 0x49 && kit == 0x97) return 1;
  if (app >= 0x45 && app <= 0x48 && kit == 0x97) return 2;
  if (app == 0x44 && kit == 0x00) return 2;
  return 0;
}

int AB_Store_KindOfFile(const char* fileName, ab_Env* ev) {
  if (!fileName) return AB_FileKind_kUnknown;
  struct stat st;
  if (::stat(fileName, &st) != 0) return AB_FileKind_kNative;
  int kind = AB_Store_HeaderKind(fileName, ev);
  if (kind) return kind;
  if (ev->Bad()) return AB_FileKind_kUnknown;
  const char* ext = AB_Store_FileExtension(fileName);
  if (!ext) return AB_FileKind_kUnknown;
  if (std::strncmp(ext, ".qa2", 4) == 0) return AB_FileKind_kNative;
  if (std::strncmp(ext, ".qa3", 4) == 0) return AB_FileKind_kNewer;
  static const char* const kImportable[] = {".ldi", ".htm", ".4ld", ".qab", ".0a0", ".1a1", ".2a2"};
  for (const char* e : kImportable)
    if (std::strncmp(ext, e, 4) == 0) return AB_FileKind_kImport;
  return AB_FileKind_kUnknown;
}
