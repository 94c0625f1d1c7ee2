// Foundations of the locale glue: the locale data directory, the host's lock
// hooks with their scoped guard, the Japanese and UTF-8 charset guessers, and
// the glue's status codes. Hub text everywhere in the glue is a sequence of
// 32-bit units in host order, one code value per unit.
#pragma once

#include <cstddef>
#include <cstdint>

// Statuses shared by every part of the glue: 1 success, 2 output capacity
// reached, negative values failures.
enum NlsStatus : int32_t {
  kNlsOk = 1,
  kNlsOutputFull = 2,
  kNlsNoMemory = -1002,
  kNlsSourceSide = -1007,
  kNlsTargetSide = -1008,
  kNlsBadArgument = -1009,
  kNlsMissingTable = -1010,
  kNlsNoConverter = -1014,
  kNlsNoList = -1015,
  kNlsNotRecognised = -1016,
  kNlsNotConstructed = -1100,
  kNlsLibraryOpen = -1300,
  kNlsNoConverterForPair = -1301,
  kNlsInvalidInput = -1302,
  kNlsOutputInsideChar = -1303,
  kNlsIncompleteChar = -1304,
  kNlsNoEntryPoint = -1306,
};

// The hub encoding's registry name.
inline constexpr const char kNlsHubName[] = "ISO-10646-UCS-2";

// Locale data directory. A null or empty argument selects the default: the
// environment variable ZQ_NLS_DATADIRECTORY when set and not empty, else the
// running program's directory followed by "nls". The result always ends in
// "conv30/".
void NlsSetDataDirectory(const char* directory);
// Owned by the glue; valid until the directory is set again. Null only when
// memory ran out.
const char* NlsDataDirectory();

struct NlsLockHooks {
  void* data;
  void (*lock)(void* data);
  void (*unlock)(void* data);
};

void NlsInstallLockHooks(const NlsLockHooks* hooks);
void NlsRemoveLockHooks();

// Brackets a section with the host's lock and unlock; nothing without hooks.
class NlsLockGuard {
 public:
  NlsLockGuard();
  ~NlsLockGuard();
  NlsLockGuard(const NlsLockGuard&) = delete;
  NlsLockGuard& operator=(const NlsLockGuard&) = delete;
};

struct NlsCharsetGuess {
  const char* charset;  // static text
  int32_t hits;
  int32_t untouched;  // the guessers never write it
  int32_t rejected;
};

// Charset identifiers the Japanese guess answers with.
enum : uint16_t {
  kNlsIdUnknown = 0,
  kNlsIdAscii = 1,
  kNlsIdShiftJis = 260,
  kNlsIdEucJp = 261,
  kNlsIdIso2022Jp = 515,
  kNlsIdIso2022Kr = 525,
  kNlsIdEucKr = 1292,
};

int32_t NlsGuessJapaneseOrUtf8(const unsigned char* data, int32_t length, NlsCharsetGuess* guess, void* reserved,
                               int32_t* count);
int32_t NlsGuessLatin1(const unsigned char* data, int32_t length, NlsCharsetGuess* guess, void* reserved,
                       int32_t* count);
uint16_t NlsGuessJapanese(uint16_t defaultId, const unsigned char* data, int32_t length);
// 1: can only be this charset; 0: cannot be; -1: undecided at the end.
int NlsCheckShiftJis(const unsigned char* data, int32_t length);
int NlsCheckEucJp(const unsigned char* data, int32_t length);
void NlsScanUtf8(const unsigned char* data, int32_t length, NlsCharsetGuess* guess);
void NlsScanIso2022Jp(const unsigned char* data, int32_t length, NlsCharsetGuess* guess);

uint32_t NlsInternalCharsetFor(void* ignored, uint32_t id);
int32_t NlsUnitLength(void* ignored, const uint32_t* text);
