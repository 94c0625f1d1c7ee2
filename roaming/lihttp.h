// Internal to roaming: the HTTP store. Every roamed file is one
// resource under a base address: GET, PUT to a temporary name then MOVE,
// HEAD for the Last-Modified stamp, DELETE, and a plain-text listing.
#pragma once

#include <cstddef>
#include <string>

class LIRemoteStorage;
class LIFolderList;

// A new store at the base address (a final "/" is added when missing).
LIRemoteStorage* LI_NewHttpStorage(const char* baseURL, const char* password);
// Registers the roaming converter ("*", output format 32) once more.
void LI_RegisterHttpConverter();

// Folder listing lines: blank-separated name, type ("directory" for a
// folder), a skipped field and the stamp. Bytes may be split anywhere; a
// last line without a line feed is not parsed.
class LIListingParser {
 public:
  explicit LIListingParser(LIFolderList* list) : list_(list) {}
  void feed(const char* bytes, size_t length);

 private:
  void line(const std::string& text);
  LIFolderList* list_;
  std::string pending_;
};
