// Recurrence ids.
#include "calendar/objects/calvixrecurrenceid.h"

#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

}  // namespace

int CalvixRecurrenceID::rangeFromText(const UnicodeString& text) {
  if (K().THISANDPRIOR.matches(text)) return kThisAndPrior;
  if (K().THISANDFUTURE.matches(text)) return kThisAndFuture;
  return kNone;
}

UnicodeString CalvixRecurrenceID::rangeToText(int code) {
  if (code == kThisAndPrior) return K().THISANDPRIOR.text;
  if (code == kThisAndFuture) return K().THISANDFUTURE.text;
  return UnicodeString();
}

void CalvixRecurrenceID::setParameters(const CalvixPtrArray* parameters) {
  for (int i = 0; parameters && i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (p) setParameter(p->getName(), p->getValue());
  }
}

void CalvixRecurrenceID::setParameter(const UnicodeString& name, const UnicodeString& value) {
  const CalvixKeywordTable& k = K();
  if (k.RANGE.matches(name)) {
    if (rangeSeen_ && log_) log_->logError(DuplicateParameter, k.RECURRENCE_ID.text, name, 100);
    rangeSeen_ = true;
    range_ = rangeFromText(value);
    return;
  }
  if (!log_) return;
  if (!name.isEmpty() && isXName(name)) log_->logError(IgnoredXParameter, k.RECURRENCE_ID.text, name, 100);
  else log_->logError(InvalidParameterName, k.RECURRENCE_ID.text, name, 200);
}

void CalvixRecurrenceID::setValue(const void* value) {
  if (value) dateTime_ = *static_cast<const CalvixDateTime*>(value);
}

ICalProperty* CalvixRecurrenceID::clone(CalvixLog* log) {
  log_ = log;
  return new CalvixRecurrenceID(*this);
}

UnicodeString& CalvixRecurrenceID::toStringWithPattern(const UnicodeString&, UnicodeString& out) {
  return toString(out);
}

UnicodeString& CalvixRecurrenceID::toString(UnicodeString& out) {
  const CalvixKeywordTable& k = K();
  out = k.RANGE.text;
  out.append(u':').append(rangeToText(range_)).append(k.DATE.text).append(u':').append(dateTime_.toISOStringUTC());
  return out;
}

UnicodeString& CalvixRecurrenceID::toICALString(UnicodeString& out) {
  return toICALStringWithName(UnicodeString(), out);
}

UnicodeString& CalvixRecurrenceID::toICALStringWithName(const UnicodeString& name, UnicodeString& out) {
  const CalvixKeywordTable& k = K();
  out = name;
  if (range_ != kNone) out.append(u';').append(k.RANGE.text).append(u'=').append(rangeToText(range_));
  out.append(u':').append(dateTime_.toISOStringUTC()).append(k.CRLF.text);
  return out;
}
