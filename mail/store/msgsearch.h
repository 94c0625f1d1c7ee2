// The vocabulary searches and filters share: attributes, operators, the
// value record, terms and their text form (what a rules file stores), the
// validity tables that say which operators each attribute allows in each
// kind of scope, the label functions, and the test of one stored header
// against a term list. Terms combine strictly left to right: A OR B AND C
// is (A OR B) AND C. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "mail/store/xpptrarray.h"

class MessageDB;
class NeoMessageHdr;
class MSG_ScopeTerm;

// Result codes of the search library.
enum : int32_t {
  SearchError_Success = 1,
  SearchError_OutOfMemory = 3,
  SearchError_NullPointer = 4,
  SearchError_NotSupported = 5,
  SearchError_ListTooSmall = 6,
  SearchError_InvalidAttribute = 9,
  SearchError_InvalidScope = 10,
  SearchError_InvalidOperator = 11,
  SearchError_InvalidSearchTerm = 12,
  SearchError_InvalidScopeTerm = 14,
  SearchError_InvalidResultElement = 15,
  SearchError_InvalidPane = 16,
  SearchError_ScopeIsDirectory = 18,
  SearchError_InvalidIndex = 19,
  SearchError_HostNotFound = 22,
  SearchError_Busy = 23,
  SearchError_NoMatch = 24,
  SearchError_ScopeDone = 25,
  SearchError_ValueRequired = 26,
  SearchError_FolderNotFound = 28,
};

enum : int32_t {
  attribSubject = 0,
  attribSender = 1,
  attribBody = 2,
  attribDate = 3,
  attribPriority = 4,
  attribMsgStatus = 5,
  attribTo = 6,
  attribCC = 7,
  attribToOrCC = 8,
  attribCommonName = 9,
  attrib822Address = 10,
  attribPhoneNumber = 11,
  attribOrganization = 12,
  attribOrgUnit = 13,
  attribLocality = 14,
  attribStreetAddress = 15,
  attribSize = 16,
  attribAnyText = 17,
  attribKeywords = 18,
  attribDistinguishedName = 19,
  attribNone = 20,
  attribJpegFile = 21,
  attribLocation = 22,
  attribMessageKey = 23,
  attribAgeInDays = 24,
  attribGivenName = 25,
  attribSurname = 26,
  attribFolderInfo = 27,
  attribCustom1 = 28,
  attribCustom5 = 32,
  attribMessageId = 33,
  attribOtherHeader = 49,
  kNumSearchAttributes = 50,
};

enum : int32_t {
  opContains = 0,
  opDoesntContain = 1,
  opIs = 2,
  opIsnt = 3,
  opIsEmpty = 4,
  opIsBefore = 5,
  opIsAfter = 6,
  opIsHigherThan = 7,
  opIsLowerThan = 8,
  opBeginsWith = 9,
  opEndsWith = 10,
  opSoundsLike = 11,
  opServerFilter = 12,
  opIsGreaterThan = 13,
  opIsLessThan = 14,
  opNone = 15,
  kNumSearchOperators = 16,
};

// Status values the status menu names.
namespace searchstatus {
inline constexpr uint32_t kRead = 0x1;
inline constexpr uint32_t kReplied = 0x2;
inline constexpr uint32_t kForwarded = 0x1000;
inline constexpr uint32_t kNew = 0x10000;
}  // namespace searchstatus

// A four-character tag, first character most significant.
constexpr uint32_t MSG_SearchTag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// The value of a term or a result: an owned string for string attributes,
// else a number (seconds since 1970 for dates, which are 32-bit and
// converted to time_t explicitly), or a folder reference not owned.
struct MSG_SearchTermValue {
  int32_t attribute = attribNone;
  union {
    char* string;
    uint32_t number;
    void* folder;
  } u{};
};

bool MSG_IsStringAttribute(int32_t attribute);
int32_t MSG_CopySearchValue(const MSG_SearchTermValue* from, MSG_SearchTermValue* to);
void MSG_DestroySearchValue(MSG_SearchTermValue* value);
inline time_t MSG_TimeOfValue(uint32_t seconds) { return static_cast<time_t>(seconds); }
inline uint32_t MSG_ValueOfTime(time_t t) { return static_cast<uint32_t>(t); }

// Base of the objects handed across the plain-function interfaces: a
// deleted byte set by the destructor and a stamp its class expects.
class msg_OpaqueObject {
 public:
  explicit msg_OpaqueObject(uint32_t stamp) : stamp_(stamp) {}
  virtual ~msg_OpaqueObject() { deleted_ = 1; }
  virtual uint32_t ExpectedStamp() const = 0;
  bool IsValid() const { return !deleted_ && ExpectedStamp() == stamp_; }

 private:
  uint8_t deleted_ = 0;
  uint32_t stamp_;
};

class MSG_SearchTerm : public msg_OpaqueObject {
 public:
  static constexpr uint32_t kStamp = MSG_SearchTag("strm");
  MSG_SearchTerm();
  MSG_SearchTerm(int32_t attribute, int32_t op, const MSG_SearchTermValue* value, bool isAnd, const char* headerName);
  ~MSG_SearchTerm() override;
  MSG_SearchTerm(const MSG_SearchTerm&) = delete;
  MSG_SearchTerm& operator=(const MSG_SearchTerm&) = delete;
  uint32_t ExpectedStamp() const override { return kStamp; }

  // 1; 11 when the operator has no text-form name; 3 without memory. The
  // text is a new malloc'd string.
  int32_t WriteText(char** text, int16_t* length) const;
  // Parses into an empty term (text is modified): 12 without a comma after
  // the attribute, else 1.
  int32_t ReadText(char* text);
  // Whether the value is a string the caller must have non-empty.
  bool HasStringValue() const { return MSG_IsStringAttribute(attribute) && value.u.string; }

  int32_t attribute = attribNone;
  int32_t op = opNone;
  MSG_SearchTermValue value;
  uint8_t isAnd = 1;
  char* headerName = nullptr;
};

// The frame's, a filter's or a download's terms; the array does not own
// them.
class MSG_SearchTermArray : public XPPtrArray {
 public:
  MSG_SearchTerm* TermAt(int i) const { return static_cast<MSG_SearchTerm*>(Item(i)); }
  static MSG_SearchTermArray* Create() { return new MSG_SearchTermArray; }
  // Deletes every term and empties the array.
  void DeleteTerms();
};

int32_t MSG_CountTermsInArray(const MSG_SearchTermArray* array, int* count);
int32_t MSG_AddTermToArray(MSG_SearchTermArray* array, int32_t attribute, int32_t op, const MSG_SearchTermValue* value,
                           bool isAnd, const char* headerName);
int32_t MSG_GetNthTermInArray(const MSG_SearchTermArray* array, int index, int32_t* attribute, int32_t* op,
                              MSG_SearchTermValue* value);
void MSG_DestroyTermArray(MSG_SearchTermArray* array);

// Names and labels.
int32_t MSG_AttributeFromName(const char* name, int32_t* code);
int32_t MSG_NameOfAttribute(int32_t code, const char** name);
int32_t MSG_OperatorFromName(const char* name, int32_t* code);
int32_t MSG_NameOfOperator(int32_t code, const char** name);
const char* MSG_AttributeLabel(int32_t attribute);
const char* MSG_OperatorLabel(int32_t op);
void MSG_PriorityName(int32_t priority, char* buffer, int size);
void MSG_PriorityLabel(int32_t priority, char* buffer, int size);
void MSG_StatusLabel(uint32_t flags, char* buffer, int size);
uint32_t MSG_StatusFromLabel(const char* label);
int32_t MSG_GetSearchWidgetForAttribute(int32_t attribute, int32_t* kind);

// "%d-%b-%Y" of a local time with English month names whatever the
// process locale; "01/01/70" when the time cannot be converted.
std::string MSG_SearchDateText(time_t t);

// --- validity ------------------------------------------------------------

enum : int32_t {
  searchScopeOnlineMail = 0,
  searchScopeOnlineMailFilter = 1,
  searchScopeOfflineMail = 2,
  searchScopeOfflineNews = 3,
  searchScopeNews = 4,
  searchScopeNewsEx = 5,
  searchScopeLdap = 6,
};

struct MSG_SearchMenuItem {
  int16_t attrib;
  char name[64];
  uint8_t isEnabled;
};

class MSG_SearchValidityTable {
 public:
  static constexpr uint16_t kOffered = 0x2, kEnabled = 0x1, kValidOnly = 0x4;
  MSG_SearchValidityTable() { Clear(); }
  void Clear();
  void Set(int32_t attribute, int32_t op, uint16_t bits) { entries_[attribute][op] = bits; }
  uint16_t Entry(int32_t attribute, int32_t op) const { return entries_[attribute][op]; }
  bool IsOffered(int32_t a, int32_t o) const { return (entries_[a][o] & kOffered) != 0; }
  bool IsEnabled(int32_t a, int32_t o) const { return (entries_[a][o] & kEnabled) != 0; }
  bool IsValid(int32_t a, int32_t o) const;
  // Recounts the attributes with at least one offered operator.
  int32_t CountAttributes();
  // 5 when any term is invalid here, else 1.
  int32_t ValidateTerms(const MSG_SearchTermArray* terms) const;

 private:
  int32_t count_ = 0;
  uint16_t entries_[kNumSearchAttributes][kNumSearchOperators];
};

// The news host's searchable headers ("SUBJECT", "FROM", "DATE", ":TEXT",
// "KEYWORDS"), for table 5; null means every one.
using MSG_NewsHeaderTest = bool (*)(void* host, const char* header);
// Whether a directory server defines custom attribute n (1 to 5), table 6.
using MSG_DirectoryCustomTest = bool (*)(void* server, int n);

class MSG_SearchValidityManager {
 public:
  // The table of a kind, built on first use; null (with 24) for an
  // unknown kind. While the network library works offline, the news
  // tables give way to the offline news table.
  static int32_t GetTable(int32_t kind, MSG_SearchValidityTable** table);
  static MSG_SearchValidityTable* NewsExTableFor(void* host, MSG_NewsHeaderTest test);
  static MSG_SearchValidityTable* LdapTableFor(void* server, MSG_DirectoryCustomTest test);
  // For tests: whether GetTable treats the network library as offline.
  static void SetOfflineTest(bool (*offline)());
};

// The operator menu of an attribute in a table: 1, or 6 when items is too
// small; count in, items written out.
int32_t MSG_GetOperatorsOfTable(MSG_SearchValidityTable* table, int32_t attribute, MSG_SearchMenuItem* items,
                                int* count);
// The attribute menu of a table with the custom header names given (for
// attribute 49).
int32_t MSG_GetAttributesOfTable(MSG_SearchValidityTable* table, const char* customHeaders, MSG_SearchMenuItem* items,
                                 int* count);

// --- matching ------------------------------------------------------------

// 1 match or 24 no match.
int32_t msg_MatchString(const MSG_SearchTerm* term, const char* text, int charset, bool isBody);
int32_t msg_MatchAddressList(const MSG_SearchTerm* term, const char* text, int charset);
int32_t msg_MatchDate(const MSG_SearchTerm* term, uint32_t date);
int32_t msg_MatchAge(const MSG_SearchTerm* term, uint32_t date);
int32_t msg_MatchSize(const MSG_SearchTerm* term, uint32_t size);
int32_t msg_MatchStatus(const MSG_SearchTerm* term, uint32_t flags);
int32_t msg_MatchPriority(const MSG_SearchTerm* term, int32_t priority);

// A stored header against terms: 1 when the and/or tree holds, 24 when
// not, 3 when a term cannot be evaluated here.
int32_t MSG_MatchTermsForSearch(NeoMessageHdr* header, const MSG_SearchTermArray* terms, MSG_ScopeTerm* scope,
                                MessageDB* summary);
// The same for a message whose header block is in memory (a filter).
int32_t MSG_MatchTermsForFilter(NeoMessageHdr* header, const MSG_SearchTermArray* terms, MSG_ScopeTerm* scope,
                                MessageDB* summary, const char* headers, int32_t headersLength);

// The and/or tree: leaves hold an outcome or an IMAP text; adding to a
// non-empty tree makes a node of the old tree and the new leaf, joined by
// the new term's flag.
class msg_SearchBoolNode {
 public:
  msg_SearchBoolNode() = default;
  ~msg_SearchBoolNode();
  msg_SearchBoolNode(const msg_SearchBoolNode&) = delete;
  msg_SearchBoolNode& operator=(const msg_SearchBoolNode&) = delete;
  // The new root (this tree, grown); the node takes ownership of nothing
  // but the text copy.
  static msg_SearchBoolNode* Add(msg_SearchBoolNode* tree, const MSG_SearchTerm* term, bool outcome, const char* text);
  bool Evaluate() const;
  // The IMAP search text of the tree.
  std::string ImapText() const;

 private:
  msg_SearchBoolNode* left_ = nullptr;
  msg_SearchBoolNode* right_ = nullptr;
  bool leaf_ = true;
  bool isAnd_ = true;
  bool outcome_ = false;
  std::string text_;
};
