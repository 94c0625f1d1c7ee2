// Addresses, the document's table of shared links, and the paths of the
// editor's temporary directories.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct EditLinkTable;
struct ViewContext;
union LO_Item;

// A reference-counted link shared by every text run and image of one link.
struct EditLinkRecord {
  int32_t refCount = 0;
  EditLinkTable* table = nullptr;
  int32_t slot = -1;
  char* address = nullptr;
  char* extra = nullptr;
  intptr_t spare = 0;
};

// Released records leave an empty slot that the next new link takes.
struct EditLinkTable {
  std::vector<EditLinkRecord*> slots;
  // The live records by address and the empty slots, so that finding and
  // adding a link do not walk the table.
  std::unordered_map<std::string, std::vector<EditLinkRecord*>> byAddress;
  std::set<int32_t> emptySlots;
  EditLinkTable() = default;
  EditLinkTable(const EditLinkTable&) = delete;
  EditLinkTable& operator=(const EditLinkTable&) = delete;
  ~EditLinkTable();
  int32_t LiveCount() const;
};

// A link as the property records carry it: copies of the address and the
// other attributes of its A tag.
struct EditLinkProps {
  char* address = nullptr;
  char* extra = nullptr;
};
EditLinkProps* LinkPropsOf(const EditLinkRecord* record);
EditLinkProps* CopyLinkProps(const EditLinkProps* props);
void FreeLinkProps(EditLinkProps* props);

void InitLinkTable(EditLinkTable* table);
EditLinkRecord* FindOrAddLink(EditLinkTable* table, const char* address, const char* extra);
void ReleaseLink(EditLinkTable* table, EditLinkRecord* record);

// ftp, http and https addresses lose their user name and password.
char* ComparableAddress(const char* address);
bool SameAddress(const char* a, const char* b, const char* baseA, const char* baseB);
bool AddressInList(const char* const* list, const char* address);
char* CopyString(const char* text);
// The address other addresses of the document resolve against: a new,
// never saved document's temporary directory as a file address, else the
// context's current address; null when neither exists.
char* DocumentBaseAddress(ViewContext* context);
// New strings, or null.
char* FileNameForAddress(const char* address);
// For texts shown to the user: a local file's address becomes its path.
void LocalPathForMessage(char** address);

// Rewrites a link for a page moving from the source base to the
// destination directory (absolute without one). Links that cannot move
// with the page (unresolvable, or local files for a remote destination)
// stay as they are and are listed, once each, in localLinks.
void AdjustLink(char** link, const char* sourceBase, const char* destinationDir, std::vector<std::string>* localLinks);
void AdjustAllLinks(EditLinkTable* table, const char* sourceBase, const char* destinationDir,
                    std::vector<std::string>* localLinks);
// The USEMAP text of a shown image, or null; the caller frees it.
char* ImageMapText(ViewContext* context, LO_Item* image);
char* CopyBytes(const char* bytes, int32_t length, int32_t* outLength);

char* PathWithoutSlash(const char* path);
void* OpenDirectory(const char* path, int kind);
int MakeDirectory(const char* path, int kind);
int RemoveDirectory(const char* path, int kind);
// Removes the directory and everything below it, without following symbolic
// links (a link is removed itself) and without leaving the directory's
// device: a mounted directory below stays whole. 0 when all went.
int RemoveTree(const char* path);
