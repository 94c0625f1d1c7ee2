// Return receipts: the decision by the user's preferences, the three-part
// report written to a private temporary file, and its delivery by SMTP
// with an empty reverse path.
#include "mail/panes/msgmdn.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csmail.h"
#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgids.h"
#include "mime/mimehdrs.h"
#include "net/netconnect.h"
#include "net/neterror.h"
#include "net/neturl.h"
#include "net/protocols/httpreq.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Indexed by the Disposition enum, as are the two tables below; Build uses one index for all
// three, so a new or moved enum value needs the same change in each. These words go into the
// machine-read Disposition line.
const char* const kDispositionNames[] = {"displayed", "dispatched", "processed", "deleted", "denied", "failed"};

const char* const kSubjectTexts[] = {"Return Receipt (displayed)", "Return Receipt (dispatched)",
                                     "Return Receipt (processed)", "Return Receipt (deleted)",
                                     "Return Receipt (denied)",    "Return Receipt (failed)"};

const char* const kExplanations[] = {
    "Note: this Return Receipt only acknowledges that the message was displayed on the recipient's machine. There "
    "is no guarantee that the content has been read or understood.",
    "The message has been sent somewhere in some manner (e.g., printed, faxed, forwarded) without being displayed "
    "to the person you sent it to. They may or may not see it later.",
    "The message has been processed in some manner (i.e., by some sort of rules or server) without being displayed "
    "to the person you sent it to. They may or may not see it later. There may not even be a human user associated "
    "the mailbox.",
    "The message has been deleted. The person you sent it to may or may not have seen it. They might \"undelete\" "
    "it at a later time and read it.",
    "The recipient of the message does not wish to send a return receipt back to you.",
    "A failure occurred. A proper return receipt could not be generated or sent to you.",
};

constexpr char kAskText[] = "The sender of the message requested a receipt to be returned. \nDo you wish to send one?";

// Takes over a malloc'd C string: copies it, then frees it. Null becomes an empty string, which is
// how the rest of the code sees a missing header.
std::string Owned(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

std::string Lookup(MimeHeaderSet* headers, const char* name) {
  return Owned(MimeHeaderSet_Lookup(headers, name, false, false));
}

// An empty needle matches everything, so callers that take a match as a yes have to rule out empty
// needles first; Decide does so for the identity, the domain preference and the listed addresses.
bool ContainsNoCase(const std::string& hay, const std::string& needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (!strncasecmp(hay.c_str() + i, needle.c_str(), needle.size())) return true;
  return false;
}

// Received headers may carry CR or LF inside a value (a folded or crafted
// line); none may reach the headers we write.
std::string OneLine(const std::string& value) {
  // Each CR or LF becomes one blank, so "a\r\nBcc: b" turns into "a  Bcc: b" and stays part of the
  // value instead of starting a header of its own.
  std::string out;
  for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

// The local part (after a "<" when there is one) and the domain (from the
// at sign to ">" or the end) of an address.
void SplitMailbox(const std::string& address, std::string* local, std::string* domain) {
  size_t start = address.find('<');
  start = start == std::string::npos ? 0 : start + 1;
  size_t at = address.find('@', start);
  if (at == std::string::npos) {
    *local = address.substr(start);
    domain->clear();
    return;
  }
  *local = address.substr(start, at - start);
  size_t end = address.find('>', at);
  *domain = address.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool SameMailbox(const std::string& a, const std::string& b) {
  std::string la, da, lb, db;
  SplitMailbox(a, &la, &da);
  SplitMailbox(b, &lb, &db);
  return la == lb && da.size() == db.size() && !strcasecmp(da.c_str(), db.c_str());
}

// Exactly one mailbox, plain or in angle brackets, with no blank, comma,
// control character or 8-bit byte in it (SMTP takes no other without an
// extension we do not speak): the only kind of address a receipt goes to.
bool IsOneValidMailbox(const std::string& address) {
  std::string a = address;
  while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.erase(0, 1);
  while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.pop_back();
  // With brackets, only what is inside them is judged; the phrase before them is dropped
  // unchecked. "J <j@x>" has length 7 and its bracket at 2, so substr(3, 3) leaves "j@x". Text
  // after the closing bracket or a second opening one fails.
  size_t lt = a.find('<');
  if (lt != std::string::npos) {
    if (a.back() != '>' || a.find('<', lt + 1) != std::string::npos) return false;
    a = a.substr(lt + 1, a.size() - lt - 2);
  }
  // One at sign, with at least one character on each side.
  size_t at = a.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= a.size() || a.find('@', at + 1) != std::string::npos)
    return false;
  // The loop variable is unsigned so that 8-bit bytes compare as 128 and up and fall under the
  // last test; as signed values they would be negative.
  for (unsigned char c : a)
    if (c <= ' ' || c == ',' || c == '<' || c == '>' || c == ';' || c == '"' || c == '(' || c == ')' || c >= 127)
      return false;
  return true;
}

// The mailbox alone (without a phrase or brackets).
std::string BareMailbox(const std::string& address) {
  // Does no checking: it cuts at the brackets and trims blanks. Send relies on Decide having
  // passed the same value through IsOneValidMailbox.
  size_t lt = address.find('<');
  std::string a = lt == std::string::npos ? address : address.substr(lt + 1);
  size_t gt = a.find('>');
  if (gt != std::string::npos) a.resize(gt);
  while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.erase(0, 1);
  while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.pop_back();
  return a;
}

// "mailto:" takes the address percent-encoded, so that nothing in it can add
// a header or a recipient to the load.
std::string MailtoOf(const std::string& mailbox) {
  std::string url = "mailto:";
  static const char hex[] = "0123456789ABCDEF";
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index into hex. A "?" (0x3F) comes out as
  // "%3F" and can't begin the query part of the URL.
  for (unsigned char c : mailbox) {
    if (isalnum(c) || strchr("@.-_+", c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

// Words wrapped at 72 columns, CR LF line ends.
std::string Wrapped(const std::string& text) {
  std::string out, line;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    std::string word = text.substr(i, j == std::string::npos ? std::string::npos : j - i);
    i = j == std::string::npos ? text.size() : j + 1;
    // The 1 is the blank that would join the word to the line. A line of 70 takes a one-letter
    // word (72) but not a two-letter one (73). A word longer than 72 is never split and gets a
    // line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > 72) {
      out += line + "\r\n";
      line.clear();
    }
    line += line.empty() ? word : " " + word;
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

// A header line folded at blanks so that no piece passes 72 columns where a
// blank allows; the continuation keeps its blank, so the header reads the
// same unfolded.
std::string FoldedHeaderLine(const std::string& line) {
  std::string out;
  size_t start = 0;
  // A line of 100 with blanks at 60 and 80 is cut at 60: the first piece has 60 characters, and
  // the second starts with the blank itself and has 40, which ends the loop.
  while (line.size() - start > 72) {
    size_t cut = line.rfind(' ', start + 72);
    size_t tab = line.rfind('\t', start + 72);
    if (tab != std::string::npos && (cut == std::string::npos || tab > cut)) cut = tab;
    // After the first cut the piece begins with a blank, so the search can find that same blank
    // again. Without the test against start the loop would make no progress; the long rest is
    // written whole instead.
    if (cut == std::string::npos || cut <= start) break;
    out += line.substr(start, cut - start) + "\r\n";
    start = cut;
  }
  out += line.substr(start) + "\r\n";
  return out;
}

// Looks only at the first character; an id that already opens with a bracket is passed on as it
// is.
std::string Bracketed(const std::string& id) { return !id.empty() && id[0] == '<' ? id : "<" + id + ">"; }

// The locale in the version text's brackets ("4.73 [en] (X11; ...)"),
// "en" when there is none.
std::string VersionLocale() {
  std::string v = NET_UserAgentVersion();
  size_t open = v.find('[');
  size_t close = open == std::string::npos ? open : v.find(']', open);
  // Empty brackets count as no locale. The result is therefore never empty, which matters to
  // Build: an empty needle would make ContainsNoCase match any language list.
  if (close == std::string::npos || close == open + 1) return "en";
  return v.substr(open + 1, close - open - 1);
}

std::string VersionText() {
  std::string v = NET_UserAgentVersion();
  // Drops the platform part: "4.73 [en] (X11; ...)" becomes "4.73 [en]".
  size_t paren = v.find(" (");
  if (paren != std::string::npos) v.resize(paren);
  return v;
}

const std::string& LocalHostName() {
  // Worked out on the first call and kept for the life of the process, so later receipts don't ask
  // for the name again.
  static const std::string name = [] {
    const char* n = NET_LocalHostName();
    if (n && *n) return std::string(n);
    // Zero-filled and passed one byte short, so the text stays terminated even if gethostname
    // fills all it was given.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string("localhost");
    return std::string(buffer);
  }();
  return name;
}

std::string Encoded(const std::string& text, int charset) {
  char* words = I18N_EncodeHeaderWords(text.c_str(), charset, false);
  // When the encoder returns null the text goes out unencoded rather than being lost.
  return words ? Owned(words) : text;
}

}  // namespace

MSG_ProcessMdnNeededState::MSG_ProcessMdnNeededState(int disposition, MSG_Pane* pane, MSG_FolderInfo* folder,
                                                     MessageKey key, MimeHeaderSet* headers, bool autoAction)
    : disposition_(disposition), pane_(pane), fd_(-1), autoAction_(autoAction) {
  // Without headers or a pane nothing is read, flagged or queued.
  if (!headers || !pane) return;
  returnPath_ = Lookup(headers, "Return-Path");
  notifyTo_ = Lookup(headers, "Disposition-Notification-To");
  // The older header counts only when the first one is missing or empty.
  if (notifyTo_.empty()) notifyTo_ = Lookup(headers, "Return-Receipt-To");
  date_ = Lookup(headers, "Date");
  to_ = Lookup(headers, "To");
  cc_ = Lookup(headers, "CC");
  char* subject = MimeHeaderSet_Lookup(headers, "Subject", false, false);
  if (subject) subject_ = Owned(MIME_UnfoldHeaderValue(subject));
  messageId_ = Lookup(headers, "Message-ID");
  originalRecipient_ = Lookup(headers, "Original-Recipient");
  acceptLanguage_ = Lookup(headers, "X-Accept-Language");
  if (headers->text && headers->text_fill > 0)
    headerBlock_.assign(headers->text, static_cast<size_t>(headers->text_fill));
  // Comes before Run, so the server flag is requested whatever Decide then says, even if the user
  // declines.
  FlagOnServer(folder, key);
  Run();
}

MSG_ProcessMdnNeededState::MSG_ProcessMdnNeededState(int disposition, MSG_Pane* pane, MSG_FolderInfo* folder,
                                                     MessageKey key, const char* returnPath, const char* notifyTo,
                                                     const char* to, const char* cc, const char* date,
                                                     const char* subject, const char* originalRecipient,
                                                     const char* messageId, const char* headerBlock,
                                                     int32_t blockLength, bool autoAction)
    : disposition_(disposition), pane_(pane), fd_(-1), autoAction_(autoAction) {
  if (!pane) return;
  auto take = [](const char* v) { return std::string(v ? v : ""); };
  returnPath_ = take(returnPath);
  notifyTo_ = take(notifyTo);
  to_ = take(to);
  cc_ = take(cc);
  date_ = take(date);
  subject_ = take(subject);
  originalRecipient_ = take(originalRecipient);
  messageId_ = take(messageId);
  if (headerBlock && blockLength > 0) headerBlock_.assign(headerBlock, static_cast<size_t>(blockLength));
  // The parser's block is where the language would be; read it from there.
  for (size_t at = 0; at < headerBlock_.size();) {
    size_t end = headerBlock_.find_first_of("\r\n", at);
    if (end == std::string::npos) end = headerBlock_.size();
    if (!strncasecmp(headerBlock_.c_str() + at, "X-Accept-Language:", 18)) {
      acceptLanguage_ = headerBlock_.substr(at + 18, end - at - 18);
      break;
    }
    at = end + 1;
  }
  FlagOnServer(folder, key);
  Run();
}

// Cleans up what Send did not hand over. After a successful Send fileName_ is null, so the file
// outlives this object until delivery ends; if no URL record could be made, the file is removed
// here.
MSG_ProcessMdnNeededState::~MSG_ProcessMdnNeededState() {
  if (fd_ >= 0) close(fd_);
  if (fileName_) {
    unlink(fileName_);
    free(fileName_);
  }
}

void MSG_ProcessMdnNeededState::FlagOnServer(MSG_FolderInfo* folder, MessageKey key) {
  // The flag test must come before the cast below, which holds only for an IMAP folder. A null
  // folder or kMsgKeyNone is how a caller says there is nothing to flag.
  if (!folder || key == kMsgKeyNone || !(folder->FlagWord() & folderflag::kImapBox)) return;
  static_cast<MSG_IMAPFolderInfoMail*>(folder)->RunServerFlagUrls(pane_, nullptr, {key}, {}, 0x80);
}

void MSG_ProcessMdnNeededState::Run() {
  if (!Decide()) return;
  // Build can fail with the file made, open or half written. Both members are reset after the
  // cleanup so that the destructor doesn't close or free them again. The user is not told of the
  // failure here.
  if (Build() < 0) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (fileName_) unlink(fileName_);
    free(fileName_);
    fileName_ = nullptr;
    return;
  }
  Send();
}

bool MSG_ProcessMdnNeededState::Decide() {
  // Nothing is asked or sent unless the message names an address for the receipt and the user has
  // receipts turned on.
  if (notifyTo_.empty() || !PREF_BoolValue("mail.mdn.report.enabled")) return false;
  const char* identity = FE_IdentityEmail();
  // A non-empty identity is needed later as well: an empty one would match any To line below and
  // make each message look addressed to the user.
  if (!identity || !*identity) return false;
  identity_ = identity;

  bool outside;
  char* domain = nullptr;
  // The default domain, when set, takes the place of the identity's own. An empty preference must
  // not get through, since it would be found in every address.
  if (PREF_ReadStringCopy("mail.identity.defaultdomain", &domain) == 0 && domain && *domain) {
    outside = !ContainsNoCase(notifyTo_, domain);
  } else {
    size_t at = identity_.find('@');
    outside = !ContainsNoCase(notifyTo_, at == std::string::npos ? identity_ : identity_.substr(at + 1));
  }
  free(domain);

  // First the quick test for the identity itself. Only if that fails are To and CC taken apart and
  // each address compared with the user's own addresses and the reply-to preference.
  bool addressed = ContainsNoCase(to_, identity_) || ContainsNoCase(cc_, identity_);
  if (!addressed) {
    char* replyTo = nullptr;
    PREF_ReadStringCopy("mail.identity.reply_to", &replyTo);
    std::string reply = replyTo ? replyTo : "";
    free(replyTo);
    MSG_Prefs* prefs = pane_->PrefsObject();
    for (const std::string* list : {&to_, &cc_}) {
      size_t at = 0;
      while (!addressed && at < list->size()) {
        size_t end = list->find(", ", at);
        std::string one = BareMailbox(list->substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? list->size() : end + 2;
        // An empty piece has to be skipped, because ContainsNoCase would find it in any reply-to
        // text and set addressed.
        if (one.empty()) continue;
        if ((prefs && prefs->IsOwnAddress(one.c_str())) || (!reply.empty() && ContainsNoCase(reply, one)))
          addressed = true;
      }
    }
  }

  auto intPref = [](const char* name) {
    // Starts at 0, which means no receipt, so a preference that leaves the value untouched sends
    // nothing.
    int32_t v = 0;
    PREF_ReadInt(name, &v);
    return v;
  };
  // Here 1 means send, 2 means ask, and other values end in no receipt.
  int32_t choice;
  if (outside && !addressed) {
    int32_t a = intPref("mail.mdn.report.outside_domain"), b = intPref("mail.mdn.report.not_in_to_cc");
    // Both rules apply, and if they disagree the user decides: 1 and 0 give 2. If they agree, that
    // shared value stands.
    choice = a != b ? 2 : a;
  } else if (outside) {
    choice = intPref("mail.mdn.report.outside_domain");
  } else if (!addressed) {
    choice = intPref("mail.mdn.report.not_in_to_cc");
  } else {
    choice = intPref("mail.mdn.report.other");
    // Here 3 means refuse: a receipt still goes out, but it says "denied". It is then handled as
    // 1, so the automatic-send conditions below apply to it too. In the other branches a 3 sends
    // nothing.
    if (choice == 3) {
      disposition_ = eDenied;
      choice = 1;
    }
  }
  if (choice != 1 && choice != 2) return false;
  // Sent unasked only back to the one mailbox the message came from.
  autoSend_ =
      choice == 1 && !returnPath_.empty() && SameMailbox(returnPath_, notifyTo_) && IsOneValidMailbox(notifyTo_);
  if (!autoSend_) {
    ViewContext* context = MSG_UrlQueue::ContextOfPane(pane_);
    if (!context || !context->ops || !context->ops->askConfirm || !context->ops->askConfirm(context, kAskText))
      return false;
    // What the user agreed to is still sent to one mailbox only.
    if (!IsOneValidMailbox(notifyTo_)) return false;
  }
  return true;
}

int MSG_ProcessMdnNeededState::WriteText(const std::string& text) {
  size_t done = 0;
  // write may take only part of the text, so the loop carries on from what was accepted. An
  // interrupted call is repeated; a result of 0 counts as failure, since otherwise the loop might
  // never end.
  while (done < text.size()) {
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int MSG_ProcessMdnNeededState::Build() {
  mailCharset_ = I18N_MailCharsetFor(I18N_WindowCharsetOrDefault(MSG_UrlQueue::ContextOfPane(pane_)));
  fileName_ = XP_MakeTempPath(XPFile_MailTemp, "mdnmsg");
  if (!fileName_) return NET_OUT_OF_MEMORY;
  // The name was just reserved 0600; open it without following a link.
  fd_ = open(fileName_, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  // Failures from here on return at once without cleanup; Run closes and removes whatever exists.
  if (fd_ < 0) return -1;
  char* bound = msg_MakeBoundary("mdn");
  if (!bound) return NET_OUT_OF_MEMORY;
  boundary_ = Owned(bound);
  char charsetName[64] = {};
  I18N_CharsetNameInto(mailCharset_, charsetName);
  // If the sender's accepted languages don't include ours, the subject is the plain "Return
  // Receipt" without the disposition.
  const bool ourLanguage = ContainsNoCase(acceptLanguage_, VersionLocale());
  // d indexes the three tables, so a disposition outside the enum is reported as "failed" instead
  // of reading past them.
  const int d = disposition_ >= eDisplayed && disposition_ <= eFailed ? disposition_ : eFailed;

  std::string h;
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char date[96];
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S ", &local);
  // Offsets are within a day; the clamp keeps the text at five characters.
  int offset = static_cast<int>(std::clamp<long>(local.tm_gmtoff / 60, -1439, 1439));
  char zone[16];
  // The sign is taken from the whole offset and the digits from absolute values: tm_gmtoff -12600
  // is -210 minutes, giving "-0330".
  snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
  h += std::string("Date: ") + date + zone + "\r\n";
  h += "From: " + Encoded(identity_, mailCharset_) + "\r\n";
  h += "Message-ID: " + Owned(msg_GenerateMessageId()) + "\r\n";
  std::string lead = ourLanguage ? kSubjectTexts[d] : "Return Receipt";
  h += "Subject: " + Encoded(lead + " - " + OneLine(subject_), mailCharset_) + "\r\n";
  h += "To: " + Encoded(OneLine(notifyTo_), mailCharset_) + "\r\n";
  // Links the receipt to the message it answers; left out when that message had no id, as is
  // Original-Message-ID below.
  if (!messageId_.empty()) h += "References: " + Bracketed(OneLine(messageId_)) + "\r\n";
  h += "MIME-Version: 1.0\r\n";
  h += "Content-Type: multipart/report; report-type=disposition-notification;\r\n\tboundary=\"" + boundary_ +
       "\"\r\n\r\n";
  // Part 1: the words for a person.
  h += "--" + boundary_ + "\r\n";
  h += std::string("Content-Type: text/plain; charset=") + charsetName + "\r\n";
  h += "Content-Transfer-Encoding: 7bit\r\n\r\n";
  // Wrapped already ends its last line, so the extra line end makes the blank line after the
  // paragraph.
  h += Wrapped("This is a Return Receipt for the mail that you sent to " + identity_ + ".") + "\r\n";
  h += Wrapped(kExplanations[d]) + "\r\n";
  // Part 2: the notification for a program.
  h += "--" + boundary_ + "\r\n";
  h += "Content-Type: message/disposition-notification; name=\"MDNPart2.txt\"\r\n";
  h += "Content-Disposition: inline\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
  h += "Reporting-UA: " + LocalHostName() + "; Vellumo " + VersionText() + "\r\n";
  if (!originalRecipient_.empty()) h += "Original-Recipient: " + OneLine(originalRecipient_) + "\r\n";
  h += "Final-Recipient: rfc822;" + Encoded(identity_, mailCharset_) + "\r\n";
  if (!messageId_.empty()) h += "Original-Message-ID: " + Bracketed(OneLine(messageId_)) + "\r\n";
  // The first half tells whether a person or a rule acted on the message, the second whether the
  // user was asked about the receipt. A filter's deletion that is sent unasked reads
  // "automatic-action/MDN-sent-automatically; deleted".
  h += std::string("Disposition: ") + (autoAction_ ? "automatic-action" : "manual-action") + "/" +
       (autoSend_ ? "MDN-sent-automatically" : "MDN-sent-manually") + "; " + kDispositionNames[d] + "\r\n\r\n";
  // Part 3: the received headers, without our own mailbox status lines.
  h += "--" + boundary_ + "\r\n";
  h += "Content-Type: text/rfc822-headers; name=\"MDNPart3.txt\"\r\n";
  h += "Content-Transfer-Encoding: 7bit\r\nContent-Disposition: inline\r\n\r\n";
  // A copy, because the next loop changes bytes: in a run of NULs each but the last becomes ">".
  std::string block = headerBlock_;
  for (size_t i = 0; i + 1 < block.size(); ++i)
    if (block[i] == '\0' && block[i + 1] == '\0') block[i] = '>';
  for (size_t at = 0; at < block.size();) {
    size_t end = block.find_first_of("\r\n", at);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(at, end - at);
    // CR LF counts as one line end and is skipped as 2, a lone CR or LF as 1. At the end of the
    // block this steps past the size and ends the loop.
    at = end + (end + 1 < block.size() && block[end] == '\r' && block[end + 1] == '\n' ? 2 : 1);
    // Dropping empty lines keeps a blank line from ending the header list early. The names are
    // compared without a colon, so longer names with the same beginning are left out too.
    if (line.empty() || !strncasecmp(line.c_str(), "X-Vellumo-Status", 16) ||
        !strncasecmp(line.c_str(), "X-Vellumo-Draft-Info", 20))
      continue;
    h += FoldedHeaderLine(line);
  }
  // The two hyphens after the boundary mark the end of the whole report.
  h += "\r\n--" + boundary_ + "--\r\n";
  if (WriteText(h) < 0) return -1;
  // The result of close counts, since a write error may show up only there. fd_ is reset first, so
  // that neither Run nor the destructor closes the number a second time.
  int rv = close(fd_);
  fd_ = -1;
  return rv == 0 ? 0 : -1;
}

void MSG_ProcessMdnNeededState::Send() {
  URLRecord* record = NET_AllocURLRecord(MailtoOf(BareMailbox(notifyTo_)).c_str(), 0);
  if (!record) return;
  // The post data is the file's path, not its contents; the length below is that of the path, and
  // postDataIsFile says so.
  record->postData = fileName_;
  record->postDataLength = static_cast<int32_t>(strlen(fileName_));
  record->postDataIsFile = 1;
  record->method = URL_POST;
  record->internalLoad = 1;
  record->mailData = pane_;
  fileName_ = nullptr;  // the record owns the file now
  // Set before queueing, so that ReceiptDelivered, which clears it, can't run first and leave the
  // pane marked as busy.
  pane_->SetReceiptRunning(true);
  if (ViewContext* context = MSG_UrlQueue::ContextOfPane(pane_))
    if (context->ops && context->ops->showProgressText) context->ops->showProgressText(context, "Delivering mail...");
  queued_ = true;
  MSG_UrlQueue::AppendForPane(record, ReceiptDelivered, pane_, true, 65);
}

// Static, because the object that queued the receipt is normally gone by now; all it needs comes
// from the record.
void MSG_ProcessMdnNeededState::ReceiptDelivered(URLRecord* record, int32_t status, ViewContext* context) {
  auto* pane = static_cast<MSG_Pane*>(record->mailData);
  // The pane may have been closed while the delivery waited, so it is looked up before use. The
  // alert and the file's removal don't depend on it.
  if (pane && MSG_Pane::PaneExists(pane)) pane->SetReceiptRunning(false);
  if (status < 0) {
    // The network library's text names the host it could not reach; the
    // bare code's text takes that argument, so it never goes without one.
    char* text = record->errorText && *record->errorText ? strdup(record->errorText) : NET_ErrorMessageFor(status, "");
    if (text && *text) FE_ShowAlert(context, text);
    free(text);
  }
  // Runs after success and failure alike, so a failed receipt is not kept for another try. The
  // pointer is cleared so that the record is released without a dangling path.
  if (record->postData) {
    unlink(record->postData);
    free(record->postData);
    record->postData = nullptr;
    record->postDataLength = 0;
  }
  NET_ReleaseURLRecord(record);
}

void MSG_ReceiptForFilterDeleted(ParseNewMailState* parser, MailMessageHdr* record) {
  auto* pane = parser ? static_cast<MSG_Pane*>(parser->ReceiptPane()) : nullptr;
  // record is only tested for null; the receipt's values come from the parser's current message.
  if (!record || !pane || !MSG_Pane::PaneExists(pane)) return;
  // Held in a local so that the c_str pointers passed below stay valid while the constructor
  // copies them.
  const ParseMailMessageState::ReceiptValues v = parser->Message().ReceiptFields();
  const std::string& block = parser->Message().HeaderBlock();
  // The local Inbox: no server flag to set, so neither folder nor key.
  delete new MSG_ProcessMdnNeededState(MSG_ProcessMdnNeededState::eDeleted, pane, nullptr, kMsgKeyNone,
                                       v.returnPath.c_str(), v.notifyTo.c_str(), v.to.c_str(), v.cc.c_str(),
                                       v.date.c_str(), v.subject.c_str(), v.originalRecipient.c_str(),
                                       v.messageId.c_str(), block.data(), static_cast<int32_t>(block.size()), true);
}
