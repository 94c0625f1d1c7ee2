// The rows of the property handler table, beside the components whose code
// they name. The time-based, event, free/busy and to-do groups get their
// rows with those components; until then they hold only their end rows and
// every name is unknown to them.
#include "calendar/objects/calvixalarm.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixtimezone.h"
#include "calendar/services/util/calvixkeywords.h"

namespace {

const CalvixPropertyHandlerTable* g_handlers = nullptr;

}  // namespace

CalvixPropertyHandlerTable::CalvixPropertyHandlerTable() {
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  static const Row alarm[] = {
      {&k.ACTION, VAlarm::HandleAction},     {&k.ATTACH, VAlarm::HandleAttach},
      {&k.ATTENDEE, VAlarm::HandleAttendee}, {&k.DESCRIPTION, VAlarm::HandleDescription},
      {&k.DURATION, VAlarm::HandleDuration}, {&k.REPEAT, VAlarm::HandleRepeat},
      {&k.SUMMARY, VAlarm::HandleSummary},   {&k.TRIGGER, VAlarm::HandleTrigger},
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
  static const Row none[] = {{nullptr, nullptr}};
  for (const Row*& g : groups_) g = none;
  groups_[kAlarm] = alarm;
  groups_[kTimeZonePart] = timeZonePart;
}

const CalvixPropertyHandlerTable& CalvixPropertyHandlerTable::instance() {
  if (!g_handlers) g_handlers = new CalvixPropertyHandlerTable;
  return *g_handlers;
}
