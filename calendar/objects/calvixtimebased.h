// The shared base of events, to-dos and journals: the properties the three
// have in common, their alarms, reading a block of lines, the defaults
// applied after reading, the per-letter writers, the iTIP method rules of
// to-dos and journals, and the expansion of a recurring component into
// instances. The component owns every property, list, stored line and
// alarm it holds. An absent list and an empty one behave alike.
#pragma once

#include <initializer_list>

#include <unicode/unistr.h>

#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixdatetime.h"

class Attendee;
class CalvixLog;
class CalvixPtrArray;
class ICalProperty;
class VAlarm;

class TimeBasedEvent : public ICalComponent {
 public:
  explicit TimeBasedEvent(CalvixLog* log);
  TimeBasedEvent(const TimeBasedEvent& other);
  TimeBasedEvent& operator=(const TimeBasedEvent&) = delete;
  ~TimeBasedEvent() override;

  icu::UnicodeString& parse(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                            CalvixPtrArray* timeZones, bool ignoreBeginError, bool flag2) override;
  ICalComponent* clone(CalvixLog*) override { return nullptr; }
  bool isValid() override { return true; }
  icu::UnicodeString toICALString() override { return allMessage(); }
  icu::UnicodeString toICALStringForMethod(const icu::UnicodeString& method,
                                           const icu::UnicodeString& attendeeFilter) override;
  icu::UnicodeString formatChar(char16_t letter, const icu::UnicodeString& attendeeFilter, bool delegatedOnly) override;
  icu::UnicodeString toStringChar(char16_t letter, const icu::UnicodeString& dateFormat) override;
  int getType() override { return kVEvent; }
  bool updateComponent(ICalComponent* other) override;
  bool matchesUIDAndSequence(const icu::UnicodeString& uid, int sequence) override;
  icu::UnicodeString getUID() override;
  int getSequence() override;

  // Milliseconds one occurrence lasts.
  virtual double instanceLength() { return 0; }
  virtual icu::UnicodeString formatWithPattern(const icu::UnicodeString&, const icu::UnicodeString&, bool) {
    return icu::UnicodeString();
  }
  // The pattern texts of one component type's iTIP messages, which the
  // message builders below format the component with; a type without them
  // (the base) builds empty messages.
  struct MessagePatterns {
    const icu::UnicodeString *cancel, *request, *requestNoRid, *counter, *declineCounter, *add, *refresh, *all, *reply,
        *publish, *publishNoRid;
  };
  virtual const MessagePatterns* messagePatterns() { return nullptr; }
  // Cancelling sets the status CANCELLED first; refresh and reply take the
  // attendee filter.
  icu::UnicodeString cancelMessage();
  icu::UnicodeString requestMessage();
  icu::UnicodeString requestMessageNoRid();
  icu::UnicodeString counterMessage();
  icu::UnicodeString declineCounterMessage();
  icu::UnicodeString addMessage();
  icu::UnicodeString refreshMessage(const icu::UnicodeString& filter);
  icu::UnicodeString allMessage();
  icu::UnicodeString replyMessage(const icu::UnicodeString& filter);
  icu::UnicodeString publishMessage();
  icu::UnicodeString publishMessageNoRid();
  // Sets the end of one new instance during expansion: the longest RDATE
  // period (texts in `periods`) that begins at start, else `length`; the
  // type stores it through setInstanceSpanEnd.
  void applyInstanceSpan(const CalvixDateTime& start, double length, const CalvixPtrArray* periods);
  // The instance's end (DTEND or DUE) and the end its origin would have; the
  // base has none to set.
  virtual void setInstanceSpanEnd(const CalvixDateTime&, const CalvixDateTime&) {}
  virtual void copyPropertiesFrom(TimeBasedEvent* other);
  // True when the line was taken.
  virtual bool storeProperty(const icu::UnicodeString& line, const icu::UnicodeString& name,
                             const icu::UnicodeString& value, CalvixPtrArray* parameters, CalvixPtrArray* timeZones);
  virtual void selfCheck();

  // The reader shared by the subclasses' parse.
  icu::UnicodeString& parseComponent(const icu::UnicodeString& componentName, ICalReader* reader,
                                     const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                                     CalvixPtrArray* timeZones, bool ignoreBeginError);

  static int getMaxInstances();
  static void setMaxInstances(int n);

  // A master: no valid RECURRENCE-ID, and an RRULE or an RDATE.
  bool isExpandable();
  // Appends the instances, new components the caller owns.
  void expandInstances(CalvixPtrArray& outList, CalvixPtrArray* timeZones);

  static int compareByUID(const void* a, const void* b);
  static int compareByDTStart(const void* a, const void* b);

  // Accessors. Absent date-times read as -1, texts as empty, numbers as -1.
  CalvixDateTime getDTStart() const;
  CalvixDateTime getDTStamp() const;
  CalvixDateTime getCreated() const;
  CalvixDateTime getLastModified() const;
  CalvixDateTime getRecurrenceId() const;
  icu::UnicodeString getOrganizer() const;
  icu::UnicodeString getSummary() const;
  icu::UnicodeString getDescription() const;
  icu::UnicodeString getClass() const;
  icu::UnicodeString getStatus() const;
  icu::UnicodeString getURL() const;
  void setDTStart(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setDTStamp(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setCreated(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setLastModified(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setRecurrenceId(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setOrganizer(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setSummary(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setDescription(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setClass(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setStatus(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setUID(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setURL(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setSequence(int v, const CalvixPtrArray* parameters);
  void addAttach(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addCategories(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addComment(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addContact(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addRelatedTo(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addRequestStatus(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addRDate(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addExDate(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addRRule(const icu::UnicodeString& line);
  void addExRule(const icu::UnicodeString& line);
  void addXLine(const icu::UnicodeString& line);
  void addAttendee(Attendee* attendee);  // takes it
  void addAlarm(VAlarm* alarm);          // takes it

  Attendee* findAttendee(const icu::UnicodeString& address) const;
  // The UID text without a copy, or null when there is none.
  const icu::UnicodeString* uidText() const;
  // Answers for `address`; partStat 5 (DELEGATED) with delegatees adds one
  // NEEDS-ACTION attendee per delegatee.
  void setAttendeeStatus(const icu::UnicodeString& address, int partStat, const CalvixPtrArray* delegatees);
  void stampNow();
  // Replaces every COMMENT by one.
  void setComment(const icu::UnicodeString& text);

  CalvixLog* getLog() const { return log_; }
  const icu::UnicodeString& getMethod() const { return method_; }
  bool isAllDay() const { return allDay_; }
  void setAllDay(bool v) { allDay_ = v; }
  const CalvixDateTime& getOriginStart() const { return originStart_; }
  void setOriginStart(const CalvixDateTime& v) { originStart_ = v; }
  const CalvixDateTime& getInstanceStart() const { return instanceStart_; }
  void setInstanceStart(const CalvixDateTime& v) { instanceStart_ = v; }

  const CalvixPtrArray* getAttachList() const { return attach_; }
  const CalvixPtrArray* getAttendees() const { return attendees_; }
  const CalvixPtrArray* getCategories() const { return categories_; }
  const CalvixPtrArray* getComments() const { return comment_; }
  const CalvixPtrArray* getContacts() const { return contact_; }
  const CalvixPtrArray* getExDates() const { return exDate_; }
  const CalvixPtrArray* getExRules() const { return exRule_; }
  const CalvixPtrArray* getRDates() const { return rDate_; }
  const CalvixPtrArray* getRRules() const { return rRule_; }
  const CalvixPtrArray* getRelatedTo() const { return relatedTo_; }
  const CalvixPtrArray* getRequestStatus() const { return requestStatus_; }
  const CalvixPtrArray* getXLines() const { return xLines_; }
  const CalvixPtrArray* getAlarms() const { return alarms_; }
  ICalProperty* getDTStartProperty() const { return dtStart_; }
  ICalProperty* getOrganizerProperty() const { return organizer_; }
  ICalProperty* getRecurrenceIdProperty() const { return recurrenceId_; }
  ICalProperty* getSummaryProperty() const { return summary_; }

  // Handler-table rows of the shared group.
  static void HandleAttach(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);
  static void HandleAttendee(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleCategories(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                               CalvixPtrArray*);
  static void HandleClass(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                          CalvixPtrArray*);
  static void HandleComment(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleContact(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleCreated(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleDescription(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                                CalvixPtrArray*);
  static void HandleDTStart(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleDTStamp(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleExDate(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);
  static void HandleExRule(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);
  static void HandleLastModified(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                                 CalvixPtrArray*);
  static void HandleOrganizer(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                              CalvixPtrArray*);
  static void HandleRDate(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                          CalvixPtrArray*);
  static void HandleRRule(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                          CalvixPtrArray*);
  static void HandleRecurrenceId(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                                 CalvixPtrArray*);
  static void HandleRelatedTo(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                              CalvixPtrArray*);
  static void HandleRequestStatus(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                                  CalvixPtrArray*);
  static void HandleSequence(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleStatus(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                           CalvixPtrArray*);
  static void HandleSummary(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleUID(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                        CalvixPtrArray*);
  static void HandleURL(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                        CalvixPtrArray*);

 protected:
  // The part of storeProperty every subclass shares for a name none takes:
  // 10020 and a REQUEST-STATUS naming the line.
  void refuseLine(const icu::UnicodeString& source, const icu::UnicodeString& line, const icu::UnicodeString& name);
  // The to-do and journal iTIP rules; the first failure is logged at 300.
  bool checkMethodRules();
  // STATUS, upper-cased and trimmed, must be one of `allowed`; else 10021
  // and STATUS empties.
  void checkStatus(const icu::UnicodeString& source, std::initializer_list<const icu::UnicodeString*> allowed);
  void logError(int code, const icu::UnicodeString& a, int priority);
  void logError(int code, const icu::UnicodeString& a, const icu::UnicodeString& b, int priority);
  void logError(int code, const icu::UnicodeString& a, const icu::UnicodeString& b, const icu::UnicodeString& c,
                int priority);

  CalvixLog* log_;
  icu::UnicodeString method_;
  CalvixDateTime originStart_;
  CalvixDateTime instanceStart_;
  bool allDay_ = false;

 private:
  void readAlarms(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                  CalvixPtrArray* timeZones);
  void dateTexts(const CalvixPtrArray* list, CalvixPtrArray* timeZones, bool exdates, CalvixPtrArray& out) const;

  CalvixPtrArray* attach_ = nullptr;
  CalvixPtrArray* attendees_ = nullptr;
  CalvixPtrArray* categories_ = nullptr;
  ICalProperty* class_ = nullptr;
  CalvixPtrArray* comment_ = nullptr;
  CalvixPtrArray* contact_ = nullptr;
  ICalProperty* created_ = nullptr;
  ICalProperty* description_ = nullptr;
  ICalProperty* dtStart_ = nullptr;
  ICalProperty* dtStamp_ = nullptr;
  CalvixPtrArray* exDate_ = nullptr;
  CalvixPtrArray* exRule_ = nullptr;
  ICalProperty* lastModified_ = nullptr;
  ICalProperty* organizer_ = nullptr;
  CalvixPtrArray* rDate_ = nullptr;
  CalvixPtrArray* rRule_ = nullptr;
  ICalProperty* recurrenceId_ = nullptr;
  CalvixPtrArray* relatedTo_ = nullptr;
  CalvixPtrArray* requestStatus_ = nullptr;
  ICalProperty* sequence_ = nullptr;
  ICalProperty* status_ = nullptr;
  ICalProperty* summary_ = nullptr;
  ICalProperty* uid_ = nullptr;
  ICalProperty* url_ = nullptr;
  CalvixPtrArray* xLines_ = nullptr;
  CalvixPtrArray* alarms_ = nullptr;
};

// Helpers the components share for their slots.
namespace calvix_slots {
void Destroy(ICalProperty*& p);
void DestroyList(CalvixPtrArray*& list, bool strings);
void Append(CalvixPtrArray*& list, ICalProperty* p);
void AppendText(CalvixPtrArray*& list, const icu::UnicodeString& text);
void SetValue(ICalProperty*& slot, int kind, const void* value, const CalvixPtrArray* parameters);
icu::UnicodeString TextOf(const ICalProperty* p);
CalvixDateTime DateOf(const ICalProperty* p);
int IntOf(const ICalProperty* p);
ICalProperty* Clone(ICalProperty* p, CalvixLog* log);
CalvixPtrArray* CloneList(const CalvixPtrArray* list, CalvixLog* log);
CalvixPtrArray* CopyTexts(const CalvixPtrArray* list);
}  // namespace calvix_slots
