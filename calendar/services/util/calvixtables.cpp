// Parameter lists, status table and pattern table. The literals are typed
// once here; a test samples them.
#include "calendar/services/util/calvixtables.h"

#include <memory>

#include "calendar/services/util/calvixkeywords.h"

using icu::UnicodeString;

namespace {

// One character per byte: the patterns hold characters outside ICU's
// invariant set ("^", "[").
UnicodeString U(const char* text) {
  UnicodeString s;
  // The cast through unsigned char keeps a byte above 0x7F from being sign-extended where char is
  // signed; 0xE9 becomes U+00E9, not U+FFE9.
  for (; *text; ++text) s.append(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return s;
}

// Atoms and keywords are filled in step, so the same index in both arrays names one entry, and
// unused slots keep -1 and null. The loop does not check for room, so a list must not name more
// keywords than there are slots.
CalvixAtomList List(std::initializer_list<const CalvixKeyword*> keywords) {
  CalvixAtomList list{{-1, -1, -1, -1}, 0, {nullptr, nullptr, nullptr, nullptr}};
  for (const CalvixKeyword* k : keywords) {
    list.keywords[list.count] = k;
    list.atoms[list.count++] = k->atom;
  }
  return list;
}

// Each table is set once, on first use, and stays for the life of the process. Only the pattern
// table is not const, because the display setters change it.
const CalvixParameterLists* g_lists = nullptr;
const CalvixStatusTable* g_status = nullptr;
CalvixPatternTable* g_patterns = nullptr;

}  // namespace

// Compares hash codes alone, so another name with the same hash is accepted too; the overload
// below settles that by text.
bool CalvixAtomList::holds(int32_t hash) const {
  for (int i = 0; i < count; ++i)
    if (atoms[i] == hash) return true;
  return false;
}

bool CalvixAtomList::holds(const UnicodeString& name, int32_t hash) const {
  // The cheap hash test comes first, and the texts are compared only on a hit. The hash must come
  // from the same function as the atoms, CalvixKeyword::CalvixHash, which maps 0 to 1.
  for (int i = 0; i < count; ++i)
    if (atoms[i] == hash && keywords[i] && keywords[i]->text == name) return true;
  return false;
}

CalvixParameterLists::CalvixParameterLists() {
  // The lists keep pointers to entries of this table. They stay valid because the keyword table is
  // never freed, and asking for it here makes sure it is built first.
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  TextParameters = List({&k.ALTREP, &k.LANGUAGE});
  DateTimeParameters = List({&k.VALUE, &k.TZID});
  LanguageParameter = List({&k.LANGUAGE});
  AttachParameters = List({&k.ENCODING, &k.VALUE, &k.FMTTYPE});
  SentByParameter = List({&k.SENT_BY});
  RelTypeParameter = List({&k.RELTYPE});
  TriggerParameters = List({&k.VALUE, &k.RELATED});
  AttachValueTypes = List({&k.BINARY, &k.URI});
  DateValueTypes = List({&k.DATE, &k.DATE_TIME});
  RDateValueTypes = List({&k.DATE, &k.DATE_TIME, &k.PERIOD});
  RelTypeValues = List({&k.PARENT, &k.CHILD, &k.SIBLING});
  RelatedValues = List({&k.START, &k.END});
  EncodingValues = List({&k.ENC_8bit, &k.ENC_base64});
}

const CalvixParameterLists& CalvixParameterLists::instance() {
  if (!g_lists) {
    // The global is set only after the constructor has finished, so a build that throws leaves it
    // null and the next call tries again.
    std::unique_ptr<CalvixParameterLists> built(new CalvixParameterLists);
    g_lists = built.release();
  }
  return *g_lists;
}

CalvixStatusTable::CalvixStatusTable() : invalidPropertyIgnored(U("2.02;Success, invalid property ignored.")) {
  // The codes run without gaps, so the index of a code is the code minus kCalvixFirstErrorCode.
  for (int i = 0; i < kCodeCount; ++i) codes[i] = kCalvixFirstErrorCode + i;
}

const CalvixStatusTable& CalvixStatusTable::instance() {
  if (!g_status) {
    std::unique_ptr<CalvixStatusTable> built(new CalvixStatusTable);
    g_status = built.release();
  }
  return *g_status;
}

CalvixPatternTable::CalvixPatternTable() {
  // Differs from the plain pattern below only by the trailing zone field.
  dateParseZoned = U("yyyy MM dd HH m s z");
  dateParsePlain = U("yyyy MM dd HH m s");
  // In ICU date patterns, quoted letters are literal text. The 'Z' is therefore just printed and
  // converts nothing: the formatter itself has to work in UTC for the text to be true.
  dateTimeUTC = U("yyyyMMdd'T'HHmmss'Z'");
  dateTimeLocal = U("yyyyMMdd'T'HHmmss");
  timeOnly = U("HHmmss");
  dateOnly = U("yyyyMMdd");
  displayDateTime = U("MMM dd, yyyy h:mm a z");
  attendeeParameters = U("%m%C%s%l%R%S%T%D%d%M%N");
  // The same list as above, except that %V%E stands in place of %S.
  attendeeParametersAlt = U("%m%C%s%l%R%V%E%T%D%d%M%N");
  attendeeDisplay = U("^N ^R ^z ^S");
  organizerDisplay = U("^N ^z");
  freebusyDisplay = U("\tTYPE= ^T ^P\r\n");
  tzpartDisplay =
      U("\r\n\t\t%(EEE MM/dd/yy hh:mm:ss z)B,%x%(EEE MM/dd/yy hh:mm:ss z)y, NAME: %n, FROM: %f, TO: %d, comment: %K");
  tzpartAll = U("%B%x%y%f%d%n%K%Z");
  valarmDisplay = U("\r\nACTION = %l:DURATION = %z,%D,REPEAT = %A,%i,%S");
  valarmAll = U("%l%z%D%A%v%a%i%S%Z");
  veventDisplay =
      U("[%(EEE MM/dd/yy hh:mm:ss a z)B - %(EEE MM/dd/yy hh:mm:ss a z)e (%D)]  UID: %U, SEQ: %s, SUM: %S, LastM: %(EEE "
        "MM/dd/yy hh:mm:ss a z)M %(ORG:^z)J\r\n %(\r\n\t^N ^R, ^z ^S)v %w");
  // The longest of the event lists. The request list below is this one without %D and %T, so a
  // field added here usually has to be considered for the shorter lists too.
  veventAll = U("%J%v%a%k%c%K%H%t%i%D%B%e%C%X%E%O%M%L%p%x%y%R%o%T%r%s%g%S%h%U%u%w%Z");
  veventCancel = U("%J%K%R%U%s%C%g%Z");
  veventRequest = U("%J%v%a%k%c%K%H%t%i%B%e%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%h%U%u%w%Z");
  // The request list without %R; the publish pair below differs in the same way.
  veventRequestNoRid = U("%J%v%a%k%c%K%H%t%i%B%e%C%X%E%O%M%L%p%x%y%o%r%s%g%S%h%U%u%w%Z");
  veventCounter = U("%v%a%k%c%K%H%t%i%B%e%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%h%U%u%w%Z");
  veventDeclineCounter = U("%J%K%R%U%s%T%C%Z");
  // Holds the same fields as veventRequest, yet is a separate string, so a change to one does not
  // reach the other.
  veventAdd = U("%J%v%a%k%c%K%H%t%i%B%e%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%h%U%u%w%Z");
  veventRefresh = U("%v%R%U%C%K%H%Z");
  veventReply = U("%J%v%K%R%B%U%s%T%C%H%X%E");
  // The request list without %v.
  veventPublish = U("%J%a%k%c%K%H%t%i%B%e%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%h%U%u%w%Z");
  veventPublishNoRid = U("%J%a%k%c%K%H%t%i%B%e%C%X%E%O%M%L%p%x%y%o%r%s%g%S%h%U%u%w%Z");
  vfreebusyReply = U("%J%v%Y%C%B%e%o%T%U%K%t%M%u%Z");
  vfreebusyPublish = U("%J%Y%H%B%e%C%o%U%K%t%M%Z");
  vfreebusyRequest = U("%J%v%C%B%e%s%U%Z");
  vfreebusyAll = U("%J%v%Y%C%B%e%D%o%T%U%K%t%M%u%s%Z");
  vfreebusyDisplay =
      U("%[(EEE MM/dd/yy hh:mm:ss z)B - %(EEE MM/dd/yy hh:mm:ss z)e (%D)], \r\n\t %U, %s, \r\n%Y\r\n %(ORG:^z)J\r\n "
        "%(\r\n\t^N ^R, ^z ^S)v %w");
  // The journal lists follow the event lists, but without %e and %h.
  vjournalAll = U("%J%v%a%k%c%K%H%t%i%D%B%C%X%E%O%M%L%p%x%y%R%o%T%r%s%g%S%U%u%w%Z");
  vjournalCancel = U("%J%K%R%U%s%C%g%Z");
  vjournalRequest = U("%J%v%a%k%c%K%H%t%i%B%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%U%u%w%Z");
  vjournalRequestNoRid = U("%J%v%a%k%c%K%H%t%i%B%C%X%E%O%M%L%p%x%y%o%r%s%g%S%U%u%w%Z");
  vjournalCounter = U("%v%a%k%c%K%H%t%i%B%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%U%u%w%Z");
  vjournalDeclineCounter = U("%J%K%R%U%s%T%C%Z");
  vjournalAdd = U("%J%v%a%k%c%K%H%t%i%B%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%U%u%w%Z");
  vjournalRefresh = U("%v%R%U%C%K%H%Z");
  // Unlike veventReply, this list has no %B; vtodoReply matches this one.
  vjournalReply = U("%J%v%K%R%U%s%T%C%H%X%E");
  vjournalPublish = U("%J%a%k%c%K%H%t%i%B%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%U%u%w%Z");
  vjournalPublishNoRid = U("%J%a%k%c%K%H%t%i%B%C%X%E%O%M%L%p%x%y%o%r%s%g%S%U%u%w%Z");
  vjournalDisplay =
      U("[%(EEE MM/dd/yy hh:mm:ss a z)B]  UID: %U, SEQ: %s, SUM: %S, LastM: %(EEE MM/dd/yy hh:mm:ss a z)M "
        "%(ORG:^z)J\r\n %(\r\n\t^N ^R, ^z ^S)v %w");
  // The to-do lists are the journal lists with %F%G%P added after %B in those that describe the
  // whole component; cancel, refresh, reply and decline-counter are the same as for journals.
  vtodoAll = U("%J%v%a%k%c%K%H%t%i%D%B%F%G%P%C%X%E%O%M%L%p%x%y%R%o%T%r%s%g%S%U%u%w%Z");
  vtodoCancel = U("%J%K%R%U%s%C%g%Z");
  vtodoRequest = U("%J%v%a%k%c%K%H%t%i%B%F%G%P%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%U%u%w%Z");
  vtodoRequestNoRid = U("%J%v%a%k%c%K%H%t%i%B%F%G%P%C%X%E%O%M%L%p%x%y%o%r%s%g%S%U%u%w%Z");
  vtodoCounter = U("%v%a%k%c%K%H%t%i%B%F%G%P%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%U%u%w%Z");
  vtodoDeclineCounter = U("%J%K%R%U%s%T%C%Z");
  vtodoAdd = U("%J%v%a%k%c%K%H%t%i%B%F%G%P%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%U%u%w%Z");
  vtodoRefresh = U("%v%R%U%C%K%H%Z");
  vtodoReply = U("%J%v%K%R%U%s%T%C%H%X%E");
  vtodoPublish = U("%J%a%k%c%K%H%t%i%B%F%G%P%C%X%E%O%M%L%p%x%y%R%o%r%s%g%S%U%u%w%Z");
  vtodoPublishNoRid = U("%J%a%k%c%K%H%t%i%B%F%G%P%C%X%E%O%M%L%p%x%y%o%r%s%g%S%U%u%w%Z");
  // The labels in single quotes are part of the date patterns, where quoting makes them literal
  // text.
  vtodoDisplay = U(
      "[%('START:' EEE MM/dd/yy hh:mm:ss a z)B %('DUE:' EEE MM/dd/yy hh:mm:ss z)F %('COMPLETED:' EEE MM/dd/yy hh:mm:ss "
      "z)G]  UID: %U, SEQ: %s, SUM: %S, LastM: %(EEE MM/dd/yy hh:mm:ss a z)M %(ORG:^z)J\r\n %(\r\n\t^N ^R, ^z ^S)v %w");
  vtimezoneDisplay = U("%I - %(EEE MM/dd/yy hh:mm:ss z)M %Q\t%V");
  vtimezoneAll = U("%I%M%Q%V%Z");
}

// Readers and setters both come through here, so whichever is first builds the defaults. A pattern
// set before the first read is therefore not overwritten later.
CalvixPatternTable& CalvixPatternTable::writable() {
  if (!g_patterns) {
    std::unique_ptr<CalvixPatternTable> built(new CalvixPatternTable);
    g_patterns = built.release();
  }
  return *g_patterns;
}

const CalvixPatternTable& CalvixPatternTable::instance() { return writable(); }
// Changes the pattern for the whole process. A reference obtained earlier from instance() sees the
// new text as well, since there is only one table; the two setters below act alike.
void CalvixPatternTable::setVEventDisplay(const UnicodeString& pattern) { writable().veventDisplay = pattern; }
void CalvixPatternTable::setVJournalDisplay(const UnicodeString& pattern) { writable().vjournalDisplay = pattern; }
void CalvixPatternTable::setVTodoDisplay(const UnicodeString& pattern) { writable().vtodoDisplay = pattern; }
