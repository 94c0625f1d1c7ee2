// The calendar log. Records are kept in memory only; a log built with a file
// name holds the file open (created or truncated) without writing to it.
#include "calendar/services/util/calvixlog.h"

#include <new>

using icu::UnicodeString;

// The pointer array frees only its slots, so the records are deleted here first and the array
// after them. A group that never got a record has no array, and there is nothing to free.
CalvixLogErrorVector::~CalvixLogErrorVector() {
  if (!errors_) return;
  for (int i = errors_->getUpperBound(); i >= 0; --i) delete static_cast<CalvixLogError*>(errors_->getAt(i));
  delete errors_;
}

bool CalvixLogErrorVector::add(CalvixLogError* record) {
  // The array is made for the first record, so an empty group costs no array. False means the
  // record was not stored and still belongs to the caller.
  if (!errors_) {
    errors_ = new (std::nothrow) CalvixPtrArray;
    if (!errors_) return false;
  }
  return errors_->add(record) >= 0;
}

CalvixLog::CalvixLog(int threshold) : threshold_(threshold) {}

// Only the pointer to the name is kept, so the caller's string must outlive any use of fileName().
// A null name or a failed open leaves the log without a stream.
CalvixLog::CalvixLog(const char* fileName, int threshold) : fileName_(fileName), inMemory_(0), threshold_(threshold) {
  if (fileName) stream_ = std::fopen(fileName, "w");
}

CalvixLog::~CalvixLog() {
  // current_ points at one of these groups, so it needs no delete of its own.
  if (groups_) {
    for (int i = groups_->getUpperBound(); i >= 0; --i) delete static_cast<CalvixLogErrorVector*>(groups_->getAt(i));
    delete groups_;
  }
  if (stream_) std::fclose(stream_);
}

void CalvixLog::startGroup() {
  if (!groups_) {
    groups_ = new (std::nothrow) CalvixPtrArray;
    if (!groups_) return;
  }
  auto* group = new (std::nothrow) CalvixLogErrorVector(5);
  if (!group) return;
  // A negative index means the array could not grow. The new group is then dropped and current_
  // stays on the previous group, which goes on taking the records.
  if (groups_->add(group) < 0) {
    delete group;
    return;
  }
  current_ = group;
}

void CalvixLog::setGroupValid(bool valid) {
  // Before the first group is opened there is nothing to mark, and the call is silently ignored,
  // as in the two setters below.
  if (current_) current_->setValid(valid);
}

void CalvixLog::setGroupType(int type) {
  if (current_) current_->setComponentType(type);
}

void CalvixLog::setGroupUID(const UnicodeString& uid) {
  if (current_) current_->setUID(uid);
}

CalvixLogErrorVector* CalvixLog::groupAt(int index) const {
  if (!groups_ || !groups_->isValidIndex(index)) return nullptr;
  return static_cast<CalvixLogErrorVector*>(groups_->getAt(index));
}

void CalvixLog::logError(int code, int priority) {
  logError(code, UnicodeString(), UnicodeString(), UnicodeString(), priority);
}

void CalvixLog::logError(int code, const UnicodeString& part1, int priority) {
  logError(code, part1, UnicodeString(), UnicodeString(), priority);
}

void CalvixLog::logError(int code, const UnicodeString& part1, const UnicodeString& part2, int priority) {
  logError(code, part1, part2, UnicodeString(), priority);
}

void CalvixLog::logError(int code, const UnicodeString& part1, const UnicodeString& part2, const UnicodeString& part3,
                         int priority) {
  UnicodeString text(part1);
  // Both colons are written even when parts are empty, so the number of separators stays fixed: a
  // lone part "X" gives "X::".
  text.append(u':').append(part2).append(u':').append(part3);
  auto* record = new (std::nothrow) CalvixLogError(code, UnicodeString(u"3.0"), text, priority);
  // A record refused by addRecord has no owner, so it is deleted here.
  if (record && !addRecord(record)) delete record;
}

bool CalvixLog::addRecord(CalvixLogError* record) {
  if (!record) return false;
  // A record that arrives before any startGroup opens a group itself. This happens before the
  // threshold test, so a refused record can still leave an empty group behind.
  if (!current_) {
    startGroup();
    if (!current_) return false;
  }
  // Priorities equal to the threshold pass: with threshold 2, a record of priority 1 is refused
  // and one of priority 2 is kept.
  if (record->priority() < threshold_) return false;
  return current_->add(record);
}
