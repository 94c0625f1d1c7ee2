// Organizers: SENT-BY and DIR are kept without their quotes and written
// back quoted.
#include "calendar/objects/calvixorganizer.h"

#include "calendar/objects/calvixtext.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

}  // namespace

void CalvixOrganizer::parse(const UnicodeString& value, const CalvixPtrArray* parameters) {
  if (value.isEmpty()) return;
  address_ = value;
  setParameters(parameters);
}

void CalvixOrganizer::setParameters(const CalvixPtrArray* parameters) {
  for (int i = 0; parameters && i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (p) setParameter(p->getName(), p->getValue());
  }
}

void CalvixOrganizer::setParameter(const UnicodeString& name, const UnicodeString& value) {
  const CalvixKeywordTable& k = K();
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  struct Text {
    const CalvixKeyword* name;
    UnicodeString* field;
    bool quoted;
  };
  const Text texts[] = {
      {&k.CN, &cn_, false}, {&k.LANGUAGE, &language_, false}, {&k.SENT_BY, &sentBy_, true}, {&k.DIR, &dir_, true}};
  for (const Text& t : texts) {
    if (!t.name->matches(name, hash)) continue;
    if (!t.field->isEmpty() && log_) log_->logError(DuplicateParameter, k.ORGANIZER.text, name, 100);
    UnicodeString v(value);
    if (t.quoted) stripQuotes(v);
    *t.field = v;
    return;
  }
  if (!log_) return;
  if (!name.isEmpty() && isXName(name)) log_->logError(IgnoredXParameter, k.ORGANIZER.text, name, 100);
  else log_->logError(InvalidParameterName, k.ORGANIZER.text, name, 200);
}

void CalvixOrganizer::setValue(const void* value) {
  if (value) address_ = *static_cast<const UnicodeString*>(value);
}

ICalProperty* CalvixOrganizer::clone(CalvixLog* log) {
  log_ = log;
  return new CalvixOrganizer(*this);
}

UnicodeString& CalvixOrganizer::toICALString(UnicodeString& out) { return toICALStringWithName(UnicodeString(), out); }

UnicodeString& CalvixOrganizer::toICALStringWithName(const UnicodeString& name, UnicodeString& out) {
  const CalvixKeywordTable& k = K();
  out = name;
  UnicodeString piece;
  out.append(parameterToICALString(k.CN.text, cn_, piece));
  out.append(parameterToICALString(k.LANGUAGE.text, language_, piece));
  if (!sentBy_.isEmpty()) out.append(u';').append(k.SENT_BY.text).append(u"=\"").append(sentBy_).append(u'"');
  if (!dir_.isEmpty()) out.append(u';').append(k.DIR.text).append(u"=\"").append(dir_).append(u'"');
  out.append(u':').append(address_).append(k.CRLF.text);
  return out;
}

UnicodeString& CalvixOrganizer::toStringWithPattern(const UnicodeString& pattern, UnicodeString& out) {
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
      case u'C': out.append(cn_); break;
      case u'm': out.append(language_); break;
      case u's': out.append(sentBy_); break;
      case u'l': out.append(dir_); break;
      case u'z':
        if (!cn_.isEmpty()) {
          out.append(cn_);
        } else {
          int32_t colon = address_.indexOf(u':');
          if (colon >= 0) out.append(address_, colon + 1, address_.length() - colon - 1);
        }
        break;
      default: break;
    }
  }
  return out;
}

UnicodeString& CalvixOrganizer::toString(UnicodeString& out) {
  return toStringWithPattern(CalvixPatternTable::instance().organizerDisplay, out);
}
