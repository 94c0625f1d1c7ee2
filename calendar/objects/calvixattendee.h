// The ATTENDEE property: a calendar address with the participation
// parameters read into typed fields. Bad parameters are logged and skipped,
// never fatal; validity rests on the address alone ("scheme:..."). The
// parameters written depend on the participation status.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixproperty.h"

class CalvixLog;
class CalvixPtrArray;

class Attendee : public ICalProperty {
 public:
  // Codes; X-name values are kept only as their code.
  enum Role { kReqParticipant, kChair, kOptParticipant, kNonParticipant, kRoleXName };
  enum CuType { kIndividual, kGroup, kResource, kRoom, kUnknown, kCuTypeXName };
  enum PartStat { kNeedsAction, kPartStatXName, kAccepted, kDeclined, kTentative, kDelegated, kCompleted, kInProcess };
  enum Rsvp { kFalse, kTrue };
  enum Expect { kFyi, kRequire, kRequest };

  // The five codes unset (-1) until `parse`.
  Attendee(int componentType, CalvixLog* log);
  Attendee(const Attendee& other);
  Attendee& operator=(const Attendee&) = delete;
  ~Attendee() override;
  static Attendee* makeDefault(int componentType, CalvixLog* log);
  // The first attendee whose address equals `address` in any case.
  static Attendee* find(const CalvixPtrArray* attendees, const icu::UnicodeString& address);

  // An empty value leaves the attendee as it is.
  void parse(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void setParameter(const icu::UnicodeString& name, const icu::UnicodeString& value);

  int getRole() const { return role_; }
  int getCuType() const { return cuType_; }
  int getPartStat() const { return partStat_; }
  int getRsvp() const { return rsvp_; }
  int getExpect() const { return expect_; }
  void setRole(int v) { role_ = v; }
  void setCuType(int v) { cuType_ = v; }
  void setPartStat(int v) { partStat_ = v; }
  void setRsvp(int v) { rsvp_ = v; }
  void setExpect(int v) { expect_ = v; }
  const icu::UnicodeString& getCN() const { return cn_; }
  const icu::UnicodeString& getLanguage() const { return language_; }
  const icu::UnicodeString& getSentBy() const { return sentBy_; }
  const icu::UnicodeString& getDir() const { return dir_; }
  const icu::UnicodeString& getAddress() const { return address_; }
  void setCN(const icu::UnicodeString& v) { cn_ = v; }
  void setLanguage(const icu::UnicodeString& v) { language_ = v; }
  void setSentBy(const icu::UnicodeString& v) { sentBy_ = v; }
  void setDir(const icu::UnicodeString& v) { dir_ = v; }
  void setAddress(const icu::UnicodeString& v) { address_ = v; }
  const CalvixPtrArray* getMembers() const { return members_; }
  const CalvixPtrArray* getDelegatedTo() const { return delegatedTo_; }
  const CalvixPtrArray* getDelegatedFrom() const { return delegatedFrom_; }
  void addMember(const icu::UnicodeString& address);
  void addDelegatedTo(const icu::UnicodeString& address);
  void addDelegatedFrom(const icu::UnicodeString& address);
  int getComponentType() const { return componentType_; }

  void setParameters(const CalvixPtrArray* parameters) override;
  void* getValue() override { return &address_; }
  // The address changes through parse or setAddress only.
  void setValue(const void*) override {}
  ICalProperty* clone(CalvixLog* log) override;
  bool isValid() override;
  icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out) override;
  icu::UnicodeString& toString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALStringWithName(const icu::UnicodeString& name, icu::UnicodeString& out) override;

  // The keywords written for codes; "X-PARAM_VALUE" for an X-name code.
  static icu::UnicodeString roleText(int code);
  static icu::UnicodeString cuTypeText(int code);
  static icu::UnicodeString partStatText(int code);
  static icu::UnicodeString rsvpText(int code);
  static icu::UnicodeString expectText(int code);

 private:
  void log(int code, const icu::UnicodeString& name, int priority);
  void log(int code, const icu::UnicodeString& name, const icu::UnicodeString& value, int priority);
  void addTo(CalvixPtrArray*& list, const icu::UnicodeString& address);
  void addAddresses(CalvixPtrArray*& list, const icu::UnicodeString& value);

  icu::UnicodeString address_;
  CalvixLog* log_;
  int role_ = -1, cuType_ = -1, partStat_ = -1, rsvp_ = -1, expect_ = -1;
  CalvixPtrArray* members_ = nullptr;
  CalvixPtrArray* delegatedTo_ = nullptr;
  CalvixPtrArray* delegatedFrom_ = nullptr;
  icu::UnicodeString cn_, language_, sentBy_, dir_;
  int componentType_;
};
