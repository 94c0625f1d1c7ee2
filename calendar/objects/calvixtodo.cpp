// To-dos. The DURATION member lives only between reading and selfCheck;
// writers derive DURATION from DTSTART and DUE.
#include "calendar/objects/calvixtodo.h"

#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixtimezone.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;
using namespace calvix_slots;

namespace {

// Reads, completes, merges and writes a to-do. Reading starts in parse; storeProperty offers each
// property first to the shared event code and then to a handler table, whose Handle functions
// check parameters, report duplicates and fill the object's slots. A DURATION waits in duration_
// until selfCheck can add it to DTSTART, because the two lines may come in either order. DUE is
// the stored end, and getDuration and instanceLength work the length out from the two dates. For
// writing, formatChar and toStringChar give the text for one pattern letter and leave letters they
// don't know to the base class.
const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }
const CalvixPatternTable& Patterns() { return CalvixPatternTable::instance(); }
// An empty list, passed to checkParameterNames for properties that name no parameters of their own
// here, such as GEO or PRIORITY.
const CalvixAtomList kNoParameters = {{-1, -1, -1, -1}, 0, {nullptr, nullptr, nullptr, nullptr}};

// The cast is unchecked, so the to-do handlers must be called with a VTodo and no other component.
VTodo& D(ICalComponent& c) { return static_cast<VTodo&>(c); }

// Reports problems without stopping anything: the handler goes on to its setter whatever is found
// here. Handlers pass the slot pointer as "filled", and a non-null pointer counts as true. The
// call must therefore come before the setter, or the first COMPLETED line would already be
// reported as a duplicate.
void Check(VTodo& t, bool parametersOk, const UnicodeString& line, bool filled, const CalvixKeyword& name) {
  CalvixLog* log = t.getLog();
  if (!log) return;
  if (!parametersOk) log->logError(InvalidParameters, K().VTODO.text, line, 100);
  if (filled) log->logError(DuplicateProperty, K().VTODO.text, name.text, 100);
}

}  // namespace

// Single properties and the resource list are cloned, so each to-do can destroy its own. A pending
// duration_ is not carried over and starts as null in the copy; DUE is, so a to-do copied after
// selfCheck keeps its length.
VTodo::VTodo(const VTodo& other)
    : TimeBasedEvent(other),
      originDue_(other.originDue_),
      instanceDue_(other.instanceDue_),
      completed_(Clone(other.completed_, log_)),
      due_(Clone(other.due_, log_)),
      geo_(Clone(other.geo_, log_)),
      location_(Clone(other.location_, log_)),
      percentComplete_(Clone(other.percentComplete_, log_)),
      priority_(Clone(other.priority_, log_)),
      resources_(CloneList(other.resources_, log_)) {}

VTodo::~VTodo() {
  // Still set if selfCheck had no use for the DURATION, for example because DUE was given as well.
  delete duration_;
  Destroy(completed_);
  Destroy(due_);
  Destroy(geo_);
  Destroy(location_);
  Destroy(percentComplete_);
  Destroy(priority_);
  DestroyList(resources_, false);
}

// The reading loop is the inherited parseComponent; this override adds the component name. The
// last flag is ignored.
UnicodeString& VTodo::parse(ICalReader* reader, const UnicodeString& method, UnicodeString& nextLine,
                            CalvixPtrArray* timeZones, bool ignoreBeginError, bool) {
  return parseComponent(K().VTODO.text, reader, method, nextLine, timeZones, ignoreBeginError);
}

// The log is set on this object first because the copy constructor takes its log from the source.
// This object therefore keeps the new log too.
ICalComponent* VTodo::clone(CalvixLog* log) {
  log_ = log;
  return new VTodo(*this);
}

// True means that a handler was found, not that a value was stored: a PRIORITY with a non-digit is
// logged and dropped by its handler, and the result is still true. The base class goes first, so a
// name it accepts does not reach the to-do table.
bool VTodo::storeProperty(const UnicodeString& line, const UnicodeString& name, const UnicodeString& value,
                          CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  if (TimeBasedEvent::storeProperty(line, name, value, parameters, timeZones)) return true;
  if (CalvixPropertyHandler handler =
          CalvixPropertyHandlerTable::instance().find(CalvixPropertyHandlerTable::kTodo, name)) {
    handler(*this, line, value, parameters, timeZones);
    return true;
  }
  refuseLine(K().VTODO.text, line, name);
  return false;
}

// Runs after reading, when DTSTART, DUE and DURATION have all had their chance to arrive. A valid
// DUE wins and DURATION is then not looked at. Otherwise DTSTART 09:00 with a DURATION of two
// hours gives DUE 11:00.
void VTodo::selfCheck() {
  const CalvixKeywordTable& k = K();
  TimeBasedEvent::selfCheck();
  if (!getDue().isValid()) {
    const CalvixDateTime start = getDTStart();
    if (start.isValid() && duration_ && duration_->isValid()) {
      CalvixDateTime due = start;
      due.add(*duration_);
      setDue(due, nullptr);
      // The length is now held by DUE. Keeping it here as well would give two sources that could
      // drift apart.
      delete duration_;
      duration_ = nullptr;
    } else if (!start.isValid()) {
      // Without a start there is nothing to add the length to, so it is dropped and DUE stays
      // unset.
      delete duration_;
      duration_ = nullptr;
    }
  }
  // The four STATUS values that are accepted for a to-do.
  checkStatus(k.VTODO.text, {&k.NEEDS_ACTION.text, &k.COMPLETED.text, &k.IN_PROCESS.text, &k.CANCELLED.text});
}

// Gives 0 when either date is missing, so a caller can't tell that case from a to-do that is due
// at its start.
double VTodo::instanceLength() {
  const CalvixDateTime start = getDTStart(), due = getDue();
  return start.isValid() && due.isValid() ? due.getTime() - start.getTime() : 0;
}

// Letters are case-sensitive: P is percent complete and p is priority. Cases listed here take
// precedence over the same letter in the base class.
UnicodeString VTodo::formatChar(char16_t letter, const UnicodeString& filter, bool delegatedOnly) {
  const CalvixKeywordTable& k = K();
  UnicodeString out;
  switch (letter) {
    case u'D':
      out = k.DURATION.text;
      // Built by hand because no property object holds the duration. The line is written even when
      // a date is missing, with the text of the invalid duration.
      out.append(u':').append(getDuration().toISOString()).append(k.CRLF.text);
      return out;
    case u'F': return ICalProperty::propertyToICALString(due_, k.DUE.text, out);
    case u'G': return ICalProperty::propertyToICALString(completed_, k.COMPLETED.text, out);
    case u'L': return ICalProperty::propertyToICALString(location_, k.LOCATION.text, out);
    case u'O': return ICalProperty::propertyToICALString(geo_, k.GEO.text, out);
    case u'P': return ICalProperty::propertyToICALString(percentComplete_, k.PERCENT_COMPLETE.text, out);
    case u'p': return ICalProperty::propertyToICALString(priority_, k.PRIORITY.text, out);
    case u'r': return ICalProperty::propertiesToICALString(resources_, k.RESOURCES.text, out);
    default: return TimeBasedEvent::formatChar(letter, filter, delegatedOnly);
  }
}

// Display counterpart of formatChar, with the same letters. It gives values without property
// names, and dateFormat is passed on for the single properties.
UnicodeString VTodo::toStringChar(char16_t letter, const UnicodeString& dateFormat) {
  UnicodeString out;
  switch (letter) {
    case u'D': return getDuration().toDisplayString();
    case u'F': return ICalProperty::propertyToString(due_, dateFormat, out);
    case u'G': return ICalProperty::propertyToString(completed_, dateFormat, out);
    case u'L': return ICalProperty::propertyToString(location_, dateFormat, out);
    case u'O': return ICalProperty::propertyToString(geo_, dateFormat, out);
    case u'P': return ICalProperty::propertyToString(percentComplete_, dateFormat, out);
    case u'p': return ICalProperty::propertyToString(priority_, dateFormat, out);
    case u'r': return ICalProperty::propertiesToString(resources_, out);
    default: return TimeBasedEvent::toStringChar(letter, dateFormat);
  }
}

UnicodeString VTodo::toString() { return formatDisplay(*this, Patterns().vtodoDisplay); }
void VTodo::setDisplayPattern(const UnicodeString& p) { CalvixPatternTable::setVTodoDisplay(p); }

UnicodeString VTodo::formatWithPattern(const UnicodeString& p, const UnicodeString& filter, bool delegatedOnly) {
  return formatBlock(*this, K().VTODO.text, p, filter, delegatedOnly);
}

// The table is built once, on the first call, and holds addresses of the pattern texts, not
// copies. The entries are matched by position, so their order must follow the fields of
// MessagePatterns.
const TimeBasedEvent::MessagePatterns* VTodo::messagePatterns() {
  const CalvixPatternTable& p = Patterns();
  static const MessagePatterns kPatterns = {
      &p.vtodoCancel,  &p.vtodoRequest, &p.vtodoRequestNoRid, &p.vtodoCounter, &p.vtodoDeclineCounter, &p.vtodoAdd,
      &p.vtodoRefresh, &p.vtodoAll,     &p.vtodoReply,        &p.vtodoPublish, &p.vtodoPublishNoRid};
  return &kPatterns;
}

// Sets the end of one occurrence. DUE and instanceDue_ get the same value, while originDue_ takes
// the separate origin date from the caller.
void VTodo::setInstanceSpanEnd(const CalvixDateTime& due, const CalvixDateTime& originDue) {
  setDue(due, nullptr);
  instanceDue_ = due;
  originDue_ = originDue;
}

void VTodo::copyPropertiesFrom(TimeBasedEvent* other) {
  TimeBasedEvent::copyPropertiesFrom(other);
  // The type test must come before the cast below. With a null or a different kind of event, just
  // the base class part has run.
  if (!other || other->getType() != getType()) return;
  auto* o = static_cast<VTodo*>(other);
  // Resources are merged as a list, whereas the single properties below go through
  // replaceProperty. The instance and origin dates are left as they were.
  mergeProperties(resources_, o->resources_, false, false);
  replaceProperty(completed_, o->completed_, false);
  replaceProperty(due_, o->due_, false);
  replaceProperty(geo_, o->geo_, false);
  replaceProperty(location_, o->location_, false);
  replaceProperty(percentComplete_, o->percentComplete_, false);
  replaceProperty(priority_, o->priority_, false);
}

CalvixDateTime VTodo::getDue() const { return DateOf(due_); }
void VTodo::setDue(const CalvixDateTime& v, const CalvixPtrArray* p) { SetValue(due_, ICalProperty::kDateTime, &v, p); }
CalvixDateTime VTodo::getCompleted() const { return DateOf(completed_); }
void VTodo::setCompleted(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(completed_, ICalProperty::kDateTime, &v, p);
}
UnicodeString VTodo::getGeo() const { return TextOf(geo_); }
void VTodo::setGeo(const UnicodeString& v, const CalvixPtrArray* p) { SetValue(geo_, ICalProperty::kString, &v, p); }
UnicodeString VTodo::getLocation() const { return TextOf(location_); }
void VTodo::setLocation(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(location_, ICalProperty::kString, &v, p);
}
int VTodo::getPercentComplete() const { return IntOf(percentComplete_); }
void VTodo::setPercentComplete(int v, const CalvixPtrArray* p) {
  // SetValue gets an address and a type tag, so the number is first put in an int32_t to match
  // kInteger. There is no limit here; the cap at 100 belongs to HandlePercentComplete.
  int32_t n = v;
  SetValue(percentComplete_, ICalProperty::kInteger, &n, p);
}
int VTodo::getPriority() const { return IntOf(priority_); }
void VTodo::setPriority(int v, const CalvixPtrArray* p) {
  int32_t n = v;
  SetValue(priority_, ICalProperty::kInteger, &n, p);
}
void VTodo::addResources(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(resources_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
CalvixDuration VTodo::getDuration() const {
  // An absent end has no length; the writer shows "INVALID_DURATION".
  const CalvixDateTime start = getDTStart(), end = getDue();
  if (!start.isValid() || !end.isValid()) return CalvixDuration(-1, -1, -1, -1, -1, -1, 0, false);
  return start.difference(end);
}
// The length is stored as DUE, so DTSTART must be set first. Moving the start later changes the
// length: one hour from 09:00 gives DUE 10:00, and with the start moved to 09:30 getDuration gives
// 30 minutes.
void VTodo::setDuration(const CalvixDuration& d) {
  CalvixDateTime due = getDTStart();
  due.add(d);
  setDue(due, nullptr);
}

// ---- handlers of the to-do group

void VTodo::HandleCompleted(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                            CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  VTodo& t = D(c);
  Check(t, ICalProperty::checkParameterNames(parameters, kNoParameters), line, t.completed_, K().COMPLETED);
  t.setCompleted(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

// The form of the text and the VALUE parameter must agree: a bare date goes with no VALUE or DATE,
// a date with time goes with no VALUE or DATE-TIME. A mismatch such as VALUE=DATE on a date with
// time is logged, and the value is stored all the same.
void VTodo::HandleDue(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                      CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  VTodo& t = D(c);
  const CalvixParameterLists& lists = CalvixParameterLists::instance();
  Check(t, ICalProperty::checkParameters(parameters, lists.DateTimeParameters, lists.DateValueTypes), line, t.due_,
        K().DUE);
  const UnicodeString type = ICalParameter::findValue(K().VALUE.text, parameters);
  const bool fits = CalvixDateTime::isDateText(value) ? type.isEmpty() || type == K().DATE.text
                                                      : type.isEmpty() || type == K().DATE_TIME.text;
  if (!fits && t.log_) t.log_->logError(ValueTypeMismatch, K().VTODO.text, line, 100);
  t.setDue(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

// Keeps the length for selfCheck, since DTSTART may not have been read yet. A second DURATION line
// is logged as a duplicate and overwrites the first in the same object.
void VTodo::HandleDuration(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray*) {
  VTodo& t = D(c);
  Check(t, ICalProperty::checkParameterNames(parameters, kNoParameters), line, t.duration_, K().DURATION);
  if (t.duration_) t.duration_->setText(value);
  else t.duration_ = new CalvixDuration(value);
}

void VTodo::HandleGeo(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                      CalvixPtrArray* parameters, CalvixPtrArray*) {
  VTodo& t = D(c);
  Check(t, ICalProperty::checkParameterNames(parameters, kNoParameters), line, t.geo_, K().GEO);
  t.setGeo(value, parameters);
}

void VTodo::HandleLocation(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray*) {
  VTodo& t = D(c);
  Check(t, ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().TextParameters), line,
        t.location_, K().LOCATION);
  t.setLocation(value, parameters);
}

void VTodo::HandlePercentComplete(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                  CalvixPtrArray* parameters, CalvixPtrArray*) {
  VTodo& t = D(c);
  Check(t, ICalProperty::checkParameterNames(parameters, kNoParameters), line, t.percentComplete_,
        K().PERCENT_COMPLETE);
  bool nonDigit = false;
  int32_t n = CalvixParseNumber(value, nonDigit);
  // Returning here leaves the slot alone, so an earlier valid PERCENT-COMPLETE survives a bad
  // second one.
  if (nonDigit) {
    if (t.log_) t.log_->logError(InvalidNumber, K().VTODO.text, K().PERCENT_COMPLETE.text, value, 200);
    return;
  }
  // A value of 150 is logged and stored as 100, while 100 itself passes without a message.
  if (n > 100) {
    if (t.log_) t.log_->logError(ValueOutOfRange, K().VTODO.text, K().PERCENT_COMPLETE.text, 100);
    n = 100;
  }
  t.setPercentComplete(n, parameters);
}

void VTodo::HandlePriority(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray*) {
  VTodo& t = D(c);
  Check(t, ICalProperty::checkParameterNames(parameters, kNoParameters), line, t.priority_, K().PRIORITY);
  bool nonDigit = false;
  const int32_t n = CalvixParseNumber(value, nonDigit);
  // As with the percentage, a bad number is dropped and an earlier priority stays.
  if (nonDigit) {
    if (t.log_) t.log_->logError(InvalidNumber, K().VTODO.text, K().PRIORITY.text, value, 200);
    return;
  }
  t.setPriority(n, parameters);
}

// RESOURCES may occur several times, so "filled" is false and no duplicate is reported. Each line
// adds one entry holding its whole value; commas are not split here.
void VTodo::HandleResources(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                            CalvixPtrArray* parameters, CalvixPtrArray*) {
  VTodo& t = D(c);
  Check(t, ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().LanguageParameter), line,
        false, K().RESOURCES);
  t.addResources(value, parameters);
}
