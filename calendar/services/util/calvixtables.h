// The calendar's constant tables besides the keywords: the parameter lists
// (atoms of the parameter names a property accepts and of the values a
// parameter accepts), the status table (the request-status text of a dropped
// property and the log's error codes) and the pattern table (date patterns
// and the format patterns components write themselves with). Each is built
// on first use and kept for the life of the process.
#pragma once

#include <cstdint>

#include <unicode/unistr.h>

struct CalvixKeyword;

struct CalvixAtomList {
  int32_t atoms[4];
  int32_t count;
  const CalvixKeyword* keywords[4];  // the entries the atoms came from
  // The first `count` atoms hold `hash`.
  bool holds(int32_t hash) const;
  // By atom and then by text, so a name that only hashes like a keyword is
  // not taken for it.
  bool holds(const icu::UnicodeString& name, int32_t hash) const;
};

class CalvixParameterLists {
 public:
  static const CalvixParameterLists& instance();

  CalvixAtomList TextParameters;
  CalvixAtomList DateTimeParameters;
  CalvixAtomList LanguageParameter;
  CalvixAtomList AttachParameters;
  CalvixAtomList SentByParameter;
  CalvixAtomList RelTypeParameter;
  CalvixAtomList TriggerParameters;
  CalvixAtomList AttachValueTypes;
  CalvixAtomList DateValueTypes;
  CalvixAtomList RDateValueTypes;
  CalvixAtomList RelTypeValues;
  CalvixAtomList RelatedValues;
  CalvixAtomList EncodingValues;

 private:
  CalvixParameterLists();
};

// The error codes the library raises; the others of 10000..10160 are
// reserved.
enum CalvixErrorCode : int {
  kCalvixFirstErrorCode = 10000,
  EndBeforeStartCorrected = 10000,
  RecurrenceProblem = 10015,
  InvalidPropertyName = 10020,
  InvalidPropertyValue = 10021,
  InvalidParameterName = 10022,
  InvalidParameterValue = 10023,
  InvalidStart = 10024,
  InvalidEnd = 10025,
  EndBeforeStart = 10026,
  MissingSequence = 10027,
  InvalidStamp = 10030,
  MissingUID = 10031,
  MissingOrganizer = 10034,
  MissingSummary = 10035,
  MissingAttendee = 10036,
  DuplicateProperty = 10049,
  DuplicateParameter = 10050,
  InvalidNumber = 10054,
  ValueTypeMismatch = 10058,
  InvalidRecurrenceDate = 10061,
  InvalidComponent = 10064,
  InvalidAlarm = 10065,
  InvalidTimeZonePart = 10066,
  InvalidAttendee = 10068,
  InvalidFreebusyProperty = 10069,
  InvalidPeriod = 10077,
  InvalidParameters = 10080,
  AbruptEnd = 10081,
  ValueOutOfRange = 10105,
  IgnoredXParameter = 10159,
  IgnoredXComponent = 10160,
  kCalvixLastErrorCode = 10160,
};

// The code the page generator logs when no locale data directory was found.
inline constexpr int kCalvixNoDataDirectoryCode = 123456789;

class CalvixStatusTable {
 public:
  static const CalvixStatusTable& instance();
  static constexpr int kCodeCount = 161;

  icu::UnicodeString invalidPropertyIgnored;  // "2.02;Success, invalid property ignored."
  int32_t codes[kCodeCount];

 private:
  CalvixStatusTable();
};

class CalvixPatternTable {
 public:
  static const CalvixPatternTable& instance();
  static constexpr int kEntryCount = 80;

  // Date patterns.
  icu::UnicodeString dateParseZoned, dateParsePlain, dateTimeUTC, dateTimeLocal, timeOnly, dateOnly, displayDateTime;
  // Property patterns.
  icu::UnicodeString attendeeParameters, attendeeParametersAlt, attendeeDisplay, organizerDisplay, freebusyDisplay;
  // Components: display and plain writer, then one writer per iTIP method.
  icu::UnicodeString tzpartDisplay, tzpartAll;
  icu::UnicodeString valarmDisplay, valarmAll;
  icu::UnicodeString veventDisplay, veventAll, veventCancel, veventRequest, veventRequestNoRid, veventCounter,
      veventDeclineCounter, veventAdd, veventRefresh, veventReply, veventPublish, veventPublishNoRid;
  icu::UnicodeString vfreebusyReply, vfreebusyPublish, vfreebusyRequest, vfreebusyAll, vfreebusyDisplay;
  icu::UnicodeString vjournalAll, vjournalCancel, vjournalRequest, vjournalRequestNoRid, vjournalCounter,
      vjournalDeclineCounter, vjournalAdd, vjournalRefresh, vjournalReply, vjournalPublish, vjournalPublishNoRid,
      vjournalDisplay;
  icu::UnicodeString vtodoAll, vtodoCancel, vtodoRequest, vtodoRequestNoRid, vtodoCounter, vtodoDeclineCounter,
      vtodoAdd, vtodoRefresh, vtodoReply, vtodoPublish, vtodoPublishNoRid, vtodoDisplay;
  icu::UnicodeString vtimezoneDisplay, vtimezoneAll;
  // Entries no code reads.
  icu::UnicodeString reserved[21];

  // The three display patterns components may replace at run time.
  static void setVEventDisplay(const icu::UnicodeString& pattern);
  static void setVJournalDisplay(const icu::UnicodeString& pattern);
  static void setVTodoDisplay(const icu::UnicodeString& pattern);

 private:
  CalvixPatternTable();
  static CalvixPatternTable& writable();
};
