// Publish locations and the publish history: the location proposed for a
// page, the last 20 locations used (with the user name inside each stored
// address and the password stored obscured beside it), and the small
// address functions the publish dialog proposes file names with. Passwords
// are revealed only into what the dialog asks for.
#pragma once

#include <cstdint>

struct ViewContext;

inline constexpr int32_t kPublishHistorySize = 20;

// The part after the last "/" (else "\", else the first ":"), cut before
// "?" or "#"; null when empty or, when asked, without a ".". New string.
char* FileNameOfAddress(const char* address, bool requireExtension);
// FileNameOfAddress cut before its first "."; null when there is none.
char* FileBaseName(const char* address);
char* MakePublishLocation(const char* address, const char* other, bool directory);
// The location to propose; the file name, user name and password outputs
// as the dialog wants them (each new or null; the in-out user name is
// replaced when a stored location gives one).
char* DefaultPublishLocation(ViewContext* context, char** fileName, char** userName, char** password);
bool GetPublishHistory(int32_t index, char** location, char** userName, char** password);
void SavePublishHistory();

// The address of the document whose last publish failed, or null.
const char* LastFailedPublishLocation();
void SetLastFailedPublishLocation(const char* address);
