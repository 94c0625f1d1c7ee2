// Free/busy properties. FBTYPE values are compared exactly as written.
#include "calendar/objects/calvixfreebusy.h"

#include <vector>

#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixtext.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

CalvixPeriod* PeriodAt(const CalvixPtrArray* list, int i) { return static_cast<CalvixPeriod*>(list->getAt(i)); }

}  // namespace

Freebusy::Freebusy(const Freebusy& other) : ICalProperty(other), fbType_(other.fbType_), log_(other.log_) {
  addPeriods(other.periods_);
}

Freebusy::~Freebusy() {
  if (!periods_) return;
  deletePeriods(periods_);
  delete periods_;
}

UnicodeString Freebusy::typeText(int type) {
  const CalvixKeywordTable& k = K();
  switch (type) {
    case kFree: return k.FREE.text;
    case kBusyUnavailable: return k.BUSY_UNAVAILABLE.text;
    case kBusyTentative: return k.BUSY_TENTATIVE.text;
    case kXName: return k.X_PARAM_VALUE.text;
    default: return k.BUSY.text;
  }
}

void Freebusy::sortByStart() {
  if (periods_) periods_->sort(CalvixPeriod::CompareStart);
}

void Freebusy::parse(const UnicodeString& value, const CalvixPtrArray* parameters) {
  if (!value.isEmpty()) {
    CalvixTokenizer items(value, UnicodeString(u","));
    UnicodeString item;
    for (int atEnd = 0;;) {
      items.nextToken(item, atEnd);
      if (atEnd) break;
      item.trim();
      CalvixPeriod period(item);
      if (period.isValid()) addPeriod(&period);
      else if (log_) log_->logError(InvalidPeriod, K().FREEBUSY.text, item, 200);
    }
    setParameters(parameters);
  }
  sortByStart();
  if (fbType_ < 0 || fbType_ > 5) fbType_ = kBusy;
}

void Freebusy::parseLine(const UnicodeString& line) {
  UnicodeString name, value;
  CalvixPtrArray parameters;
  parseContentLine(line, name, value, &parameters);
  parse(value, &parameters);
  deleteParameters(&parameters);
}

void Freebusy::setParameters(const CalvixPtrArray* parameters) {
  for (int i = 0; parameters && i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (p) setParameter(p->getName(), p->getValue());
  }
}

void Freebusy::setParameter(const UnicodeString& name, const UnicodeString& value) {
  const CalvixKeywordTable& k = K();
  const UnicodeString& source = k.FREEBUSY.text;
  if (k.FBTYPE.matches(name)) {
    int type = -1;
    const int32_t hash = CalvixKeyword::CalvixHash(value);
    if (k.BUSY.matches(value, hash)) type = kBusy;
    else if (k.FREE.matches(value, hash)) type = kFree;
    else if (k.BUSY_UNAVAILABLE.matches(value, hash)) type = kBusyUnavailable;
    else if (k.BUSY_TENTATIVE.matches(value, hash)) type = kBusyTentative;
    else if (isXName(value)) type = kXName;
    if (type < 0) {
      if (log_) log_->logError(InvalidParameterValue, source, name, value, 200);
      return;
    }
    if (typeSeen_ && log_) log_->logError(DuplicateParameter, source, name, 100);
    typeSeen_ = true;
    fbType_ = type;
    return;
  }
  if (!log_) return;
  if (!name.isEmpty() && isXName(name)) log_->logError(IgnoredXParameter, source, name, 100);
  else log_->logError(InvalidParameterName, source, name, 200);
}

void Freebusy::addPeriod(const CalvixPeriod* period) {
  if (!period) return;
  if (!periods_) periods_ = new CalvixPtrArray;
  auto* copy = new CalvixPeriod(*period);
  if (periods_->add(copy) < 0) delete copy;
}

void Freebusy::addPeriods(const CalvixPtrArray* periods) {
  for (int i = 0; periods && i < periods->getSize(); ++i) addPeriod(PeriodAt(periods, i));
}

// From the last period (by end) to the first: a period that touches the one
// collected so far joins it, and the union goes on to the next. One pass,
// so a long chain costs no shifting of the list.
void Freebusy::mergePeriods() {
  if (!periods_ || periods_->getSize() < 2) return;
  periods_->sort(CalvixPeriod::CompareEnd);
  std::vector<CalvixPeriod*> kept;
  CalvixPeriod* current = PeriodAt(periods_, periods_->getUpperBound());
  for (int i = periods_->getUpperBound() - 1; i >= 0; --i) {
    CalvixPeriod* p = PeriodAt(periods_, i);
    if (!current->touches(*p)) {
      kept.push_back(current);
      current = p;
      continue;
    }
    auto* joined = new CalvixPeriod;
    current->unionWith(*p, *joined);
    delete current;
    delete p;
    current = joined;
  }
  kept.push_back(current);
  periods_->setSize(static_cast<int>(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) periods_->setAt(static_cast<int>(i), kept[kept.size() - 1 - i]);
}

CalvixDateTime Freebusy::earliestStart() {
  if (!periods_ || periods_->getSize() == 0) return CalvixDateTime(-1.0);
  sortByStart();
  return PeriodAt(periods_, 0)->getStart();
}

CalvixDateTime Freebusy::latestEnd() {
  if (!periods_ || periods_->getSize() == 0) return CalvixDateTime(-1.0);
  periods_->sort(CalvixPeriod::CompareEnd);
  const CalvixPeriod* last = PeriodAt(periods_, periods_->getUpperBound());
  if (last->getEnd().isValid()) return last->getEnd();
  CalvixDateTime end = last->getStart();
  end.add(last->getDuration());
  return end;
}

int Freebusy::compareByFirstStart(const Freebusy* a, const Freebusy* b) {
  const bool aHas = a && a->periods_ && a->periods_->getSize() > 0;
  const bool bHas = b && b->periods_ && b->periods_->getSize() > 0;
  if (!aHas || !bHas) return aHas == bHas ? 0 : (aHas ? 1 : -1);
  return PeriodAt(a->periods_, 0)->getStart().compareTo(PeriodAt(b->periods_, 0)->getStart());
}

bool Freebusy::sameType(const Freebusy* a, const Freebusy* b) { return a && b && a->fbType_ == b->fbType_; }

ICalProperty* Freebusy::clone(CalvixLog* log) {
  log_ = log;
  return new Freebusy(*this);
}

bool Freebusy::isValid() { return periods_ && periods_->getSize() > 0; }

UnicodeString& Freebusy::toStringWithPattern(const UnicodeString& pattern, UnicodeString& out) {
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
      case u'T': out.append(typeText(fbType_)); break;
      case u'P':
        for (int p = 0; periods_ && p < periods_->getSize(); ++p) {
          if (p > 0) out.append(u',');
          out.append(PeriodAt(periods_, p)->toDisplayString());
        }
        break;
      default: break;
    }
  }
  return out;
}

UnicodeString& Freebusy::toString(UnicodeString& out) {
  return toStringWithPattern(CalvixPatternTable::instance().freebusyDisplay, out);
}

UnicodeString& Freebusy::toICALString(UnicodeString& out) {
  const CalvixKeywordTable& k = K();
  out = k.FREEBUSY.text;
  out.append(u';').append(k.FBTYPE.text).append(u'=').append(typeText(fbType_)).append(u':');
  for (int p = 0; periods_ && p < periods_->getSize(); ++p) {
    if (p > 0) out.append(u',');
    out.append(PeriodAt(periods_, p)->toISOString());
  }
  out.append(k.CRLF.text);
  return fold(out);
}

UnicodeString& Freebusy::toICALStringWithName(const UnicodeString&, UnicodeString& out) { return toICALString(out); }
