// Questions about the message a window displays: a part's file name or
// type by its part URL (asked of the window, then of every other window),
// whether the message has an HTML body, its attachments, and the
// attachment-pane link. Also the windows' displayed-message records
// themselves, and their release.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "mail/protocols/mpservices.h"
#include "mime/mimedisp.h"
#include "net/diskcache.h"
#include "net/neturl.h"
#include "net/protocols/internalurl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"

namespace {

// Keeps one record per window of the message it displays and answers questions from the object
// tree in that record. A part URL is first matched against the record's own URL and turned into an
// address within the displayed tree; then a function on the tree looks up the name, type or
// security state. If the given window has no answer, the others are tried. The attachment count
// and list step through wrapper objects first and must agree on which child is the body. The map
// holds raw pointers, so a record lasts until MIME_ForgetDisplayedMessage removes and frees it.
std::unordered_map<ViewContext*, MimeDisplayedMessage*>& Records() {
  static std::unordered_map<ViewContext*, MimeDisplayedMessage*> records;
  return records;
}
ViewContext* currentContext = nullptr;

// Two nulls are not the same here: a missing type never matches.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// The value of the part query ("?part=", else "&part=", exact case) after
// `from`, or false when there is none.
bool PartQuery(const std::string& url, size_t from, std::string* value) {
  size_t at = url.find("?part=", from);
  if (at == std::string::npos) at = url.find("&part=", from);
  if (at == std::string::npos) return false;
  size_t start = at + 6;
  size_t end = url.find_first_of("?&", start);
  *value = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

// The part address the asked URL names within the message the record
// displays, relative to the displayed part; false when it names none there.
bool RelatePartUrl(const MimeDisplayedMessage* shown, const char* asked, std::string* address) {
  // A record may exist before its tree or address is set; such a window cannot answer.
  if (!shown || !shown->root || !shown->address || !asked) return false;
  std::string a = asked, d = shown->address;
  // The whole address but the part value must agree: the query also names
  // the message (a mailbox: "?id="), so a part of another message in the
  // same folder is not this one's.
  char* askedMessage = MIME_PartUrl(asked, "", false);
  // Putting an empty part value into both URLs leaves them equal exactly when the rest agrees:
  // "?id=5&part=1.2" and "?id=5&part=3" both turn into "?id=5&part=".
  char* shownMessage = MIME_PartUrl(shown->address, "", false);
  bool same = askedMessage && shownMessage && !strcmp(askedMessage, shownMessage);
  free(askedMessage);
  free(shownMessage);
  if (!same) return false;
  // An asked URL without a part query gets an empty one in the comparison above and may pass it,
  // so it is turned away here.
  if (!PartQuery(a, 0, address)) return false;
  size_t q = d.find('?');
  std::string displayedPart;
  // The tree's root may itself be a part of a larger message. If "1.2" is displayed and "1.2.3" is
  // asked for, the tree knows that part as "3". The dot in the prefix keeps "1.25" from being
  // taken for a child of "1.2".
  if (q != std::string::npos && PartQuery(d, q, &displayedPart) && !displayedPart.empty()) {
    std::string prefix = displayedPart + ".";
    if (address->compare(0, prefix.size(), prefix) == 0) address->erase(0, prefix.size());
  }
  return true;
}

using PartQuestion = char* (*)(const char* address, MimeObject* root);

// Looks up the record without creating one, which matters because AskEachWindow may be iterating
// over the record map at that moment and an insertion could invalidate its iterator.
char* AskWindow(ViewContext* context, const char* url, PartQuestion question) {
  std::string address;
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(context, false);
  if (!RelatePartUrl(shown, url, &address)) return nullptr;
  return question(address.c_str(), shown->root);
}

// The given window, then every other in the global list; `ask` answers
// true to stop.
template <class Ask>
bool AskEachWindow(ViewContext* context, Ask ask) {
  // The caller's own window goes first, so its answer wins when several windows show the same
  // message. A null context skips this step.
  if (context && ask(context)) return true;
  XPObjectList* all = XP_AllContextsList();
  // The walk starts at the node after the list head.
  for (XPObjectList* node = all ? all->next : nullptr; node; node = node->next) {
    auto* other = static_cast<ViewContext*>(node->object);
    if (other != context && ask(other)) return true;
  }
  // Windows not on the global list (tests, hidden contexts) still answer.
  for (auto& [window, record] : Records()) {
    // Skips windows already asked above, so no window is asked twice.
    if (window == context || (all && XP_IsContextRegistered(window))) continue;
    if (ask(window)) return true;
  }
  return false;
}

char* AskWindows(ViewContext* context, const char* url, PartQuestion question) {
  char* answer = nullptr;
  // A window that shows the message but has no name or type for the part returns null too, and the
  // search goes on.
  AskEachWindow(context, [&](ViewContext* window) { return (answer = AskWindow(window, url, question)) != nullptr; });
  return answer;
}

// Searches depth first in child order, so the result is the HTML part that comes earliest in the
// message.
MimeObject* FirstHtml(MimeObject* obj) {
  if (!obj) return nullptr;
  if (MIME_IsA(obj, &mimeInlineTextHTMLClass)) return obj;
  if (!MIME_IsA(obj, &mimeContainerClass)) return nullptr;
  auto* c = static_cast<MimeContainer*>(obj);
  for (int32_t k = 0; k < c->child_count; ++k)
    if (MimeObject* hit = FirstHtml(c->children[k])) return hit;
  return nullptr;
}

// The cast is unchecked: callers must first make sure that obj is a container. Null stands for no
// children as well as for several.
MimeObject* OnlyChild(MimeObject* obj) {
  auto* c = static_cast<MimeContainer*>(obj);
  return c->child_count == 1 ? c->children[0] : nullptr;
}

// A signature this library cannot check (another protocol or digest) leaves
// multipart/signed as a plain multipart: its first part is the content.
MimeObject* SignedContent(MimeObject* obj) {
  if (MIME_IsA(obj, &mimeMultipartSignedClass)) return OnlyChild(obj);
  // The cast comes before the class test, but c is read only after the test has shown obj to be a
  // multipart.
  auto* c = static_cast<MimeContainer*>(obj);
  if (MIME_IsA(obj, &mimeMultipartClass) && obj->content_type && Same(obj->content_type, "multipart/signed") &&
      c->child_count >= 1)
    return c->children[0];
  return nullptr;
}

// The object whose children are the message's parts: messages with one
// child and signed wrappers with their one shown body are stepped through,
// then encrypted layers (and signed ones inside them).
MimeObject* Unwrap(MimeObject* obj) {
  // For a message holding a signed wrapper around a multipart with a text and a PDF, this goes
  // from message to wrapper to the inner multipart and stops there. For a message with a lone text
  // body it ends at that text, which is no container and so has no attachments.
  while (obj && MIME_IsA(obj, &mimeMessageClass) && OnlyChild(obj)) {
    obj = OnlyChild(obj);
    while (MimeObject* content = SignedContent(obj)) obj = content;
  }
  while (obj && (MIME_IsA(obj, &mimeEncryptedClass) || MIME_IsA(obj, &mimeMultipartSignedClass)) && OnlyChild(obj))
    obj = OnlyChild(obj);
  return obj;
}

// strdup must not be given null, and the header fields copied with this may be missing.
char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

}  // namespace

// --- displayed-message records ----------------------------------------------

MimeDisplayedMessage* MIME_DisplayedMessageOf(ViewContext* context, bool create) {
  // Returns null for a null context, for a window without a record when create is false, and when
  // memory runs out. A new record is zero-filled, so its pointers start out null.
  if (!context) return nullptr;
  auto& records = Records();
  auto it = records.find(context);
  if (it != records.end()) return it->second;
  if (!create) return nullptr;
  auto* record = static_cast<MimeDisplayedMessage*>(calloc(1, sizeof(MimeDisplayedMessage)));
  if (record) records[context] = record;
  return record;
}

ViewContext* MIME_CurrentDisplayContext() { return currentContext; }
void MIME_SetCurrentDisplayContext(ViewContext* context) { currentContext = context; }

void MIME_FreeTreeAndOptions(MimeObject* root) {
  if (!root) return;
  // The options hang off the root, so the pointer has to be fetched before the tree is freed. The
  // options and their strings are then released here, separately from the tree.
  MimeViewOptions* o = root->options;
  MIME_FreeObject(root);
  if (!o) return;
  free(o->part_wanted);
  free(o->default_charset);
  free(o->override_charset);
  free(o->message_url);
  free(o);
}

void MIME_FreeCollapse(ViewContext* context, MimeDisplayedMessage* record) {
  if (!record || !record->collapse) return;
  // The callback is registered under the function and the window together, so both are needed to
  // remove it. Setting collapse to null afterwards makes a second call harmless.
  NET_UnregisterCallbackURL(MIME_ToggleRecipients, context);
  free(record->collapse->message_url);
  free(record->collapse->callback_url);
  free(record->collapse);
  record->collapse = nullptr;
}

void MIME_ForgetDisplayedMessage(ViewContext* context) {
  if (!context) return;
  // The header charset text belongs to the window rather than the record, so it goes even when
  // there is no record.
  free(context->charset.headerCharsetText);
  context->charset.headerCharsetText = nullptr;
  auto& records = Records();
  auto it = records.find(context);
  if (it == records.end()) return;
  MimeDisplayedMessage* record = it->second;
  // Taking the record out of the map first means that a lookup made while its contents are being
  // freed finds nothing instead of a half-freed record.
  records.erase(it);
  // A tree still being parsed belongs to its converter, which frees it when
  // it finds that the window no longer holds it.
  if (record->root && record->root->parsed) MIME_FreeTreeAndOptions(record->root);
  free(record->address);
  if (record->pinned_address) {
    // The cache is addressed through a URL record, so a temporary one is made just to lift the
    // pin. If that allocation fails, the address is still freed.
    if (URLRecord* pinned = NET_AllocURLRecord(record->pinned_address, 0)) {
      NET_PinCachedCopy(pinned, false);
      NET_ReleaseURLRecord(pinned);
    }
    free(record->pinned_address);
  }
  MIME_FreeCollapse(context, record);
  free(record);
  // Otherwise MIME_CurrentDisplayContext would go on naming a window whose record is gone.
  if (currentContext == context) currentContext = nullptr;
}

// Runs when the recipients link is followed, with the window as closure. It flips the flag in the
// record and then loads the message again so that it is drawn in the new state. Without a message
// URL the flag changes but nothing reloads.
void MIME_ToggleRecipients(void* closure, const char*, URLRecord*) {
  auto* context = static_cast<ViewContext*>(closure);
  MimeDisplayedMessage* record = MIME_DisplayedMessageOf(context, false);
  if (!record || !record->collapse) return;
  record->collapse->collapsed = !record->collapse->collapsed;
  if (!record->collapse->message_url) return;
  URLRecord* reload = NET_AllocURLRecord(record->collapse->message_url, 0);
  if (!reload) return;
  FE_OpenURLInContext(context, reload);
  NET_ReleaseURLRecord(reload);
}

// --- queries ----------------------------------------------------------------

char* MIME_FileNameOfContextPartUrl(ViewContext* context, const char* partUrl) {
  // The name is heap memory that the caller frees.
  return AskWindows(context, partUrl, MIME_PartFileName);
}

// With no window to prefer, the windows are asked in list order.
char* MIME_FileNameOfPartUrl(const char* partUrl) { return AskWindows(nullptr, partUrl, MIME_PartFileName); }

char* MIME_ContentTypeOfPartUrl(ViewContext* context, const char* partUrl) {
  return AskWindows(context, partUrl, MIME_PartContentType);
}

void MIME_SecurityOfPartUrl(ViewContext* context, const char* partUrl, void** encryptedInfo, void** signedInfo,
                            char** sender, int32_t* decodeStatus, int32_t* verifyStatus) {
  // The results are cleared up front, so a caller sees null and 0 if no window knows the part.
  // Every output pointer may be null.
  if (encryptedInfo) *encryptedInfo = nullptr;
  if (signedInfo) *signedInfo = nullptr;
  if (sender) *sender = nullptr;
  if (decodeStatus) *decodeStatus = 0;
  if (verifyStatus) *verifyStatus = 0;
  AskEachWindow(context, [&](ViewContext* window) {
    std::string address;
    MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(window, false);
    if (!RelatePartUrl(shown, partUrl, &address)) return false;
    SecPkcs7Info* encrypted = nullptr;
    SecPkcs7Info* signedLayer = nullptr;
    char* who = nullptr;
    int32_t decoded = 0, verified = 0;
    // The sender is requested only when the caller wants it, so no string is made that nobody
    // would free.
    MIME_PartSecurity(address.c_str(), shown->root, &encrypted, &signedLayer, sender ? &who : nullptr, &decoded,
                      &verified);
    // A window that finds neither layer does not end the search. Its sender string is dropped
    // here, since the next window starts with a fresh one.
    if (!encrypted && !signedLayer) {
      free(who);
      return false;
    }
    if (encryptedInfo) *encryptedInfo = encrypted;
    if (signedInfo) *signedInfo = signedLayer;
    if (sender) *sender = who;
    if (decodeStatus) *decodeStatus = decoded;
    if (verifyStatus) *verifyStatus = verified;
    return true;
  });
}

bool MIME_DisplayedHasHtml(ViewContext* context) {
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(context, false);
  return shown && FirstHtml(shown->root);
}

char* MIME_DisplayedHtmlPart(ViewContext* context) {
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(context, false);
  MimeObject* html = shown ? FirstHtml(shown->root) : nullptr;
  // The address counts from the displayed root, and the caller frees it. It is "0" when the root
  // itself is the HTML part.
  return html ? MIME_PartAddress(html) : nullptr;
}

// Decides whether the first child is the message text rather than an attachment. Related and
// alternative multiparts are reported through the flag, because their children are pieces or
// versions of one body.
bool MIME_FirstChildIsBody(MimeObject* obj, bool* relatedOrAlternative) {
  if (relatedOrAlternative) *relatedOrAlternative = false;
  if (!obj || !MIME_IsA(obj, &mimeContainerClass)) return false;
  if (MIME_IsA(obj, &mimeMultipartRelatedClass) || MIME_IsA(obj, &mimeMultipartAlternativeClass)) {
    if (relatedOrAlternative) *relatedOrAlternative = true;
    return false;
  }
  auto* c = static_cast<MimeContainer*>(obj);
  if (c->child_count < 1 || !c->children[0]) return false;
  MimeObject* first = c->children[0];
  if (first->headers) {
    // Any Content-Disposition, even "inline", makes the first child count as an attachment; only
    // its presence matters, not its value.
    char* disposition = MimeHeaderSet_Lookup(first->headers, "Content-Disposition", false, false);
    free(disposition);
    if (disposition) return false;
  }
  // A part without a type is plain text by the MIME default.
  const char* type = first->content_type ? first->content_type : "text/plain";
  for (const char* body : {"text/plain", "text/html", "text/mdl", "multipart/alternative", "multipart/related",
                           "message/news", "message/rfc822"})
    if (Same(type, body)) return true;
  return false;
}

int32_t MIME_AttachmentCount(ViewContext* context) {
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(context, false);
  MimeObject* obj = shown ? Unwrap(shown->root) : nullptr;
  if (!obj || !MIME_IsA(obj, &mimeContainerClass)) return 0;
  bool relatedOrAlternative = false;
  bool firstIsBody = MIME_FirstChildIsBody(obj, &relatedOrAlternative);
  if (relatedOrAlternative) return 0;
  int32_t count = static_cast<MimeContainer*>(obj)->child_count;
  // In a mixed multipart of text, PDF and image, the text is the body, so 3 children give 2
  // attachments. If the first child is not a body, all 3 count.
  return firstIsBody ? count - 1 : count;
}

int MIME_AttachmentList(ViewContext* context, MimeAttachmentData** out) {
  *out = nullptr;
  int32_t count = MIME_AttachmentCount(context);
  if (count <= 0) return 0;
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(context, false);
  auto* c = static_cast<MimeContainer*>(Unwrap(shown->root));
  // The extra zero-filled entry ends the list: its null url is what MIME_FreeAttachmentList stops
  // at.
  auto* list = static_cast<MimeAttachmentData*>(calloc(static_cast<size_t>(count) + 1, sizeof(MimeAttachmentData)));
  if (!list) return -207;
  *out = list;
  MimeViewOptions* o = shown->root->options;
  // The same test as in MIME_AttachmentCount, so the children from here on match the counted
  // entries.
  int32_t first = MIME_FirstChildIsBody(c, nullptr) ? 1 : 0;
  for (int32_t k = first, n = 0; k < c->child_count && n < count; ++k, ++n) {
    MimeObject* child = c->children[k];
    MimeAttachmentData& a = list[n];
    char* address = MIME_PartAddress(child);
    // The list already belongs to the caller, here as on the later failure, so after -207 it still
    // has to be freed with MIME_FreeAttachmentList. The entry that failed has a null url and ends
    // it.
    if (!address) return -207;
    // When parts are fetched on demand and the child carries an IMAP part number, the link names
    // that section; otherwise the address is nested under the displayed part. With "part=2"
    // displayed, child "3" gets "part=2.3", which RelatePartUrl turns back into "3".
    char* imapPart = o && o->parts_on_demand ? MIME_ImapPartOf(child) : nullptr;
    a.url =
        imapPart ? MIME_ImapPartUrl(shown->address, imapPart, address) : MIME_PartUrl(shown->address, address, true);
    free(imapPart);
    free(address);
    if (!a.url) return -207;
    a.content_type = Copy(child->content_type);
    a.encoding = Copy(child->encoding);
    MimeHeaderSet* h = child->headers;
    a.file_name = h ? MimeHeaderSet_FileName(h) : nullptr;
    // Attached messages often carry no file name, so they get a localized default one.
    if (!a.file_name && Same(child->content_type, "message/rfc822"))
      a.file_name = Copy(FE_MessageText(kMsgForwardMsgFileName));
    if (h) {
      a.description = MimeHeaderSet_Lookup(h, "Content-Description", false, false);
      // The Mac type and creator are parameters of the Content-Type, so the full header value is
      // fetched and then freed.
      if (char* type = MimeHeaderSet_Lookup(h, "Content-Type", false, false)) {
        a.mac_type = MimeHeaderSet_Param(type, "x-mac-type", nullptr, nullptr);
        a.mac_creator = MimeHeaderSet_Param(type, "x-mac-creator", nullptr, nullptr);
        free(type);
      }
    }
  }
  return 0;
}

void MIME_FreeAttachmentList(MimeAttachmentData* list) {
  if (!list) return;
  // Stops at the first entry without a url, so url must be set before any other field of an entry;
  // otherwise those fields would leak.
  for (MimeAttachmentData* a = list; a->url; ++a) {
    free(a->url);
    free(a->second_text);
    free(a->content_type);
    free(a->encoding);
    free(a->file_name);
    free(a->description);
    free(a->mac_type);
    free(a->mac_creator);
  }
  free(list);
}

void MIME_DisplayedMessageSecurity(ViewContext* context, bool* isSigned, bool* isEncrypted, bool* signatureValid,
                                   bool* decryptionValid) {
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(context, false);
  // A window without a record passes a null root, leaving that case to MIME_MessageSecurityFlags.
  MIME_MessageSecurityFlags(shown ? shown->root : nullptr, isSigned, isEncrypted, signatureValid, decryptionValid);
}

void MIME_ToggleAttachmentPane(ViewContext* context) {
  MimeDisplayedMessage* shown = context ? MIME_DisplayedMessageOf(context, false) : nullptr;
  void* pane = shown ? shown->pane : nullptr;
  // The record's own pane comes first; the one in the tree's options serves when the record has
  // none.
  if (!pane && shown && shown->root && shown->root->options) pane = shown->root->options->pane;
  MSG_ToggleAttachmentsOfPane(context, pane);
}

bool MIME_DisplayedHoldsAttachments(ViewContext* context) {
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(context, false);
  return shown && shown->root && shown->root->holds_attachment;
}

// The network library names an external viewer's file by the part.
void MIME_InstallNetPartNames() {
  // Value initialization leaves the other hooks null. The installed function takes no window, so a
  // viewer's file can be named from a part shown in any of them.
  NET_MimeOps ops{};
  ops.fileNameOfPartUrl = MIME_FileNameOfPartUrl;
  NET_InstallMimeOps(ops);
}
