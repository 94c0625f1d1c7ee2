// Directory loads: "ldap:" and "ldaps:" pages, "addbook-ldap" entries into
// an address book, and the roaming profile's requests. Everything a server
// sends is text to the page: values, labels and names are escaped, and only
// values naming a web, file-transfer, mail or directory address become
// links. Saved credentials go only to the server they were saved for.
#include "mail/protocols/ldap/ldapconn.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/protocols/ldap/ldapli.h"
#include "net/nethelpers.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "security/ssl/cert.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"

namespace {

// Runs a directory load as a polled state machine. NET_LdapLoad picks a handler by scheme, and the
// handler's Load parses the address, connects and sends a bind or the search; NET_LdapProcess then
// takes one message per call until the handler reports the end or a negative code. One handler
// writes entries to an HTML stream, another files them in an address book. msgid_ names the single
// outstanding request and changes when a bind answer starts the search. gLive counts live
// handlers, so the first raises the busy state and the last lowers it.
int gLive = 0;
constexpr int16_t kUtf8 = 290;

// A null gives an empty string. The double quote is escaped because results also go into attribute
// values, which therefore have to stay double-quoted.
std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  return out;
}

// Takes ownership: the text is released with free, so it suits only malloc'd results. A null
// becomes an empty string.
std::string Take(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

// Replaces just the first "%s", so repeated calls fill a pattern from left to right. The pattern
// is never handed to printf, so the value is not read as a format.
std::string Fill(const char* pattern, const std::string& value) {
  std::string s = pattern;
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, value);
  return s;
}

// Compares prefixes without regard to case. A value with another scheme, or with none, is shown as
// plain text.
bool LinkableScheme(const char* target) {
  static const char* const kSchemes[] = {"http:", "https:", "ftp:", "mailto:", "ldap:", "ldaps:"};
  for (const char* s : kSchemes)
    if (strncasecmp(target, s, std::strlen(s)) == 0) return true;
  return false;
}

// The first value of a DN's first component, or empty.
std::string FirstComponentValue(const char* dn) {
  std::string out;
  // The 1 asks for values without their types, so "cn=Sales,o=Example" yields "Sales". A null DN
  // or a failed split leaves the result empty.
  if (char** parts = dn ? LDC_SplitDN(dn, 1) : nullptr) {
    if (parts[0]) out = parts[0];
    LDC_FreeValues(parts);
  }
  return out;
}

// A built-in label, used when the server record supplies none. The table is searched from the top
// without regard to case, and the first match wins.
struct LabelRow {
  const char* name;
  const char* label;
};
// clang-format off
const LabelRow kLabels[] = {
    {"carlicense", "Car License Plate"}, {"cn", "Name"}, {"businesscategory", "Business Category"},
    {"departmentnumber", "Department Number"}, {"description", "Notes"}, {"employeetype", "Employee Type"},
    {"facsimiletelephonenumber", "Fax"}, {"givenname", "First Name"}, {"l", "City"}, {"jpegPhoto", "Photograph"},
    {"mail", "Email"}, {"userCertificate;binary", "User Certificate"}, {"manager", "Manager"},
    {"o", "Organization"}, {"objectclass", "Object Class"}, {"ou", "Department"},
    {"postaladdress", "Mailing Address"}, {"postalcode", "ZIP Code"}, {"secretary", "Administrative Assistant"},
    {"sn", "Last Name"}, {"street", "Street"}, {"telephonenumber", "Phone Number"}, {"title", "Title"},
    {"userSMimeCertificate;binary", "User E-mail Certificate"},
    // As servers name them when the ";binary" option was not asked for.
    {"userCertificate", "User Certificate"}, {"userSMimeCertificate", "User E-mail Certificate"},
};
// clang-format on

bool IsMailAttribute(const LDIR_ServerRec* server, const char* name) {
  // Without a server record only the standard name counts. Otherwise the names the record lists
  // under id 3 do, the same id the address book handler files as the e-mail address.
  if (!server) return strcasecmp(name, "mail") == 0;
  const char** names = LDIR_AttributeNames(server, 3);
  for (const char** n = names; n && *n; ++n)
    if (strcasecmp(*n, name) == 0) return true;
  return false;
}

// Text from the server (UTF-8 when no server record says otherwise).
char* FromServer(const LDIR_ServerRec* server, const char* text, int16_t charset) {
  return server ? LDIR_FromServerCharset(server, text, charset) : LDIR_ConvertText(kUtf8, charset, text);
}

std::string ValueCell(const std::string& content) { return "<TD><B>" + content + "</B> </TD>\n"; }

std::string LinkCell(const char* value) {
  std::string v = value ? value : "";
  const size_t space = v.find(' ');
  // The value is a target, then optionally spaces and a label: "ftp:x  Files" links to ftp:x and
  // shows "Files". Without a label the target is its own text.
  std::string target = space == std::string::npos ? v : v.substr(0, space);
  std::string text = v;
  if (space != std::string::npos) {
    const size_t rest = v.find_first_not_of(' ', space);
    text = rest == std::string::npos ? target : v.substr(rest);
  }
  // When the target may not become a link, the whole value is shown, label included.
  if (!LinkableScheme(target.c_str())) return ValueCell(Escaped(value));
  return ValueCell("<A HREF=\"" + Escaped(target.c_str()) + "\">" + Escaped(text.c_str()) + "</A>");
}

}  // namespace

// --- labels and entries ------------------------------------------------------

const char* NET_LdapAttributeLabel(const LDIR_ServerRec* server, const char* attribute) {
  if (!attribute) return nullptr;
  // A null label tells NET_LdapEntryHtml to leave the attribute off the page, so these two never
  // appear there.
  if (strcasecmp(attribute, "userpassword") == 0 || strcasecmp(attribute, "subtreeaci") == 0) return nullptr;
  int32_t id = -1;
  // The server's own label wins, but only where its record maps the attribute; the built-in table
  // comes next.
  if (server && LDIR_AttributeIdOfName(server, attribute, &id) == 0 && LDIR_HasAttributeMap(server, id))
    if (const char* label = LDIR_AttributeLabel(server, id)) return label;
  for (const LabelRow& row : kLabels)
    if (strcasecmp(row.name, attribute) == 0) return row.label;
  // This is the caller's own pointer, so a label must be used before the attribute name is freed.
  return attribute;
}

namespace {

// Certificate values are binary whether or not the server names the
// ";binary" option (slapd does not unless asked for it).
bool IsCertificateAttribute(const char* a) {
  for (const char* name : {"usercertificate", "usersmimecertificate"}) {
    const size_t n = strlen(name);
    // The name has to end right there or go on with exactly ";binary"; a longer attribute name
    // that merely starts the same does not match.
    if (strncasecmp(a, name, n) == 0 && (a[n] == 0 || strcasecmp(a + n, ";binary") == 0)) return true;
  }
  return false;
}

}  // namespace

// Builds one table per entry, one row per value, with the label on an attribute's first row only.
// The server record may be null. The result is malloc'd and the caller frees it; null means out of
// memory.
char* NET_LdapEntryHtml(LdcConnection* ld, LdcMessage* entry, const LDIR_ServerRec* server, const char* address,
                        int16_t windowCharset) {
  std::string html = "<TABLE ALIGN=CENTER>\n";
  char* dn = LDC_EntryDN(ld, entry);
  std::string title;
  const char* nameAttribute = LDIR_PrimaryAttributeName(server, 0);
  if (char** names = nameAttribute ? LDC_GetValues(ld, entry, nameAttribute) : nullptr) {
    if (names[0]) title = Take(FromServer(server, names[0], windowCharset));
    LDC_FreeValues(names);
  }
  // An entry without a usable name attribute is titled by the first component of its DN.
  if (title.empty()) title = Take(FromServer(server, FirstComponentValue(dn).c_str(), windowCharset));
  html += "<TD><CAPTION><FONT COLOR=\"#1908B9\"><FONT SIZE=+2>" + Escaped(title.c_str()) +
          "</FONT></FONT> </CAPTION></TD>\n";
  // The directory's own scheme, host and port: the address up to its third "/".
  std::string base = address ? address : "";
  size_t slash = 0;
  // Each round finds the next slash. For an ldap: address with a one-letter host they sit at 5, 6
  // and 8, so eight characters stay. With fewer than three slashes the address is kept whole.
  for (int i = 0; i < 3 && slash != std::string::npos; ++i) slash = base.find('/', i ? slash + 1 : 0);
  if (slash != std::string::npos) base.resize(slash);
  BerBuf* iter = nullptr;
  for (char* a = LDC_FirstAttribute(ld, entry, &iter); a; a = LDC_NextAttribute(ld, entry, iter)) {
    const char* label = NET_LdapAttributeLabel(server, a);
    // The attribute name is the loop's to free, and continue skips the free at the bottom, so this
    // branch needs its own.
    if (!label || LDIR_IsExcludedAttribute(server, a)) {
      LDC_FreeMem(a);
      continue;
    }
    const std::string labelCell =
        "<TD VALIGN=TOP>" + Escaped(Take(LDIR_ConvertText(0, windowCharset, label)).c_str()) + "</TD>";
    const bool photo = strcasecmp(a, "jpegPhoto") == 0, audio = strcasecmp(a, "audio") == 0;
    if (IsCertificateAttribute(a)) {
      if (BerValue** raw = LDC_GetBinaryValues(ld, entry, a)) {
        bool first = true;
        for (int i = 0; raw[i]; ++i) {
          // The datum only points into the fetched values, so these are released after the loop
          // and not before.
          SecDatum der{0, reinterpret_cast<uint8_t*>(raw[i]->bv_val), static_cast<uint32_t>(raw[i]->bv_len)};
          SecCertificate* cert = SCERT_DecodeDer(&der, 1, nullptr);
          // Values that do not decode are skipped. That is why a flag, not i == 0, decides which
          // row gets the label: if value 0 fails, value 1 carries it.
          if (!cert) continue;
          char* text = SCERT_FormatHtml(cert, 1, 1);
          SCERT_Release(cert);
          if (!text) continue;
          // The formatter already returns HTML, so its text goes in unescaped; it is released with
          // its own library's SMEM_Free, not with free.
          html +=
              "<TR>\n" + (first ? labelCell : std::string("<TD></TD>")) + "\n<TD VALIGN=TOP>" + text + "</TD>\n</TR>\n";
          SMEM_Free(text);
          first = false;
        }
        LDC_FreeBinaryValues(raw);
      }
    } else if (photo || audio) {
      if (BerValue** raw = LDC_GetBinaryValues(ld, entry, a)) {
        for (int i = 0; raw[i]; ++i) {
          // These values may hold zero bytes, so they are fetched with explicit lengths and
          // embedded as base64 text.
          std::string data = Take(NET_Base64EncodeText(raw[i]->bv_val, static_cast<int32_t>(raw[i]->bv_len)));
          html += "<TR>\n" + (i == 0 ? labelCell : std::string("<TD></TD>")) + "\n";
          html += photo ? "<TD><IMG SRC=\"data:image/jpeg;base64," + data + "\"></TD>\n"
                        : "<TD><A HREF=\"data:audio/basic;base64," + data +
                              "\"><IMG SRC=\"/zq-icons/sound.gif\"></A></TD>\n";
          html += "</TR>\n";
        }
        LDC_FreeBinaryValues(raw);
      }
    } else {
      if (char** values = LDC_GetValues(ld, entry, a)) {
        for (int i = 0; values[i]; ++i) {
          const std::string v = Take(FromServer(server, values[i], windowCharset));
          std::string cell;
          // The first class that matches decides the cell: an attribute that is both a mail and a
          // URI attribute gets a mailto link.
          if (IsMailAttribute(server, a)) {
            cell = ValueCell("<A HREF=\"mailto:" + Escaped(v.c_str()) + "\">" + Escaped(v.c_str()) + "</A>");
          } else if (LDIR_IsURIAttribute(server, a)) {
            cell = LinkCell(v.c_str());
          } else if (LDIR_IsDNAttribute(server, a)) {
            std::string target = base + "/";
            // Spaces become %20, so "cn=A B,o=X" links to "cn=A%20B,o=X" on the same server, while
            // the link text shows only "A B".
            for (char c : v) target += c == ' ' ? std::string("%20") : std::string(1, c);
            cell = ValueCell("<A HREF=\"" + Escaped(target.c_str()) + "\">" +
                             Escaped(FirstComponentValue(v.c_str()).c_str()) + "</A>");
          } else if (LDIR_IsMultiLineAttribute(server, a)) {
            cell = ValueCell(Take(LDIR_DecodeValueForDisplay(v.c_str(), true)));
          } else {
            cell = ValueCell(Escaped(v.c_str()));
          }
          html += "<TR>\n" + (i == 0 ? labelCell : std::string("<TD></TD>")) + "\n" + cell + "</TR>\n";
        }
        LDC_FreeValues(values);
      }
    }
    LDC_FreeMem(a);
  }
  // The 0 frees the iterator alone and leaves the buffer, which belongs to the message.
  if (iter) LDC_FreeBer(iter, 0);
  LDC_FreeMem(dn);
  html += "</TABLE>\n<HR>\n";
  return strdup(html.c_str());
}

// --- the base handler --------------------------------------------------------

int net_LdapConnectionData::LiveCount() { return gLive; }

net_LdapConnectionData::net_LdapConnectionData(ConnectionEntry* entry) : entry_(entry) {
  entry_->connectSocket = -1;
  ViewContext* cx = entry_->context;
  // The increment stands first in the condition so that it runs for each handler, even one without
  // a context; the decrement in the destructor mirrors it.
  if (gLive++ == 0 && cx && cx->ops && cx->ops->raiseNetBusy) cx->ops->raiseNetBusy(cx);
}

net_LdapConnectionData::~net_LdapConnectionData() {
  // The qualified name spells out that the base version runs: derived parts are already destroyed
  // here.
  net_LdapConnectionData::CloseConnection();
  if (desc_) LDC_FreeURLDesc(desc_);
  std::free(url_);
  if (server_) LDIR_ReleaseServer(server_);
  ViewContext* cx = entry_->context;
  if (--gLive < 1 && cx && cx->ops && cx->ops->lowerNetBusy) cx->ops->lowerNetBusy(cx);
}

void net_LdapConnectionData::CloseConnection() {
  if (connection_) LDC_Unbind(connection_);
  connection_ = nullptr;
}

// Abandons the outstanding request and forgets its id, so a second call does nothing. The
// connection itself stays open until CloseConnection or the destructor.
void net_LdapConnectionData::Interrupt() {
  if (connection_ && msgid_ >= 0) LDC_Abandon(connection_, msgid_);
  msgid_ = -1;
}

int16_t net_LdapConnectionData::WindowCharset() {
  // A negative value means not determined yet; the answer is then kept for the rest of the load.
  if (charset_ < 0) {
    ViewContext* cx = entry_->context;
    charset_ = cx ? cx->charset.displayCharset : 0;
  }
  return charset_;
}

// Prefers the description in the server record to the host name, and never returns null, so the
// result can go straight into a message.
const char* net_LdapConnectionData::ServerName(const char* host) const {
  if (server_ && server_->description && *server_->description) return server_->description;
  return host ? host : "";
}

// Fills the pattern in order: the name, then the error text, then the "%02X" mark, which is
// replaced by hand. Code 49 appears as "31". A negative code leaves everything after the name as
// it is.
void net_LdapConnectionData::Alert(const char* pattern, const char* name, int code) {
  std::string text = Fill(pattern, name ? name : "");
  if (code >= 0) {
    text = Fill(text.c_str(), LDC_ErrorText(code));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(code) & 0xFFu);
    const size_t at = text.find("%02X");
    if (at != std::string::npos) text.replace(at, 4, hex);
  }
  FE_ShowAlert(entry_->context, text.c_str());
}

// Returns a reference the caller has to release, or null when the user declines or no record can
// be made. Records match by host name alone, not by port, so a caller must compare the port and
// security itself before using saved credentials.
LDIR_ServerRec* net_LdapConnectionData::FindOrAddServer(const char* host, int port, const char* dn) {
  XPObjectList* cursor = LDIR_ServerList();
  while (void* p = XP_ListStepObject(&cursor)) {
    auto* s = static_cast<LDIR_ServerRec*>(p);
    if (s->dirType == LDIR_DIRECTORY && s->serverName && strcasecmp(s->serverName, host) == 0 && !LDIR_IsDeleted(s)) {
      LDIR_AcquireServer(s);
      return s;
    }
  }
  ViewContext* cx = entry_->context;
  const std::string question = Fill("Would you like to add %s to your LDAP preferences?", host);
  // A load without a context cannot ask and so adds nothing. Null is no failure here: Load carries
  // on without a record.
  if (!cx || !cx->ops || !cx->ops->askConfirm || !cx->ops->askConfirm(cx, question.c_str())) return nullptr;
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  if (!s) return nullptr;
  s->serverName = strdup(host);
  s->searchBase = strdup(dn ? dn : "");
  s->port = port;
  const std::string first = FirstComponentValue(dn);
  // The description comes from the search base where there is one: "o=Example" gives "Example", an
  // empty base gives the host name.
  s->description = strdup(first.empty() ? host : first.c_str());
  s->fileName = LDIR_MakeFileName(host);
  if (XPObjectList* list = LDIR_ServerList()) {
    LDIR_MakeBranchName(s, nullptr);
    // The list keeps the record's first reference; this load takes another.
    LDIR_AddServer(list, s);
    LDIR_AcquireServer(s);
  }
  return s;
}

// Returns 0 once a bind or search is under way, -209 for an address that does not parse or names
// no host, -207 without a connection, and -1 when the search cannot be sent. Members set before a
// failure are left to the destructor.
int net_LdapConnectionData::Load() {
  const char* address = RewriteAddress(entry_->record->address);
  // Converted from the window's charset to UTF-8 and kept in url_, because the search is sent from
  // it later, possibly only after the bind is answered.
  url_ = LDIR_ConvertText(WindowCharset(), kUtf8, address);
  if (!url_ || LDC_ParseURL(url_, &desc_) != 0 || !desc_ || !desc_->lud_host || !*desc_->lud_host) return -209;
  const bool secure = (desc_->lud_options & LDC_URL_OPT_SECURE) != 0;
  // An address without a port gets 636 when secure and 389 otherwise, so the comparison with the
  // saved record below uses the real number.
  const int port = desc_->lud_port ? desc_->lud_port : (secure ? 636 : 389);
  server_ = FindOrAddServer(desc_->lud_host, port, desc_->lud_dn);
  connection_ = LDC_NewConnection(desc_->lud_host, port);
  if (!connection_) return -207;
  int version = 3;
  LDC_SetOption(connection_, LDC_OPT_PROTOCOL_VERSION, &version);
  // Installed before the first request, so the bind already goes through the hooks. The server
  // record may be null at this point.
  if (secure) LDIR_InstallConnectionHooks(server_, connection_, nullptr, 1);
  // Saved credentials only for the very server they were saved for.
  const bool sameServer = server_ && server_->port == port && (server_->isSecure != 0) == secure;
  if (sameServer && ((server_->bindDN && *server_->bindDN) || server_->password)) {
    char* password = server_->password ? SUI_RevealString(server_->password) : nullptr;
    msgid_ = LDC_SimpleBind(connection_, server_->bindDN ? server_->bindDN : "", password ? password : "");
    if (password) {
      std::memset(password, 0, std::strlen(password));
      std::free(password);
    }
    // The search now waits for the bind answer in ProcessResult. If the bind could not be sent,
    // the load falls through to a search without one.
    if (msgid_ >= 0) return 0;
  }
  return OnBindResult(nullptr) < 0 ? -1 : 0;
}

// Also called directly by Load with a null message, so an override has to cope with that. From
// here msgid_ names the search, and the next poll waits for its results.
int net_LdapConnectionData::OnBindResult(LdcMessage*) {
  searchStarted_ = true;
  msgid_ = LDC_URLSearch(connection_, url_, 0);
  return msgid_ < 0 ? -1 : 0;
}

int net_LdapConnectionData::ProcessResult() {
  // A zero timeout makes this a poll: it returns at once when nothing has arrived, and the next
  // call tries again.
  LdcTimeout now = {0, 0};
  LdcMessage* message = nullptr;
  // The 0 asks for one message at a time, so entries are handled as they come instead of after the
  // whole search.
  const int type = LDC_GetResult(connection_, msgid_, 0, &now, &message);
  int answer = 0;
  if (type == 0 || type == -2) {
    answer = 0;
  } else if (type == LDC_RES_BIND) {
    // The 0 keeps the message alive; it is freed once, at the end of this method, for all
    // branches.
    const int code = LDC_ResultCode(connection_, message, 0);
    if (code != 0) {
      if (ShouldReportError(code))
        Alert("Failed to open entry for %s due to LDAP error '%s' (0x%02X)", ServerName(desc_->lud_host), code);
      answer = -1;
    } else {
      answer = OnBindResult(message);
    }
  } else if (type == LDC_RES_SEARCH_ENTRY) {
    answer = OnSearchEntry(message);
  } else if (type == LDC_RES_SEARCH_RESULT) {
    const int code = LDC_ResultCode(connection_, message, 0);
    answer = code == 0 ? OnSearchDone() : OnSearchFailed(code);
  } else if (type == LDC_RES_SEARCH_REFERENCE) {
    // Referrals to other servers are passed over, and the search goes on.
    answer = 0;
  } else {
    // Without a message the error has to come from the connection. A timeout among these is no
    // failure and the load stays alive.
    int code = message ? LDC_ResultCode(connection_, message, 0) : LDC_GetLastError(connection_, nullptr, nullptr);
    if (code == LDC_TIMEOUT) {
      answer = 0;
    } else {
      if (ShouldReportError(code))
        Alert("Failed to open entry for %s due to LDAP error '%s' (0x%02X)",
              ServerName(desc_ ? desc_->lud_host : nullptr), code);
      answer = -1;
    }
  }
  if (message) LDC_FreeMessage(message);
  return answer;
}

int net_LdapConnectionData::OnSearchFailed(int code) {
  if (ShouldReportError(code))
    Alert("Failed to open entry for %s due to LDAP error '%s' (0x%02X)", ServerName(desc_ ? desc_->lud_host : nullptr),
          code);
  return -1;
}

// --- the page ----------------------------------------------------------------

net_LdapToHtml::~net_LdapToHtml() {
  // An interrupted page ends as an aborted document, never a half one.
  if (stream_) {
    // Runs only while the page is open, since OnSearchDone clears the pointer. The stream's own
    // callback comes before the free because it needs the stream's data.
    if (stream_->abort) stream_->abort(stream_->data, -201);
    std::free(stream_);
  }
}

int16_t net_LdapToHtml::WindowCharset() {
  if (charset_ < 0) {
    ViewContext* cx = entry_->context;
    charset_ = cx ? cx->charset.displayCharset : 0;
    // Unlike the base version, this falls back to the record's charset when the window has none.
    if (charset_ == 0) charset_ = entry_->record->charset;
  }
  return charset_;
}

// Needs an open stream. Positive results become 0, so callers test only for a negative one.
int net_LdapToHtml::Put(const char* text) {
  const int r = stream_->putBlock(stream_->data, text, static_cast<int32_t>(std::strlen(text)));
  return r < 0 ? r : 0;
}

// Does nothing when the stream is already open. The first entry and the end of the search both
// call it, so a search without results still gets a page head.
int net_LdapToHtml::OpenStream() {
  if (stream_) return 0;
  URLRecord* r = entry_->record;
  // The type has to be set before the converter is chosen, because the record is what the choice
  // is given. An empty string is freed before it is replaced.
  if (!r->contentType || !*r->contentType) {
    std::free(r->contentType);
    r->contentType = strdup("text/html");
  }
  stream_ = NET_ConverterStreamFor(entry_->format, r, entry_->context);
  if (!stream_) return -207;
  return Put("<HTML><HEAD><TITLE>LDAP Search Results</TITLE></HEAD>\n\n<BODY>\n\n");
}

int net_LdapToHtml::OnSearchEntry(LdcMessage* message) {
  if (const int r = OpenStream(); r < 0) return r;
  char* html = NET_LdapEntryHtml(connection_, message, server_, url_, WindowCharset());
  if (!html) return -207;
  const int r = Put(html);
  std::free(html);
  ++entries_;
  return r;
}

int net_LdapToHtml::OnSearchDone() {
  if (const int r = OpenStream(); r < 0) return r;
  int r = entries_ == 0 ? Put("<H1>Not found.</H1>") : 0;
  if (r >= 0) r = Put("</BODY>\n\n</HTML>\n\n");
  if (r < 0) return r;
  if (stream_->complete) stream_->complete(stream_->data);
  std::free(stream_);
  // Clearing the pointer keeps the destructor from aborting a page that has just been completed.
  stream_ = nullptr;
  return NET_LDAP_DONE;
}

// --- into an address book ----------------------------------------------------

int net_LdapToAddressBook::OnSearchEntry(LdcMessage* message) {
  AB_JobRecord* job = AB_FindJob(entry_->record->ownerData, AB_JobAddEntry);
  if (!job || !job->container) return 8;
  std::vector<AB_EntryValue> values;
  const int16_t targetCharset = 0;  // the book keeps the default charset
  // The first value for an id wins: "mobile" and "mobiletelephonenumber" share one id, so
  // whichever the server sends first is kept. Stored strings belong to the list until the loop at
  // the end frees them.
  auto put = [&](AB_AttribID id, const char* v) {
    for (const AB_EntryValue& e : values)
      if (e.attrib == id) return;
    AB_EntryValue e{};
    e.attrib = id;
    e.u.string = FromServer(server_, v, targetCharset);
    if (e.u.string) values.push_back(e);
  };
  auto putNumber = [&](AB_AttribID id, int16_t n) {
    AB_EntryValue e{};
    e.attrib = id;
    e.u.shortValue = n;
    values.push_back(e);
  };
  auto is = [&](const char* a, int32_t id) {
    const char** names = LDIR_AttributeNames(server_, id);
    for (const char** n = names; n && *n; ++n)
      if (strcasecmp(*n, a) == 0) return true;
    return false;
  };
  std::string fullName;
  BerBuf* iter = nullptr;
  // Without a server record no attribute is read, so the list stays empty and the entry is passed
  // over below.
  if (server_)
    for (char* a = LDC_FirstAttribute(connection_, message, &iter); a;
         a = LDC_NextAttribute(connection_, message, iter)) {
      char** v = LDC_GetValues(connection_, message, a);
      // Only the first value of an attribute is filed; further ones are ignored.
      const char* first = v && v[0] ? v[0] : nullptr;
      if (first) {
        struct Fixed {
          const char* name;
          AB_AttribID id;
        };
        static const Fixed kFixed[] = {
            {"title", AB_attribTitle},
            {"postaladdress", AB_attribPOAddress},
            {"st", AB_attribRegion},
            {"postalcode", AB_attribZipCode},
            {"facsimiletelephonenumber", AB_attribFaxPhone},
            {"pager", AB_attribPager},
            {"mobiletelephonenumber", AB_attribCellularPhone},
            {"mobile", AB_attribCellularPhone},
            {"homephone", AB_attribHomePhone},
        };
        // The ids the server record maps are tried before the fixed names, so its own mapping
        // takes precedence.
        if (is(a, 0)) {
          put(AB_attribDisplayName, first);
          // Kept as the server sent it, because put converts on the way in; storing the converted
          // text would convert it twice.
          if (fullName.empty()) fullName = first;
        } else if (is(a, 1)) {
          put(AB_attribGivenName, first);
        } else if (is(a, 2)) {
          put(AB_attribFamilyName, first);
        } else if (is(a, 5)) {
          put(AB_attribCompanyName, first);
        } else if (is(a, 7)) {
          put(AB_attribLocality, first);
        } else if (is(a, 3)) {
          put(AB_attribEmailAddress, first);
        } else if (is(a, 4)) {
          put(AB_attribWorkPhone, first);
        } else if (strcasecmp(a, "dlshost") == 0 || strcasecmp(a, "host") == 0) {
          put(AB_attribCoolAddress, first);
          putNumber(AB_attribUseServer, strcasecmp(a, "host") == 0 ? 2 : 1);
        } else {
          for (const Fixed& f : kFixed)
            if (strcasecmp(a, f.name) == 0) put(f.id, first);
        }
      }
      if (v) LDC_FreeValues(v);
      LDC_FreeMem(a);
    }
  if (iter) LDC_FreeBer(iter, 0);
  // An entry with nothing recognisable is skipped without failing the load. The DN is fetched only
  // afterwards, so there is nothing to free here.
  if (values.empty()) return 0;
  char* dn = LDC_EntryDN(connection_, message);
  auto componentOf = [&](int32_t id) {
    std::string out;
    const char* type = LDIR_PrimaryAttributeName(server_, id);
    // The 0 keeps the types, so the wanted component can be found by name: with type "o",
    // "cn=Sales,o=Example" gives "Example".
    if (char** parts = dn && type ? LDC_SplitDN(dn, 0) : nullptr) {
      const size_t n = std::strlen(type);
      // Checking for '=' right after the type keeps "o" from matching "ou=Staff".
      for (char** p = parts; *p && out.empty(); ++p)
        if (strncasecmp(*p, type, n) == 0 && (*p)[n] == '=') out = *p + n + 1;
      LDC_FreeValues(parts);
    }
    return out;
  };
  auto has = [&](AB_AttribID id) {
    for (const AB_EntryValue& e : values)
      if (e.attrib == id) return true;
    return false;
  };
  if (!has(AB_attribCompanyName))
    if (std::string o = componentOf(5); !o.empty()) put(AB_attribCompanyName, o.c_str());
  // The given name falls back to the display name, and then to the name component of the DN.
  if (!has(AB_attribGivenName)) {
    if (fullName.empty()) fullName = componentOf(0);
    if (!fullName.empty()) put(AB_attribGivenName, fullName.c_str());
  }
  LDC_FreeMem(dn);
  AB_EntryValue cs{};
  cs.attrib = AB_attribWinCSID;
  cs.u.shortValue = targetCharset;
  values.insert(values.begin(), cs);
  uint32_t id = 0;
  const AB_Status st = AB_AddEntry(job->container, values.data(), static_cast<uint16_t>(values.size()), &id);
  // The union holds a number for these two ids, so freeing it as a string would be an error. The
  // strings are freed whether or not the add succeeded.
  for (AB_EntryValue& e : values)
    if (e.attrib != AB_attribWinCSID && e.attrib != AB_attribUseServer) std::free(e.u.string);
  return st == AB_SUCCESS ? 0 : -1;
}

// --- module routines ---------------------------------------------------------

namespace {

net_LdapConnectionData* HandlerOf(ConnectionEntry* e) { return static_cast<net_LdapConnectionData*>(e->protocolData); }

// Clears the pointer after the release, so a later process or interrupt call finds no handler and
// leaves it alone.
void EndHandler(ConnectionEntry* e) {
  if (net_LdapConnectionData* h = HandlerOf(e)) h->Release();
  e->protocolData = nullptr;
  e->localSource = 0;
}

const NetProtocolModule kLdapModule = {NET_LdapLoad, NET_LdapProcess, NET_LdapInterrupt, nullptr};

}  // namespace

// Returns 0 while the load is running and -1 when it is over, with the status set. Until
// protocolData is assigned, an early exit has to release the handler itself; after that EndHandler
// does it.
int NET_LdapLoad(ConnectionEntry* e) {
  e->busy = 1;
  e->socket = -1;
  e->connectSocket = -1;
  URLRecord* r = e->record;
  const int kind = NET_SchemeKind(r->address);
  net_LdapConnectionData* h = nullptr;
  if (kind == URL_LDAP || kind == URL_LDAPS) {
    h = NET_NewLdapLIHandler(e);
    if (!h) {
      // The handler made above is asked first. If it declines, an ordinary load becomes a page,
      // but methods 101 to 110 are refused as a bad address.
      if (r->method >= 101 && r->method <= 110) {
        e->status = -209;
        return -1;
      }
      h = new (std::nothrow) net_LdapToHtml(e);
    }
  } else if (kind == URL_ADDRESS_BOOK_LDAP) {
    h = new (std::nothrow) net_LdapToAddressBook(e);
  } else if (kind == URL_REPL_LDAP) {
    int status = 0;
    h = NET_NewLdapReplicator(e, &status);
    if (!h) {
      e->status = status;
      return -1;
    }
  } else if (kind == URL_QUERY_DSE_LDAP) {
    h = new (std::nothrow) net_LdapToHtml(e);
  } else {
    e->status = -209;
    return -1;
  }
  if (!h) {
    e->status = -207;
    return -1;
  }
  // Roaming requests check their own parsed address.
  if (h->Kind() != 4 && h->Kind() != 2 && NET_WorkingOffline()) {
    LdcUrlDesc* d = nullptr;
    // For kind 3 the first 8 characters, "addbook-", are skipped, so that "addbook-ldap:" parses
    // as "ldap:".
    const char* a = h->Kind() == 3 ? r->address + 8 : r->address;
    // Offline, only a directory on localhost is allowed. An address that does not parse counts as
    // remote and ends with -438.
    const bool local = LDC_ParseURL(a, &d) == 0 && d && d->lud_host && strcasecmp(d->lud_host, "localhost") == 0;
    if (d) LDC_FreeURLDesc(d);
    if (!local) {
      h->Release();
      e->status = -438;
      return -1;
    }
  }
  e->protocolData = h;
  e->localSource = 1;
  const int answer = h->Load();
  if (answer != 0) {
    e->status = answer;
    EndHandler(e);
    return -1;
  }
  return 0;
}

int NET_LdapProcess(ConnectionEntry* e) {
  net_LdapConnectionData* h = HandlerOf(e);
  if (!h) return -1;
  const int answer = h->ProcessResult();
  // Zero and positive answers other than NET_LDAP_DONE keep the load going. The done mark stays
  // internal: the entry's status becomes -1, while a failure stores its own code.
  if (answer >= 0 && answer != NET_LDAP_DONE) return 0;
  e->status = answer == NET_LDAP_DONE ? -1 : answer;
  EndHandler(e);
  return -1;
}

void NET_LdapInterrupt(ConnectionEntry* e, bool) {
  // The request is abandoned before the handler is released, while its connection still exists.
  // Releasing an unfinished page aborts its stream with -201, the same code the status gets.
  if (net_LdapConnectionData* h = HandlerOf(e)) h->Interrupt();
  EndHandler(e);
  e->status = -201;
}

void NET_RegisterLdapModule() {
  // One table serves all five schemes and NET_LdapLoad tells them apart, so a new scheme needs an
  // entry here and a branch there.
  for (int kind : {URL_LDAP, URL_LDAPS, URL_ADDRESS_BOOK_LDAP, URL_REPL_LDAP, URL_QUERY_DSE_LDAP})
    NET_SetProtocolModule(kind, &kLdapModule);
}
