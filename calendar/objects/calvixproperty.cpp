// The property model. Lines keep their bytes: every character here is one
// byte of the message widened, so writing characters back as bytes gives
// the bytes read. Nothing is quoted or escaped on the way out.
#include "calendar/objects/calvixproperty.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <unicode/uchar.h>

#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixtext.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

// Splits content lines into name, parameters and value, holds typed values with their parameters,
// and writes them back as folded lines. On the way in, parseContentLine yields the pieces,
// CalvixPropertyHandlerTable finds the handler for a name, and makeProperty wraps a value with a
// copy of the parameters. On the way out, a subclass renders its value through valueToICALString,
// formatContentLine adds name, parameters and CR LF, and the ICAL list helpers fold the result.
// Deleting a pointer array does not delete its elements, so an owning list needs the matching
// delete helper first.
const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

// Callers here have no way to learn of a failed add, and p may have no other owner, so the process
// ends rather than lose an element unnoticed.
void Append(CalvixPtrArray* list, void* p) {
  if (list->add(p) < 0) std::abort();
}

// A null list stays null and an empty one stays empty, a difference that getParameter reports as
// status 1 against status 2. Null entries are dropped, so the copy can be shorter than its source.
CalvixPtrArray* CopyParameters(const CalvixPtrArray* parameters) {
  if (!parameters) return nullptr;
  auto* copy = new CalvixPtrArray;
  for (int i = 0; i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (p) Append(copy, p->clone());
  }
  return copy;
}

// Takes the pointer by reference in order to null it, so a second call finds nothing left to free.
void DestroyParameters(CalvixPtrArray*& parameters) {
  if (!parameters) return;
  ICalProperty::deleteParameters(parameters);
  delete parameters;
  parameters = nullptr;
}

bool IsSpaceUnit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

// The first scan finds where lower case begins, so a name already in capitals returns without its
// buffer being opened. From there each a to z loses 32: 'd' is 100 and becomes 68, 'D'.
UnicodeString& CalvixUpperName(UnicodeString& name) {
  const int32_t n = name.length();
  int32_t i = 0;
  while (i < n && !(name.charAt(i) >= u'a' && name.charAt(i) <= u'z')) ++i;
  if (i == n) return name;
  // getBuffer opens the string for direct writing, and releaseBuffer must close it before any
  // other use of the string. Passing n back keeps the length. When no buffer can be had the name
  // stays as it was.
  char16_t* buffer = name.getBuffer(n);
  if (!buffer) return name;
  for (; i < n; ++i)
    if (buffer[i] >= u'a' && buffer[i] <= u'z') buffer[i] = static_cast<char16_t>(buffer[i] - 32);
  name.releaseBuffer(n);
  return name;
}

int32_t CalvixParseNumber(const UnicodeString& text, bool& nonDigit) {
  // parseDigits reads bytes, so the text is narrowed first. A unit above 255 becomes '?' instead
  // of being cut to its low byte, which could turn a foreign character into a digit: U+0131 cut to
  // 0x31 would read as '1'.
  std::string bytes;
  bytes.reserve(text.length());
  for (int32_t i = 0; i < text.length(); ++i) {
    char16_t c = text.charAt(i);
    bytes.push_back(c < 256 ? static_cast<char>(c) : '?');
  }
  return parseDigits(bytes.data(), static_cast<int>(bytes.size()), nonDigit);
}

// ----------------------------------------------------------------------------
// Parameters

ICalParameter* ICalParameter::clone() const { return new ICalParameter(*this); }

UnicodeString& ICalParameter::toICALString(UnicodeString& out) const {
  out.setTo(u';').append(name_).append(u'=').append(value_);
  return out;
}

// An empty result can mean that no such parameter exists or that its value is empty.
// StandardProperty::getParameter tells the two apart through its status.
UnicodeString ICalParameter::findValue(const UnicodeString& name, const CalvixPtrArray* parameters) {
  if (!parameters) return UnicodeString();
  for (int i = 0; i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (p && p->name_.caseCompare(name, U_FOLD_CASE_DEFAULT) == 0) return p->value_;
  }
  return UnicodeString();
}

// ----------------------------------------------------------------------------
// The base and its statics

ICalProperty::~ICalProperty() = default;
// The base versions from here on ignore their input, and the string methods hand out back
// uncleared. A caller that reuses one out string has to clear it between calls, as
// propertiesToICALString does.
void ICalProperty::setParameters(const CalvixPtrArray*) {}
void* ICalProperty::getValue() { return nullptr; }
void ICalProperty::setValue(const void*) {}
// Null tells cloneProperties to leave the element out of the copied list.
ICalProperty* ICalProperty::clone(CalvixLog*) { return nullptr; }
bool ICalProperty::isValid() { return false; }
UnicodeString& ICalProperty::toStringWithPattern(const UnicodeString&, UnicodeString& out) { return out; }
UnicodeString& ICalProperty::toString(UnicodeString& out) { return out; }
UnicodeString& ICalProperty::toICALString(UnicodeString& out) { return out; }
UnicodeString& ICalProperty::toICALStringWithName(const UnicodeString&, UnicodeString& out) { return out; }

// The value arrives untyped and is cast by kind alone, so the caller must point at exactly the
// type that belongs to the kind: UnicodeString, CalvixDateTime, int32_t or CalvixDuration. The
// kinds have a gap, so 3 falls to the default and gives null.
ICalProperty* ICalProperty::makeProperty(int kind, const void* value, const CalvixPtrArray* parameters) {
  if (!value) return nullptr;
  ICalProperty* p = nullptr;
  switch (kind) {
    case kString: p = new StringProperty(*static_cast<const UnicodeString*>(value)); break;
    case kDateTime: p = new DateTimeProperty(*static_cast<const CalvixDateTime*>(value)); break;
    case kInteger: p = new IntegerProperty(*static_cast<const int32_t*>(value)); break;
    case kDuration: p = new DurationProperty(*static_cast<const CalvixDuration*>(value)); break;
    default: return nullptr;
  }
  p->setParameters(parameters);
  return p;
}

// Finds the colon that ends the name and parameters, then cuts the line around it. In
// ATTENDEE;CN="a:b":x the first colon is at 14, between the quotes at 12 and 16, so the search
// resumes at 16 and settles on 17. The first semicolon is at 8, which leaves the 8 characters
// CN="a:b" as parameter text.
void ICalProperty::parseContentLine(const UnicodeString& line, UnicodeString& name, UnicodeString& value,
                                    CalvixPtrArray* parameters) {
  int32_t c = line.indexOf(u':');
  const int32_t s = line.indexOf(u';');
  // The colon that ends the name is the first one outside double quotes.
  int32_t q1 = line.indexOf(u'"');
  while (q1 >= 0 && c >= 0 && q1 < c) {
    int32_t q2 = line.indexOf(u'"', q1 + 1);
    // With no closing quote the colon found so far is kept.
    if (q2 < 0) break;
    if (q2 > c) {
      int32_t next = line.indexOf(u':', q2);
      if (next >= 0) c = next;
    }
    // A later quoted stretch may hold the new colon as well, so the loop goes on until the next
    // opening quote lies behind the colon.
    q1 = line.indexOf(u'"', q2 + 1);
  }
  // Without a semicolon anywhere in the line there can be no parameters. A line that also lacks a
  // colon is taken whole as the name, with an empty value.
  if (s < 0) {
    if (c >= 0) {
      CalvixUpperName(name.setTo(line, 0, c));
      value.setTo(line, c + 1);
    } else {
      CalvixUpperName(name.setTo(line));
      value.remove();
    }
    return;
  }
  if (c <= 0) return;
  // The first semicolon may belong to the value. In SUMMARY:a;b the semicolon is at 9 and the
  // colon at 7, so the name ends at the colon and the next test returns before any parameters are
  // read.
  CalvixUpperName(name.setTo(line, 0, s < c ? s : c));
  value.setTo(line, c + 1);
  if (s >= c || !parameters) return;
  UnicodeString text(line, s + 1, c - s - 1);
  if (text.isEmpty()) return;
  CalvixTokenizer items(text, UnicodeString(u";"));
  UnicodeString item;
  for (int atEnd = 0;;) {
    items.nextToken(item, atEnd);
    // The flag is tested before item is used, so whatever the call that reports the end leaves in
    // item is not taken for a parameter.
    if (atEnd) break;
    item.trim();
    int32_t eq = item.indexOf(u'=');
    UnicodeString pname, pvalue;
    // A parameter without "=" is kept with an empty value, and formatContentLine then writes it
    // with the "=". Only the first "=" splits, so later ones stay part of the value.
    if (eq < 0) {
      pname = item;
    } else {
      pname.setTo(item, 0, eq);
      pvalue.setTo(item, eq + 1);
    }
    CalvixUpperName(pname);
    Append(parameters, new ICalParameter(pname, pvalue));
  }
}

// out is cleared first and must not be the same string as name or value. With an empty value not
// even the name is written, so a property without a value leaves no line behind.
UnicodeString& ICalProperty::formatContentLine(const UnicodeString& name, const UnicodeString& value,
                                               const CalvixPtrArray* parameters, UnicodeString& out) {
  out.remove();
  if (value.isEmpty()) return out;
  out.append(name);
  for (int i = 0; parameters && i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (p) out.append(u';').append(p->getName()).append(u'=').append(p->getValue());
  }
  out.append(u':').append(value).append(u"\r\n", 2);
  return out;
}

UnicodeString& ICalProperty::parameterToICALString(const UnicodeString& name, const UnicodeString& value,
                                                   UnicodeString& out) {
  out.remove();
  if (value.isEmpty()) return out;
  out.append(u';').append(name).append(u'=').append(value);
  return out;
}

// The first piece takes 76 characters and later ones 73, since the three inserted characters fill
// them up to 76. A text of 150 is cut into 76, 73 and 1 and grows to 156. The count starts at the
// beginning of the string, so the string must hold a single line, and a CR LF already at its end
// is counted too.
UnicodeString& ICalProperty::fold(UnicodeString& text) {
  const int32_t n = text.length();
  if (n <= 76) return text;
  UnicodeString out;
  // Opening and closing the buffer only reserves room, so that appending need not reallocate. For
  // 150 characters it asks for 150 + 3 * 3 = 159, which covers the 156 needed.
  out.getBuffer(n + (n / 73 + 1) * 3);
  out.releaseBuffer(0);
  out.append(text, 0, 76);
  for (int32_t pos = 76; pos < n; pos += 73) {
    out.append(u"\r\n ", 3);
    out.append(text, pos, n - pos < 73 ? n - pos : 73);
  }
  const int32_t m = out.length();
  if (m >= 2 && out.charAt(m - 1) == u' ' && out.charAt(m - 2) == u'\n') out.truncate(m - 1);
  // fastCopyFrom can share the buffer of out instead of copying it, which suits a local string
  // about to be destroyed.
  text.fastCopyFrom(out);
  return text;
}

bool ICalProperty::isXName(const UnicodeString& text) {
  return text.length() >= 2 && (text.charAt(0) == u'X' || text.charAt(0) == u'x') && text.charAt(1) == u'-';
}

// The end is cut before the start, because removing leading characters first would shift the index
// held in end. For a text of nothing but blanks end reaches 0, the second loop does not run, and
// the result is empty.
UnicodeString& ICalProperty::trim(UnicodeString& text) {
  int32_t end = text.length();
  while (end > 0 && IsSpaceUnit(text.charAt(end - 1))) --end;
  int32_t start = 0;
  while (start < end && IsSpaceUnit(text.charAt(start))) ++start;
  if (end < text.length()) text.truncate(end);
  if (start > 0) text.remove(0, start);
  return text;
}

bool ICalProperty::checkParameterNames(const CalvixPtrArray* parameters, const CalvixAtomList& allowedNames) {
  if (!parameters || parameters->getSize() == 0) return true;
  // More parameters than allowed names means a repeat or a foreign name, so the list is refused
  // before any lookup. A repeated name still passes while the total fits.
  if (parameters->getSize() > allowedNames.count) return false;
  for (int i = 0; i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (!p || !allowedNames.holds(p->getName(), CalvixKeyword::CalvixHash(p->getName()))) return false;
  }
  return true;
}

// Allowed values for VALUE differ by property and come from the caller, while ENCODING, RELTYPE
// and RELATED are held against shared lists. The first three also accept any value beginning with
// X-, RELATED does not. Values of other parameters are not looked at, and an X- name passes only
// if allowedNames holds it.
bool ICalProperty::checkParameters(const CalvixPtrArray* parameters, const CalvixAtomList& allowedNames,
                                   const CalvixAtomList& allowedValues) {
  if (!parameters || parameters->getSize() == 0) return true;
  if (parameters->getSize() > allowedNames.count) return false;
  const CalvixKeywordTable& k = K();
  const CalvixParameterLists& lists = CalvixParameterLists::instance();
  for (int i = 0; i < parameters->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters->getAt(i));
    if (!p) return false;
    const int32_t nameHash = CalvixKeyword::CalvixHash(p->getName());
    if (!allowedNames.holds(p->getName(), nameHash)) return false;
    const UnicodeString& v = p->getValue();
    const int32_t valueHash = CalvixKeyword::CalvixHash(v);
    if (k.VALUE.matches(p->getName(), nameHash)) {
      if (!allowedValues.holds(v, valueHash) && !isXName(v)) return false;
    } else if (k.ENCODING.matches(p->getName(), nameHash)) {
      if (!lists.EncodingValues.holds(v, valueHash) && !isXName(v)) return false;
    } else if (k.RELTYPE.matches(p->getName(), nameHash)) {
      if (!lists.RelTypeValues.holds(v, valueHash) && !isXName(v)) return false;
    } else if (k.RELATED.matches(p->getName(), nameHash)) {
      if (!lists.RelatedValues.holds(v, valueHash)) return false;
    }
  }
  return true;
}

UnicodeString& ICalProperty::propertyToString(ICalProperty* property, const UnicodeString& pattern,
                                              UnicodeString& out) {
  out.remove();
  if (property) property->toStringWithPattern(pattern, out);
  return out;
}

UnicodeString& ICalProperty::propertiesToString(const CalvixPtrArray* list, UnicodeString& out) {
  out.remove();
  // A flag decides on the comma rather than the index, since null entries are skipped: with a null
  // at index 0, testing i > 0 would put a comma before the first text.
  bool first = true;
  for (int i = 0; list && i < list->getSize(); ++i) {
    auto* p = static_cast<ICalProperty*>(list->getAt(i));
    if (!p) continue;
    UnicodeString piece;
    p->toString(piece);
    if (!first) out.append(u',');
    out.append(piece);
    first = false;
  }
  return out;
}

UnicodeString& ICalProperty::propertiesToString(const CalvixPtrArray* list, const UnicodeString& pattern,
                                                UnicodeString& out) {
  out.remove();
  bool first = true;
  for (int i = 0; list && i < list->getSize(); ++i) {
    auto* p = static_cast<ICalProperty*>(list->getAt(i));
    if (!p) continue;
    UnicodeString piece;
    p->toStringWithPattern(pattern, piece);
    if (!first) out.append(u',');
    out.append(piece);
    first = false;
  }
  return out;
}

// Folding comes last, because the pieces have to be counted on the finished line with its name and
// parameters.
UnicodeString& ICalProperty::propertyToICALString(ICalProperty* property, const UnicodeString& name,
                                                  UnicodeString& out) {
  out.remove();
  if (!property) return out;
  property->toICALStringWithName(name, out);
  return fold(out);
}

UnicodeString& ICalProperty::propertiesToICALString(const CalvixPtrArray* list, const UnicodeString& name,
                                                    UnicodeString& out) {
  out.remove();
  UnicodeString line;
  for (int i = 0; list && i < list->getSize(); ++i) {
    auto* p = static_cast<ICalProperty*>(list->getAt(i));
    if (!p) continue;
    // A property that does not override toICALStringWithName leaves line untouched, so without
    // this the previous line would be written again. Each line is folded before joining, as fold
    // counts from the start of its string.
    line.remove();
    p->toICALStringWithName(name, line);
    out.append(fold(line));
  }
  return out;
}

UnicodeString& ICalProperty::linesToICALString(const CalvixPtrArray* strings, UnicodeString& out) {
  out.remove();
  for (int i = 0; strings && i < strings->getSize(); ++i) {
    auto* s = static_cast<const UnicodeString*>(strings->getAt(i));
    if (!s) continue;
    // Works on a copy because fold and the added CR LF change the string, and the list is the
    // caller's.
    UnicodeString line(*s);
    line.append(u"\r\n", 2);
    out.append(fold(line));
  }
  return out;
}

// Copies are added behind what target already holds, and target's owner has to delete them. Null
// entries and properties whose clone gives null are passed over.
void ICalProperty::cloneProperties(const CalvixPtrArray* list, CalvixPtrArray* target, CalvixLog* log) {
  if (!list || !target) return;
  for (int i = 0; i < list->getSize(); ++i) {
    auto* p = static_cast<ICalProperty*>(list->getAt(i));
    if (!p) continue;
    ICalProperty* copy = p->clone(log);
    if (copy) Append(target, copy);
  }
}

void ICalProperty::copyStrings(const CalvixPtrArray* list, CalvixPtrArray* target) {
  if (!list || !target) return;
  for (int i = 0; i < list->getSize(); ++i) {
    auto* s = static_cast<const UnicodeString*>(list->getAt(i));
    if (s) Append(target, new UnicodeString(*s));
  }
}

// The array still holds the old pointers afterwards, so the caller must empty or delete it before
// anything reads it again. The cast is unchecked: each of the three delete helpers fits only a
// list of its own element type.
void ICalProperty::deleteProperties(CalvixPtrArray* list) {
  for (int i = list ? list->getUpperBound() : -1; i >= 0; --i) delete static_cast<ICalProperty*>(list->getAt(i));
}

void ICalProperty::deleteParameters(CalvixPtrArray* list) {
  for (int i = list ? list->getUpperBound() : -1; i >= 0; --i) delete static_cast<ICalParameter*>(list->getAt(i));
}

void ICalProperty::deletePeriods(CalvixPtrArray* list) {
  for (int i = list ? list->getUpperBound() : -1; i >= 0; --i) delete static_cast<CalvixPeriod*>(list->getAt(i));
}

bool ICalProperty::isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// A character that is no hex digit counts as 0, so callers check with isHexDigit first. '3' and
// 'D' give 16 * 3 + 13 = 61, the code of "=".
int ICalProperty::hexPairValue(char16_t high, char16_t low) {
  auto value = [](char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return 0;
  };
  return 16 * value(high) + value(low);
}

// Output goes to a second string and reading moves past each decoded triple, so "a=3D3D" becomes
// "a=3D" and stops there. A byte above 127 becomes one character of that value, in keeping with
// the widened bytes of the model.
UnicodeString& ICalProperty::decodeQuotedPrintable(UnicodeString& text) {
  int32_t at = text.indexOf(u'=');
  if (at < 0) return text;
  UnicodeString out;
  out.append(text, 0, at);
  const int32_t n = text.length();
  int32_t i = at;
  while (i < n) {
    char16_t c = text.charAt(i);
    if (c != u'=') {
      out.append(c);
      ++i;
      continue;
    }
    if (n - i - 1 < 2) break;
    char16_t h = text.charAt(i + 1), l = text.charAt(i + 2);
    if (isHexDigit(h) && isHexDigit(l)) {
      out.append(static_cast<char16_t>(hexPairValue(h, l)));
      i += 3;
    } else {
      // Only the "=" itself is passed over, so what follows gets its own chance: "==41" becomes
      // "=A".
      out.append(c);
      ++i;
    }
  }
  // Serves both ways out of the loop: after the break it adds the undecoded tail, and after a full
  // run n - i is 0 and it adds nothing.
  out.append(text, i, n - i);
  text.fastCopyFrom(out);
  return text;
}

// ----------------------------------------------------------------------------
// Standard properties

StandardProperty::StandardProperty(const StandardProperty& other) : ICalProperty(other) {
  // The copy needs records of its own, since both destructors delete what parameters_ points to.
  parameters_ = CopyParameters(other.parameters_);
}

StandardProperty::~StandardProperty() { DestroyParameters(parameters_); }

// The old list is destroyed before the new one is copied, so the argument must not be this
// property's own list from getParameters. Passing null removes the parameters.
void StandardProperty::setParameters(const CalvixPtrArray* parameters) {
  DestroyParameters(parameters_);
  parameters_ = CopyParameters(parameters);
}

UnicodeString& StandardProperty::valueToICALString(UnicodeString& out) { return out; }

UnicodeString& StandardProperty::toICALString(UnicodeString& out) { return toICALStringWithName(UnicodeString(), out); }

// The value is rendered by the subclass. If valueToICALString leaves it empty, formatContentLine
// gives an empty line.
UnicodeString& StandardProperty::toICALStringWithName(const UnicodeString& name, UnicodeString& out) {
  UnicodeString value;
  valueToICALString(value);
  return formatContentLine(name, value, parameters_, out);
}

UnicodeString& StandardProperty::getParameter(const UnicodeString& name, UnicodeString& out, int& status) const {
  out.remove();
  if (!parameters_) {
    status = 1;
    return out;
  }
  for (int i = 0; i < parameters_->getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters_->getAt(i));
    if (p && p->getName().caseCompare(name, U_FOLD_CASE_DEFAULT) == 0) {
      out = p->getValue();
      status = 0;
      return out;
    }
  }
  status = 2;
  return out;
}

// Null leaves the old value in place. As in the other setValue overrides, the pointer must be to
// the type the class holds, because the cast cannot check it.
void StringProperty::setValue(const void* value) {
  if (value) value_ = *static_cast<const UnicodeString*>(value);
}
ICalProperty* StringProperty::clone(CalvixLog*) { return new StringProperty(*this); }
UnicodeString& StringProperty::toStringWithPattern(const UnicodeString&, UnicodeString& out) { return toString(out); }
UnicodeString& StringProperty::toString(UnicodeString& out) {
  out = value_;
  return out;
}
UnicodeString& StringProperty::valueToICALString(UnicodeString& out) {
  out = value_;
  return out;
}

void DateTimeProperty::setValue(const void* value) {
  if (value) value_ = *static_cast<const CalvixDateTime*>(value);
}
ICalProperty* DateTimeProperty::clone(CalvixLog*) { return new DateTimeProperty(*this); }
UnicodeString& DateTimeProperty::toStringWithPattern(const UnicodeString& pattern, UnicodeString& out) {
  out = value_.format(pattern, nullptr);
  // A pattern that yields nothing falls back to the display form rather than an empty text.
  if (out.isEmpty()) toString(out);
  return out;
}
UnicodeString& DateTimeProperty::toString(UnicodeString& out) {
  out = value_.toDisplayString(nullptr);
  return out;
}
UnicodeString& DateTimeProperty::valueToICALString(UnicodeString& out) {
  out = value_.toISOStringUTC();
  return out;
}
UnicodeString& DateTimeProperty::toICALString(UnicodeString& out) { return toICALStringWithName(UnicodeString(), out); }
UnicodeString& DateTimeProperty::toICALStringWithName(const UnicodeString& name, UnicodeString& out) {
  UnicodeString value;
  valueToICALString(value);
  if (!parameters_) return formatContentLine(name, value, nullptr, out);
  // kept borrows the records from parameters_, which goes on owning them, so they must not be
  // deleted through kept. Keeping TZID would name a zone that the UTC value is not written in.
  CalvixPtrArray kept;
  const CalvixKeywordTable& k = K();
  for (int i = 0; i < parameters_->getSize(); ++i) {
    auto* p = static_cast<ICalParameter*>(parameters_->getAt(i));
    if (!p || p->getName().caseCompare(k.TZID.text, U_FOLD_CASE_DEFAULT) == 0 ||
        p->getName().caseCompare(k.VALUE.text, U_FOLD_CASE_DEFAULT) == 0)
      continue;
    Append(&kept, p);
  }
  return formatContentLine(name, value, &kept, out);
}

void DurationProperty::setValue(const void* value) {
  if (value) value_ = *static_cast<const CalvixDuration*>(value);
}
ICalProperty* DurationProperty::clone(CalvixLog*) { return new DurationProperty(*this); }
UnicodeString& DurationProperty::toStringWithPattern(const UnicodeString&, UnicodeString& out) { return toString(out); }
UnicodeString& DurationProperty::toString(UnicodeString& out) {
  out = value_.toDisplayString();
  return out;
}
UnicodeString& DurationProperty::valueToICALString(UnicodeString& out) {
  out = value_.toISOString();
  return out;
}

void IntegerProperty::setValue(const void* value) {
  if (value) value_ = *static_cast<const int32_t*>(value);
}
ICalProperty* IntegerProperty::clone(CalvixLog*) { return new IntegerProperty(*this); }
UnicodeString& IntegerProperty::toStringWithPattern(const UnicodeString&, UnicodeString& out) { return toString(out); }
UnicodeString& IntegerProperty::toString(UnicodeString& out) {
  // The longest int32, -2147483648, takes 11 characters and a terminator, so 16 is enough.
  char printed[16];
  std::snprintf(printed, sizeof printed, "%d", value_);
  out = UnicodeString(printed, -1, US_INV);
  return out;
}
UnicodeString& IntegerProperty::valueToICALString(UnicodeString& out) { return toString(out); }

// ----------------------------------------------------------------------------
// Handler table lookup (the rows are in calvixhandlers.cpp, beside the
// components they call)

CalvixPropertyHandler CalvixPropertyHandlerTable::find(Group g, const UnicodeString& name, int32_t hash) const {
  // The group is checked before it is used as an index. The scan stops at a row with a null name,
  // so even a group without handlers needs that closing row, and of two rows with the same keyword
  // the earlier one wins.
  if (g < 0 || g >= kGroupCount) return nullptr;
  for (const Row* row = groups_[g]; row->name; ++row)
    if (row->name->matches(name, hash)) return row->handler;
  return nullptr;
}

// Hashes the name on each call. When several groups are tried for one name, compute the hash once
// and use the other overload.
CalvixPropertyHandler CalvixPropertyHandlerTable::find(Group g, const UnicodeString& name) const {
  return find(g, name, CalvixKeyword::CalvixHash(name));
}
