// Component base, pattern writers and the string reader. The reader reads
// the caller's bytes in place; outside quoted-printable mode a physical
// line is found by scanning for CR and LF rather than character by
// character.
#include "calendar/objects/calvixcomponent.h"

#include <cstring>

#include "calendar/objects/calvixproperty.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixstring.h"

using icu::UnicodeString;

namespace {

const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

struct LetterRow {
  const CalvixKeyword* name;
  char16_t letter;
};

// Property keyword to pattern letter, in the order of the full pattern.
const LetterRow* Letters() {
  static const LetterRow* rows = [] {
    const CalvixKeywordTable& k = K();
    static const LetterRow table[] = {
        {&k.ATTENDEE, u'v'},
        {&k.ATTACH, u'a'},
        {&k.CATEGORIES, u'k'},
        {&k.CLASS, u'c'},
        {&k.COMMENT, u'K'},
        {&k.COMPLETED, u'G'},
        {&k.CONTACT, u'H'},
        {&k.CREATED, u't'},
        {&k.DTEND, u'e'},
        {&k.DTSTART, u'B'},
        {&k.DTSTAMP, u'C'},
        {&k.DESCRIPTION, u'i'},
        {&k.DUE, u'F'},
        {&k.DURATION, u'D'},
        {&k.EXDATE, u'X'},
        {&k.EXRULE, u'E'},
        {&k.FREEBUSY, u'Y'},
        {&k.GEO, u'O'},
        {&k.LAST_MODIFIED, u'M'},
        {&k.LOCATION, u'L'},
        {&k.ORGANIZER, u'J'},
        {&k.PERCENT_COMPLETE, u'P'},
        {&k.PRIORITY, u'p'},
        {&k.RDATE, u'x'},
        {&k.RRULE, u'y'},
        {&k.RECURRENCE_ID, u'R'},
        {&k.RELATED_TO, u'o'},
        {&k.REPEAT, u'A'},
        {&k.REQUEST_STATUS, u'T'},
        {&k.RESOURCES, u'r'},
        {&k.SEQUENCE, u's'},
        {&k.STATUS, u'g'},
        {&k.SUMMARY, u'S'},
        {&k.TRANSP, u'h'},
        {&k.UID, u'U'},
        {&k.URL, u'u'},
        {&k.TZOFFSETTO, u'd'},
        {&k.TZOFFSETFROM, u'f'},
        {&k.TZNAME, u'n'},
        {&k.TZURL, u'Q'},
        {&k.TZID, u'I'},
        {nullptr, 0},
    };
    return table;
  }();
  return rows;
}

const char16_t kFullPattern[] =
    u"%v%a%k%c%K%G%H%t%e%B%C%i%F%D%X%E%Y%O%M%L%J%P%p%x%y%R%o%A%T%r%s%g%S%h%U%u%Z%d%f%n%Q%I%V%w";

}  // namespace

void CalvixWidenBytes(const char* bytes, int32_t count, UnicodeString& out) {
  if (count <= 0) return;
  const int32_t start = out.length();
  char16_t* buffer = out.getBuffer(start + count);
  if (!buffer) return;
  for (int32_t i = 0; i < count; ++i) buffer[start + i] = static_cast<unsigned char>(bytes[i]);
  out.releaseBuffer(start + count);
}

// ----------------------------------------------------------------------------
// ICalComponent

ICalComponent::~ICalComponent() = default;
UnicodeString& ICalComponent::parse(ICalReader*, const UnicodeString&, UnicodeString& nextLine, CalvixPtrArray*, bool,
                                    bool) {
  return nextLine;
}
ICalComponent* ICalComponent::clone(CalvixLog*) { return nullptr; }
bool ICalComponent::isValid() { return false; }
UnicodeString ICalComponent::toICALString() { return UnicodeString(); }
UnicodeString ICalComponent::toICALStringForMethod(const UnicodeString&, const UnicodeString&) {
  return UnicodeString();
}
UnicodeString ICalComponent::toString() { return UnicodeString(); }
UnicodeString ICalComponent::formatChar(char16_t, const UnicodeString&, bool) { return UnicodeString(); }
UnicodeString ICalComponent::toStringChar(char16_t, const UnicodeString&) { return UnicodeString(); }
int ICalComponent::getType() { return 0; }
bool ICalComponent::updateComponent(ICalComponent*) { return false; }
bool ICalComponent::matchesUIDAndSequence(const UnicodeString&, int) { return false; }
UnicodeString ICalComponent::getUID() { return UnicodeString(); }
int ICalComponent::getSequence() { return -1; }

UnicodeString ICalComponent::typeName(int code) {
  const CalvixKeywordTable& k = K();
  const CalvixKeyword* names[] = {&k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY, &k.VTIMEZONE, &k.VALARM, &k.TZPART};
  if (code < 0 || code > 6) return UnicodeString();
  return names[code]->text;
}

int ICalComponent::typeCode(UnicodeString& name, bool& unrecognised) {
  name.toUpper();
  const CalvixKeywordTable& k = K();
  const CalvixKeyword* names[] = {&k.VEVENT, &k.VTODO, &k.VJOURNAL, &k.VFREEBUSY, &k.VTIMEZONE, &k.VALARM};
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  for (int i = 0; i < 6; ++i)
    if (names[i]->matches(name, hash)) return i;
  if (!k.TZPART.matches(name, hash)) unrecognised = true;
  return kTZPart;
}

bool ICalComponent::letterFor(UnicodeString& name, char16_t& letter) {
  name.toUpper();
  const int32_t hash = CalvixKeyword::CalvixHash(name);
  for (const LetterRow* row = Letters(); row->name; ++row) {
    if (row->name->matches(name, hash)) {
      letter = row->letter;
      return true;
    }
  }
  letter = u' ';
  return false;
}

UnicodeString ICalComponent::patternFor(const UnicodeString* names, int count) {
  if (!names || count <= 0) return UnicodeString(kFullPattern);
  UnicodeString pattern;
  for (int i = 0; i < count; ++i) {
    UnicodeString name(names[i]);
    char16_t letter;
    if (letterFor(name, letter)) pattern.append(u'%').append(letter);
  }
  return pattern;
}

UnicodeString ICalComponent::formatBlock(ICalComponent& component, const UnicodeString& blockName,
                                         const UnicodeString& pattern, const UnicodeString& argument, bool flag) {
  const CalvixKeywordTable& k = K();
  UnicodeString out(k.BEGIN_COLON.text);
  out.append(blockName).append(k.CRLF.text);
  const UnicodeString empty;
  const int32_t n = pattern.length();
  int32_t pos = 0;
  while (pos < n) {
    int32_t percent = pattern.indexOf(u'%', pos);
    if (percent < 0) {
      out.append(pattern, pos, n - pos);
      break;
    }
    out.append(pattern, pos, percent - pos);
    if (percent == n - 1) break;
    out.append(component.formatChar(pattern.charAt(percent + 1), flag ? empty : argument, flag));
    pos = percent + 2;
  }
  out.append(k.END_COLON.text).append(blockName).append(k.CRLF.text);
  return out;
}

UnicodeString ICalComponent::formatDisplay(ICalComponent& component, const UnicodeString& pattern) {
  UnicodeString out;
  const int32_t n = pattern.length();
  int32_t pos = 0;
  while (pos < n) {
    int32_t percent = pattern.indexOf(u'%', pos);
    if (percent < 0) {
      out.append(pattern, pos, n - pos);
      break;
    }
    out.append(pattern, pos, percent - pos);
    if (percent == n - 1) break;
    const int32_t open = pattern.indexOf(u'(', percent + 1);
    const int32_t close = pattern.indexOf(u')', percent + 1);
    const int32_t next = pattern.indexOf(u'%', percent + 1);
    UnicodeString argument;
    int32_t letterAt = percent + 1;
    if (open >= 0 && close >= 0 && (next < 0 || (open < next && close < next))) {
      if (open < close) argument.setTo(pattern, open + 1, close - open - 1);
      letterAt = close + 1;
    }
    char16_t letter = letterAt < n ? pattern.charAt(letterAt) : 0;
    out.append(component.toStringChar(letter, argument));
    pos = letterAt + 1;
  }
  return out;
}

void ICalComponent::deleteStrings(CalvixPtrArray* list) {
  for (int i = list ? list->getUpperBound() : -1; i >= 0; --i) delete static_cast<UnicodeString*>(list->getAt(i));
}

void ICalComponent::deleteComponents(CalvixPtrArray* list) {
  for (int i = list ? list->getUpperBound() : -1; i >= 0; --i) delete static_cast<ICalComponent*>(list->getAt(i));
}

void ICalComponent::cloneComponents(CalvixPtrArray* target, const CalvixPtrArray* source) {
  if (!target || !source) return;
  for (int i = 0; i < source->getSize(); ++i) {
    auto* c = static_cast<ICalComponent*>(source->getAt(i));
    ICalComponent* copy = c ? c->clone(nullptr) : nullptr;
    if (copy && target->add(copy) < 0) delete copy;
  }
}

void ICalComponent::replaceProperty(ICalProperty*& slot, ICalProperty* property, bool force) {
  if (!property && !force) return;
  delete slot;
  slot = property ? property->clone(nullptr) : nullptr;
}

void ICalComponent::mergeProperties(CalvixPtrArray*& slot, const CalvixPtrArray* list, bool append, bool force) {
  if (!append) {
    if (!((list && list->getSize() > 0) || force)) return;
    if (slot) {
      ICalProperty::deleteProperties(slot);
      delete slot;
      slot = nullptr;
    }
    if (list) {
      slot = new CalvixPtrArray;
      ICalProperty::cloneProperties(list, slot, nullptr);
    }
    return;
  }
  if (!list) return;
  if (!slot) slot = new CalvixPtrArray;
  ICalProperty::cloneProperties(list, slot, nullptr);
}

void ICalComponent::mergeStrings(CalvixPtrArray*& slot, const CalvixPtrArray* list, bool append, bool force) {
  if (!append) {
    if (!((list && list->getSize() > 0) || force)) return;
    if (slot) {
      deleteStrings(slot);
      delete slot;
      slot = nullptr;
    }
    if (list) {
      slot = new CalvixPtrArray;
      ICalProperty::copyStrings(list, slot);
    }
    return;
  }
  if (!list) return;
  if (!slot) slot = new CalvixPtrArray;
  ICalProperty::copyStrings(list, slot);
}

// ----------------------------------------------------------------------------
// Readers

ICalReader::~ICalReader() = default;
int ICalReader::readChar(int&) { return -1; }
UnicodeString& ICalReader::readLine(UnicodeString& out, int&) { return out; }
UnicodeString& ICalReader::readFullLine(UnicodeString& out, int&) { return out; }
void ICalReader::reserved4() {}
int ICalReader::reserved5() { return 0; }

ICalStringReader::ICalStringReader(const char* text, int mode)
    : text_(text ? text : ""), length_(static_cast<int32_t>(std::strlen(text_))), mode_(mode) {
  CalvixWidenBytes(text_, length_, copy_);
}

int ICalStringReader::readChar(int& status) {
  if (position_ >= length_) {
    status = 1;
    return -1;
  }
  status = 0;
  const unsigned char c = static_cast<unsigned char>(text_[position_]);
  if (mode_ == kQuotedPrintable && c == '=' && length_ - position_ > 2 &&
      ICalProperty::isHexDigit(text_[position_ + 1]) && ICalProperty::isHexDigit(text_[position_ + 2])) {
    int v = ICalProperty::hexPairValue(text_[position_ + 1], text_[position_ + 2]);
    position_ += 3;
    return v;
  }
  ++position_;
  return c;
}

UnicodeString& ICalStringReader::readLine(UnicodeString& out, int& status) {
  out.remove();
  status = 0;
  if (mode_ != kQuotedPrintable) {
    // The same as reading character by character: no byte decodes.
    int32_t end = position_;
    while (end < length_ && text_[end] != '\n' && text_[end] != '\r') ++end;
    CalvixWidenBytes(text_ + position_, end - position_, out);
    if (end >= length_) {
      position_ = length_;
      status = 1;
      return out;
    }
    position_ = end + 1;
    if (text_[end] == '\r') {
      if (position_ >= length_) status = 1;
      else if (text_[position_] == '\n') ++position_;
    }
    return out;
  }
  for (;;) {
    int c = readChar(status);
    if (status == 1 || c == '\n') return out;
    if (c == '\r') {
      savePosition();
      int next = readChar(status);
      if (status != 1 && next != '\n') restorePosition();
      return out;
    }
    out.append(static_cast<char16_t>(c));
  }
}

namespace {

bool EndsWithEquals(const UnicodeString& s) { return s.length() > 0 && s.charAt(s.length() - 1) == u'='; }

}  // namespace

UnicodeString& ICalStringReader::readFullLine(UnicodeString& out, int& status) {
  status = 0;
  readLine(out, status);
  if (status == 1) return out;
  const CalvixKeywordTable& k = K();
  bool qp = false;
  if (out.indexOf(k.QUOTED_PRINTABLE.text) >= 0 || out.indexOf(u"quoted-printable", 16, 0) >= 0) {
    int32_t colon = out.indexOf(u':');
    if (colon >= 0) {
      UnicodeString rest(out, colon + 1);
      ICalProperty::decodeQuotedPrintable(rest);
      out.truncate(colon + 1);
      out.append(rest);
    }
    qp = EndsWithEquals(out);
    if (qp) out.truncate(out.length() - 1);
  }
  UnicodeString piece, rest;
  for (;;) {
    savePosition();
    int c = readChar(status);
    if (c != ' ' && (!qp || status == 1)) break;
    if (!qp) {
      readLine(piece, status);
      out.append(piece);
    } else {
      piece.setTo(static_cast<char16_t>(c));
      readLine(rest, status);
      piece.append(rest);
      ICalProperty::decodeQuotedPrintable(piece);
      qp = EndsWithEquals(piece);
      if (qp) piece.truncate(piece.length() - 1);
      out.append(piece);
    }
    if (status == 1) break;
  }
  if (status != 1) restorePosition();
  return out;
}
