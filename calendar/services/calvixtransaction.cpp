// Scheduling transactions. The body is UTF-8, as its header says; the
// addresses, subject and header go through the default charset's converter
// (each character's low byte without one).
#include "calendar/services/calvixtransaction.h"

#include <memory>
#include <string>
#include <vector>

#include "calendar/objects/calvixcalendar.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/services/calvixuser.h"
#include "calendar/services/util/calvixbytes.h"
#include "calendar/services/util/calvixhost.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixstring.h"

using icu::UnicodeString;

// Drops units below 0x20 without putting anything in their place, so "a\r\nb" becomes "ab" and a
// tab vanishes too. Surrogate units lie far above the limit, so characters outside the BMP stay
// whole.
UnicodeString CalvixCleanSubject(const UnicodeString& subject) {
  UnicodeString out;
  for (int32_t i = 0; i < subject.length(); ++i)
    if (subject.charAt(i) >= 0x20) out.append(subject.charAt(i));
  return out;
}

bool CalvixHasControl(const UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i)
    if (text.charAt(i) < 0x20) return true;
  return false;
}

// Collects the low byte of each character until one above 0xFF shows that the text was not read
// byte by byte. If none does, the bytes are decoded and encoded again: malformed UTF-8 decodes to
// U+FFFD and so comes back different. The characters C3 A9 survive the round trip and go out as
// those two bytes, while a lone E9 does not and is encoded by the last line. Plain ASCII passes
// unchanged.
void CalvixBodyBytes(const UnicodeString& body, std::string& out) {
  // The reader gives one character per byte, so a UTF-8 message reads as
  // its bytes; those go out unchanged rather than encoded a second time.
  std::string bytes;
  bool wide = false;
  for (int32_t i = 0; i < body.length() && !wide; ++i) {
    if (body.charAt(i) > 0xFF) wide = true;
    bytes.push_back(static_cast<char>(body.charAt(i)));
  }
  if (!wide) {
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString check = UnicodeString::fromUTF8(bytes);
    std::string again;
    check.toUTF8String(again);
    if (U_SUCCESS(status) && again == bytes) {
      out = bytes;
      return;
    }
  }
  CalvixToBytes(body, "UTF-8", out);
}

// Pointers are kept as given, so the calendar, lists, sender, host table and context must outlive
// the transaction. The name and subject are held as the object's own strings.
TransactionObject::TransactionObject(ZQCalendar* calendar, CalvixPtrArray* components, User* sender,
                                     CalvixPtrArray* recipients, const UnicodeString& subject, CalvixPtrArray* results,
                                     const CalvixHostCallbacks* host, void* context, const UnicodeString& attendeeName,
                                     int transport)
    : calendar_(calendar),
      components_(components),
      results_(results),
      sender_(sender),
      recipients_(recipients),
      attendeeName_(attendeeName),
      subject_(subject),
      context_(context),
      host_(host),
      transport_(transport) {}

// Any transport but 3 gives a get transaction without a look at the calendar. Under transport 3 a
// null calendar counts as method -1 and yields null, so callers must check the result, which they
// own. Cancel is tested before the range, so it can't be taken for a store.
TransactionObject* TransactionObject::makeTransaction(ZQCalendar* calendar, CalvixPtrArray* components, User* sender,
                                                      CalvixPtrArray* recipients, const UnicodeString& subject,
                                                      CalvixPtrArray* results, const CalvixHostCallbacks* host,
                                                      void* context, const UnicodeString& attendeeName, int transport) {
  if (transport != 3)
    return new GetTransactionObject(calendar, components, sender, recipients, subject, results, host, context,
                                    attendeeName, transport);
  const int method = calendar ? calendar->getMethod() : -1;
  if (method == ZQCalendar::kCancel)
    return new DeleteTransactionObject(calendar, components, sender, recipients, subject, results, host, context,
                                       attendeeName, 3);
  if (method >= 0 && method <= 7)
    return new StoreTransactionObject(calendar, components, sender, recipients, subject, results, host, context,
                                      attendeeName, 3);
  return nullptr;
}

// The status comes from execute, which returns 0 on every path; mailsPosted tells whether a mail
// was handed to the host.
void TransactionObject::executeImip(void* argument, int& status) {
  const int action = kImip;
  status = execute(&action, 1, argument);
}

// Works on copies of the recipients, because users who have been served are deleted between
// actions and the caller's list must stay intact. A later action thus sees just the users still
// unserved.
int TransactionObject::execute(const int* actions, int count, void*) {
  mailsPosted_ = 0;
  if (!actions || !recipients_ || recipients_->getSize() == 0) return 0;
  CalvixPtrArray users;
  User::copyUsers(recipients_, &users);
  for (int a = 0; a < count; ++a) {
    // The flags are made anew for each action since removals shift the indexes. The extra element
    // keeps the array non-empty when no users are left.
    std::vector<char> served(static_cast<size_t>(users.getSize()) + 1, 0);
    if (actions[a] == kImip) deliverImip(users, served.data());
    // Runs from the end so that removing an entry doesn't move those still to be visited.
    for (int i = users.getUpperBound(); i >= 0; --i) {
      if (!served[static_cast<size_t>(i)]) continue;
      delete static_cast<User*>(users.getAt(i));
      users.removeAt(i);
    }
  }
  User::deleteUsers(&users);
  return 0;
}

// Wraps the components between the calendar's header text and the END line, each rendered for the
// calendar's method and the attendee name. Without a calendar the body is empty; without
// components it still has its frame.
UnicodeString TransactionObject::buildBody() const {
  if (!calendar_) return UnicodeString();
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  UnicodeString body(k.BEGIN_VCALENDAR.text);
  body.append(k.CRLF.text).append(calendar_->headerText());
  const UnicodeString method = ZQCalendar::methodName(calendar_->getMethod());
  for (int i = 0; components_ && i < components_->getSize(); ++i)
    body.append(static_cast<ICalComponent*>(components_->getAt(i))->toICALStringForMethod(method, attendeeName_));
  body.append(k.END_VCALENDAR.text).append(k.CRLF.text);
  return body;
}

// Gives for example "Content-Type: text/calendar; method=REQUEST; charset=UTF-8;
// component=VEVENT". There is no line end, so deliverImip can append a further header line that
// starts with its own CRLF.
UnicodeString TransactionObject::contentTypeHeader(const UnicodeString& method, const UnicodeString& charset,
                                                   const UnicodeString& component) {
  UnicodeString out(u"Content-Type: text/calendar; method=");
  return out.append(method).append(u"; charset=").append(charset).append(u"; component=").append(component);
}

// Sends one mail to all usable addresses together and sets served[i] for each user included;
// served needs at least one element per user. Returns 300 without a sender or users, before
// lastBody_ is touched, and otherwise 0.
int TransactionObject::deliverImip(CalvixPtrArray& users, char* served) {
  if (!sender_ || users.getSize() == 0) return 300;
  const UnicodeString body = buildBody();
  const UnicodeString method = calendar_ ? ZQCalendar::methodName(calendar_->getMethod()) : UnicodeString();
  ICalComponent* first =
      components_ && components_->getSize() > 0 ? static_cast<ICalComponent*>(components_->getAt(0)) : nullptr;
  const UnicodeString componentName = first ? ICalComponent::typeName(first->getType()) : UnicodeString();
  UnicodeString header = contentTypeHeader(method, UnicodeString(u"UTF-8"), componentName);
  if (host_ && host_->getBoolPref && first) {
    // Starts false, so the header stays as it is if the host leaves the value unset.
    bool disposition = false;
    host_->getBoolPref("calendar.imip.add_content_disp", &disposition);
    if (disposition && first->getType() == ICalComponent::kVEvent)
      header.append(u"\r\nContent-Dispostion: inline; filename=\"event.ics\"");
    else if (disposition && first->getType() == ICalComponent::kVFreebusy)
      header.append(u"\r\nContent-Dispostion: inline; filename=\"freebusy.ifb\"");
  }
  // Kept before the host check, so getLastBody works even when there is no host to send through.
  lastBody_ = body;
  if (!host_ || !context_) return 0;
  UnicodeString addresses;
  for (int i = 0; i < users.getSize(); ++i) {
    auto* u = static_cast<User*>(users.getAt(i));
    // A skipped user keeps a zero flag and so stays in execute's list.
    if (!u->hasImipAddress() || CalvixHasControl(u->getImipAddress())) continue;
    if (!addresses.isEmpty()) addresses.append(u',');
    addresses.append(u->getImipAddress());
    served[i] = 1;
  }
  if (addresses.isEmpty() || !host_->postMail) return 0;
  std::string to, subject, headerBytes, bodyBytes;
  CalvixToBytes(addresses, "", to);
  CalvixToBytes(CalvixCleanSubject(subject_), "", subject);
  CalvixToBytes(header, "", headerBytes);
  // The header announces UTF-8, so the body takes this path and not the conversion used for the
  // other three strings.
  CalvixBodyBytes(body, bodyBytes);
  // The pointers belong to local strings and are valid only during this call.
  host_->postMail(context_, to.c_str(), subject.c_str(), headerBytes.c_str(), bodyBytes.c_str());
  ++mailsPosted_;
  return 0;
}
