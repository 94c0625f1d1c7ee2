// Events. The held DURATION lives only between reading and the end-time
// completion; every writer derives DURATION from DTSTART and DTEND.
#include "calendar/objects/calvixevent.h"

#include <initializer_list>

#include <unicode/uchar.h>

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

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }
const CalvixPatternTable& Patterns() { return CalvixPatternTable::instance(); }
const CalvixAtomList kNoParameters = {{-1, -1, -1, -1}, 0, {nullptr, nullptr, nullptr, nullptr}};

VEvent& E(ICalComponent& c) { return static_cast<VEvent&>(c); }

bool Is(const UnicodeString& text, const CalvixKeyword& k) {
  return text.caseCompare(k.text, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace

VEvent::VEvent(const VEvent& other)
    : TimeBasedEvent(other),
      originEnd_(other.originEnd_),
      instanceEnd_(other.instanceEnd_),
      dtEnd_(Clone(other.dtEnd_, log_)),
      geo_(Clone(other.geo_, log_)),
      location_(Clone(other.location_, log_)),
      priority_(Clone(other.priority_, log_)),
      resources_(CloneList(other.resources_, log_)),
      transp_(Clone(other.transp_, log_)) {}

VEvent::~VEvent() {
  delete duration_;
  Destroy(dtEnd_);
  Destroy(geo_);
  Destroy(location_);
  Destroy(priority_);
  DestroyList(resources_, false);
  Destroy(transp_);
}

UnicodeString& VEvent::parse(ICalReader* reader, const UnicodeString& method, UnicodeString& nextLine,
                             CalvixPtrArray* timeZones, bool ignoreBeginError, bool) {
  return parseComponent(K().VEVENT.text, reader, method, nextLine, timeZones, ignoreBeginError);
}

ICalComponent* VEvent::clone(CalvixLog* log) {
  log_ = log;
  return new VEvent(*this);
}

bool VEvent::storeProperty(const UnicodeString& line, const UnicodeString& name, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  if (TimeBasedEvent::storeProperty(line, name, value, parameters, timeZones)) return true;
  if (CalvixPropertyHandler handler =
          CalvixPropertyHandlerTable::instance().find(CalvixPropertyHandlerTable::kEvent, name)) {
    handler(*this, line, value, parameters, timeZones);
    return true;
  }
  refuseLine(K().VEVENT.text, line, name);
  return false;
}

void VEvent::selfCheck() {
  const CalvixKeywordTable& k = K();
  TimeBasedEvent::selfCheck();
  const CalvixDateTime start = getDTStart();
  if (!getDTEnd().isValid()) {
    if (start.isValid() && duration_ && duration_->isValid()) {
      CalvixDateTime end = start;
      end.add(*duration_);
      setDTEnd(end, nullptr);
      delete duration_;
      duration_ = nullptr;
    } else if (!start.isValid()) {
      delete duration_;
      duration_ = nullptr;
    }
  }
  if (allDay_) {
    setTransp(k.TRANSPARENT.text, nullptr);
    if (!getDTEnd().isValid() && start.isValid()) {
      CalvixDateTime end = start;
      end.nextDay();
      end.setField(CalvixDateTime::kHourOfDay, 0);
      end.setField(CalvixDateTime::kMinute, 0);
      end.setField(CalvixDateTime::kSecond, 0);
      setDTEnd(end, nullptr);
    }
  } else if (!getDTEnd().isValid() && start.isValid()) {
    setDTEnd(start, nullptr);
  }
  if (start.isValid() && getDTEnd().isValid() && start.isAfter(getDTEnd())) {
    setDTEnd(start, nullptr);
    if (log_) log_->logError(EndBeforeStartCorrected, 100);
  }
  checkStatus(k.VEVENT.text, {&k.TENTATIVE.text, &k.CONFIRMED.text, &k.CANCELLED.text});
}

bool VEvent::isValid() {
  const CalvixKeywordTable& k = K();
  const UnicodeString& m = method_;
  auto fail = [this](int code) {
    if (log_) log_->logError(code, 300);
    return false;
  };
  const bool stamp = getDTStamp().isValid(), uid = !getUID().isEmpty(), sequence = getSequence() >= 0,
             attendee = getAttendees() && getAttendees()->getSize() > 0;
  if (Is(m, k.PUBLISH) || Is(m, k.REQUEST) || Is(m, k.ADD)) {
    const CalvixDateTime start = getDTStart(), end = getDTEnd();
    if (!start.isValid()) return fail(InvalidStart);
    if (end.isValid() && end.isBefore(start)) return fail(EndBeforeStart);
    if (!stamp) return fail(InvalidStamp);
    if (getSummary().isEmpty()) return fail(MissingSummary);
    if (!uid) return fail(MissingUID);
    if (!sequence) return fail(MissingSequence);
    if (Is(m, k.REQUEST) && !attendee) return fail(MissingAttendee);
  } else if (Is(m, k.REPLY) || Is(m, k.CANCEL) || Is(m, k.DECLINECOUNTER)) {
    if (!stamp) return fail(InvalidStamp);
    if (!uid) return fail(MissingUID);
    if (getOrganizer().isEmpty()) return fail(MissingOrganizer);
    if (!sequence) return fail(MissingSequence);
    if (Is(m, k.REPLY) && !attendee) return fail(MissingAttendee);
  } else if (Is(m, k.REFRESH)) {
    if (!stamp) return fail(InvalidStamp);
    if (!uid) return fail(MissingUID);
  } else if (Is(m, k.COUNTER)) {
    if (!stamp) return fail(InvalidStamp);
    if (!uid) return fail(MissingUID);
    if (!sequence) return fail(MissingSequence);
  }
  return TimeBasedEvent::isValid();
}

double VEvent::instanceLength() {
  const CalvixDateTime start = getDTStart(), end = getDTEnd();
  return start.isValid() && end.isValid() ? end.getTime() - start.getTime() : 0;
}

UnicodeString VEvent::formatChar(char16_t letter, const UnicodeString& filter, bool delegatedOnly) {
  const CalvixKeywordTable& k = K();
  UnicodeString out;
  switch (letter) {
    case u'D':
      out = k.DURATION.text;
      out.append(u':').append(getDuration().toISOString()).append(k.CRLF.text);
      return out;
    case u'L': return ICalProperty::propertyToICALString(location_, k.LOCATION.text, out);
    case u'O': return ICalProperty::propertyToICALString(geo_, k.GEO.text, out);
    case u'e': return ICalProperty::propertyToICALString(dtEnd_, k.DTEND.text, out);
    case u'h': return ICalProperty::propertyToICALString(transp_, k.TRANSP.text, out);
    case u'p': return ICalProperty::propertyToICALString(priority_, k.PRIORITY.text, out);
    case u'r': return ICalProperty::propertiesToICALString(resources_, k.RESOURCES.text, out);
    default: return TimeBasedEvent::formatChar(letter, filter, delegatedOnly);
  }
}

UnicodeString VEvent::toStringChar(char16_t letter, const UnicodeString& dateFormat) {
  UnicodeString out;
  switch (letter) {
    case u'D': return getDuration().toDisplayString();
    case u'L': return ICalProperty::propertyToString(location_, dateFormat, out);
    case u'O': return ICalProperty::propertyToString(geo_, dateFormat, out);
    case u'e': return ICalProperty::propertyToString(dtEnd_, dateFormat, out);
    case u'h': return ICalProperty::propertyToString(transp_, dateFormat, out);
    case u'p': return ICalProperty::propertyToString(priority_, dateFormat, out);
    case u'r': return ICalProperty::propertiesToString(resources_, out);
    default: return TimeBasedEvent::toStringChar(letter, dateFormat);
  }
}

UnicodeString VEvent::toString() { return formatDisplay(*this, Patterns().veventDisplay); }
void VEvent::setDisplayPattern(const UnicodeString& p) { CalvixPatternTable::setVEventDisplay(p); }

UnicodeString VEvent::formatWithPattern(const UnicodeString& p, const UnicodeString& filter, bool delegatedOnly) {
  return formatBlock(*this, K().VEVENT.text, p, filter, delegatedOnly);
}

const TimeBasedEvent::MessagePatterns* VEvent::messagePatterns() {
  const CalvixPatternTable& p = Patterns();
  static const MessagePatterns kPatterns = {
      &p.veventCancel,         &p.veventRequest, &p.veventRequestNoRid, &p.veventCounter,
      &p.veventDeclineCounter, &p.veventAdd,     &p.veventRefresh,      &p.veventAll,
      &p.veventReply,          &p.veventPublish, &p.veventPublishNoRid};
  return &kPatterns;
}

void VEvent::setInstanceSpanEnd(const CalvixDateTime& end, const CalvixDateTime& originEnd) {
  setDTEnd(end, nullptr);
  instanceEnd_ = end;
  originEnd_ = originEnd;
}

void VEvent::copyPropertiesFrom(TimeBasedEvent* other) {
  TimeBasedEvent::copyPropertiesFrom(other);
  if (!other || other->getType() != getType()) return;
  auto* o = static_cast<VEvent*>(other);
  mergeProperties(resources_, o->resources_, false, false);
  replaceProperty(dtEnd_, o->dtEnd_, false);
  replaceProperty(geo_, o->geo_, false);
  replaceProperty(location_, o->location_, false);
  replaceProperty(priority_, o->priority_, false);
  replaceProperty(transp_, o->transp_, false);
}

CalvixDateTime VEvent::getDTEnd() const { return DateOf(dtEnd_); }
void VEvent::setDTEnd(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(dtEnd_, ICalProperty::kDateTime, &v, p);
}
void VEvent::setDuration(const CalvixDuration& d) {
  CalvixDateTime end = getDTStart();
  end.add(d);
  setDTEnd(end, nullptr);
}
CalvixDuration VEvent::getDuration() const {
  // An absent end has no length; the writer shows "INVALID_DURATION".
  const CalvixDateTime start = getDTStart(), end = getDTEnd();
  if (!start.isValid() || !end.isValid()) return CalvixDuration(-1, -1, -1, -1, -1, -1, 0, false);
  return start.difference(end);
}
UnicodeString VEvent::getLocation() const { return TextOf(location_); }
UnicodeString VEvent::getGeo() const { return TextOf(geo_); }
UnicodeString VEvent::getTransp() const { return TextOf(transp_); }
void VEvent::setLocation(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(location_, ICalProperty::kString, &v, p);
}
void VEvent::setGeo(const UnicodeString& v, const CalvixPtrArray* p) { SetValue(geo_, ICalProperty::kString, &v, p); }
void VEvent::setTransp(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(transp_, ICalProperty::kString, &v, p);
}
int VEvent::getPriority() const { return IntOf(priority_); }
void VEvent::setPriority(int v, const CalvixPtrArray* p) {
  int32_t n = v;
  SetValue(priority_, ICalProperty::kInteger, &n, p);
}
void VEvent::addResources(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(resources_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void VEvent::addResourcesProperty(ICalProperty* p) { Append(resources_, p); }

// ---- handlers of the event group

namespace {

void Check(VEvent& e, bool parametersOk, const UnicodeString& line, bool filled, const CalvixKeyword& name) {
  CalvixLog* log = e.getLog();
  if (!log) return;
  if (!parametersOk) log->logError(InvalidParameters, K().VEVENT.text, line, 100);
  if (filled) log->logError(DuplicateProperty, K().VEVENT.text, name.text, 100);
}

}  // namespace

void VEvent::HandleDTEnd(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                         CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  VEvent& e = E(c);
  const CalvixParameterLists& lists = CalvixParameterLists::instance();
  Check(e, ICalProperty::checkParameters(parameters, lists.DateTimeParameters, lists.DateValueTypes), line, e.dtEnd_,
        K().DTEND);
  const UnicodeString type = ICalParameter::findValue(K().VALUE.text, parameters);
  const bool fits = CalvixDateTime::isDateText(value) ? type.isEmpty() || type == K().DATE.text
                                                      : type.isEmpty() || type == K().DATE_TIME.text;
  if (!fits && e.log_) e.log_->logError(ValueTypeMismatch, K().VEVENT.text, line, 100);
  e.setDTEnd(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

void VEvent::HandleDuration(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                            CalvixPtrArray* parameters, CalvixPtrArray*) {
  VEvent& e = E(c);
  Check(e, ICalProperty::checkParameterNames(parameters, kNoParameters), line, e.duration_, K().DURATION);
  if (e.duration_) e.duration_->setText(value);
  else e.duration_ = new CalvixDuration(value);
}

void VEvent::HandleGeo(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                       CalvixPtrArray* parameters, CalvixPtrArray*) {
  VEvent& e = E(c);
  Check(e, ICalProperty::checkParameterNames(parameters, kNoParameters), line, e.geo_, K().GEO);
  e.setGeo(value, parameters);
}

void VEvent::HandleLocation(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                            CalvixPtrArray* parameters, CalvixPtrArray*) {
  VEvent& e = E(c);
  Check(e, ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().TextParameters), line,
        e.location_, K().LOCATION);
  e.setLocation(value, parameters);
}

void VEvent::HandlePriority(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                            CalvixPtrArray* parameters, CalvixPtrArray*) {
  VEvent& e = E(c);
  Check(e, ICalProperty::checkParameterNames(parameters, kNoParameters), line, e.priority_, K().PRIORITY);
  bool nonDigit = false;
  const int32_t n = CalvixParseNumber(value, nonDigit);
  if (nonDigit) {
    if (e.log_) e.log_->logError(InvalidNumber, K().VEVENT.text, K().PRIORITY.text, value, 200);
    return;
  }
  e.setPriority(n, parameters);
}

void VEvent::HandleResources(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                             CalvixPtrArray* parameters, CalvixPtrArray*) {
  VEvent& e = E(c);
  Check(e, ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().LanguageParameter), line,
        false, K().RESOURCES);
  e.addResources(value, parameters);
}

void VEvent::HandleTransp(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                          CalvixPtrArray* parameters, CalvixPtrArray*) {
  VEvent& e = E(c);
  Check(e, ICalProperty::checkParameterNames(parameters, kNoParameters), line, e.transp_, K().TRANSP);
  e.setTransp(value, parameters);
}
