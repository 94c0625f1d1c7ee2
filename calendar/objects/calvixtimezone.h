// The VTIMEZONE component and its STANDARD and DAYLIGHT parts. From the two
// parts a time zone builds one ICU SimpleTimeZone (raw offset, the
// daylight start and end rules, the saving), and every date-time elsewhere
// in the calendar whose TZID names it is read in that zone.
#pragma once

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixdatetime.h"

class CalvixLog;
class CalvixPtrArray;
class ICalProperty;

class TZPart : public ICalComponent {
 public:
  explicit TZPart(CalvixLog* log);
  TZPart(const TZPart& other, CalvixLog* log);
  TZPart& operator=(const TZPart&) = delete;
  ~TZPart() override;

  // `method` carries the part's name ("STANDARD" or "DAYLIGHT").
  icu::UnicodeString& parse(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                            CalvixPtrArray* timeZones, bool ignoreBeginError, bool flag2) override;
  ICalComponent* clone(CalvixLog* log) override;
  bool isValid() override;
  icu::UnicodeString toICALString() override;
  icu::UnicodeString toICALStringForMethod(const icu::UnicodeString& method,
                                           const icu::UnicodeString& attendeeName) override;
  icu::UnicodeString toString() override;
  icu::UnicodeString formatChar(char16_t letter, const icu::UnicodeString& argument, bool flag) override;
  icu::UnicodeString toStringChar(char16_t letter, const icu::UnicodeString& dateFormat) override;
  int getType() override { return kTZPart; }
  bool updateComponent(ICalComponent* other) override;

  // The derived transition rule: month 0-11 (-1 unset), weekday 1-7 (-1),
  // weekday in month (0 unset), time of day in ms.
  int getMonth() const { return month_; }
  int getDayOfWeek() const { return dayOfWeek_; }
  int getDayOfWeekInMonth() const { return dayOfWeekInMonth_; }
  int getTime() const { return time_; }
  const CalvixDateTime& getUntil() const { return until_; }
  const icu::UnicodeString& getName() const { return name_; }
  void setName(const icu::UnicodeString& name) { name_ = name; }

  CalvixDateTime getDTStart() const;
  CalvixDateTime getRDate() const;
  icu::UnicodeString getRRule() const;
  icu::UnicodeString getTZOffsetTo() const;
  icu::UnicodeString getTZOffsetFrom() const;
  void setDTStart(const CalvixDateTime& value, const CalvixPtrArray* parameters);
  void setRDate(const CalvixDateTime& value, const CalvixPtrArray* parameters);
  void setRRule(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void setTZOffsetTo(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void setTZOffsetFrom(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void addComment(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void addTZName(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void addXLine(const icu::UnicodeString& line);
  const CalvixPtrArray* getComments() const { return comments_; }
  const CalvixPtrArray* getTZNames() const { return tzNames_; }
  const CalvixPtrArray* getXLines() const { return xLines_; }
  CalvixLog* getLog() const { return log_; }

  // Handler-table rows of the time-zone-part group.
  static void HandleComment(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleDTStart(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleRDate(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                          CalvixPtrArray*);
  static void HandleRRule(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                          CalvixPtrArray*);
  static void HandleTZName(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);
  static void HandleTZOffsetTo(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                               CalvixPtrArray*);
  static void HandleTZOffsetFrom(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                                 CalvixPtrArray*);

 private:
  void deriveFromRRule();
  void deriveFromRDate();
  void readDate(const icu::UnicodeString& line, const icu::UnicodeString& value, const CalvixPtrArray* parameters,
                bool isStart);
  void checkNoParameters(const icu::UnicodeString& line, const CalvixPtrArray* parameters);

  int month_ = -1;
  int dayOfWeek_ = -1;
  int dayOfWeekInMonth_ = 0;
  int time_ = 0;
  int start_[6] = {0, 0, 0, 0, 0, 0};
  int rdate_[6] = {0, 0, 0, 0, 0, 0};
  CalvixDateTime until_;
  icu::UnicodeString name_;
  CalvixPtrArray* comments_ = nullptr;
  CalvixPtrArray* tzNames_ = nullptr;
  ICalProperty* dtStart_ = nullptr;
  ICalProperty* rDate_ = nullptr;
  ICalProperty* rRule_ = nullptr;
  ICalProperty* tzOffsetTo_ = nullptr;
  ICalProperty* tzOffsetFrom_ = nullptr;
  CalvixPtrArray* xLines_ = nullptr;
  CalvixLog* log_;
};

class VTimeZone : public ICalComponent {
 public:
  explicit VTimeZone(CalvixLog* log) : log_(log) {}
  VTimeZone(const VTimeZone& other, CalvixLog* log);
  VTimeZone& operator=(const VTimeZone&) = delete;
  ~VTimeZone() override;

  icu::UnicodeString& parse(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                            CalvixPtrArray* timeZones, bool ignoreBeginError, bool flag2) override;
  ICalComponent* clone(CalvixLog* log) override;
  bool isValid() override;
  icu::UnicodeString toICALString() override;
  icu::UnicodeString toICALStringForMethod(const icu::UnicodeString& method,
                                           const icu::UnicodeString& attendeeName) override;
  icu::UnicodeString toString() override;
  icu::UnicodeString formatChar(char16_t letter, const icu::UnicodeString& argument, bool flag) override;
  icu::UnicodeString toStringChar(char16_t letter, const icu::UnicodeString& dateFormat) override;
  int getType() override { return kVTimeZone; }
  bool updateComponent(ICalComponent* other) override;

  // The zone built after a valid parse, or null.
  const icu::TimeZone* getZone() const { return zone_; }
  const CalvixPtrArray* getParts() const { return parts_; }
  ICalProperty* getTZIDProperty() const { return tzid_; }
  ICalProperty* getLastModifiedProperty() const { return lastModified_; }
  ICalProperty* getTZURLProperty() const { return tzurl_; }
  const CalvixPtrArray* getXLines() const { return xLines_; }
  icu::UnicodeString getTZID() const;
  icu::UnicodeString getTZURL() const;
  CalvixDateTime getLastModified() const;
  void setTZID(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void setTZURL(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void setLastModified(const CalvixDateTime& value, const CalvixPtrArray* parameters);
  // Takes the part.
  void addPart(TZPart* part);
  TZPart* findPart(const icu::UnicodeString& name) const;
  TZPart* getStandardPart() const;
  TZPart* getDaylightPart() const;
  void addXLine(const icu::UnicodeString& line);

  static VTimeZone* findByTZID(const icu::UnicodeString& tzid, const CalvixPtrArray* timeZones);
  // A date-time value read in the zone its TZID parameter names, when the
  // calendar has that zone built; otherwise in the default zone.
  static CalvixDateTime readDateTime(const icu::UnicodeString& text, const CalvixPtrArray* timeZones,
                                     const CalvixPtrArray* parameters);
  // Rebuilds the zone from the parts.
  void buildZone();

 private:
  void storeLine(const icu::UnicodeString& line, const icu::UnicodeString& name, const icu::UnicodeString& value,
                 const CalvixPtrArray* parameters);

  icu::TimeZone* zone_ = nullptr;
  CalvixPtrArray* parts_ = nullptr;
  ICalProperty* tzid_ = nullptr;
  ICalProperty* lastModified_ = nullptr;
  ICalProperty* tzurl_ = nullptr;
  CalvixPtrArray* xLines_ = nullptr;
  CalvixLog* log_;
};
