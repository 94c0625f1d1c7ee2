// Least forms of the header writer, the security checks and the displayed-
// message queries. The real header writer turns headers into HTML tables
// with links and the attachment icon layer; until it exists the headers are
// written as escaped plain lines, security wrapping is never seen, and a
// first child is the message body when it is inline text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimenet.h"
#include "mime/mimeobj.h"
#include "net/nethelpers.h"

namespace {

int WriteEscaped(MimeViewOptions* o, const char* text, int32_t length) {
  std::string plain(text, length);
  char* escaped = NET_HTMLEscapeCopy(plain.c_str());
  if (!escaped) return -207;
  int status = MIME_WriteOutput(o, escaped, static_cast<int32_t>(strlen(escaped)), false);
  free(escaped);
  return status;
}

}  // namespace

int MimeHeaderSet_WriteHtml(MimeHeaderSet* headers, MimeViewOptions* o) {
  if (!headers || !o || !headers->text_fill) return 0;
  int status = MIME_WriteOutput(o, "<PRE>", 5, false);
  if (status >= 0) status = WriteEscaped(o, headers->text, headers->text_fill);
  if (status >= 0) status = MIME_WriteOutput(o, "</PRE>", 6, false);
  return status;
}

int MimeHeaderSet_WriteRaw(MimeHeaderSet* headers, MimeViewOptions* o, bool) {
  if (!headers || !o) return 0;
  int status = MIME_WriteOutput(o, headers->text, headers->text_fill, true);
  if (status >= 0) status = MIME_WriteOutput(o, "\n", 1, true);
  return status;
}

int MimeHeaderSet_WriteAttachmentTable(MimeHeaderSet*, MimeViewOptions* o, const char* type, const char*,
                                       const char* label, const char* link, const char* body) {
  std::string html = "<TABLE BORDER><TR><TD>";
  auto escaped = [](const char* t) {
    char* e = NET_HTMLEscapeCopy(t ? t : "");
    std::string s = e ? e : "";
    free(e);
    return s;
  };
  if (link) html += "<A HREF=\"" + escaped(link) + "\">" + (label ? label : "") + "</A>";
  else html += label ? label : "";
  if (type) html += " (" + escaped(type) + ")";
  if (body) html += body;
  html += "</TD></TR></TABLE>";
  return MIME_WriteOutput(o, html.data(), static_cast<int32_t>(html.size()), true);
}

bool MIME_IsSecurityWrapped(MimeHeaderSet*, bool) { return false; }

void MIME_FirstChildIsBody(MimeObject* obj, bool* relatedOrAlternative, bool* firstIsBody) {
  *relatedOrAlternative = MIME_IsA(obj, &mimeMultipartRelatedClass) || MIME_IsA(obj, &mimeMultipartAlternativeClass);
  auto* c = static_cast<MimeContainer*>(obj);
  *firstIsBody = c && c->child_count > 0 && MIME_IsA(c->children[0], &mimeInlineTextClass);
}

void MIME_DisplayHookHeaders(MimeHeaderSet*) {}

// No message part is recognised by its address yet.
char* MIME_FileNameOfPartUrl(const char*) { return nullptr; }
