// Error codes of the network library, their user-visible texts, progress
// text, the editor's publishing helpers and base64. A code doubles as the id
// of its text in the message table.
#pragma once

#include <cstdint>

#include "net/neturl.h"

struct ViewContext;

enum NetErrorCode : int32_t {
  NET_INTERRUPTED = -201,
  NET_TCP_ERROR = -204,
  NET_TCP_ERROR_2 = -206,
  NET_OUT_OF_MEMORY = -207,
  NET_NO_DATA_CONVERTER = -208,
  NET_UNRECOGNIZED_URL = -209,
  NET_HOST_NOT_FOUND = -219,
  NET_FILE_IS_ON_HOST = -225,
  NET_NOT_MODIFIED = -226,
  NET_SEND_ERROR = -236,
  NET_NOT_IN_CACHE = -239,
  NET_CONNECT_FAILED = -240,
  NET_NO_RESPONSE = -241,
  NET_CONNECT_REFUSED = -242,
  NET_NO_SOCKET = -243,
  NET_PROXY_NOT_FOUND = -247,
  NET_REDIRECTED = -249,
  NET_RECEIVE_ERROR = -252,
  NET_UNABLE_TO_CONNECT = -281,
  NET_NO_WAIS_PROXY = -303,
  NET_GENERIC_ERROR = -308,
  NET_NO_DESCRIPTOR = -310,
  NET_OFFLINE = -438,
};

// The finished text for a code and the arguments the module has (a text for
// the formatted codes, a system error number for the communication errors);
// null for codes without a text. The caller frees it.
char* NET_ErrorMessageFor(int32_t code, ...);
// The same text for a caller that holds a code without knowing which
// argument its text takes: text for the formatted codes (null gives ""),
// systemError for the communication errors.
char* NET_ErrorMessageWith(int32_t code, const char* text, int32_t systemError);

int NET_PostProgressText(ViewContext* context, const char* text);

// Full paths of the entries of a local directory that are not directories
// (null-terminated), or null.
char** NET_ListLocalFiles(ViewContext* context, const char* directory);
void NET_PublishFiles(ViewContext* context, char** files, char** targets, uint8_t* textModes, const char* address,
                      const char* userName, const char* password, NetExitRoutine preExitRoutine, void* ownerData);
bool NET_MakePublishAddress(char** outText, const char* address, const char* userName, const char* password);
bool NET_SplitPublishAddress(const char* address, char** outAddress, char** outUserName, char** outPassword);

// Base64 of count bytes into out (room for 4 * ((count + 2) / 3) + 1);
// the number of characters written.
int NET_Base64Encode(const uint8_t* bytes, char* out, int32_t count);
