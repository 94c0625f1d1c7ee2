// Attendees. Parameter names arrive upper-cased from the line splitter;
// codes are looked up by keyword hash and text after the value is
// upper-cased, so "chair" reads as CHAIR.
#include "calendar/objects/calvixattendee.h"

#include <unicode/uchar.h>

#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixtext.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

// Index -1 in a row marks the X-name code.
struct CodeTable {
  const CalvixKeyword* keywords[8];
  int count;
  int xCode;  // -1 when X-names are not accepted
};

const CodeTable& Roles() {
  static const CodeTable t = {{&K().REQ_PARTICIPANT, &K().CHAIR, &K().OPT_PARTICIPANT, &K().NON_PARTICIPANT}, 4, 4};
  return t;
}
const CodeTable& CuTypes() {
  static const CodeTable t = {{&K().INDIVIDUAL, &K().GROUP, &K().RESOURCE, &K().ROOM, &K().UNKNOWN}, 5, 5};
  return t;
}
const CodeTable& PartStats() {
  static const CodeTable t = {{&K().NEEDS_ACTION, nullptr, &K().ACCEPTED, &K().DECLINED, &K().TENTATIVE, &K().DELEGATED,
                               &K().COMPLETED, &K().IN_PROCESS},
                              8,
                              1};
  return t;
}
const CodeTable& Rsvps() {
  static const CodeTable t = {{&K().FALSE_, &K().TRUE_}, 2, -1};
  return t;
}
const CodeTable& Expects() {
  static const CodeTable t = {{&K().FYI, &K().REQUIRE, &K().REQUEST}, 3, -1};
  return t;
}

int Lookup(const CodeTable& t, const UnicodeString& value) {
  if (t.xCode >= 0 && ICalProperty::isXName(value)) return t.xCode;
  const int32_t hash = CalvixKeyword::CalvixHash(value);
  for (int i = 0; i < t.count; ++i)
    if (t.keywords[i] && t.keywords[i]->matches(value, hash)) return i;
  if (&t == &PartStats() && K().PARTSTAT_NEEDS_ACTION.matches(value, hash)) return 0;
  return -1;
}

UnicodeString Text(const CodeTable& t, int code) {
  if (code == t.xCode && code >= 0) return K().X_PARAM_VALUE.text;
  if (code < 0 || code >= t.count || !t.keywords[code]) return t.keywords[0]->text;
  return t.keywords[code]->text;
}

bool PartStatAllowed(int componentType, int code) {
  if (componentType == ICalComponent::kVEvent) return code <= 5;
  if (componentType == ICalComponent::kVTodo) return code <= 7;
  return code <= 3;
}

CalvixPtrArray* CopyList(const CalvixPtrArray* list) {
  if (!list) return nullptr;
  auto* copy = new CalvixPtrArray;
  ICalProperty::copyStrings(list, copy);
  return copy;
}

void DestroyList(CalvixPtrArray*& list) {
  if (!list) return;
  ICalComponent::deleteStrings(list);
  delete list;
  list = nullptr;
}

UnicodeString QuotedList(const CalvixPtrArray* list) {
  UnicodeString out;
  for (int i = 0; i < list->getSize(); ++i) {
    if (i > 0) out.append(u',');
    out.append(u'"').append(*static_cast<const UnicodeString*>(list->getAt(i))).append(u'"');
  }
  return out;
}

UnicodeString AfterColon(const UnicodeString& address) {
  int32_t colon = address.indexOf(u':');
  return colon < 0 ? UnicodeString() : UnicodeString(address, colon + 1);
}

}  // namespace

Attendee::Attendee(int componentType, CalvixLog* log) : log_(log), componentType_(componentType) {}

Attendee::Attendee(const Attendee& other)
    : ICalProperty(other),
      address_(other.address_),
      log_(other.log_),
      role_(other.role_),
      cuType_(other.cuType_),
      partStat_(other.partStat_),
      rsvp_(other.rsvp_),
      expect_(other.expect_),
      members_(CopyList(other.members_)),
      delegatedTo_(CopyList(other.delegatedTo_)),
      delegatedFrom_(CopyList(other.delegatedFrom_)),
      cn_(other.cn_),
      language_(other.language_),
      sentBy_(other.sentBy_),
      dir_(other.dir_),
      componentType_(other.componentType_) {}

Attendee::~Attendee() {
  DestroyList(members_);
  DestroyList(delegatedTo_);
  DestroyList(delegatedFrom_);
}

Attendee* Attendee::makeDefault(int componentType, CalvixLog* log) {
  auto* a = new Attendee(componentType, log);
  a->role_ = a->cuType_ = a->partStat_ = a->rsvp_ = a->expect_ = 0;
  return a;
}

Attendee* Attendee::find(const CalvixPtrArray* attendees, const UnicodeString& address) {
  for (int i = 0; attendees && i < attendees->getSize(); ++i) {
    auto* a = static_cast<Attendee*>(attendees->getAt(i));
    if (a && a->address_.caseCompare(address, U_FOLD_CASE_DEFAULT) == 0) return a;
  }
  return nullptr;
}

void Attendee::log(int code, const UnicodeString& name, int priority) {
  if (log_) log_->logError(code, K().ATTENDEE.text, name, priority);
}

void Attendee::log(int code, const UnicodeString& name, const UnicodeString& value, int priority) {
  if (log_) log_->logError(code, K().ATTENDEE.text, name, value, priority);
}

void Attendee::parse(const UnicodeString& value, const CalvixPtrArray* parameters) {
  if (value.isEmpty()) return;
  address_ = value;
  setParameters(parameters);
  // Unsigned, so an unset -1 becomes the default too.
  if (static_cast<unsigned>(role_) >= 5) role_ = 0;
  if (static_cast<unsigned>(cuType_) > 5) cuType_ = 0;
  if (static_cast<unsigned>(partStat_) > 7) partStat_ = 0;
  if (static_cast<unsigned>(rsvp_) > 1) rsvp_ = 0;
  if (static_cast<unsigned>(expect_) > 2) expect_ = 0;
}

void Attendee::setParameters(const CalvixPtrArray* parameters) {
  for (int i = 0; parameters && i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (p) setParameter(p->getName(), p->getValue());
  }
}

void Attendee::setParameter(const UnicodeString& name, const UnicodeString& value) {
  const CalvixKeywordTable& k = K();
  if (name.isEmpty()) {
    log(InvalidParameterName, name, 200);
    return;
  }
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  struct Coded {
    const CalvixKeyword* name;
    const CodeTable* table;
    int* field;
  };
  const Coded coded[] = {{&k.ROLE, &Roles(), &role_},
                         {&k.CUTYPE, &CuTypes(), &cuType_},
                         {&k.PARTSTAT, &PartStats(), &partStat_},
                         {&k.RSVP, &Rsvps(), &rsvp_},
                         {&k.EXPECT, &Expects(), &expect_}};
  for (const Coded& c : coded) {
    if (!c.name->matches(name, hash)) continue;
    UnicodeString upper(value);
    CalvixUpperName(upper);
    int code = Lookup(*c.table, upper);
    if (code >= 0 && c.field == &partStat_ && !PartStatAllowed(componentType_, code)) code = -1;
    if (code < 0) {
      log(InvalidParameterValue, name, value, 200);
      return;
    }
    if (*c.field != -1) log(DuplicateParameter, name, 100);
    *c.field = code;
    return;
  }
  struct Text {
    const CalvixKeyword* name;
    UnicodeString* field;
    bool quoted;
  };
  const Text texts[] = {
      {&k.CN, &cn_, false}, {&k.LANGUAGE, &language_, false}, {&k.SENT_BY, &sentBy_, true}, {&k.DIR, &dir_, true}};
  for (const Text& t : texts) {
    if (!t.name->matches(name, hash)) continue;
    if (!t.field->isEmpty()) log(DuplicateParameter, name, 100);
    UnicodeString v(value);
    if (t.quoted) stripQuotes(v);
    *t.field = v;
    return;
  }
  if (k.MEMBER.matches(name, hash)) return addAddresses(members_, value);
  if (k.DELEGATED_TO.matches(name, hash)) return addAddresses(delegatedTo_, value);
  if (k.DELEGATED_FROM.matches(name, hash)) return addAddresses(delegatedFrom_, value);
  if (isXName(name)) log(IgnoredXParameter, name, 100);
  else log(InvalidParameterName, name, 200);
}

void Attendee::addTo(CalvixPtrArray*& list, const UnicodeString& address) {
  if (!list) list = new CalvixPtrArray;
  auto* copy = new UnicodeString(address);
  if (list->add(copy) < 0) delete copy;
}

void Attendee::addMember(const UnicodeString& address) { addTo(members_, address); }
void Attendee::addDelegatedTo(const UnicodeString& address) { addTo(delegatedTo_, address); }
void Attendee::addDelegatedFrom(const UnicodeString& address) { addTo(delegatedFrom_, address); }

// Quoted addresses may hold commas: tokens join until the item ends with a
// quote, and a token that begins with a quote starts the next item.
void Attendee::addAddresses(CalvixPtrArray*& list, const UnicodeString& value) {
  CalvixTokenizer tokens(value, UnicodeString(u","));
  UnicodeString token, item;
  bool haveItem = false;
  auto flush = [&] {
    if (!haveItem) return;
    stripQuotes(item);
    addTo(list, item);
    haveItem = false;
  };
  for (int atEnd = 0;;) {
    tokens.nextToken(token, atEnd);
    if (atEnd) break;
    if (haveItem && !item.endsWith(UnicodeString(u'"')) && !token.startsWith(UnicodeString(u'"'))) {
      item.append(u',').append(token);
      continue;
    }
    flush();
    item = token;
    haveItem = true;
  }
  flush();
}

ICalProperty* Attendee::clone(CalvixLog* log) {
  log_ = log;
  return new Attendee(*this);
}

bool Attendee::isValid() { return address_.indexOf(u':') > 0; }

UnicodeString& Attendee::toICALString(UnicodeString& out) {
  const CalvixKeywordTable& k = K();
  const CalvixPatternTable& patterns = CalvixPatternTable::instance();
  const UnicodeString& pattern = partStat_ != 0 ? patterns.attendeeParameters : patterns.attendeeParametersAlt;
  out = k.ATTENDEE.text;
  UnicodeString piece;
  const int32_t n = pattern.length();
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = pattern.charAt(i);
    if (c != u'%') {
      out.append(c);
      continue;
    }
    if (i + 1 >= n) break;
    switch (pattern.charAt(++i)) {
      case u'm': out.append(parameterToICALString(k.LANGUAGE.text, language_, piece)); break;
      case u'C': out.append(parameterToICALString(k.CN.text, cn_, piece)); break;
      case u's':
        if (!sentBy_.isEmpty()) out.append(u';').append(k.SENT_BY.text).append(u"=\"").append(sentBy_).append(u'"');
        break;
      case u'l':
        if (!dir_.isEmpty()) out.append(u';').append(k.DIR.text).append(u"=\"").append(dir_).append(u'"');
        break;
      case u'R': out.append(u';').append(k.ROLE.text).append(u'=').append(roleText(role_)); break;
      case u'S': out.append(u';').append(k.PARTSTAT.text).append(u'=').append(partStatText(partStat_)); break;
      case u'V': out.append(u';').append(k.RSVP.text).append(u'=').append(rsvpText(rsvp_)); break;
      case u'E': out.append(u';').append(k.EXPECT.text).append(u'=').append(expectText(expect_)); break;
      case u'T': out.append(u';').append(k.CUTYPE.text).append(u'=').append(cuTypeText(cuType_)); break;
      case u'D':
        if (delegatedTo_ && delegatedTo_->getSize() > 0)
          out.append(u';').append(k.DELEGATED_TO.text).append(u'=').append(QuotedList(delegatedTo_));
        break;
      case u'd':
        if (delegatedFrom_ && delegatedFrom_->getSize() > 0)
          out.append(u';').append(k.DELEGATED_FROM.text).append(u'=').append(QuotedList(delegatedFrom_));
        break;
      case u'M':
        if (members_ && members_->getSize() > 0)
          out.append(u';').append(k.MEMBER.text).append(u'=').append(QuotedList(members_));
        break;
      case u'N': out.append(u':').append(address_).append(k.CRLF.text); break;
      default: break;
    }
  }
  return out;
}

UnicodeString& Attendee::toICALStringWithName(const UnicodeString&, UnicodeString& out) { return toICALString(out); }

UnicodeString& Attendee::toStringWithPattern(const UnicodeString& pattern, UnicodeString& out) {
  if (pattern.isEmpty()) return toString(out);
  out.remove();
  const int32_t n = pattern.length();
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = pattern.charAt(i);
    if (c != u'^') {
      out.append(c);
      continue;
    }
    if (i + 1 >= n) break;
    switch (pattern.charAt(++i)) {
      case u'N': out.append(address_); break;
      case u'R': out.append(roleText(role_)); break;
      case u'S': out.append(partStatText(partStat_)); break;
      case u'T': out.append(cuTypeText(cuType_)); break;
      case u'V': out.append(rsvpText(rsvp_)); break;
      case u'E': out.append(expectText(expect_)); break;
      case u'C': out.append(cn_); break;
      case u'm': out.append(language_); break;
      case u's': out.append(sentBy_); break;
      case u'l': out.append(dir_); break;
      case u'z': out.append(cn_.isEmpty() ? AfterColon(address_) : cn_); break;
      default: break;
    }
  }
  return out;
}

UnicodeString& Attendee::toString(UnicodeString& out) {
  return toStringWithPattern(CalvixPatternTable::instance().attendeeDisplay, out);
}

UnicodeString Attendee::roleText(int code) { return Text(Roles(), code); }
UnicodeString Attendee::cuTypeText(int code) { return Text(CuTypes(), code); }
UnicodeString Attendee::partStatText(int code) { return Text(PartStats(), code); }
UnicodeString Attendee::rsvpText(int code) { return code == 1 ? K().TRUE_.text : K().FALSE_.text; }
UnicodeString Attendee::expectText(int code) { return Text(Expects(), code); }
