// The VALARM component inside an event or a to-do: its action, trigger
// (relative as a duration, or absolute as a date-time), DURATION and
// REPEAT, attachments, attendees, DESCRIPTION, SUMMARY and X- lines. After
// parsing, a missing DESCRIPTION or SUMMARY that the action needs becomes
// "DEFAULT". The owner keeps the alarm only when it is valid.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixduration.h"

class Attendee;
class CalvixLog;
class CalvixPtrArray;
class ICalProperty;

class VAlarm : public ICalComponent {
 public:
  enum Action { kNone = -1, kAudio = 0, kDisplay = 1, kEmail = 2, kProcedure = 3 };

  explicit VAlarm(CalvixLog* log);
  VAlarm(const VAlarm& other, CalvixLog* log);
  VAlarm& operator=(const VAlarm&) = delete;
  ~VAlarm() override;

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
  int getType() override { return kVAlarm; }
  bool updateComponent(ICalComponent*) override { return false; }

  int getAction() const { return action_; }
  void setAction(int kind) { action_ = kind; }
  // Exact upper case, by keyword; -1 for anything else.
  static int actionFromText(const icu::UnicodeString& text);
  static icu::UnicodeString actionToText(int kind);

  icu::UnicodeString getDescription() const;
  icu::UnicodeString getSummary() const;
  void setDescription(const icu::UnicodeString& text, const CalvixPtrArray* parameters);
  void setSummary(const icu::UnicodeString& text, const CalvixPtrArray* parameters);
  void setDuration(const CalvixDuration& duration, const CalvixPtrArray* parameters);
  CalvixDuration getDuration() const;
  void setTriggerRelative(const CalvixDuration& duration, const CalvixPtrArray* parameters);
  CalvixDuration getTriggerAsDuration() const;
  void setTriggerAbsolute(const CalvixDateTime& when);
  const CalvixDateTime& getTriggerAbsolute() const { return absoluteTrigger_; }
  // start + the relative trigger, else the absolute trigger.
  CalvixDateTime getTriggerTime(const CalvixDateTime& start) const;
  void setRepeat(int32_t number, const CalvixPtrArray* parameters);
  int32_t getRepeat() const;
  void addAttach(const icu::UnicodeString& text, const CalvixPtrArray* parameters);
  void addAttachProperty(ICalProperty* property);
  void addAttendee(Attendee* attendee);
  void addXLine(const icu::UnicodeString& line);

  CalvixLog* getLog() const { return log_; }
  ICalProperty* getRelativeTrigger() const { return relativeTrigger_; }
  ICalProperty* getDurationProperty() const { return duration_; }
  ICalProperty* getRepeatProperty() const { return repeat_; }
  ICalProperty* getDescriptionProperty() const { return description_; }
  ICalProperty* getSummaryProperty() const { return summary_; }
  const CalvixPtrArray* getXLines() const { return xLines_; }
  const CalvixPtrArray* getAttachments() const { return attach_; }
  const CalvixPtrArray* getAttendees() const { return attendees_; }

  // Handler-table rows of the alarm group.
  static void HandleAction(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);
  static void HandleAttach(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);
  static void HandleAttendee(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleDescription(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                                CalvixPtrArray*);
  static void HandleDuration(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleRepeat(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);
  static void HandleSummary(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleTrigger(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);

 private:
  void storeProperty(const icu::UnicodeString& line, const icu::UnicodeString& name, const icu::UnicodeString& value,
                     CalvixPtrArray* parameters, CalvixPtrArray* timeZones);
  void fillDefaults();
  void log(int code, const icu::UnicodeString& a, int priority);
  void log(int code, const icu::UnicodeString& a, const icu::UnicodeString& b, int priority);

  CalvixLog* log_;
  int action_ = kNone;
  ICalProperty* relativeTrigger_ = nullptr;
  CalvixDateTime absoluteTrigger_;
  ICalProperty* duration_ = nullptr;
  ICalProperty* repeat_ = nullptr;
  CalvixPtrArray* xLines_ = nullptr;
  CalvixPtrArray* attach_ = nullptr;
  ICalProperty* description_ = nullptr;
  CalvixPtrArray* attendees_ = nullptr;
  ICalProperty* summary_ = nullptr;
};
