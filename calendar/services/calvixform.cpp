// The calendar form. A submit copies its pairs (at most ten) and handles
// them in order; a submit that arrives while one runs (the login prompt
// runs the event loop) is ignored rather than interleaved. Values are
// copied bounded into the 2048-byte value buffer. An answer that must go to
// an organizer is not made without the user's mail identity or without an
// organizer address: the user is told and nothing changes.
#include "calendar/services/calvixform.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixcalendar.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixtext.h"
#include "calendar/objects/calvixtimebased.h"
#include "calendar/services/calvixformfactory.h"
#include "calendar/services/calvixtransaction.h"
#include "calendar/services/calvixuser.h"
#include "calendar/services/util/calvixhost.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

using icu::UnicodeString;

namespace {

// The CAPI password typed since start-up, in memory only.
std::string* g_capiPassword = nullptr;
// The parser stream is given the address of this pointer, not its value, so it lives at file
// scope. showDetails fills it before opening a stream.
void (*g_tagSink)() = nullptr;

UnicodeString Widen(const std::string& bytes) {
  UnicodeString out;
  CalvixWidenBytes(bytes.data(), static_cast<int32_t>(bytes.size()), out);
  return out;
}

// Returns -1 for anything but a hex digit, which lets pairValue leave a malformed escape as it
// stands.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Calendar text values escape backslashes, semicolons, commas and line
// breaks: a comment typed in several lines stays one property of the reply.
UnicodeString EscapedText(const UnicodeString& text) {
  UnicodeString out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c == u'\r' || c == u'\n') {
      out.append(u"\\n");
      // CR LF counts as one break, so it yields a single escaped n rather than two.
      if (c == u'\r' && i + 1 < text.length() && text.charAt(i + 1) == u'\n') ++i;
      continue;
    }
    // The backslash is escaped along with the separators; otherwise a typed backslash followed by
    // n would read back as a line break.
    if (c == u'\\' || c == u';' || c == u',') out.append(u'\\');
    out.append(c);
  }
  return out;
}

// The summary as a subject line: the characters its escapes stand for.
UnicodeString UnescapedText(const UnicodeString& text) {
  UnicodeString out;
  for (int32_t i = 0; i < text.length(); ++i) {
    // At the last character next is zero, so a lone backslash at the end matches no escape and is
    // kept.
    const char16_t c = text.charAt(i), next = i + 1 < text.length() ? text.charAt(i + 1) : u'\0';
    if (c == u'\\' && (next == u'\\' || next == u';' || next == u',')) {
      out.append(next);
      ++i;
    } else if (c == u'\\' && (next == u'n' || next == u'N')) {
      // A line break becomes a blank, because a subject must stay on one line.
      out.append(u' ');
      ++i;
    } else {
      out.append(c);
    }
  }
  return out;
}

// For lists that own their strings, such as those filled by splitDelegates. The list is emptied as
// well, so no deleted pointer stays in it.
void DeleteTexts(CalvixPtrArray& list) {
  for (int i = list.getUpperBound(); i >= 0; --i) delete static_cast<UnicodeString*>(list.getAt(i));
  list.removeAll();
}

}  // namespace

// Keeps only the pointer to the calendar text, so the caller's buffer must stay alive until parse
// has run.
CalvixForm::CalvixForm(const char* calendarText, const CalvixHostCallbacks* callbacks)
    : calendarText_(calendarText), callbacks_(callbacks) {}

CalvixForm::~CalvixForm() = default;

// The last release deletes the form, so a caller must not touch it after giving up its reference.
void CalvixForm::release() {
  if (--refCount_ <= 0) delete this;
}

// Returns 1 only for the call that really reads the text. Later calls return 0 and keep the
// calendar with whatever changes answers have made to it, which lets both CalvixFormHTML and
// showDetails call it freely.
int CalvixForm::parse() {
  if (calendar_) return 0;
  if (!calendarText_) return 0;
  ICalStringReader reader(calendarText_, 0);
  calendarText_ = nullptr;
  log_ = std::make_unique<CalvixLog>(200);
  calendar_ = std::make_unique<ZQCalendar>(log_.get());
  calendar_->parse(&reader, UnicodeString(), false);
  return 1;
}

// Returns a malloc'd copy that the caller frees; with no calendar it is an empty text, and null
// means only that the allocation failed. The generator is kept after the page is made, because
// delegateToValue asks it for the label used as the field name.
char* CalvixForm::getHTML(bool detailed, NetStream* stream) {
  html_.clear();
  if (calendar_) {
    generator_ = std::make_unique<CalvixFormFactory>(calendar_.get(), this, callbacks_);
    generator_->initLabels();
    generator_->setStream(stream);
    generator_->generate(html_, detailed);
  }
  char* copy = static_cast<char*>(std::malloc(html_.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, html_.data(), html_.size());
  copy[html_.size()] = '\0';
  return copy;
}

// ---- submit

void CalvixForm::submit(const char* url) {
  // The flag also protects pairs_ and valueBuffer_: a nested submit would overwrite them while a
  // handler further up the stack still reads them.
  if (!url || submitting_) return;
  submitting_ = true;
  pairCount_ = 0;
  const char* query = std::strchr(url, '?');
  if (query) {
    const std::string rest(query + 1);
    size_t at = 0;
    // With a trailing '&', at equals rest.size(), where substr is still legal and gives an empty
    // name. That pair matches no button and ends the loop.
    while (at <= rest.size() && pairCount_ < kMaxPairs) {
      const size_t eq = rest.find('=', at);
      Pair& p = pairs_[pairCount_];
      p = Pair();
      if (eq == std::string::npos) {
        p.name = rest.substr(at);
        ++pairCount_;
        break;
      }
      const size_t amp = rest.find('&', eq + 1);
      p.name = rest.substr(at, eq - at);
      // Values are stored raw here. "btnNotifySubmitAccept=Accept&txtNotifyComments=See+you" gives
      // two pairs, the second with value "See+you"; pairValue decodes it when it is asked for.
      p.value = rest.substr(eq + 1, amp == std::string::npos ? std::string::npos : amp - eq - 1);
      p.hasValue = true;
      ++pairCount_;
      if (amp == std::string::npos) break;
      at = amp + 1;
    }
  }
  // Each call handles only its own pairs; names are exact.
  const int count = pairCount_;
  for (int i = 0; i < count && i < pairCount_; ++i) {
    const Pair& p = pairs_[i];
    if (p.hasValue) {
      // Longer values are cut to leave room for the terminating zero. Only this buffer is
      // shortened; the pair keeps its full value for pairValue.
      const size_t n = p.value.size() < kValueBufferSize - 1 ? p.value.size() : kValueBufferSize - 1;
      std::memcpy(valueBuffer_, p.value.data(), n);
      valueBuffer_[n] = '\0';
      if (callbacks_ && callbacks_->plusToSpace) callbacks_->plusToSpace(valueBuffer_);
    }
    const std::string& name = p.name;
    // Names that match no button, such as the comment field, fall through. The answer looks them
    // up through pairValue, so they may stand before or after the button in the URL.
    if (name == "btnNotifySubmitMD") showDetails();
    else if (name == "btnNotifySubmitAccept" || name == "btnNotifySubmitATS") answer(Attendee::kAccepted);
    else if (name == "btnNotifySubmitC") closeDetails();
    else if (name == "btnNotifySubmitDecline") answer(Attendee::kDeclined);
    else if (name == "btnNotifySubmitTent") answer(Attendee::kTentative);
    else if (name == "btnNotifySubmitDelTo") answer(Attendee::kDelegated);
  }
  // Once the count is zero, pairValue finds nothing, so no field of this submit can leak into a
  // later one.
  pairCount_ = 0;
  submitting_ = false;
}

// Null means the field is absent or came without '='; "name=" gives an empty text instead. The
// pointer leads into pairs_ and holds only until the next submit refills it. If a name occurs
// twice, the first one wins.
const std::string* CalvixForm::pairValue(const std::string& wanted) {
  for (int i = 0; i < pairCount_; ++i) {
    Pair& p = pairs_[i];
    std::string name = p.name;
    // Field names can contain blanks, which arrive as '+': "Delegate+to" has to match "Delegate
    // to".
    for (char& c : name)
      if (c == '+') c = ' ';
    if (name != wanted && p.name != wanted) continue;
    if (!p.hasValue) return nullptr;
    // Decoding replaces the stored value, so it must happen only once: "%2541" becomes "%41", and
    // a second pass would turn that into "A".
    if (!p.decoded) {
      // The callbacks rewrite the text in place, so they get a writable, zero-terminated copy.
      std::vector<char> buffer(p.value.begin(), p.value.end());
      buffer.push_back('\0');
      // Pluses are turned into blanks before the percent escapes are resolved, so that an escaped
      // plus survives: "a%2Bb+c" becomes "a+b c".
      if (callbacks_ && callbacks_->plusToSpace) callbacks_->plusToSpace(buffer.data());
      else
        for (char& c : buffer)
          if (c == '+') c = ' ';
      if (callbacks_ && callbacks_->unescapeURL) {
        callbacks_->unescapeURL(buffer.data());
        p.value = buffer.data();
      } else {
        std::string decoded;
        for (size_t k = 0; buffer[k]; ++k) {
          int hi, lo;
          // An escape counts only with two hex digits after it; a cut-off or malformed one is
          // copied literally. "%2C" gives 2 * 16 + 12 = 44, a comma.
          if (buffer[k] == '%' && buffer[k + 1] && buffer[k + 2] && (hi = HexValue(buffer[k + 1])) >= 0 &&
              (lo = HexValue(buffer[k + 2])) >= 0) {
            decoded.push_back(static_cast<char>(hi * 16 + lo));
            k += 2;
          } else {
            decoded.push_back(buffer[k]);
          }
        }
        p.value = decoded;
      }
      p.decoded = true;
    }
    return &p.value;
  }
  return nullptr;
}

const std::string* CalvixForm::commentsValue() { return pairValue("txtNotifyComments"); }

// The page uses the label itself as the field name, so the generator that made the page must
// supply it. The fixed text serves only when no page has been generated.
const std::string* CalvixForm::delegateToValue() {
  return pairValue(generator_ ? generator_->delegateLabel() : std::string("Delegate to"));
}

// ---- More Details

void CalvixForm::showDetails() {
  if (!callbacks_ || !callbacks_->newURLRecord) return;
  void* main = callbacks_->mainContext ? callbacks_->mainContext() : nullptr;
  // Looks for an open window by name first, so a second click on More Details raises and refills
  // that window instead of opening another.
  void* window = callbacks_->findNamedContext ? callbacks_->findNamedContext(main, kDetailsWindowName, 0) : nullptr;
  if (window) {
    if (callbacks_->raiseWindow) callbacks_->raiseWindow(window);
  } else if (callbacks_->newWindow) {
    WindowChrome chrome{};
    chrome.scrollBars = 1;
    chrome.resizable = 1;
    chrome.closable = 1;
    chrome.hotKeysDisabled = 1;
    chrome.contextFlag = 1;
    window = callbacks_->newWindow(main, nullptr, kDetailsWindowName, &chrome);
  }
  if (!window || !callbacks_->htmlParserStream) return;
  // Made only once it has a stream to go to: the stream takes it over.
  auto* record = static_cast<URLRecord*>(callbacks_->newURLRecord("internal_url://", 1));
  if (!record) return;
  record->internalLoad = 1;
  if (callbacks_->replaceString) callbacks_->replaceString(&record->contentType, "text/html");
  g_tagSink = callbacks_->parserTagSink;
  auto* stream = static_cast<NetStream*>(callbacks_->htmlParserStream(87, &g_tagSink, record, window));
  if (!stream) return;
  // Does nothing if the calendar has already been read, so the details show its present state,
  // including answers given so far.
  parse();
  // The page goes out through the stream handed to the generator, so the returned copy is not
  // needed.
  char* page = getHTML(true, stream);
  std::free(page);
  // complete must run before the stream is freed, since both the function and its data are reached
  // through it.
  if (stream->complete) stream->complete(stream->data);
  std::free(stream);
}

// Null means that no details window is open or that the host offers no way to look. sendAnswer
// uses this to decide whether there is a window to close.
void* CalvixForm::findDetailsWindow() {
  if (!callbacks_ || !callbacks_->findNamedContext) return nullptr;
  void* main = callbacks_->mainContext ? callbacks_->mainContext() : nullptr;
  return callbacks_->findNamedContext(main, kDetailsWindowName, 0);
}

void CalvixForm::closeDetails() {
  void* window = findDetailsWindow();
  if (window && callbacks_->closeWindow) callbacks_->closeWindow(window);
}

// Does nothing when the host has no main context or no alert function, so callers must not rely on
// the user having seen the text.
void CalvixForm::alert(const char* text) {
  void* main = callbacks_ && callbacks_->mainContext ? callbacks_->mainContext() : nullptr;
  auto* context = static_cast<ViewContext*>(main);
  if (context && context->ops && context->ops->showAlert) context->ops->showAlert(context, text);
}

// ---- answering

void CalvixForm::splitDelegates(const std::string& text, CalvixPtrArray& list) {
  // Only blanks separate addresses, and runs of them give no empty entries: "a@x  b@y" yields
  // "MAILTO:a@x" and "MAILTO:b@y". The strings are added to the list for the caller to free with
  // DeleteTexts.
  size_t at = 0;
  while (at < text.size()) {
    size_t blank = text.find(' ', at);
    if (blank == std::string::npos) blank = text.size();
    if (blank > at) {
      auto* address = new UnicodeString(u"MAILTO:");
      address->append(Widen(text.substr(at, blank - at)));
      // A negative result means the list did not take the string, which would then have no owner.
      if (list.add(address) < 0) delete address;
    }
    at = blank + 1;
  }
}

// Decides whether two events can share one message: they need equal comments and the same
// attendees with the same status. Attendees are compared position by position, so the same people
// in another order make a separate group.
bool CalvixForm::sameAnswerGroup(TimeBasedEvent* a, TimeBasedEvent* b) {
  if (!a || !b) return false;
  const CalvixPtrArray *ca = a->getComments(), *cb = b->getComments();
  // After this test either both comment lists exist or neither does, so checking ca alone is
  // enough below.
  if ((ca == nullptr) != (cb == nullptr)) return false;
  if (ca && ca->getSize() != cb->getSize()) return false;
  if (ca && ca->getSize() > 0 &&
      *static_cast<UnicodeString*>(static_cast<ICalProperty*>(ca->getAt(0))->getValue()) !=
          *static_cast<UnicodeString*>(static_cast<ICalProperty*>(cb->getAt(0))->getValue()))
    return false;
  const CalvixPtrArray *aa = a->getAttendees(), *ab = b->getAttendees();
  if (!aa && !ab) return true;
  if (!aa || !ab || aa->getSize() != ab->getSize()) return false;
  for (int i = 0; i < aa->getSize(); ++i) {
    auto* x = static_cast<Attendee*>(aa->getAt(i));
    auto* y = static_cast<Attendee*>(ab->getAt(i));
    if (x->getAddress() != y->getAddress() || x->getPartStat() != y->getPartStat()) return false;
  }
  return true;
}

void CalvixForm::addToAnswerGroup(CalvixPtrArray& groups, TimeBasedEvent* event) {
  for (int i = 0; i < groups.getSize(); ++i) {
    auto* group = static_cast<CalvixPtrArray*>(groups.getAt(i));
    // Comparing with the first member is enough, since each event joined only by matching that
    // one.
    if (sameAnswerGroup(static_cast<TimeBasedEvent*>(group->getAt(0)), event)) {
      group->add(event);
      return;
    }
  }
  // A group is an array of borrowed events. Only the arrays are deleted at the end of answer; the
  // events stay with the calendar.
  auto* group = new CalvixPtrArray;
  group->add(event);
  if (groups.add(group) < 0) delete group;
}

void CalvixForm::answer(int partStat) {
  mailsSent_ = 0;
  if (!calendar_) return;
  // The buffer still holds the value of the button being handled, so the subject starts with that
  // text. The first event's summary follows: "Accept" and "Lunch\, noon" give "Accept: Lunch,
  // noon".
  UnicodeString subject = Widen(valueBuffer_);
  UnicodeString sender;
  if (callbacks_ && callbacks_->getCharPref) {
    char* email = nullptr;
    if (callbacks_->getCharPref("mail.identity.useremail", &email) == 0 && email && *email) {
      sender = UnicodeString(u"MAILTO:");
      sender.append(Widen(email));
    }
    // Freed whether or not the lookup succeeded, since sender holds its own widened text by now.
    std::free(email);
  }
  const CalvixPtrArray* events = calendar_->getEvents();
  if (!events) return;
  // Taken before the loops below change the calendar's method to a reply; the later tests must see
  // the method the invitation came with.
  const int method = calendar_->getMethod();
  UnicodeString organizer;
  // The first event that names an organizer decides where replies for all events go.
  for (int i = 0; i < events->getSize() && organizer.isEmpty(); ++i)
    organizer = static_cast<TimeBasedEvent*>(events->getAt(i))->getOrganizer();
  if (method != ZQCalendar::kPublish) {
    // A reply needs a sender and somewhere to go; without either the user
    // is told and the calendar stays as it was.
    if (sender.isEmpty()) {
      alert("No mail address is set for replies (mail.identity.useremail); nothing was sent.");
      return;
    }
    // Tests the part after the scheme, so a bare "MAILTO:" counts as no address.
    if (CalvixUri(organizer).getName().isEmpty()) {
      alert("The invitation names no organizer to reply to; nothing was sent.");
      return;
    }
  }
  const std::string* delegates = partStat == Attendee::kDelegated ? delegateToValue() : nullptr;
  if (partStat == Attendee::kDelegated) {
    // A delegation to no one would tell the organizer the invitation was
    // handed on while nobody received it.
    CalvixPtrArray named;
    // A trial split, made before any event is touched. It also catches a field holding nothing but
    // blanks, which is not empty as text yet names no one.
    if (delegates) splitDelegates(*delegates, named);
    const bool none = named.getSize() == 0;
    DeleteTexts(named);
    if (none) {
      alert("No one to delegate to was given; nothing was sent.");
      return;
    }
  }
  const std::string* comments = commentsValue();
  CalvixPtrArray groups;
  bool first = true;
  for (int i = 0; i < events->getSize(); ++i) {
    auto* c = static_cast<ICalComponent*>(events->getAt(i));
    if (c->getType() != ICalComponent::kVEvent) continue;
    auto* event = static_cast<TimeBasedEvent*>(c);
    CalvixPtrArray list;
    if (delegates && !delegates->empty()) splitDelegates(*delegates, list);
    // Null rather than an empty list tells the event that nobody is delegated to.
    event->setAttendeeStatus(sender, partStat, list.getSize() > 0 ? &list : nullptr);
    if (comments) event->setComment(EscapedText(Widen(*comments)));
    event->stampNow();
    if (first) subject.append(u": ").append(UnescapedText(event->getSummary()));
    first = false;
    // Grouping must follow the status and comment updates, because those are the values
    // sameAnswerGroup compares.
    addToAnswerGroup(groups, event);
    DeleteTexts(list);
  }
  CalvixPtrArray recipients;
  // For a published calendar the recipient list stays empty, which is why the checks above let it
  // pass without a sender or an organizer.
  if (method != ZQCalendar::kPublish) recipients.add(new User(organizer, CalvixUri(organizer).getName()));
  for (int g = 0; g < groups.getSize(); ++g) {
    calendar_->setMethod(ZQCalendar::kReply);
    sendAnswer(subject, &recipients, sender, static_cast<CalvixPtrArray*>(groups.getAt(g)));
  }
  // A delegated request is also passed on to each delegate. This runs after all replies are out,
  // because it adds the delegates as awaiting action to the same events, and the organizer's
  // replies must not carry that change.
  if (partStat == Attendee::kDelegated && method == ZQCalendar::kRequest && delegates && !delegates->empty()) {
    for (int g = 0; g < groups.getSize(); ++g) {
      auto* group = static_cast<CalvixPtrArray*>(groups.getAt(g));
      CalvixPtrArray addresses, users;
      splitDelegates(*delegates, addresses);
      for (int a = 0; a < addresses.getSize(); ++a) {
        const UnicodeString& d = *static_cast<UnicodeString*>(addresses.getAt(a));
        users.add(new User(d, CalvixUri(d).getName()));
        for (int e = 0; e < group->getSize(); ++e)
          static_cast<TimeBasedEvent*>(group->getAt(e))->setAttendeeStatus(d, Attendee::kNeedsAction, nullptr);
      }
      calendar_->setMethod(ZQCalendar::kRequest);
      sendAnswer(subject, &users, sender, group);
      User::deleteUsers(&users);
      DeleteTexts(addresses);
    }
  }
  User::deleteUsers(&recipients);
  for (int g = groups.getUpperBound(); g >= 0; --g) delete static_cast<CalvixPtrArray*>(groups.getAt(g));
}

void CalvixForm::sendAnswer(const UnicodeString& subject, CalvixPtrArray* recipients, const UnicodeString& sender,
                            CalvixPtrArray* group) {
  if (!callbacks_ || !callbacks_->mainContext) return;
  void* context = callbacks_->mainContext();
  CalvixPtrArray results;
  User from(sender, CalvixUri(sender).getName());
  bool capi = false;
  if (callbacks_->getBoolPref) callbacks_->getBoolPref("calendar.capi.enabled", &capi);
  char* url = nullptr;
  char* password = nullptr;
  // Without the preference, a login and an address, the sender simply gets no calendar server and
  // the transaction goes ahead without one.
  if (capi && getCapiLogin(context, &url, &password) > 0 && url) {
    std::string rest(url);
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    std::string hostPart = rest, userName, node = "10000";
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      hostPart = rest.substr(0, slash);
      userName = rest.substr(slash + 1);
    }
    std::string host = hostPart;
    const size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
      host = hostPart.substr(0, colon);
      node = hostPart.substr(colon + 1);
    }
    from.setRealName(Widen(userName));
    from.setCapiServer(Widen(userName), Widen(password ? password : ""), Widen(host), Widen(node));
  }
  // Both texts belong to this function once getCapiLogin returns, and either may be null. The
  // password is zeroed before its memory goes back.
  std::free(url);
  if (password) {
    std::memset(password, 0, std::strlen(password));
    std::free(password);
  }
  std::unique_ptr<TransactionObject> t(TransactionObject::makeTransaction(
      calendar_.get(), group, &from, recipients, subject, &results, callbacks_, context, sender, 3));
  if (!t) return;
  // Starts as a failure, so the details window closes only if executeImip reports 0.
  int status = -1;
  t->executeImip(nullptr, status);
  // Adds up over all groups and delegates of one answer; answer resets it at the start.
  mailsSent_ += t->mailsPosted();
  if (status == 0 && findDetailsWindow()) closeDetails();
}

// Returns a positive value when both texts are ready. Whatever it leaves in url and password is
// malloc'd and must be freed by the caller, on the failing paths too.
int CalvixForm::getCapiLogin(void* context, char** url, char** password) {
  *url = nullptr;
  *password = nullptr;
  char* stored = nullptr;
  const int status = callbacks_->getCharPref ? callbacks_->getCharPref("calendar.login_url", &stored) : -2;
  // A status of -1 still goes on to the prompt; anything lower, including the -2 used when there
  // is no preference callback, gives up.
  if (status < -1) return status;
  *url = stored;
  // A password typed earlier is reused without asking. The caller gets its own copy, so wiping
  // that one leaves the remembered password intact.
  if (g_capiPassword) {
    *password = strdup(g_capiPassword->c_str());
    return *password ? 1 : 0;
  }
  auto* view = static_cast<ViewContext*>(context);
  if (!view || !view->ops || !view->ops->askUserAndPassword) return -1;
  // The prompt gets a copy because it may replace the text through the pointer; stored remains a
  // separate allocation to free here.
  char* user = stored ? strdup(stored) : nullptr;
  char* typed = nullptr;
  if (!view->ops->askUserAndPassword(view, "Enter capi url and password", &user, &typed)) {
    std::free(user);
    std::free(typed);
    std::free(stored);
    *url = nullptr;
    return -1;
  }
  if (callbacks_->setCharPref && user) callbacks_->setCharPref("calendar.login_url", user);
  g_capiPassword = new std::string(typed ? typed : "");
  // Until now url pointed at stored. It is set to the address from the prompt right after, so no
  // freed pointer reaches the caller.
  std::free(stored);
  *url = user;
  *password = typed;
  return 1;
}
