// Terms, values, names, validity tables and the header matcher of the
// search library. Tables are built once and kept to the end of the run;
// the news-extension and directory tables are rewritten for each host or
// server that asks, so a table handed out earlier shows the last request.
#include "mail/store/msgsearch.h"

#include <locale.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "charset/csid.h"
#include "charset/csmbtext.h"
#include "mail/store/msgaddr.h"
#include "mail/store/msgdb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgsearchbody.h"
#include "mail/store/msgsearchframe.h"
#include "objdb/neoapp.h"
#include "runtime/xp_date.h"

namespace {

// Holds search terms from their text form to the verdict on a stored message. Terms are read and
// written as "attribute,operator,value" with the help of name tables, while validity tables say
// which attribute and operator pairs a scope accepts and feed the menu functions. To match,
// MatchHeader calls one matcher for each term and collects the outcomes in an and/or tree, whose
// value is the answer. The matchers return SearchError_Success for a match and SearchError_NoMatch
// for none; another code ends the matching.
const char* const kAttributeNames[] = {"subject", "from", "body", "date", "priority", "status", "to", "CC", "to or CC"};
// Indexed by operator code up to opEndsWith, so the order must follow the codes. These are the
// names terms are stored under; changing one would make terms already written unreadable.
const char* const kOperatorNames[] = {"contains",      "doesn't contain", "is",       "isn't",
                                      "is empty",      "is before",       "is after", "is higher than",
                                      "is lower than", "begins with",     "ends with"};
// Labels for menus, indexed by attribute code and kept apart from the stored names: the second
// attribute is stored as "from" but shown as "sender".
const char* const kAttributeLabels[] = {
    "subject", "sender",         "body", "date",           "priority",     "status",       "to",
    "CC",      "to or CC",       "name", "e-mail address", "phone number", "organization", "organizational unit",
    "city",    "street address", "size", "any text",       "keyword"};
// Longer than kOperatorNames: the operators past "ends with" have a label but no stored name, so
// WriteText refuses them. The "reserved" entry keeps the later labels at their codes.
const char* const kOperatorLabels[] = {"contains",      "doesn't contain", "is",          "isn't",
                                       "is empty",      "is before",       "is after",    "is higher than",
                                       "is lower than", "begins with",     "ends with",   "sounds like",
                                       "reserved",      "is greater than", "is less than"};

// Tells the list matchers whether each address has to pass (negative operators) or one is enough.
bool IsNegative(int32_t op) { return op == opDoesntContain || op == opIsnt; }

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// Cuts text that is too long and terminates the buffer; a null buffer or a size of zero or less is
// ignored.
void CopyOut(char* buffer, int size, const char* text) {
  if (!buffer || size <= 0) return;
  snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

// Compares local calendar dates, not elapsed time: 23:59 and 00:01 the next day differ. A time
// that cannot be converted also gives false, so false alone does not prove that the days differ.
bool SameLocalDay(time_t a, time_t b) {
  struct tm ta {
  }, tb{};
  if (!localtime_r(&a, &ta) || !localtime_r(&b, &tb)) return false;
  return ta.tm_mday == tb.tm_mday && ta.tm_mon == tb.tm_mon && ta.tm_year == tb.tm_year;
}

bool (*gOffline)() = nullptr;

}  // namespace

// --- values ----------------------------------------------------------------

bool MSG_IsStringAttribute(int32_t a) {
  // Attributes not listed count as strings. A new attribute with a numeric value must be added
  // here, or its number would be taken for a pointer by the copy and destroy functions below.
  switch (a) {
    case attribDate:
    case attribPriority:
    case attribMsgStatus:
    case attribSize:
    case attribMessageKey:
    case attribAgeInDays:
    case attribFolderInfo: return false;
    default: return true;
  }
}

// The target's old contents are overwritten without being freed, so it must not own a string on
// entry. Afterwards it owns its own copy, to be released with MSG_DestroySearchValue.
int32_t MSG_CopySearchValue(const MSG_SearchTermValue* from, MSG_SearchTermValue* to) {
  if (!from || !to) return SearchError_NullPointer;
  if (from->attribute < 0 || from->attribute >= kNumSearchAttributes) return SearchError_InvalidAttribute;
  *to = *from;
  if (MSG_IsStringAttribute(from->attribute) && from->u.string) {
    // The plain struct copy has left both values sharing one pointer; this gives the target its
    // own string. If memory runs out the target holds null, not the source's pointer.
    to->u.string = strdup(from->u.string);
    if (!to->u.string) return SearchError_OutOfMemory;
  }
  return SearchError_Success;
}

// Frees the string inside the value, not the value itself. Setting the pointer to null makes a
// second call harmless.
void MSG_DestroySearchValue(MSG_SearchTermValue* value) {
  if (!value) return;
  if (value->attribute >= 0 && value->attribute < kNumSearchAttributes && MSG_IsStringAttribute(value->attribute)) {
    free(value->u.string);
    value->u.string = nullptr;
  }
}

// --- terms -----------------------------------------------------------------

MSG_SearchTerm::MSG_SearchTerm() : msg_OpaqueObject(kStamp) {}

MSG_SearchTerm::MSG_SearchTerm(int32_t a, int32_t o, const MSG_SearchTermValue* v, bool and_, const char* header)
    : msg_OpaqueObject(kStamp), attribute(a), op(o), isAnd(and_ ? 1 : 0) {
  if (v) {
    MSG_SearchTermValue copy = *v;
    // The copy takes the term's attribute first, because that attribute decides whether the union
    // holds a string to duplicate; what the caller left in v->attribute does not count.
    copy.attribute = a;
    if (MSG_CopySearchValue(&copy, &value) != SearchError_Success) value = MSG_SearchTermValue{};
  }
  // Needed again for a term built without a value, or after a failed copy has reset the value, so
  // that value and term agree on the attribute.
  value.attribute = a;
  if (a == attribOtherHeader) headerName = Dup(header);
}

MSG_SearchTerm::~MSG_SearchTerm() {
  MSG_DestroySearchValue(&value);
  free(headerName);
}

// Produces text such as "subject,contains,foo" as a heap string the caller frees. An operator
// without a stored name fails before anything is allocated, with *text already null.
int32_t MSG_SearchTerm::WriteText(char** text, int16_t* length) const {
  if (!text) return SearchError_NullPointer;
  *text = nullptr;
  const char* opName = nullptr;
  if (MSG_NameOfOperator(op, &opName) != SearchError_Success) return SearchError_InvalidOperator;
  std::string out;
  if (attribute == attribOtherHeader) {
    // A custom header is written in quotes, which is how ReadText knows where its name ends.
    out = std::string("\"") + (headerName ? headerName : "") + "\"";
  } else {
    const char* name = nullptr;
    MSG_NameOfAttribute(attribute, &name);
    out = name ? name : "";
  }
  out += ",";
  out += opName;
  out += ",";
  if (MSG_IsStringAttribute(attribute)) {
    const char* v = value.u.string ? value.u.string : "";
    // Quotes go around the value only when it holds a closing parenthesis: a)b is written as
    // "a)b", while a plain word stays bare.
    const bool quote = strchr(v, ')') != nullptr;
    if (quote) out += '"';
    for (const char* p = v; *p; ++p) {
      if (*p == '"') out += '\\';
      out += *p;
    }
    if (quote) out += '"';
  } else if (attribute == attribDate) {
    out += MSG_SearchDateText(MSG_TimeOfValue(value.u.number));
  } else if (attribute == attribPriority) {
    char b[40];
    MSG_PriorityName(static_cast<int32_t>(value.u.number), b, sizeof b);
    out += b;
  } else if (attribute == attribMsgStatus) {
    char b[40];
    MSG_StatusLabel(value.u.number, b, sizeof b);
    out += b;
  } else if (attribute == attribAgeInDays || attribute == attribSize) {
    // The local filter table offers age; its number is written plainly so
    // that it reads back.
    out += std::to_string(value.u.number);
  }
  *text = strdup(out.c_str());
  if (!*text) return SearchError_OutOfMemory;
  // The length is capped at 32767, the largest int16_t; the text itself is not cut.
  if (length) *length = static_cast<int16_t>(out.size() > 32767 ? 32767 : out.size());
  return SearchError_Success;
}

// Reverses WriteText: "subject,contains,foo" splits at the first two commas, and commas after
// those stay in the value. An error return can leave the term partly changed.
int32_t MSG_SearchTerm::ReadText(char* text) {
  if (!text) return SearchError_NullPointer;
  char* p = text;
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  char* attrEnd;
  char* comma;
  std::string attrPart;
  if (*p == '"') {
    attrEnd = strchr(p + 1, '"');
    if (!attrEnd) return SearchError_InvalidSearchTerm;
    attrPart.assign(p + 1, attrEnd);
    // The comma is looked for after the closing quote, so a quoted header name may itself contain
    // a comma.
    comma = strchr(attrEnd, ',');
  } else {
    comma = strchr(p, ',');
    if (comma) attrPart.assign(p, comma);
  }
  if (!comma) return SearchError_InvalidSearchTerm;
  int32_t code = attribOtherHeader;
  MSG_AttributeFromName(attrPart.c_str(), &code);
  attribute = code;
  free(headerName);
  // Only a custom header keeps its name; the built-in attributes are fully given by their code.
  headerName = code == attribOtherHeader ? strdup(attrPart.c_str()) : nullptr;
  char* opStart = comma + 1;
  while (*opStart && isspace(static_cast<unsigned char>(*opStart))) ++opStart;
  char* second = strchr(opStart, ',');
  // Without a second comma the rest of the text is the operator and the value stays empty, which
  // suits "is empty".
  std::string opPart = second ? std::string(opStart, second) : std::string(opStart);
  int32_t opCode = opNone;
  // An unknown operator does not fail the read; the term is kept with opNone, for which the
  // matchers have no case.
  if (MSG_OperatorFromName(opPart.c_str(), &opCode) != SearchError_Success) opCode = opNone;
  op = opCode;
  // Must run before the new attribute is stored, because value.attribute still tells whether the
  // old value holds a string to free.
  MSG_DestroySearchValue(&value);
  value = MSG_SearchTermValue{};
  value.attribute = attribute;
  if (second) {
    char* v = second + 1;
    if (MSG_IsStringAttribute(attribute)) {
      while (*v && isspace(static_cast<unsigned char>(*v))) ++v;
      std::string s = v;
      if (!s.empty() && s[0] == '"') {
        s.erase(0, 1);
        if (!s.empty() && s.back() == '"') s.pop_back();
      }
      value.u.string = strdup(s.c_str());
      if (!value.u.string) return SearchError_OutOfMemory;
    } else if (attribute == attribDate) {
      value.u.number = MSG_ValueOfTime(XP_ParseDateText(v, false));
    } else if (attribute == attribPriority) {
      value.u.number = MSG_PriorityFromText(v);
    } else if (attribute == attribMsgStatus) {
      while (*v == ' ') ++v;
      value.u.number = MSG_StatusFromLabel(v);
    } else {
      value.u.number = static_cast<uint32_t>(strtoul(v, nullptr, 10));
    }
  }
  return SearchError_Success;
}

void MSG_SearchTermArray::DeleteTerms() {
  for (int i = 0; i < Count(); ++i) delete TermAt(i);
  Clear();
}

int32_t MSG_CountTermsInArray(const MSG_SearchTermArray* array, int* count) {
  if (!array || !count) return SearchError_NullPointer;
  *count = array->Count();
  return SearchError_Success;
}

int32_t MSG_AddTermToArray(MSG_SearchTermArray* array, int32_t attribute, int32_t op, const MSG_SearchTermValue* value,
                           bool isAnd, const char* headerName) {
  if (!array) return SearchError_NullPointer;
  // The term makes its own copy of the value, so the caller keeps and frees what it passed in.
  auto* term = new (std::nothrow) MSG_SearchTerm(attribute, op, value, isAnd, headerName);
  if (!term) return SearchError_OutOfMemory;
  // The array has not taken the term when the append fails, so the term is deleted here.
  if (array->Append(term) < 0) {
    delete term;
    return SearchError_OutOfMemory;
  }
  return SearchError_Success;
}

// The value is copied member by member, so a string in it still belongs to the term. The caller
// must not free it or use it after the term is gone; MSG_CopySearchValue makes an independent
// copy.
int32_t MSG_GetNthTermInArray(const MSG_SearchTermArray* array, int index, int32_t* attribute, int32_t* op,
                              MSG_SearchTermValue* value) {
  if (!array || !attribute || !op || !value) return SearchError_NullPointer;
  if (!array->IsValidIndex(index)) return SearchError_InvalidIndex;
  const MSG_SearchTerm* t = array->TermAt(index);
  *attribute = t->attribute;
  *op = t->op;
  *value = t->value;
  return SearchError_Success;
}

void MSG_DestroyTermArray(MSG_SearchTermArray* array) { delete array; }

// --- names and labels ------------------------------------------------------

int32_t MSG_AttributeFromName(const char* name, int32_t* code) {
  if (!name || !code) return SearchError_NullPointer;
  // The index found is the attribute code, and case is ignored. A name outside the table is no
  // error: it counts as a custom header, so "X-Mailer" gives attribOtherHeader.
  for (int i = 0; i < 9; ++i)
    if (strcasecmp(name, kAttributeNames[i]) == 0) {
      *code = i;
      return SearchError_Success;
    }
  *code = attribOtherHeader;
  return SearchError_Success;
}

// A code without a stored name leaves *name as it was and still returns success, so callers must
// set it to null first, as WriteText does.
int32_t MSG_NameOfAttribute(int32_t code, const char** name) {
  if (!name) return SearchError_NullPointer;
  if (code >= 0 && code < 9) *name = kAttributeNames[code];
  return SearchError_Success;
}

// Unlike the attribute lookup, an unknown name is an error here, and *code is left unchanged.
int32_t MSG_OperatorFromName(const char* name, int32_t* code) {
  if (!name || !code) return SearchError_NullPointer;
  for (int i = 0; i <= opEndsWith; ++i)
    if (strcasecmp(name, kOperatorNames[i]) == 0) {
      *code = i;
      return SearchError_Success;
    }
  return SearchError_InvalidOperator;
}

int32_t MSG_NameOfOperator(int32_t code, const char** name) {
  if (!name) return SearchError_NullPointer;
  if (code < 0 || code > opEndsWith) return SearchError_InvalidOperator;
  *name = kOperatorNames[code];
  return SearchError_Success;
}

const char* MSG_AttributeLabel(int32_t a) {
  if (a >= 0 && a <= attribKeywords) return kAttributeLabels[a];
  // The age attribute lies outside the label table and would otherwise get an empty label.
  if (a == attribAgeInDays) return "age in days";
  return "";
}

const char* MSG_OperatorLabel(int32_t o) { return o >= 0 && o <= opIsLessThan ? kOperatorLabels[o] : ""; }

// Priorities 0 and 1 share the name "None", 2 is "Lowest" and 6 is "Highest"; a number outside 0
// to 6 gives an empty string.
void MSG_PriorityName(int32_t priority, char* buffer, int size) {
  static const char* const kNames[] = {"None", "None", "Lowest", "Low", "Normal", "High", "Highest"};
  CopyOut(buffer, size, priority >= 0 && priority <= 6 ? kNames[priority] : "");
}

void MSG_PriorityLabel(int32_t priority, char* buffer, int size) {
  static const char* const kLabels[] = {"NONE", "NONE", "Lowest", "Low", "Normal", "High", "Highest"};
  CopyOut(buffer, size, priority >= 0 && priority <= 6 ? kLabels[priority] : "");
}

void MSG_StatusLabel(uint32_t flags, char* buffer, int size) {
  const char* label = "";
  // New wins over the other flags, so a message that is both new and read is labelled "New".
  if (flags & searchstatus::kNew) {
    label = "New";
  } else {
    const uint32_t f = flags & (searchstatus::kRead | searchstatus::kReplied | searchstatus::kForwarded);
    // The combined test must come first, or one of the single labels would hide it. With 0x1003
    // the masked value is 0x1002 and the label is "replied and forwarded"; "read" is used only
    // when no other tested bit is set.
    if ((f & 0x1002) == 0x1002) label = "replied and forwarded";
    else if (f & searchstatus::kForwarded) label = "forwarded";
    else if (f & searchstatus::kReplied) label = "replied";
    else if (f == searchstatus::kRead) label = "read";
  }
  CopyOut(buffer, size, label);
}

// The comparison is exact, including case, so "new" gives 0 although "New" gives 0x10000. With 0
// as its value, msg_MatchStatus finds no message for "is" and takes each one for "isn't".
uint32_t MSG_StatusFromLabel(const char* label) {
  if (!label) return 0;
  struct {
    const char* label;
    uint32_t value;
  } static const kLabels[] = {
      {"read", 0x1}, {"replied", 0x2}, {"forwarded", 0x1000}, {"replied and forwarded", 0x1002}, {"New", 0x10000}};
  for (const auto& l : kLabels)
    if (strcmp(label, l.label) == 0) return l.value;
  return 0;
}

int32_t MSG_GetSearchWidgetForAttribute(int32_t attribute, int32_t* kind) {
  if (!kind) return SearchError_NullPointer;
  if (attribute < 0 || attribute >= kNumSearchAttributes) return SearchError_InvalidAttribute;
  // The location attribute has a valid code but no widget; *kind is left untouched for it.
  if (attribute == attribLocation) return SearchError_NotSupported;
  switch (attribute) {
    case attribDate: *kind = 1; break;
    case attribPriority:
    case attribMsgStatus: *kind = 2; break;
    case attribAgeInDays: *kind = 3; break;
    default: *kind = 0;
  }
  return SearchError_Success;
}

std::string MSG_SearchDateText(time_t t) {
  struct tm parts {};
  if (!localtime_r(&t, &parts)) return "01/01/70";
  // The "C" locale keeps the month names in English, as in 05-Mar-1998, so the stored text does
  // not depend on the user's language. It is created once and kept.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  char buffer[40];
  size_t n = c ? strftime_l(buffer, sizeof buffer, "%d-%b-%Y", &parts, c) : 0;
  if (n == 0) return "01/01/70";
  return std::string(buffer, n);
}

// --- validity --------------------------------------------------------------

void MSG_SearchValidityTable::Clear() {
  memset(entries_, 0, sizeof entries_);
  count_ = 0;
}

// A pair passes in two ways: offered and enabled together, or marked valid-only. The second
// accepts terms that already exist without showing the pair in a menu.
bool MSG_SearchValidityTable::IsValid(int32_t a, int32_t o) const {
  if (a < 0 || a >= kNumSearchAttributes || o < 0 || o >= kNumSearchOperators) return false;
  const uint16_t e = entries_[a][o];
  return ((e & kOffered) && (e & kEnabled)) || (e & kValidOnly);
}

// An attribute counts once, at its first offered operator; enabled or valid-only bits alone do not
// count. The total is recomputed on each call.
int32_t MSG_SearchValidityTable::CountAttributes() {
  count_ = 0;
  for (int a = 0; a < kNumSearchAttributes; ++a)
    for (int o = 0; o < kNumSearchOperators; ++o)
      if (entries_[a][o] & kOffered) {
        ++count_;
        break;
      }
  return count_;
}

int32_t MSG_SearchValidityTable::ValidateTerms(const MSG_SearchTermArray* terms) const {
  if (!terms) return SearchError_NullPointer;
  for (int i = 0; i < terms->Count(); ++i) {
    const MSG_SearchTerm* t = terms->TermAt(i);
    // The first term that is not a proper term object, or whose pair the table does not accept,
    // fails the whole array.
    if (!t->IsValid() || !IsValid(t->attribute, t->op)) return SearchError_NotSupported;
  }
  return SearchError_Success;
}

namespace {

constexpr uint16_t kOn = MSG_SearchValidityTable::kOffered | MSG_SearchValidityTable::kEnabled;

// Marks each listed attribute with each listed operator; by default the pairs are both offered and
// enabled.
void Allow(MSG_SearchValidityTable* t, std::initializer_list<int32_t> attributes, std::initializer_list<int32_t> ops,
           uint16_t bits = kOn) {
  for (int32_t a : attributes)
    for (int32_t o : ops) t->Set(a, o, bits);
}

// Fills the fixed tables. Kinds without a case here, such as the news-extension and directory
// scopes, stay empty until NewsExTableFor or LdapTableFor fills them in.
void BuildTable(int32_t kind, MSG_SearchValidityTable* t) {
  t->Clear();
  const std::initializer_list<int32_t> dates = {opIs, opIsnt, opIsBefore, opIsAfter};
  const std::initializer_list<int32_t> ages = {opIs, opIsGreaterThan, opIsLessThan};
  switch (kind) {
    case searchScopeOnlineMail:
      Allow(t, {attribSubject, attribSender, attribBody, attribTo, attribCC, attribToOrCC, attribOtherHeader},
            {opContains, opDoesntContain});
      Allow(t, {attribDate}, dates);
      Allow(t, {attribMsgStatus}, {opIs, opIsnt});
      Allow(t, {attribAgeInDays}, ages);
      break;
    case searchScopeOnlineMailFilter:
    case searchScopeOfflineMail:
      Allow(t, {attribSubject, attribSender, attribTo, attribCC},
            {opContains, opDoesntContain, opIs, opIsnt, opBeginsWith, opEndsWith});
      if (kind == searchScopeOfflineMail) Allow(t, {attribBody}, {opContains, opDoesntContain, opIs, opIsnt});
      Allow(t, {attribToOrCC}, {opContains, opDoesntContain, opBeginsWith, opEndsWith});
      Allow(t, {attribDate}, dates);
      Allow(t, {attribPriority}, {opIs, opIsHigherThan, opIsLowerThan});
      Allow(t, {attribMsgStatus}, {opIs, opIsnt});
      Allow(t, {attribOtherHeader}, {opContains, opDoesntContain, opIs, opIsnt});
      // Age is offered for offline mail but only valid, not shown, for the online mail filter, so
      // existing age terms there still pass ValidateTerms.
      Allow(t, {attribAgeInDays}, ages, kind == searchScopeOfflineMail ? kOn : MSG_SearchValidityTable::kValidOnly);
      break;
    case searchScopeOfflineNews:
      Allow(t, {attribSubject, attribSender}, {opContains, opIs, opBeginsWith, opEndsWith});
      Allow(t, {attribBody}, {opContains, opDoesntContain, opIs, opIsnt});
      Allow(t, {attribDate}, {opIs, opIsnt, opIsAfter});
      t->Set(attribDate, opIsBefore, MSG_SearchValidityTable::kEnabled);
      Allow(t, {attribMsgStatus}, {opIs, opIsnt});
      Allow(t, {attribOtherHeader}, {opContains, opDoesntContain, opIs, opIsnt});
      Allow(t, {attribAgeInDays}, ages);
      break;
    case searchScopeNews: Allow(t, {attribSubject, attribSender}, {opContains, opIs, opBeginsWith, opEndsWith}); break;
    default: break;
  }
  t->CountAttributes();
}

MSG_SearchValidityTable* gTables[7];

}  // namespace

void MSG_SearchValidityManager::SetOfflineTest(bool (*offline)()) { gOffline = offline; }

int32_t MSG_SearchValidityManager::GetTable(int32_t kind, MSG_SearchValidityTable** table) {
  if (!table) return SearchError_NullPointer;
  *table = nullptr;
  if (kind < 0 || kind > searchScopeLdap) return SearchError_NoMatch;
  // While offline, both news kinds are answered with the shared offline table, so the result is
  // not always the table of the kind asked for.
  if ((kind == searchScopeNews || kind == searchScopeNewsEx) && gOffline && gOffline()) kind = searchScopeOfflineNews;
  if (!gTables[kind]) {
    gTables[kind] = new (std::nothrow) MSG_SearchValidityTable;
    if (!gTables[kind]) return SearchError_OutOfMemory;
    BuildTable(kind, gTables[kind]);
  }
  *table = gTables[kind];
  return SearchError_Success;
}

MSG_SearchValidityTable* MSG_SearchValidityManager::NewsExTableFor(void* host, MSG_NewsHeaderTest test) {
  MSG_SearchValidityTable* t = nullptr;
  // This test must come before the table is cleared: while offline, GetTable would hand back the
  // shared offline news table, and the rewriting below would wipe it for everyone.
  if (gOffline && gOffline()) {
    GetTable(searchScopeOfflineNews, &t);
    return t;
  }
  if (GetTable(searchScopeNewsEx, &t) != SearchError_Success) return nullptr;
  t->Clear();
  // Without a test function each header counts as supported; with one, only those the host
  // confirms are offered. Custom headers are offered either way.
  auto has = [&](const char* header) { return !test || test(host, header); };
  Allow(t, {attribOtherHeader}, {opContains, opDoesntContain});
  if (has("SUBJECT")) Allow(t, {attribSubject}, {opContains, opDoesntContain});
  if (has("FROM")) Allow(t, {attribSender}, {opContains, opDoesntContain});
  if (has("DATE")) {
    Allow(t, {attribDate}, {opIsBefore, opIsAfter});
    Allow(t, {attribAgeInDays}, {opIs, opIsGreaterThan, opIsLessThan});
  }
  if (has(":TEXT")) Allow(t, {attribAnyText}, {opContains, opDoesntContain});
  if (has("KEYWORDS")) Allow(t, {attribKeywords}, {opContains, opDoesntContain});
  t->CountAttributes();
  return t;
}

MSG_SearchValidityTable* MSG_SearchValidityManager::LdapTableFor(void* server, MSG_DirectoryCustomTest test) {
  MSG_SearchValidityTable* t = nullptr;
  if (GetTable(searchScopeLdap, &t) != SearchError_Success) return nullptr;
  t->Clear();
  const std::initializer_list<int32_t> ops = {opContains,   opDoesntContain, opIs,        opIsnt,
                                              opBeginsWith, opEndsWith,      opSoundsLike};
  Allow(t,
        {attribCommonName, attrib822Address, attribPhoneNumber, attribOrganization, attribOrgUnit, attribLocality,
         attribStreetAddress},
        ops);
  // Custom attributes are numbered from 1, so n = 3 gives attribCustom1 + 2. Here the lack of a
  // test function means that none is offered, the reverse of the news table.
  for (int n = 1; n <= 5; ++n)
    if (test && test(server, n)) Allow(t, {attribCustom1 + n - 1}, ops);
  t->CountAttributes();
  return t;
}

// On entry *count is the room in items, on return the number filled. The attrib field of each item
// holds an operator code here, not an attribute.
int32_t MSG_GetOperatorsOfTable(MSG_SearchValidityTable* table, int32_t attribute, MSG_SearchMenuItem* items,
                                int* count) {
  if (!table || !items || !count) return SearchError_NullPointer;
  if (attribute < 0 || attribute >= kNumSearchAttributes) return SearchError_InvalidAttribute;
  int n = 0;
  for (int o = 0; o < kNumSearchOperators; ++o) {
    if (!table->IsOffered(attribute, o)) continue;
    // Reached only when a further offered operator has no room; the items filled so far stay
    // usable and *count tells how many there are.
    if (n >= *count) {
      *count = n;
      return SearchError_ListTooSmall;
    }
    items[n].attrib = static_cast<int16_t>(o);
    snprintf(items[n].name, sizeof items[n].name, "%s", MSG_OperatorLabel(o));
    items[n].isEnabled = table->IsEnabled(attribute, o) ? 1 : 0;
    ++n;
  }
  *count = n;
  return SearchError_Success;
}

int32_t MSG_GetAttributesOfTable(MSG_SearchValidityTable* table, const char* customHeaders, MSG_SearchMenuItem* items,
                                 int* count) {
  if (!table || !items || !count) return SearchError_NullPointer;
  std::vector<std::string> custom;
  // Names are split at colons, commas and spaces, so "X-A: X-B,X-C" gives three. The *p tests are
  // needed because strchr also finds the terminating zero.
  for (const char* p = customHeaders ? customHeaders : ""; *p;) {
    while (*p && strchr(":, ", *p)) ++p;
    const char* start = p;
    while (*p && !strchr(":, ", *p)) ++p;
    if (p > start) custom.emplace_back(start, p);
  }
  // The custom names share the caller's room with the built-in attributes. A short array is filled
  // as far as it goes and still returns success, unlike the operator list.
  const int most = std::min(*count, table->CountAttributes() + static_cast<int>(custom.size()));
  int n = 0;
  for (int a = 0; a < kNumSearchAttributes && n < most; ++a) {
    int first = -1;
    for (int o = 0; o < kNumSearchOperators && first < 0; ++o)
      if (table->IsOffered(a, o)) first = o;
    if (first < 0) continue;
    auto put = [&](const char* label) {
      items[n].attrib = static_cast<int16_t>(a);
      snprintf(items[n].name, sizeof items[n].name, "%s", label);
      // The enabled state of an attribute is that of its first offered operator.
      items[n].isEnabled = table->IsEnabled(a, first) ? 1 : 0;
      ++n;
    };
    // The one custom-header attribute becomes one item per configured name, all with the same
    // code; without names it adds no item.
    if (a == attribOtherHeader) {
      for (size_t i = 0; i < custom.size() && n < most; ++i) put(custom[i].c_str());
    } else {
      put(MSG_AttributeLabel(a));
    }
  }
  *count = n;
  return SearchError_Success;
}

// --- matching --------------------------------------------------------------

int32_t msg_MatchString(const MSG_SearchTerm* term, const char* text, int charset, bool isBody) {
  if (!term) return SearchError_NoMatch;
  // "Is empty" needs no value, so it is decided before the test that rejects terms without one.
  if (term->op == opIsEmpty) return !text || !*text ? SearchError_Success : SearchError_NoMatch;
  const char* raw = MSG_IsStringAttribute(term->attribute) ? term->value.u.string : nullptr;
  if (!raw || !text) return SearchError_NoMatch;
  char* value = I18N_FoldedCopy(charset, raw);
  // Header text is decoded as well as folded, body text only folded. The value is folded too, so
  // both sides compare in the same form.
  char* folded = isBody ? I18N_FoldedCopy(charset, text) : I18N_DecodedFoldedCopy(charset, text);
  bool match = false;
  if (value && folded) {
    // An empty value matches neither "contains" nor "doesn't contain", while "is" and "isn't" with
    // an empty value test whether the text is empty.
    const bool empty = !*value;
    switch (term->op) {
      case opContains: match = !empty && I18N_ContainsAtBoundary(charset, folded, value); break;
      case opDoesntContain: match = !empty && !I18N_ContainsAtBoundary(charset, folded, value); break;
      case opIs: match = empty ? !*folded : strcmp(folded, value) == 0; break;
      case opIsnt: match = empty ? *folded != 0 : strcmp(folded, value) != 0; break;
      case opBeginsWith: match = I18N_StartsWith(charset, folded, value); break;
      case opEndsWith: match = I18N_EndsWith(charset, folded, value); break;
      default: match = false;
    }
  }
  free(value);
  free(folded);
  return match ? SearchError_Success : SearchError_NoMatch;
}

int32_t msg_MatchAddressList(const MSG_SearchTerm* term, const char* text, int charset) {
  // The start value is the answer as long as no address decides otherwise. A positive operator
  // starts at no match and stops at the first hit; a negative one starts at a match and stops at
  // the first failure. For "doesn't contain bob" on Ann and Bob, Ann passes, Bob fails and the
  // result is no match.
  const int32_t start = IsNegative(term->op) ? SearchError_Success : SearchError_NoMatch;
  char* names = nullptr;
  char* mailboxes = nullptr;
  const int n = MSG_SplitAddressList(text ? text : "", &names, &mailboxes);
  int32_t result = start;
  const char* name = names;
  const char* box = mailboxes;
  for (int i = 0; i < n && name && box; ++i) {
    result = msg_MatchString(term, name, charset, false);
    // The mailbox is tried only when the name has not decided, so a negative operator needs both
    // to pass.
    if (result == start) result = msg_MatchString(term, box, charset, false);
    if (result != start) break;
    // Names and mailboxes are two runs of zero-terminated strings in the same order, so both
    // pointers must move on together.
    name += strlen(name) + 1;
    box += strlen(box) + 1;
  }
  free(names);
  free(mailboxes);
  return result;
}

int32_t msg_MatchDate(const MSG_SearchTerm* term, uint32_t date) {
  const time_t mine = MSG_TimeOfValue(date), theirs = MSG_TimeOfValue(term->value.u.number);
  bool match = false;
  switch (term->op) {
    case opIs: match = SameLocalDay(mine, theirs); break;
    case opIsnt: {
      struct tm a {
      }, b{};
      // Both times must convert first, since SameLocalDay also returns false on failure, which
      // would otherwise count as a different day.
      match = localtime_r(&mine, &a) && localtime_r(&theirs, &b) && !SameLocalDay(mine, theirs);
      break;
    }
    case opIsBefore: match = mine < theirs; break;
    // One day is added so that the named day itself does not count as after: a value of 5 March
    // 00:00 matches only times later than 6 March 00:00.
    case opIsAfter: match = mine > theirs + 86400; break;
    default: break;
  }
  return match ? SearchError_Success : SearchError_NoMatch;
}

int32_t msg_MatchAge(const MSG_SearchTerm* term, uint32_t date) {
  // Turns the age into a point in time: for 7 the reference is now minus 7 * 86400 seconds. A
  // greater age then means an earlier date, which is why the comparisons look reversed.
  const time_t reference = time(nullptr) - static_cast<time_t>(term->value.u.number) * 86400;
  const time_t mine = MSG_TimeOfValue(date);
  bool match = false;
  switch (term->op) {
    case opIs: match = SameLocalDay(mine, reference); break;
    case opIsGreaterThan: match = mine < reference; break;
    case opIsLessThan: match = mine > reference; break;
    default: break;
  }
  return match ? SearchError_Success : SearchError_NoMatch;
}

int32_t msg_MatchSize(const MSG_SearchTerm* term, uint32_t size) {
  bool match = (term->op == opIsHigherThan && size > term->value.u.number) ||
               (term->op == opIsLowerThan && size < term->value.u.number);
  return match ? SearchError_Success : SearchError_NoMatch;
}

int32_t msg_MatchStatus(const MSG_SearchTerm* term, uint32_t flags) {
  // Tests for shared bits, not equality: flags 0x3 satisfy "is read" with the value 0x1, since the
  // extra bit does not matter.
  bool match =
      (term->op == opIs && (flags & term->value.u.number)) || (term->op == opIsnt && !(flags & term->value.u.number));
  return match ? SearchError_Success : SearchError_NoMatch;
}

int32_t msg_MatchPriority(const MSG_SearchTerm* term, int32_t priority) {
  const int32_t v = static_cast<int32_t>(term->value.u.number);
  // Higher and lower are strict, so a message with exactly the term's priority matches only "is".
  bool match = (term->op == opIs && priority == v) || (term->op == opIsHigherThan && priority > v) ||
               (term->op == opIsLowerThan && priority < v);
  return match ? SearchError_Success : SearchError_NoMatch;
}

// --- the and/or tree -------------------------------------------------------

msg_SearchBoolNode::~msg_SearchBoolNode() {
  // Each node owns its children, so deleting the root frees the whole tree.
  delete left_;
  delete right_;
}

// Builds the tree to the left, without precedence: A, or B, and C becomes (A or B) and C. The
// first term's isAnd is not used. The returned node owns the old tree, so the caller must put it
// in place of its old pointer.
msg_SearchBoolNode* msg_SearchBoolNode::Add(msg_SearchBoolNode* tree, const MSG_SearchTerm* term, bool outcome,
                                            const char* text) {
  auto* leaf = new msg_SearchBoolNode;
  leaf->outcome_ = outcome;
  leaf->text_ = text ? text : "";
  if (!tree) return leaf;
  auto* node = new msg_SearchBoolNode;
  node->leaf_ = false;
  node->left_ = tree;
  node->right_ = leaf;
  node->isAnd_ = term->isAnd != 0;
  return node;
}

bool msg_SearchBoolNode::Evaluate() const {
  if (leaf_) return outcome_;
  // A child that is null counts as true, which leaves an "and" to its other side.
  const bool l = left_ ? left_->Evaluate() : true;
  const bool r = right_ ? right_->Evaluate() : true;
  return isAnd_ ? l && r : l || r;
}

std::string msg_SearchBoolNode::ImapText() const {
  if (leaf_) return text_;
  const std::string l = left_ ? left_->ImapText() : "";
  std::string r = right_ ? right_->ImapText() : "";
  // In IMAP, search keys side by side mean "and", while OR is written in front of its two keys.
  // With " FROM a" and " TO b " the result is " (OR FROM a TO b)"; each piece brings its own
  // leading space, and only a trailing one is dropped.
  if (isAnd_) return l + r;
  if (!r.empty() && r.back() == ' ') r.pop_back();
  return " (OR" + l + r + ")";
}

// --- a stored header against terms ----------------------------------------

namespace {

int32_t MatchHeader(NeoMessageHdr* header, const MSG_SearchTermArray* terms, MSG_ScopeTerm* scope, MessageDB* summary,
                    const char* buffer, int32_t bufferLength, bool forFilter) {
  if (!header || !terms || !summary) return SearchError_NullPointer;
  // Bit 0x800 is cleared before the charset is used; without a scope, or when nothing is left,
  // Latin-1 is assumed.
  int charset = scope ? (scope->Charset() & ~0x800) : 0;
  if (charset == 0) charset = CS_LATIN1;
  CNeoDatabase* db = summary->Database();
  // Null for a header that is not a mail header; the recipient terms are then matched against
  // empty lists.
  auto* mail = dynamic_cast<MailMessageHdr*>(header);
  msg_SearchBoolNode* tree = nullptr;
  int32_t answer = SearchError_Success;
  for (int i = 0; i < terms->Count(); ++i) {
    const MSG_SearchTerm* t = terms->TermAt(i);
    // Starts as an error, so an attribute without a case below ends the matching instead of
    // counting as no match.
    int32_t r = SearchError_InvalidAttribute;
    switch (t->attribute) {
      case attribSubject: {
        char subject[1024];
        header->SubjectText(subject, sizeof subject, true, db);
        r = msg_MatchString(t, subject, charset, false);
        break;
      }
      case attribSender: {
        char author[1024];
        header->AuthorText(author, sizeof author, db);
        r = msg_MatchAddressList(t, author, charset);
        break;
      }
      case attribBody:
        r = msg_MatchBody(t, scope, header->MessageOffset(), header->LineCount(), charset, header, summary);
        break;
      case attribDate: r = msg_MatchDate(t, header->Date()); break;
      case attribAgeInDays: r = msg_MatchAge(t, header->Date()); break;
      case attribPriority: r = msg_MatchPriority(t, header->GetPriority()); break;
      // Stored flags are converted first, because the term's value uses the search status bits.
      case attribMsgStatus: r = msg_MatchStatus(t, MSG_StoredToMessageFlags(header->FlagBits())); break;
      case attribSize: r = msg_MatchSize(t, header->ByteLength()); break;
      case attribTo:
      case attribCC:
      case attribToOrCC: {
        char* to = mail ? mail->RecipientsText(db) : nullptr;
        char* cc = mail ? mail->CcText(db) : nullptr;
        if (t->attribute == attribTo) {
          r = msg_MatchAddressList(t, to ? to : "", charset);
        } else if (t->attribute == attribCC) {
          r = msg_MatchAddressList(t, cc ? cc : "", charset);
        } else {
          const int32_t start = IsNegative(t->op) ? SearchError_Success : SearchError_NoMatch;
          r = msg_MatchAddressList(t, to ? to : "", charset);
          // The CC list is tried only while the To list has not decided: a positive operator needs
          // a hit in one of them, a negative one needs both to pass.
          if (r == start) r = msg_MatchAddressList(t, cc ? cc : "", charset);
        }
        free(to);
        free(cc);
        break;
      }
      case attribOtherHeader:
        r = msg_MatchHeaderLines(t, scope, header->MessageOffset(), header->LineCount(), charset, header, summary,
                                 buffer, bufferLength, forFilter);
        break;
      default: break;
    }
    // Any result other than match or no match stops the loop and is reported as out of memory,
    // whatever the matcher returned.
    if (r != SearchError_Success && r != SearchError_NoMatch) {
      answer = SearchError_OutOfMemory;
      break;
    }
    tree = msg_SearchBoolNode::Add(tree, t, r == SearchError_Success, nullptr);
  }
  // An array without terms builds no tree and matches each header.
  if (answer == SearchError_Success) answer = !tree || tree->Evaluate() ? SearchError_Success : SearchError_NoMatch;
  delete tree;
  return answer;
}

}  // namespace

// Passes no header text, so custom header terms are left to what msg_MatchHeaderLines gets from
// the scope and the message's position.
int32_t MSG_MatchTermsForSearch(NeoMessageHdr* header, const MSG_SearchTermArray* terms, MSG_ScopeTerm* scope,
                                MessageDB* summary) {
  return MatchHeader(header, terms, scope, summary, nullptr, 0, false);
}

// The caller's header text serves only the custom header terms; the other terms read the stored
// header or, for the body, the scope.
int32_t MSG_MatchTermsForFilter(NeoMessageHdr* header, const MSG_SearchTermArray* terms, MSG_ScopeTerm* scope,
                                MessageDB* summary, const char* headers, int32_t headersLength) {
  return MatchHeader(header, terms, scope, summary, headers, headersLength, true);
}
