// The VCALENDAR container: reads a whole calendar text into one list per
// kind of component, keeps the calendar properties and the method, reports
// every problem to the calendar log, expands recurring components into
// their instances, answers queries over its lists, computes free/busy time
// from its events and writes itself back. It owns every component in its
// lists; query results point into them.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixdatetime.h"

class CalvixLog;
class CalvixPtrArray;
class Freebusy;
class ICalComponent;
class ICalProperty;
class ICalReader;
class VFreebusy;

class ZQCalendar {
 public:
  // List types, the same numbers as the component type codes.
  enum ListType { kEvents = 0, kTodos = 1, kJournals = 2, kFreebusys = 3, kTimeZones = 4 };
  enum Method { kPublish = 0, kRequest, kReply, kCancel, kRefresh, kCounter, kDeclineCounter, kAdd };

  explicit ZQCalendar(CalvixLog* log) : log_(log) {}
  ZQCalendar(const ZQCalendar&) = delete;
  ZQCalendar& operator=(const ZQCalendar&) = delete;
  ~ZQCalendar();
  ZQCalendar* clone(CalvixLog* log);

  // The text and the flag are not read; the reader delivers the lines.
  void parse(ICalReader* reader, const icu::UnicodeString& text, bool flag);
  bool storeCalendarProperty(const icu::UnicodeString& line, const icu::UnicodeString& name,
                             const icu::UnicodeString& value, CalvixPtrArray* parameters);
  static ICalComponent* makeComponent(const icu::UnicodeString& name, CalvixLog* log);

  icu::UnicodeString getCalScale() const;
  icu::UnicodeString getVersion() const;
  icu::UnicodeString getProdId() const;
  void setCalScale(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setVersion(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setProdId(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  int getMethod() const { return method_; }
  void setMethod(int code) { method_ = code; }
  // Exact case; -1 for any other text.
  static int methodCode(const icu::UnicodeString& name);
  static icu::UnicodeString methodName(int code);

  // True when a component already held took it as an update; the caller
  // then destroys it. Otherwise the calendar takes it.
  bool addComponent(ICalComponent* component, int listType);
  CalvixPtrArray* list(int listType) const;
  CalvixPtrArray* getEvents() const { return events_; }
  CalvixPtrArray* getTodos() const { return todos_; }
  CalvixPtrArray* getJournals() const { return journals_; }
  CalvixPtrArray* getFreebusys() const { return freebusys_; }
  CalvixPtrArray* getTimeZones() const { return timeZones_; }
  const CalvixPtrArray* getXLines() const { return xLines_; }
  CalvixLog* getLog() const { return log_; }

  icu::UnicodeString headerText() const;
  icu::UnicodeString toICALString() const;
  void saveToFile(const char* path, bool& ok) const;
  static icu::UnicodeString formatComponents(const CalvixPtrArray* list, const icu::UnicodeString& pattern);
  static icu::UnicodeString debugList(const CalvixPtrArray* list, const icu::UnicodeString& title);

  CalvixPtrArray* errorsFor(ICalComponent* component) const;
  CalvixPtrArray* calendarErrors() const;
  // getUID for time-based and free/busy components, the TZID of a zone.
  static icu::UnicodeString identityOf(ICalComponent* component);

  // Queries; appended components stay the calendar's, appended UIDs are
  // the caller's.
  ICalComponent* findByUID(int listType, const icu::UnicodeString& uid, int sequence) const;
  void componentsByUID(CalvixPtrArray& result, const icu::UnicodeString& uid) const;
  void instancesByUID(CalvixPtrArray& result, int listType, const icu::UnicodeString& uid,
                      const icu::UnicodeString& recurrenceIdText, const icu::UnicodeString& rangeText) const;
  void eventsStartingIn(CalvixPtrArray& result, const CalvixDateTime& start, const CalvixDateTime& end) const;
  void uidList(CalvixPtrArray& result, int listType);
  void sortByUID(int listType);
  void sortByStart(int listType);

  void busyPeriods(Freebusy* property, const CalvixDateTime& start, const CalvixDateTime& end) const;
  void refreshFreeBusy(VFreebusy* freebusy) const;
  // A new component the caller owns.
  VFreebusy* freeBusyReply(const CalvixDateTime& start, const CalvixDateTime& end) const;

 private:
  CalvixPtrArray*& slot(int listType);
  void skipXBlock(ICalReader* reader, icu::UnicodeString& name, bool& pending);
  void expandRecurrences();
  icu::UnicodeString body(const int* order, int count) const;

  CalvixPtrArray* journals_ = nullptr;
  CalvixPtrArray* events_ = nullptr;
  CalvixPtrArray* todos_ = nullptr;
  CalvixPtrArray* timeZones_ = nullptr;
  CalvixPtrArray* freebusys_ = nullptr;
  CalvixPtrArray* xLines_ = nullptr;
  ICalProperty* calScale_ = nullptr;
  ICalProperty* version_ = nullptr;
  ICalProperty* prodId_ = nullptr;
  int method_ = kPublish;
  CalvixLog* log_;
};
