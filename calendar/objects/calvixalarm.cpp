// Alarms. A TRIGGER or DURATION whose value reads neither as a date-time
// nor as a duration is refused (10021) rather than kept and written back as
// "INVALID_DURATION".
#include "calendar/objects/calvixalarm.h"

#include <unicode/uchar.h>

#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

const CalvixDuration kInvalidDuration(-1, -1, -1, -1, -1, -1, 0, false);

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

void DestroyList(CalvixPtrArray*& list, bool strings) {
  if (!list) return;
  if (strings) ICalComponent::deleteStrings(list);
  else ICalProperty::deleteProperties(list);
  delete list;
  list = nullptr;
}

void Append(CalvixPtrArray*& list, ICalProperty* p) {
  if (!p) return;
  if (!list) list = new CalvixPtrArray;
  if (list->add(p) < 0) delete p;
}

void SetValue(ICalProperty*& slot, int kind, const void* value, const CalvixPtrArray* parameters) {
  if (!slot) {
    slot = ICalProperty::makeProperty(kind, value, parameters);
    return;
  }
  slot->setValue(value);
  slot->setParameters(parameters);
}

UnicodeString TextOf(ICalProperty* p) { return p ? *static_cast<UnicodeString*>(p->getValue()) : UnicodeString(); }

ICalProperty* Clone(ICalProperty* p, CalvixLog* log) { return p ? p->clone(log) : nullptr; }

VAlarm& Alarm(ICalComponent& c) { return static_cast<VAlarm&>(c); }

}  // namespace

VAlarm::VAlarm(CalvixLog* log) : log_(log), absoluteTrigger_(-1.0) {}

VAlarm::VAlarm(const VAlarm& other, CalvixLog* log)
    : ICalComponent(other),
      log_(log),
      action_(other.action_),
      relativeTrigger_(Clone(other.relativeTrigger_, log)),
      absoluteTrigger_(other.absoluteTrigger_),
      duration_(Clone(other.duration_, log)),
      repeat_(Clone(other.repeat_, log)),
      description_(Clone(other.description_, log)),
      summary_(Clone(other.summary_, log)) {
  if (other.xLines_) {
    xLines_ = new CalvixPtrArray;
    ICalProperty::copyStrings(other.xLines_, xLines_);
  }
  if (other.attach_) {
    attach_ = new CalvixPtrArray;
    ICalProperty::cloneProperties(other.attach_, attach_, log);
  }
  if (other.attendees_) {
    attendees_ = new CalvixPtrArray;
    ICalProperty::cloneProperties(other.attendees_, attendees_, log);
  }
}

VAlarm::~VAlarm() {
  Destroy(relativeTrigger_);
  Destroy(duration_);
  Destroy(repeat_);
  DestroyList(xLines_, true);
  DestroyList(attach_, false);
  Destroy(description_);
  DestroyList(attendees_, false);
  Destroy(summary_);
}

void VAlarm::log(int code, const UnicodeString& a, int priority) {
  if (log_) log_->logError(code, K().VALARM.text, a, priority);
}

void VAlarm::log(int code, const UnicodeString& a, const UnicodeString& b, int priority) {
  if (log_) log_->logError(code, K().VALARM.text, a, b, priority);
}

int VAlarm::actionFromText(const UnicodeString& text) {
  const CalvixKeywordTable& k = K();
  const int32_t hash = CalvixKeyword::CalvixHash(text);
  if (k.AUDIO.matches(text, hash)) return kAudio;
  if (k.DISPLAY.matches(text, hash)) return kDisplay;
  if (k.EMAIL.matches(text, hash)) return kEmail;
  if (k.PROCEDURE.matches(text, hash)) return kProcedure;
  return kNone;
}

UnicodeString VAlarm::actionToText(int kind) {
  const CalvixKeywordTable& k = K();
  switch (kind) {
    case kAudio: return k.AUDIO.text;
    case kDisplay: return k.DISPLAY.text;
    case kEmail: return k.EMAIL.text;
    case kProcedure: return k.PROCEDURE.text;
    default: return UnicodeString();
  }
}

UnicodeString& VAlarm::parse(ICalReader* reader, const UnicodeString&, UnicodeString& nextLine,
                             CalvixPtrArray* timeZones, bool, bool) {
  const CalvixKeywordTable& k = K();
  nextLine = k.OK.text;
  if (!reader) return nextLine;
  CalvixPtrArray parameters;
  UnicodeString line, name, value;
  for (;;) {
    int status = 0;
    reader->readFullLine(line, status);
    ICalProperty::trim(line);
    if (status == 1 && line.isEmpty()) break;
    if (line.isEmpty()) continue;
    name.remove();
    value.remove();
    ICalProperty::parseContentLine(line, name, value, &parameters);
    const bool isEnd = Is(name, k.END), isBegin = Is(name, k.BEGIN);
    if (isEnd && Is(value, k.VALARM)) break;
    if ((isEnd && (IsAny(value, {&k.VEVENT, &k.VTODO, &k.VCALENDAR, &k.VJOURNAL, &k.VFREEBUSY, &k.VTIMEZONE}) ||
                   ICalProperty::isXName(value))) ||
        (isBegin &&
         (IsAny(value, {&k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY, &k.VTIMEZONE, &k.VCALENDAR, &k.VALARM}) ||
          ICalProperty::isXName(value)))) {
      log(AbruptEnd, line, 300);
      nextLine = line;
      break;
    }
    storeProperty(line, name, value, &parameters, timeZones);
    ICalProperty::deleteParameters(&parameters);
    parameters.removeAll();
  }
  ICalProperty::deleteParameters(&parameters);
  fillDefaults();
  return nextLine;
}

void VAlarm::storeProperty(const UnicodeString& line, const UnicodeString& name, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  if (CalvixPropertyHandler handler =
          CalvixPropertyHandlerTable::instance().find(CalvixPropertyHandlerTable::kAlarm, name, hash)) {
    handler(*this, line, value, parameters, timeZones);
    return;
  }
  if (name.startsWith(UnicodeString(u"X-"))) addXLine(line);
  else log(InvalidPropertyName, name, 200);
}

namespace {

const CalvixAtomList kNoParameters = {{-1, -1, -1, -1}, 0, {nullptr, nullptr, nullptr, nullptr}};

}  // namespace

void VAlarm::HandleAction(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                          CalvixPtrArray* parameters, CalvixPtrArray*) {
  VAlarm& a = Alarm(c);
  if (!ICalProperty::checkParameterNames(parameters, kNoParameters)) a.log(InvalidParameters, line, 100);
  const int kind = actionFromText(value);
  if (kind == kNone) {
    if (a.log_) a.log_->logError(InvalidPropertyValue, K().VALARM.text, K().ACTION.text, value, 200);
    return;
  }
  if (a.action_ != kNone && a.log_) a.log_->logError(DuplicateProperty, K().VALARM.text, K().ACTION.text, value, 100);
  a.action_ = kind;
}

void VAlarm::HandleAttach(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                          CalvixPtrArray* parameters, CalvixPtrArray*) {
  VAlarm& a = Alarm(c);
  const CalvixParameterLists& lists = CalvixParameterLists::instance();
  if (!ICalProperty::checkParameters(parameters, lists.AttachParameters, lists.AttachValueTypes))
    a.log(InvalidParameters, line, 100);
  a.addAttach(value, parameters);
}

void VAlarm::HandleAttendee(ICalComponent& c, const UnicodeString&, const UnicodeString& value,
                            CalvixPtrArray* parameters, CalvixPtrArray*) {
  VAlarm& a = Alarm(c);
  auto* attendee = new Attendee(kVAlarm, a.log_);
  attendee->parse(value, parameters);
  if (attendee->isValid()) {
    a.addAttendee(attendee);
  } else {
    if (a.log_) a.log_->logError(InvalidAttendee, 200);
    delete attendee;
  }
}

void VAlarm::HandleDescription(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                               CalvixPtrArray* parameters, CalvixPtrArray*) {
  VAlarm& a = Alarm(c);
  if (!ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().TextParameters))
    a.log(InvalidParameters, line, 100);
  if (a.description_) a.log(DuplicateProperty, K().DESCRIPTION.text, 100);
  a.setDescription(value, parameters);
}

void VAlarm::HandleSummary(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray*) {
  VAlarm& a = Alarm(c);
  if (!ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().LanguageParameter))
    a.log(InvalidParameters, line, 100);
  if (a.summary_) a.log(DuplicateProperty, K().SUMMARY.text, 100);
  a.setSummary(value, parameters);
}

void VAlarm::HandleDuration(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                            CalvixPtrArray* parameters, CalvixPtrArray*) {
  VAlarm& a = Alarm(c);
  if (!ICalProperty::checkParameterNames(parameters, kNoParameters)) a.log(InvalidParameters, line, 100);
  if (a.duration_) a.log(DuplicateProperty, K().DURATION.text, 100);
  CalvixDuration d(value);
  if (!d.isValid()) {
    a.log(InvalidPropertyValue, K().DURATION.text, value, 200);
    return;
  }
  a.setDuration(d, parameters);
}

void VAlarm::HandleRepeat(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                          CalvixPtrArray* parameters, CalvixPtrArray*) {
  VAlarm& a = Alarm(c);
  if (!ICalProperty::checkParameterNames(parameters, kNoParameters)) a.log(InvalidParameters, line, 100);
  if (a.repeat_) a.log(DuplicateProperty, K().REPEAT.text, 100);
  bool nonDigit = false;
  for (int32_t i = 0; i < value.length(); ++i)
    if (value.charAt(i) < u'0' || value.charAt(i) > u'9') nonDigit = true;
  if (nonDigit) {
    a.log(InvalidNumber, K().REPEAT.text, value, 200);
    return;
  }
  a.setRepeat(CalvixParseNumber(value, nonDigit), parameters);
}

void VAlarm::HandleTrigger(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                           CalvixPtrArray* parameters, CalvixPtrArray*) {
  VAlarm& a = Alarm(c);
  if (!ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().TriggerParameters))
    a.log(InvalidParameters, line, 100);
  if (a.relativeTrigger_ || a.absoluteTrigger_.isValid()) a.log(DuplicateProperty, K().TRIGGER.text, 100);
  CalvixDateTime when(value, nullptr);
  if (when.isValid()) {
    a.setTriggerAbsolute(when);
    return;
  }
  CalvixDuration d(value);
  if (!d.isValid()) {
    a.log(InvalidPropertyValue, K().TRIGGER.text, value, 200);
    return;
  }
  a.setTriggerRelative(d, parameters);
}

void VAlarm::fillDefaults() {
  const UnicodeString fill = K().DEFAULT.text;
  if (action_ == kDisplay && getDescription().isEmpty()) setDescription(fill, nullptr);
  if (action_ == kEmail) {
    if (getDescription().isEmpty()) setDescription(fill, nullptr);
    if (getSummary().isEmpty()) setSummary(fill, nullptr);
  }
}

bool VAlarm::isValid() {
  if (action_ == kNone) return false;
  if (!relativeTrigger_ && !absoluteTrigger_.isValid()) return false;
  const bool noDescription = getDescription().isEmpty(), noSummary = getSummary().isEmpty();
  const int attachCount = attach_ ? attach_->getSize() : 0;
  switch (action_) {
    case kAudio: return (!attach_ || attachCount == 1) && noDescription && noSummary && !attendees_;
    case kDisplay: return !noDescription && noSummary && !attendees_ && !attach_;
    case kEmail: return !noDescription && !noSummary && attendees_ && attendees_->getSize() > 0;
    case kProcedure: return attachCount == 1 && noSummary && !attendees_;
    default: return false;
  }
}

UnicodeString VAlarm::toICALString() {
  return formatBlock(*this, K().VALARM.text, CalvixPatternTable::instance().valarmAll, UnicodeString(), false);
}

UnicodeString VAlarm::toICALStringForMethod(const UnicodeString&, const UnicodeString&) { return toICALString(); }

UnicodeString VAlarm::toString() { return formatDisplay(*this, CalvixPatternTable::instance().valarmDisplay); }

UnicodeString VAlarm::formatChar(char16_t letter, const UnicodeString&, bool) {
  const CalvixKeywordTable& k = K();
  UnicodeString out;
  switch (letter) {
    case u'l':
      out = k.ACTION.text;
      out.append(u':').append(actionToText(action_)).append(k.CRLF.text);
      break;
    case u'z':
      if (relativeTrigger_) {
        ICalProperty::propertyToICALString(relativeTrigger_, k.TRIGGER.text, out);
      } else {
        out = k.TRIGGER.text;
        out.append(u';').append(k.VALUE.text).append(u'=').append(k.DATE_TIME.text).append(u':');
        out.append(absoluteTrigger_.toISOStringUTC()).append(k.CRLF.text);
      }
      break;
    case u'D': ICalProperty::propertyToICALString(duration_, k.DURATION.text, out); break;
    case u'A': ICalProperty::propertyToICALString(repeat_, k.REPEAT.text, out); break;
    case u'i': ICalProperty::propertyToICALString(description_, k.DESCRIPTION.text, out); break;
    case u'S': ICalProperty::propertyToICALString(summary_, k.SUMMARY.text, out); break;
    case u'v': ICalProperty::propertiesToICALString(attendees_, k.ATTENDEE.text, out); break;
    case u'a': ICalProperty::propertiesToICALString(attach_, k.ATTACH.text, out); break;
    case u'Z': ICalProperty::linesToICALString(xLines_, out); break;
    default: break;
  }
  return out;
}

UnicodeString VAlarm::toStringChar(char16_t letter, const UnicodeString&) {
  UnicodeString out;
  switch (letter) {
    case u'l': out = actionToText(action_); break;
    case u'z':
      if (relativeTrigger_) relativeTrigger_->toString(out);
      else out = absoluteTrigger_.toDisplayString(nullptr);
      break;
    case u'A':
      if (repeat_) repeat_->toString(out);
      break;
    case u'D':
      if (duration_) duration_->toString(out);
      break;
    case u'i':
      if (description_) description_->toString(out);
      break;
    case u'S':
      if (summary_) summary_->toString(out);
      break;
    case u'a': ICalProperty::propertiesToString(attach_, out); break;
    case u'v': ICalProperty::propertiesToString(attendees_, out); break;
    default: break;
  }
  return out;
}

ICalComponent* VAlarm::clone(CalvixLog* log) {
  log_ = log;
  return new VAlarm(*this, log);
}

UnicodeString VAlarm::getDescription() const { return TextOf(description_); }
UnicodeString VAlarm::getSummary() const { return TextOf(summary_); }
void VAlarm::setDescription(const UnicodeString& text, const CalvixPtrArray* parameters) {
  SetValue(description_, ICalProperty::kString, &text, parameters);
}
void VAlarm::setSummary(const UnicodeString& text, const CalvixPtrArray* parameters) {
  SetValue(summary_, ICalProperty::kString, &text, parameters);
}
void VAlarm::setDuration(const CalvixDuration& duration, const CalvixPtrArray* parameters) {
  SetValue(duration_, ICalProperty::kDuration, &duration, parameters);
}
CalvixDuration VAlarm::getDuration() const {
  return duration_ ? *static_cast<CalvixDuration*>(duration_->getValue()) : kInvalidDuration;
}
void VAlarm::setTriggerRelative(const CalvixDuration& duration, const CalvixPtrArray* parameters) {
  SetValue(relativeTrigger_, ICalProperty::kDuration, &duration, parameters);
  absoluteTrigger_.setTime(-1);
}
CalvixDuration VAlarm::getTriggerAsDuration() const {
  return relativeTrigger_ ? *static_cast<CalvixDuration*>(relativeTrigger_->getValue()) : kInvalidDuration;
}
void VAlarm::setTriggerAbsolute(const CalvixDateTime& when) {
  absoluteTrigger_ = when;
  Destroy(relativeTrigger_);
}
CalvixDateTime VAlarm::getTriggerTime(const CalvixDateTime& start) const {
  if (!relativeTrigger_) return absoluteTrigger_;
  CalvixDateTime t = start;
  t.add(getTriggerAsDuration());
  return t;
}
void VAlarm::setRepeat(int32_t number, const CalvixPtrArray* parameters) {
  SetValue(repeat_, ICalProperty::kInteger, &number, parameters);
}
int32_t VAlarm::getRepeat() const { return repeat_ ? *static_cast<int32_t*>(repeat_->getValue()) : -1; }
void VAlarm::addAttach(const UnicodeString& text, const CalvixPtrArray* parameters) {
  Append(attach_, ICalProperty::makeProperty(ICalProperty::kString, &text, parameters));
}
void VAlarm::addAttachProperty(ICalProperty* property) { Append(attach_, property); }
void VAlarm::addAttendee(Attendee* attendee) { Append(attendees_, attendee); }
void VAlarm::addXLine(const UnicodeString& line) {
  if (!xLines_) xLines_ = new CalvixPtrArray;
  auto* copy = new UnicodeString(line);
  if (xLines_->add(copy) < 0) delete copy;
}
