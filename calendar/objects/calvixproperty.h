// The property model: the ICalProperty family every component holds, the
// parameter record, the content-line reader and writer (split one unfolded
// line into name, parameters and value; write lines; fold at 76
// characters), parameter checks against allowed sets, the generic value
// properties, list helpers and the handler table that routes a property
// name to the component code that reads it. Names are recognised by keyword
// hash and then by text. Text results are assigned to the caller's out
// string, which is also returned.
#pragma once

#include <cstdint>

#include <unicode/unistr.h>

#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixduration.h"

class CalvixPtrArray;
class CalvixLog;
class ICalComponent;
struct CalvixAtomList;
struct CalvixKeyword;

class ICalParameter {
 public:
  ICalParameter() = default;
  ICalParameter(const icu::UnicodeString& name, const icu::UnicodeString& value) : name_(name), value_(value) {}
  ICalParameter* clone() const;

  const icu::UnicodeString& getName() const { return name_; }
  const icu::UnicodeString& getValue() const { return value_; }
  void setName(const icu::UnicodeString& name) { name_ = name; }
  void setValue(const icu::UnicodeString& value) { value_ = value; }
  // ";" name "=" value, the "=" also for an empty value.
  icu::UnicodeString& toICALString(icu::UnicodeString& out) const;
  // The value of the first parameter named `name` (any case); empty when
  // there is none or no list.
  static icu::UnicodeString findValue(const icu::UnicodeString& name, const CalvixPtrArray* parameters);

 private:
  icu::UnicodeString name_;   // upper-cased when read from a line
  icu::UnicodeString value_;  // as written, quotes included
};

class ICalProperty {
 public:
  virtual ~ICalProperty();
  // The caller keeps its list; the property copies what it needs.
  virtual void setParameters(const CalvixPtrArray* parameters);
  virtual void* getValue();
  virtual void setValue(const void* value);
  // A new property owned by the caller, reporting to `log`.
  virtual ICalProperty* clone(CalvixLog* log);
  virtual bool isValid();
  virtual icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out);
  virtual icu::UnicodeString& toString(icu::UnicodeString& out);
  virtual icu::UnicodeString& toICALString(icu::UnicodeString& out);
  virtual icu::UnicodeString& toICALStringWithName(const icu::UnicodeString& name, icu::UnicodeString& out);

  // Value kinds of makeProperty.
  enum Kind { kString = 0, kDateTime = 1, kInteger = 2, kDuration = 4 };
  // Null for a null value or a kind not listed; the parameters are copied.
  static ICalProperty* makeProperty(int kind, const void* value, const CalvixPtrArray* parameters);

  // Splits one unfolded line without its CR LF. Parameters are appended to
  // `parameters` as new records (the caller deletes them) unless it is null.
  // A line with a ";" and no usable ":" leaves name and value as given.
  static void parseContentLine(const icu::UnicodeString& line, icu::UnicodeString& name, icu::UnicodeString& value,
                               CalvixPtrArray* parameters);
  // name, parameters, ":", value, CR LF; empty for an empty value.
  static icu::UnicodeString& formatContentLine(const icu::UnicodeString& name, const icu::UnicodeString& value,
                                               const CalvixPtrArray* parameters, icu::UnicodeString& out);
  // ";" name "=" value; empty for an empty value.
  static icu::UnicodeString& parameterToICALString(const icu::UnicodeString& name, const icu::UnicodeString& value,
                                                   icu::UnicodeString& out);
  // Breaks after every 76 characters with CR LF SPACE, the inserted
  // characters counting toward the next 76; removing every CR LF SPACE
  // restores the text.
  static icu::UnicodeString& fold(icu::UnicodeString& text);
  static bool isXName(const icu::UnicodeString& text);
  // Spaces, tabs, CRs and LFs at both ends.
  static icu::UnicodeString& trim(icu::UnicodeString& text);

  // True for no parameters; false for more parameters than the set holds or
  // a name outside it.
  static bool checkParameterNames(const CalvixPtrArray* parameters, const CalvixAtomList& allowedNames);
  // Also checks the values of VALUE, ENCODING, RELTYPE and RELATED.
  static bool checkParameters(const CalvixPtrArray* parameters, const CalvixAtomList& allowedNames,
                              const CalvixAtomList& allowedValues);

  static icu::UnicodeString& propertyToString(ICalProperty* property, const icu::UnicodeString& pattern,
                                              icu::UnicodeString& out);
  static icu::UnicodeString& propertiesToString(const CalvixPtrArray* list, icu::UnicodeString& out);
  static icu::UnicodeString& propertiesToString(const CalvixPtrArray* list, const icu::UnicodeString& pattern,
                                                icu::UnicodeString& out);
  // Each line folded.
  static icu::UnicodeString& propertyToICALString(ICalProperty* property, const icu::UnicodeString& name,
                                                  icu::UnicodeString& out);
  static icu::UnicodeString& propertiesToICALString(const CalvixPtrArray* list, const icu::UnicodeString& name,
                                                    icu::UnicodeString& out);
  // Each string with CR LF, folded.
  static icu::UnicodeString& linesToICALString(const CalvixPtrArray* strings, icu::UnicodeString& out);
  static void cloneProperties(const CalvixPtrArray* list, CalvixPtrArray* target, CalvixLog* log);
  static void copyStrings(const CalvixPtrArray* list, CalvixPtrArray* target);
  // Destroy the elements, last first; the list itself stays.
  static void deleteProperties(CalvixPtrArray* list);
  static void deleteParameters(CalvixPtrArray* list);
  static void deletePeriods(CalvixPtrArray* list);

  // "=" and two hex digits become the one character of that byte; a decoded
  // character is never decoded again; decoding stops when fewer than two
  // characters follow an "=".
  static icu::UnicodeString& decodeQuotedPrintable(icu::UnicodeString& text);
  static bool isHexDigit(char16_t c);
  static int hexPairValue(char16_t high, char16_t low);
};

class StandardProperty : public ICalProperty {
 public:
  StandardProperty() = default;
  StandardProperty(const StandardProperty& other);
  StandardProperty& operator=(const StandardProperty&) = delete;
  ~StandardProperty() override;

  void setParameters(const CalvixPtrArray* parameters) override;
  icu::UnicodeString& toICALString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALStringWithName(const icu::UnicodeString& name, icu::UnicodeString& out) override;
  virtual icu::UnicodeString& valueToICALString(icu::UnicodeString& out);

  const CalvixPtrArray* getParameters() const { return parameters_; }
  // status 1: no parameters; 2: none of that name; 0: found.
  icu::UnicodeString& getParameter(const icu::UnicodeString& name, icu::UnicodeString& out, int& status) const;

 protected:
  CalvixPtrArray* parameters_ = nullptr;
};

class StringProperty : public StandardProperty {
 public:
  explicit StringProperty(const icu::UnicodeString& value) : value_(value) {}
  void* getValue() override { return &value_; }
  void setValue(const void* value) override;
  ICalProperty* clone(CalvixLog* log) override;
  bool isValid() override { return true; }
  icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out) override;
  icu::UnicodeString& toString(icu::UnicodeString& out) override;
  icu::UnicodeString& valueToICALString(icu::UnicodeString& out) override;

 private:
  icu::UnicodeString value_;
};

class DateTimeProperty : public StandardProperty {
 public:
  explicit DateTimeProperty(const CalvixDateTime& value) : value_(value) {}
  void* getValue() override { return &value_; }
  void setValue(const void* value) override;
  ICalProperty* clone(CalvixLog* log) override;
  bool isValid() override { return value_.isValid(); }
  icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out) override;
  icu::UnicodeString& toString(icu::UnicodeString& out) override;
  // The value is always written in UTC, so TZID and VALUE are left out.
  icu::UnicodeString& toICALString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALStringWithName(const icu::UnicodeString& name, icu::UnicodeString& out) override;
  icu::UnicodeString& valueToICALString(icu::UnicodeString& out) override;

 private:
  CalvixDateTime value_;
};

class DurationProperty : public StandardProperty {
 public:
  explicit DurationProperty(const CalvixDuration& value) : value_(value) {}
  void* getValue() override { return &value_; }
  void setValue(const void* value) override;
  ICalProperty* clone(CalvixLog* log) override;
  bool isValid() override { return value_.isValid(); }
  icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out) override;
  icu::UnicodeString& toString(icu::UnicodeString& out) override;
  icu::UnicodeString& valueToICALString(icu::UnicodeString& out) override;

 private:
  CalvixDuration value_;
};

class IntegerProperty : public StandardProperty {
 public:
  explicit IntegerProperty(int32_t value) : value_(value) {}
  void* getValue() override { return &value_; }
  void setValue(const void* value) override;
  ICalProperty* clone(CalvixLog* log) override;
  bool isValid() override { return true; }
  icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out) override;
  icu::UnicodeString& toString(icu::UnicodeString& out) override;
  icu::UnicodeString& valueToICALString(icu::UnicodeString& out) override;

 private:
  int32_t value_;
};

// The component code that reads one property: the whole unfolded line, its
// value and parameters as split, and the calendar's time zones.
using CalvixPropertyHandler = void (*)(ICalComponent& component, const icu::UnicodeString& line,
                                       const icu::UnicodeString& value, CalvixPtrArray* parameters,
                                       CalvixPtrArray* timeZones);

// One process-wide table, built on first use and never freed: per kind of
// component a group of rows (property keyword, handler), searched first to
// last. Groups whose components are not built yet hold no rows.
class CalvixPropertyHandlerTable {
 public:
  enum Group { kAlarm, kTimeBased, kTimeZonePart, kEvent, kFreebusy, kTodo, kGroupCount };
  struct Row {
    const CalvixKeyword* name;  // null ends a group
    CalvixPropertyHandler handler;
  };

  static const CalvixPropertyHandlerTable& instance();
  // The handler of the first row whose keyword is `name`, or null. `hash` is
  // the name's hash code, computed once by the caller.
  CalvixPropertyHandler find(Group group, const icu::UnicodeString& name, int32_t hash) const;
  CalvixPropertyHandler find(Group group, const icu::UnicodeString& name) const;
  const Row* group(Group g) const { return groups_[g]; }

 private:
  CalvixPropertyHandlerTable();
  const Row* groups_[kGroupCount];
};

// Upper-cases the ASCII letters of a name read from a line and nothing
// else, so that its other bytes write back as read and no locale's case
// rules (a Turkish dotted I) change what it matches.
icu::UnicodeString& CalvixUpperName(icu::UnicodeString& name);

// A text of digits as a number: units above 255 count as non-digits. Values
// beyond int32 clamp.
int32_t CalvixParseNumber(const icu::UnicodeString& text, bool& nonDigit);
