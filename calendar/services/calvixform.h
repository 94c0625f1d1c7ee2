// The object behind one calendar message: reads the message's calendar,
// has its page generator write the HTML form, and acts on a submitted
// button: More Details, Close, or an answer (accept, decline, tentative,
// delegate) that sets the user's status in every event and mails iTIP
// replies through the scheduling transactions. Reference-counted: the
// page's callback registration holds a reference. Main thread only.
#pragma once

#include <memory>
#include <string>

#include <unicode/unistr.h>

class CalvixFormFactory;
class CalvixLog;
class CalvixPtrArray;
class TimeBasedEvent;
class ZQCalendar;
struct CalvixHostCallbacks;
struct NetStream;

class CalvixForm {
 public:
  static constexpr int kValueBufferSize = 2048;
  static constexpr int kMaxPairs = 10;

  // `calendarText` is not copied; it must live until the first parse.
  CalvixForm(const char* calendarText, const CalvixHostCallbacks* callbacks);
  CalvixForm(const CalvixForm&) = delete;
  CalvixForm& operator=(const CalvixForm&) = delete;
  virtual ~CalvixForm();

  void addRef() { ++refCount_; }
  // Destroys the form at the last reference.
  void release();
  int refCount() const { return refCount_; }

  // 1 when read now, 0 when read before.
  int parse();
  // A new malloc'd copy of the page; with a stream the page goes there.
  char* getHTML(bool detailed, NetStream* stream);
  // A submitted form's URL; the URL text is not changed.
  void submit(const char* url);
  void showDetails();
  void closeDetails();
  void* findDetailsWindow();
  void answer(int partStat);

  ZQCalendar* calendar() const { return calendar_.get(); }
  const CalvixHostCallbacks* callbacks() const { return callbacks_; }
  const char* valueBuffer() const { return valueBuffer_; }
  // Mails handed to the host by the last answer.
  int mailsSent() const { return mailsSent_; }

  static constexpr const char* kDetailsWindowName = "Calvix:More Details";

 private:
  struct Pair {
    std::string name;
    std::string value;
    bool hasValue = false;
    bool decoded = false;
  };

  const std::string* pairValue(const std::string& name);
  const std::string* commentsValue();
  const std::string* delegateToValue();
  void sendAnswer(const icu::UnicodeString& subject, CalvixPtrArray* recipients, const icu::UnicodeString& sender,
                  CalvixPtrArray* group);
  int getCapiLogin(void* context, char** url, char** password);
  void alert(const char* text);
  static void splitDelegates(const std::string& text, CalvixPtrArray& list);
  static bool sameAnswerGroup(TimeBasedEvent* a, TimeBasedEvent* b);
  static void addToAnswerGroup(CalvixPtrArray& groups, TimeBasedEvent* event);

  std::string html_;
  const char* calendarText_;
  char valueBuffer_[kValueBufferSize] = {};
  std::unique_ptr<CalvixLog> log_;
  std::unique_ptr<ZQCalendar> calendar_;
  const CalvixHostCallbacks* callbacks_;
  std::unique_ptr<CalvixFormFactory> generator_;
  int refCount_ = 1;
  bool submitting_ = false;
  Pair pairs_[kMaxPairs];
  int pairCount_ = 0;
  int mailsSent_ = 0;
};
