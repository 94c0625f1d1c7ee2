// Time zones. A part derives its transition rule from its RRULE (or its
// RDATE); the time zone turns its parts into one SimpleTimeZone once a
// parse ends valid. Nothing else rebuilds the zone.
#include "calendar/objects/calvixtimezone.h"

#include <unicode/simpletz.h>
#include <unicode/uchar.h>

#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixrecurrence.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

bool Is(const UnicodeString& text, const CalvixKeyword& k) {
  return text.caseCompare(k.text, U_FOLD_CASE_DEFAULT) == 0;
}

bool IsAny(const UnicodeString& text, std::initializer_list<const CalvixKeyword*> keywords) {
  for (const CalvixKeyword* k : keywords)
    if (Is(text, *k)) return true;
  return false;
}

void Destroy(ICalProperty*& p) {
  delete p;
  p = nullptr;
}

// The array does not free what it points to, so the properties go first and the array after them.
// Setting the slot back to null marks it absent, and AddProperty then starts a new list.
void DestroyProperties(CalvixPtrArray*& list) {
  if (!list) return;
  ICalProperty::deleteProperties(list);
  delete list;
  list = nullptr;
}

void DestroyStrings(CalvixPtrArray*& list) {
  if (!list) return;
  ICalComponent::deleteStrings(list);
  delete list;
  list = nullptr;
}

// Stores its own copy of the text. The list is made on the first call, so a component without such
// lines keeps a null slot. A negative result from add means the list did not take the copy, which
// must then be freed here.
void AddString(CalvixPtrArray*& list, const UnicodeString& s) {
  if (!list) list = new CalvixPtrArray;
  auto* copy = new UnicodeString(s);
  if (list->add(copy) < 0) delete copy;
}

// Takes ownership of p in either case: the list holds it, or it is deleted when add fails. The
// caller must not touch p afterwards.
void AddProperty(CalvixPtrArray*& list, ICalProperty* p) {
  if (!p) return;
  if (!list) list = new CalvixPtrArray;
  if (list->add(p) < 0) delete p;
}

// A null list stays null, so a copied component keeps the difference between a slot that was never
// filled and one that holds a list.
CalvixPtrArray* CloneProperties(const CalvixPtrArray* list, CalvixLog* log) {
  if (!list) return nullptr;
  auto* copy = new CalvixPtrArray;
  ICalProperty::cloneProperties(list, copy, log);
  return copy;
}

CalvixPtrArray* CopyStrings(const CalvixPtrArray* list) {
  if (!list) return nullptr;
  auto* copy = new CalvixPtrArray;
  ICalProperty::copyStrings(list, copy);
  return copy;
}

ICalProperty* Clone(ICalProperty* p, CalvixLog* log) { return p ? p->clone(log) : nullptr; }

// Sets value and parameters of `slot`, making the property when missing.
void SetValue(ICalProperty*& slot, int kind, const void* value, const CalvixPtrArray* parameters) {
  // `value` must point to the type that `kind` names: a UnicodeString for kString, a
  // CalvixDateTime for kDateTime. The kind counts when the property is made and is ignored on
  // later calls, so a slot must keep one kind for its whole life.
  if (!slot) {
    slot = ICalProperty::makeProperty(kind, value, parameters);
    return;
  }
  slot->setValue(value);
  slot->setParameters(parameters);
}

// The cast is unchecked and relies on the slot having been filled as kString. The text is returned
// by value, so the result outlives the property.
UnicodeString TextOf(ICalProperty* p) { return p ? *static_cast<UnicodeString*>(p->getValue()) : UnicodeString(); }

// An absent property reads as -1, the same value the constructor gives until_. Callers that must
// tell a usable date apart ask isValid on the result.
CalvixDateTime DateOf(ICalProperty* p) {
  return p ? *static_cast<CalvixDateTime*>(p->getValue()) : CalvixDateTime(-1.0);
}

// Milliseconds of a "+hhmm" offset; 0 for a text that does not read.
int32_t OffsetMillis(const UnicodeString& text) {
  int hours = 0, minutes = 0;
  if (!CalvixDateTime::parseUTCOffset(text, hours, minutes)) return 0;
  // "+0530" gives (5 * 60 + 30) * 60000 = 19800000.
  return (hours * 60 + minutes) * 60000;
}

// One trimmed, split line; false at the end of the text.
bool NextLine(ICalReader* reader, UnicodeString& line, UnicodeString& name, UnicodeString& value,
              CalvixPtrArray& parameters) {
  int status = 0;
  reader->readFullLine(line, status);
  ICalProperty::trim(line);
  // Status 1 alone does not end the reading: a last line that arrives together with it is still
  // handed out, and the next call returns false. Name and value are emptied before the split, so a
  // line that yields no name comes back with an empty one, which both parse loops skip.
  if (status == 1 && line.isEmpty()) return false;
  name.remove();
  value.remove();
  ICalProperty::parseContentLine(line, name, value, &parameters);
  return true;
}

// One array serves all lines of a parse. It has to be emptied between lines, or the parameters of
// one line would be counted as belonging to the next.
void ClearParameters(CalvixPtrArray& parameters) {
  ICalProperty::deleteParameters(&parameters);
  parameters.removeAll();
}

}  // namespace

// ----------------------------------------------------------------------------
// TZPart

TZPart::TZPart(CalvixLog* log) : until_(-1.0), log_(log) {}

// A deep copy: properties and X lines are duplicated, so either part can be destroyed first. The
// derived rule fields are copied as they stand and not worked out again from the RRULE or RDATE.
TZPart::TZPart(const TZPart& other, CalvixLog* log)
    : ICalComponent(other),
      month_(other.month_),
      dayOfWeek_(other.dayOfWeek_),
      dayOfWeekInMonth_(other.dayOfWeekInMonth_),
      time_(other.time_),
      until_(other.until_),
      name_(other.name_),
      comments_(CloneProperties(other.comments_, log)),
      tzNames_(CloneProperties(other.tzNames_, log)),
      dtStart_(Clone(other.dtStart_, log)),
      rDate_(Clone(other.rDate_, log)),
      rRule_(Clone(other.rRule_, log)),
      tzOffsetTo_(Clone(other.tzOffsetTo_, log)),
      tzOffsetFrom_(Clone(other.tzOffsetFrom_, log)),
      xLines_(CopyStrings(other.xLines_)),
      log_(log) {
  for (int i = 0; i < 6; ++i) {
    start_[i] = other.start_[i];
    rdate_[i] = other.rdate_[i];
  }
}

TZPart::~TZPart() {
  DestroyProperties(comments_);
  DestroyProperties(tzNames_);
  Destroy(dtStart_);
  Destroy(rDate_);
  Destroy(rRule_);
  Destroy(tzOffsetTo_);
  Destroy(tzOffsetFrom_);
  DestroyStrings(xLines_);
}

// Reads the lines after a BEGIN the caller has already consumed, up to the matching END. nextLine
// comes back as the OK text, or as the line that broke the block off. The part may be incomplete
// on return, so the caller has to ask isValid before keeping it.
UnicodeString& TZPart::parse(ICalReader* reader, const UnicodeString& method, UnicodeString& nextLine,
                             CalvixPtrArray* timeZones, bool, bool) {
  const CalvixKeywordTable& k = K();
  nextLine = k.OK.text;
  // For a part, `method` carries the block name from the BEGIN line, STANDARD or DAYLIGHT. It
  // decides which END closes the block and is the name VTimeZone::findPart searches for later.
  name_ = method;
  if (!reader) return nextLine;
  CalvixPtrArray parameters;
  UnicodeString line, name, value;
  const CalvixPropertyHandlerTable& handlers = CalvixPropertyHandlerTable::instance();
  while (NextLine(reader, line, name, value, parameters)) {
    if (name.isEmpty()) {
      ClearParameters(parameters);
      continue;
    }
    // The hash is worked out once per line and shared by the keyword tests and the handler lookup.
    const int32_t hash = CalvixKeyword::CalvixHash(name);
    const bool isEnd = k.END.matches(name, hash), isBegin = k.BEGIN.matches(name, hash);
    if (isEnd && value.caseCompare(name_, U_FOLD_CASE_DEFAULT) == 0) break;
    // Another component opening, or an outer one closing, means the END of this part never came.
    // The line is logged and handed back, and reading stops; the properties read up to here stay
    // in the part.
    if ((isEnd && (IsAny(value, {&k.VTIMEZONE, &k.VCALENDAR, &k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY}) ||
                   ICalProperty::isXName(value))) ||
        (isBegin &&
         (IsAny(value, {&k.DAYLIGHT, &k.STANDARD, &k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY, &k.VTIMEZONE}) ||
          ICalProperty::isXName(value)))) {
      if (log_) log_->logError(AbruptEnd, k.TZPART.text, line, 300);
      nextLine = line;
      break;
    }
    // The handler table is asked first, so a line counts as an X line only when no handler claims
    // its name. A name that is neither is logged and dropped, and the reading goes on.
    if (CalvixPropertyHandler handler = handlers.find(CalvixPropertyHandlerTable::kTimeZonePart, name, hash)) {
      handler(*this, line, value, &parameters, timeZones);
    } else if (ICalProperty::isXName(name)) {
      addXLine(line);
    } else if (log_) {
      log_->logError(InvalidPropertyName, k.TZPART.text, name, 200);
    }
    ClearParameters(parameters);
  }
  // Both breaks above leave the loop before its own clearing, so the parameters of the last line
  // are still allocated here.
  ClearParameters(parameters);
  return nextLine;
}

// Reports and nothing more: the callers store the value whatever the outcome. Without a log it
// does nothing.
void TZPart::checkNoParameters(const UnicodeString& line, const CalvixPtrArray* parameters) {
  if (parameters && parameters->getSize() > 0 && log_) log_->logError(InvalidParameters, K().TZPART.text, line, 100);
}

namespace {

// The cast is unchecked. It holds because TZPart::parse looks handlers up in the kTimeZonePart
// group and passes itself as the component.
TZPart& Part(ICalComponent& c) { return static_cast<TZPart&>(c); }

}  // namespace

// An unexpected parameter name is logged, yet the comment is still added with the parameters it
// came with. Repeated COMMENT lines add up instead of replacing each other.
void TZPart::HandleComment(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray*) {
  TZPart& p = Part(c);
  if (!ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().TextParameters) && p.log_)
    p.log_->logError(InvalidParameters, K().TZPART.text, line, 100);
  p.addComment(value, parameters);
}

// Works like HandleComment but checks against the narrower list for the language parameter. A part
// may carry several names, one per line.
void TZPart::HandleTZName(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                          CalvixPtrArray* parameters, CalvixPtrArray*) {
  TZPart& p = Part(c);
  if (!ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().LanguageParameter) && p.log_)
    p.log_->logError(InvalidParameters, K().TZPART.text, line, 100);
  p.addTZName(value, parameters);
}

// Reads DTSTART and RDATE alike. Beside the date-time property it keeps the six numbers as they
// were written, because formatChar exports those and so avoids any shift through a time zone. A
// duplicate is logged and the later value replaces the earlier one.
void TZPart::readDate(const UnicodeString& line, const UnicodeString& value, const CalvixPtrArray* parameters,
                      bool isStart) {
  const CalvixKeywordTable& k = K();
  checkNoParameters(line, parameters);
  ICalProperty* existing = isStart ? dtStart_ : rDate_;
  if (existing && log_) log_->logError(DuplicateProperty, k.TZPART.text, isStart ? k.DTSTART.text : k.RDATE.text, 100);
  CalvixDateTime when(value, nullptr);
  if (CalvixDateTime::isDateTimeText(value) || CalvixDateTime::isDateText(value)) {
    int* parts = isStart ? start_ : rdate_;
    bool nonDigit = false;
    // "20071104T023015" gives 2007, 11, 4, 2, 30, 15; the T at index 8 is stepped over. The month
    // here counts from 1, unlike month_, which deriveFromRRule stores counting from 0.
    parts[0] = CalvixParseNumber(UnicodeString(value, 0, 4), nonDigit);
    parts[1] = CalvixParseNumber(UnicodeString(value, 4, 2), nonDigit);
    parts[2] = CalvixParseNumber(UnicodeString(value, 6, 2), nonDigit);
    parts[3] = parts[4] = parts[5] = 0;
    // A bare date has exactly 8 characters and keeps the zero time set above.
    if (value.length() > 8) {
      parts[3] = CalvixParseNumber(UnicodeString(value, 9, 2), nonDigit);
      parts[4] = CalvixParseNumber(UnicodeString(value, 11, 2), nonDigit);
      parts[5] = CalvixParseNumber(UnicodeString(value, 13, 2), nonDigit);
    }
    // The moment of the change as milliseconds after local midnight, the form SimpleTimeZone
    // takes. 02:30:15 gives (2 * 3600 + 30 * 60) * 1000 = 9000000; seconds do not count. An RDATE
    // leaves it alone, so the time of day comes from DTSTART.
    if (isStart) time_ = (parts[3] * 3600 + parts[4] * 60) * 1000;
  }
  if (isStart) {
    setDTStart(when, parameters);
  } else {
    setRDate(when, parameters);
  }
}

void TZPart::HandleDTStart(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray*) {
  Part(c).readDate(line, value, parameters, true);
}

void TZPart::HandleRDate(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                         CalvixPtrArray* parameters, CalvixPtrArray*) {
  Part(c).readDate(line, value, parameters, false);
}

// The duplicate test has to come before setRRule, which fills the slot. The setter also derives
// the rule fields at once, so no further step is needed after this line.
void TZPart::HandleRRule(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                         CalvixPtrArray* parameters, CalvixPtrArray*) {
  TZPart& p = Part(c);
  p.checkNoParameters(line, parameters);
  if (p.rRule_ && p.log_) p.log_->logError(DuplicateProperty, K().TZPART.text, K().RRULE.text, 100);
  p.setRRule(value, parameters);
}

void TZPart::HandleTZOffsetTo(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                              CalvixPtrArray* parameters, CalvixPtrArray*) {
  TZPart& p = Part(c);
  p.checkNoParameters(line, parameters);
  if (p.tzOffsetTo_ && p.log_) p.log_->logError(DuplicateProperty, K().TZPART.text, K().TZOFFSETTO.text, 100);
  p.setTZOffsetTo(value, parameters);
}

void TZPart::HandleTZOffsetFrom(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                CalvixPtrArray* parameters, CalvixPtrArray*) {
  TZPart& p = Part(c);
  p.checkNoParameters(line, parameters);
  if (p.tzOffsetFrom_ && p.log_) p.log_->logError(DuplicateProperty, K().TZPART.text, K().TZOFFSETFROM.text, 100);
  p.setTZOffsetFrom(value, parameters);
}

// Turns the RRULE text into the three values SimpleTimeZone needs: month, weekday and which such
// weekday of the month. "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU" gives month_ 2, dayOfWeekInMonth_ 2 and
// dayOfWeek_ as parseWeekday reads SU. Parts of the rule other than BYMONTH, BYDAY and UNTIL are
// passed over.
void TZPart::deriveFromRRule() {
  const CalvixKeywordTable& k = K();
  UnicodeString text(k.RRULE_SEMICOLON.text);
  // The rule has the same name=value;name=value shape as the parameters of a content line. With
  // the keyword in front and a colon behind, parseContentLine does the splitting and no second
  // parser is needed.
  text.append(getRRule()).append(u':');
  UnicodeString name, value;
  CalvixPtrArray parts;
  ICalProperty::parseContentLine(text, name, value, &parts);
  bool error = false;
  for (int i = 0; i < parts.getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parts.getAt(i));
    const UnicodeString& v = p->getValue();
    const int32_t hash = CalvixKeyword::CalvixHash(p->getName());
    if (k.BYMONTH.matches(p->getName(), hash)) {
      // Starting from isEmpty makes an empty BYMONTH an error, though it holds no character that
      // could fail the digit test. Months are stored from 0 as ICU counts them, so 3 (March)
      // becomes 2.
      bool nonDigit = v.isEmpty();
      int32_t month = CalvixParseNumber(v, nonDigit);
      if (nonDigit) error = true;
      else month_ = month - 1;
    } else if (k.BYDAY.matches(p->getName(), hash)) {
      // "1SU" is digit and weekday; "-1SU" and "+2MO" sign, digit, weekday.
      auto digitAt = [&v](int32_t at, int& out) {
        // A position past the end reads as 0, which is no digit, so a value that is too short ends
        // as an error and not as a read outside the text.
        const char16_t c = at < v.length() ? v.charAt(at) : 0;
        if (c < u'0' || c > u'9') return false;
        out = c - u'0';
        return true;
      };
      int n = 0;
      // Length alone tells the forms apart. "2SU" has its digit at 0 and its weekday at 1. Any
      // other length is read as sign, digit, weekday: "-1SU" gives -1, the last Sunday, since ICU
      // counts negative numbers from the end of the month. A bare "SU" lands here too and is an
      // error, for its second character is no digit.
      if (v.length() == 3) {
        if (digitAt(0, n)) dayOfWeekInMonth_ = n;
        else error = true;
        dayOfWeek_ = CalvixRecurrence::parseWeekday(UnicodeString(v, 1, 2), error);
      } else {
        const char16_t sign = v.length() > 0 ? v.charAt(0) : 0;
        if (digitAt(1, n)) dayOfWeekInMonth_ = sign == u'-' ? -n : n;
        else error = true;
        if (sign != u'+' && sign != u'-') error = true;
        dayOfWeek_ = CalvixRecurrence::parseWeekday(UnicodeString(v, 2, 2), error);
      }
    } else if (k.UNTIL.matches(p->getName(), hash)) {
      until_.setFromText(v, nullptr);
    }
  }
  ICalProperty::deleteParameters(&parts);
  // The values -1, -1 and 0 stand for "not derived". With one of them still in place there is no
  // complete rule to withdraw. Otherwise an error clears all three: "BYMONTH=3;BYDAY=*1SU" fills
  // month and number but fails on the sign, and must not pass for a first Sunday in March.
  if (month_ == -1 || dayOfWeek_ == -1 || dayOfWeekInMonth_ == 0) return;
  if (error) {
    month_ = -1;
    dayOfWeek_ = -1;
    dayOfWeekInMonth_ = 0;
  }
}

// Makes a yearly rule out of a single date by asking which weekday of the month it was: 4 November
// 2007 becomes the first Sunday of November. The fields are read in the default zone. An invalid
// date changes nothing. When a part has both an RDATE and an RRULE, the one set later overwrites
// the fields it yields.
void TZPart::deriveFromRDate() {
  CalvixDateTime d = getRDate();
  if (!d.isValid()) return;
  const icu::TimeZone* z = CalvixDateTime::defaultZone();
  month_ = d.getField(CalvixDateTime::kMonth, z);
  dayOfWeekInMonth_ = d.getField(CalvixDateTime::kDayOfWeekInMonth, z);
  dayOfWeek_ = d.getField(CalvixDateTime::kDayOfWeek, z);
}

CalvixDateTime TZPart::getDTStart() const { return DateOf(dtStart_); }
CalvixDateTime TZPart::getRDate() const { return DateOf(rDate_); }
UnicodeString TZPart::getRRule() const { return TextOf(rRule_); }
UnicodeString TZPart::getTZOffsetTo() const { return TextOf(tzOffsetTo_); }
UnicodeString TZPart::getTZOffsetFrom() const { return TextOf(tzOffsetFrom_); }

// Stores the property alone. The numbers in start_ and the time of day in time_, which the export
// and the zone are made from, are filled by readDate.
void TZPart::setDTStart(const CalvixDateTime& value, const CalvixPtrArray* parameters) {
  SetValue(dtStart_, ICalProperty::kDateTime, &value, parameters);
}
// Storing and deriving go together, so the rule fields follow the date as soon as it is set.
void TZPart::setRDate(const CalvixDateTime& value, const CalvixPtrArray* parameters) {
  SetValue(rDate_, ICalProperty::kDateTime, &value, parameters);
  deriveFromRDate();
}
void TZPart::setRRule(const UnicodeString& value, const CalvixPtrArray* parameters) {
  SetValue(rRule_, ICalProperty::kString, &value, parameters);
  deriveFromRRule();
}
// The offset is kept as text and not checked here. isValid tests its form, and
// VTimeZone::buildZone turns it into milliseconds.
void TZPart::setTZOffsetTo(const UnicodeString& value, const CalvixPtrArray* parameters) {
  SetValue(tzOffsetTo_, ICalProperty::kString, &value, parameters);
}
void TZPart::setTZOffsetFrom(const UnicodeString& value, const CalvixPtrArray* parameters) {
  SetValue(tzOffsetFrom_, ICalProperty::kString, &value, parameters);
}
void TZPart::addComment(const UnicodeString& value, const CalvixPtrArray* parameters) {
  AddProperty(comments_, ICalProperty::makeProperty(ICalProperty::kString, &value, parameters));
}
void TZPart::addTZName(const UnicodeString& value, const CalvixPtrArray* parameters) {
  AddProperty(tzNames_, ICalProperty::makeProperty(ICalProperty::kString, &value, parameters));
}
void TZPart::addXLine(const UnicodeString& line) { AddString(xLines_, line); }

// Besides returning a new part that the caller owns, this makes the source itself use the given
// log from now on.
ICalComponent* TZPart::clone(CalvixLog* log) {
  log_ = log;
  return new TZPart(*this, log);
}

// A part needs a valid DTSTART and two offsets in proper form. A rule is not required: a part with
// neither RRULE nor RDATE passes. A bad start is logged here, while a bad offset just returns
// false.
bool TZPart::isValid() {
  if (!dtStart_ || !getDTStart().isValid()) {
    if (log_) log_->logError(InvalidStart, K().TZPART.text, UnicodeString(), 300);
    return false;
  }
  return CalvixDateTime::isUTCOffsetText(getTZOffsetTo()) && CalvixDateTime::isUTCOffsetText(getTZOffsetFrom());
}

UnicodeString TZPart::toICALString() {
  return formatBlock(*this, name_, CalvixPatternTable::instance().tzpartAll, UnicodeString(), false);
}

UnicodeString TZPart::toICALStringForMethod(const UnicodeString&, const UnicodeString&) { return toICALString(); }

UnicodeString TZPart::toString() { return formatDisplay(*this, CalvixPatternTable::instance().tzpartDisplay); }

// Writes the text for one letter of a pattern; a letter not listed gives an empty text.
UnicodeString TZPart::formatChar(char16_t letter, const UnicodeString&, bool) {
  const CalvixKeywordTable& k = K();
  UnicodeString out;
  // Builds the line from the stored numbers instead of the date-time property, so the wall-clock
  // time leaves as it came in. Parameters of these two properties are not written.
  auto basic = [&](const CalvixKeyword& name, const int* p) {
    UnicodeString when;
    CalvixDateTime::formatBasic(p[0], p[1], p[2], p[3], p[4], p[5], when);
    out = name.text;
    out.append(u':').append(when).append(k.CRLF.text);
  };
  switch (letter) {
    case u'B':
      if (dtStart_) basic(k.DTSTART, start_);
      break;
    case u'x':
      if (rDate_) basic(k.RDATE, rdate_);
      break;
    case u'y': ICalProperty::propertyToICALString(rRule_, k.RRULE.text, out); break;
    case u'f': ICalProperty::propertyToICALString(tzOffsetFrom_, k.TZOFFSETFROM.text, out); break;
    case u'd': ICalProperty::propertyToICALString(tzOffsetTo_, k.TZOFFSETTO.text, out); break;
    case u'n': ICalProperty::propertiesToICALString(tzNames_, k.TZNAME.text, out); break;
    case u'K': ICalProperty::propertiesToICALString(comments_, k.COMMENT.text, out); break;
    case u'Z': ICalProperty::linesToICALString(xLines_, out); break;
    default: break;
  }
  return out;
}

// The display form of the same letters. Here the dates do come from the properties, laid out with
// dateFormat. X lines have no display form.
UnicodeString TZPart::toStringChar(char16_t letter, const UnicodeString& dateFormat) {
  UnicodeString out;
  switch (letter) {
    case u'B': ICalProperty::propertyToString(dtStart_, dateFormat, out); break;
    case u'x': ICalProperty::propertyToString(rDate_, dateFormat, out); break;
    case u'y': ICalProperty::propertyToString(rRule_, dateFormat, out); break;
    case u'f': ICalProperty::propertyToString(tzOffsetFrom_, dateFormat, out); break;
    case u'd': ICalProperty::propertyToString(tzOffsetTo_, dateFormat, out); break;
    case u'n': ICalProperty::propertiesToString(tzNames_, out); break;
    case u'K': ICalProperty::propertiesToString(comments_, out); break;
    default: break;
  }
  return out;
}

// Takes over what the other part of the same name holds. The names are compared exactly, so
// STANDARD and standard do not match here, although findPart ignores case. Comments and TZNAME
// entries are not taken over.
bool TZPart::updateComponent(ICalComponent* other) {
  if (!other || other->getType() != kTZPart) return false;
  auto* o = static_cast<TZPart*>(other);
  if (name_.isEmpty() || o->name_.isEmpty() || name_ != o->name_) return false;
  // A property missing from the other part keeps its present value here, so an update can replace
  // but not remove.
  auto take = [this](ICalProperty*& mine, ICalProperty* theirs) {
    if (!theirs) return;
    delete mine;
    mine = theirs->clone(log_);
  };
  take(dtStart_, o->dtStart_);
  take(rDate_, o->rDate_);
  take(rRule_, o->rRule_);
  take(tzOffsetTo_, o->tzOffsetTo_);
  take(tzOffsetFrom_, o->tzOffsetFrom_);
  // X lines are replaced as a whole, not merged. An empty list on the other side leaves the
  // present ones in place.
  if (o->xLines_ && o->xLines_->getSize() > 0) {
    DestroyStrings(xLines_);
    xLines_ = CopyStrings(o->xLines_);
  }
  return true;
}

// ----------------------------------------------------------------------------
// VTimeZone

VTimeZone::VTimeZone(const VTimeZone& other, CalvixLog* log)
    : ICalComponent(other),
      zone_(other.zone_ ? other.zone_->clone() : nullptr),
      tzid_(Clone(other.tzid_, log)),
      lastModified_(Clone(other.lastModified_, log)),
      tzurl_(Clone(other.tzurl_, log)),
      xLines_(CopyStrings(other.xLines_)),
      log_(log) {
  // Every part is cloned, so the copy owns its own set. The ready zone was cloned in the
  // initializer list, which spares a call of buildZone.
  for (int i = 0; other.parts_ && i < other.parts_->getSize(); ++i)
    addPart(static_cast<TZPart*>(static_cast<TZPart*>(other.parts_->getAt(i))->clone(log)));
}

VTimeZone::~VTimeZone() {
  delete zone_;
  if (parts_) {
    deleteComponents(parts_);
    delete parts_;
  }
  Destroy(tzid_);
  Destroy(lastModified_);
  Destroy(tzurl_);
  DestroyStrings(xLines_);
}

// Reads up to END:VTIMEZONE. Nested STANDARD and DAYLIGHT blocks are read by a TZPart from the
// same reader, and the other lines go to storeLine. nextLine has the same meaning as in
// TZPart::parse.
UnicodeString& VTimeZone::parse(ICalReader* reader, const UnicodeString&, UnicodeString& nextLine,
                                CalvixPtrArray* timeZones, bool ignoreBeginError, bool) {
  const CalvixKeywordTable& k = K();
  nextLine = k.OK.text;
  if (!reader) return nextLine;
  CalvixPtrArray parameters;
  UnicodeString line, name, value;
  while (NextLine(reader, line, name, value, parameters)) {
    if (name.isEmpty()) {
      ClearParameters(parameters);
      continue;
    }
    const int32_t hash = CalvixKeyword::CalvixHash(name);
    const bool isEnd = k.END.matches(name, hash), isBegin = k.BEGIN.matches(name, hash);
    if (isEnd && Is(value, k.VTIMEZONE)) break;
    // The block breaks off when an outer or foreign component closes or opens inside it. A second
    // BEGIN:VTIMEZONE counts as well, unless ignoreBeginError is set, which lets reading go past
    // it.
    const bool abrupt = (isEnd && (IsAny(value, {&k.VCALENDAR, &k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY}) ||
                                   ICalProperty::isXName(value))) ||
                        (isBegin && Is(value, k.VTIMEZONE) && !ignoreBeginError) ||
                        (isBegin && (IsAny(value, {&k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY, &k.VCALENDAR}) ||
                                     ICalProperty::isXName(value)));
    if (abrupt) {
      ClearParameters(parameters);
      if (log_) log_->logError(AbruptEnd, k.VTIMEZONE.text, line, 300);
      nextLine = line;
      break;
    }
    if (isBegin && IsAny(value, {&k.DAYLIGHT, &k.STANDARD})) {
      ClearParameters(parameters);
      auto* part = new TZPart(log_);
      // The part reads on from the current position through its own END, so this loop resumes
      // behind the nested block. The BEGIN value passed as `method` becomes the name of the part.
      part->parse(reader, value, nextLine, nullptr, false, false);
      // A part is kept or freed as a whole. Dropping one does not end the parse: the zone can
      // still be built from the part that remains.
      if (part->isValid()) {
        addPart(part);
      } else {
        if (log_) log_->logError(InvalidTimeZonePart, 200);
        delete part;
      }
      continue;
    }
    storeLine(line, name, value, &parameters);
    ClearParameters(parameters);
  }
  ClearParameters(parameters);
  // Runs after an abrupt end too, so a block that was cut short still gets a zone if its TZID and
  // a usable part had been read. When the test fails, zone_ keeps the value it had.
  if (isValid()) buildZone();
  (void)timeZones;
  return nextLine;
}

// Sorts one line into LAST-MODIFIED, TZID, TZURL or the X lines. Stray parameters and duplicates
// are logged but do not stop the value from being stored, so the last one read counts. Other names
// are logged and dropped.
void VTimeZone::storeLine(const UnicodeString& line, const UnicodeString& name, const UnicodeString& value,
                          const CalvixPtrArray* parameters) {
  const CalvixKeywordTable& k = K();
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  ICalProperty* existing = nullptr;
  const CalvixKeyword* which = nullptr;
  if (k.LAST_MODIFIED.matches(name, hash)) existing = lastModified_, which = &k.LAST_MODIFIED;
  else if (k.TZID.matches(name, hash)) existing = tzid_, which = &k.TZID;
  else if (k.TZURL.matches(name, hash)) existing = tzurl_, which = &k.TZURL;
  if (which) {
    if (parameters && parameters->getSize() > 0 && log_) log_->logError(InvalidParameters, k.VTIMEZONE.text, line, 100);
    if (existing && log_) log_->logError(DuplicateProperty, k.VTIMEZONE.text, which->text, 100);
    if (which == &k.LAST_MODIFIED) setLastModified(CalvixDateTime(value, nullptr), parameters);
    else if (which == &k.TZID) setTZID(value, parameters);
    else setTZURL(value, parameters);
    return;
  }
  if (ICalProperty::isXName(name)) addXLine(line);
  else if (log_) log_->logError(InvalidPropertyName, k.VTIMEZONE.text, name, 200);
}

// Builds the ICU zone from the parts. The standard offset is the base and the saving is the
// difference: +0100 and +0200 give raw = 3600000 and saving = 3600000.
void VTimeZone::buildZone() {
  TZPart* standard = getStandardPart();
  TZPart* daylight = getDaylightPart();
  icu::SimpleTimeZone* zone = nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const UnicodeString id = getTZID();
  if (standard && daylight) {
    const int32_t raw = OffsetMillis(standard->getTZOffsetTo());
    const int32_t saving = OffsetMillis(daylight->getTZOffsetTo()) - raw;
    // The argument order matters: the daylight part says when summer time starts, the standard
    // part when it ends. Both times are wall-clock times, as this constructor expects, and match
    // the local time taken from each DTSTART.
    zone = new icu::SimpleTimeZone(
        raw, id, static_cast<int8_t>(daylight->getMonth()), static_cast<int8_t>(daylight->getDayOfWeekInMonth()),
        static_cast<int8_t>(daylight->getDayOfWeek()), daylight->getTime(), static_cast<int8_t>(standard->getMonth()),
        static_cast<int8_t>(standard->getDayOfWeekInMonth()), static_cast<int8_t>(standard->getDayOfWeek()),
        standard->getTime(), saving, status);
  } else if (parts_ && parts_->getSize() > 0) {
    // Without a pair of one standard and one daylight part there is no change to describe, so the
    // first part gives a zone with a fixed offset. A lone STANDARD part at +0100 is one hour ahead
    // all year, whatever its rule says.
    zone = new icu::SimpleTimeZone(OffsetMillis(static_cast<TZPart*>(parts_->getAt(0))->getTZOffsetTo()), id);
  } else {
    return;
  }
  // The former zone is released even when the new one is refused, so zone_ is null after a failure
  // and does not go on describing old parts.
  delete zone_;
  zone_ = nullptr;
  // ICU refuses a rule it cannot place (a part whose rule did not derive);
  // such a zone is not kept.
  if (U_FAILURE(status)) delete zone;
  else zone_ = zone;
}

ICalComponent* VTimeZone::clone(CalvixLog* log) {
  log_ = log;
  return new VTimeZone(*this, log);
}

// Needs a TZID and one or two parts, of which at least one is named STANDARD or DAYLIGHT. A block
// with a third part, such as one that also lists an earlier rule, fails, and parse then builds no
// zone. Nothing is logged.
bool VTimeZone::isValid() {
  if (getTZID().isEmpty() || !parts_ || parts_->getSize() > 2) return false;
  for (int i = 0; i < parts_->getSize(); ++i) {
    const UnicodeString& n = static_cast<TZPart*>(parts_->getAt(i))->getName();
    if (Is(n, K().STANDARD) || Is(n, K().DAYLIGHT)) return true;
  }
  return false;
}

UnicodeString VTimeZone::toICALString() {
  return formatBlock(*this, K().VTIMEZONE.text, CalvixPatternTable::instance().vtimezoneAll, UnicodeString(), false);
}

UnicodeString VTimeZone::toICALStringForMethod(const UnicodeString&, const UnicodeString&) { return toICALString(); }

UnicodeString VTimeZone::toString() { return formatDisplay(*this, CalvixPatternTable::instance().vtimezoneDisplay); }

UnicodeString VTimeZone::formatChar(char16_t letter, const UnicodeString&, bool) {
  const CalvixKeywordTable& k = K();
  UnicodeString out;
  switch (letter) {
    case u'I': ICalProperty::propertyToICALString(tzid_, k.TZID.text, out); break;
    case u'M': ICalProperty::propertyToICALString(lastModified_, k.LAST_MODIFIED.text, out); break;
    case u'Q': ICalProperty::propertyToICALString(tzurl_, k.TZURL.text, out); break;
    // The parts write complete nested blocks of their own, in the order they were added.
    case u'V':
      for (int i = 0; parts_ && i < parts_->getSize(); ++i)
        out.append(static_cast<TZPart*>(parts_->getAt(i))->toICALString());
      break;
    case u'Z': ICalProperty::linesToICALString(xLines_, out); break;
    default: break;
  }
  return out;
}

UnicodeString VTimeZone::toStringChar(char16_t letter, const UnicodeString& dateFormat) {
  UnicodeString out;
  switch (letter) {
    case u'M': ICalProperty::propertyToString(lastModified_, dateFormat, out); break;
    case u'I': ICalProperty::propertyToString(tzid_, dateFormat, out); break;
    case u'Q': ICalProperty::propertyToString(tzurl_, dateFormat, out); break;
    case u'V':
      for (int i = 0; parts_ && i < parts_->getSize(); ++i)
        out.append(static_cast<TZPart*>(parts_->getAt(i))->toString());
      break;
    default: break;
  }
  return out;
}

// Merges a newer description of the same zone. The TZIDs must both be present and equal to the
// letter; findByTZID, by contrast, ignores case. TZURL and X lines are taken when the other side
// has them.
bool VTimeZone::updateComponent(ICalComponent* other) {
  if (!other || other->getType() != kVTimeZone) return false;
  auto* o = static_cast<VTimeZone*>(other);
  const UnicodeString mine = getTZID(), theirs = o->getTZID();
  if (mine.isEmpty() || theirs.isEmpty() || mine != theirs) return false;
  if (o->tzurl_) {
    delete tzurl_;
    tzurl_ = o->tzurl_->clone(log_);
  }
  if (o->xLines_ && o->xLines_->getSize() > 0) {
    DestroyStrings(xLines_);
    xLines_ = CopyStrings(o->xLines_);
  }
  // The stamp is a fresh default CalvixDateTime and not the LAST-MODIFIED of the other component.
  setLastModified(CalvixDateTime(), nullptr);
  // Trying every pair is enough, because TZPart::updateComponent refuses parts of different names.
  // A part that only the other zone has is not added.
  for (int i = 0; parts_ && i < parts_->getSize(); ++i)
    for (int j = 0; o->parts_ && j < o->parts_->getSize(); ++j)
      static_cast<TZPart*>(parts_->getAt(i))->updateComponent(static_cast<TZPart*>(o->parts_->getAt(j)));
  return true;
}

UnicodeString VTimeZone::getTZID() const { return TextOf(tzid_); }
UnicodeString VTimeZone::getTZURL() const { return TextOf(tzurl_); }
CalvixDateTime VTimeZone::getLastModified() const { return DateOf(lastModified_); }

void VTimeZone::setTZID(const UnicodeString& value, const CalvixPtrArray* parameters) {
  SetValue(tzid_, ICalProperty::kString, &value, parameters);
}
void VTimeZone::setTZURL(const UnicodeString& value, const CalvixPtrArray* parameters) {
  SetValue(tzurl_, ICalProperty::kString, &value, parameters);
}
void VTimeZone::setLastModified(const CalvixDateTime& value, const CalvixPtrArray* parameters) {
  SetValue(lastModified_, ICalProperty::kDateTime, &value, parameters);
}

// Takes the part over, and deletes it when the list cannot hold it, so the caller must not use the
// pointer afterwards. The list is made with the first part.
void VTimeZone::addPart(TZPart* part) {
  if (!part) return;
  if (!parts_) parts_ = new CalvixPtrArray;
  if (parts_->add(part) < 0) delete part;
}

// Returns the first part of that name, ignoring case, or null. The list keeps ownership.
TZPart* VTimeZone::findPart(const UnicodeString& name) const {
  for (int i = 0; parts_ && i < parts_->getSize(); ++i) {
    auto* p = static_cast<TZPart*>(parts_->getAt(i));
    if (p->getName().caseCompare(name, U_FOLD_CASE_DEFAULT) == 0) return p;
  }
  return nullptr;
}

TZPart* VTimeZone::getStandardPart() const { return findPart(K().STANDARD.text); }
TZPart* VTimeZone::getDaylightPart() const { return findPart(K().DAYLIGHT.text); }
void VTimeZone::addXLine(const UnicodeString& line) { AddString(xLines_, line); }

// The list must hold VTimeZone pointers, as the cast is unchecked; null entries are skipped and a
// null list finds nothing. The result still belongs to the list, and the first match wins.
VTimeZone* VTimeZone::findByTZID(const UnicodeString& tzid, const CalvixPtrArray* timeZones) {
  // A parameter value keeps the double quotes it was written in; names
  // holding a colon or a comma (such as "(UTC+01:00) Amsterdam, Berlin")
  // come quoted.
  UnicodeString name(tzid);
  // The length test keeps a lone quote character from being taken as both the opening and the
  // closing one, which would ask for a substring of length -1.
  if (name.length() >= 2 && name.charAt(0) == u'"' && name.charAt(name.length() - 1) == u'"')
    name.setTo(tzid, 1, tzid.length() - 2);
  for (int i = 0; timeZones && i < timeZones->getSize(); ++i) {
    auto* z = static_cast<VTimeZone*>(timeZones->getAt(i));
    if (z && z->getTZID().caseCompare(name, U_FOLD_CASE_DEFAULT) == 0) return z;
  }
  return nullptr;
}

// Resolves the TZID parameter against the zones read so far and reads the text in that zone. With
// no TZID, or one that matches none of them, the date-time gets a null zone; nothing is logged.
CalvixDateTime VTimeZone::readDateTime(const UnicodeString& text, const CalvixPtrArray* timeZones,
                                       const CalvixPtrArray* parameters) {
  const icu::TimeZone* zone = nullptr;
  const UnicodeString tzid = ICalParameter::findValue(K().TZID.text, parameters);
  if (!tzid.isEmpty()) {
    if (VTimeZone* z = findByTZID(tzid, timeZones)) zone = z->getZone();
  }
  return CalvixDateTime(text, zone);
}
