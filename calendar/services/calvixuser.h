// One calendar user for scheduling: the addresses it is reached by (iMIP
// mail, iRIP, CAPI with its item number), its name and the calendar-server
// login from which an X.400 CAPI address is built. The password is held in
// memory only and never shown.
#pragma once

#include <unicode/unistr.h>

class CalvixPtrArray;

class User {
 public:
  User() = default;
  User(const icu::UnicodeString& realName, const icu::UnicodeString& imipAddress)
      : imipAddress_(imipAddress), realName_(realName) {}
  User(const icu::UnicodeString& realName, const icu::UnicodeString& imipAddress, const icu::UnicodeString& capiAddress,
       const icu::UnicodeString& iripAddress, int xItemId)
      : capiAddress_(capiAddress),
        xItemId_(xItemId),
        imipAddress_(imipAddress),
        iripAddress_(iripAddress),
        realName_(realName) {}
  User(const User&) = default;
  User& operator=(const User&) = delete;
  virtual ~User();
  User* clone() const { return new User(*this); }

  void setCapiServer(const icu::UnicodeString& userName, const icu::UnicodeString& password,
                     const icu::UnicodeString& host, const icu::UnicodeString& node);
  const icu::UnicodeString& getCapiAddress() const { return capiAddress_; }
  int getXItemId() const { return xItemId_; }
  const icu::UnicodeString& getImipAddress() const { return imipAddress_; }
  const icu::UnicodeString& getIripAddress() const { return iripAddress_; }
  const icu::UnicodeString& getRealName() const { return realName_; }
  void setRealName(const icu::UnicodeString& name) { realName_ = name; }
  const icu::UnicodeString& getCapiUserName() const { return capiUserName_; }
  const icu::UnicodeString& getCapiPassword() const { return capiPassword_; }
  const icu::UnicodeString& getCapiHost() const { return capiHost_; }
  const icu::UnicodeString& getCapiNode() const { return capiNode_; }

  bool hasImipAddress() const { return !imipAddress_.isEmpty(); }
  bool hasIripAddress() const { return !iripAddress_.isEmpty(); }
  bool hasCapiAddress() const { return !capiAddress_.isEmpty() && xItemId_ != -1; }

  icu::UnicodeString toString() const;
  // "S=" surname "/G=" given name, from the server user name when set.
  icu::UnicodeString x400Name() const;
  icu::UnicodeString capiLoginAddress() const;

  // Appends copies; the number of users in `list`, 0 when either is null.
  static int copyUsers(const CalvixPtrArray* list, CalvixPtrArray* target);
  // Destroys the users, last first; the list stays.
  static void deleteUsers(CalvixPtrArray* list);

 private:
  icu::UnicodeString capiAddress_;
  int xItemId_ = -1;
  icu::UnicodeString imipAddress_;
  icu::UnicodeString iripAddress_;
  icu::UnicodeString realName_;
  icu::UnicodeString capiUserName_;
  icu::UnicodeString capiPassword_;
  icu::UnicodeString capiHost_;
  icu::UnicodeString capiNode_;
};
