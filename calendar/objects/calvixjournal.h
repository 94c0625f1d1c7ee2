// The VJOURNAL component: a dated note. It has only the shared properties,
// refuses every other line with a REQUEST-STATUS note, and keeps no alarm.
#pragma once

#include "calendar/objects/calvixtimebased.h"

class VJournal : public TimeBasedEvent {
 public:
  explicit VJournal(CalvixLog* log) : TimeBasedEvent(log) {}
  VJournal(const VJournal& other) = default;

  icu::UnicodeString& parse(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                            CalvixPtrArray* timeZones, bool ignoreBeginError, bool flag2) override;
  ICalComponent* clone(CalvixLog* log) override;
  bool isValid() override { return checkMethodRules(); }
  icu::UnicodeString toString() override;
  int getType() override { return kVJournal; }
  icu::UnicodeString formatWithPattern(const icu::UnicodeString& pattern, const icu::UnicodeString& filter,
                                       bool delegatedOnly) override;
  const MessagePatterns* messagePatterns() override;
  bool storeProperty(const icu::UnicodeString& line, const icu::UnicodeString& name, const icu::UnicodeString& value,
                     CalvixPtrArray* parameters, CalvixPtrArray* timeZones) override;
  void selfCheck() override;
  static void setDisplayPattern(const icu::UnicodeString& pattern);
};
