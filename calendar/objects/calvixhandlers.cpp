// The rows of the property handler table, beside the components whose code
// they name.
#include "calendar/objects/calvixalarm.h"
#include "calendar/objects/calvixevent.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixtimebased.h"
#include "calendar/objects/calvixtimezone.h"
#include "calendar/objects/calvixtodo.h"
#include "calendar/objects/calvixvfreebusy.h"
#include "calendar/services/util/calvixkeywords.h"

namespace {

const CalvixPropertyHandlerTable* g_handlers = nullptr;

}  // namespace

CalvixPropertyHandlerTable::CalvixPropertyHandlerTable() {
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  static const Row alarm[] = {
      {&k.ACTION, VAlarm::HandleAction},
      {&k.ATTACH, VAlarm::HandleAttach},
      {&k.ATTENDEE, VAlarm::HandleAttendee},
      {&k.DESCRIPTION, VAlarm::HandleDescription},
      {&k.DURATION, VAlarm::HandleDuration},
      {&k.REPEAT, VAlarm::HandleRepeat},
      {&k.SUMMARY, VAlarm::HandleSummary},
      {&k.TRIGGER, VAlarm::HandleTrigger},
      {nullptr, nullptr},
  };
  static const Row timeZonePart[] = {
      {&k.COMMENT, TZPart::HandleComment},
      {&k.DTSTART, TZPart::HandleDTStart},
      {&k.RDATE, TZPart::HandleRDate},
      {&k.RRULE, TZPart::HandleRRule},
      {&k.TZNAME, TZPart::HandleTZName},
      {&k.TZOFFSETTO, TZPart::HandleTZOffsetTo},
      {&k.TZOFFSETFROM, TZPart::HandleTZOffsetFrom},
      {nullptr, nullptr},
  };
  static const Row timeBased[] = {
      {&k.ATTACH, TimeBasedEvent::HandleAttach},
      {&k.ATTENDEE, TimeBasedEvent::HandleAttendee},
      {&k.CATEGORIES, TimeBasedEvent::HandleCategories},
      {&k.CLASS, TimeBasedEvent::HandleClass},
      {&k.COMMENT, TimeBasedEvent::HandleComment},
      {&k.CONTACT, TimeBasedEvent::HandleContact},
      {&k.CREATED, TimeBasedEvent::HandleCreated},
      {&k.DESCRIPTION, TimeBasedEvent::HandleDescription},
      {&k.DTSTART, TimeBasedEvent::HandleDTStart},
      {&k.DTSTAMP, TimeBasedEvent::HandleDTStamp},
      {&k.EXDATE, TimeBasedEvent::HandleExDate},
      {&k.EXRULE, TimeBasedEvent::HandleExRule},
      {&k.LAST_MODIFIED, TimeBasedEvent::HandleLastModified},
      {&k.ORGANIZER, TimeBasedEvent::HandleOrganizer},
      {&k.RDATE, TimeBasedEvent::HandleRDate},
      {&k.RRULE, TimeBasedEvent::HandleRRule},
      {&k.RECURRENCE_ID, TimeBasedEvent::HandleRecurrenceId},
      {&k.RELATED_TO, TimeBasedEvent::HandleRelatedTo},
      {&k.REQUEST_STATUS, TimeBasedEvent::HandleRequestStatus},
      {&k.SEQUENCE, TimeBasedEvent::HandleSequence},
      {&k.STATUS, TimeBasedEvent::HandleStatus},
      {&k.SUMMARY, TimeBasedEvent::HandleSummary},
      {&k.UID, TimeBasedEvent::HandleUID},
      {&k.URL, TimeBasedEvent::HandleURL},
      {nullptr, nullptr},
  };
  static const Row event[] = {
      {&k.DTEND, VEvent::HandleDTEnd},       {&k.DURATION, VEvent::HandleDuration},
      {&k.GEO, VEvent::HandleGeo},           {&k.LOCATION, VEvent::HandleLocation},
      {&k.PRIORITY, VEvent::HandlePriority}, {&k.RESOURCES, VEvent::HandleResources},
      {&k.TRANSP, VEvent::HandleTransp},     {nullptr, nullptr},
  };
  static const Row todo[] = {
      {&k.COMPLETED, VTodo::HandleCompleted},
      {&k.DUE, VTodo::HandleDue},
      {&k.DURATION, VTodo::HandleDuration},
      {&k.GEO, VTodo::HandleGeo},
      {&k.LOCATION, VTodo::HandleLocation},
      {&k.PERCENT_COMPLETE, VTodo::HandlePercentComplete},
      {&k.PRIORITY, VTodo::HandlePriority},
      {&k.RESOURCES, VTodo::HandleResources},
      {nullptr, nullptr},
  };
  static const Row freebusy[] = {
      {&k.ATTENDEE, VFreebusy::HandleAttendee},
      {&k.COMMENT, VFreebusy::HandleComment},
      {&k.CONTACT, VFreebusy::HandleContact},
      {&k.DURATION, VFreebusy::HandleDuration},
      {&k.DTEND, VFreebusy::HandleDTEnd},
      {&k.DTSTART, VFreebusy::HandleDTStart},
      {&k.DTSTAMP, VFreebusy::HandleDTStamp},
      {&k.FREEBUSY, VFreebusy::HandleFreebusy},
      {&k.LAST_MODIFIED, VFreebusy::HandleLastModified},
      {&k.ORGANIZER, VFreebusy::HandleOrganizer},
      {&k.REQUEST_STATUS, VFreebusy::HandleRequestStatus},
      {&k.SEQUENCE, VFreebusy::HandleSequence},
      {&k.UID, VFreebusy::HandleUID},
      {&k.URL, VFreebusy::HandleURL},
      {nullptr, nullptr},
  };
  static const Row none[] = {{nullptr, nullptr}};
  for (const Row*& g : groups_) g = none;
  groups_[kAlarm] = alarm;
  groups_[kTimeZonePart] = timeZonePart;
  groups_[kTimeBased] = timeBased;
  groups_[kEvent] = event;
  groups_[kTodo] = todo;
  groups_[kFreebusy] = freebusy;
}

const CalvixPropertyHandlerTable& CalvixPropertyHandlerTable::instance() {
  if (!g_handlers) g_handlers = new CalvixPropertyHandlerTable;
  return *g_handlers;
}
