// Outside bytes into the message display converter, once per header mode
// (the mode set through the message address), HTML and a part's raw bytes,
// then every question about the displayed message (a part's security
// layers included), and once more as an attachment fetch that carries
// encryption. Nothing may crash or leak, nor leave a spilled part behind;
// each window forgets its message at the end.
#include <dirent.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimedisp.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "security/ssl/cert.h"

namespace {

int Put(void* data, const char*, int32_t length) {
  *static_cast<size_t*>(data) += static_cast<size_t>(length);
  return 0;
}
void Complete(void*) {}
void Abort(void*, int) {}
unsigned Ready(void*) { return UINT_MAX; }
size_t written = 0;

NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream("sink", Put, Complete, Abort, Ready, &written, context);
}

void Show(const std::string& input, const std::string& address, OutputFormat format, ViewContext* window,
          size_t piece) {
  URLRecord* record = NET_AllocURLRecord(address.c_str(), 0);
  if (!record) return;
  record->contentType = strdup("message/rfc822");
  NetStream* stream = MIME_OpenMessageDisplayStream(format, nullptr, record, window);
  if (stream) {
    int status = 0;
    for (size_t at = 0; at < input.size() && status >= 0; at += piece) {
      std::string p = input.substr(at, piece);
      status = stream->putBlock(stream->data, p.data(), static_cast<int32_t>(p.size()));
    }
    if (status < 0) stream->abort(stream->data, status);
    else stream->complete(stream->data);
    free(stream);
  }
  NET_ReleaseURLRecord(record);
}

void Ask(ViewContext* window, ViewContext* other) {
  free(MIME_DisplayedHtmlPart(window));
  MIME_DisplayedHasHtml(window);
  MIME_DisplayedHoldsAttachments(window);
  MIME_AttachmentCount(window);
  MimeAttachmentData* list = nullptr;
  MIME_AttachmentList(window, &list);
  for (MimeAttachmentData* a = list; a && a->url; ++a) {
    free(MIME_FileNameOfContextPartUrl(other, a->url));
    free(MIME_ContentTypeOfPartUrl(other, a->url));
  }
  MIME_FreeAttachmentList(list);
  bool s, e, sv, dv;
  MIME_DisplayedMessageSecurity(window, &s, &e, &sv, &dv);
  for (const char* url : {"mailbox:/f?id=1&part=1", "mailbox:/f?id=1&part=1.1", "mailbox:/f?id=1&part=0"}) {
    void* encrypted = nullptr;
    void* signedInfo = nullptr;
    char* sender = nullptr;
    int32_t decoded = 0, verified = 0;
    MIME_SecurityOfPartUrl(window, url, &encrypted, &signedInfo, &sender, &decoded, &verified);
    free(sender);
  }
}

// Spilled parts live in a private folder that must be empty after each
// input.
std::string gTemp;
void ExpectNoFileLeft() {
  DIR* d = opendir(gTemp.c_str());
  if (!d) return;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') abort();
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    PREF_Init(nullptr);
    PREF_WriteInt("mailnews.max_header_display_length", 2);
    char dir[] = "/tmp/mimefuzzXXXXXX";
    if (mkdtemp(dir)) gTemp = dir;
    XP_SetTempDirectorySetting(gTemp.c_str());
    for (OutputFormat f : {1, 5, 7, 8, 30})
      for (const char* type : {"internal/parser", "*"}) NET_AddContentConverter(type, f, nullptr, Sink);
    ready = true;
  }
  // Signatures are checked against a certificate database, as the program
  // always has one (in memory when no file can be opened). One per input:
  // the certificates a signed message stores go with it, and the store's
  // pages, which LeakSanitizer cannot see into, with them.
  SecCertDB certs{};
  const bool haveCerts = SCERTDB_OpenMemoryOnly(&certs) == 0;
  if (haveCerts) SCERTDB_SetDefault(&certs);
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t piece = size ? 1 + data[0] % 61 : 1;
  ViewContext window{}, other{};
  window.type = 1;
  other.type = 2;
  static const char* const kModes[] = {"all", "some", "micro", "cite"};
  for (const char* mode : kModes) {
    Show(input, std::string("mailbox:/f?id=1&headers=") + mode, 1, &window, piece);
    Ask(&window, &other);
  }
  Show(input, "news:a@b", 7, &window, piece + 3);
  Show(input, "mailbox:/f?id=1", 8, &other, piece + 7);
  Show(input, "mailbox:/f?id=1&part=1.2", 1, &other, piece + 11);
  Ask(&window, &other);
  // Fetched as an attachment: a message that carries encryption.
  Show(input, "mailbox:/f?id=1", 9, &other, piece + 13);
  MIME_ForgetDisplayedMessage(&window);
  MIME_ForgetDisplayedMessage(&other);
  if (haveCerts) {
    SCERTDB_SetDefault(nullptr);
    SCERTDB_Close(&certs);
  }
  ExpectNoFileLeft();
  return 0;
}
