// The HTTP module's text producers: the request line and header lines of a
// URL record in their fixed order, and the request body sent from memory or
// a file in non-blocking steps (also used by the mail and news modules, with
// dot-stuffing for their postings).
#pragma once

#include <cstdint>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;
struct PostWriteState;

inline constexpr const char kUserAgentName[] = "Vellumo";

// The length of the new, unterminated buffer in *out.
int32_t NET_BuildHTTPRequest(URLRecord* record, OutputFormat format, bool fullRequest, const char* proxy, bool hasBody,
                             ViewContext* context, char** out, bool* authSent, bool* proxyAuthSent);
// Bytes the file takes on the wire (text mode counts CR LF line ends), or -1.
int32_t NET_UploadFileSize(const char* path, int fileType, bool textMode);
// Positive: bytes written now; 1: call again; 0: all sent; negative: error.
int NET_WritePostData(ViewContext* context, URLRecord* record, int socket, PostWriteState** state, bool textMode);
void NET_FreePostWriteState(PostWriteState* state);

// The version text of the User-Agent line (the shell sets it at start-up).
void NET_SetUserAgentVersion(const char* version);
const char* NET_UserAgentVersion();
