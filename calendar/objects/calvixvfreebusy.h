// The VFREEBUSY component: busy and free time of a calendar user between
// DTSTART and DTEND. After reading (and whenever the container rebuilds
// one), its FREEBUSY properties are normalised: one period per property,
// sorted by start, overlapping periods of one type merged, and the gaps
// from DTSTART to DTEND filled with FREE periods.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixduration.h"

// Pointers and references to these types are all this header needs, so forward declarations are
// enough. Code that calls into a Freebusy or Attendee it gets from here must include that type's
// own header, as calendar_test.cpp does.
class Attendee;
class CalvixLog;
class CalvixPtrArray;
class Freebusy;
class ICalProperty;

// The properties sit behind raw pointers and lists that start as null, and null stands for a
// property that was not given. Callers therefore have to expect null from the list getters of a
// component that was just made.
class VFreebusy : public ICalComponent {
 public:
  // The tests pass a null log here, so code that writes to log_ has to cope with null. Being
  // explicit, the constructor keeps a bare log pointer from turning into a component by accident.
  explicit VFreebusy(CalvixLog* log) : log_(log) {}
  // Written by hand because a memberwise copy would leave two components pointing at the same
  // properties and lists. Assignment is deleted for the same reason. A new pointer member has to
  // be handled here as well as in the destructor.
  VFreebusy(const VFreebusy& other);
  VFreebusy& operator=(const VFreebusy&) = delete;
  ~VFreebusy() override;

  icu::UnicodeString& parse(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                            CalvixPtrArray* timeZones, bool ignoreBeginError, bool flag2) override;
  ICalComponent* clone(CalvixLog* log) override;
  bool isValid() override;
  icu::UnicodeString toICALString() override;
  icu::UnicodeString toICALStringForMethod(const icu::UnicodeString& method,
                                           const icu::UnicodeString& attendeeFilter) override;
  icu::UnicodeString toString() override;
  icu::UnicodeString formatChar(char16_t letter, const icu::UnicodeString& filter, bool flag) override;
  icu::UnicodeString toStringChar(char16_t letter, const icu::UnicodeString& dateFormat) override;
  // Lets code that holds a plain ICalComponent pointer find out which kind it has before casting
  // down.
  int getType() override { return kVFreebusy; }
  bool updateComponent(ICalComponent* other) override;
  bool matchesUIDAndSequence(const icu::UnicodeString& uid, int sequence) override;
  icu::UnicodeString getUID() override;
  int getSequence() override;

  // A reference to the member, not a copy: it is good while the component lives, and its text
  // changes with the next setMethod.
  const icu::UnicodeString& getMethod() const { return method_; }
  void setMethod(const icu::UnicodeString& m) { method_ = m; }
  CalvixDateTime getDTStart() const;
  CalvixDateTime getDTEnd() const;
  CalvixDateTime getDTStamp() const;
  // Gives a date by value even when the property was never set; the caller tells the two apart
  // with isValid(), which is false for a component that got no LAST-MODIFIED.
  CalvixDateTime getLastModified() const;
  // Null parameters are accepted and stand for a property without any. The tests set a start of
  // 12:00 and an end of 08:00 this way, and ZQCalendar::refreshFreeBusy then adds no periods to
  // that component.
  void setDTStart(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setDTEnd(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setDTStamp(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void setLastModified(const CalvixDateTime& v, const CalvixPtrArray* parameters);
  void stampNow();
  void setDuration(const CalvixDuration& d);
  CalvixDuration getDuration() const;
  icu::UnicodeString getOrganizer() const;
  void setOrganizer(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setUID(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void setURL(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  icu::UnicodeString getURL() const;
  void setSequence(int v, const CalvixPtrArray* parameters);
  void addComment(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addContact(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  void addRequestStatus(const icu::UnicodeString& v, const CalvixPtrArray* parameters);
  // The attendee has to come from the heap, and the caller must not delete it after the call.
  void addAttendee(Attendee* attendee);  // takes it
  void addFreebusy(Freebusy* freebusy);  // takes it
  void addXLine(const icu::UnicodeString& line);
  Attendee* findAttendee(const icu::UnicodeString& address) const;
  // The UID text without a copy, or null when there is none.
  const icu::UnicodeString* uidText() const;
  void removeAllFreebusy();
  // With DTSTART 08:00, DTEND 12:00 and one busy period from 09:00 to 11:00, the normal form has
  // three properties: FREE 08-09, BUSY 09-11 and FREE 11-12. A count of the list is thus not a
  // count of busy periods.
  void normalizeFreebusy();

  // Static and taking const void*, so it can be handed over as a plain C comparison callback; a
  // non-static member would need an object to be called on.
  static int compareByUID(const void* a, const void* b);
  static int compareByDTStart(const void* a, const void* b);

  CalvixLog* getLog() const { return log_; }
  // This and the getters below hand out the member itself, which may be null. The const covers the
  // array but not the objects its untyped pointers lead to, so a change made to an element is a
  // change to this component.
  const CalvixPtrArray* getAttendees() const { return attendees_; }
  const CalvixPtrArray* getComments() const { return comment_; }
  const CalvixPtrArray* getContacts() const { return contact_; }
  const CalvixPtrArray* getFreebusy() const { return freebusy_; }
  const CalvixPtrArray* getRequestStatus() const { return requestStatus_; }
  const CalvixPtrArray* getXLines() const { return xLines_; }

  // The handlers share one signature, so a single function pointer type fits them all. Being
  // static they have no this and get the component as their first argument; being members they can
  // still reach the private fields of a VFreebusy.
  static void HandleAttendee(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleComment(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleContact(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleDuration(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleDTEnd(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                          CalvixPtrArray*);
  static void HandleDTStart(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleDTStamp(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                            CalvixPtrArray*);
  static void HandleFreebusy(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleLastModified(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                                 CalvixPtrArray*);
  static void HandleOrganizer(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                              CalvixPtrArray*);
  static void HandleRequestStatus(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                                  CalvixPtrArray*);
  static void HandleSequence(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                             CalvixPtrArray*);
  static void HandleUID(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                        CalvixPtrArray*);
  static void HandleURL(ICalComponent&, const icu::UnicodeString&, const icu::UnicodeString&, CalvixPtrArray*,
                        CalvixPtrArray*);

 private:
  void storeProperty(const icu::UnicodeString& line, const icu::UnicodeString& name, const icu::UnicodeString& value,
                     CalvixPtrArray* parameters, CalvixPtrArray* timeZones);
  void complete();
  void note(const icu::UnicodeString& line);
  void check(bool parametersOk, const icu::UnicodeString& line, bool filled, const icu::UnicodeString& name);
  void mergeAndSplit();
  void sortFreebusy();
  void fillFreeTime();

  icu::UnicodeString method_;
  // Held by pointer like the other properties, so that null can say there is no DURATION, which
  // differs from a duration of zero.
  CalvixDuration* duration_ = nullptr;
  CalvixPtrArray* attendees_ = nullptr;
  CalvixPtrArray* comment_ = nullptr;
  CalvixPtrArray* contact_ = nullptr;
  ICalProperty* dtEnd_ = nullptr;
  ICalProperty* dtStart_ = nullptr;
  ICalProperty* dtStamp_ = nullptr;
  CalvixPtrArray* freebusy_ = nullptr;
  ICalProperty* lastModified_ = nullptr;
  ICalProperty* organizer_ = nullptr;
  CalvixPtrArray* requestStatus_ = nullptr;
  ICalProperty* sequence_ = nullptr;
  ICalProperty* uid_ = nullptr;
  ICalProperty* url_ = nullptr;
  CalvixPtrArray* xLines_ = nullptr;
  // The one pointer here without a default value. A constructor that fails to set it leaves it
  // indeterminate, while a forgotten property pointer would at least be null.
  CalvixLog* log_;
};
