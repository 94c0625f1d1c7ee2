// The "application/http-index" converter: the whole index is read first,
// then written as the same HTML listing local directories get, in the
// index's own order. Also the replay of a local file's first bytes into a
// scripting stream.
#include "net/netindexconv.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "net/netdir.h"
#include "net/netfiletypes.h"
#include "net/nethelpers.h"
#include "net/netlayout.h"
#include "net/netscript.h"
#include "net/neturlutil.h"
#include "runtime/rtprintf.h"

namespace {

// Collects a server's directory index piece by piece and writes nothing until the load completes,
// because the page opens with texts that are known once the whole index is read. IndexPut feeds
// the index, IndexComplete turns it into HTML through a second stream chosen for "text/html", and
// IndexAbort drops it. The data made by NET_HTTPIndexConverter owns the index and borrows record
// and context; complete or abort frees it, so one of the two ends each stream. NET_ReplayLocalFile
// stands apart and copies the start of a file into a scripting stream.
struct IndexConvData {
  HTTPIndex* index;
  ViewContext* context;
  OutputFormat format;
  URLRecord* record;
};

// Input is held in memory, so there is no downstream stream to wait for.
unsigned IndexReady(void*) { return INT_MAX; }

int IndexPut(void* data, const char* bytes, int32_t length) {
  return NET_HTTPIndexPut(static_cast<IndexConvData*>(data)->index, bytes, length);
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* text = PR_VPrintfNew(format, ap);
  va_end(ap);
  std::string s = text ? text : "";
  free(text);
  return s;
}

// Takes ownership of a C string: the text is freed here and null becomes an empty string.
std::string Taken(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

// The server's names are shown as text, and link within the listing: a
// quote cannot end the attribute, nor a colon make the name a scheme.
std::string LinkOf(const char* name) {
  std::string link = Taken(NET_EscapeQuotes(name));
  size_t colon = link.find(':');
  // With no "/" in the name, find returns the largest size_t, so the test still holds: "a:b"
  // becomes "./a:b", while "dir/a:b" stays as it is.
  if (colon != std::string::npos && colon < link.find('/')) link.insert(0, "./");
  return link;
}

// The link keeps the name as the server sent it, and the shown text is its percent-decoded copy.
// An entry without a modification time gets the link alone, with no icon, size or date.
std::string EntryLine(const DirEntry* e, int width) {
  const char* name = e->name ? e->name : "";
  char* decodedText = strdup(name);
  if (decodedText) NET_DecodePercent(decodedText);
  std::string shown = decodedText ? decodedText : "";
  free(decodedText);
  std::string line = Printf(" <A HREF=\"%s\">", LinkOf(name).c_str());
  if (!e->modified) return line + Taken(NET_HTMLEscapeCopy(shown.c_str())) + "</A>\n";
  const ContentInfo* info = e->contentType ? NET_ContentInfoForType(e->contentType) : nullptr;
  if (e->kind >= DIR_DIRECTORY && e->kind <= DIR_SYM_FILE)
    line += "<IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-menu\">";
  else if (info && info->icon) line += Printf("<IMG ALIGN=absbottom BORDER=0 SRC=\"%.512s\">", info->icon);
  else line += "<IMG ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-unknown\">";
  // Cut and padding are measured before HTML escaping, since an entity such as "&amp;" takes one
  // column on screen. At width 12 a name of 20 characters shows its first 9 and "...".
  if (static_cast<int>(shown.size()) > width) shown = shown.substr(0, width - 3) + "...";
  line += " " + Taken(NET_HTMLEscapeCopy(shown.c_str())) + "</A>";
  if (static_cast<int>(shown.size()) < width) line.append(width - shown.size(), ' ');
  time_t t = e->modified;
  char date[64] = "";
  if (ctime_r(&t, date)) date[strcspn(date, "\n")] = 0;
  // Sizes are whole units rounded down: 1023 prints as bytes, 1536 as 1 Kb. The 13 blanks of the
  // other branch equal the size column's width, which keeps the dates aligned.
  if (e->size)
    line += Printf(" %5ld %-5s %s ", static_cast<long>(e->size > 1023 ? e->size / 1024 : e->size),
                   e->size > 1023 ? "Kb" : "bytes", date);
  else line += Printf("             %s ", date);
  if (e->kind >= DIR_SYMLINK && e->kind <= DIR_SYM_FILE) line += "Symbolic link\n";
  else if (e->kind == DIR_DIRECTORY) line += "Directory\n";
  else if (info && info->description) line += std::string(info->description) + "\n";
  else line += "\n";
  return line;
}

int Write(NetStream* s, const std::string& text) {
  return text.empty() ? 0 : s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
}

void IndexComplete(void* data) {
  auto* d = static_cast<IndexConvData*>(data);
  URLRecord* r = d->record;
  // The record must carry the new type before the converter is asked for, as what follows is HTML
  // and no longer the index format.
  free(r->contentType);
  r->contentType = strdup("text/html");
  NetStream* out = NET_ConverterStreamFor(d->format, r, d->context);
  if (out) {
    int32_t chars = NET_Layout().windowWidthInChars(d->context);
    // The name column takes what 59 other characters leave, held between 12 and 50: 80 characters
    // give 21, 71 give 12 and 109 give 50. A width of -1 falls into the narrowest case.
    int width = chars <= 70 ? 12 : chars > 109 ? 50 : chars - 59;
    int s = Write(out, NET_HTTPIndexText2(d->index));
    if (s >= 0) s = Write(out, "<PRE>\n");
    if (s >= 0) s = Write(out, NET_HTTPIndexText1(d->index));
    for (int32_t i = 0; s >= 0 && i < NET_HTTPIndexCount(d->index); ++i)
      if (const DirEntry* e = NET_HTTPIndexEntry(d->index, i)) s = Write(out, EntryLine(e, width));
    // A negative write ends the listing early, but the stream is still completed; its struct is
    // freed separately afterwards.
    out->complete(out->data);
    free(out);
  }
  NET_HTTPIndexFree(d->index);
  delete d;
}

void IndexAbort(void* data, int) {
  auto* d = static_cast<IndexConvData*>(data);
  NET_HTTPIndexFree(d->index);
  delete d;
}

}  // namespace

NetStream* NET_HTTPIndexConverter(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  HTTPIndex* index = NET_HTTPIndexNew();
  auto* d = index ? new (std::nothrow) IndexConvData{index, context, format, record} : nullptr;
  if (!d) {
    NET_HTTPIndexFree(index);
    return nullptr;
  }
  NetStream* s =
      NET_MakeStream("HTTP index format converter", IndexPut, IndexComplete, IndexAbort, IndexReady, d, context);
  // No stream means no later complete or abort call, so the data and its index are released here.
  if (!s) IndexAbort(d, 0);
  return s;
}

// Returns the open stream, not yet completed, for the caller to go on with. Null means that the
// file could not be opened, no stream was made, or the copy failed.
NetStream* NET_ReplayLocalFile(ViewContext* context, URLRecord* record, int32_t count, const char* contentType,
                               const char* prefix) {
  char* path = record ? NET_LocalPathOf(record->address) : nullptr;
  FILE* f = path ? fopen(path, "rb") : nullptr;
  free(path);
  if (!f) return nullptr;
  NetStream* s = NET_Script().newSourceStream(context, record, contentType, prefix);
  if (!s) {
    fclose(f);
    return nullptr;
  }
  char buffer[1024];
  while (count > 0) {
    unsigned ready = s->isWriteReady(s->data);
    // Each read is bounded by the buffer, the bytes still wanted and the stream's room; a room of
    // 0 counts as a full buffer instead of waiting. A count of 2500 is read as 1024, 1024 and 452
    // when the stream has room.
    size_t want = std::min<size_t>({sizeof buffer, static_cast<size_t>(count), ready ? ready : sizeof buffer});
    size_t n = fread(buffer, 1, want, f);
    // A file that ends before count bytes counts as a failure, and the stream is aborted.
    if (n == 0 || s->putBlock(s->data, buffer, static_cast<int32_t>(n)) < 0) {
      fclose(f);
      s->abort(s->data, -208);
      free(s);
      return nullptr;
    }
    count -= static_cast<int32_t>(n);
  }
  fclose(f);
  return s;
}
