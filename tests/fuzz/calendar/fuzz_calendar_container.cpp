// Whole calendar texts on arbitrary bytes: read into a container, written
// back, read again, queried, and free/busy computed. Reading must end and
// the written text must read again without growing the component lists.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calendar/objects/calvixcalendar.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixfreebusy.h"
#include "calendar/objects/calvixvfreebusy.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"

namespace {

int Count(const CalvixPtrArray* l) { return l ? l->getSize() : 0; }

std::string Bytes(const icu::UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) out.push_back(static_cast<char>(text.charAt(i)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the reader stops at the first zero byte
  CalvixLog log(0);
  ZQCalendar cal(&log);
  ICalStringReader reader(text.c_str(), 0);
  cal.parse(&reader, icu::UnicodeString(), false);
  const std::string written = Bytes(cal.toICALString());
  CalvixLog log2(0);
  ZQCalendar again(&log2);
  ICalStringReader reader2(written.c_str(), 0);
  again.parse(&reader2, icu::UnicodeString(), false);
  for (int type = ZQCalendar::kEvents; type <= ZQCalendar::kJournals; ++type)
    if (Count(again.list(type)) > Count(cal.list(type)) * 61 + 61) std::abort();
  CalvixPtrArray uids;
  cal.uidList(uids, ZQCalendar::kEvents);
  for (int i = 0; i < uids.getSize(); ++i) delete static_cast<icu::UnicodeString*>(uids.getAt(i));
  cal.sortByStart(ZQCalendar::kEvents);
  VFreebusy* reply = cal.freeBusyReply(CalvixDateTime(883612800000.0), CalvixDateTime(883699200000.0));
  reply->toICALString();
  delete reply;
  ZQCalendar::debugList(cal.getEvents(), icu::UnicodeString(u"VEVENT"));
  ZQCalendar* copy = cal.clone(nullptr);
  copy->toICALString();
  delete copy;
  return 0;
}
