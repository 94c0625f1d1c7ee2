// The calendar log: records of rejected or repaired calendar input, one
// group per component read. A log refuses records below its threshold and
// never prints them; readers walk the groups.
#pragma once

#include <cstdio>

#include <unicode/unistr.h>

#include "calendar/services/util/calvixstring.h"

// One log record, with no setters, so it stays as built. The texts are held by value, and the
// caller's strings need not outlive it.
class CalvixLogError {
 public:
  CalvixLogError(int code, const icu::UnicodeString& status, const icu::UnicodeString& text, int priority)
      : priority_(priority), code_(code), status_(status), text_(text) {}
  virtual ~CalvixLogError() = default;
  int priority() const { return priority_; }
  int errorCode() const { return code_; }
  const icu::UnicodeString& status() const { return status_; }
  const icu::UnicodeString& text() const { return text_; }

 private:
  int priority_;
  int code_;
  icu::UnicodeString status_;
  icu::UnicodeString text_;
};

// The records of one group. It owns each record that add() accepts and deletes it in its
// destructor; copying is barred because two copies would delete the same records.
class CalvixLogErrorVector {
 public:
  // The default type equals the one startGroup passes, and a group counts as valid until setValid
  // says otherwise.
  explicit CalvixLogErrorVector(int componentType = 5) : componentType_(componentType) {}
  ~CalvixLogErrorVector();
  CalvixLogErrorVector(const CalvixLogErrorVector&) = delete;
  CalvixLogErrorVector& operator=(const CalvixLogErrorVector&) = delete;

  int componentType() const { return componentType_; }
  void setComponentType(int type) { componentType_ = type; }
  bool isValid() const { return valid_; }
  void setValid(bool valid) { valid_ = valid; }
  const icu::UnicodeString& uid() const { return uid_; }
  void setUID(const icu::UnicodeString& uid) { uid_ = uid; }
  // Null until the first record arrives.
  CalvixPtrArray* errors() const { return errors_; }
  int errorCount() const { return errors_ ? errors_->getSize() : 0; }
  // Needs an index from 0 to errorCount() - 1. Neither the index nor the array is checked here,
  // and the array is null while errorCount() is 0.
  CalvixLogError* errorAt(int i) const { return static_cast<CalvixLogError*>(errors_->getAt(i)); }
  bool add(CalvixLogError* record);

 private:
  int componentType_;
  CalvixPtrArray* errors_ = nullptr;
  bool valid_ = true;
  icu::UnicodeString uid_;
};

// Owns its groups, through them the records, and the open stream; copying is barred so that none
// of these is released twice. Group setters and new records act on the group opened last.
class CalvixLog {
 public:
  static constexpr const char* kDefaultFileName = "QLog.txt";

  explicit CalvixLog(int threshold);
  CalvixLog(const char* fileName, int threshold);
  ~CalvixLog();
  CalvixLog(const CalvixLog&) = delete;
  CalvixLog& operator=(const CalvixLog&) = delete;

  void startGroup();
  void setGroupValid(bool valid);
  void setGroupType(int type);
  void setGroupUID(const icu::UnicodeString& uid);
  // Null for an index outside 0 to groupCount() - 1. The group stays the log's property, so
  // callers must not delete it.
  CalvixLogErrorVector* groupAt(int index) const;
  int groupCount() const { return groups_ ? groups_->getSize() : 0; }

  void logError(int code, int priority);
  void logError(int code, const icu::UnicodeString& part1, int priority);
  void logError(int code, const icu::UnicodeString& part1, const icu::UnicodeString& part2, int priority);
  void logError(int code, const icu::UnicodeString& part1, const icu::UnicodeString& part2,
                const icu::UnicodeString& part3, int priority);
  // Takes the record when it returns true; the caller deletes a refused one.
  bool addRecord(CalvixLogError* record);

  int threshold() const { return threshold_; }
  bool inMemory() const { return inMemory_ != 0; }
  // The caller's own pointer, or null for a log built from a threshold alone.
  const char* fileName() const { return fileName_; }
  bool hasStream() const { return stream_ != nullptr; }

 private:
  const char* fileName_ = nullptr;
  CalvixPtrArray* groups_ = nullptr;
  // Borrowed from groups_; null until the first group has been stored.
  CalvixLogErrorVector* current_ = nullptr;
  int inMemory_ = 1;
  // The lowest priority that addRecord accepts, fixed by the constructor.
  int threshold_;
  FILE* stream_ = nullptr;
};
