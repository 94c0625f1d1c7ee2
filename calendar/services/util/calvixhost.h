// The host table through which the calendar library reaches the rest of the
// program, and the library's start-up. The MIME library fills the table once
// per process; the library keeps a copy. The slot order is the contract
// between the two and never changes.
#pragma once

#include <cstdint>

extern "C" {

typedef void (*CalvixCallbackFunction)(void* data, const char* url, void* urlRecord);

// htmlParserStream takes over the record newURLRecord made, also when it
// fails.
struct CalvixHostCallbacks {
  char* (*registerCallbackURL)(CalvixCallbackFunction function, void* data);                         // 0
  int (*unregisterCallbackURL)(CalvixCallbackFunction function, void* data);                         // 1
  char* (*copyURLParts)(const char* address, int partMask);                                          // 2
  void* (*newWindow)(void* parent, void* urlRecord, const char* name, void* chrome);                 // 3
  void* (*newURLRecord)(const char* address, int reloadMethod);                                      // 4
  void* (*htmlParserStream)(int outputFormat, void* converterData, void* urlRecord, void* context);  // 5
  char* (*replaceString)(char** text, const char* replacement);                                      // 6
  int (*postMail)(void* context, const char* addresses, const char* subject, const char* headers,
                  const char* body);                                           // 7
  void (*closeWindow)(void* context);                                          // 8
  void (*raiseWindow)(void* context);                                          // 9
  void* (*defaultContext)();                                                   // 10
  const char* (*messageText)(int messageId);                                   // 11
  void* (*mainContext)();                                                      // 12
  void* (*findNamedContext)(void* context, const char* windowName, int flag);  // 13
  int (*getCharPref)(const char* name, char** value);                          // 14
  char* (*unescapeURL)(char* text);                                            // 15
  void (*plusToSpace)(char* text);                                             // 16
  int (*setCharPref)(const char* name, const char* value);                     // 17
  void* reserved;                                                              // 18
  void (*parserTagSink)();                                                     // 19: handed on, never called
  void (*getDataDirectory)(char** buffer, int size);                           // 20
  int (*getBoolPref)(const char* name, bool* value);                           // 21
  int (*getIntPref)(const char* name, int32_t* value);                         // 22
};

// Installs a copy of the table and looks for the locale data directory;
// 1 when one was found. The directory found is handed to ICU and the locale
// glue.
int CalvixInitialize(const CalvixHostCallbacks* table);
void CalvixFreeCallbacks();

}  // extern "C"

// The installed copy, or null before CalvixInitialize.
const CalvixHostCallbacks* CalvixHost();
// Set once a table with a data-directory slot was installed; message texts
// are asked of the host only then.
bool CalvixHostInstalled();
void CalvixSetDataDirectoryFound(int found);
int CalvixDataDirectoryFound();
