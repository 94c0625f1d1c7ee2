// The ORGANIZER property: the organizer's calendar address with CN,
// LANGUAGE, SENT-BY and DIR kept in fields. Bad parameters are logged and
// skipped; validity rests on the address alone.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixproperty.h"

class CalvixLog;

class CalvixOrganizer : public ICalProperty {
 public:
  explicit CalvixOrganizer(CalvixLog* log) : log_(log) {}
  CalvixOrganizer(const CalvixOrganizer& other) = default;
  CalvixOrganizer& operator=(const CalvixOrganizer&) = delete;

  // An empty value leaves the organizer as it is.
  void parse(const icu::UnicodeString& value, const CalvixPtrArray* parameters);
  void setParameter(const icu::UnicodeString& name, const icu::UnicodeString& value);

  const icu::UnicodeString& getCN() const { return cn_; }
  const icu::UnicodeString& getSentBy() const { return sentBy_; }
  const icu::UnicodeString& getDir() const { return dir_; }
  const icu::UnicodeString& getLanguage() const { return language_; }
  const icu::UnicodeString& getAddress() const { return address_; }
  void setCN(const icu::UnicodeString& v) { cn_ = v; }
  void setSentBy(const icu::UnicodeString& v) { sentBy_ = v; }
  void setDir(const icu::UnicodeString& v) { dir_ = v; }
  void setLanguage(const icu::UnicodeString& v) { language_ = v; }

  void setParameters(const CalvixPtrArray* parameters) override;
  void* getValue() override { return &address_; }
  void setValue(const void* value) override;
  ICalProperty* clone(CalvixLog* log) override;
  bool isValid() override { return address_.indexOf(u':') > 0; }
  icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out) override;
  icu::UnicodeString& toString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALStringWithName(const icu::UnicodeString& name, icu::UnicodeString& out) override;

 private:
  icu::UnicodeString address_, cn_, sentBy_, dir_, language_;
  CalvixLog* log_;
};
