// The HTML quote writer and the plain-text body check on outside text (the
// answered message's lines, the composed HTML). Whatever the text holds,
// the writer's output keeps every "<" and "&" of the text escaped (only
// the writer's own tags appear), opens at most one cited block and closes
// what it opened; the body check ends.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/compose/msgeditor.h"
#include "mail/compose/msghtmlaud.h"
#include "mail/compose/msgquote.h"
#include "prefs/prefapi.h"

namespace {

std::string gHtml;
bool gOpen = false;

const MSG_EditorCalls kRecorder = {[](ViewContext*, bool) {
                                     gOpen = true;
                                     return 0;
                                   },
                                   [](ViewContext*, const char* text) {
                                     gHtml += text;
                                     return 0;
                                   },
                                   nullptr,
                                   [](ViewContext*) {
                                     gOpen = false;
                                     return 0;
                                   },
                                   nullptr,
                                   nullptr,
                                   nullptr};

size_t Count(const std::string& s, const char* needle) {
  size_t n = 0;
  for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) n++;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = PREF_Init(nullptr) == 1;
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  MSG_HtmlConvertsToPlainText(text.c_str());

  MSG_SetEditorCalls(&kRecorder);
  gHtml.clear();
  static ViewContext* const kWindow = reinterpret_cast<ViewContext*>(&gOpen);
  auto* writer = new MSG_HTMLQuoteWriter(kWindow);
  // Cut where the input says, the text itself without NULs.
  std::string chunk;
  for (char c : text) {
    if (c == '\0') {
      MSG_HTMLQuoteWriter::Chunk(writer, chunk.c_str());
      chunk.clear();
    } else {
      chunk += c;
    }
  }
  MSG_HTMLQuoteWriter::Chunk(writer, chunk.c_str());
  MSG_HTMLQuoteWriter::Chunk(writer, nullptr);
  if (gOpen) abort();
  size_t opened = Count(gHtml, "<BLOCKQUOTE TYPE=CITE><PRE ZQCISAW>");
  if (opened > 1 || Count(gHtml, "</PRE></BLOCKQUOTE>") != opened) abort();
  // Only the writer's own tags: every "<" starts one of them or a link.
  for (size_t at = gHtml.find('<'); at != std::string::npos; at = gHtml.find('<', at + 1)) {
    const char* p = gHtml.c_str() + at;
    bool own = !strncmp(p, "<BLOCKQUOTE TYPE=CITE><PRE ZQCISAW>", 35) || !strncmp(p, "<PRE ZQCISAW>", 13) ||
               !strncmp(p, "</PRE></BLOCKQUOTE>", 19) || !strncmp(p, "</BLOCKQUOTE>", 13) || !strncmp(p, "<BR>", 4) ||
               !strncasecmp(p, "<A HREF=", 8) || !strncasecmp(p, "</A>", 4);
    if (!own) abort();
  }
  MSG_SetEditorCalls(nullptr);
  return 0;
}
