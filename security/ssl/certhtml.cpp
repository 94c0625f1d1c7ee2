// Certificates as HTML fragments for the security pages: owner and issuer
// (with optional logos), serial number, validity, MISSI clearance and
// privileges, MD5 fingerprint and comment. Every text taken from a
// certificate is escaped, so a name or comment cannot close the markup
// around it; the nickname in logo addresses is URL-encoded.
#include <cstring>
#include <string>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/ssl/secname.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secoid.h"

namespace {
// Turns a certificate into one heap-allocated HTML fragment and supplies the smaller text makers
// it is built from. SCERT_FormatHtml gathers the names, serial number, dates, fingerprint,
// optional key privileges and comment as strings, places them between fixed markup and joins the
// pieces. The helpers return SMEM heap text, which Text converts to std::string and frees at once.
// The comment may come from a notice callback kept in the two globals here, so that callback has
// to be set before formatting to have an effect.
SecCertNoticeFn gNotice = nullptr;
// Passed back unchanged as the callback's last argument, so whatever it points to must stay valid
// while the callback is set.
void* gNoticeArg = nullptr;

// Copies the terminator as well, and the caller frees the result with SMEM_Free.
char* Heap(const std::string& s) {
  char* p = static_cast<char*>(SMEM_Alloc(s.size() + 1));
  if (!p) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Each input character is handled once, so the ampersands that the replacements introduce aren't
// escaped again. Calling it on text already escaped would double the escapes.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UrlEncode(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char shifted right would index before kHex. Byte 0xE9
  // gives indexes 14 and 9, hence %E9.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The contents of an attribute value's DER (any tag).
std::string ValueText(const SecDatum& der) {
  if (der.len < 2) return {};
  uint32_t hs = 2, cl = der.data[1];
  // In the long form the low seven bits count the length bytes that follow. For 82 01 00, n is 2,
  // cl becomes 256 and hs becomes 4.
  if (cl & 0x80) {
    uint32_t n = cl & 0x7f;
    // A zero count is the indefinite form, which DER forbids. The limit of three bytes keeps cl
    // below 2^24, so hs + cl can't overflow in the check further down.
    if (!n || n > 3 || der.len < 2 + n) return {};
    cl = 0;
    for (uint32_t i = 0; i < n; i++) cl = (cl << 8) | der.data[2 + i];
    hs += n;
  }
  if (hs + cl > der.len) return {};
  return std::string(reinterpret_cast<char*>(der.data + hs), cl);
}

bool HasExtension(SecCertificate* cert, int tag) {
  const SecOidRow* row = SOID_RowByTag(tag);
  return row && SEXT_Find(cert->extensions, &row->oid) != nullptr;
}

// Takes ownership of the heap text, so the argument must not be used afterwards. A null becomes an
// empty string, which is how a failed or absent field ends up blank.
std::string Text(char* heap) {
  std::string s = heap ? heap : "";
  SMEM_Free(heap);
  return s;
}

// Only the presence of the extension is checked. The address carries the nickname, so whatever
// serves it has to find the certificate by that name.
std::string Logo(SecCertificate* cert, int tag, const char* kind, bool logos) {
  if (!logos || !cert->nickname || !HasExtension(cert, tag)) return {};
  return std::string("<img src=\"about:security?") + kind + "=" + UrlEncode(cert->nickname) + "\">";
}

bool IsMissi(SecCertificate* cert) {
  int tag = SOID_AlgorithmTag(&cert->spki.algorithm);
  return tag == 52 || tag == 54;
}
}  // namespace

// An empty item reads as "00" instead of vanishing. With colons the bytes 0A FF give "0A:FF",
// without them "0AFF".
char* SCERT_HexText(const SecDatum* item, int colons) {
  static const char kHex[] = "0123456789ABCDEF";
  if (!item || !item->len) return Heap("00");
  std::string s;
  for (uint32_t i = 0; i < item->len; i++) {
    if (i && colons) s += ':';
    s += kHex[item->data[i] >> 4];
    s += kHex[item->data[i] & 15];
  }
  return Heap(s);
}

char* SCERT_JoinTexts(const char* const* texts) {
  std::string s;
  for (int i = 0; texts && texts[i]; i++) s += texts[i];
  return Heap(s);
}

char* SNAME_ToHtml(const SecName* name) {
  std::string cn, mail, org, loc, state, country;
  std::vector<std::string> units;
  for (int r = 0; name && name->rdns && name->rdns[r]; r++)
    for (int a = 0; name->rdns[r][a]; a++) {
      const SecAva* ava = name->rdns[r][a];
      std::string v = Escape(ValueText(ava->value));
      // For every type except the units a later value replaces an earlier one, and the two mail
      // tags share one slot, so the last of either wins.
      switch (SOID_TagOf(&ava->type)) {
        case SOID_X520_COMMON_NAME: cn = v; break;
        case SOID_PKCS9_EMAIL_ADDRESS:
        case 94: mail = v; break;
        case 46:
          // Units past the twentieth are dropped, which bounds the output for a name stuffed with
          // them.
          if (units.size() < 20) units.push_back(v);
          break;
        case 45: org = v; break;
        case 43: loc = v; break;
        case 44: state = v; break;
        case 42: country = v; break;
        default: break;
      }
    }
  std::string out;
  if (!cn.empty()) out += cn + "<br>";
  if (!mail.empty()) out += mail + "<br>";
  // Units print in reverse of their encoded order, so A then B comes out as B, A. The test reads i
  // before decrementing it, which lets an unsigned index stop at zero.
  for (size_t i = units.size(); i-- > 0;) out += units[i] + "<br>";
  if (!org.empty()) out += org + "<br>";
  std::string place;
  // Empty parts are skipped before a comma is added, so a name with only state and country gives
  // "state, country" with no stray separator.
  for (const std::string* p : {&loc, &state, &country}) {
    if (p->empty()) continue;
    if (!place.empty()) place += ", ";
    place += *p;
  }
  if (!place.empty()) out += place + "<br>";
  return Heap(out);
}

// Tests the levels in table order and returns the first hit, so 0x0C, which has two level bits
// set, reads "Top Secret". A missing item counts as 0 and gives "None".
char* SCERT_ClearanceText(const SecDatum* item) {
  uint8_t b = item && item->len ? item->data[0] : 0;
  static const struct {
    uint8_t bit;
    const char* text;
  } kLevels[] = {
      {0x04, "Top Secret"}, {0x08, "Secret"}, {0x10, "Confidential"}, {0x20, "Sensitive"}, {0x40, "Unclassified"}};
  for (const auto& l : kLevels)
    if (b & l.bit) return Heap(l.text);
  return Heap("None");
}

char* SCERT_KeaPrivilegeText(const SecDatum* item) {
  uint8_t b = item && item->len ? item->data[0] : 0;
  // 0x78 is the union of the four bits in the table and must change along with it, or the result
  // could be an empty string. A byte of 0x50 gives "Critical/Flash, Routine/Deferred".
  if (!(b & 0x78)) return Heap("None");
  static const struct {
    uint8_t bit;
    const char* text;
  } kBits[] = {
      {0x40, "Critical/Flash"}, {0x20, "Immediate/Priority"}, {0x10, "Routine/Deferred"}, {0x08, "Rekey Agent"}};
  std::string s;
  for (const auto& k : kBits) {
    if (!(b & k.bit)) continue;
    if (!s.empty()) s += ", ";
    s += k.text;
  }
  return Heap(s);
}

char* SCERT_DssPrivilegeText(const SecDatum* item) {
  uint8_t b = item && item->len ? item->data[0] : 0;
  // 0x7E covers exactly the six table bits. The bits 0x80 and 0x01 alone therefore still read as
  // "Signing Only".
  if (!(b & 0x7E)) return Heap("Signing Only");
  static const struct {
    uint8_t bit;
    const char* text;
  } kBits[] = {{0x40, "Organizational Releaser"},        {0x20, "Policy Creation Authority"},
               {0x10, "Certificate Authority"},          {0x08, "Local Managment Authority"},
               {0x04, "Configuration Vector Authority"}, {0x02, "No Signature Capability"}};
  std::string s;
  for (const auto& k : kBits) {
    if (!(b & k.bit)) continue;
    if (!s.empty()) s += ",";
    s += k.text;
  }
  return Heap(s);
}

void SCERT_SetNoticeCallback(SecCertNoticeFn fn, void* arg) {
  gNotice = fn;
  gNoticeArg = arg;
}

// Tries the user notice of a policy first, with the callback's texts ahead of the notice's own,
// and then the text extension. Null means that no source gave any text. The result isn't escaped,
// so SCERT_FormatHtml does that when it inserts it.
char* SCERT_Comment(SecCertificate* cert) {
  if (!cert) return nullptr;
  std::string text;
  SecDatum value = {};
  if (SEXT_GetValueByTag(cert->extensions, 84, &value) == 0) {
    if (SecPolicies* policies = SEXT_DecodePolicies(&value)) {
      // The search ends at the first policy that yields text, and later ones aren't read.
      for (int i = 0; text.empty() && policies->policies && policies->policies[i]; i++) {
        SecPolicyInfo* p = policies->policies[i];
        if (p->tag != 122) continue;
        for (int q = 0; p->qualifiers && p->qualifiers[q]; q++) {
          if (p->qualifiers[q]->tag != 124) continue;
          if (SecUserNotice* notice = SEXT_DecodeUserNotice(&p->qualifiers[q]->der)) {
            if (gNotice && notice->noticeNumbers) {
              std::string org = ValueText(notice->organization);
              for (int n = 0; notice->noticeNumbers[n]; n++) {
                // The callback hands over ownership of its text, which must come from the SMEM
                // allocator because it is freed below. Null means it has nothing for that number.
                char* t = gNotice(org.c_str(), SDER_GetInt(notice->noticeNumbers[n]), gNoticeArg);
                if (!t) continue;
                if (!text.empty()) text += '\n';
                text += t;
                SMEM_Free(t);
              }
            }
            // Only a VisibleString explicit text.
            if (text.empty() && notice->explicitText.len && notice->explicitText.data[0] == 0x1a)
              text = ValueText(notice->explicitText);
            SPOOL_Free(notice->pool);
          }
          // Only the first qualifier with this tag is considered in each policy, even when it
          // yields no text.
          break;
        }
      }
      SPOOL_Free(policies->pool);
    }
    // The value can go only after the policies are finished with, since the qualifiers' der
    // pointers lead into its bytes.
    SDATUM_Release(&value, 0);
  }
  if (text.empty()) text = Text(SCERT_GetExtensionText(cert, 73));
  if (text.empty()) return nullptr;
  // Lines past 54 characters break at their last space.
  size_t lineStart = 0, lastSpace = std::string::npos;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n') {
      lineStart = i + 1;
      lastSpace = std::string::npos;
      continue;
    }
    if (text[i] == ' ') lastSpace = i;
    // With a line starting at 0 and its last space at 50, i reaching 55 turns that space into a
    // line break and the next line starts at 51. A longer run without spaces is left whole.
    if (i - lineStart > 54 && lastSpace != std::string::npos && lastSpace >= lineStart) {
      text[lastSpace] = '\n';
      lineStart = lastSpace + 1;
      // No space can lie between the break and i, because lastSpace was the latest one seen, so
      // nothing is forgotten here.
      lastSpace = std::string::npos;
    }
  }
  return Heap(text);
}

char* SCERT_FormatHtml(SecCertificate* cert, int logos, int issuer) {
  if (!cert) return nullptr;
  std::string subject = Text(SNAME_ToHtml(&cert->subject));
  std::string server = Text(SCERT_GetExtensionText(cert, 72));
  // The subject from SNAME_ToHtml is already escaped, so only the server text is escaped before
  // the two are joined.
  if (!server.empty()) subject = Escape(server) + "<br>" + subject;
  std::string serial = Text(SCERT_HexText(&cert->serialNumber, 1));
  std::string from = Text(SDER_TimeToDayText(&cert->validity.notBefore));
  std::string to = Text(SDER_TimeToDayText(&cert->validity.notAfter));
  uint8_t md5[16];
  SecDatum fp = {0, md5, 16};
  std::string fingerprint;
  // If hashing fails, md5 is never read and the fingerprint cell stays blank.
  if (SCRY_Md5Buffer(md5, cert->derCert.data, cert->derCert.len) == 0) fingerprint = Text(SCERT_HexText(&fp, 1));
  std::string missi[8];
  if (IsMissi(cert)) {
    SecPublicKey* key = SKEY_PublicKeyOfCert(cert);
    if (key && key->keyType == SKEY_KEA_KEY) {
      auto& f = key->u.fortezza;
      uint8_t kmid[8];
      for (int i = 0; i < 4; i++) {
        // Writes each 32-bit half with its high byte first, so a keyId[0] of 0x01020304 fills kmid
        // with 01 02 03 04 and the hex text reads in the same order as the number.
        kmid[i] = uint8_t(f.keyId[0] >> (24 - 8 * i));
        kmid[4 + i] = uint8_t(f.keyId[1] >> (24 - 8 * i));
      }
      SecDatum k = {0, kmid, 8};
      // Also closes the bold that the validity line opened. When this block is skipped, missi[7]
      // supplies that closing tag instead.
      missi[0] = "</b><br><b>Clearance:</b>";
      missi[1] = Text(SCERT_ClearanceText(&f.clearance));
      missi[2] = "<br><b>DSS Privileges:</b>";
      missi[3] = Text(SCERT_DssPrivilegeText(&f.dssPrivileges));
      missi[4] = "<br><b>KEA Privileges:</b>";
      missi[5] = Text(SCERT_KeaPrivilegeText(&f.keaPrivileges));
      missi[6] = "<br><b>KMID:</b>";
      missi[7] = Text(SCERT_HexText(&k, 0));
    }
    // f refers to memory inside the key, so the key is freed only after all the privilege texts
    // have been made.
    if (key) SKEY_FreePublicKey(key);
  }
  if (missi[7].empty()) missi[7] = "</b>";
  std::string comment = Text(SCERT_Comment(cert));
  std::string subjectLogo = Logo(cert, 60, "subject-logo", logos != 0);
  std::string issuerLogo = Logo(cert, 59, "issuer-logo", logos != 0);
  // Only the value 1 shows the issuer's name. Any other value leaves the cell empty while its
  // heading is still printed.
  std::string issuerHtml = issuer == 1 ? Text(SNAME_ToHtml(&cert->issuer)) : std::string();
  std::string pieces[] = {
      "<table border=0 cellspacing=0 cellpadding=0><tr><td valign=top><font size=2><b>This Certificate belongs "
      "to:</b><br><table border=0 cellspacing=0 cellpadding=0><tr><td>",
      subjectLogo,
      "</td><td width=10> </td><td><font size=2>",
      subject,
      "</td></tr></table></font></td><td width=20> </td><td valign=top><font size=2><b>This Certificate was issued "
      "by:</b><br><table border=0 cellspacing=0 cellpadding=0><tr><td>",
      issuerLogo,
      "</td><td width=10> </td><td><font size=2>",
      issuerHtml,
      "</td></tr></table></font></td></tr></table><div><b>Serial Number:</b> ",
      serial,
      "<br><b>This Certificate is valid from ",
      from,
      " to ",
      to,
      missi[0],
      missi[1],
      missi[2],
      missi[3],
      missi[4],
      missi[5],
      missi[6],
      missi[7],
      "<br><b>Certificate Fingerprint:</b></div><table border=0 cellspacing=0 cellpadding=0><tr><td width=10> "
      "</td><td><font size=2>",
      fingerprint,
      "</td></tr></table>",
      comment.empty() ? std::string()
                      : "<div><b>Comment:</b><table border=0 cellspacing=0 cellpadding=0><tr><td width=10> "
                        "</td><td><font size=3><textarea name=foobar rows=4 cols=50 onfocus=\"this.blur()\">" +
                            Escape(comment) + "</textarea></font></td></tr></table></div>",
  };
  std::vector<const char*> list;
  // These pointers lead into the strings of pieces, so the loop must take references and pieces
  // must stay unchanged until the join has copied the text.
  for (const std::string& p : pieces) list.push_back(p.c_str());
  list.push_back(nullptr);
  return SCERT_JoinTexts(list.data());
}
