// Events, to-dos and journals share this reader, the handlers of their
// common properties, the per-letter writers and the expansion of a master
// into instances. Instances are clones with DTSTART and RECURRENCE-ID set to
// their own date-time; the master is never changed by expansion.
#include "calendar/objects/calvixtimebased.h"

#include <initializer_list>

#include <unicode/uchar.h>

#include "calendar/objects/calvixalarm.h"
#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixorganizer.h"
#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixrecurrence.h"
#include "calendar/objects/calvixrecurrenceid.h"
#include "calendar/objects/calvixtimezone.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace calvix_slots {

// Deletes the property and clears the slot, so a later SetValue builds a new one instead of
// writing to freed memory. An empty slot is fine, since deleting null does nothing.
void Destroy(ICalProperty*& p) {
  delete p;
  p = nullptr;
}

// The flag has to match what the list holds: true for lists of UnicodeString (rules and x-lines),
// false for lists of ICalProperty. The elements are freed first, then the array, and the pointer
// is cleared so that Append or AppendText can start a new list.
void DestroyList(CalvixPtrArray*& list, bool strings) {
  if (!list) return;
  if (strings) ICalComponent::deleteStrings(list);
  else ICalProperty::deleteProperties(list);
  delete list;
  list = nullptr;
}

// Takes ownership of the property: it ends up in the list, or is deleted when add reports failure
// with a negative result. A null property is ignored before the list is created, so it leaves a
// null list null.
void Append(CalvixPtrArray*& list, ICalProperty* p) {
  if (!p) return;
  if (!list) list = new CalvixPtrArray;
  if (list->add(p) < 0) delete p;
}

// Stores a heap copy, so the caller keeps its own text. The copies are freed by DestroyList with
// strings set to true.
void AppendText(CalvixPtrArray*& list, const UnicodeString& text) {
  if (!list) list = new CalvixPtrArray;
  auto* copy = new UnicodeString(text);
  if (list->add(copy) < 0) delete copy;
}

// The value is an untyped pointer, so kind must name the type it points to: UnicodeString for
// kString, CalvixDateTime for kDateTime, int32_t for kInteger. A filled slot keeps its property
// object and kind, and only its value and parameters are set again; kind is then not looked at.
void SetValue(ICalProperty*& slot, int kind, const void* value, const CalvixPtrArray* parameters) {
  if (!slot) {
    slot = ICalProperty::makeProperty(kind, value, parameters);
    return;
  }
  slot->setValue(value);
  slot->setParameters(parameters);
}

// Returns a copy, and an empty text for an empty slot, so callers can't tell a missing property
// from one with empty text. The slot must hold a property whose value is a UnicodeString.
UnicodeString TextOf(const ICalProperty* p) {
  return p ? *static_cast<UnicodeString*>(const_cast<ICalProperty*>(p)->getValue()) : UnicodeString();
}

// An empty slot reads as CalvixDateTime(-1.0). checkMethodRules depends on that value not being
// valid to notice a missing start or stamp.
CalvixDateTime DateOf(const ICalProperty* p) {
  return p ? *static_cast<CalvixDateTime*>(const_cast<ICalProperty*>(p)->getValue()) : CalvixDateTime(-1.0);
}

// Gives -1 for an empty slot, which selfCheck uses to find a missing SEQUENCE. A stored -1 looks
// the same as no value.
int IntOf(const ICalProperty* p) { return p ? *static_cast<int32_t*>(const_cast<ICalProperty*>(p)->getValue()) : -1; }

ICalProperty* Clone(ICalProperty* p, CalvixLog* log) { return p ? p->clone(log) : nullptr; }

// Keeps the difference between no list and an empty one: null stays null, and an empty list gives
// a new empty list.
CalvixPtrArray* CloneList(const CalvixPtrArray* list, CalvixLog* log) {
  if (!list) return nullptr;
  auto* copy = new CalvixPtrArray;
  ICalProperty::cloneProperties(list, copy, log);
  return copy;
}

// The counterpart of CloneList for lists that hold plain texts instead of properties.
CalvixPtrArray* CopyTexts(const CalvixPtrArray* list) {
  if (!list) return nullptr;
  auto* copy = new CalvixPtrArray;
  ICalProperty::copyStrings(list, copy);
  return copy;
}

}  // namespace calvix_slots

using namespace calvix_slots;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }
const CalvixParameterLists& P() { return CalvixParameterLists::instance(); }

// Name list with a count of 0, for the handlers of properties that are expected to come without
// parameters. Handing it to Check leads to a warning at most; the property is stored all the same.
const CalvixAtomList kNoParameters = {{-1, -1, -1, -1}, 0, {nullptr, nullptr, nullptr, nullptr}};

// Limit handed to CalvixRecurrence::expandAll. It is one value for the whole process, so
// setMaxInstances changes later expansions of events, to-dos and journals alike.
int g_maxInstances = 60;

// Compares with case folding, so "begin" and "BEGIN" are the same keyword.
bool Is(const UnicodeString& text, const CalvixKeyword& k) {
  return text.caseCompare(k.text, U_FOLD_CASE_DEFAULT) == 0;
}

bool IsAny(const UnicodeString& text, std::initializer_list<const CalvixKeyword*> keywords) {
  for (const CalvixKeyword* k : keywords)
    if (Is(text, *k)) return true;
  return false;
}

// The cast is unchecked. It holds because storeProperty looks handlers up in the kTimeBased group
// and passes its own object.
TimeBasedEvent& T(ICalComponent& c) { return static_cast<TimeBasedEvent&>(c); }

const UnicodeString& Source() { return K().TimeBasedEvent.text; }

// Counts a null list as empty. Lists are created on first use, so null is the usual state of a
// property that never occurred.
int Size(const CalvixPtrArray* list) { return list ? list->getSize() : 0; }

}  // namespace

// The log is borrowed: the destructor doesn't delete it, and it may be null, in which case
// messages are dropped.
TimeBasedEvent::TimeBasedEvent(CalvixLog* log) : log_(log) {}

// Deep copy: properties, lists, texts and alarms are duplicated because each object deletes its
// own in the destructor. A new pointer member has to be added here and in the destructor; sharing
// the pointer would free it twice.
TimeBasedEvent::TimeBasedEvent(const TimeBasedEvent& other)
    : ICalComponent(other),
      log_(other.log_),
      method_(other.method_),
      originStart_(other.originStart_),
      instanceStart_(other.instanceStart_),
      allDay_(other.allDay_) {
  CalvixLog* log = log_;
  attach_ = CloneList(other.attach_, log);
  attendees_ = CloneList(other.attendees_, log);
  categories_ = CloneList(other.categories_, log);
  class_ = Clone(other.class_, log);
  comment_ = CloneList(other.comment_, log);
  contact_ = CloneList(other.contact_, log);
  created_ = Clone(other.created_, log);
  description_ = Clone(other.description_, log);
  dtStart_ = Clone(other.dtStart_, log);
  dtStamp_ = Clone(other.dtStamp_, log);
  exDate_ = CloneList(other.exDate_, log);
  exRule_ = CopyTexts(other.exRule_);
  lastModified_ = Clone(other.lastModified_, log);
  organizer_ = Clone(other.organizer_, log);
  rDate_ = CloneList(other.rDate_, log);
  rRule_ = CopyTexts(other.rRule_);
  recurrenceId_ = Clone(other.recurrenceId_, log);
  relatedTo_ = CloneList(other.relatedTo_, log);
  requestStatus_ = CloneList(other.requestStatus_, log);
  sequence_ = Clone(other.sequence_, log);
  status_ = Clone(other.status_, log);
  summary_ = Clone(other.summary_, log);
  uid_ = Clone(other.uid_, log);
  url_ = Clone(other.url_, log);
  xLines_ = CopyTexts(other.xLines_);
  // Alarms are components, not properties, so they go through cloneComponents instead of
  // CloneList.
  if (other.alarms_) {
    alarms_ = new CalvixPtrArray;
    cloneComponents(alarms_, other.alarms_);
  }
}

// Frees what the setters, the add methods and the copy constructor allocated. The second argument
// of DestroyList is true just for the three text lists: exRule_, rRule_ and xLines_.
TimeBasedEvent::~TimeBasedEvent() {
  if (alarms_) {
    deleteComponents(alarms_);
    delete alarms_;
  }
  DestroyList(attach_, false);
  DestroyList(attendees_, false);
  DestroyList(categories_, false);
  Destroy(class_);
  DestroyList(comment_, false);
  DestroyList(contact_, false);
  Destroy(created_);
  Destroy(description_);
  Destroy(dtStart_);
  Destroy(dtStamp_);
  DestroyList(exDate_, false);
  DestroyList(exRule_, true);
  Destroy(lastModified_);
  Destroy(organizer_);
  DestroyList(rDate_, false);
  DestroyList(rRule_, true);
  Destroy(recurrenceId_);
  DestroyList(relatedTo_, false);
  DestroyList(requestStatus_, false);
  Destroy(sequence_);
  Destroy(status_);
  Destroy(summary_);
  Destroy(uid_);
  Destroy(url_);
  DestroyList(xLines_, true);
}

// The logError wrappers let the rest of the class report without testing for a null log. Code that
// calls log_ directly has to make that test itself.
void TimeBasedEvent::logError(int code, const UnicodeString& a, int priority) {
  if (log_) log_->logError(code, a, priority);
}
void TimeBasedEvent::logError(int code, const UnicodeString& a, const UnicodeString& b, int priority) {
  if (log_) log_->logError(code, a, b, priority);
}
void TimeBasedEvent::logError(int code, const UnicodeString& a, const UnicodeString& b, const UnicodeString& c,
                              int priority) {
  if (log_) log_->logError(code, a, b, c, priority);
}

int TimeBasedEvent::getMaxInstances() { return g_maxInstances; }
void TimeBasedEvent::setMaxInstances(int n) { g_maxInstances = n; }

// Reads nothing and hands nextLine back unchanged. The reading loop is in parseComponent, which
// also needs the name of the component.
UnicodeString& TimeBasedEvent::parse(ICalReader*, const UnicodeString&, UnicodeString& nextLine, CalvixPtrArray*, bool,
                                     bool) {
  return nextLine;
}

// Reads content lines up to the END of componentName and passes each property to storeProperty.
// The result in nextLine is the text of the OK keyword after a normal end, or the line that cut
// the component short, which the caller has to deal with. Whatever was stored before such a line
// is kept.
UnicodeString& TimeBasedEvent::parseComponent(const UnicodeString& componentName, ICalReader* reader,
                                              const UnicodeString& method, UnicodeString& nextLine,
                                              CalvixPtrArray* timeZones, bool ignoreBeginError) {
  const CalvixKeywordTable& k = K();
  // OK is set before the first read, so running out of input also counts as a normal end. With a
  // null reader the method returns here, without storing the method or running selfCheck.
  nextLine = k.OK.text;
  if (!reader) return nextLine;
  method_ = method;
  CalvixPtrArray parameters;
  UnicodeString line, name, value;
  for (;;) {
    int status = 0;
    line.remove();
    reader->readFullLine(line, status);
    ICalProperty::trim(line);
    // Status 1 alone doesn't stop the loop: a last line that arrives together with the end of
    // input is still handled, and only an empty one ends the reading.
    if (status == 1 && line.isEmpty()) break;
    name.remove();
    value.remove();
    ICalProperty::parseContentLine(line, name, value, &parameters);
    // The name goes on to storeProperty in upper case, so "dtstart" and "DTSTART" are looked up,
    // hashed and stored alike.
    CalvixUpperName(name);
    // A blank line is skipped, but parameters must still be emptied, as the same array is filled
    // again by the next line.
    if (line.isEmpty()) {
      ICalProperty::deleteParameters(&parameters);
      parameters.removeAll();
      continue;
    }
    const bool isBegin = Is(name, k.BEGIN), isEnd = Is(name, k.END);
    // This test has to come before the next one. END:VEVENT would otherwise match the list of
    // component names there and a properly closed event would be reported as cut short.
    if (isEnd && value.caseCompare(componentName, U_FOLD_CASE_DEFAULT) == 0) break;
    // A BEGIN or END of another component, or of one with an x-name, shows that the END of this
    // component is missing. For example, BEGIN:VTODO inside an event stops the event. VALARM isn't
    // in the list, because alarms may be nested here.
    if ((isBegin && !ignoreBeginError && value.caseCompare(componentName, U_FOLD_CASE_DEFAULT) == 0) ||
        ((isBegin || isEnd) &&
         (IsAny(value, {&k.VCALENDAR, &k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY, &k.VTIMEZONE}) ||
          ICalProperty::isXName(value)))) {
      // The line has already been taken from the reader, so it is handed back for the caller to
      // continue with.
      nextLine = line;
      logError(AbruptEnd, componentName, line, 300);
      break;
    }
    // The parameters of the BEGIN line are dropped first, since readAlarms reads the following
    // lines itself and this array is then reused.
    if (isBegin && Is(value, k.VALARM)) {
      ICalProperty::deleteParameters(&parameters);
      parameters.removeAll();
      readAlarms(reader, method, nextLine, timeZones);
      // OK means the last alarm ended normally and the reading of this component goes on. With
      // another line in nextLine the alarm was cut short by something that isn't an alarm, so this
      // component ends too and passes the line up.
      if (nextLine == k.OK.text) continue;
      break;
    }
    // The result is ignored: a property that has no handler and no x-name is passed over without a
    // message.
    storeProperty(line, name, value, &parameters, timeZones);
    // The parameters belong to this loop and are deleted after each line, so a handler must not
    // keep pointers into the array.
    ICalProperty::deleteParameters(&parameters);
    parameters.removeAll();
  }
  // The loop can be left by a break after parameters were filled, for instance at the END line, so
  // they are released once more here.
  ICalProperty::deleteParameters(&parameters);
  parameters.removeAll();
  // Runs however the loop ended, so a component that was cut short gets its default values as
  // well.
  selfCheck();
  return nextLine;
}

// Called with the BEGIN:VALARM line already consumed. It reads one alarm, and goes straight on to
// the next when that alarm was stopped by another BEGIN:VALARM, whose line has then been consumed
// too. Alarms that are properly closed come back to parseComponent one at a time.
void TimeBasedEvent::readAlarms(ICalReader* reader, const UnicodeString& method, UnicodeString& nextLine,
                                CalvixPtrArray* timeZones) {
  const CalvixKeywordTable& k = K();
  for (;;) {
    auto* alarm = new VAlarm(log_);
    UnicodeString alarmNext;
    alarm->parse(reader, method, alarmNext, timeZones, false, false);
    // A journal doesn't keep alarms, yet the alarm is still parsed so that its lines are used up
    // and not taken for properties of the journal. It is then logged as invalid and deleted, like
    // an alarm that fails its own check.
    if (alarm->isValid() && getType() != kVJournal) {
      addAlarm(alarm);
    } else {
      if (log_) log_->logError(InvalidAlarm, 300);
      delete alarm;
    }
    nextLine = alarmNext;
    // Goes round again just for a new BEGIN:VALARM. OK, or any other line, is left in nextLine for
    // parseComponent to judge.
    if (alarmNext == k.OK.text || alarmNext.caseCompare(UnicodeString(u"BEGIN:VALARM"), U_FOLD_CASE_DEFAULT) != 0)
      break;
  }
}

// Looks for a handler in the shared group first, then keeps lines with an x-name as they are. True
// means the name was recognised, not that the value was accepted: a handler may still refuse it,
// as HandleSequence does with text that isn't a number.
bool TimeBasedEvent::storeProperty(const UnicodeString& line, const UnicodeString& name, const UnicodeString& value,
                                   CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  if (CalvixPropertyHandler handler =
          CalvixPropertyHandlerTable::instance().find(CalvixPropertyHandlerTable::kTimeBased, name, hash)) {
    handler(*this, line, value, parameters, timeZones);
    return true;
  }
  if (ICalProperty::isXName(name)) {
    // The whole line is kept, not just the value, because formatChar writes x-lines back as lines.
    addXLine(line);
    return true;
  }
  return false;
}

// Reports a refused line twice: in the log, and as a REQUEST-STATUS property that travels with the
// component. The note is the status text followed by ". " and the line itself.
void TimeBasedEvent::refuseLine(const UnicodeString& source, const UnicodeString& line, const UnicodeString& name) {
  logError(InvalidPropertyName, source, name, 200);
  UnicodeString note(CalvixStatusTable::instance().invalidPropertyIgnored);
  note.append(u". ").append(line);
  addRequestStatus(note, nullptr);
}

// Fills in defaults after reading. As a result SEQUENCE and CLASS are set once parseComponent has
// run its loop, and checkMethodRules doesn't find a sequence missing merely because the line was
// absent.
void TimeBasedEvent::selfCheck() {
  const CalvixKeywordTable& k = K();
  // A missing summary is borrowed from the description, cut to its first 60 UTF-16 units: a
  // description of 200 units gives a summary of 60, one of 20 is taken whole. With neither present
  // the summary stays empty.
  if (getSummary().isEmpty()) {
    UnicodeString description = getDescription();
    if (!description.isEmpty()) {
      if (description.length() > 60) description.truncate(60);
      setSummary(description, nullptr);
    }
  }
  if (getSequence() == -1) setSequence(0, nullptr);
  const UnicodeString cls = getClass();
  // The comparison ignores case and an accepted class isn't rewritten, so "private" stays in lower
  // case.
  if (cls.isEmpty() || !IsAny(cls, {&k.PUBLIC, &k.PRIVATE, &k.CONFIDENTIAL})) setClass(k.PUBLIC.text, nullptr);
}

// Tests the stored status against the texts the caller allows. The comparison is exact, so the
// allowed texts have to be in upper case.
void TimeBasedEvent::checkStatus(const UnicodeString& source, std::initializer_list<const UnicodeString*> allowed) {
  UnicodeString status = getStatus();
  if (status.isEmpty()) return;
  // Only the local copy is changed. With CONFIRMED allowed, a stored "confirmed" passes and is
  // still written in lower case.
  CalvixUpperName(status);
  ICalProperty::trim(status);
  for (const UnicodeString* a : allowed)
    if (status == *a) return;
  logError(InvalidPropertyValue, source, K().STATUS.text, status, 200);
  // A refused status is replaced by an empty text; the property object stays in its slot, and
  // getStatus then returns an empty string as if there were no status.
  setStatus(UnicodeString(), nullptr);
}

// Checks that the properties needed by the iTIP method in method_ are present. It stops at the
// first one missing, so the log names a single reason, and the order of the tests decides which. A
// method that matches no branch passes.
bool TimeBasedEvent::checkMethodRules() {
  const CalvixKeywordTable& k = K();
  const UnicodeString& m = method_;
  // Returns false so that a failed test can log and leave in one statement; without a log the
  // answer is the same.
  auto fail = [this](int code) {
    if (log_) log_->logError(code, 300);
    return false;
  };
  // Gathered once for the branches below. Here "present" means usable: a stamp has to be valid, a
  // UID or organizer not empty, a sequence not negative, and an attendee list not empty.
  const bool stamp = getDTStamp().isValid(), uid = !getUID().isEmpty(), organizer = !getOrganizer().isEmpty(),
             sequence = getSequence() >= 0, attendee = Size(attendees_) > 0;
  if (IsAny(m, {&k.PUBLISH, &k.REQUEST, &k.ADD})) {
    if (!getDTStart().isValid()) return fail(InvalidStart);
    if (!stamp) return fail(InvalidStamp);
    if (getSummary().isEmpty()) return fail(MissingSummary);
    if (!uid) return fail(MissingUID);
    if (!organizer) return fail(MissingOrganizer);
    if (!sequence) return fail(MissingSequence);
    // REQUEST shares the other demands with PUBLISH and ADD, and in addition needs somebody to be
    // invited.
    if (Is(m, k.REQUEST) && !attendee) return fail(MissingAttendee);
  } else if (IsAny(m, {&k.REPLY, &k.CANCEL, &k.DECLINECOUNTER})) {
    if (!stamp) return fail(InvalidStamp);
    if (!uid) return fail(MissingUID);
    if (!organizer) return fail(MissingOrganizer);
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
  return true;
}

// ---- accessors

CalvixDateTime TimeBasedEvent::getDTStart() const { return DateOf(dtStart_); }
CalvixDateTime TimeBasedEvent::getDTStamp() const { return DateOf(dtStamp_); }
CalvixDateTime TimeBasedEvent::getCreated() const { return DateOf(created_); }
CalvixDateTime TimeBasedEvent::getLastModified() const { return DateOf(lastModified_); }
// The slot is cast without a check, so it may hold nothing but a CalvixRecurrenceID. That is why
// setRecurrenceId creates the object itself instead of using SetValue.
CalvixDateTime TimeBasedEvent::getRecurrenceId() const {
  return recurrenceId_ ? static_cast<CalvixRecurrenceID*>(recurrenceId_)->getDateTime() : CalvixDateTime(-1.0);
}
UnicodeString TimeBasedEvent::getOrganizer() const { return TextOf(organizer_); }
UnicodeString TimeBasedEvent::getSummary() const { return TextOf(summary_); }
UnicodeString TimeBasedEvent::getDescription() const { return TextOf(description_); }
UnicodeString TimeBasedEvent::getClass() const { return TextOf(class_); }
UnicodeString TimeBasedEvent::getStatus() const { return TextOf(status_); }
UnicodeString TimeBasedEvent::getUID() { return TextOf(uid_); }
// Gives the UID without copying it, or null when there is none. The pointer refers to text owned
// by the property, so it must not be used after the UID is set again or the component is deleted.
const UnicodeString* TimeBasedEvent::uidText() const {
  return uid_ ? static_cast<const UnicodeString*>(uid_->getValue()) : nullptr;
}
UnicodeString TimeBasedEvent::getURL() const { return TextOf(url_); }
int TimeBasedEvent::getSequence() { return IntOf(sequence_); }

void TimeBasedEvent::setDTStart(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(dtStart_, ICalProperty::kDateTime, &v, p);
}
void TimeBasedEvent::setDTStamp(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(dtStamp_, ICalProperty::kDateTime, &v, p);
}
void TimeBasedEvent::setCreated(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(created_, ICalProperty::kDateTime, &v, p);
}
void TimeBasedEvent::setLastModified(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(lastModified_, ICalProperty::kDateTime, &v, p);
}
// Doesn't go through SetValue, because the slot needs the class CalvixRecurrenceID and not a plain
// date-time property; getRecurrenceId casts to it.
void TimeBasedEvent::setRecurrenceId(const CalvixDateTime& v, const CalvixPtrArray* p) {
  if (!recurrenceId_) recurrenceId_ = new CalvixRecurrenceID(log_);
  recurrenceId_->setValue(&v);
  recurrenceId_->setParameters(p);
}
// Creates a CalvixOrganizer instead of a plain text property. Its value must still be a
// UnicodeString, as getOrganizer reads it through TextOf.
void TimeBasedEvent::setOrganizer(const UnicodeString& v, const CalvixPtrArray* p) {
  if (!organizer_) organizer_ = new CalvixOrganizer(log_);
  organizer_->setValue(&v);
  organizer_->setParameters(p);
}
void TimeBasedEvent::setSummary(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(summary_, ICalProperty::kString, &v, p);
}
void TimeBasedEvent::setDescription(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(description_, ICalProperty::kString, &v, p);
}
void TimeBasedEvent::setClass(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(class_, ICalProperty::kString, &v, p);
}
void TimeBasedEvent::setStatus(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(status_, ICalProperty::kString, &v, p);
}
void TimeBasedEvent::setUID(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(uid_, ICalProperty::kString, &v, p);
}
void TimeBasedEvent::setURL(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(url_, ICalProperty::kString, &v, p);
}
void TimeBasedEvent::setSequence(int v, const CalvixPtrArray* p) {
  // The value is passed by address and read back as int32_t in IntOf, so it is put in a variable
  // of exactly that type first.
  int32_t n = v;
  SetValue(sequence_, ICalProperty::kInteger, &n, p);
}
void TimeBasedEvent::addAttach(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(attach_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void TimeBasedEvent::addCategories(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(categories_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void TimeBasedEvent::addComment(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(comment_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void TimeBasedEvent::addContact(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(contact_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void TimeBasedEvent::addRelatedTo(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(relatedTo_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void TimeBasedEvent::addRequestStatus(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(requestStatus_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
// Keeps the text of the line unsplit, commas included. dateTexts cuts it up and applies the time
// zone when the series is expanded, and addExDate works the same way.
void TimeBasedEvent::addRDate(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(rDate_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void TimeBasedEvent::addExDate(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(exDate_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
// Expects the full content line with the property name, not just the rule, since formatChar writes
// these entries out as finished lines.
void TimeBasedEvent::addRRule(const UnicodeString& line) { AppendText(rRule_, line); }
void TimeBasedEvent::addExRule(const UnicodeString& line) { AppendText(exRule_, line); }
void TimeBasedEvent::addXLine(const UnicodeString& line) { AppendText(xLines_, line); }
void TimeBasedEvent::addAttendee(Attendee* attendee) { Append(attendees_, attendee); }
// Takes ownership, as Append does for properties: if the array refuses the alarm, it is deleted
// here.
void TimeBasedEvent::addAlarm(VAlarm* alarm) {
  if (!alarm) return;
  if (!alarms_) alarms_ = new CalvixPtrArray;
  if (alarms_->add(alarm) < 0) delete alarm;
}

Attendee* TimeBasedEvent::findAttendee(const UnicodeString& address) const {
  return attendees_ ? Attendee::find(attendees_, address) : nullptr;
}

// Sets the participation status of an address, adding an attendee with default values when it
// isn't listed yet. When the status is kDelegated, the people delegated to are added as well and
// linked in both directions.
void TimeBasedEvent::setAttendeeStatus(const UnicodeString& address, int partStat, const CalvixPtrArray* delegatees) {
  Attendee* attendee = findAttendee(address);
  if (!attendee) {
    attendee = Attendee::makeDefault(getType(), nullptr);
    attendee->setAddress(address);
    addAttendee(attendee);
  }
  attendee->setPartStat(partStat);
  // The list of delegates counts only together with kDelegated; with another status it is ignored.
  if (partStat != Attendee::kDelegated || !delegatees) return;
  for (int i = 0; i < delegatees->getSize(); ++i) {
    const UnicodeString& d = *static_cast<const UnicodeString*>(delegatees->getAt(i));
    attendee->addDelegatedTo(d);
    // If A delegates to B, A gets B as delegated-to, and B becomes a new required participant with
    // delegated-from A, a request for an answer and the status needs-action.
    Attendee* delegate = Attendee::makeDefault(getType(), log_);
    delegate->setAddress(d);
    delegate->setRole(Attendee::kReqParticipant);
    delegate->addDelegatedFrom(address);
    delegate->setRsvp(Attendee::kTrue);
    delegate->setExpect(Attendee::kRequest);
    delegate->setPartStat(Attendee::kNeedsAction);
    addAttendee(delegate);
  }
}

void TimeBasedEvent::stampNow() { setDTStamp(CalvixDateTime(), nullptr); }

void TimeBasedEvent::setComment(const UnicodeString& text) {
  // The present comments are deleted before the text is read, so text must not refer to a string
  // held by one of them. DestroyList leaves the list null, and addComment then starts a new one
  // with a single entry.
  DestroyList(comment_, false);
  addComment(text, nullptr);
}

// ---- updating

bool TimeBasedEvent::updateComponent(ICalComponent* other) {
  // Takes over the properties of another component if it describes the same thing: same type, same
  // UID and same recurrence id. False means that nothing was changed.
  if (!other) return false;
  const int type = other->getType();
  // The type has to be settled before the cast below, which isn't checked at run time.
  if ((type != kVEvent && type != kVTodo && type != kVJournal) || type != getType()) return false;
  auto* o = static_cast<TimeBasedEvent*>(other);
  const UnicodeString mine = getUID(), theirs = o->getUID();
  // Empty UIDs never match, not even each other. The comparison is case-sensitive, unlike the one
  // in matchesUIDAndSequence.
  if (mine.isEmpty() || theirs.isEmpty() || mine != theirs) return false;
  const bool r1 = recurrenceId_ != nullptr, r2 = o->recurrenceId_ != nullptr;
  // A master and one of its instances share a UID. Requiring both or neither to have a recurrence
  // id keeps an instance from overwriting its master, and the other way round.
  if (r1 != r2) return false;
  // Compares points in time, so two ids written in different time zones are equal when they name
  // the same moment.
  if (r1 && getRecurrenceId().getTime() != o->getRecurrenceId().getTime()) return false;
  copyPropertiesFrom(o);
  return true;
}

// Properties that can occur many times are merged into the lists here, and single ones go through
// replaceProperty. UID and recurrence id are left out, since updateComponent has already found
// them equal; CREATED, the request statuses and the alarms stay as they are.
void TimeBasedEvent::copyPropertiesFrom(TimeBasedEvent* o) {
  if (!o) return;
  mergeProperties(attach_, o->attach_, false, false);
  mergeProperties(attendees_, o->attendees_, false, false);
  mergeProperties(categories_, o->categories_, false, false);
  mergeProperties(comment_, o->comment_, false, false);
  mergeProperties(contact_, o->contact_, false, false);
  mergeProperties(exDate_, o->exDate_, false, false);
  mergeProperties(rDate_, o->rDate_, false, false);
  mergeProperties(relatedTo_, o->relatedTo_, false, false);
  mergeStrings(rRule_, o->rRule_, false, false);
  mergeStrings(exRule_, o->exRule_, false, false);
  mergeStrings(xLines_, o->xLines_, false, false);
  replaceProperty(class_, o->class_, false);
  replaceProperty(description_, o->description_, false);
  replaceProperty(dtStamp_, o->dtStamp_, false);
  replaceProperty(dtStart_, o->dtStart_, false);
  replaceProperty(lastModified_, o->lastModified_, false);
  replaceProperty(organizer_, o->organizer_, false);
  replaceProperty(sequence_, o->sequence_, false);
  replaceProperty(status_, o->status_, false);
  replaceProperty(summary_, o->summary_, false);
  replaceProperty(url_, o->url_, false);
}

// The sequence has to be equal, not merely as high. A component without SEQUENCE has -1 and so
// matches just that number. The UID is compared without regard to case.
bool TimeBasedEvent::matchesUIDAndSequence(const UnicodeString& uid, int sequence) {
  return getSequence() == sequence && getUID().caseCompare(uid, U_FOLD_CASE_DEFAULT) == 0;
}

// The comparators get pointers to list elements, as the array sort passes.
int TimeBasedEvent::compareByUID(const void* a, const void* b) {
  // The double indirection is needed because the sort passes the address of an array element, and
  // the element is itself a pointer.
  const UnicodeString ua = (*static_cast<TimeBasedEvent* const*>(a))->getUID();
  const UnicodeString ub = (*static_cast<TimeBasedEvent* const*>(b))->getUID();
  const int8_t c = ua.compare(ub);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TimeBasedEvent::compareByDTStart(const void* a, const void* b) {
  // Components without DTSTART take part with the value -1.0 from DateOf, so they need no test for
  // null here.
  const CalvixDateTime da = (*static_cast<TimeBasedEvent* const*>(a))->getDTStart();
  const CalvixDateTime db = (*static_cast<TimeBasedEvent* const*>(b))->getDTStart();
  const int c = da.compareTo(db);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- writing

UnicodeString TimeBasedEvent::toICALStringForMethod(const UnicodeString& method, const UnicodeString& filter) {
  // Chooses the message for an iTIP method. The filter is used for REPLY and REFRESH alone, and a
  // method not listed gives an empty text. CANCEL isn't a pure read: cancelMessage sets the status
  // of this component.
  const CalvixKeywordTable& k = K();
  const int32_t hash = CalvixKeyword::CalvixHash(method);
  if (k.PUBLISH.matches(method, hash)) return publishMessage();
  if (k.REQUEST.matches(method, hash)) return requestMessage();
  if (k.REPLY.matches(method, hash)) return replyMessage(filter);
  if (k.CANCEL.matches(method, hash)) return cancelMessage();
  if (k.REFRESH.matches(method, hash)) return refreshMessage(filter);
  if (k.COUNTER.matches(method, hash)) return counterMessage();
  if (k.DECLINECOUNTER.matches(method, hash)) return declineCounterMessage();
  if (k.ADD.matches(method, hash)) return addMessage();
  return UnicodeString();
}

// Writes the property or properties behind one pattern letter as iCalendar text. Case matters: 'C'
// is DTSTAMP and 'c' is CLASS, 'S' is SUMMARY and 's' is SEQUENCE. An unknown letter writes
// nothing.
UnicodeString TimeBasedEvent::formatChar(char16_t letter, const UnicodeString& filter, bool delegatedOnly) {
  const CalvixKeywordTable& k = K();
  UnicodeString out;
  switch (letter) {
    case u'a': ICalProperty::propertiesToICALString(attach_, k.ATTACH.text, out); break;
    case u'B': ICalProperty::propertyToICALString(dtStart_, k.DTSTART.text, out); break;
    case u'C': ICalProperty::propertyToICALString(dtStamp_, k.DTSTAMP.text, out); break;
    case u'c': ICalProperty::propertyToICALString(class_, k.CLASS.text, out); break;
    case u'E': ICalProperty::linesToICALString(exRule_, out); break;
    case u'g': ICalProperty::propertyToICALString(status_, k.STATUS.text, out); break;
    case u'H': ICalProperty::propertiesToICALString(contact_, k.CONTACT.text, out); break;
    case u'i': ICalProperty::propertyToICALString(description_, k.DESCRIPTION.text, out); break;
    case u'J': ICalProperty::propertyToICALString(organizer_, k.ORGANIZER.text, out); break;
    case u'K': ICalProperty::propertiesToICALString(comment_, k.COMMENT.text, out); break;
    case u'k': ICalProperty::propertiesToICALString(categories_, k.CATEGORIES.text, out); break;
    case u'M': ICalProperty::propertyToICALString(lastModified_, k.LAST_MODIFIED.text, out); break;
    case u'o': ICalProperty::propertiesToICALString(relatedTo_, k.RELATED_TO.text, out); break;
    case u'R': ICalProperty::propertyToICALString(recurrenceId_, k.RECURRENCE_ID.text, out); break;
    case u'S': ICalProperty::propertyToICALString(summary_, k.SUMMARY.text, out); break;
    case u's': ICalProperty::propertyToICALString(sequence_, k.SEQUENCE.text, out); break;
    case u'T': ICalProperty::propertiesToICALString(requestStatus_, k.REQUEST_STATUS.text, out); break;
    case u't': ICalProperty::propertyToICALString(created_, k.CREATED.text, out); break;
    case u'U': ICalProperty::propertyToICALString(uid_, k.UID.text, out); break;
    case u'u': ICalProperty::propertyToICALString(url_, k.URL.text, out); break;
    case u'X': ICalProperty::propertiesToICALString(exDate_, k.EXDATE.text, out); break;
    case u'x': ICalProperty::propertiesToICALString(rDate_, k.RDATE.text, out); break;
    case u'y': ICalProperty::linesToICALString(rRule_, out); break;
    case u'Z': ICalProperty::linesToICALString(xLines_, out); break;
    case u'w':
      for (int i = 0; i < Size(alarms_); ++i) out.append(static_cast<VAlarm*>(alarms_->getAt(i))->toICALString());
      break;
    // The attendees written depend on two settings, of which delegatedOnly goes first: with it
    // set, the filter is ignored. Otherwise an empty filter writes the whole list, and an address
    // writes just that attendee, or nothing if it isn't found.
    case u'v': {
      auto write = [&out](Attendee* a) {
        UnicodeString line;
        a->toICALString(line);
        // An attendee gives its line unfolded, so long lines are folded here before they are
        // added.
        out.append(ICalProperty::fold(line));
      };
      if (delegatedOnly) {
        for (int i = 0; i < Size(attendees_); ++i) {
          auto* a = static_cast<Attendee*>(attendees_->getAt(i));
          if (a->getPartStat() == Attendee::kDelegated) write(a);
        }
      } else if (filter.isEmpty()) {
        for (int i = 0; i < Size(attendees_); ++i) write(static_cast<Attendee*>(attendees_->getAt(i)));
      } else if (Attendee* a = findAttendee(filter)) {
        write(a);
      }
      break;
    }
    default: break;
  }
  return out;
}

// The readable counterpart of formatChar, using the same letters with dates laid out by
// dateFormat. A case sets either single or list, and the output is made after the switch. Rules,
// RDATE, EXDATE and x-lines have no letter here and give an empty text.
UnicodeString TimeBasedEvent::toStringChar(char16_t letter, const UnicodeString& dateFormat) {
  UnicodeString out;
  ICalProperty* single = nullptr;
  const CalvixPtrArray* list = nullptr;
  switch (letter) {
    case u'B': single = dtStart_; break;
    case u'C': single = dtStamp_; break;
    case u'J': single = organizer_; break;
    case u'M': single = lastModified_; break;
    case u'R': single = recurrenceId_; break;
    case u'S': single = summary_; break;
    case u'U': single = uid_; break;
    case u'c': single = class_; break;
    case u'g': single = status_; break;
    case u'i': single = description_; break;
    case u's': single = sequence_; break;
    case u't': single = created_; break;
    case u'u': single = url_; break;
    case u'a': list = attach_; break;
    case u'H': list = contact_; break;
    case u'K': list = comment_; break;
    case u'k': list = categories_; break;
    case u'o': list = relatedTo_; break;
    case u'T': list = requestStatus_; break;
    case u'v': list = attendees_; break;
    case u'w':
      for (int i = 0; i < Size(alarms_); ++i) out.append(static_cast<VAlarm*>(alarms_->getAt(i))->toString());
      // Alarms make their text themselves, so this case returns at once instead of reaching the
      // shared output below.
      return out;
    default: return out;
  }
  if (single) ICalProperty::propertyToString(single, dateFormat, out);
  else if (list) ICalProperty::propertiesToString(list, dateFormat, out);
  return out;
}

// ---- expansion

bool TimeBasedEvent::isExpandable() {
  // A component with a valid recurrence id stands for one occurrence and is never expanded again.
  // This matters for the results of expandInstances, which are clones and still carry the rules of
  // their master.
  if (recurrenceId_ && getRecurrenceId().isValid()) return false;
  return Size(rRule_) > 0 || Size(rDate_) > 0;
}

// Cuts RDATE or EXDATE values into single texts and adds heap copies to out, which the caller has
// to free. With exdates set, pieces must pass the date-time test; for RDATE, periods and plain
// dates are accepted too. Other pieces are dropped without a message.
void TimeBasedEvent::dateTexts(const CalvixPtrArray* list, CalvixPtrArray* timeZones, bool exdates,
                               CalvixPtrArray& out) const {
  for (int i = 0; i < Size(list); ++i) {
    auto* p = static_cast<StandardProperty*>(list->getAt(i));
    UnicodeString tzid;
    int status = 0;
    p->getParameter(K().TZID.text, tzid, status);
    // Status 0 is taken to mean that the property has a TZID. Without one, or with an id that
    // isn't among timeZones, the pieces are passed on as written.
    VTimeZone* zone = status == 0 ? VTimeZone::findByTZID(tzid, timeZones) : nullptr;
    const UnicodeString value = *static_cast<UnicodeString*>(p->getValue());
    int32_t from = 0;
    // The end of the text acts as a last comma, and moving from to one past it ends the loop. With
    // "A,,B", of length 4, the pieces are "A", an empty one that is skipped, and "B"; from is then
    // 5 and the loop stops.
    while (from <= value.length()) {
      int32_t comma = value.indexOf(u',', from);
      if (comma < 0) comma = value.length();
      UnicodeString piece(value, from, comma - from);
      from = comma + 1;
      if (piece.isEmpty()) continue;
      // Periods and plain dates are passed on unchanged, so the zone conversion below applies to
      // date-times alone.
      const bool asIs = !exdates && (CalvixPeriod::isPeriodText(piece) || CalvixDateTime::isDateText(piece));
      if (!asIs && !CalvixDateTime::isDateTimeText(piece)) continue;
      // A local time is rewritten in UTC, so expandAll can read it without knowing the zone: 09:00
      // in a zone two hours ahead of UTC becomes 07:00 UTC.
      if (!asIs && zone && zone->getZone()) {
        CalvixDateTime d(-1.0);
        d.setFromText(piece, zone->getZone());
        piece = d.toISOStringUTC();
      }
      auto* copy = new UnicodeString(piece);
      if (out.add(copy) < 0) delete copy;
    }
  }
}

// Adds a clone for each date of the series to outList, which owns the clones from then on. The
// dates come from CalvixRecurrence::expandAll. Periods in RDATE are collected separately, because
// they also carry the length of their occurrence.
void TimeBasedEvent::expandInstances(CalvixPtrArray& outList, CalvixPtrArray* timeZones) {
  const CalvixDateTime start = getDTStart();
  // Without recurrence properties nothing is added, not even a copy of the master; the caller has
  // to deal with a single occurrence itself.
  if (!rRule_ && !exRule_ && !rDate_ && !exDate_) return;
  CalvixPtrArray rdates, exdates, dates, periods;
  dateTexts(rDate_, timeZones, false, rdates);
  dateTexts(exDate_, timeZones, true, exdates);
  {
    // The series steps in the zone its start was written in.
    const icu::TimeZone* zone = nullptr;
    // The zone is taken from the TZID parameter stored with DTSTART. If that is missing or
    // unknown, zone stays null and expandAll runs without a named zone.
    if (dtStart_) {
      UnicodeString tzid;
      int status = 0;
      static_cast<StandardProperty*>(dtStart_)->getParameter(K().TZID.text, tzid, status);
      if (status == 0)
        if (VTimeZone* z = VTimeZone::findByTZID(tzid, timeZones)) zone = z->getZone();
    }
    // The scope ends with the block, right after expandAll, so the zone doesn't affect the work on
    // the instances below.
    CalvixDateTime::ZoneScope inZone(zone);
    CalvixRecurrence::expandAll(start, rRule_, exRule_, &rdates, &exdates, g_maxInstances, dates, log_);
  }
  // Goes through RDATE a second time to pick out the periods alone. The texts in rdates serve to
  // find the dates; this list lets applyInstanceSpan find the matching end.
  for (int i = 0; i < Size(rDate_); ++i) {
    const UnicodeString value = *static_cast<UnicodeString*>(static_cast<ICalProperty*>(rDate_->getAt(i))->getValue());
    int32_t from = 0;
    while (from <= value.length()) {
      int32_t comma = value.indexOf(u',', from);
      if (comma < 0) comma = value.length();
      UnicodeString piece(value, from, comma - from);
      from = comma + 1;
      if (!piece.isEmpty() && CalvixPeriod::isPeriodText(piece)) {
        auto* copy = new UnicodeString(piece);
        if (periods.add(copy) < 0) delete copy;
      }
    }
  }
  // Taken once from the master, as it is the same for each instance that has no period of its own.
  const double length = instanceLength();
  for (int i = 0; i < dates.getSize(); ++i) {
    const CalvixDateTime d = *static_cast<CalvixDateTime*>(dates.getAt(i));
    // The copy is made before its dates are set, so the start, span and recurrence id set below
    // belong to the clone alone.
    auto* instance = static_cast<TimeBasedEvent*>(clone(log_));
    if (!instance) continue;
    instance->setDTStart(d, nullptr);
    // Has to be set before applyInstanceSpan, which adds the length to originStart_ to work out
    // where the master ends.
    instance->originStart_ = start;
    instance->instanceStart_ = d;
    instance->applyInstanceSpan(d, length, &periods);
    instance->setRecurrenceId(d, nullptr);
    // When the array refuses the instance nobody else owns it, so it is deleted here.
    if (outList.add(instance) < 0) delete instance;
  }
  // These local arrays hold pointers to heap objects, so their contents are freed explicitly
  // before they go out of scope. The instances got their dates by value from d and don't refer to
  // them.
  CalvixRecurrence::deleteDates(dates);
  CalvixRecurrence::deleteStrings(rdates);
  CalvixRecurrence::deleteStrings(exdates);
  CalvixRecurrence::deleteStrings(periods);
}

// ---- handlers of the shared group

namespace {

// Parameter test, then the repetition warning for a filled single slot.
void Check(TimeBasedEvent& t, bool parametersOk, const UnicodeString& line, bool filled, const CalvixKeyword& name,
           CalvixLog* log) {
  // Both tests only produce warnings, so without a log there is nothing to do. The handlers store
  // the value in either case, and a repeated single property replaces the earlier one.
  if (!log) return;
  if (!parametersOk) log->logError(InvalidParameters, Source(), line, 100);
  // The handler has to call Check before its setter. Afterwards the slot would always be filled,
  // and the first occurrence would be reported as a duplicate.
  if (filled) log->logError(DuplicateProperty, Source(), name.text, 100);
  (void)t;
}

bool Names(const CalvixPtrArray* parameters, const CalvixAtomList& names) {
  return ICalProperty::checkParameterNames(parameters, names);
}

}  // namespace

// The handlers share one shape: get the component, run Check for warnings, then store value and
// parameters. Properties that may be repeated pass false for filled; single ones pass their slot,
// which counts as filled when it isn't null.
void TimeBasedEvent::HandleAttach(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                  CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, ICalProperty::checkParameters(parameters, P().AttachParameters, P().AttachValueTypes), line, false,
        K().ATTACH, t.log_);
  t.addAttach(value, parameters);
}

void TimeBasedEvent::HandleAttendee(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                    CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  auto* attendee = new Attendee(t.getType(), t.log_);
  attendee->parse(value, parameters);
  // Unlike most properties here, an attendee that can't be used is not stored. The line is logged
  // and kept in a REQUEST-STATUS note instead, so the fact travels with the component.
  if (attendee->isValid()) {
    t.addAttendee(attendee);
    return;
  }
  delete attendee;
  if (t.log_) t.log_->logError(InvalidAttendee, 200);
  UnicodeString note(CalvixStatusTable::instance().invalidPropertyIgnored);
  note.append(u". ").append(line);
  t.addRequestStatus(note, nullptr);
}

void TimeBasedEvent::HandleCategories(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                      CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, P().LanguageParameter), line, false, K().CATEGORIES, t.log_);
  t.addCategories(value, parameters);
}

void TimeBasedEvent::HandleClass(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                 CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, t.class_, K().CLASS, t.log_);
  t.setClass(value, parameters);
}

void TimeBasedEvent::HandleComment(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                   CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, P().TextParameters), line, false, K().COMMENT, t.log_);
  t.addComment(value, parameters);
}

void TimeBasedEvent::HandleContact(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                   CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, P().TextParameters), line, false, K().CONTACT, t.log_);
  t.addContact(value, parameters);
}

void TimeBasedEvent::HandleCreated(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                   CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, t.created_, K().CREATED, t.log_);
  // The parameters are needed twice: readDateTime uses them together with timeZones to interpret
  // the value, and they are then stored with it.
  t.setCreated(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

void TimeBasedEvent::HandleDescription(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                       CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, P().TextParameters), line, t.description_, K().DESCRIPTION, t.log_);
  t.setDescription(value, parameters);
}

void TimeBasedEvent::HandleDTStart(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                   CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  TimeBasedEvent& t = T(c);
  Check(t, ICalProperty::checkParameters(parameters, P().DateTimeParameters, P().DateValueTypes), line, t.dtStart_,
        K().DTSTART, t.log_);
  const UnicodeString type = ICalParameter::findValue(K().VALUE.text, parameters);
  bool fits;
  // The text of the value decides whether the component is all-day, not the VALUE parameter. A
  // plain date sent with VALUE=DATE-TIME still sets allDay_ to true and is reported as a mismatch
  // below.
  if (CalvixDateTime::isDateText(value)) {
    fits = type.isEmpty() || type == K().DATE.text;
    t.allDay_ = true;
  } else {
    fits = type.isEmpty() || type == K().DATE_TIME.text;
    t.allDay_ = false;
  }
  // Just a warning; the start is stored in either case.
  if (!fits) t.logError(ValueTypeMismatch, Source(), line, 100);
  // The parameters have to be stored along with the value, as expandInstances later reads TZID
  // from them to find the zone of the series.
  t.setDTStart(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

void TimeBasedEvent::HandleDTStamp(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                   CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, t.dtStamp_, K().DTSTAMP, t.log_);
  t.setDTStamp(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

void TimeBasedEvent::HandleExDate(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                  CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, ICalProperty::checkParameters(parameters, P().DateTimeParameters, P().DateValueTypes), line, false,
        K().EXDATE, t.log_);
  // The value isn't examined here. Dates that can't be read are dropped later in dateTexts, when
  // the series is expanded.
  t.addExDate(value, parameters);
}

void TimeBasedEvent::HandleExRule(ICalComponent& c, const UnicodeString& line, const UnicodeString&,
                                  CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, false, K().EXRULE, t.log_);
  // Stores the full line and not the value, which is why the value parameter has no name. The rule
  // is needed as a line both for writing it back and for expandAll.
  t.addExRule(line);
}

void TimeBasedEvent::HandleLastModified(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                        CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, t.lastModified_, K().LAST_MODIFIED, t.log_);
  t.setLastModified(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

void TimeBasedEvent::HandleOrganizer(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                     CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, P().SentByParameter), line, t.organizer_, K().ORGANIZER, t.log_);
  // Goes through setOrganizer, so that a new slot gets a CalvixOrganizer and not a plain text
  // property.
  t.setOrganizer(value, parameters);
}

void TimeBasedEvent::HandleRDate(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                 CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, ICalProperty::checkParameters(parameters, P().DateTimeParameters, P().RDateValueTypes), line, false,
        K().RDATE, t.log_);
  // Kept as raw text, since one value may mix dates, date-times and periods. expandInstances sorts
  // them out.
  t.addRDate(value, parameters);
}

void TimeBasedEvent::HandleRRule(ICalComponent& c, const UnicodeString& line, const UnicodeString&,
                                 CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, false, K().RRULE, t.log_);
  t.addRRule(line);
}

void TimeBasedEvent::HandleRecurrenceId(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                        CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  TimeBasedEvent& t = T(c);
  Check(t, true, line, t.recurrenceId_, K().RECURRENCE_ID, t.log_);
  // Read in the zone it names, as DTSTART is, so that it finds the
  // occurrence of the series it replaces.
  const CalvixDateTime d = VTimeZone::readDateTime(value, timeZones, parameters);
  // An id that can't be read is left out altogether. The component then has no recurrence id
  // unless an earlier line gave one, and isExpandable treats it as a master.
  if (d.isValid()) t.setRecurrenceId(d, parameters);
}

void TimeBasedEvent::HandleRelatedTo(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                     CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, P().RelTypeParameter), line, false, K().RELATED_TO, t.log_);
  t.addRelatedTo(value, parameters);
}

void TimeBasedEvent::HandleRequestStatus(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                         CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, P().LanguageParameter), line, false, K().REQUEST_STATUS, t.log_);
  t.addRequestStatus(value, parameters);
}

void TimeBasedEvent::HandleSequence(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                    CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, t.sequence_, K().SEQUENCE, t.log_);
  bool nonDigit = false;
  const int32_t n = CalvixParseNumber(value, nonDigit);
  // A number with other characters in it is refused, and the slot keeps what it had. If there was
  // no earlier SEQUENCE, selfCheck later sets 0.
  if (nonDigit) {
    t.logError(InvalidNumber, Source(), K().SEQUENCE.text, value, 200);
    return;
  }
  t.setSequence(n, parameters);
}

void TimeBasedEvent::HandleStatus(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                  CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, t.status_, K().STATUS, t.log_);
  // Accepts whatever text comes in. Which values are allowed is decided in checkStatus, from the
  // list its caller passes.
  t.setStatus(value, parameters);
}

void TimeBasedEvent::HandleSummary(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                   CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, P().LanguageParameter), line, t.summary_, K().SUMMARY, t.log_);
  t.setSummary(value, parameters);
}

void TimeBasedEvent::HandleUID(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                               CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, t.uid_, K().UID, t.log_);
  t.setUID(value, parameters);
}

void TimeBasedEvent::HandleURL(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                               CalvixPtrArray* parameters, CalvixPtrArray*) {
  TimeBasedEvent& t = T(c);
  Check(t, Names(parameters, kNoParameters), line, t.url_, K().URL, t.log_);
  t.setURL(value, parameters);
}

// ---- iTIP messages and instance ends, shared by the three types ------------------

namespace {
UnicodeString Built(TimeBasedEvent& c, const UnicodeString* TimeBasedEvent::MessagePatterns::*which,
                    const UnicodeString& filter = UnicodeString()) {
  // The component supplies its table of patterns, and which names the member to use from it, so
  // one helper serves the message methods below. A component that has no table gives an empty
  // text.
  const TimeBasedEvent::MessagePatterns* p = c.messagePatterns();
  return p ? c.formatWithPattern(*(p->*which), filter, false) : UnicodeString();
}
}  // namespace

UnicodeString TimeBasedEvent::cancelMessage() {
  // Tested before the status is touched, so that a component without patterns isn't marked as
  // cancelled for a message that can't be written.
  if (!messagePatterns()) return UnicodeString();
  // This is a lasting change to the component: its status stays CANCELLED after the message is
  // made, and later messages that include the status show it.
  setStatus(K().CANCELLED.text, nullptr);
  return Built(*this, &MessagePatterns::cancel);
}
UnicodeString TimeBasedEvent::requestMessage() { return Built(*this, &MessagePatterns::request); }
UnicodeString TimeBasedEvent::requestMessageNoRid() { return Built(*this, &MessagePatterns::requestNoRid); }
UnicodeString TimeBasedEvent::counterMessage() { return Built(*this, &MessagePatterns::counter); }
UnicodeString TimeBasedEvent::declineCounterMessage() { return Built(*this, &MessagePatterns::declineCounter); }
UnicodeString TimeBasedEvent::addMessage() { return Built(*this, &MessagePatterns::add); }
UnicodeString TimeBasedEvent::refreshMessage(const UnicodeString& f) {
  return Built(*this, &MessagePatterns::refresh, f);
}
UnicodeString TimeBasedEvent::allMessage() { return Built(*this, &MessagePatterns::all); }
UnicodeString TimeBasedEvent::replyMessage(const UnicodeString& f) { return Built(*this, &MessagePatterns::reply, f); }
UnicodeString TimeBasedEvent::publishMessage() { return Built(*this, &MessagePatterns::publish); }
UnicodeString TimeBasedEvent::publishMessageNoRid() { return Built(*this, &MessagePatterns::publishNoRid); }

// Works out where an instance ends. A valid period that begins at the same moment as the instance
// sets its length; otherwise the length of the master is used. originStart_ must be set
// beforehand, and periods may be null.
void TimeBasedEvent::applyInstanceSpan(const CalvixDateTime& start, double length, const CalvixPtrArray* periods) {
  // The value -1 means that no period matched. It can't be 0, because a period of zero length is a
  // match and must win over the length of the master.
  double best = -1;
  for (int i = 0; periods && i < periods->getSize(); ++i) {
    CalvixPeriod period;
    period.setText(*static_cast<const UnicodeString*>(periods->getAt(i)));
    // Start times are compared as points in time, so the form in which the period was written
    // doesn't matter.
    if (!period.isValid() || period.getStart().getTime() != start.getTime()) continue;
    const double span = period.getEndingTime().getTime() - period.getStart().getTime();
    // When several periods begin together the longest wins: with one of one hour and one of two
    // hours at 09:00, the instance ends at 11:00.
    if (span > best) best = span;
  }
  // Passes the end of the instance and the end of the master. With a master from 09:00 to 10:00
  // and an instance at 09:00 the next day, without a period, these are 10:00 the next day and
  // 10:00 on the first day.
  setInstanceSpanEnd(CalvixDateTime(start.getTime() + (best != -1 ? best : length)),
                     CalvixDateTime(originStart_.getTime() + length));
}
