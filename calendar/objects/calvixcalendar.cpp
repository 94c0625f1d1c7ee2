// The calendar container. Reading never stops on bad input: every problem
// becomes a log record in the group of the component being read (type 5
// for calendar-level lines) and reading goes on. After reading, recurring
// components are replaced by their instances unless the method is REFRESH
// or DECLINECOUNTER.
#include "calendar/objects/calvixcalendar.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include <unicode/uchar.h>

#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixevent.h"
#include "calendar/objects/calvixfreebusy.h"
#include "calendar/objects/calvixjournal.h"
#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixtimezone.h"
#include "calendar/objects/calvixtodo.h"
#include "calendar/objects/calvixvfreebusy.h"
#include "calendar/services/util/calvixbytes.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;
using namespace calvix_slots;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

// Compares the whole text and ignores case, so "begin" matches BEGIN but "BEGIN " with a trailing
// blank does not; callers trim first where blanks may occur.
bool Is(const UnicodeString& text, const CalvixKeyword& k) {
  return text.caseCompare(k.text, U_FOLD_CASE_DEFAULT) == 0;
}

bool IsAny(const UnicodeString& text, std::initializer_list<const CalvixKeyword*> keywords) {
  for (const CalvixKeyword* k : keywords)
    if (Is(text, *k)) return true;
  return false;
}

// Either case of the X counts. The bare prefix "X-" with nothing after it passes as well.
bool IsXName(const UnicodeString& name) {
  return name.length() >= 2 && (name.charAt(0) == u'X' || name.charAt(0) == u'x') && name.charAt(1) == u'-';
}

// A list pointer stays null until something is stored in it, so loops bounded by this need no null
// test of their own.
int Size(const CalvixPtrArray* list) { return list ? list->getSize() : 0; }

ICalComponent* At(const CalvixPtrArray* list, int i) { return static_cast<ICalComponent*>(list->getAt(i)); }

// The cast is unchecked. Use it on the event, to-do and journal lists; free/busy and time zone
// components are not TimeBasedEvents.
TimeBasedEvent* TB(const CalvixPtrArray* list, int i) { return static_cast<TimeBasedEvent*>(list->getAt(i)); }

// A component of the list other than `instance` stands for the same
// occurrence of the same item.
bool IsOverridden(const CalvixPtrArray* list, TimeBasedEvent* instance) {
  const UnicodeString uid = instance->getUID();
  const double at = instance->getRecurrenceId().getTime();
  for (int i = 0; i < Size(list); ++i) {
    TimeBasedEvent* c = TB(list, i);
    // The property is tested first because a component without a recurrence id, such as the series
    // master still in the list, must not count as an occurrence. Components without a UID are not
    // taken for the same item, even at equal times.
    if (c != instance && c->getRecurrenceIdProperty() && c->getRecurrenceId().isValid() &&
        c->getRecurrenceId().getTime() == at && !uid.isEmpty() && c->getUID() == uid)
      return true;
  }
  return false;
}

// Frees the components as well as the array and nulls the caller's pointer. The list must
// therefore own what it holds; a query result, which borrows its components, must not come here.
void DestroyComponents(CalvixPtrArray*& list) {
  if (!list) return;
  for (int i = list->getUpperBound(); i >= 0; --i) delete At(list, i);
  delete list;
  list = nullptr;
}

// Null for a time zone, which addComponent therefore treats separately. The range test relies on
// event, to-do and journal having adjoining type codes.
const UnicodeString* UidOf(ICalComponent* c) {
  const int type = c->getType();
  if (type >= ICalComponent::kVEvent && type <= ICalComponent::kVJournal)
    return static_cast<TimeBasedEvent*>(c)->uidText();
  if (type == ICalComponent::kVFreebusy) return static_cast<VFreebusy*>(c)->uidText();
  return nullptr;
}

// The position in the table is the method code: 0 is PUBLISH, 4 is REFRESH, 7 is ADD. The order
// must agree with the constants method_ is compared with, such as kRefresh, and a new entry needs
// the bound 8 raised here and in methodCode.
const CalvixKeyword* MethodKeyword(int code) {
  const CalvixKeywordTable& k = K();
  static const CalvixKeyword* const kMethods[] = {&k.PUBLISH, &k.REQUEST, &k.REPLY,          &k.CANCEL,
                                                  &k.REFRESH, &k.COUNTER, &k.DECLINECOUNTER, &k.ADD};
  return code >= 0 && code < 8 ? kMethods[code] : nullptr;
}

}  // namespace

// The calendar owns its components, its three property objects and the X- lines. The log is
// borrowed and is not deleted here.
ZQCalendar::~ZQCalendar() {
  DestroyComponents(events_);
  DestroyComponents(freebusys_);
  DestroyComponents(journals_);
  DestroyComponents(todos_);
  DestroyComponents(timeZones_);
  Destroy(calScale_);
  Destroy(prodId_);
  Destroy(version_);
  DestroyList(xLines_, true);
}

ZQCalendar* ZQCalendar::clone(CalvixLog* log) {
  // The source calendar switches to the given log too, so its own later messages go there.
  log_ = log;
  auto* copy = new ZQCalendar(log);
  copy->method_ = method_;
  for (int type = kEvents; type <= kTimeZones; ++type) {
    const CalvixPtrArray* mine = list(type);
    // A list that is null here stays null in the copy.
    if (!mine) continue;
    CalvixPtrArray*& theirs = copy->slot(type);
    theirs = new CalvixPtrArray;
    for (int i = 0; i < mine->getSize(); ++i) {
      ICalComponent* c = At(mine, i)->clone(nullptr);
      // A negative result from add means the copy was not stored; nothing else would own it then,
      // so it is deleted at once.
      if (c && theirs->add(c) < 0) delete c;
    }
  }
  copy->xLines_ = CopyTexts(xLines_);
  copy->calScale_ = Clone(calScale_, log);
  copy->version_ = Clone(version_, log);
  copy->prodId_ = Clone(prodId_, log);
  return copy;
}

// Returns a reference to the member itself, so that clone and addComponent can create a missing
// list in place. An unknown type ends up at the time zones, whereas list() gives null for it, so
// check the type before calling.
CalvixPtrArray*& ZQCalendar::slot(int listType) {
  switch (listType) {
    case kEvents: return events_;
    case kTodos: return todos_;
    case kJournals: return journals_;
    case kFreebusys: return freebusys_;
    default: return timeZones_;
  }
}

CalvixPtrArray* ZQCalendar::list(int listType) const {
  switch (listType) {
    case kEvents: return events_;
    case kTodos: return todos_;
    case kJournals: return journals_;
    case kFreebusys: return freebusys_;
    case kTimeZones: return timeZones_;
    default: return nullptr;
  }
}

// The hash is worked out once and shared by the comparisons. Null means no component class has
// this name: parse skips an X- block whole, while the lines inside another unknown block are read
// like calendar-level lines.
ICalComponent* ZQCalendar::makeComponent(const UnicodeString& name, CalvixLog* log) {
  const CalvixKeywordTable& k = K();
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  if (k.VEVENT.matches(name, hash)) return new VEvent(log);
  if (k.VTODO.matches(name, hash)) return new VTodo(log);
  if (k.VJOURNAL.matches(name, hash)) return new VJournal(log);
  if (k.VFREEBUSY.matches(name, hash)) return new VFreebusy(log);
  if (k.VTIMEZONE.matches(name, hash)) return new VTimeZone(log);
  return nullptr;
}

// The text that ties a component to its log group: the UID, or the TZID for a time zone. parse
// stores it with the group and errorsFor looks it up again, so both must use this method. The
// result is a copy and outlives the component.
UnicodeString ZQCalendar::identityOf(ICalComponent* c) {
  if (!c) return UnicodeString();
  const int type = c->getType();
  if (type >= ICalComponent::kVEvent && type <= ICalComponent::kVFreebusy) return c->getUID();
  if (type == ICalComponent::kVTimeZone) return static_cast<VTimeZone*>(c)->getTZID();
  return UnicodeString();
}

// The result decides ownership. True means a component already held took the update, and the
// caller still owns `component` and has to delete it. False, with a valid listType, means the list
// now owns it, or that it was deleted because add failed; do not touch it afterwards.
bool ZQCalendar::addComponent(ICalComponent* component, int listType) {
  if (!component) return false;
  bool taken = false;
  const int own = component->getType();
  if (own >= kEvents && own <= kTimeZones) {
    // The search for a component to update goes by the component's own type; listType matters just
    // for where a new one is stored.
    const CalvixPtrArray* same = list(own);
    // A component with another UID, or with none, never takes an update,
    // so only those holding the same UID are asked.
    const UnicodeString* uid = UidOf(component);
    for (int i = 0; i < Size(same); ++i) {
      ICalComponent* held = At(same, i);
      if (own != kTimeZones) {
        const UnicodeString* other = UidOf(held);
        if (!uid || !other || *uid != *other) continue;
      }
      // The loop does not stop at the first taker: several held components can share one UID, as
      // the instances of a series do, and every one of them is offered the update. Time zones have
      // no UID here, so all of them are asked.
      if (held->updateComponent(component)) taken = true;
    }
  }
  if (taken) return true;
  if (listType < kEvents || listType > kTimeZones) return false;
  CalvixPtrArray*& target = slot(listType);
  if (!target) target = new CalvixPtrArray;
  if (target->add(component) < 0) delete component;
  return false;
}

// ---- reading

void ZQCalendar::parse(ICalReader* reader, const UnicodeString&, bool) {
  if (!reader) return;
  const CalvixKeywordTable& k = K();
  CalvixPtrArray parameters;
  UnicodeString line, name, value, componentName, nextLine;
  bool pending = false;
  for (;;) {
    // `pending` means that the BEGIN line of the next component has already been consumed, by the
    // previous component or by skipXBlock. Its name is then in componentName, and reading another
    // line would lose that component.
    if (!pending) {
      int status = 0;
      line.remove();
      reader->readFullLine(line, status);
      ICalProperty::trim(line);
      // Both conditions are needed: a last line without a line break can arrive together with the
      // end status and must still be handled, while an empty line in the middle of the text is
      // just passed over.
      if (status == 1 && line.isEmpty()) break;
      name.remove();
      value.remove();
      ICalProperty::parseContentLine(line, name, value, &parameters);
      if (line.isEmpty()) {
        ICalProperty::deleteParameters(&parameters);
        parameters.removeAll();
        continue;
      }
      // Reading stops here, so text after the calendar's end is left in the reader.
      if (Is(name, k.END) && Is(value, k.VCALENDAR)) break;
      if (!Is(name, k.BEGIN)) {
        if (log_) log_->setGroupType(5);
        storeCalendarProperty(line, name, value, &parameters);
        ICalProperty::deleteParameters(&parameters);
        parameters.removeAll();
        continue;
      }
      ICalProperty::deleteParameters(&parameters);
      parameters.removeAll();
      // BEGIN:VCALENDAR also comes through here. It matches no component and is no X- name, so the
      // loop simply goes on to the next line.
      componentName = value;
    }
    pending = false;
    if (ICalComponent* c = makeComponent(componentName, log_)) {
      // The group has to be open before the component reads its lines, so that what it logs lands
      // in its own group.
      if (log_) log_->startGroup();
      nextLine.remove();
      // The component sees the method and the time zones read so far. A METHOD line or a VTIMEZONE
      // further down the text comes too late for this call.
      c->parse(reader, methodName(method_), nextLine, timeZones_, false, false);
      // Type and identity are taken before addComponent, which may delete the component; the log
      // calls below must use these copies and not `c`.
      const int type = c->getType();
      const UnicodeString identity = identityOf(c);
      if (c->isValid()) {
        const bool taken = addComponent(c, type);
        if (log_) {
          log_->setGroupType(type);
          log_->setGroupValid(true);
          log_->setGroupUID(identity);
        }
        if (taken) delete c;
      } else {
        if (log_) {
          // An invalid component is filed under type 5 and not under its own type, so its messages
          // turn up among the calendar's and errorsFor does not match them by component type.
          log_->setGroupType(5);
          log_->setGroupValid(false);
          log_->setGroupUID(identity);
          log_->logError(InvalidComponent, 300);
        }
        delete c;
      }
      if (nextLine.caseCompare(k.OK.text, U_FOLD_CASE_DEFAULT) != 0 && nextLine.startsWith(k.BEGIN_COLON.text)) {
        // Six is the length of "BEGIN:", so "BEGIN:VTODO" leaves "VTODO" as the next name.
        componentName.setTo(nextLine, 6);
        pending = true;
      }
    }
    // This looks at the name as it stands now. If the component just read stopped at the BEGIN of
    // an X- block, componentName has already changed and the block is skipped in this same round.
    if (IsXName(componentName)) skipXBlock(reader, componentName, pending);
  }
  // Leaving the loop at END:VCALENDAR skips the clean-up inside it, so the parameters of that line
  // are still in the array.
  ICalProperty::deleteParameters(&parameters);
  parameters.removeAll();
  // Expansion waits for the whole text, because a separately given occurrence may follow its
  // series and has to be in the list before IsOverridden looks for it.
  expandRecurrences();
}

// An X- block is skipped whole. A skip that reaches its own END or the end
// of the text leaves nothing pending, so the reader always moves on.
void ZQCalendar::skipXBlock(ICalReader* reader, UnicodeString& componentName, bool& pending) {
  const CalvixKeywordTable& k = K();
  // Cleared on entry because the caller may have just set it for this very block, whose BEGIN line
  // is now being dealt with.
  pending = false;
  if (log_) {
    log_->startGroup();
    log_->setGroupType(5);
    log_->logError(IgnoredXComponent, k.ZQCalendar.text, componentName, 200);
  }
  CalvixPtrArray parameters;
  UnicodeString line, name, value;
  for (;;) {
    int status = 0;
    line.remove();
    reader->readFullLine(line, status);
    if (status == 1 && line.isEmpty()) break;
    name.remove();
    value.remove();
    ICalProperty::parseContentLine(line, name, value, &parameters);
    ICalProperty::deleteParameters(&parameters);
    parameters.removeAll();
    // Without the trim, a blank after the name in the END line would hide the end of the block.
    ICalProperty::trim(value);
    const bool isEnd = Is(name, k.END), isBegin = Is(name, k.BEGIN);
    if (isEnd && value.caseCompare(componentName, U_FOLD_CASE_DEFAULT) == 0) break;
    // The block was not closed before something else began or the calendar ended. That line is
    // already consumed, so its name is handed back as pending. With BEGIN:X-A followed by
    // BEGIN:VEVENT, the caller goes on with "VEVENT" and the event is kept.
    if ((isEnd && Is(value, k.VCALENDAR)) ||
        (isBegin && (IsAny(value, {&k.VCALENDAR, &k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY, &k.VTIMEZONE}) ||
                     IsXName(value)))) {
      if (log_) log_->logError(AbruptEnd, k.ZQCalendar.text, line, 300);
      componentName = value;
      pending = true;
      break;
    }
  }
}

void ZQCalendar::expandRecurrences() {
  if (method_ == kRefresh || method_ == kDeclineCounter) return;
  for (int type = kEvents; type <= kJournals; ++type) {
    CalvixPtrArray* l = list(type);
    // Walking from the end keeps the index right while the list changes: instances are added
    // behind position i and the master is taken out at i, so the positions still to visit do not
    // move and new instances are not expanded again.
    for (int i = Size(l) - 1; i >= 0; --i) {
      TimeBasedEvent* master = TB(l, i);
      if (!master->isExpandable()) continue;
      CalvixPtrArray instances;
      master->expandInstances(instances, timeZones_);
      // Each instance ends up either owned by the list or deleted. One that is overridden is not
      // even offered to addComponent, so it cannot update the component that replaces it.
      for (int j = 0; j < instances.getSize(); ++j) {
        auto* instance = static_cast<TimeBasedEvent*>(At(&instances, j));
        // An occurrence the text gives on its own (moved, renamed) stands
        // as given; the series' copy of it goes.
        if (IsOverridden(list(type), instance) || addComponent(instance, type)) delete instance;
      }
      l = list(type);
      // The master is unlinked before it is deleted, so the list holds no dangling pointer. It
      // goes even if no instance was added.
      l->remove(master);
      delete master;
    }
  }
}

// True means the property name was recognised, not that the value was good: a METHOD with an
// unknown value is logged and still gives true. Parameters on the four known properties are
// logged, but do not stop the value from being stored.
bool ZQCalendar::storeCalendarProperty(const UnicodeString& line, const UnicodeString& name, const UnicodeString& value,
                                       CalvixPtrArray* parameters) {
  const CalvixKeywordTable& k = K();
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  const bool version = k.VERSION.matches(name, hash), prodId = k.PRODID.matches(name, hash),
             calScale = k.CALSCALE.matches(name, hash), method = k.METHOD.matches(name, hash);
  if (version || prodId || calScale || method) {
    if (Size(parameters) > 0 && log_) log_->logError(InvalidParameters, k.VCALENDAR.text, line, 100);
    if (version) {
      setVersion(value, parameters);
    } else if (prodId) {
      setProdId(value, parameters);
    } else if (calScale) {
      // Another calendar scale is reported and stored all the same, so it is written out again as
      // it was read.
      if (!k.GREGORIAN.matches(value) && log_) log_->logError(InvalidPropertyValue, k.VCALENDAR.text, name, value, 200);
      setCalScale(value, parameters);
    } else {
      const int code = methodCode(value);
      if (code < 0) {
        if (log_) log_->logError(InvalidPropertyValue, k.VCALENDAR.text, name, value, 200);
      } else {
        // The last valid METHOD wins: PUBLISH followed by REQUEST logs a duplicate and leaves code
        // 1. An unknown value leaves the earlier method in place.
        if (method_ >= 0 && log_) log_->logError(DuplicateProperty, k.VCALENDAR.text, name, value, 100);
        method_ = code;
      }
    }
    return true;
  }
  if (IsXName(name)) {
    // The line is kept whole, parameters included, which is why the caller may free the parsed
    // parameters right after this.
    AppendText(xLines_, line);
    return true;
  }
  if (log_) log_->logError(InvalidPropertyName, k.VCALENDAR.text, name, 200);
  return false;
}

// ---- properties

UnicodeString ZQCalendar::getCalScale() const { return TextOf(calScale_); }
UnicodeString ZQCalendar::getVersion() const { return TextOf(version_); }
UnicodeString ZQCalendar::getProdId() const { return TextOf(prodId_); }
void ZQCalendar::setCalScale(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(calScale_, ICalProperty::kString, &v, p);
}
void ZQCalendar::setVersion(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(version_, ICalProperty::kString, &v, p);
}
void ZQCalendar::setProdId(const UnicodeString& v, const CalvixPtrArray* p) {
  SetValue(prodId_, ICalProperty::kString, &v, p);
}

// The lookup runs over the same table that methodName uses, so codes and names convert both ways.
// -1 stands for an unknown name. The result of MethodKeyword is used without a null test, so the
// bound must not exceed the table.
int ZQCalendar::methodCode(const UnicodeString& name) {
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  for (int code = 0; code < 8; ++code)
    if (MethodKeyword(code)->matches(name, hash)) return code;
  return -1;
}

UnicodeString ZQCalendar::methodName(int code) {
  const CalvixKeyword* k = MethodKeyword(code);
  return k ? k->text : UnicodeString();
}

// ---- writing

UnicodeString ZQCalendar::headerText() const {
  const CalvixKeywordTable& k = K();
  UnicodeString out, piece;
  out.append(ICalProperty::propertyToICALString(prodId_, k.PRODID.text, piece));
  piece.remove();
  out.append(ICalProperty::propertyToICALString(calScale_, k.CALSCALE.text, piece));
  piece.remove();
  out.append(ICalProperty::propertyToICALString(version_, k.VERSION.text, piece));
  // The method is held as a code and not as a property object, so its line is put together by
  // hand.
  out.append(k.METHOD.text).append(u':').append(methodName(method_)).append(k.CRLF.text);
  return out;
}

UnicodeString ZQCalendar::body(const int* order, int count) const {
  UnicodeString out;
  for (int o = 0; o < count; ++o) {
    const CalvixPtrArray* l = list(order[o]);
    for (int i = 0; i < Size(l); ++i) out.append(At(l, i)->toICALString());
  }
  return out;
}

UnicodeString ZQCalendar::toICALString() const {
  const CalvixKeywordTable& k = K();
  UnicodeString out(k.BEGIN_VCALENDAR.text);
  out.append(k.CRLF.text).append(headerText());
  UnicodeString lines;
  out.append(ICalProperty::linesToICALString(xLines_, lines));
  // Time zones come first because parse hands a component just the zones read before it; written
  // later, they would be missing when the text is read back.
  static const int kOrder[] = {kTimeZones, kEvents, kFreebusys, kTodos, kJournals};
  out.append(body(kOrder, 5));
  out.append(k.END_VCALENDAR.text).append(k.CRLF.text);
  return out;
}

// `ok` turns true only if the file opened, every piece was written in full and the close
// succeeded. Opening empties an existing file, so after a failure it may hold part of the
// calendar.
void ZQCalendar::saveToFile(const char* path, bool& ok) const {
  ok = false;
  // Binary mode keeps the CRLF line ends as they are on platforms whose text mode would translate
  // line feeds.
  FILE* f = path ? std::fopen(path, "wb") : nullptr;
  if (!f) return;
  const CalvixKeywordTable& k = K();
  bool good = true;
  auto put = [&](const UnicodeString& text) {
    std::string bytes;
    // Without a converter each character becomes its low byte, which gives
    // back the bytes the reader read; only a wider character is lost.
    if (!CalvixToBytes(text, "", bytes)) {
      // For example, U+00E9 fits in one byte, while U+20AC does not and marks the save as failed.
      // Writing goes on in either case.
      for (int32_t i = 0; i < text.length(); ++i)
        if (text.charAt(i) > 0xFF) good = false;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) good = false;
  };
  UnicodeString begin(k.BEGIN_VCALENDAR.text);
  put(begin.append(k.CRLF.text));
  put(headerText());
  UnicodeString lines;
  put(ICalProperty::linesToICALString(xLines_, lines));
  // To-dos and journals come before free/busy here, unlike in toICALString, so the two outputs can
  // differ in order though not in components.
  static const int kOrder[] = {kTimeZones, kEvents, kTodos, kJournals, kFreebusys};
  for (int type : kOrder) {
    const CalvixPtrArray* l = list(type);
    for (int i = 0; i < Size(l); ++i) put(At(l, i)->toICALString());
  }
  UnicodeString end(k.END_VCALENDAR.text);
  put(end.append(k.CRLF.text));
  // Buffered data may not reach the file until the close, so a full disk can show up here for the
  // first time.
  if (std::fclose(f) != 0) good = false;
  ok = good;
}

UnicodeString ZQCalendar::formatComponents(const CalvixPtrArray* l, const UnicodeString& pattern) {
  UnicodeString out;
  for (int i = 0; i < Size(l); ++i) {
    ICalComponent* c = At(l, i);
    out.append(ICalComponent::formatBlock(*c, ICalComponent::typeName(c->getType()), pattern, UnicodeString(), false));
  }
  return out;
}

UnicodeString ZQCalendar::debugList(const CalvixPtrArray* l, const UnicodeString& title) {
  UnicodeString out(u"----");
  out.append(title).append(u"'s ---- N = ");
  if (!l) return out.append(u"0 --------\r\n");
  out.append(UnicodeString::fromUTF8(std::to_string(l->getSize()))).append(u"-------- \r\n");
  for (int i = 0; i < l->getSize(); ++i) {
    out.append(UnicodeString::fromUTF8(std::to_string(i + 1))).append(u")\t");
    out.append(At(l, i)->toString()).append(u"\r\n");
  }
  return out;
}

// Returns the error list held by the first group with the same type and identity, not a copy.
// Instances of a series share their master's UID and so lead to the group logged for the master.
// Null can mean no log or no matching group.
CalvixPtrArray* ZQCalendar::errorsFor(ICalComponent* component) const {
  if (!log_ || !component) return nullptr;
  const int type = component->getType();
  const UnicodeString identity = identityOf(component);
  for (int g = 0; g < log_->groupCount(); ++g) {
    CalvixLogErrorVector* group = log_->groupAt(g);
    if (group && group->componentType() == type && group->uid() == identity) return group->errors();
  }
  return nullptr;
}

CalvixPtrArray* ZQCalendar::calendarErrors() const {
  if (!log_) return nullptr;
  for (int g = 0; g < log_->groupCount(); ++g) {
    CalvixLogErrorVector* group = log_->groupAt(g);
    if (group && group->componentType() == 5) return group->errors();
  }
  return nullptr;
}

// ---- queries

ICalComponent* ZQCalendar::findByUID(int listType, const UnicodeString& uid, int sequence) const {
  // Time zones are excluded, having no UID. A sequence of -1 accepts any sequence and compares the
  // UID without regard to case; componentsByUID, in contrast, wants an exact match.
  if (listType < kEvents || listType > kFreebusys || uid.isEmpty()) return nullptr;
  const CalvixPtrArray* l = list(listType);
  for (int i = 0; i < Size(l); ++i) {
    ICalComponent* c = At(l, i);
    if (sequence == -1 ? c->getUID().caseCompare(uid, U_FOLD_CASE_DEFAULT) == 0
                       : c->matchesUIDAndSequence(uid, sequence))
      return c;
  }
  return nullptr;
}

// Adds the calendar's own components, not copies, so the caller must not delete them. What
// `result` already holds stays in it, and free/busy components are not searched.
void ZQCalendar::componentsByUID(CalvixPtrArray& result, const UnicodeString& uid) const {
  for (int type = kEvents; type <= kJournals; ++type) {
    const CalvixPtrArray* l = list(type);
    for (int i = 0; i < Size(l); ++i)
      if (At(l, i)->getUID() == uid) result.add(At(l, i));
  }
}

void ZQCalendar::instancesByUID(CalvixPtrArray& result, int listType, const UnicodeString& uid,
                                const UnicodeString& recurrenceIdText, const UnicodeString& rangeText) const {
  if (listType < kEvents || listType > kJournals) return;
  CalvixDateTime wanted(-1.0);
  wanted.setFromText(recurrenceIdText, CalvixDateTime::defaultZone());
  // Without a usable recurrence id there is no occurrence to pick, so everything with the UID is
  // returned, from all three lists and not just from listType.
  if (!wanted.isValid()) {
    componentsByUID(result, uid);
    return;
  }
  const CalvixKeywordTable& k = K();
  const bool prior = k.THISANDPRIOR.matches(rangeText), future = k.THISANDFUTURE.matches(rangeText);
  const CalvixPtrArray* l = list(listType);
  for (int i = 0; i < Size(l); ++i) {
    TimeBasedEvent* c = TB(l, i);
    if (c->getUID() != uid) continue;
    const CalvixDateTime rid = c->getRecurrenceId();
    if (!rid.isValid()) continue;
    // The comparison uses the recurrence id and not the start, so a moved occurrence is found
    // under its original time. With ids on the 1st, 8th and 15th and the 8th wanted, THISANDPRIOR
    // gives the 1st and 8th, THISANDFUTURE the 8th and 15th, and any other range text the 8th
    // alone.
    if (rid == wanted || (prior && rid.isBefore(wanted)) || (future && rid.isAfter(wanted))) result.add(c);
  }
}

void ZQCalendar::eventsStartingIn(CalvixPtrArray& result, const CalvixDateTime& start,
                                  const CalvixDateTime& end) const {
  for (int i = 0; i < Size(events_); ++i) {
    const CalvixDateTime s = TB(events_, i)->getDTStart();
    // Both ends are included. The event's end plays no part, so an event already running at
    // `start` is left out.
    if (!s.isBefore(start) && !s.isAfter(end)) result.add(TB(events_, i));
  }
}

void ZQCalendar::uidList(CalvixPtrArray& result, int listType) {
  if (listType < kEvents || listType > kFreebusys) return;
  // Sorting brings equal UIDs together, so comparing with the previous one is enough: B, A, B
  // gives A, B. It also reorders the calendar's own list. The strings put into `result` are new
  // and belong to the caller.
  sortByUID(listType);
  const CalvixPtrArray* l = list(listType);
  const UnicodeString* previous = nullptr;
  for (int i = 0; i < Size(l); ++i) {
    const UnicodeString uid = At(l, i)->getUID();
    if (previous && *previous == uid) continue;
    auto* copy = new UnicodeString(uid);
    if (result.add(copy) < 0) {
      delete copy;
      continue;
    }
    // Points at the stored copy, since the local `uid` is gone in the next round. After a failed
    // add it keeps its old value, because that copy was deleted.
    previous = copy;
  }
}

void ZQCalendar::sortByUID(int listType) {
  if (listType < kEvents || listType > kFreebusys || !list(listType)) return;
  // Free/busy components need their own comparison function because they are not TimeBasedEvents.
  // The list is sorted in place, which also changes the order in which components are written.
  list(listType)->sort(listType == kFreebusys ? VFreebusy::compareByUID : TimeBasedEvent::compareByUID);
}

void ZQCalendar::sortByStart(int listType) {
  if (listType < kEvents || listType > kFreebusys || !list(listType)) return;
  list(listType)->sort(listType == kFreebusys ? VFreebusy::compareByDTStart : TimeBasedEvent::compareByDTStart);
}

// ---- free/busy

void ZQCalendar::busyPeriods(Freebusy* property, const CalvixDateTime& start, const CalvixDateTime& end) const {
  if (!property) return;
  property->setFBType(Freebusy::kBusy);
  const UnicodeString& opaque = K().OPAQUE.text;
  for (int i = 0; i < Size(events_); ++i) {
    auto* e = static_cast<VEvent*>(events_->getAt(i));
    if (e->getTransp() != opaque) continue;
    const CalvixDateTime eventStart = e->getDTStart();
    // An all-day event is given the range's start as its end, so it
    // contributes no busy time.
    const CalvixDateTime eventEnd = e->isAllDay() ? start : e->getDTEnd();
    // Merely touching the range is not enough: with a range from 9 to 17, an event from 8 to 9 or
    // from 17 to 18 adds nothing.
    if (eventStart.isAfter(eventEnd) || !start.isBefore(eventEnd) || !end.isAfter(eventStart)) continue;
    CalvixPeriod period;
    // The period is cut to the range: with 9 to 17, an event from 8 to 10 gives 9 to 10 and one
    // from 16 to 18 gives 16 to 17. Overlapping events still give separate periods at this point;
    // both callers run normalizeFreebusy afterwards.
    period.setStart(start.isAfter(eventStart) ? start : eventStart);
    period.setEnd(end.isBefore(eventEnd) ? end : eventEnd);
    property->addPeriod(&period);
  }
}

void ZQCalendar::refreshFreeBusy(VFreebusy* freebusy) const {
  if (!freebusy) return;
  const CalvixDateTime start = freebusy->getDTStart(), end = freebusy->getDTEnd();
  // Checked before anything is removed, so a component without a usable range keeps the busy times
  // it has.
  if (!start.isValid() || !end.isValid() || start.isAfter(end)) return;
  const CalvixDateTime now;
  freebusy->removeAllFreebusy();
  auto* property = new Freebusy(log_);
  busyPeriods(property, start, end);
  freebusy->addFreebusy(property);
  freebusy->normalizeFreebusy();
  freebusy->setLastModified(now, nullptr);
}

// The reply is new, belongs to the caller and is not added to the calendar. Unlike refreshFreeBusy
// this does not check the range, so pass valid times with the start not after the end.
VFreebusy* ZQCalendar::freeBusyReply(const CalvixDateTime& start, const CalvixDateTime& end) const {
  auto* reply = new VFreebusy(log_);
  reply->setLastModified(CalvixDateTime(), nullptr);
  reply->setDTStart(start, nullptr);
  reply->setDTEnd(end, nullptr);
  reply->setSequence(0, nullptr);
  auto* property = new Freebusy(log_);
  busyPeriods(property, start, end);
  reply->addFreebusy(property);
  reply->normalizeFreebusy();
  return reply;
}
