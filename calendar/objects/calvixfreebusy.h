// The FREEBUSY property of a free/busy component: one free/busy type and a
// list of periods, kept sorted by start. Invalid periods are logged and
// dropped; a property left without periods is invalid.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixproperty.h"

class CalvixLog;
class CalvixPeriod;

class Freebusy : public ICalProperty {
 public:
  enum Type { kBusy, kFree, kBusyUnavailable, kBusyTentative, kXName };

  explicit Freebusy(CalvixLog* log) : log_(log) {}
  Freebusy(const Freebusy& other);
  Freebusy& operator=(const Freebusy&) = delete;
  ~Freebusy() override;

  void parse(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  // Splits a whole line; the property name is not looked at.
  void parseLine(const icu::UnicodeString& line);
  void setParameter(const icu::UnicodeString& name, const icu::UnicodeString& value);
  // Appends a copy; null is ignored.
  void addPeriod(const CalvixPeriod* period);
  void addPeriods(const CalvixPtrArray* periods);
  // Collapses periods that touch or overlap into their union.
  void mergePeriods();
  CalvixDateTime earliestStart();
  CalvixDateTime latestEnd();
  static int compareByFirstStart(const Freebusy* a, const Freebusy* b);
  static bool sameType(const Freebusy* a, const Freebusy* b);

  int getFBType() const { return fbType_; }
  void setFBType(int type) { fbType_ = type; }
  const CalvixPtrArray* getPeriods() const { return periods_; }
  static icu::UnicodeString typeText(int type);

  void setParameters(const CalvixPtrArray* parameters) override;
  void* getValue() override { return nullptr; }
  void setValue(const void*) override {}
  ICalProperty* clone(CalvixLog* log) override;
  bool isValid() override;
  icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out) override;
  icu::UnicodeString& toString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALStringWithName(const icu::UnicodeString& name, icu::UnicodeString& out) override;

 private:
  void sortByStart();
  int fbType_ = kBusy;
  bool typeSeen_ = false;
  CalvixPtrArray* periods_ = nullptr;
  CalvixLog* log_;
};
