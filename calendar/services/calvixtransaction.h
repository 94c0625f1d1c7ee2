// Scheduling transactions: one iTIP message (a calendar whose METHOD says
// what it does, the components it is about, a sender and recipients),
// delivered by iMIP as a text/calendar mail through the host's mail slot.
// A transaction owns none of what it is given.
#pragma once

#include <string>

#include <unicode/unistr.h>

class CalvixPtrArray;
class User;
class ZQCalendar;
struct CalvixHostCallbacks;

class TransactionObject {
 public:
  enum Type { kStore = 0, kDelete = 1, kGet = 2 };
  enum Action { kImip = 2 };

  TransactionObject() = default;
  TransactionObject(ZQCalendar* calendar, CalvixPtrArray* components, User* sender, CalvixPtrArray* recipients,
                    const icu::UnicodeString& subject, CalvixPtrArray* results, const CalvixHostCallbacks* host,
                    void* context, const icu::UnicodeString& attendeeName, int transport);
  TransactionObject(const TransactionObject&) = delete;
  TransactionObject& operator=(const TransactionObject&) = delete;
  virtual ~TransactionObject() = default;
  virtual int getType() const { return kStore; }

  // A store, delete or get transaction by transport and METHOD; null for a
  // METHOD code outside 0..7 under transport 3.
  static TransactionObject* makeTransaction(ZQCalendar* calendar, CalvixPtrArray* components, User* sender,
                                            CalvixPtrArray* recipients, const icu::UnicodeString& subject,
                                            CalvixPtrArray* results, const CalvixHostCallbacks* host, void* context,
                                            const icu::UnicodeString& attendeeName, int transport);

  int execute(const int* actions, int count, void* argument);
  void executeImip(void* argument, int& status);
  icu::UnicodeString buildBody() const;
  static icu::UnicodeString contentTypeHeader(const icu::UnicodeString& method, const icu::UnicodeString& charset,
                                              const icu::UnicodeString& component);
  const icu::UnicodeString& getLastBody() const { return lastBody_; }
  int getTransport() const { return transport_; }
  // Mails handed to the host by the last execute.
  int mailsPosted() const { return mailsPosted_; }

 private:
  int deliverImip(CalvixPtrArray& users, char* served);

  ZQCalendar* calendar_ = nullptr;
  CalvixPtrArray* components_ = nullptr;
  CalvixPtrArray* results_ = nullptr;
  User* sender_ = nullptr;
  CalvixPtrArray* recipients_ = nullptr;
  icu::UnicodeString attendeeName_;
  icu::UnicodeString subject_;
  void* context_ = nullptr;
  const CalvixHostCallbacks* host_ = nullptr;
  int transport_ = 3;
  icu::UnicodeString lastBody_;
  int mailsPosted_ = 0;
};

class StoreTransactionObject : public TransactionObject {
 public:
  using TransactionObject::TransactionObject;
  int getType() const override { return kStore; }
};

class DeleteTransactionObject : public TransactionObject {
 public:
  using TransactionObject::TransactionObject;
  int getType() const override { return kDelete; }
};

class GetTransactionObject : public TransactionObject {
 public:
  using TransactionObject::TransactionObject;
  int getType() const override { return kGet; }
};

// Subjects lose CR, LF and the other C0 controls, so a calendar text can
// add no header line to the mail.
icu::UnicodeString CalvixCleanSubject(const icu::UnicodeString& subject);
// True for an address holding a C0 control; such a recipient is skipped.
bool CalvixHasControl(const icu::UnicodeString& text);
// The mail body as UTF-8 bytes: text read byte by byte that already is
// UTF-8 goes out as those bytes; anything else is encoded.
void CalvixBodyBytes(const icu::UnicodeString& body, std::string& out);
