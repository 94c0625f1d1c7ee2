// Journals: the shared reader and writers with the journal's patterns.
#include "calendar/objects/calvixjournal.h"

#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }
const CalvixPatternTable& Patterns() { return CalvixPatternTable::instance(); }

}  // namespace

UnicodeString& VJournal::parse(ICalReader* reader, const UnicodeString& method, UnicodeString& nextLine,
                               CalvixPtrArray* timeZones, bool ignoreBeginError, bool) {
  return parseComponent(K().VJOURNAL.text, reader, method, nextLine, timeZones, ignoreBeginError);
}

ICalComponent* VJournal::clone(CalvixLog* log) {
  log_ = log;
  return new VJournal(*this);
}

bool VJournal::storeProperty(const UnicodeString& line, const UnicodeString& name, const UnicodeString& value,
                             CalvixPtrArray* parameters, CalvixPtrArray* timeZones) {
  if (TimeBasedEvent::storeProperty(line, name, value, parameters, timeZones)) return true;
  refuseLine(K().VJOURNAL.text, line, name);
  return false;
}

void VJournal::selfCheck() {
  const CalvixKeywordTable& k = K();
  TimeBasedEvent::selfCheck();
  checkStatus(k.VJOURNAL.text, {&k.DRAFT.text, &k.FINAL.text, &k.CANCELLED.text});
}

UnicodeString VJournal::toString() { return formatDisplay(*this, Patterns().vjournalDisplay); }
void VJournal::setDisplayPattern(const UnicodeString& p) { CalvixPatternTable::setVJournalDisplay(p); }

UnicodeString VJournal::formatWithPattern(const UnicodeString& p, const UnicodeString& filter, bool delegatedOnly) {
  return formatBlock(*this, K().VJOURNAL.text, p, filter, delegatedOnly);
}

const TimeBasedEvent::MessagePatterns* VJournal::messagePatterns() {
  const CalvixPatternTable& p = Patterns();
  static const MessagePatterns kPatterns = {
      &p.vjournalCancel,         &p.vjournalRequest, &p.vjournalRequestNoRid, &p.vjournalCounter,
      &p.vjournalDeclineCounter, &p.vjournalAdd,     &p.vjournalRefresh,      &p.vjournalAll,
      &p.vjournalReply,          &p.vjournalPublish, &p.vjournalPublishNoRid};
  return &kPatterns;
}
