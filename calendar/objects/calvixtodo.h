// The VTODO component: a task with a due time, completion, percent done,
// place, priority and resources. A DURATION read without DUE becomes DUE
// after reading; PERCENT-COMPLETE above 100 is kept as 100.
#pragma once

#include "calendar/objects/calvixduration.h"
#include "calendar/objects/calvixtimebased.h"

// Holds a to-do as a set of optional property slots on top of the shared event state. A null slot
// means that the property was not given, and the getters and setters work through these slots. The
// static Handle functions fill them while reading, after which selfCheck settles DUE. The
// overrides plug the to-do's own end date, patterns and letters into the code shared with other
// events. The object owns what its slots point to.
class VTodo : public TimeBasedEvent {
 public:
  explicit VTodo(CalvixLog* log) : TimeBasedEvent(log) {}
  VTodo(const VTodo& other);
  ~VTodo() override;

  icu::UnicodeString& parse(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                            CalvixPtrArray* timeZones, bool ignoreBeginError, bool flag2) override;
  ICalComponent* clone(CalvixLog* log) override;
  // Adds no rules of its own; the inherited method rules decide.
  bool isValid() override { return checkMethodRules(); }
  icu::UnicodeString toString() override;
  icu::UnicodeString formatChar(char16_t letter, const icu::UnicodeString& filter, bool delegatedOnly) override;
  icu::UnicodeString toStringChar(char16_t letter, const icu::UnicodeString& dateFormat) override;
  // copyPropertiesFrom compares this value before it casts, so it must identify the class.
  int getType() override { return kVTodo; }
  double instanceLength() override;
  icu::UnicodeString formatWithPattern(const icu::UnicodeString& pattern, const icu::UnicodeString& filter,
                                       bool delegatedOnly) override;
  const MessagePatterns* messagePatterns() override;
  void setInstanceSpanEnd(const CalvixDateTime& end, const CalvixDateTime& originEnd) override;
  void copyPropertiesFrom(TimeBasedEvent* other) override;
  bool storeProperty(const icu::UnicodeString& line, const icu::UnicodeString& name, const icu::UnicodeString& value,
                     CalvixPtrArray* parameters, CalvixPtrArray* timeZones) override;
  void selfCheck() override;
  virtual int getPercentComplete() const;

  CalvixDateTime getDue() const;
  void setDue(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  CalvixDateTime getCompleted() const;
  void setCompleted(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  icu::UnicodeString getGeo() const;
  void setGeo(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  icu::UnicodeString getLocation() const;
  void setLocation(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setPercentComplete(int v, const CalvixPtrArray* parameters);
  int getPriority() const;
  void setPriority(int v, const CalvixPtrArray* parameters);
  void addResources(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  // Derived on each call from DTSTART and DUE; it does not read duration_.
  CalvixDuration getDuration() const;
  void setDuration(const CalvixDuration& d);
  // Null until a resource has been added. The list still belongs to the to-do.
  const CalvixPtrArray* getResources() const { return resources_; }
  const CalvixDateTime& getOriginDue() const { return originDue_; }
  void setOriginDue(const CalvixDateTime& v) { originDue_ = v; }
  const CalvixDateTime& getInstanceDue() const { return instanceDue_; }
  void setInstanceDue(const CalvixDateTime& v) { instanceDue_ = v; }
  static void setDisplayPattern(const icu::UnicodeString& pattern);

  // The handlers are static so that a table can hold them as plain functions. Their arguments are
  // the component, the full line, its value, its parameters and the known time zones.
  static void HandleCompleted(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                              CalvixPtrArray*);
  static void HandleDue(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                        CalvixPtrArray*);
  static void HandleDuration(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleGeo(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                        CalvixPtrArray*);
  static void HandleLocation(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandlePercentComplete(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&,
                                    CalvixPtrArray*, CalvixPtrArray*);
  static void HandlePriority(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleResources(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                              CalvixPtrArray*);

 private:
  // The two dates below are plain values beside the DUE property. Changing DUE through setDue does
  // not touch them; setInstanceSpanEnd sets all three together.
  CalvixDateTime originDue_;
  CalvixDateTime instanceDue_;
  // A DURATION that was read but not yet turned into DUE. It is not copied with the to-do, and
  // setDuration bypasses it.
  CalvixDuration* duration_ = nullptr;
  ICalProperty* completed_ = nullptr;
  ICalProperty* due_ = nullptr;
  ICalProperty* geo_ = nullptr;
  ICalProperty* location_ = nullptr;
  ICalProperty* percentComplete_ = nullptr;
  ICalProperty* priority_ = nullptr;
  // The one list among the slots, since RESOURCES can occur more than once.
  CalvixPtrArray* resources_ = nullptr;
};
