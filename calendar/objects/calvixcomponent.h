// The base of every calendar component, the format-pattern writers, and the
// readers that deliver an in-memory iCalendar text line by line (physical
// lines, unfolded logical lines, quoted-printable values decoded). A
// component writes itself by walking a pattern of "%" letters and asking
// itself for the text of each letter; every property has one letter, the
// same in every component.
#pragma once

#include <cstdint>

#include <unicode/unistr.h>

class CalvixPtrArray;
class CalvixLog;
class ICalProperty;
class ICalReader;

class ICalComponent {
 public:
  // Component type codes.
  enum Type { kVEvent = 0, kVTodo, kVJournal, kVFreebusy, kVTimeZone, kVAlarm, kTZPart };

  virtual ~ICalComponent();
  // Reads the block's lines up to and including its END line. `nextLine`
  // becomes "OK" for a normal end (or the end of the text), or the whole
  // line that ended the block early, which the caller reads next.
  virtual icu::UnicodeString& parse(ICalReader* reader, const icu::UnicodeString& method, icu::UnicodeString& nextLine,
                                    CalvixPtrArray* timeZones, bool ignoreBeginError, bool flag2);
  virtual ICalComponent* clone(CalvixLog* log);
  virtual bool isValid();
  virtual icu::UnicodeString toICALString();
  virtual icu::UnicodeString toICALStringForMethod(const icu::UnicodeString& method,
                                                   const icu::UnicodeString& attendeeName);
  virtual icu::UnicodeString toString();
  virtual icu::UnicodeString formatChar(char16_t letter, const icu::UnicodeString& argument, bool flag);
  virtual icu::UnicodeString toStringChar(char16_t letter, const icu::UnicodeString& dateFormat);
  virtual int getType();
  virtual bool updateComponent(ICalComponent* other);
  virtual bool matchesUIDAndSequence(const icu::UnicodeString& uid, int sequence);
  virtual icu::UnicodeString getUID();
  virtual int getSequence();

  static icu::UnicodeString typeName(int code);
  // Upper-cases `name` in place. 6 for TZPART; 6 with `unrecognised` set for
  // any other name that is no component.
  static int typeCode(icu::UnicodeString& name, bool& unrecognised);
  // Upper-cases `name` in place; false and a space for a name without one.
  static bool letterFor(icu::UnicodeString& name, char16_t& letter);
  // The full pattern for no names; else "%" + letter per known name.
  static icu::UnicodeString patternFor(const icu::UnicodeString* names, int count);
  static icu::UnicodeString formatBlock(ICalComponent& component, const icu::UnicodeString& blockName,
                                        const icu::UnicodeString& pattern, const icu::UnicodeString& argument,
                                        bool flag);
  static icu::UnicodeString formatDisplay(ICalComponent& component, const icu::UnicodeString& pattern);

  // List helpers: destroy elements last first (the list stays); clones are
  // made without a log; replaced slots are destroyed.
  static void deleteStrings(CalvixPtrArray* list);
  static void deleteComponents(CalvixPtrArray* list);
  static void cloneComponents(CalvixPtrArray* target, const CalvixPtrArray* source);
  static void replaceProperty(ICalProperty*& slot, ICalProperty* property, bool force);
  static void mergeProperties(CalvixPtrArray*& slot, const CalvixPtrArray* list, bool append, bool force);
  static void mergeStrings(CalvixPtrArray*& slot, const CalvixPtrArray* list, bool append, bool force);
};

class ICalReader {
 public:
  virtual ~ICalReader();
  // One character, or -1 with status 1 at the end of the text.
  virtual int readChar(int& status);
  // One physical line without its terminator (CR, LF or CR LF).
  virtual icu::UnicodeString& readLine(icu::UnicodeString& out, int& status);
  // One logical line: continuation lines that begin with a space unfolded,
  // quoted-printable values decoded and joined at soft breaks.
  virtual icu::UnicodeString& readFullLine(icu::UnicodeString& out, int& status);
  virtual void reserved4();
  virtual int reserved5();
};

// Reads a zero-terminated byte text that the caller keeps alive. Each byte
// becomes one character, bytes 128 to 255 keeping their value, so that the
// characters written back as bytes give the same bytes.
class ICalStringReader : public ICalReader {
 public:
  static constexpr int kQuotedPrintable = 2;

  // In mode 2 every "=" and two hex digits read as the byte they encode.
  ICalStringReader(const char* text, int mode);
  int readChar(int& status) override;
  icu::UnicodeString& readLine(icu::UnicodeString& out, int& status) override;
  icu::UnicodeString& readFullLine(icu::UnicodeString& out, int& status) override;
  void savePosition() { saved_ = position_; }
  void restorePosition() { position_ = saved_; }

 private:
  const char* text_;
  int32_t length_;
  icu::UnicodeString copy_;  // the text as characters, kept with the reader
  int32_t position_ = 0;
  int32_t saved_ = 0;
  int mode_;
};

// Appends bytes to a text, one character per byte.
void CalvixWidenBytes(const char* bytes, int32_t count, icu::UnicodeString& out);
