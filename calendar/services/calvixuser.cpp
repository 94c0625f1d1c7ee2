// Calendar users.
#include "calendar/services/calvixuser.h"

#include <string>

#include "calendar/services/util/calvixstring.h"

using icu::UnicodeString;

User::~User() {
  // The password leaves memory with the user.
  for (int32_t i = 0; i < capiPassword_.length(); ++i) capiPassword_.setCharAt(i, u'\0');
}

void User::setCapiServer(const UnicodeString& userName, const UnicodeString& password, const UnicodeString& host,
                         const UnicodeString& node) {
  capiUserName_ = userName;
  capiPassword_ = password;
  capiHost_ = host;
  capiNode_ = node;
}

UnicodeString User::toString() const {
  UnicodeString out(u"realname: ");
  out.append(realName_).append(u"\r\nCAPI Addr.: ").append(capiAddress_).append(u" XItemID: ");
  out.append(UnicodeString::fromUTF8(std::to_string(xItemId_)));
  out.append(u"\r\nIRIP Addr.: ").append(iripAddress_).append(u"\r\nIMIP Addr.: ").append(imipAddress_);
  return out;
}

// Splits the name at spaces: the first word is the given name and all later words are joined
// without a space as the surname. "Ann Lee Roe" gives "S=LeeRoe/G=Ann", and "Ann" alone gives
// "S=/G=Ann".
UnicodeString User::x400Name() const {
  const UnicodeString& name = capiUserName_.isEmpty() ? realName_ : capiUserName_;
  UnicodeString given, surname;
  bool first = true;
  for (int32_t i = 0; i < name.length();) {
    while (i < name.length() && name.charAt(i) == u' ') ++i;
    const int32_t start = i;
    while (i < name.length() && name.charAt(i) != u' ') ++i;
    // Reached with an empty word only when trailing spaces, or a name of spaces alone, run to the
    // end.
    if (i == start) break;
    if (first) given.setTo(name, start, i - start);
    else surname.append(name, start, i - start);
    first = false;
  }
  UnicodeString out(u"S=");
  return out.append(surname).append(u"/G=").append(given);
}

// With the name "Ann Roe" and node "5" this gives ":/S=Roe/G=Ann/ND=5/".
UnicodeString User::capiLoginAddress() const {
  UnicodeString out(u":/");
  return out.append(x400Name()).append(u"/ND=").append(capiNode_).append(u"/");
}

// Null entries are skipped but still count in the result. The copies belong to whoever holds the
// target, who frees them with deleteUsers.
int User::copyUsers(const CalvixPtrArray* list, CalvixPtrArray* target) {
  if (!list || !target) return 0;
  for (int i = 0; i < list->getSize(); ++i) {
    auto* u = static_cast<const User*>(list->getAt(i));
    if (!u) continue;
    User* copy = u->clone();
    // A copy the array did not take has no other owner, so it is freed here.
    if (target->add(copy) < 0) delete copy;
  }
  return list->getSize();
}

void User::deleteUsers(CalvixPtrArray* list) {
  if (!list) return;
  for (int i = list->getUpperBound(); i >= 0; --i) delete static_cast<User*>(list->getAt(i));
  // Empties the array at once, as its entries now point to destroyed users.
  list->removeAll();
}
