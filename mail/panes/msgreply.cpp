// Composition URLs: the "mailto:" builder every pane composes through, and
// the reply URLs of a displayed message.
#include "mail/panes/msgreply.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csdoc.h"
#include "charset/csmail.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgpane.h"
#include "mail/store/msgaddr.h"
#include "mail/store/msglines.h"
#include "mime/mimehdrs.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

namespace {

// Takes over a malloc'd string and frees it; null becomes an empty string, so callers need only
// test for empty.
std::string Take(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

bool Present(const char* text) { return text && *text; }

}  // namespace

char* MSG_Pane::ComposeUrl(const char* to, const char* cc, const char* newsgroups, const char* subject,
                           const char* references, const char* attachment, const char* newsHost, bool encrypt,
                           bool sign) {
  // The user's own address is left out of "to" only when there is a cc, so a message to oneself
  // alone keeps its recipient. With own address M, to "M, A" and cc "A, B", the primary list
  // becomes A, the exclusion "M, A" and the copies B.
  std::string own = Take(MSG_OwnFullAddress());
  bool haveOwn = !own.empty();
  std::string primary;
  if (to) primary = Take(MSG_DropDuplicateAddresses(to, Present(cc) && haveOwn ? own.c_str() : nullptr, false));
  std::string copies;
  if (cc) {
    std::string exclusion = !primary.empty() && Present(cc) && haveOwn ? own + ", " + primary : primary;
    copies = Take(MSG_DropDuplicateAddresses(cc, exclusion.empty() ? nullptr : exclusion.c_str(), false));
  }
  // With nobody left in "to", the cc list takes its place. For to "M" and cc "M" the primary list
  // is empty, so nothing is excluded from cc and M ends up as "to".
  if (primary.empty() && !copies.empty()) primary.swap(copies);
  std::string url = "mailto:";
  bool first = true;
  // Values are escaped because a bare "&" inside one would read as the start of the next field.
  // The first field is joined with "?", later ones with "&".
  auto add = [&](const char* name, const std::string& value) {
    char* escaped = NET_PercentEncode(value.c_str(), 1);
    url += first ? "?" : "&";
    first = false;
    url += std::string(name) + "=" + (escaped ? escaped : "");
    free(escaped);
  };
  if (!primary.empty()) add("to", primary);
  if (!copies.empty()) add("cc", copies);
  // From here a field is left out only for a null pointer; an empty string still writes an empty
  // field. Callers therefore turn empty values into null.
  if (newsgroups) add("newsgroups", newsgroups);
  if (subject) add("subject", subject);
  if (references) add("references", references);
  if (attachment) add("attachment", attachment);
  if (newsHost) add("newshost", newsHost);
  if (encrypt) add("encrypt", "true");
  if (sign) add("sign", "true");
  // The caller frees the result, which is null when memory ran out; RunComposeUrl accepts that.
  return strdup(url.c_str());
}

// Gives the host and port, with "/secure" appended for a secure host, and an empty string for a
// folder that is not a newsgroup (kind 2) or has no host.
std::string MSG_Pane::NewsHostTextOf(MSG_FolderInfo* folder) {
  if (!folder || folder->FolderKind() != 2) return "";
  MSG_NewsHost* host = static_cast<MSG_FolderInfoNews*>(folder)->Host();
  if (!host) return "";
  std::string text = host->HostAndPort();
  if (host->IsSecure()) text += "/secure";
  return text;
}

MsgStatus MSG_Pane::ComposeToGroup(MSG_FolderInfo* folder) {
  if (!folder || folder->FolderKind() != 2 || !folder->FolderName()) return eNO_SUCH_FOLDER;
  const std::string host = NewsHostTextOf(folder);
  bool sign = false;
  PREF_ReadBool("mail.crypto_sign_outgoing_news", &sign);
  return RunComposeUrl(ComposeUrl(nullptr, nullptr, folder->FolderName(), nullptr, nullptr, nullptr,
                                  host.empty() ? nullptr : host.c_str(), false, sign));
}

// Takes over url and frees it on every path, so the result of ComposeUrl can be passed straight
// in. When RunUrl answers below zero, the record is still this function's to release.
MsgStatus MSG_Pane::RunComposeUrl(char* url) {
  URLRecord* record = url ? NET_AllocURLRecord(url, 2) : nullptr;
  free(url);
  if (!record) return eOUT_OF_MEMORY;
  record->internalLoad = 1;
  if (RunUrl(record, false) < 0) NET_ReleaseURLRecord(record);
  return eSUCCESS;
}

MSG_ReplyUrls::~MSG_ReplyUrls() {
  free(toSender);
  free(toAll);
  free(postReply);
  free(postAndMailReply);
}

// Expects a fresh out, since its fields are assigned without freeing older values. A null
// argument, or a message with neither sender, groups nor recipients, gives 0 and leaves out
// untouched.
int MSG_BuildReplyUrls(MSG_Pane* pane, MimeHeaderSet* headers, const char* newsHost, bool encrypt, bool sign,
                       MSG_ReplyUrls* out) {
  if (!pane || !headers || !out) return 0;
  int charset = I18N_WindowCharsetOrDefault(pane->WindowContext());
  auto decoded = [&](const char* name, bool all, bool addresses) {
    std::string raw = Take(MimeHeaderSet_Lookup(headers, name, false, all));
    if (raw.empty()) return raw;
    char* d =
        addresses ? MSG_DecodeAddressHeader(raw.c_str(), charset) : I18N_DecodeHeaderText(raw.c_str(), charset, false);
    // A header that cannot be decoded is used as it came.
    return d ? Take(d) : raw;
  };
  std::string from = decoded("From", false, true);
  std::string replyTo = decoded("Reply-To", false, true);
  std::string subject = decoded("Subject", false, false);
  std::string to = decoded("To", true, true);
  std::string cc = decoded("CC", true, true);
  std::string newsgroups = Take(MimeHeaderSet_Lookup(headers, "Newsgroups", false, true));
  std::string followupTo = Take(MimeHeaderSet_Lookup(headers, "Followup-To", false, true));
  std::string references = Take(MimeHeaderSet_Lookup(headers, "References", false, true));
  std::string messageId = Take(MimeHeaderSet_Lookup(headers, "Message-ID", false, false));
  if (!replyTo.empty()) from = replyTo;
  if (!followupTo.empty()) newsgroups = followupTo;

  std::string recipients = to.empty() ? cc : cc.empty() ? to : to + ", " + cc;
  // The reply's references are the message's own followed by its Message-ID: "<a> <b>" and "<c>"
  // give "<a> <b> <c>". Either one alone is used when the other is missing.
  std::string refs = references.empty() ? messageId : messageId.empty() ? references : references + " " + messageId;
  if (from.empty() && newsgroups.empty() && recipients.empty()) return 0;
  const char* s = subject.c_str();
  int32_t length = static_cast<int32_t>(subject.size());
  // Moves s and length past an existing prefix inside subject, so "Re: lunch" is answered as "Re:
  // lunch" and not "Re: Re: lunch". The pointer is good only while subject is unchanged.
  MSG_StripRe(&s, &length);
  std::string re = "Re: " + std::string(s, static_cast<size_t>(length));
  char* unfolded = strdup(re.c_str());
  if (!unfolded) return -207;
  re = Take(MIME_UnfoldHeaderValue(unfolded));
  const char* ref = refs.empty() ? nullptr : refs.c_str();

  if (!from.empty())
    out->toSender = pane->ComposeUrl(from.c_str(), nullptr, nullptr, re.c_str(), ref, nullptr, newsHost, encrypt, sign);
  // To and CC together go in as cc; ComposeUrl then drops the sender and the user from them, or
  // moves them to "to" when there is no sender.
  if (!from.empty() || !recipients.empty())
    out->toAll =
        pane->ComposeUrl(from.empty() ? nullptr : from.c_str(), recipients.empty() ? nullptr : recipients.c_str(),
                         nullptr, re.c_str(), ref, nullptr, newsHost, encrypt, sign);
  bool poster = strcasecmp(newsgroups.c_str(), "poster") == 0;
  if (!newsgroups.empty()) {
    // A copy, not the same pointer, because ~MSG_ReplyUrls frees each field separately. Without a
    // sender there is nothing to copy and the reply stays null.
    if (poster) out->postReply = out->toSender ? strdup(out->toSender) : nullptr;
    else
      out->postReply =
          pane->ComposeUrl(nullptr, nullptr, newsgroups.c_str(), re.c_str(), ref, nullptr, newsHost, encrypt, sign);
  }
  // Outside newsgroups, or when follow-ups go to "poster", nothing can be posted, so this reply is
  // a copy of the one to the sender.
  if (!from.empty() || !newsgroups.empty()) {
    if (!newsgroups.empty() && !poster)
      out->postAndMailReply = pane->ComposeUrl(from.empty() ? nullptr : from.c_str(), nullptr, newsgroups.c_str(),
                                               re.c_str(), ref, nullptr, newsHost, encrypt, sign);
    else out->postAndMailReply = out->toSender ? strdup(out->toSender) : nullptr;
  }
  return 0;
}
