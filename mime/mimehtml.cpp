// The header block of a message or attachment as HTML: all, some or micro
// headers, or the citation line of a quotation; addresses, newsgroups and
// message ids become links, long recipient lists collapse behind an icon,
// and a part not shown inline gets its attachment table.
//
// Everything that came from the message is escaped before it reaches the
// HTML: element text and attribute values through Esc (attributes always in
// double quotes), texts inside the window.status script strings through
// ScriptAttr. Output goes through MIME_WriteOutput with user_visible set.
#include <fcntl.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csmail.h"
#include "mail/store/msgaddr.h"
#include "mime/mimedisp.h"
#include "mime/mimeobj.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/internalurl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"

namespace {

constexpr int kOutOfMemory = -207;

bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

std::string Esc(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += text[i];
    }
  }
  return out;
}
std::string Esc(const std::string& text) { return Esc(text.data(), text.size()); }
std::string Esc(const char* text) { return text ? Esc(text, strlen(text)) : std::string(); }

// A text for a single-quoted script string inside a double-quoted attribute:
// backslashes first, then both quotes, then the attribute escaping.
std::string ScriptAttr(const std::string& text) {
  std::string js;
  for (char c : text) {
    if (c == '\\' || c == '\'' || c == '"') js += '\\';
    js += c;
  }
  return Esc(js);
}

std::string Msg(XPMessageId id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

std::string Take(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

// --- preferences ------------------------------------------------------------

int32_t maxDisplayLength = 0;
bool maxDisplayLengthRead = false;
bool colorTagRead = false, colorTag = false;
long attachmentLayer = 1;

int MailnewsChanged(const char*, void*) {
  maxDisplayLengthRead = false;
  return 0;
}

int32_t MaxDisplayLength() {
  if (!maxDisplayLengthRead) {
    static bool watching = false;
    if (!watching) {
      PREF_WatchBranch("mailnews.", MailnewsChanged, nullptr);
      watching = true;
    }
    int32_t v = 0;
    maxDisplayLength = PREF_ReadInt("mailnews.max_header_display_length", &v) == 0 ? v : 0;
    maxDisplayLengthRead = true;
  }
  return maxDisplayLength;
}

bool ColorTagAttachments() {
  if (!colorTagRead) {
    bool v = false;
    colorTag = PREF_ReadBool("mailnews.color_tag_attachments", &v) == 0 && v;
    colorTagRead = true;
  }
  return colorTag;
}

int32_t IntPref(const char* name, int32_t fallback) {
  int32_t v = 0;
  return PREF_ReadInt(name, &v) == 0 ? v : fallback;
}

// --- the writer ---------------------------------------------------------------

struct Writer {
  MimeHeaderSet* set;
  MimeViewOptions* o;
  int status = 0;

  int Put(const std::string& s) {
    if (status < 0) return status;
    if (!s.empty()) status = MIME_WriteOutput(o, s.data(), static_cast<int32_t>(s.size()), true);
    return status;
  }

  std::string Decode(const std::string& text) const {
    if (!o->header_decode || text.empty()) return text;
    char* out = nullptr;
    int32_t outLength = 0;
    // Raw 8-bit text is read in the charset the message itself names.
    char* type = MimeHeaderSet_Lookup(set, "Content-Type", false, false);
    char* charset = type ? MimeHeaderSet_Param(type, "charset", nullptr, nullptr) : nullptr;
    free(type);
    o->header_decode(text.data(), static_cast<int32_t>(text.size()), charset, nullptr, &out, &outLength,
                     o->stream_closure);
    free(charset);
    if (!out) return text;
    std::string decoded(out, outLength > 0 ? static_cast<size_t>(outLength) : strlen(out));
    free(out);
    return decoded;
  }

  std::string Lookup(const char* name, bool all) { return Take(MimeHeaderSet_Lookup(set, name, false, all)); }
  bool Has(const char* name) {
    char* v = MimeHeaderSet_Lookup(set, name, false, false);
    free(v);
    return v != nullptr;
  }
  std::string Label(const char* name) { return Esc(MIME_HeaderLabel(name, o)); }
  std::string RowStart(const char* name) {
    return "<TR><TH VALIGN=BASELINE ALIGN=RIGHT NOWRAP>" + Label(name) + ": </TH><TD>";
  }
};

void SaveSubject(MimeHeaderSet* set, const std::string& subject) {
  free(set->subject);
  set->subject = strdup(subject.c_str());
}

// --- one field ----------------------------------------------------------------

int WriteFieldValue(Writer& w, const char* name, const std::string* value, bool isSubject) {
  if (!value && !isSubject) return 0;
  std::string v = value ? w.Decode(*value) : std::string();
  if (isSubject) SaveSubject(w.set, v);
  std::string out;
  if (w.o->header_table) {
    out = w.RowStart(name);
    if (isSubject) out += "<B>";
    out += MIME_PlainTextToHtml(v.data(), static_cast<int32_t>(v.size()), true);
    out += "</TD></TR>";
  } else {
    out = "<NOBR><B>" + w.Label(name) + ": </B>";
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\r' || v[i] == '\n') {
        if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
        out += "<BR>&nbsp;&nbsp;&nbsp;&nbsp;";
      } else {
        out += Esc(&v[i], 1);
      }
    }
    out += "</NOBR><BR>";
  }
  if (w.Put(out) < 0) return w.status;
  // A missing subject is written empty but is no header of the message.
  return value ? 1 : 0;
}

int WriteHeader(Writer& w, const char* name, bool all, bool isSubject = false) {
  char* value = MimeHeaderSet_Lookup(w.set, name, false, all);
  if (!value) return isSubject ? WriteFieldValue(w, name, nullptr, true) : 0;
  std::string v = Take(value);
  return WriteFieldValue(w, name, &v, isSubject);
}

// --- addresses ----------------------------------------------------------------

// The built-in mail link: an address-book vCard for the first mailbox, and
// the mouse-over text offering to add it.
std::string MailLink(const std::string& text, std::string* attributes) {
  char *names = nullptr, *mailboxes = nullptr;
  int count = MSG_SplitAddressList(text.c_str(), &names, &mailboxes);
  std::string name, mailbox;
  const char *n = names, *m = mailboxes;
  for (int i = 0; i < count && n && m; ++i) {
    if (*m) {
      char* copy = nullptr;
      if (MSG_UnquoteAddressPart(n, &copy) == 0 && copy) name = Take(copy);
      copy = nullptr;
      if (MSG_UnquoteAddressPart(m, &copy) == 0 && copy) mailbox = Take(copy);
      break;
    }
    n += strlen(n) + 1;
    m += strlen(m) + 1;
  }
  free(names);
  free(mailboxes);
  if (mailbox.empty()) return {};
  std::string charsetNote;
  ViewContext* context = MIME_CurrentDisplayContext();
  int charset = context ? I18N_WindowCharsetOrDefault(context) : 0;
  if (!name.empty()) {
    if (char* decoded = I18N_DecodeHeaderForDisplay(name.c_str(), charset, false)) {
      if (name != decoded) {
        char buffer[64] = {};
        I18N_CharsetNameInto(charset ? charset : I18N_WindowCharsetOrDefault(nullptr), buffer);
        charsetNote = std::string(";cs=") + buffer;
      }
      name = Take(decoded);
    }
  }
  std::string card =
      name.empty() ? "begin:vcard\nemail;internet:" + mailbox + "\nend:vcard\n"
                   : "begin:vcard\nfn" + charsetNote + ":" + name + "\nemail;internet:" + mailbox + "\nend:vcard\n";
  std::string link = "addbook:add?vcard=" + Take(NET_PercentEncode(card.c_str(), 1));
  std::string format = Msg(kMsgAddToAddressBook);
  std::string shown = name.empty() ? mailbox : name;
  std::string tip;
  size_t at = format.find("%s");
  tip = at == std::string::npos ? format : format.substr(0, at) + shown + format.substr(at + 2);
  *attributes = "onMouseOver=\"window.status='" + ScriptAttr(tip) + "'; return true\" onMouseOut=\"window.status=''\"";
  return link;
}

std::string IconLink(const char* url, const char* icon, const std::string& text) {
  return "<A HREF=\"" + Esc(url) + "\" onMouseOver=\"window.status='" + ScriptAttr(text) +
         "'; return true\" onMouseOut=\"window.status=''\" PRIVATE><IMG SRC=" + icon + " ALT=\"" + Esc(text) +
         "\" BORDER=0 ALIGN=ABSCENTER></A>";
}

int WriteAddresses(Writer& w, const char* name, const std::string& rawValue, bool isMail) {
  MimeViewOptions* o = w.o;
  if (!o->header_table) return WriteHeader(w, name, true);
  std::string out;
  if (name) out = w.RowStart(name);
  std::string value = isMail ? w.Decode(rawValue) : rawValue;
  int32_t limit = MaxDisplayLength();
  ViewContext* context = MIME_CurrentDisplayContext();
  MimeDisplayedMessage* record = context ? MIME_DisplayedMessageOf(context, false) : nullptr;
  if (limit > 0 && record && record->collapse &&
      !(o->message_url && record->collapse->message_url && !strcmp(o->message_url, record->collapse->message_url)))
    MIME_FreeCollapse(context, record);
  bool collapsing = limit > 0 && isMail && name && (!context || (context->type != 8 && context->type != 14)) &&
                    (Same(name, "To") || Same(name, "CC") || Same(name, "BCC"));
  bool isFrom = name && Same(name, "From");
  size_t i = 0, n = value.size();
  int32_t number = 0;
  size_t previousEnd = std::string::npos;
  bool stopped = false;
  while (i < n) {
    size_t gap = i;
    while (i < n && (value[i] == ',' || isspace(static_cast<unsigned char>(value[i])))) ++i;
    if (i >= n) break;
    size_t start = i;
    bool quoted = false;
    int depth = 0;
    for (; i < n; ++i) {
      char c = value[i];
      if (c == '\\' && i + 1 < n) {
        ++i;
        continue;
      }
      if (c == '"') quoted = !quoted;
      else if (!quoted && c == '(') ++depth;
      else if (!quoted && c == ')' && depth > 0) --depth;
      else if (!quoted && depth == 0 && c == ',') break;
    }
    size_t end = i;
    while (end > start && isspace(static_cast<unsigned char>(value[end - 1]))) --end;
    std::string address = value.substr(start, end - start);
    if (previousEnd != std::string::npos) out += "</NOBR>" + Esc(value.substr(gap, start - gap)) + " ";
    previousEnd = end;
    ++number;
    std::string link, attributes;
    if (!address.empty() && o->header_links) {
      bool mailLink = isMail || Same(address.c_str(), "poster");
      auto routine = mailLink ? o->address_link : o->newsgroup_link;
      if (routine) link = Take(routine(address.c_str(), o->link_closure, w.set));
      else if (mailLink) link = MailLink(address, &attributes);
      else link = "news:" + Take(NET_PercentEncode(address.c_str(), 1));
    }
    if (!link.empty())
      out += "<A HREF=\"" + Esc(link) + "\"" + (attributes.empty() ? "" : " " + attributes) + " PRIVATE>";
    out += "<NOBR>" + Esc(address);
    if (!link.empty()) out += "</A>";
    if (isFrom) {
      std::string status = w.Lookup("X-Vellumo-Status", false);
      if (status.size() == 4) {
        unsigned flags = 0;
        for (char c : status) flags = flags * 16 + HexDigit(c);
        if (flags & 0x200) out += Msg(kMsgInternalAttachmentLabel);
      }
    }
    if (collapsing && number == limit) {
      size_t rest = i;
      while (rest < n && (value[rest] == ',' || isspace(static_cast<unsigned char>(value[rest])))) ++rest;
      if (rest < n) {
        if (!record) {
          stopped = true;
          break;
        }
        if (!record->collapse) {
          auto* c = static_cast<MimeRecipientsCollapse*>(calloc(1, sizeof(MimeRecipientsCollapse)));
          if (!c) return kOutOfMemory;
          c->collapsed = 1;
          c->message_url = o->message_url ? strdup(o->message_url) : nullptr;
          c->callback_url = NET_RegisterCallbackURL(MIME_ToggleRecipients, context);
          record->collapse = c;
        }
        if (record->collapse->collapsed) {
          out += ", " + IconLink(record->collapse->callback_url, "internal-icon-show-all-mail-recipients",
                                 Msg(kMsgShowAllRecipients));
          stopped = true;
          break;
        }
      }
    }
  }
  if (!stopped && collapsing && number > limit && record && record->collapse && !record->collapse->collapsed)
    out += " " + IconLink(record->collapse->callback_url, "internal-icon-show-short-mail-recipients",
                          Msg(kMsgShowShortRecipientList));
  out += "</NOBR>";
  if (name) out += "</TD></TR>";
  return w.Put(out) < 0 ? w.status : 1;
}

int WriteAddressHeader(Writer& w, const char* name, bool isMail) {
  char* value = MimeHeaderSet_Lookup(w.set, name, false, true);
  if (!value) return 0;
  return WriteAddresses(w, name, Take(value), isMail);
}

// --- message ids --------------------------------------------------------------

int WriteIds(Writer& w, const char* name, bool showIds) {
  if (!w.o->header_table) return WriteHeader(w, name, true);
  char* raw = MimeHeaderSet_Lookup(w.set, name, false, true);
  if (!raw) return 0;
  std::string value = Take(raw);
  std::string out = w.RowStart(name);
  size_t i = 0, n = value.size();
  int number = 0;
  while (i < n) {
    size_t gap = i;
    while (i < n && isspace(static_cast<unsigned char>(value[i]))) ++i;
    size_t start = i;
    bool quoted = false;
    for (; i < n; ++i) {
      char c = value[i];
      if (c == '\\' && i + 1 < n) {
        ++i;
        continue;
      }
      if (c == '"') quoted = !quoted;
      else if (!quoted && c == '>') {
        ++i;
        break;
      }
    }
    if (i == start) break;
    if (gap < start && number) out += Esc(value.substr(gap, start - gap));
    std::string id = value.substr(start, i - start);
    std::string bare = id;
    if (!bare.empty() && bare.front() == '<') bare.erase(0, 1);
    if (!bare.empty() && bare.back() == '>') bare.pop_back();
    std::string link = w.o->message_id_link ? Take(w.o->message_id_link(bare.c_str(), w.o->link_closure, w.set))
                                            : "news:" + Take(NET_PercentEncode(bare.c_str(), 1));
    ++number;
    std::string text = showIds ? Esc(id) : (number > 1 ? ", " : "") + std::to_string(number);
    if (!link.empty()) out += "<A HREF=\"" + Esc(link) + "\" PRIVATE>" + text + "</A>";
    else out += text;
  }
  out += "</TD></TR>";
  return w.Put(out) < 0 ? w.status : 1;
}

// --- the modes ----------------------------------------------------------------

std::string Mailboxes(const std::string& list) {
  std::string m = Take(MSG_AddressListMailboxes(list.c_str()));
  for (char& c : m) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return m;
}

int SomeHeaders(Writer& w, int mode) {
  static const char* const kOrder[] = {
      "Subject", "Resent-Comments", "Resent-Date", "Resent-Sender", "Resent-From",  "Resent-To", "Resent-CC",
      "Date",    "Sender",          "From",        "Reply-To",      "Organization", "To",        "CC",
      "BCC",     "Newsgroups",      "Followup-To", "References"};
  bool wrote = false, fromDone = false, resentDone = false;
  for (const char* name : kOrder) {
    int r = 0;
    if (Same(name, "Subject")) {
      r = WriteHeader(w, name, false, true);
    } else if (Same(name, "References")) {
      if (mode != 2) r = WriteIds(w, name, false);
    } else if (Same(name, "Sender") || Same(name, "From")) {
      if (fromDone) continue;
      fromDone = true;
      r = WriteAddressHeader(w, "From", true);
      if (r == 0) r = WriteAddressHeader(w, "Sender", true);
    } else if (Same(name, "Resent-Sender") || Same(name, "Resent-From")) {
      if (resentDone) continue;
      resentDone = true;
      r = WriteAddressHeader(w, "Resent-From", true);
      if (r == 0) r = WriteAddressHeader(w, "Resent-Sender", true);
    } else if (Same(name, "Reply-To")) {
      std::string replyTo = w.Lookup("Reply-To", true);
      if (replyTo.empty()) continue;
      std::string from = w.Lookup("From", true);
      if (from.empty() || Mailboxes(replyTo) != Mailboxes(from)) r = WriteAddresses(w, name, replyTo, true);
    } else if (Same(name, "Resent-To") || Same(name, "Resent-CC") || Same(name, "To") || Same(name, "CC") ||
               Same(name, "BCC")) {
      r = WriteAddressHeader(w, name, true);
    } else if (Same(name, "Newsgroups") || Same(name, "Followup-To")) {
      r = WriteAddressHeader(w, name, false);
    } else {
      r = WriteHeader(w, name, false);
    }
    if (r < 0) return r;
    if (r > 0) wrote = true;
  }
  return wrote ? 1 : 0;
}

int AllHeaders(Writer& w) {
  MimeHeaderSet* set = w.set;
  if (!set->starts) free(MimeHeaderSet_Lookup(set, "X-Never-Present", false, false));
  if (!set->starts || !set->text) return 0;
  bool wrote = false;
  for (int32_t k = 0; k < set->start_count; ++k) {
    int32_t begin = set->starts[k];
    int32_t end = k + 1 < set->start_count ? set->starts[k + 1] : set->text_fill;
    if (begin < 0 || end > set->text_fill || end <= begin) continue;
    std::string header(set->text + begin, end - begin);
    std::string name, value;
    if (k == 0 && header.compare(0, 5, "From ") == 0) {
      name = "From";
      value = header.substr(5);
    } else {
      size_t colon = header.find(':');
      if (colon == std::string::npos) continue;
      name = header.substr(0, colon);
      while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      value = header.substr(colon + 1);
    }
    size_t a = 0, b = value.size();
    while (a < b && isspace(static_cast<unsigned char>(value[a]))) ++a;
    while (b > a && isspace(static_cast<unsigned char>(value[b - 1]))) --b;
    value = value.substr(a, b - a);
    const char* nm = name.c_str();
    int r;
    static const char* const kMail[] = {"CC",        "From",   "Reply-To", "Resent-CC", "Resent-From", "Resent-Sender",
                                        "Resent-To", "Sender", "To"};
    bool mail = false;
    for (const char* m : kMail) mail = mail || Same(nm, m);
    if (mail) {
      r = WriteAddresses(w, nm, value, true);
    } else if (Same(nm, "Followup-To") || Same(nm, "Newsgroups")) {
      r = WriteAddresses(w, nm, value, false);
    } else if (Same(nm, "Message-ID") || Same(nm, "Resent-Message-ID") || Same(nm, "References")) {
      // Ids of this header alone, not every occurrence.
      std::string out;
      if (!w.o->header_table) {
        r = WriteFieldValue(w, nm, &value, false);
      } else {
        MimeHeaderSet* one = MimeHeaderSet_New();
        if (!one) return kOutOfMemory;
        std::string line = name + ": " + value + "\n";
        MimeHeaderSet_AddLine(line.c_str(), static_cast<int32_t>(line.size()), one);
        MimeHeaderSet_AddLine("\n", 1, one);
        Writer inner{one, w.o};
        r = WriteIds(inner, nm, true);
        MimeHeaderSet_Free(one);
      }
    } else if (Same(nm, "Subject")) {
      r = WriteFieldValue(w, nm, &value, true);
    } else {
      r = WriteFieldValue(w, nm, &value, false);
    }
    if (r < 0) return r;
    if (r > 0) wrote = true;
  }
  return wrote ? 1 : 0;
}

int MicroHeaders(Writer& w, int mode) {
  std::string subject = w.Lookup("Subject", false);
  std::string from = w.Lookup("From", true);
  if (from.empty()) from = w.Lookup("Sender", true);
  std::string date = w.Lookup("Date", true);
  if (date.empty()) date = w.Lookup("Resent-Date", true);
  if (!date.empty() && w.o->date_format) {
    if (char* shown = w.o->date_format(date.c_str(), w.o->stream_closure)) date = Take(shown);
  }
  subject = w.Decode(subject);
  date = w.Decode(date);
  if (w.Put("<TR><TD VALIGN=TOP BGCOLOR=\"#CCCCCC\" ALIGN=RIGHT><B>" + Esc(Msg(kMsgFromHeaderName)) +
            ": </B></TD><TD VALIGN=TOP BGCOLOR=\"#CCCCCC\" width=100%><table border=0 cellspacing=0 "
            "cellpadding=0 width=100%><tr><td valign=top>") < 0)
    return w.status;
  if (!from.empty()) {
    int r = WriteAddresses(w, nullptr, from, true);
    if (r < 0) return r;
  }
  std::string out =
      "</td><td valign=top align=right nowrap>" + Esc(date) + "</td></tr></table></TD>" +
      "</TR><TR><TD VALIGN=TOP BGCOLOR=\"#CCCCCC\" ALIGN=RIGHT><B>" + Esc(Msg(kMsgSubjectHeaderName)) +
      ": </B></TD><TD VALIGN=TOP BGCOLOR=\"#CCCCCC\">" +
      (subject.empty() ? std::string("<BR>")
                       : MIME_PlainTextToHtml(subject.data(), static_cast<int32_t>(subject.size()), true)) +
      "</TR>";
  SaveSubject(w.set, subject);
  if (w.Put(out) < 0) return w.status;
  int r = WriteAddressHeader(w, "Resent-From", true);
  if (r == 0) r = WriteAddressHeader(w, "Resent-Sender", true);
  if (r < 0) return r;
  if (mode == 4) {
    for (const char* name : {"To", "CC", "BCC"})
      if ((r = WriteAddressHeader(w, name, true)) < 0) return r;
    if ((r = WriteAddressHeader(w, "Newsgroups", false)) < 0) return r;
  }
  return 1;
}

int CitationLine(Writer& w) {
  if (!w.o->output_write) return 0;
  std::string author = w.Lookup("From", true);
  if (author.empty()) author = w.Lookup("Sender", true);
  if (author.empty()) author = "Unknown";
  std::string names = Take(MSG_AddressListNames(author.c_str()));
  if (!names.empty()) author = names;
  if (w.o->quoting) {
    int32_t extra = IntPref("mailnews.reply_with_extra_lines", 0);
    if (IntPref("mailnews.reply_on_top", 0) == 1)
      for (int32_t k = 0; k < extra; ++k)
        if (w.Put("<BR>") < 0) return w.status;
  }
  author = Esc(w.Decode(author));
  std::string format = Msg(kMsgSomeoneWrote);
  size_t at = format.find("%s");
  std::string line = at == std::string::npos ? format : format.substr(0, at) + author + format.substr(at + 2);
  if (w.o->quoting) line += "<BLOCKQUOTE TYPE=CITE>";
  return w.Put(line) < 0 ? w.status : 1;
}

// --- display hook -------------------------------------------------------------

bool hookRead = false;
std::string hookCommand;

}  // namespace

void MIME_ForgetDisplayHook() { hookRead = false; }

const char* MIME_HeaderLabel(const char* name, MimeViewOptions* o) {
  static const struct {
    const char* name;
    XPMessageId id;
  } kLabels[] = {{"Subject", 14883},
                 {"Resent-Comments", 14884},
                 {"Resent-Date", 14885},
                 {"Resent-Sender", 14886},
                 {"Resent-From", 14887},
                 {"Resent-To", 14888},
                 {"Resent-CC", 14889},
                 {"Date", 14890},
                 {"Sender", 14891},
                 {"From", 14892},
                 {"Reply-To", 14893},
                 {"Organization", 14894},
                 {"To", 14895},
                 {"CC", 14896},
                 {"Newsgroups", 14897},
                 {"Followup-To", 14898},
                 {"References", 14899},
                 {"Message-ID", 14933},
                 {"Resent-Message-ID", 14934},
                 {"BCC", 14935}};
  if (!name) return "";
  for (const auto& l : kLabels) {
    if (!Same(name, l.name)) continue;
    const char* charsetName = o ? (o->override_charset ? o->override_charset : o->default_charset) : nullptr;
    int16_t charset = static_cast<int16_t>(charsetName ? I18N_CharsetIDFromName(charsetName) : 0);
    return XP_MessageTextForCharset(l.id, charset, name);
  }
  return name;
}

int MimeHeaderSet_WriteTitle(MimeHeaderSet* set, MimeViewOptions* o) {
  if (!set || !o || !o->output_write) return 0;
  Writer w{set, o};
  if (!w.Has("Subject")) return 0;
  const std::string subject = w.Decode(w.Lookup("Subject", false));
  int status = w.Put("<TITLE>" + Esc(subject) + "</TITLE>\n");
  MimeHeaderSet_ReleaseScratch(set);
  return status < 0 ? status : 0;
}

int MimeHeaderSet_WriteHtml(MimeHeaderSet* set, MimeViewOptions* o, bool withTitle) {
  if (!set) return -1;
  if (!o || !o->output_write) return 0;
  free(set->subject);
  set->subject = nullptr;
  Writer w{set, o};
  if (w.Put(o->header_table ? "<TABLE><TR><TD><TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>" : "<P>") < 0)
    return w.status;
  int r;
  switch (o->header_mode) {
    case 0: r = AllHeaders(w); break;
    case 3:
    case 4: r = MicroHeaders(w, o->header_mode); break;
    case 5: r = CitationLine(w); break;
    default: r = SomeHeaders(w, o->header_mode); break;
  }
  if (r <= 0 && o->header_table) {
    w.status = 0;
    if (w.Put("<TR><TD><B><I>" + Msg(kMsgNoHeaders) + "</I></B></TD></TR>") < 0) return w.status;
  }
  w.status = 0;
  std::string closing;
  if (o->header_table) {
    closing = "</TABLE>";
    if (!o->quoting && o->header_links && !o->attachment_layer) {
      o->attachment_layer = static_cast<int32_t>(attachmentLayer++);
      long layer = o->attachment_layer;
      char buffer[600];
      snprintf(buffer, sizeof buffer,
               "</TD><TD VALIGN=TOP><LAYER CLIP=0,0,30,30 name=noattach-%ld></LAYER><ILAYER LOCKED "
               "CLIP=0,0,30,30 name=attach-%ld visibility=hide><a href=mailbox:displayattachments "
               "onMouseOver=\"window.status='%s'; return true\" PRIVATE><IMG SRC=internal-attachment-icon "
               "BORDER=0></a></ilayer>",
               layer, layer, ScriptAttr(Msg(kMsgToggleAttachmentPane)).c_str());
      closing += buffer;
    }
    closing += "</td></tr></table>";
  } else {
    closing = "<P>";
  }
  if (w.Put(closing) < 0) return w.status;
  if (withTitle && set->subject && w.Put("<TITLE>" + Esc(set->subject) + "</TITLE>\n") < 0) return w.status;
  MimeHeaderSet_ReleaseScratch(set);
  return r < 0 ? 0 : r;
}

int MimeHeaderSet_WriteRaw(MimeHeaderSet* set, MimeViewOptions* o, bool withoutContentHeaders) {
  if (!set || !o) return 0;
  // A lookup completes a set still filling, index included.
  if (!set->starts) free(MimeHeaderSet_Lookup(set, "X-Never-Present", false, false));
  int status = 0;
  if (!withoutContentHeaders) {
    status = MIME_WriteOutput(o, set->text, set->text_fill, true);
    if (status >= 0) status = MIME_WriteOutput(o, "\n", 1, true);
  } else if (set->starts) {
    for (int32_t k = 0; k < set->start_count && status >= 0; ++k) {
      int32_t begin = set->starts[k];
      int32_t end = k + 1 < set->start_count ? set->starts[k + 1] : set->text_fill;
      if (end <= begin || end > set->text_fill) continue;
      if (end - begin >= 8 && strncasecmp(set->text + begin, "Content-", 8) == 0) continue;
      status = MIME_WriteOutput(o, set->text + begin, end - begin, true);
    }
  }
  MimeHeaderSet_ReleaseScratch(set);
  return status;
}

int MimeHeaderSet_WriteAttachmentTable(MimeHeaderSet* set, MimeViewOptions* o, const char* givenType,
                                       const char* givenEncoding, const char* linkText, const char* linkAddress,
                                       const char* trailing) {
  if (!o) return 0;
  std::string type = givenType ? givenType : set ? Take(MimeHeaderSet_Lookup(set, "Content-Type", true, false)) : "";
  bool present = true;
  if (o->parts_on_demand && set) {
    char* part = MimeHeaderSet_Lookup(set, "X-Vellumo-IMAP-Part", false, false);
    if (part) present = false;
    free(part);
  }
  std::string icon, description, shownType = type;
  if (!type.empty()) {
    if (o->type_icon) icon = Take(o->type_icon(type.c_str(), o->stream_closure));
    if (Same(type.c_str(), "application/octet-stream")) description = Msg(kMsgUnspecifiedType);
    else if (o->type_description) description = Take(o->type_description(type.c_str(), o->stream_closure));
    if (Same(type.c_str(), "multipart/appledouble") || Same(type.c_str(), "multipart/header-set") ||
        Same(type.c_str(), "application/applefile")) {
      shownType = Msg(kMsgMacintoshFile);
      icon = "internal-gopher-binary";
    }
  }
  std::string out = "<TABLE CELLPADDING=2 CELLSPACING=0 BORDER=1><TR>";
  if (ColorTagAttachments())
    out += std::string("<TD NOWRAP WIDTH=\"5\" BGCOLOR=\"") + (present ? "#00CC00" : "#FFCC00") +
           "\"><TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD NOWRAP VALIGN=CENTER></TD></TR></TABLE></TD>";
  out += "<TD NOWRAP>";
  std::string open = linkAddress ? "<A HREF=\"" + Esc(linkAddress) + "\" PRIVATE>" : "";
  std::string close = linkAddress ? "</A>" : "";
  if (!icon.empty())
    out += "<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD NOWRAP VALIGN=CENTER>" + open + "<IMG SRC=\"" +
           Esc(icon) + "\" BORDER=0 ALIGN=MIDDLE ALT=\"\">" + close + "</TD><TD VALIGN=CENTER>";
  // The link text is HTML already: its makers escape what came from the part.
  out += open + (linkText ? linkText : "") + close;
  if (!icon.empty()) out += "</TD></TR></TABLE>";
  out += "</TD><TD>";
  Writer w{set, o};
  if (w.Put(out) < 0) return w.status;
  out.clear();
  if (o->header_mode == 0 && set) {
    int r = MimeHeaderSet_WriteHtml(set, o);
    if (r < 0) return r;
  } else {
    auto row = [&](const char* label, const std::string& value) {
      out += "<TR><TH VALIGN=BASELINE ALIGN=RIGHT NOWRAP>" + Esc(MIME_HeaderLabel(label, o)) + ": </TH><TD>" +
             Esc(value) + "</TD></TR>";
    };
    out = "<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>";
    if (set) {
      std::string name = Take(MimeHeaderSet_FileName(set));
      if (!name.empty()) row("Name", name);
    }
    if (!shownType.empty()) row("Type", description.empty() ? shownType : description + " (" + shownType + ")");
    std::string encoding = givenEncoding ? givenEncoding
                           : set         ? Take(MimeHeaderSet_Lookup(set, "Content-Transfer-Encoding", true, false))
                                         : "";
    if (!encoding.empty()) row("Encoding", encoding);
    if (set) {
      std::string d = Take(MimeHeaderSet_Lookup(set, "Content-Description", false, false));
      if (d.empty()) {
        std::string sun = Take(MimeHeaderSet_Lookup(set, "X-Sun-Data-Description", false, false));
        std::string sunType = Take(MimeHeaderSet_Lookup(set, "X-Sun-Data-Type", false, false));
        if (!Same(sun.c_str(), sunType.c_str())) d = sun;
      }
      if (!d.empty()) row("Description", d);
    }
    if (!present) row(Msg(kMsgDownloadStatus).c_str(), Msg(kMsgNotDownloadedWithMessage));
    out += "</TABLE>";
  }
  if (trailing) out += trailing;
  out += "</TD></TR></TABLE></CENTER>";
  w.Put(out);
  if (set) MimeHeaderSet_ReleaseScratch(set);
  return w.status;
}

char* MIME_HeaderTableStart() {
  return strdup("<TABLE CELLPADDING=0 CELLSPACING=0 WIDTH=\"100%\" BORDER=0><TR VALIGN=TOP><TD WIDTH=\"100%\">");
}
char* MIME_HeaderTableMiddle() { return strdup("</TD><TD ALIGN=RIGHT VALIGN=TOP>"); }
char* MIME_HeaderTableEnd() { return strdup("</TD></TR></TABLE><P>"); }

void MIME_RunDisplayHook(MimeHeaderSet* set) {
  if (!hookRead) {
    const char* v = getenv("ZQ_MSG_DISPLAY_HOOK");
    hookCommand = v ? v : "";
    hookRead = true;
  }
  if (hookCommand.empty() || !set) return;
  // The hook runs as a grandchild that init adopts, so that no zombie is
  // left whenever it exits; the go-between exits at once and is reaped
  // straight away. A hook that stops reading gives EPIPE, which ends the
  // write, and SIGPIPE is ignored meanwhile.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t middle = fork();
  if (middle < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (middle == 0) {
    if (fork() == 0) {
      dup2(fds[0], 0);
      execl("/bin/sh", "sh", "-c", hookCommand.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  close(fds[0]);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  const char* p = set->text;
  size_t left = set->text ? static_cast<size_t>(set->text_fill) : 0;
  while (left > 0) {
    ssize_t n = write(fds[1], p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  close(fds[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
}
