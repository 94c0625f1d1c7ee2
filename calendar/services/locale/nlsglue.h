// The plain interface of the locale glue: start-up and shutdown, converter
// handles that convert text between two named charsets over one or more
// calls (keeping unconsumed input), one-shot conversion, converter lists and
// charset-name lookups. Every function that needs the registry initialises
// the glue first when nobody has.
#pragma once

#include <cstdint>

#include "calendar/services/locale/nlsbase.h"
#include "calendar/services/locale/nlsconverter.h"
#include "calendar/services/locale/nlsregistry.h"

int32_t NlsInitialize(const NlsLockHooks* hooks, const char* directory);
int32_t NlsShutdown();
// The current registry, made on first use.
TEncodingRegistry* NlsRegistry();

int32_t NlsCanConvert(const char* source, const char* target);
const char* NlsCanonicalName(const char* name);
const char* NlsNamePairForward(const char* name);
const char* NlsNamePairBackward(const char* name);
int32_t NlsRegisterStaticConverters(const NlsStaticConverterRow* rows);

class NlsConverterHandle {
 public:
  NlsConverterHandle(const char* source, const char* target);
  ~NlsConverterHandle();
  NlsConverterHandle(const NlsConverterHandle&) = delete;
  NlsConverterHandle& operator=(const NlsConverterHandle&) = delete;

  // Converts and keeps the unconsumed tail of the input; returns the status.
  int32_t Convert(const void* input, int32_t length, void* output, int32_t capacity, int32_t* written);
  int32_t ConvertRetained(void* output, int32_t capacity, int32_t* written);
  void Reset();

  int32_t status = kNlsOk;
  const char* sourceName;
  const char* targetName;
  int32_t pendingCount = 0;
  char* pending = nullptr;
  int32_t retainedCount = 0;
  int32_t retainedCapacity = 0;
  char* retained = nullptr;
  TEncodingConverter* converter = nullptr;
};

int32_t NlsOpenConverter(const char* source, const char* target, NlsConverterHandle** result);
int32_t NlsCloseConverter(NlsConverterHandle* handle);
int32_t NlsConvert(NlsConverterHandle* handle, const void* input, int32_t length, void* output, int32_t capacity,
                   int32_t* written);
int32_t NlsConvertRetained(NlsConverterHandle* handle, void* output, int32_t capacity, int32_t* written);
int32_t NlsResetConverter(NlsConverterHandle* handle);
int32_t NlsRetainedEstimate(NlsConverterHandle* handle, int32_t* result);
int32_t NlsPendingCount(NlsConverterHandle* handle, int32_t* result);
int32_t NlsTakePending(NlsConverterHandle* handle, void* buffer, int32_t length, int32_t* written);
int32_t NlsHandleStatus(const NlsConverterHandle* handle);
int32_t NlsConvertOnce(const char* source, const char* target, const void* input, int32_t length, void* output,
                       int32_t capacity, int32_t* written);
int32_t NlsEstimateOutput(const void* input, int32_t length, const char* source, const char* target);

struct NlsConverterList {
  int32_t status;
  const char* sourceName;
  const char* targetName;
  int32_t count;
  const char** sources;
  const char** targets;
  TEncodingRegistry* registry;
};

int32_t NlsOpenConverterList(const char* source, const char* target, NlsConverterList** result);
int32_t NlsCloseConverterList(NlsConverterList* list);
int32_t NlsConverterListCount(NlsConverterList* list, int32_t* result);
int32_t NlsConverterListItem(NlsConverterList* list, int32_t index, char* source, char* target);
