// Free/busy components. Free time is filled with the cursor at the latest
// end seen so far, so a short BUSY period inside a longer BUSY-TENTATIVE
// one never opens a FREE period inside the tentative time.
#include "calendar/objects/calvixvfreebusy.h"

#include <initializer_list>

#include <unicode/uchar.h>

#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixfreebusy.h"
#include "calendar/objects/calvixorganizer.h"
#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixtimebased.h"
#include "calendar/objects/calvixtimezone.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;
using namespace calvix_slots;

namespace {

// Reads, normalises, checks and writes a free/busy component. parse takes lines up to the end of
// the block and sends each property through storeProperty to its handler; rejected lines are noted
// as request statuses. It then calls complete, which derives a missing DTEND and, if there are
// busy times and both dates, rebuilds them as sorted entries of one period each with the gaps
// filled as FREE. isValid applies the rules of the method given to parse. The writing methods
// choose a pattern, and formatChar gives the text for one letter of it.
const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }
const CalvixPatternTable& Patterns() { return CalvixPatternTable::instance(); }
// Passed to checkParameterNames for properties that name no parameters of their own here, such as
// UID or DTSTAMP.
const CalvixAtomList kNoParameters = {{-1, -1, -1, -1}, 0, {nullptr, nullptr, nullptr, nullptr}};

// An unchecked cast: the free/busy handlers must be given a VFreebusy.
VFreebusy& F(ICalComponent& c) { return static_cast<VFreebusy&>(c); }

// Ignores case, so "end:vfreebusy" closes the block and a method of "publish" counts as PUBLISH.
bool Is(const UnicodeString& text, const CalvixKeyword& k) {
  return text.caseCompare(k.text, U_FOLD_CASE_DEFAULT) == 0;
}

bool IsAny(const UnicodeString& text, std::initializer_list<const CalvixKeyword*> keywords) {
  for (const CalvixKeyword* k : keywords)
    if (Is(text, *k)) return true;
  return false;
}

// A null list counts as empty, since a list may not exist before its first entry.
int Size(const CalvixPtrArray* list) { return list ? list->getSize() : 0; }

// Checks neither the list nor the index; callers loop within getSize on a list that they know
// exists.
Freebusy* At(const CalvixPtrArray* list, int i) { return static_cast<Freebusy*>(list->getAt(i)); }

// Null for an entry without periods. After mergeAndSplit each entry holds one period, so the first
// is then the whole entry.
const CalvixPeriod* FirstPeriod(const Freebusy* f) {
  const CalvixPtrArray* p = f->getPeriods();
  return p && p->getSize() > 0 ? static_cast<const CalvixPeriod*>(p->getAt(0)) : nullptr;
}

// The array sort passes pointers to its elements.
int CompareFirstStart(const void* a, const void* b) {
  const int c = Freebusy::compareByFirstStart(*static_cast<Freebusy* const*>(a), *static_cast<Freebusy* const*>(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Lists and properties are cloned, so both objects can be destroyed independently. The log is read
// from other, which keeps the clones independent of when this object's own log_ is initialised.
VFreebusy::VFreebusy(const VFreebusy& other)
    : ICalComponent(other),
      attendees_(CloneList(other.attendees_, other.log_)),
      comment_(CloneList(other.comment_, other.log_)),
      contact_(CloneList(other.contact_, other.log_)),
      dtEnd_(Clone(other.dtEnd_, other.log_)),
      dtStart_(Clone(other.dtStart_, other.log_)),
      dtStamp_(Clone(other.dtStamp_, other.log_)),
      freebusy_(CloneList(other.freebusy_, other.log_)),
      lastModified_(Clone(other.lastModified_, other.log_)),
      organizer_(Clone(other.organizer_, other.log_)),
      requestStatus_(CloneList(other.requestStatus_, other.log_)),
      sequence_(Clone(other.sequence_, other.log_)),
      uid_(Clone(other.uid_, other.log_)),
      url_(Clone(other.url_, other.log_)),
      xLines_(CopyTexts(other.xLines_)),
      log_(other.log_) {}

VFreebusy::~VFreebusy() {
  delete duration_;
  DestroyList(attendees_, false);
  DestroyList(comment_, false);
  DestroyList(contact_, false);
  Destroy(dtEnd_);
  Destroy(dtStart_);
  Destroy(dtStamp_);
  DestroyList(freebusy_, false);
  Destroy(lastModified_);
  Destroy(organizer_);
  DestroyList(requestStatus_, false);
  Destroy(sequence_);
  Destroy(uid_);
  Destroy(url_);
  // The flag is true for this list alone: it holds plain texts, the others hold property objects.
  DestroyList(xLines_, true);
}

// Sets the log on this object first, as the copy constructor takes it from the source. This object
// keeps the new log as well.
ICalComponent* VFreebusy::clone(CalvixLog* log) {
  log_ = log;
  return new VFreebusy(*this);
}

// Returns the OK text when the block ends normally or the input runs out. If another component's
// BEGIN or END cuts the block short, it returns that line, so the caller can go on from it. In
// both cases what was read so far is completed.
UnicodeString& VFreebusy::parse(ICalReader* reader, const UnicodeString& method, UnicodeString& nextLine,
                                CalvixPtrArray* timeZones, bool ignoreBeginError, bool) {
  const CalvixKeywordTable& k = K();
  nextLine = k.OK.text;
  // Without a reader the object stays as it was: the method is not stored and complete is not run.
  if (!reader) return nextLine;
  method_ = method;
  CalvixPtrArray parameters;
  UnicodeString line, name, value;
  for (;;) {
    int status = 0;
    line.remove();
    reader->readFullLine(line, status);
    ICalProperty::trim(line);
    // Both conditions are needed. A last line can arrive together with status 1, and it must still
    // be handled before the loop ends.
    if (status == 1 && line.isEmpty()) break;
    if (line.isEmpty()) continue;
    name.remove();
    value.remove();
    ICalProperty::parseContentLine(line, name, value, &parameters);
    // Upper case is needed for the X- test in storeProperty, which is case-sensitive. Values are
    // compared through Is and keep their case.
    CalvixUpperName(name);
    const bool isBegin = Is(name, k.BEGIN), isEnd = Is(name, k.END);
    if (isEnd && Is(value, k.VFREEBUSY)) break;
    // A missing END is noticed here. A new BEGIN:VFREEBUSY counts as one unless ignoreBeginError
    // is set; a BEGIN or END of another component, or of one with an X- name, counts in either
    // case.
    if ((isBegin && !ignoreBeginError && Is(value, k.VFREEBUSY)) ||
        ((isBegin || isEnd) && (IsAny(value, {&k.VCALENDAR, &k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VTIMEZONE}) ||
                                ICalProperty::isXName(value)))) {
      nextLine = line;
      if (log_) log_->logError(AbruptEnd, k.VFREEBUSY.text, line, 300);
      break;
    }
    storeProperty(line, name, value, &parameters, timeZones);
    // Parameters belong to one line. They are freed before the array is emptied, because removing
    // the pointers first would leave nothing to free them by.
    ICalProperty::deleteParameters(&parameters);
    parameters.removeAll();
  }
  // Needed for the breaks that follow parseContentLine, which skip the cleanup inside the loop.
  ICalProperty::deleteParameters(&parameters);
  parameters.removeAll();
  complete();
  return nextLine;
}

// Tries the handler table first, then keeps an X- property as its raw line, so its parameters
// survive unchanged. Anything else is logged and noted in the component.
void VFreebusy::storeProperty(const UnicodeString& line, const UnicodeString& name, const UnicodeString& value,
                              CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  if (CalvixPropertyHandler handler =
          CalvixPropertyHandlerTable::instance().find(CalvixPropertyHandlerTable::kFreebusy, name)) {
    handler(*this, line, value, parameters, timeZones);
    return;
  }
  if (name.startsWith(UnicodeString(u"X-"))) {
    addXLine(line);
    return;
  }
  if (log_) log_->logError(InvalidPropertyName, K().VFREEBUSY.text, name, 200);
  note(line);
}

// Records an ignored line inside the component as a request status, so it is kept even without a
// log and is written out with the other statuses.
void VFreebusy::note(const UnicodeString& line) {
  UnicodeString text(CalvixStatusTable::instance().invalidPropertyIgnored);
  text.append(u". ").append(line);
  addRequestStatus(text, nullptr);
}

// Logs problems and lets the handler carry on. "filled" must be worked out before the setter runs,
// or a first property would be reported as a duplicate.
void VFreebusy::check(bool parametersOk, const UnicodeString& line, bool filled, const UnicodeString& name) {
  if (!log_) return;
  if (!parametersOk) log_->logError(InvalidParameters, K().VFREEBUSY.text, line, 100);
  if (filled) log_->logError(DuplicateProperty, K().VFREEBUSY.text, name, 100);
}

// Runs once all lines are read, since DTSTART and DURATION may come in either order. A valid DTEND
// wins over DURATION; otherwise a start of 09:00 and a length of 90 minutes give DTEND 10:30.
// Without a start the length is dropped.
void VFreebusy::complete() {
  if (!getDTEnd().isValid()) {
    const CalvixDateTime start = getDTStart();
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
  // Must follow the DTEND step, because filling the gaps needs both ends. A component without any
  // FREEBUSY entry is left alone; otherwise its whole span would be filled as FREE.
  if (Size(freebusy_) > 0 && getDTStart().isValid() && getDTEnd().isValid()) normalizeFreebusy();
  // Also covers a SEQUENCE whose number could not be read, since its handler then leaves the slot
  // empty.
  if (!sequence_) setSequence(0, nullptr);
}

// ---- normalisation

void VFreebusy::sortFreebusy() {
  if (freebusy_) freebusy_->sort(CompareFirstStart);
}

// Regroups the list in four steps: gather entries of the same type, merge the periods in each
// group, make one new entry per period, and drop the groups. The result is ordered by type group
// and not by time, so a caller that needs time order must sort again.
void VFreebusy::mergeAndSplit() {
  if (!freebusy_) return;
  // Sorting first means that the groups form, and take in their entries, in order of first start.
  sortFreebusy();
  for (int i = 0; i < freebusy_->getSize(); ++i) {
    Freebusy* fi = At(freebusy_, i);
    // The index advances only when an entry is kept. After a removal the next entry has moved into
    // position j and must be looked at as well.
    for (int j = i + 1; j < freebusy_->getSize();) {
      Freebusy* fj = At(freebusy_, j);
      if (!Freebusy::sameType(fi, fj)) {
        ++j;
        continue;
      }
      // The periods are read from fj, so this must come before the delete.
      fi->addPeriods(fj->getPeriods());
      delete fj;
      freebusy_->removeAt(j);
    }
  }
  for (int i = 0; i < freebusy_->getSize(); ++i) At(freebusy_, i)->mergePeriods();
  // The count is fixed before new entries are appended, so it marks where the old groups end. Take
  // BUSY, BUSY-TENTATIVE and BUSY entries of one period each: they form two groups, so n is 2. If
  // no periods merge, three new entries go in at positions 2 to 4, and removing the first two
  // leaves just those three.
  const int n = freebusy_->getSize();
  for (int i = 0; i < n; ++i) {
    Freebusy* f = At(freebusy_, i);
    for (int p = 0; p < Size(f->getPeriods()); ++p) {
      auto* one = new Freebusy(log_);
      // The type and the period are all that the new entry takes from its group.
      one->setFBType(f->getFBType());
      one->addPeriod(static_cast<const CalvixPeriod*>(f->getPeriods()->getAt(p)));
      // A negative result means that the list did not take the entry, so it has to be freed here.
      if (freebusy_->add(one) < 0) delete one;
    }
  }
  // The group objects are freed while their slots still point to them; the slots are then removed
  // in one go.
  for (int i = n - 1; i >= 0; --i) delete At(freebusy_, i);
  freebusy_->removeAt(0, n);
}

// Expects entries of one period each, because it looks at the first period alone. With a span of
// 08:00 to 12:00, tentative time 09:00 to 11:00 and busy time 09:30 to 10:00, it adds FREE 08:00
// to 09:00, moves the cursor to 11:00, leaves it there for the busy period, and adds FREE 11:00 to
// 12:00.
void VFreebusy::fillFreeTime() {
  const CalvixDateTime start = getDTStart(), end = getDTEnd();
  if (!start.isValid() || !end.isValid()) return;
  if (!freebusy_) freebusy_ = new CalvixPtrArray;
  sortFreebusy();
  // Appends to the list that is being walked, which works because the loop below uses a count
  // taken beforehand.
  auto addFree = [this](const CalvixDateTime& from, const CalvixDateTime& to) {
    CalvixPeriod period;
    period.setStart(from);
    period.setEnd(to);
    auto* free = new Freebusy(log_);
    free->setFBType(Freebusy::kFree);
    free->addPeriod(&period);
    if (freebusy_->add(free) < 0) delete free;
  };
  CalvixDateTime cursor = start;
  // Taken before any FREE entry is added, so the loop sees just the entries that were sorted
  // above.
  const int n = freebusy_->getSize();
  for (int i = 0; i < n; ++i) {
    const CalvixPeriod* p = FirstPeriod(At(freebusy_, i));
    if (!p) continue;
    // A period that starts exactly at the cursor opens no gap, so no empty FREE period arises.
    // Existing FREE entries move the cursor like any others, so the time they cover is not added
    // twice.
    if (cursor.isBefore(p->getStart())) addFree(cursor, p->getStart());
    const CalvixDateTime periodEnd = p->getEndingTime();
    if (periodEnd.isAfter(cursor)) cursor = periodEnd;
  }
  // Closes the span after the last period. Nothing is added when that period reaches DTEND or runs
  // past it.
  if (cursor.isBefore(end)) addFree(cursor, end);
  sortFreebusy();
}

// The order matters. The first pass gives fillFreeTime the single-period entries it needs, the
// second brings FREE periods that were read together with those just added, and the last sort
// restores time order after the grouping by type.
void VFreebusy::normalizeFreebusy() {
  mergeAndSplit();
  fillFreeTime();
  mergeAndSplit();
  sortFreebusy();
}

// ---- validity and writing

bool VFreebusy::isValid() {
  const CalvixKeywordTable& k = K();
  auto fail = [this](int code) {
    if (log_) log_->logError(code, 300);
    return false;
  };
  const bool stamp = getDTStamp().isValid(), organizer = !getOrganizer().isEmpty(), attendee = Size(attendees_) > 0;
  if (Is(method_, k.PUBLISH)) {
    if (!stamp) return fail(InvalidStamp);
    if (!organizer) return fail(MissingOrganizer);
  } else if (Is(method_, k.REQUEST) || Is(method_, k.REPLY)) {
    const bool reply = Is(method_, k.REPLY);
    if (!stamp) return fail(InvalidStamp);
    if (reply && getUID().isEmpty()) return fail(MissingUID);
    if (!attendee) return fail(MissingAttendee);
    if (!organizer) return fail(MissingOrganizer);
    if (!getDTStart().isValid()) return fail(InvalidStart);
    if (!getDTEnd().isValid()) return fail(InvalidEnd);
    // Compared after both dates are known to be valid. Equal start and end are accepted.
    if (getDTStart().isAfter(getDTEnd())) return fail(EndBeforeStart);
  }
  return true;
}

UnicodeString VFreebusy::toICALString() {
  return formatBlock(*this, K().VFREEBUSY.text, Patterns().vfreebusyAll, UnicodeString(), false);
}

// Uses the method passed in, not the one stored by parse. The filter is handed on for REPLY alone,
// where it limits the output to one attendee; a method without its own pattern gets the full form.
UnicodeString VFreebusy::toICALStringForMethod(const UnicodeString& method, const UnicodeString& filter) {
  const CalvixKeywordTable& k = K();
  if (Is(method, k.PUBLISH))
    return formatBlock(*this, k.VFREEBUSY.text, Patterns().vfreebusyPublish, UnicodeString(), false);
  if (Is(method, k.REQUEST))
    return formatBlock(*this, k.VFREEBUSY.text, Patterns().vfreebusyRequest, UnicodeString(), false);
  if (Is(method, k.REPLY)) return formatBlock(*this, k.VFREEBUSY.text, Patterns().vfreebusyReply, filter, false);
  return toICALString();
}

UnicodeString VFreebusy::toString() { return formatDisplay(*this, Patterns().vfreebusyDisplay); }

// Letters are case-sensitive: U is the UID and u the URL. An unknown letter gives empty text, as
// there is no base class to ask.
UnicodeString VFreebusy::formatChar(char16_t letter, const UnicodeString& filter, bool) {
  const CalvixKeywordTable& k = K();
  UnicodeString out;
  switch (letter) {
    case u'B': return ICalProperty::propertyToICALString(dtStart_, k.DTSTART.text, out);
    case u'C': return ICalProperty::propertyToICALString(dtStamp_, k.DTSTAMP.text, out);
    case u'e': return ICalProperty::propertyToICALString(dtEnd_, k.DTEND.text, out);
    case u'J': return ICalProperty::propertyToICALString(organizer_, k.ORGANIZER.text, out);
    case u'M': return ICalProperty::propertyToICALString(lastModified_, k.LAST_MODIFIED.text, out);
    case u's': return ICalProperty::propertyToICALString(sequence_, k.SEQUENCE.text, out);
    case u'U': return ICalProperty::propertyToICALString(uid_, k.UID.text, out);
    case u'u': return ICalProperty::propertyToICALString(url_, k.URL.text, out);
    case u'H': return ICalProperty::propertiesToICALString(contact_, k.CONTACT.text, out);
    case u'K': return ICalProperty::propertiesToICALString(comment_, k.COMMENT.text, out);
    case u'T': return ICalProperty::propertiesToICALString(requestStatus_, k.REQUEST_STATUS.text, out);
    case u'Y': return ICalProperty::propertiesToICALString(freebusy_, k.FREEBUSY.text, out);
    case u'Z': return ICalProperty::linesToICALString(xLines_, out);
    case u'D':
      // No property object holds the duration, so the line is put together here from the two
      // dates.
      out = k.DURATION.text;
      out.append(u':').append(getDuration().toISOString()).append(k.CRLF.text);
      return out;
    case u'v':
      // An empty filter writes all attendees. Otherwise the one with that address is written, and
      // an address that is not found gives no ATTENDEE line.
      if (filter.isEmpty()) return ICalProperty::propertiesToICALString(attendees_, k.ATTENDEE.text, out);
      if (Attendee* a = findAttendee(filter)) ICalProperty::propertyToICALString(a, k.ATTENDEE.text, out);
      return out;
    default: return out;
  }
}

// Gives display text without property names. Letters not listed here produce nothing.
UnicodeString VFreebusy::toStringChar(char16_t letter, const UnicodeString& dateFormat) {
  UnicodeString out;
  switch (letter) {
    case u'B': return ICalProperty::propertyToString(dtStart_, dateFormat, out);
    case u'C': return ICalProperty::propertyToString(dtStamp_, dateFormat, out);
    case u'e': return ICalProperty::propertyToString(dtEnd_, dateFormat, out);
    case u'J': return ICalProperty::propertyToString(organizer_, dateFormat, out);
    case u'M': return ICalProperty::propertyToString(lastModified_, dateFormat, out);
    case u's': return ICalProperty::propertyToString(sequence_, dateFormat, out);
    case u'U': return ICalProperty::propertyToString(uid_, dateFormat, out);
    case u'u': return ICalProperty::propertyToString(url_, dateFormat, out);
    case u'H': return ICalProperty::propertiesToString(contact_, dateFormat, out);
    case u'T': return ICalProperty::propertiesToString(requestStatus_, dateFormat, out);
    case u'v': return ICalProperty::propertiesToString(attendees_, dateFormat, out);
    case u'Y': return ICalProperty::propertiesToString(freebusy_, dateFormat, out);
    case u'D': return getDuration().toDisplayString();
    default: return out;
  }
}

// Takes over the data of another free/busy component with the same UID, and changes nothing when
// it returns false. The UIDs must match exactly, including case, and two components without a UID
// are not treated as the same.
bool VFreebusy::updateComponent(ICalComponent* other) {
  if (!other || other->getType() != kVFreebusy) return false;
  auto* o = static_cast<VFreebusy*>(other);
  const UnicodeString mine = getUID(), theirs = o->getUID();
  if (mine.isEmpty() || theirs.isEmpty() || mine != theirs) return false;
  // Lists are merged, while the single properties below go through replaceProperty. The merged
  // FREEBUSY entries are not normalised in this method.
  mergeProperties(attendees_, o->attendees_, false, false);
  mergeProperties(comment_, o->comment_, false, false);
  mergeProperties(contact_, o->contact_, false, false);
  mergeProperties(freebusy_, o->freebusy_, false, false);
  replaceProperty(dtStart_, o->dtStart_, false);
  replaceProperty(dtEnd_, o->dtEnd_, false);
  replaceProperty(dtStamp_, o->dtStamp_, false);
  replaceProperty(organizer_, o->organizer_, false);
  replaceProperty(sequence_, o->sequence_, false);
  replaceProperty(url_, o->url_, false);
  replaceProperty(lastModified_, o->lastModified_, false);
  mergeStrings(xLines_, o->xLines_, false, false);
  return true;
}

// Ignores case in the UID, unlike updateComponent.
bool VFreebusy::matchesUIDAndSequence(const UnicodeString& uid, int sequence) {
  return getSequence() == sequence && getUID().caseCompare(uid, U_FOLD_CASE_DEFAULT) == 0;
}

// For sorting an array of component pointers: each argument points to an array slot, not to the
// component. The result is reduced to -1, 0 or 1, as in compareByDTStart.
int VFreebusy::compareByUID(const void* a, const void* b) {
  const int8_t c =
      (*static_cast<VFreebusy* const*>(a))->getUID().compare((*static_cast<VFreebusy* const*>(b))->getUID());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int VFreebusy::compareByDTStart(const void* a, const void* b) {
  const int c =
      (*static_cast<VFreebusy* const*>(a))->getDTStart().compareTo((*static_cast<VFreebusy* const*>(b))->getDTStart());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- accessors

UnicodeString VFreebusy::getUID() { return TextOf(uid_); }
// Gives access to the stored text without a copy. The pointer is null without a UID and must not
// be used after the UID property is gone.
const UnicodeString* VFreebusy::uidText() const {
  return uid_ ? static_cast<const UnicodeString*>(uid_->getValue()) : nullptr;
}
int VFreebusy::getSequence() { return IntOf(sequence_); }
CalvixDateTime VFreebusy::getDTStart() const { return DateOf(dtStart_); }
CalvixDateTime VFreebusy::getDTEnd() const { return DateOf(dtEnd_); }
CalvixDateTime VFreebusy::getDTStamp() const { return DateOf(dtStamp_); }
CalvixDateTime VFreebusy::getLastModified() const { return DateOf(lastModified_); }
void VFreebusy::setDTStart(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(dtStart_, ICalProperty::kDateTime, &v, p);
}
void VFreebusy::setDTEnd(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(dtEnd_, ICalProperty::kDateTime, &v, p);
}
void VFreebusy::setDTStamp(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(dtStamp_, ICalProperty::kDateTime, &v, p);
}
void VFreebusy::setLastModified(const CalvixDateTime& v, const CalvixPtrArray* p) {
  SetValue(lastModified_, ICalProperty::kDateTime, &v, p);
}
void VFreebusy::stampNow() { setDTStamp(CalvixDateTime(), nullptr); }
// Stored as DTEND, so DTSTART must be set first. Moving the start later changes the length and
// leaves the end in place.
void VFreebusy::setDuration(const CalvixDuration& d) {
  CalvixDateTime end = getDTStart();
  end.add(d);
  setDTEnd(end, nullptr);
}
CalvixDuration VFreebusy::getDuration() const {
  const CalvixDateTime start = getDTStart(), end = getDTEnd();
  // Without both dates there is no length, and this invalid duration stands for that.
  if (!start.isValid() || !end.isValid()) return CalvixDuration(-1, -1, -1, -1, -1, -1, 0, false);
  return start.difference(end);
}
UnicodeString VFreebusy::getOrganizer() const { return TextOf(organizer_); }
void VFreebusy::setOrganizer(const UnicodeString& v, const CalvixPtrArray* p) {
  // Made as a CalvixOrganizer, so it does not go through SetValue like the other single
  // properties. A later call reuses the same object.
  if (!organizer_) organizer_ = new CalvixOrganizer(log_);
  organizer_->setValue(&v);
  organizer_->setParameters(p);
}
void VFreebusy::setUID(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(uid_, ICalProperty::kString, &v, p);
}
void VFreebusy::setURL(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(url_, ICalProperty::kString, &v, p);
}
UnicodeString VFreebusy::getURL() const { return TextOf(url_); }
void VFreebusy::setSequence(int v, const CalvixPtrArray* p) {
  // SetValue reads the number through its address, so its type must match kInteger.
  int32_t n = v;
  SetValue(sequence_, ICalProperty::kInteger, &n, p);
}
void VFreebusy::addComment(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(comment_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void VFreebusy::addContact(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(contact_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
void VFreebusy::addRequestStatus(const UnicodeString& v, const CalvixPtrArray* p) {
  Append(requestStatus_, ICalProperty::makeProperty(ICalProperty::kString, &v, p));
}
// The component takes ownership of the attendee and frees it in the destructor, so callers pass a
// heap object and must not delete it. The same holds for addFreebusy.
void VFreebusy::addAttendee(Attendee* a) { Append(attendees_, a); }
void VFreebusy::addFreebusy(Freebusy* f) { Append(freebusy_, f); }
void VFreebusy::addXLine(const UnicodeString& line) { AppendText(xLines_, line); }
Attendee* VFreebusy::findAttendee(const UnicodeString& address) const {
  return attendees_ ? Attendee::find(attendees_, address) : nullptr;
}
void VFreebusy::removeAllFreebusy() { DestroyList(freebusy_, false); }

// ---- handlers of the free/busy group

void VFreebusy::HandleAttendee(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                               CalvixPtrArray* parameters, CalvixPtrArray*) {
  // An attendee is parsed into its own object first, so that a bad one can be thrown away before
  // it reaches the list. The line is then kept as a request status.
  VFreebusy& f = F(c);
  auto* a = new Attendee(kVFreebusy, f.log_);
  a->parse(value, parameters);
  if (a->isValid()) {
    f.addAttendee(a);
    return;
  }
  delete a;
  if (f.log_) f.log_->logError(InvalidAttendee, K().VFREEBUSY.text, value, 200);
  f.note(line);
}

void VFreebusy::HandleComment(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                              CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  // COMMENT may occur several times, so no duplicate is ever reported; the same goes for CONTACT
  // and REQUEST-STATUS.
  f.check(ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().TextParameters), line, false,
          K().COMMENT.text);
  f.addComment(value, parameters);
}

void VFreebusy::HandleContact(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                              CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().TextParameters), line, false,
          K().CONTACT.text);
  f.addContact(value, parameters);
}

// The length is held until complete, because DTSTART may still follow. A second DURATION is logged
// and overwrites the first.
void VFreebusy::HandleDuration(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                               CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, kNoParameters), line, f.duration_, K().DURATION.text);
  if (f.duration_) f.duration_->setText(value);
  else f.duration_ = new CalvixDuration(value);
}

void VFreebusy::HandleDTEnd(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                            CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, kNoParameters), line, f.dtEnd_, K().DTEND.text);
  // The parameters and the calendar's time zones go to readDateTime along with the text. They are
  // passed on even if the check above has logged the parameters.
  f.setDTEnd(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

void VFreebusy::HandleDTStart(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                              CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, kNoParameters), line, f.dtStart_, K().DTSTART.text);
  f.setDTStart(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

void VFreebusy::HandleDTStamp(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                              CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, kNoParameters), line, f.dtStamp_, K().DTSTAMP.text);
  f.setDTStamp(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

// Works like HandleAttendee: an entry that fails its own check is deleted and its line noted, so
// the later merging sees valid entries from this path. Sorting waits until complete.
void VFreebusy::HandleFreebusy(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                               CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  auto* fb = new Freebusy(f.log_);
  fb->parse(value, parameters);
  if (fb->isValid()) {
    f.addFreebusy(fb);
    return;
  }
  delete fb;
  if (f.log_) f.log_->logError(InvalidFreebusyProperty, 200);
  f.note(line);
}

void VFreebusy::HandleLastModified(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                   CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  VFreebusy& f = F(c);
  // Tests the stored date and not the slot, so a second line after an unreadable first one is not
  // called a duplicate.
  f.check(ICalProperty::checkParameterNames(parameters, kNoParameters), line, f.getLastModified().isValid(),
          K().LAST_MODIFIED.text);
  f.setLastModified(VTimeZone::readDateTime(value, timeZones, parameters), parameters);
}

void VFreebusy::HandleOrganizer(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().SentByParameter), line,
          f.organizer_, K().ORGANIZER.text);
  f.setOrganizer(value, parameters);
}

void VFreebusy::HandleRequestStatus(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                                    CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, CalvixParameterLists::instance().LanguageParameter), line,
          false, K().REQUEST_STATUS.text);
  f.addRequestStatus(value, parameters);
}

void VFreebusy::HandleSequence(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                               CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, kNoParameters), line, f.sequence_, K().SEQUENCE.text);
  bool nonDigit = false;
  const int32_t n = CalvixParseNumber(value, nonDigit);
  // A bad number leaves an earlier sequence in place; with none, complete sets 0.
  if (nonDigit) {
    if (f.log_) f.log_->logError(InvalidNumber, K().VFREEBUSY.text, K().SEQUENCE.text, value, 200);
    return;
  }
  f.setSequence(n, parameters);
}

void VFreebusy::HandleUID(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                          CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, kNoParameters), line, f.uid_, K().UID.text);
  f.setUID(value, parameters);
}

void VFreebusy::HandleURL(ICalComponent& c, const UnicodeString& line, const UnicodeString& value,
                          CalvixPtrArray* parameters, CalvixPtrArray*) {
  VFreebusy& f = F(c);
  f.check(ICalProperty::checkParameterNames(parameters, kNoParameters), line, f.url_, K().URL.text);
  f.setURL(value, parameters);
}
