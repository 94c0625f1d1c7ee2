// Mail and news filters: ordered filter lists kept in rules files, each
// filter a rule (search terms and one action) or the name of a function of
// the user's filter script. This file is the only reader and writer of the
// rules files: key="value" lines, version 6, written to a temporary file
// that takes the file's name only once it is complete, so a failed write
// keeps the old file. Applying the Inbox list to new mail runs in the
// mailbox parser. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mail/store/msgsearch.h"
#include "mail/store/xpptrarray.h"

class MSG_Master;
class MessageDB;
class NeoMessageHdr;
class MailDB;
class MailMessageHdr;
class ParseNewMailState;

enum : int32_t {
  filterInboxRule = 0x1,
  filterInboxJavaScript = 0x2,
  filterNewsRule = 0x4,
  filterNewsJavaScript = 0x8,
};
inline constexpr int32_t kFilterRuleTypes = 0x5;
inline constexpr int32_t kFilterScriptTypes = 0xa;

enum : int32_t {
  acNone = 0,
  acMoveToFolder = 1,
  acChangePriority = 2,
  acDelete = 3,
  acMarkRead = 4,
  acKillThread = 5,
  acWatchThread = 6,
};

enum : int32_t {
  FilterError_Success = 0,
  FilterError_NoPriorityMenu = 9,
  FilterError_NotSupported = 31,
  FilterError_OutOfMemory = 32,
  FilterError_FileError = 33,
  FilterError_InvalidIndex = 35,
  FilterError_InvalidMotion = 36,
  FilterError_InvalidFilterType = 37,
  FilterError_NullPointer = 38,
  FilterError_NotRule = 39,
  FilterError_NotScript = 40,
  FilterError_SearchError = 42,
};

// List types of the open calls.
enum : int32_t { filterListMail = 3, filterListNews = 11 };

class MSG_Filter;
class MSG_FilterList;

class MSG_Rule : public msg_OpaqueObject {
 public:
  static constexpr uint32_t kMagic = 0x44444444;
  explicit MSG_Rule(MSG_Filter* filter) : msg_OpaqueObject(kMagic), filter(filter) {}
  ~MSG_Rule() override;
  MSG_Rule(const MSG_Rule&) = delete;
  MSG_Rule& operator=(const MSG_Rule&) = delete;
  uint32_t ExpectedStamp() const override { return kMagic; }

  // The term text of the rules file's condition: 0 or 42.
  int32_t WriteCondition(std::string* out) const;
  void ReadCondition(const char* text);
  void SetMoveTarget(const char* path, const char* onlineName);

  MSG_Filter* filter;
  MSG_SearchTermArray terms;  // owned
  int32_t action = acNone;
  std::string targetPath;  // Move to folder
  std::string onlineName;  // the server name of an IMAP target, "" for none
  int32_t priority = 0;    // Change priority
};

class MSG_Filter : public msg_OpaqueObject {
 public:
  static constexpr uint32_t kMagic = 0x55555555;
  MSG_Filter(int32_t type, const char* name);
  ~MSG_Filter() override;
  MSG_Filter(const MSG_Filter&) = delete;
  MSG_Filter& operator=(const MSG_Filter&) = delete;
  uint32_t ExpectedStamp() const override { return kMagic; }
  bool IsRule() const { return (type & kFilterRuleTypes) != 0; }
  bool IsScript() const { return (type & kFilterScriptTypes) != 0; }

  int32_t type;
  bool enabled = false;
  std::string name;
  std::string description;
  bool hasDescription = false;
  MSG_FilterList* list = nullptr;
  MSG_Rule* rule = nullptr;  // rule types
  std::string scriptName;    // script types
};

class MSG_FilterList : public msg_OpaqueObject {
 public:
  static constexpr uint32_t kMagic = 0x66666666;
  MSG_FilterList() : msg_OpaqueObject(kMagic) {}
  ~MSG_FilterList() override;
  MSG_FilterList(const MSG_FilterList&) = delete;
  MSG_FilterList& operator=(const MSG_FilterList&) = delete;
  uint32_t ExpectedStamp() const override { return kMagic; }

  int Count() const { return filters.Count(); }
  MSG_Filter* At(int i) const { return filters.IsValidIndex(i) ? static_cast<MSG_Filter*>(filters.Item(i)) : nullptr; }
  // Reads a rules file: 0, 33 for a value without its opening quote, 32.
  int32_t Read(FILE* file);
  // The whole file text (version 6): 0 or 42.
  int32_t Write(std::string* text) const;
  // Writes to a temporary file that then takes the rules file's name.
  int32_t Save();

  XPPtrArray filters;
  int16_t version = 0;
  bool logging = false;
  MSG_Master* master = nullptr;
  void* folder = nullptr;
  void* pane = nullptr;
  MSG_Filter* current = nullptr;
  std::string filePath;  // the name given to the per-user file map
  int fileKind = 0;
};

// What the rules files need of the folder tree; the mail root registers
// these. Without them the mail list is the profile's and move targets are
// local paths.
struct MSG_FilterHooks {
  // The rules file of a list opened for a folder: its per-user name and
  // kind, and, when migrating the first IMAP host's rules, the name to
  // write the list back to. False to use the profile's mail rules file.
  bool (*rulesFileOf)(MSG_Master* master, void* folder, int32_t type, std::string* name, int* kind,
                      std::string* migrateTo) = nullptr;
  // The server name of the IMAP folder at a path ("" when none) and the
  // local path of a server folder ("" when none), under the list folder's
  // IMAP host (or the default host).
  std::string (*imapNameOfPath)(MSG_Master* master, void* folder, const char* path) = nullptr;
  std::string (*imapPathOfName)(MSG_Master* master, void* folder, const char* name) = nullptr;
  // The path of the local Trash and of the Sent folder ("" when none).
  std::string (*trashPath)(MSG_Master* master) = nullptr;
  std::string (*sentPath)(MSG_Master* master) = nullptr;
  // The "deleted" return receipt of a message a delete filter takes out of
  // the Inbox, sent from the parser's receipt pane.
  void (*deletedReceipt)(ParseNewMailState* parser, MailMessageHdr* record) = nullptr;
  // Open summaries of the list's folder reload their filters.
  void (*filtersChanged)(MSG_Master* master, void* folder) = nullptr;
  // Whether the folder tree holds a local mail folder at the path; a
  // filter never makes a mailbox no window shows.
  bool (*knowsFolder)(MSG_Master* master, const char* path) = nullptr;
  // Tells the user that a filter whose folder is gone was turned off.
  void (*targetGone)(ParseNewMailState* parser, const char* filterName, const char* path) = nullptr;
};
void MSG_SetFilterHooks(const MSG_FilterHooks& hooks);
const MSG_FilterHooks& MSG_GetFilterHooks();

// The mail directory the local folders live in, without a trailing "/": a
// leading "~" of the preference is the home directory, as for the folder
// tree (a new profile has "~/zqmail/").
std::string MSG_LocalMailDirectory();
// A path preference's value with a leading "~" (alone or before "/") made
// the home directory; any other value as it is.
std::string MSG_ExpandHomePath(const std::string& value);

// The plain-function interface of the filter windows.
int32_t MSG_FilterListOpen(MSG_Master* master, int32_t type, MSG_FilterList** list);
int32_t MSG_FilterListOpenForPane(void* pane, MSG_Master* master, void* folder, int32_t type, MSG_FilterList** list);
int32_t MSG_FilterListOpenForFolder(MSG_Master* master, void* folder, int32_t type, MSG_FilterList** list);
int32_t MSG_FilterListLoad(MSG_Master* master, int32_t type, void* pane, void* folder, MSG_FilterList** list);
int32_t MSG_FilterListSaveAndFree(MSG_FilterList* list);
int32_t MSG_FilterListDiscard(MSG_FilterList* list);
int32_t MSG_FilterListStore(MSG_FilterList* list);
int32_t MSG_FilterListCount(MSG_FilterList* list, int32_t* count);
int32_t MSG_FilterListItem(MSG_FilterList* list, int32_t index, MSG_Filter** filter);
int32_t MSG_FilterListReplace(MSG_FilterList* list, int32_t index, MSG_Filter* filter);
int32_t MSG_FilterListRemove(MSG_FilterList* list, int32_t index);
int32_t MSG_FilterListInsert(MSG_FilterList* list, int32_t index, MSG_Filter* filter);
int32_t MSG_FilterListShift(MSG_FilterList* list, int32_t index, int32_t direction);
int32_t MSG_FilterListSetLogging(MSG_FilterList* list, bool on);
bool MSG_FilterListLogging(MSG_FilterList* list);
int32_t MSG_FilterNew(int32_t type, const char* name, MSG_Filter** filter);
int32_t MSG_FilterFree(MSG_Filter* filter);
int32_t MSG_FilterKind(MSG_Filter* filter, int32_t* type);
int32_t MSG_FilterSetEnabled(MSG_Filter* filter, bool on);
int32_t MSG_FilterEnabled(MSG_Filter* filter, bool* on);
int32_t MSG_FilterRuleOf(MSG_Filter* filter, MSG_Rule** rule);
int32_t MSG_FilterScriptOf(MSG_Filter* filter, const char** name);
int32_t MSG_FilterSetScript(MSG_Filter* filter, const char* name);
int32_t MSG_FilterNameOf(MSG_Filter* filter, const char** name);
int32_t MSG_FilterSetName(MSG_Filter* filter, const char* name);
int32_t MSG_FilterDescriptionOf(MSG_Filter* filter, const char** description);
int32_t MSG_FilterSetDescription(MSG_Filter* filter, const char* description);
int32_t MSG_RuleAppendTerm(MSG_Rule* rule, int32_t attribute, int32_t op, const MSG_SearchTermValue* value, bool isAnd,
                           const char* headerName);
int32_t MSG_RuleTermCount(MSG_Rule* rule, int32_t* count);
int32_t MSG_RuleTermAt(MSG_Rule* rule, int32_t index, int32_t* attribute, int32_t* op, MSG_SearchTermValue* value,
                       bool* isAnd, const char** headerName);
int32_t MSG_RuleScopeSet(MSG_Rule* rule, void* scope);
int32_t MSG_RuleScopeGet(MSG_Rule* rule, void** scope);
// Move to folder takes a path (char*), Change priority a priority code
// (intptr_t in the pointer).
int32_t MSG_RuleSetAction(MSG_Rule* rule, int32_t action, const void* value);
int32_t MSG_RuleActionOf(MSG_Rule* rule, int32_t* action, const void** value);

struct MSG_RuleMenuItem {
  int16_t attrib;
  char name[32];
};
struct MSG_FilterPriorityItem {
  int16_t attrib;
  char name[64];
  uint8_t isEnabled;
};
int32_t MSG_FilterActionMenu(int32_t type, MSG_RuleMenuItem* items, int32_t* count);
const char* MSG_FilterActionLabel(int32_t action);
const char* MSG_FilterActionKeyword(int32_t action);
int32_t MSG_FilterActionFromKeyword(const char* keyword);
int32_t MSG_FilterActionValueKind(int32_t action);
int32_t MSG_FilterPriorityMenu(int32_t action, MSG_FilterPriorityItem* items, int32_t* count);

// Applies the Inbox list to a message the parser just finished (its
// record not yet in the summary): true in moved when it left the Inbox.
// markRead is set when the record is to be marked read once it is added.
// A new unread article of a group passes the group's news filters: script
// filters run and the walk goes on, the first matching rule acts and ends
// it. *drop is set when the article is to stay out of the summary (Delete).
int32_t MSG_ApplyFiltersToNewNews(MSG_FilterList* list, NeoMessageHdr* header, MessageDB* summary, const char* group,
                                  bool* drop);
int32_t MSG_ApplyFiltersToNewMail(ParseNewMailState* parser, MSG_FilterList* list, MailMessageHdr* record,
                                  MailDB* summary, bool* moved, bool* markRead);
