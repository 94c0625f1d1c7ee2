// Outgoing headers. Values a user typed are cleaned so that none of their
// line breaks can start a header line of their own: every break becomes a
// folded continuation (CR LF TAB).
#include "mail/compose/msgsendhdr.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csmail.h"
#include "mail/compose/msgattach.h"
#include "mail/compose/msgcompfields.h"
#include "mail/store/msgaddr.h"
#include "mime/mimecodec.h"
#include "mime/mimedisp.h"
#include "net/neterror.h"
#include "net/protocols/httpreq.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"
#include "security/token/secrand.h"

namespace {
// Only half of the strict setting: msg_StrictMimeHeaders also turns strict when the preference is
// set, so header encoding must ask that function and not read this flag.
bool gStrictMime = false;
// Just the pointer is kept, so the record handed to MSG_SetComposeOwnerInfo has to outlive every
// header built after it. Each use below checks both the record and the routine it needs, as either
// may be null.
const MSG_ComposeOwnerInfo* gOwnerInfo = nullptr;

// A preference that cannot be read counts as 0, so 0 must be a sensible default wherever this is
// used. An unset receipt header type, for instance, still asks with Disposition-Notification-To.
int32_t IntPref(const char* name) {
  int32_t v = 0;
  return PREF_ReadInt(name, &v) == 0 ? v : 0;
}
// At most 255 bytes of the value are taken; an unreadable preference gives an empty string.
std::string StringPref(const char* name) {
  char* v = nullptr;
  std::string out;
  if (PREF_ReadStringCopy(name, &v) == 0 && v) out.assign(v, strnlen(v, 255));
  free(v);
  return out;
}

// The copy comes from malloc, so whoever receives a header text built here releases it with free,
// not delete.
char* Dup(const std::string& s) { return strdup(s.c_str()); }

bool StartsNoCase(const char* text, const char* prefix) {
  return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A plain substring search: the word also matches inside a longer one, which the priority test in
// msg_BuildHeaderBlock has to allow for. Unlike StartsNoCase it does not accept a null text.
bool ContainsNoCase(const char* text, const char* word) {
  size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

// The RFC 2047 form of a header value, or the value itself.
std::string Encoded(const char* value, int charsetId) {
  // When the encoder returns null the value goes out unchanged. The value itself must not be null,
  // since it is then copied into the string.
  char* e = I18N_EncodeMailHeader(value, charsetId, msg_StrictMimeHeaders());
  std::string out = e ? e : value;
  free(e);
  return out;
}

// An address header in RFC 2047 form. Encoded as one text, an 8-bit name
// holding a comma ("Last, First") loses its quotes and reads as two
// addresses; such a list goes out address by address, each 8-bit name as one
// encoded word (which holds the comma).
std::string EncodedAddresses(const char* value, int charsetId) {
  // First encodes the list as one text, then checks that the same mailboxes can still be read from
  // it; the slower rebuild runs just when they differ. Where the rebuild fails, the text encoded
  // as a whole is returned.
  std::string whole = Encoded(value, charsetId);
  if (whole == value || !msg_StrictMimeHeaders()) return whole;
  char* before = MSG_AddressListMailboxesInCharset(charsetId, value);
  char* after = MSG_AddressListMailboxes(whole.c_str());
  // When neither parse gave a list the two count as equal, so the rebuild is skipped; when just
  // one did, they count as different.
  const bool kept = before && after ? strcmp(before, after) == 0 : before == after;
  free(before);
  free(after);
  char* names = nullptr;
  char* mailboxes = nullptr;
  const int n = kept ? 0 : MSG_SplitAddressListInCharset(charsetId, value, &names, &mailboxes);
  if (n <= 0) return whole;
  std::string encodedNames;
  // The names lie one after another, each ended by a NUL, so stepping over a name means its length
  // plus one.
  const char* name = names;
  for (int i = 0; i < n; ++i, name += strlen(name) + 1) {
    char* bare = nullptr;
    char* word = nullptr;
    if (MSG_UnquoteAddressPartInCharset(charsetId, name, &bare) == 0 && *bare) {
      bool eightBit = false;
      // The cast matters: where char is signed, bytes from 0x80 up are negative and would never
      // pass this test.
      for (const char* p = bare; *p; ++p) eightBit = eightBit || static_cast<unsigned char>(*p) >= 0x80;
      // So wide a column makes the name one word.
      if (eightBit) word = I18N_EncodeHeaderWordsAt(bare, charsetId, true, 1000);
    }
    // Every name adds exactly one NUL-ended entry, even when empty or left as it was, because the
    // list is put together again from n names matched by position to n mailboxes.
    encodedNames += word ? word : name;
    encodedNames += '\0';
    free(word);
    free(bare);
  }
  char* list = MSG_FormatAddressList(encodedNames.data(), mailboxes, n, true);
  free(names);
  free(mailboxes);
  if (list) whole = list;
  free(list);
  return whole;
}

std::string CharsetName(int charsetId) {
  // The buffer starts as an empty string, so a charset for which no name is written gives "".
  char buf[64] = "";
  I18N_CharsetNameInto(charsetId, buf);
  return buf;
}

// Indexed by tm_wday, where 0 is Sunday, and by tm_mon below, where 0 is January, so the order is
// fixed. Mail dates use these English names whatever the locale, which is why strftime would not
// do.
const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string DateLine(time_t now) {
  struct tm t;
  localtime_r(&now, &t);
  char buf[80];
  // The offset is in minutes and its sign is printed apart from its size, so that division and
  // remainder work on a positive number: -210 gives a = 210 and prints "-0330", and 330 prints
  // "+0530".
  int offset = XP_ZoneOffsetAt(now);
  int a = offset < 0 ? -offset : offset;
  snprintf(buf, sizeof buf, "Date: %s, %02d %s %d %02d:%02d:%02d %c%02d%02d\r\n", kDays[t.tm_wday], t.tm_mday,
           kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

// Newsgroups normalised: trimmed, each run of blanks or a comma followed by
// blanks becomes a single comma.
std::string NewsLine(const std::string& value) {
  size_t b = value.find_first_not_of(" \t\r\n"), e = value.find_last_not_of(" \t\r\n");
  // A value of nothing but white space gives an empty string, and the caller then leaves the
  // header out.
  if (b == std::string::npos) return "";
  std::string v = value.substr(b, e - b + 1), out;
  for (size_t i = 0; i < v.size();) {
    unsigned char c = v[i];
    // Line breaks count as white space here, so a folded list comes out on one line: "a.b,\r\n
    // c.d" becomes "a.b,c.d".
    if (c == ',' || isspace(c)) {
      out += ',';
      i++;
      while (i < v.size() && isspace(static_cast<unsigned char>(v[i]))) i++;
    } else {
      out += v[i++];
    }
  }
  return out;
}

// References longer than 985 characters lose identifiers from the second on
// until they fit or only two remain.
std::string ShortReferences(std::string refs) {
  while (refs.size() > 985) {
    size_t first = refs.find('<');
    if (first == std::string::npos) break;
    size_t second = refs.find('<', first + 1);
    if (second == std::string::npos) break;
    size_t third = refs.find('<', second + 1);
    if (third == std::string::npos) break;  // only two left
    // Removes from the second "<" up to the third, so the first identifier and the latest ones
    // survive: "<a> <b> <c>" becomes "<a> <c>". Each pass shortens the text, so the loop ends; two
    // identifiers that are still too long are left as they are.
    refs.erase(second, third - second);
  }
  return refs;
}

// RFC 2231's attribute characters stay; everything else is escaped.
std::string Rfc2231Escape(const char* value) {
  // The percent sign, the apostrophe and the asterisk are missing on purpose, since they are
  // syntax in an extended parameter; a literal "%" goes out as "%25".
  static const char kKeep[] = "!#$&+-.^_`|~";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
    // The bytes are read as unsigned, and the test against 0x80 keeps a locale that counts
    // accented letters as alphanumeric from letting them through; 0xE9 becomes "%E9".
    if (isalnum(*p) && *p < 0x80) out += char(*p);
    else if (std::strchr(kKeep, *p)) out += char(*p);
    else {
      char b[4];
      snprintf(b, sizeof b, "%%%02X", *p);
      out += b;
    }
  }
  return out;
}

std::string DispositionOf(const char* type, const std::string& name) {
  // With 1 every named part is an attachment; with 2 plain text, by type or by a ".txt" ending, is
  // one as well; other values leave the decision to the type list at the end.
  int kind = IntPref("mail.content_disposition_type");
  if (kind == 1) return "attachment";
  if (kind == 2) {
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    // The name may still be quoted.
    if (!ext.empty() && ext.back() == '"') ext.pop_back();
    if (strcasecmp(type, "text/plain") == 0 || strcasecmp(ext.c_str(), ".txt") == 0) return "attachment";
  }
  if (strcasecmp(type, "application/octet-stream") == 0 || strcasecmp(type, "text/x-vcard") == 0 ||
      strcasecmp(type, "application/directory") == 0)
    return "attachment";
  return "inline";
}

// ";\r\n name=..." or the RFC 2231 pieces of a name parameter.
std::string NameParameter(const char* param, const std::string& givenName, const std::string& charset) {
  // A name the caller gave may hold controls; none may break the header.
  std::string fileName;
  for (char c : givenName)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) fileName += c;
  // From 2 on, the RFC 2231 form is used and msg_Rfc2231Parameter does its own escaping. Below 2
  // the name is put between quotes as it stands, so it must arrive already escaped, as
  // msg_AttachmentFileName returns it for 0 and 1. Both functions must keep the same threshold.
  if (IntPref("mail.strictly_mime.parm_folding") >= 2) {
    const char* langs = I18N_AcceptLanguages();
    char* p = msg_Rfc2231Parameter(param, charset.c_str(), langs ? langs : "", fileName.c_str());
    // A null result, as for a name that held nothing but controls, drops the parameter altogether
    // and not just its value.
    std::string out = p ? std::string(";\r\n ") + p : "";
    free(p);
    return out;
  }
  return std::string(";\r\n ") + param + "=\"" + fileName + "\"";
}
}  // namespace

void MSG_SetStrictMimeMode(bool on) { gStrictMime = on; }
bool MSG_StrictMimeMode() { return gStrictMime; }
// Read when used, so that the preference holds from the start, before any
// window has set the strict mode.
bool msg_StrictMimeHeaders() { return gStrictMime || PREF_BoolValue("mail.strictly_mime_headers"); }
void MSG_SetComposeOwnerInfo(const MSG_ComposeOwnerInfo* info) { gOwnerInfo = info; }

// Returns the top-level headers as one malloc'ed text, or null without fields. Empty fields
// produce no line, and the blank line that ends a header block is not added here.
char* msg_BuildHeaderBlock(MSG_CompositionFields* fields, int charsetId, int32_t mode) {
  if (!fields) return nullptr;
  std::string out;
  // A value may hold folds (a line break before a blank) but never a break
  // that would start a header line of its own: such a break becomes a blank.
  auto line = [&](const char* name, const std::string& value) {
    std::string v = value;
    for (size_t i = 0; i < v.size(); i++) {
      if (v[i] != '\r' && v[i] != '\n') continue;
      // A fold is CR LF followed by a space or tab, and stays. Anything else loses its breaks
      // character by character: "a\r\nb" becomes "a", two spaces, "b". A break at the very end has
      // no blank after it and is replaced too.
      bool fold = v[i] == '\r' && i + 2 < v.size() && v[i + 1] == '\n' && (v[i + 2] == ' ' || v[i + 2] == '\t');
      if (fold) i += 1;
      else v[i] = ' ';
    }
    out += std::string(name) + v + "\r\n";
  };
  auto encodedLine = [&](const char* name, uint32_t id) {
    const char* v = fields->FieldText(id);
    if (!v || !*v) return;
    // Address fields need the encoder that protects commas in names; the others are encoded as
    // plain text.
    const bool addresses = id == MSG_FieldFrom || id == MSG_FieldReplyTo || id == MSG_FieldTo || id == MSG_FieldCc;
    line(name, addresses ? EncodedAddresses(v, charsetId) : Encoded(v, charsetId));
  };
  const char* id = fields->MessageIdText();
  // The receipt request sits inside this test, so a message without an identifier asks for no
  // receipt.
  if (*id) {
    line("Message-ID: ", id);
    int32_t kind = fields->ReceiptKind();
    // Drafts and templates carry no request header; for them the receipt choice is recorded in the
    // draft line further down.
    if (fields->ReturnReceipt() && (kind == 2 || kind == 3) && mode != MSG_SaveAsDraft && mode != MSG_SaveAsTemplate) {
      std::string from = EncodedAddresses(fields->FromText(), charsetId);
      int32_t headerType = IntPref("mail.receipt.request_header_type");
      // Type 0 writes the first header, 1 the second and 2 both.
      if (headerType == 0 || headerType == 2) line("Disposition-Notification-To: ", from);
      if (headerType == 1 || headerType == 2) line("Return-Receipt-To: ", from);
    }
  }
  out += DateLine(time(nullptr));
  encodedLine("From: ", MSG_FieldFrom);
  encodedLine("Reply-To: ", MSG_FieldReplyTo);
  encodedLine("Organization: ", MSG_FieldOrganization);
  if (fields->Owner() && PREF_BoolValue("mail.use_x_sender")) {
    // Without a registered routine that can vouch for the owner, the sender is marked as
    // unverified.
    bool verified = gOwnerInfo && gOwnerInfo->passwordVerified && gOwnerInfo->passwordVerified(fields->Owner());
    std::string user = StringPref("mail.identity.username"), smtpUser = StringPref("mail.smtp_name"),
                server = StringPref("network.hosts.smtp_server");
    line("X-Sender: ", "\"" + Encoded(user.c_str(), charsetId) + "\" <" + Encoded(smtpUser.c_str(), charsetId) + "@" +
                           Encoded(server.c_str(), charsetId) + ">" + (verified ? "" : " (Unverified)"));
  }
  // Written just for messages that are kept for later, to record compose options that the other
  // headers do not show. Without an owner or the matching routine, html is 0 and the line width
  // 72.
  if (mode == MSG_QueueForLater || mode == MSG_SaveAsDraft || mode == MSG_SaveAsTemplate) {
    void* owner = fields->Owner();
    int32_t html = owner && gOwnerInfo && gOwnerInfo->htmlAction ? gOwnerInfo->htmlAction(owner) : 0;
    int32_t width = owner && gOwnerInfo && gOwnerInfo->wrapWidth ? gOwnerInfo->wrapWidth(owner) : 72;
    char buf[200];
    snprintf(buf, sizeof buf,
             "X-Vellumo-Draft-Info: internal/draft; vcard=%d; receipt=%d; uuencode=%d; html=%d; linewidth=%d\r\n",
             fields->Flag(MSG_OptVCard) ? 1 : 0, fields->ReturnReceipt() ? int(fields->ReceiptKind()) : 0,
             fields->Flag(MSG_OptUuencode) ? 1 : 0, int(html), int(width));
    out += buf;
  }
  line("X-Mailer: ", std::string(kUserAgentName) + " " + NET_UserAgentVersion());
  if (const char* langs = I18N_AcceptLanguages(); langs && *langs) line("X-Accept-Language: ", langs);
  line("MIME-Version: ", "1.0");
  for (auto [name, fid] : {std::pair{"Newsgroups: ", MSG_FieldNewsgroups}, {"Followup-To: ", MSG_FieldFollowupTo}}) {
    const char* v = fields->FieldText(fid);
    if (v && *v) {
      // Encoding comes before the clean-up, so white space or folds the encoder may add are turned
      // into commas or removed as well.
      std::string n = NewsLine(Encoded(v, charsetId));
      if (!n.empty()) line(name, n);
    }
  }
  encodedLine("To: ", MSG_FieldTo);
  encodedLine("CC: ", MSG_FieldCc);
  encodedLine("Subject: ", MSG_FieldSubject);
  const char* priority = fields->PriorityText();
  // Normal priority is the default and gets no line at all.
  if (*priority && !ContainsNoCase(priority, "normal")) {
    // The longer words are tested first, because "highest" also contains "high" and "lowest"
    // contains "low". "High" thus gives "2 (High)", and a word that matches none of them is sent
    // without a number.
    const char* number = ContainsNoCase(priority, "highest")  ? "1 ("
                         : ContainsNoCase(priority, "high")   ? "2 ("
                         : ContainsNoCase(priority, "lowest") ? "5 ("
                         : ContainsNoCase(priority, "low")    ? "4 ("
                                                              : nullptr;
    line("X-Priority: ", number ? std::string(number) + priority + ")" : std::string(priority));
  }
  const char* refs = fields->ReferencesText();
  if (*refs) line("References: ", ShortReferences(refs));
  // Added without passing through the line clean-up, so the text must already consist of whole
  // header lines, each ended by CR LF, as msg_MakeFormPostMessage builds it.
  out += fields->ExtraHeadersText();
  return Dup(out);
}

// Builds the headers of one part as a malloc'ed text. A null type or encoding is treated as empty;
// the file name, codes and base URL may be null, and what they would add is then left out.
char* msg_BuildPartHeaders(const char* type, const char* encoding, const char* description, const char* macType,
                           const char* macCreator, const char* fileName, const char* baseUrl, int charsetId) {
  if (!type) type = "";
  if (!encoding) encoding = "";
  std::string out = std::string("Content-Type: ") + type;
  std::string charset;
  if (strncasecmp(type, "text", 4) == 0) {
    charset = CharsetName(charsetId);
    // Seven-bit text uses only the ASCII half of iso-8859-1, so the narrower name is given. A 7bit
    // part in another charset keeps that charset's name.
    if (strcasecmp(encoding, "7bit") == 0 && strcasecmp(charset.c_str(), "iso-8859-1") == 0) charset = "us-ascii";
    if (!(charsetId == 515 && strcasecmp(type, "text/html") == 0 && strcasecmp(encoding, "base64") == 0))
      out += "; charset=" + charset;
  }
  // Type and creator codes go inside quotes as they are: controls, quotes
  // and backslashes have no place there.
  auto code = [](const char* text) {
    std::string c;
    for (const char* p = text; *p; p++)
      if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F && *p != '"' && *p != '\\') c += *p;
    return c;
  };
  if (macType && *macType) out += "; x-mac-type=\"" + code(macType) + "\"";
  if (macCreator && *macCreator) out += "; x-mac-creator=\"" + code(macCreator) + "\"";
  bool named = fileName && *fileName;
  // An 8-bit name is encoded in the message's charset whatever the part's
  // body is (a picture's has none, a 7-bit text's is us-ascii).
  std::string nameCharset = charset;
  if (named && !msg_IsSevenBit(fileName, int32_t(std::strlen(fileName))) &&
      (nameCharset.empty() || strcasecmp(nameCharset.c_str(), "us-ascii") == 0))
    nameCharset = CharsetName(charsetId);
  // The name is sent twice, here as "name" and below as "filename", both times in the same
  // charset, so that readers of either parameter find it.
  if (named) out += NameParameter("name", fileName, nameCharset);
  out += "\r\nContent-Transfer-Encoding: " + std::string(encoding) + "\r\n";
  if (char* d = msg_CleanPlainHeader(description)) {
    out += std::string("Content-Description: ") + d + "\r\n";
    free(d);
  }
  if (named) {
    out += "Content-Disposition: " + DispositionOf(type, fileName) + NameParameter("filename", fileName, nameCharset) +
           "\r\n";
  } else if (strcasecmp(type, "message/rfc822") == 0 || strcasecmp(type, "message/news") == 0) {
    out += "Content-Disposition: inline\r\n";
  }
  // A base is useful to the recipient only when others can resolve it, so relative URLs, local
  // files and mail or news locations are not sent.
  if ((strcasecmp(type, "text/html") == 0 || strcasecmp(type, "text/mdl") == 0) && baseUrl &&
      std::strchr(baseUrl, ':') && !StartsNoCase(baseUrl, "news:") && !StartsNoCase(baseUrl, "snews:") &&
      !StartsNoCase(baseUrl, "IMAP:") && !StartsNoCase(baseUrl, "file:") && !StartsNoCase(baseUrl, "mailbox:")) {
    std::string value = "\"";
    int since = 0;
    for (const char* p = baseUrl; *p && *p != '#'; ++p) {
      // Folds once 38 or more characters have gone out since the last fold. The test runs before a
      // character is added and an escape counts as three, so a line may reach 40 but an escape is
      // never cut in two.
      if (since >= 38) {
        value += "\r\n\t";
        since = 0;
      }
      // Besides spaces and tabs this escapes CR and LF, so the only line breaks in the value are
      // the folds added above.
      const char* esc = *p == ' ' ? "%20" : *p == '\t' ? "%09" : *p == '\n' ? "%0A" : *p == '\r' ? "%0D" : nullptr;
      if (esc) value += esc, since += 3;
      else value += *p, since++;
    }
    value += "\"\r\n";
    if (PREF_BoolValue("mail.use_content_location_on_send")) {
      out += "Content-Location: " + value;
    } else {
      out += "Content-Base: " + value;
      out += "Content-Location: " + value;
    }
  }
  return Dup(out);
}

char* msg_Rfc2231Parameter(const char* name, const char* charset, const char* language, const char* value) {
  if (!name || !*name || !value || !*value) return nullptr;
  if (!charset) charset = "";
  if (!language) language = "";
  // Extended syntax is needed for a charset other than us-ascii or a language other than English.
  // Empty values do not count, so a name with neither goes out in the plain quoted form.
  bool encode = (*charset && strcasecmp(charset, "us-ascii") != 0) ||
                (*language && strcasecmp(language, "en") != 0 && strcasecmp(language, "en-us") != 0);
  if (!encode) {
    // A quote or backslash in the name would end or bend the quoted string.
    std::string quoted;
    for (const char* p = value; *p; ++p)
      quoted += *p == '"' || *p == '\\' ? std::string("\\") + *p : std::string(1, *p);
    return Dup(std::string(name) + "=\"" + quoted + "\"");
  }
  std::string v = Rfc2231Escape(value);
  size_t nameLen = std::strlen(name);
  // The whole parameter goes on one line if it fits. For "filename", "iso-8859-1" and "en" the
  // fixed part counts 8 + 5 + 10 + 2 = 25, which leaves 49 escaped characters; one more and the
  // value is split into numbered pieces.
  if (v.size() + nameLen + 5 + std::strlen(charset) + std::strlen(language) <= 74)
    return Dup(std::string(name) + "*=" + charset + "'" + language + "'" + v);
  std::string out;
  size_t pos = 0;
  for (int i = 0; pos < v.size(); i++) {
    std::string head = std::string(name) + "*" + std::to_string(i) + "*=";
    // Charset and language belong to piece 0 alone, so later pieces have more room:
    // "filename*0*=iso-8859-1'en'" is 26 characters and leaves 49, while "filename*1*=" is 12 and
    // leaves 63.
    if (i == 0) head += std::string(charset) + "'" + language + "'";
    size_t room = head.size() < 75 ? 75 - head.size() : 1;
    size_t cut = std::min(v.size(), pos + room);
    // Never split a percent escape.
    if (cut < v.size() && v[cut] != '%') {
      if (cut >= 1 && v[cut - 1] == '%') cut -= 1;
      else if (cut >= 2 && v[cut - 2] == '%') cut -= 2;
    }
    // With room for one or two characters, stepping back from an escape can land on the start of
    // the piece. Taking three characters then moves the whole escape, so every round advances and
    // the loop ends.
    if (cut <= pos) cut = std::min(v.size(), pos + 3);
    if (i > 0) out += ";\r\n ";
    out += head + v.substr(pos, cut - pos);
    pos = cut;
  }
  return Dup(out);
}

// Gives a cleaned malloc'ed copy, or null when nothing is left. An address list that can be
// reformatted is returned in that form; one that yields null or an empty list falls through to the
// plain clean-up.
char* msg_CleanHeaderValue(const char* value, bool asAddresses, bool asNewsgroups) {
  if (!value || !*value) return nullptr;
  if (asAddresses) {
    if (char* formatted = MSG_ReformatAddressList(value)) {
      if (*formatted) return formatted;
      free(formatted);
    }
  }
  const char* p = value;
  while (*p && isspace(static_cast<unsigned char>(*p))) p++;
  std::string out;
  for (; *p; ++p) {
    if (*p == '\r' || *p == '\n') {
      // CR LF counts as one break, so it gives one continuation and not two: "a\r\nb" becomes "a",
      // CR LF TAB, "b". A break at the end is removed by the trim after the loop.
      if (*p == '\r' && p[1] == '\n') ++p;
      out += "\r\n\t";
      continue;
    }
    out += *p;
    if (asNewsgroups && *p == ',')
      while (p[1] && isspace(static_cast<unsigned char>(p[1]))) ++p;
  }
  while (!out.empty() && isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out.empty() ? nullptr : Dup(out);
}

char* msg_QuoteParameterValue(const char* value, bool stripFolds) {
  if (!value) return nullptr;
  std::string out;
  for (const char* p = value; *p; ++p) {
    if (*p == '\r') {
      bool fold = p[1] == '\n' && (p[2] == ' ' || p[2] == '\t');
      if (stripFolds) {
        if (fold) p += 2;  // the CR LF and the white space go
      } else if (!fold) {
        out += '\\';
      }
      continue;
    }
    // Both characters have a meaning inside a quoted string, so each gets a backslash in front.
    if (*p == '\\' || *p == '"') out += '\\';
    out += *p;
  }
  return Dup(out);
}

char* msg_AttachmentFileName(const char* url, int charsetId, const char* encoding) {
  if (!url) return nullptr;
  // A URL naming a part of a message may know its own file name, so it is asked before the message
  // schemes are turned away; for those the rest of the URL is no file name.
  if (char* part = MIME_FileNameOfPartUrl(url)) return part;
  if (StartsNoCase(url, "news:") || StartsNoCase(url, "snews:") || StartsNoCase(url, "IMAP:") ||
      StartsNoCase(url, "mailbox:"))
    return nullptr;
  const char* colon = std::strchr(url, ':');
  std::string name = colon ? colon + 1 : url;
  if (size_t s = name.rfind('/'); s != std::string::npos) name = name.substr(s + 1);
  if (size_t s = name.rfind('\\'); s != std::string::npos) name = name.substr(s + 1);
  // The query and fragment are cut before the percent escapes are decoded, so an escaped "%23"
  // stays part of the name: "file:/tmp/a%23b.txt#top" gives "a#b.txt".
  if (StartsNoCase(url, "file:")) {
    if (size_t q = name.find('?'); q != std::string::npos) name.resize(q);
    if (size_t h = name.find('#'); h != std::string::npos) name.resize(h);
  }
  std::string decoded;
  for (size_t i = 0; i < name.size(); i++) {
    // Both digits are checked first, since std::stoi throws on text that is no number. A stray
    // percent sign, as in "100%", is kept.
    if (name[i] == '%' && i + 2 < name.size() && isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      decoded += char(std::stoi(name.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += name[i];
    }
  }
  // A name taken from a URL cannot carry a header line of its own.
  std::string clean;
  for (unsigned char c : decoded)
    if (c >= 0x20 && c != 0x7F) clean += char(c);
  if (encoding && (strcasecmp(encoding, "x-uuencode") == 0 || strcasecmp(encoding, "x-uue") == 0 ||
                   strcasecmp(encoding, "uuencode") == 0 || strcasecmp(encoding, "uue") == 0)) {
    for (const char* ext : {".uu", ".uue"}) {
      size_t n = std::strlen(ext);
      // The ending goes only when something remains before it: "pic.gif.uue" becomes "pic.gif",
      // but a file called just ".uu" keeps its name.
      if (clean.size() > n && strcasecmp(clean.c_str() + clean.size() - n, ext) == 0) {
        clean.resize(clean.size() - n);
        break;
      }
    }
  }
  if (clean.empty()) return nullptr;
  int32_t folding = IntPref("mail.strictly_mime.parm_folding");
  // For 0 and 1 the name is encoded and escaped here, ready to go between quotes in NameParameter.
  // From 2 on it must stay raw, because the RFC 2231 code escapes it later and would otherwise
  // escape it twice.
  if (folding == 0 || folding == 1) {
    std::string encodedName = Encoded(clean.c_str(), charsetId);
    return msg_QuoteParameterValue(encodedName.c_str(), folding == 0);
  }
  return Dup(clean);
}

// Gives -266 without a sender, -267 without any recipient and 0 otherwise. White space counts as
// empty, and a Bcc or a newsgroup alone is recipient enough. The sender is tested first, so -266
// wins when both are missing.
int msg_CheckSenderAndRecipients(const char* from, const char*, const char* to, const char* cc, const char* bcc,
                                 const char*, const char* newsgroups, const char*) {
  auto blank = [](const char* v) {
    if (!v) return true;
    while (*v && isspace(static_cast<unsigned char>(*v))) v++;
    return *v == 0;
  };
  if (blank(from)) return -266;
  if (!blank(to) || !blank(cc) || !blank(bcc) || !blank(newsgroups)) return 0;
  return -267;
}

// Turns a mailto: form URL into a target URL and a header block. Both outputs are cleared first
// and set only on success, so after an error they are null; on success the caller frees them.
// Either pointer may be null when that result is not wanted.
int msg_MakeFormPostMessage(const char* mailtoUrl, const char*, char** outUrl, char** outHeaders) {
  if (outUrl) *outUrl = nullptr;
  if (outHeaders) *outHeaders = nullptr;
  std::string url = mailtoUrl ? mailtoUrl : "";
  if (StartsNoCase(url.c_str(), "mailto:")) url = url.substr(7);
  std::string query;
  if (size_t q = url.find('?'); q != std::string::npos) {
    query = url.substr(q + 1);
    url.resize(q);
  }
  std::string to = url, cc, body, extra;
  // The address must stand before the question mark; a "to" in the query adds to it but does not
  // replace it.
  if (to.empty()) return -267;
  // The form's address is outside text like its query values.
  for (char& c : to)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  bool encrypt = false, sign = false, subject = false;
  // Compared without regard to case. The list includes fields that the header builder writes from
  // its own data, such as From, Date and Message-ID, which a form could otherwise duplicate or
  // contradict.
  static const char* const kDropped[] = {"Apparently-To",
                                         "BCC",
                                         "Content-Encoding",
                                         "Content-Length",
                                         "Content-Transfer-Encoding",
                                         "Content-Type",
                                         "Date",
                                         "Distribution",
                                         "FCC",
                                         "Followup-To",
                                         "From",
                                         "Lines",
                                         "MIME-Version",
                                         "Message-ID",
                                         "Newsgroups",
                                         "Organization",
                                         "Reply-To",
                                         "Sender",
                                         "X-Vellumo-Status",
                                         "X-Vellumo-Status2",
                                         "X-Vellumo-News-Host",
                                         "X-UIDL",
                                         "XRef"};
  size_t pos = 0;
  while (!query.empty() && pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    // After the last item the position moves one past the end, which stops the loop. A trailing
    // "&" leaves one empty item, whose empty name is dropped below.
    pos = amp == std::string::npos ? query.size() + 1 : amp + 1;
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
    for (char& c : value)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
    bool hasValue = eq != std::string::npos;
    const char* n = name.c_str();
    // Repeated fields add up: addresses are joined by a comma and body texts by a line break.
    if (strcasecmp(n, "to") == 0) to += (to.empty() ? "" : ", ") + value;
    else if (strcasecmp(n, "cc") == 0) cc += (cc.empty() ? "" : ", ") + value;
    else if (strcasecmp(n, "body") == 0) body += (body.empty() ? "" : "\n") + value;
    else if (strcasecmp(n, "encrypt") == 0 || strcasecmp(n, "encrypted") == 0)
      encrypt = hasValue && (strcasecmp(value.c_str(), "true") == 0 || strcasecmp(value.c_str(), "yes") == 0);
    else if (strcasecmp(n, "sign") == 0 || strcasecmp(n, "signed") == 0)
      sign = hasValue && (strcasecmp(value.c_str(), "true") == 0 || strcasecmp(value.c_str(), "yes") == 0);
    else {
      bool dropped = name.empty();
      for (const char* d : kDropped) dropped = dropped || strcasecmp(n, d) == 0;
      // A header name may hold only visible characters and no colon, since a blank or a colon
      // inside would change where the name ends.
      for (unsigned char c : name) dropped = dropped || c < '!' || c > '}' || c == ':';
      if (dropped) continue;
      if (strcasecmp(n, "subject") == 0) subject = true;
      bool upper = false;
      for (unsigned char c : name) upper = upper || isupper(c);
      // A name without any capital gets one at the front, so "keywords" becomes "Keywords"; one
      // with a capital anywhere keeps its spelling.
      if (!upper && islower(static_cast<unsigned char>(name[0]))) name[0] = char(toupper(name[0]));
      extra += name + ": " + value + "\r\n";
    }
  }
  if (!subject) extra += std::string("Subject: Form posted from ") + kUserAgentName + "\r\n";
  auto* fields = new MSG_CompositionFields;
  if (!fields) return NET_OUT_OF_MEMORY;
  char* own = MSG_OwnFullAddress();
  std::string organization;
  {
    char* v = nullptr;
    if (PREF_ReadStringCopy("mail.identity.organization", &v) == 0 && v) organization = v;
    free(v);
  }
  int rv = fields->SetFromText(own ? own : "");
  free(own);
  // From here each setter runs only while rv is still 0, so the first failure skips the rest and
  // leads to a null header block. The fields object is deleted on either path.
  if (rv == 0) rv = fields->SetToText(to.c_str());
  if (rv == 0 && !cc.empty()) rv = fields->SetCcText(cc.c_str());
  if (rv == 0 && !organization.empty()) rv = fields->SetOrganizationText(organization.c_str());
  if (rv == 0) rv = fields->SetExtraHeadersText(extra.c_str());
  if (rv == 0 && !body.empty()) rv = fields->SetDefaultBodyText(body.c_str());
  fields->SetEncrypt(encrypt);
  fields->SetSign(sign);
  char* headers = rv == 0 ? msg_BuildHeaderBlock(fields, 0, MSG_DeliverNow) : nullptr;
  delete fields;
  if (!headers) return NET_OUT_OF_MEMORY;
  std::string target = "mailto:" + to;
  // The copy recipients join the target because delivery goes by this URL and not by the headers:
  // "a" with a copy to "b" gives "mailto:a,b".
  if (!cc.empty()) target += "," + cc;
  char* u = Dup(target);
  if (!u) {
    free(headers);
    return NET_OUT_OF_MEMORY;
  }
  if (outUrl) *outUrl = u;
  else free(u);
  if (outHeaders) *outHeaders = headers;
  else free(headers);
  return 0;
}

// The network library's mailto: form posts come here.
void MSG_InstallFormPostOps() {
  NET_MessageOps ops{};
  ops.makeFormPostMessage = msg_MakeFormPostMessage;
  NET_InstallMessageOps(ops);
}
