// Locale data directory, lock hooks and charset guessing. The directory and
// the hooks are set during start-up only and are not guarded themselves.
#include "calendar/services/locale/nlsbase.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Keeps two process-wide heap blocks, the data directory path and a copy of the host's lock hooks,
// and guesses the charset of raw bytes. The path is worked out on first request if nothing has set
// it. The Japanese guess settles what it can from the lead bytes and leaves the rest to two
// checkers, whose three-valued answers are weighed together. The combined guess runs it and a
// UTF-8 scan over the same bytes and lets UTF-8 win.
char* g_dataDirectory = nullptr;
NlsLockHooks* g_hooks = nullptr;

// The running program's directory: its file names libraries to load, so the
// default must not follow the working directory.
std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (!slash) return ".";
  // Cutting at a leading slash would leave an empty string, and the caller takes base.back() of
  // the result.
  if (slash == path) return "/";
  *slash = '\0';
  return path;
}

}  // namespace

// Pointers handed out earlier die here, even if the new allocation fails. For a program at
// /opt/cal/bin/cal, with neither argument nor variable, the result is /opt/cal/bin/nls/conv30/.
void NlsSetDataDirectory(const char* directory) {
  std::free(g_dataDirectory);
  g_dataDirectory = nullptr;
  std::string base;
  if (directory && *directory) {
    base = directory;
  } else if (const char* env = std::getenv("ZQ_NLS_DATADIRECTORY"); env && *env) {
    base = env;
  } else {
    base = ProgramDirectory();
    if (base.back() != '/') base += '/';
    base += "nls";
  }
  if (base.back() != '/') base += '/';
  base += "conv30/";
  char* copy = static_cast<char*>(std::malloc(base.size() + 1));
  // The path stays null here, so the next NlsDataDirectory call tries again with the default.
  if (!copy) return;
  std::memcpy(copy, base.c_str(), base.size() + 1);
  g_dataDirectory = copy;
}

const char* NlsDataDirectory() {
  if (!g_dataDirectory) NlsSetDataDirectory(nullptr);
  return g_dataDirectory;
}

// Copies the struct, so the caller's may go away, but what data points to must outlive the hooks.
// Null leaves installed hooks alone.
void NlsInstallLockHooks(const NlsLockHooks* hooks) {
  if (!hooks) return;
  if (!g_hooks) {
    g_hooks = static_cast<NlsLockHooks*>(std::malloc(sizeof(NlsLockHooks)));
    if (!g_hooks) return;
  }
  *g_hooks = *hooks;
}

void NlsRemoveLockHooks() {
  std::free(g_hooks);
  g_hooks = nullptr;
}

// Constructor and destructor each look up the hooks afresh, so changing them while a guard lives
// would leave a lock without its unlock.
NlsLockGuard::NlsLockGuard() {
  if (g_hooks && g_hooks->lock) g_hooks->lock(g_hooks->data);
}

NlsLockGuard::~NlsLockGuard() {
  if (g_hooks && g_hooks->unlock) g_hooks->unlock(g_hooks->data);
}

namespace {

// One of the five ISO-2022-JP designations at data[i], with the room rules
// of the guess: three bytes for the short forms, four for ESC $ ( D.
bool IsJisEscape(const unsigned char* data, int32_t length, int32_t i) {
  if (data[i] != 0x1B) return false;
  int32_t left = length - i;
  if (left >= 3) {
    unsigned char a = data[i + 1], b = data[i + 2];
    if ((a == 0x24 && (b == 0x42 || b == 0x40)) || (a == 0x28 && (b == 0x4A || b == 0x49))) return true;
  }
  if (left >= 4 && data[i + 1] == 0x24 && data[i + 2] == 0x28 && data[i + 3] == 0x44) return true;
  return false;
}

// A positive answer wins, EUC-JP first; failing that, a charset still possible beats one ruled
// out. With no bytes both checkers answer -1 and the result is ASCII, whatever the default.
uint16_t DecideJapanese(uint16_t defaultId, const unsigned char* rest, int32_t length) {
  int e = NlsCheckEucJp(rest, length);
  int s = NlsCheckShiftJis(rest, length);
  if (e == 1) return kNlsIdEucJp;
  if (s == 1 || (e == 0 && s == -1)) return kNlsIdShiftJis;
  if (e == -1 && s == 0) return kNlsIdEucJp;
  if (length <= 0) return kNlsIdAscii;
  // Two cases get this far: both ruled out, which gives ASCII, or both undecided, where the
  // default breaks the tie. A4 A2 is one EUC-JP pair or two half-width kana, so it follows
  // defaultId.
  if (defaultId == kNlsIdShiftJis) return s == -1 ? kNlsIdShiftJis : kNlsIdAscii;
  if (defaultId == kNlsIdEucJp) return e == -1 ? kNlsIdEucJp : kNlsIdAscii;
  return (e == -1 && s == -1) ? kNlsIdEucJp : kNlsIdAscii;
}

}  // namespace

uint16_t NlsGuessJapanese(uint16_t defaultId, const unsigned char* data, int32_t length) {
  if (!data || length < 0) length = 0;
  int32_t i = 0;
  // Escapes are looked for only before the first high byte other than 0xA0.
  for (; i < length && (data[i] < 0x80 || data[i] == 0xA0); ++i)
    if (IsJisEscape(data, length, i)) return kNlsIdIso2022Jp;
  if (i >= length) return DecideJapanese(defaultId, nullptr, 0);
  while (i < length) {
    unsigned char b = data[i];
    if (b == 0x80 || b == 0xFF) return kNlsIdUnknown;
    if (b < 0x8E) return kNlsIdShiftJis;
    if (b == 0xA0) {
      ++i;
      continue;
    }
    if (b >= 0xF0) return kNlsIdEucJp;
    // Leads 0xE0 to 0xEF occur in both charsets, so the second byte decides: up to 0xA0 is too low
    // for EUC-JP, above 0xFC too high for Shift_JIS. A pair such as E0 A1 fits both and is
    // skipped.
    if (b >= 0xE0) {
      if (length - i < 2) return DecideJapanese(defaultId, nullptr, 0);
      unsigned char c = data[i + 1];
      if (c < 0x41) return kNlsIdUnknown;
      if (c <= 0xA0) return kNlsIdShiftJis;
      if (c > 0xFC) return kNlsIdEucJp;
      i += 2;
      while (i < length && data[i] < 0x80) ++i;
      continue;
    }
    return DecideJapanese(defaultId, data + i, length - i);
  }
  return DecideJapanese(defaultId, nullptr, 0);
}

int NlsCheckShiftJis(const unsigned char* data, int32_t length) {
  int32_t i = 0;
  while (i < length) {
    unsigned char b = data[i];
    if (b < 0x80 || (b >= 0xA0 && b <= 0xDF)) {
      ++i;
    } else if (b == 0x80 || b >= 0xF0) {
      return 0;
    } else {
      if (i + 1 >= length) return -1;
      unsigned char c = data[i + 1];
      if (c < 0x40 || c > 0xFC) return 0;
      // EUC-JP has no such pairs, so one settles it: 82 A0 returns 1 at once and later bytes are
      // not read.
      if (b <= 0x9F && ((b != 0x8E && b != 0x8F) || c < 0xA1)) return 1;
      i += 2;
    }
  }
  return -1;
}

int NlsCheckEucJp(const unsigned char* data, int32_t length) {
  auto inRange = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  int32_t i = 0;
  while (i < length) {
    unsigned char b = data[i];
    if (b < 0x80 || b == 0xA0) {
      ++i;
    } else if (b == 0xFF) {
      return 0;
    } else if (b == 0x8E) {
      // A character cut off by the end proves nothing, so the answer is undecided, not a refusal.
      if (i + 1 >= length) return -1;
      if (!inRange(data[i + 1], 0xA1, 0xDF)) return 0;
      i += 2;
    } else if (b == 0x8F) {
      if (i + 1 >= length) return -1;
      if (!inRange(data[i + 1], 0xA1, 0xFE)) return 0;
      if (i + 2 >= length) return -1;
      if (!inRange(data[i + 2], 0xA1, 0xFE)) return 0;
      i += 3;
    } else if (b >= 0xF0) {
      if (i + 1 >= length) return -1;
      // NlsCheckShiftJis refuses leads from 0xF0 up, so a good pair here can only be EUC-JP.
      return inRange(data[i + 1], 0xA1, 0xFE) ? 1 : 0;
    } else {
      if (i + 1 >= length) return -1;
      if (!inRange(data[i + 1], 0xA1, 0xFE)) return 0;
      i += 2;
    }
  }
  return -1;
}

// Checks form only, not overlong codes or surrogates. hits counts finished sequences: E3 81 82
// adds one, while a sequence cut off at the end adds none and is not rejected.
void NlsScanUtf8(const unsigned char* data, int32_t length, NlsCharsetGuess* guess) {
  guess->charset = "UTF-8";
  guess->hits = 0;
  guess->rejected = 0;
  int expected = 0;
  for (int32_t i = 0; i < length; ++i) {
    unsigned char b = data[i];
    if (expected == 0) {
      if (b < 0x80) continue;
      if ((b & 0xE0) == 0xC0) expected = 1;
      else if ((b & 0xF0) == 0xE0) expected = 2;
      else if ((b & 0xF8) == 0xF0) expected = 3;
      else {
        guess->rejected = 1;
        return;
      }
    } else {
      if ((b & 0xC0) != 0x80) {
        guess->rejected = 1;
        return;
      }
      if (--expected == 0) ++guess->hits;
    }
  }
}

void NlsScanIso2022Jp(const unsigned char* data, int32_t length, NlsCharsetGuess* guess) {
  guess->charset = "Shift_JIS";
  guess->hits = 0;
  guess->rejected = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (data[i] >= 0x80) {
      guess->rejected = 1;
      return;
    }
    if (IsJisEscape(data, length, i)) ++guess->hits;
  }
}

int32_t NlsGuessJapaneseOrUtf8(const unsigned char* data, int32_t length, NlsCharsetGuess* guess, void*,
                               int32_t* count) {
  if (!data || length < 0) length = 0;
  uint16_t j = NlsGuessJapanese(kNlsIdEucJp, data, length);
  NlsCharsetGuess scratch{};
  NlsScanUtf8(data, length, &scratch);
  const char* name = nullptr;
  int32_t hits = 1;
  // UTF-8 must be asked first, since the Japanese guess takes E3 81 82 for Shift_JIS from its
  // second byte. Requiring a hit keeps plain ASCII from being claimed; it ends as not recognised.
  if (!scratch.rejected && scratch.hits > 0) {
    name = "UTF-8";
    hits = scratch.hits;
  } else if (j == kNlsIdShiftJis) {
    name = "Shift_JIS";
  } else if (j == kNlsIdEucJp) {
    name = "Extended_UNIX_Code_Packed_Format_for_Japanese";
  } else if (j == kNlsIdIso2022Jp) {
    name = "ISO-2022-JP";
  }
  if (!name) {
    if (count) *count = 0;
    return kNlsNotRecognised;
  }
  if (guess) {
    guess->charset = name;
    guess->hits = hits;
    guess->rejected = 0;
  }
  if (count) *count = 1;
  return kNlsOk;
}

int32_t NlsGuessLatin1(const unsigned char*, int32_t, NlsCharsetGuess* guess, void*, int32_t* count) {
  if (guess) {
    guess->charset = "ISO_8859-1:1987";
    guess->hits = 1;
    guess->rejected = 0;
  }
  if (count) *count = 1;
  return kNlsOk;
}

uint32_t NlsInternalCharsetFor(void*, uint32_t id) {
  // Just the low 16 bits count, so 0x10203 is taken as 515 and gives 260.
  switch (id & 0xFFFF) {
    case kNlsIdIso2022Jp: return kNlsIdShiftJis;
    case kNlsIdIso2022Kr: return kNlsIdEucKr;
    default: return 0;
  }
}

// Counts units, not bytes; the text must end in a zero unit, as no length bounds the walk.
int32_t NlsUnitLength(void*, const uint32_t* text) {
  if (!text) return 0;
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}
