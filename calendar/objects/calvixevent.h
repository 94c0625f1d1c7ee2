// The VEVENT component: the shared time-based properties plus its end
// (DTEND, or a DURATION turned into DTEND after reading), place, priority,
// resources and transparency. After reading, the end is completed or
// corrected: an all-day event ends the next midnight and is TRANSPARENT, a
// timed one without an end ends at its start, an end before the start
// moves to the start.
#pragma once

#include "calendar/objects/calvixduration.h"
#include "calendar/objects/calvixtimebased.h"

class VEvent : public TimeBasedEvent {
 public:
  explicit VEvent(CalvixLog* log) : TimeBasedEvent(log) {}
  VEvent(const VEvent& other);
  ~VEvent() override;

  icu::UnicodeString& parse(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                            CalvixPtrArray* timeZones, bool ignoreBeginError, bool flag2) override;
  ICalComponent* clone(CalvixLog* log) override;
  bool isValid() override;
  icu::UnicodeString toString() override;
  icu::UnicodeString formatChar(char16_t letter, const icu::UnicodeString& filter, bool delegatedOnly) override;
  icu::UnicodeString toStringChar(char16_t letter, const icu::UnicodeString& dateFormat) override;
  int getType() override { return kVEvent; }
  double instanceLength() override;
  icu::UnicodeString formatWithPattern(const icu::UnicodeString& pattern, const icu::UnicodeString& filter,
                                       bool delegatedOnly) override;
  const MessagePatterns* messagePatterns() override;
  void setInstanceSpanEnd(const CalvixDateTime& end, const CalvixDateTime& originEnd) override;
  void copyPropertiesFrom(TimeBasedEvent* other) override;
  bool storeProperty(const icu::UnicodeString& line, const icu::UnicodeString& name, const icu::UnicodeString& value,
                     CalvixPtrArray* parameters, CalvixPtrArray* timeZones) override;
  void selfCheck() override;

  CalvixDateTime getDTEnd() const;
  void setDTEnd(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setDuration(const CalvixDuration& d);
  CalvixDuration getDuration() const;
  icu::UnicodeString getLocation() const;
  icu::UnicodeString getGeo() const;
  icu::UnicodeString getTransp() const;
  void setLocation(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setGeo(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setTransp(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  int getPriority() const;
  void setPriority(int v, const CalvixPtrArray* parameters);
  void addResources(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addResourcesProperty(ICalProperty* p);
  static void setDisplayPattern(const icu::UnicodeString& pattern);

  ICalProperty* getDTEndProperty() const { return dtEnd_; }
  ICalProperty* getTranspProperty() const { return transp_; }
  const CalvixPtrArray* getResources() const { return resources_; }
  const CalvixDateTime& getOriginEnd() const { return originEnd_; }
  void setOriginEnd(const CalvixDateTime& v) { originEnd_ = v; }
  const CalvixDateTime& getInstanceEnd() const { return instanceEnd_; }
  void setInstanceEnd(const CalvixDateTime& v) { instanceEnd_ = v; }

  static void HandleDTEnd(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                          CalvixPtrArray*);
  static void HandleDuration(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleGeo(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                        CalvixPtrArray*);
  static void HandleLocation(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandlePriority(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleResources(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                              CalvixPtrArray*);
  static void HandleTransp(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);

 private:
  CalvixDateTime originEnd_;
  CalvixDateTime instanceEnd_;
  CalvixDuration* duration_ = nullptr;
  ICalProperty* dtEnd_ = nullptr;
  ICalProperty* geo_ = nullptr;
  ICalProperty* location_ = nullptr;
  ICalProperty* priority_ = nullptr;
  CalvixPtrArray* resources_ = nullptr;
  ICalProperty* transp_ = nullptr;
};
