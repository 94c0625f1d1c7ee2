// Quoting the answered message: the plain rendering into a private "zq"
// temporary file (created 0600 and exclusively, removed on every path) read
// back into the pane's kept quotation, and the HTML writer that turns the
// "> " lines of a quotation into one cited block at the editor's caret.
//
// The text converter owns its copy of the set-up: its completion closes the
// file and removes it even when the pane went away meanwhile, and frees the
// name it was given.
#include "mail/compose/msgquote.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "convert/xlate.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msgeditor.h"
#include "mail/panes/msgurlq.h"
#include "mime/mimedisp.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/nettext.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kNoTempFile = 9999;

int32_t ReadInt(const char* name, int32_t fallback) {
  int32_t value = fallback;
  if (PREF_ReadInt(name, &value) < 0) return fallback;
  return value;
}

// The kept quotation of a long message fills its buffer at once: in 2 MB
// pages it costs a few page faults, not one per 4 KB (a good part of
// quoting a message of megabytes). Only whole 2 MB pages inside the buffer
// are asked for; where the system has none, nothing changes.
void AskForLargePages(char* bytes, size_t size) {
  constexpr uintptr_t kLarge = uintptr_t{1} << 21;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(kLarge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

// A plain rendering under way: its file, which it removes when it ends,
// whether or not the pane is still there.
struct MSG_CompositionPane::QuoteJob {
  MSG_Pane* pane;
  FILE* file;
  char* name;
  bool starting;
  bool finished;
  void Finish() {
    if (file) fclose(file);
    file = nullptr;
    if (name) {
      XP_FileUnlink(name, XPFile_Temporary);
      free(name);
    }
    name = nullptr;
    finished = true;
  }
};

int32_t MSG_QuoteLineWidth(bool htmlComposition, bool htmlPart) {
  if (htmlComposition) return 998;
  if (!htmlPart) return 997;
  int32_t wrap = ReadInt("mailnews.wraplength", 72);
  if (wrap == 0) wrap = 72;
  if (wrap < 10) wrap = 10;
  if (wrap > 30000) wrap = 30000;
  return wrap - 2;
}

// ---- the HTML writer ----------------------------------------------------------------

MSG_HTMLQuoteWriter::MSG_HTMLQuoteWriter(ViewContext* context) : window_(context) {
  if (context && MSG_Editor().openInsert(context, true) == 0) context_ = context;
  replyOnTop_ = ReadInt("mailnews.reply_on_top", 0);
  extraLines_ = ReadInt("mailnews.reply_with_extra_lines", 0);
}

void MSG_HTMLQuoteWriter::Write(const char* html) {
  if (context_) MSG_Editor().writeInsert(context_, html);
}

int MSG_HTMLQuoteWriter::Chunk(void* data, const char* text) {
  auto* w = static_cast<MSG_HTMLQuoteWriter*>(data);
  if (!w) return -1;
  if (!text) {
    w->End();
    return 0;
  }
  if (!w->context_) return 0;
  w->line_ += text;
  size_t start = 0;
  while (true) {
    size_t nl = w->line_.find('\n', start);
    if (nl == std::string::npos) break;
    size_t end = nl;
    if (end > start && w->line_[end - 1] == '\r') end--;
    w->Line(w->line_.data() + start, end - start);
    start = nl + 1;
  }
  w->line_.erase(0, start);
  return 0;
}

void MSG_HTMLQuoteWriter::Line(const char* text, size_t length) {
  if (int32_t(length) > longestLine_) longestLine_ = int32_t(length);
  std::string line(text, length);
  if (line.compare(0, 2, "> ") == 0) {
    line.erase(0, 2);
    if (!inCitation_) {
      Write("<BLOCKQUOTE TYPE=CITE><PRE ZQCISAW>");
      inCitation_ = true;
    }
  } else if (!inCitation_ && replyOnTop_ == 1) {
    for (; extraLines_ > 0; extraLines_--) Write("<BR>");
  }
  // Every character may grow into an entity, and a link around an address
  // adds its own length again.
  size_t size = 2 * line.size() + 50;
  if (size < 512) size = 512;
  if (size > size_t(INT32_MAX)) return;
  converted_.assign(size, '\0');
  if (NET_TextLineToHTML(nullptr, line.c_str(), int32_t(line.size()), converted_.data(), int32_t(size), true) < 0)
    return;
  Write(converted_.c_str());
  Write("\n");
}

void MSG_HTMLQuoteWriter::End() {
  if (context_) {
    if (!line_.empty()) Line(line_.data(), line_.size());
    line_.clear();
    if (inCitation_) Write("</PRE></BLOCKQUOTE>");
    if (replyOnTop_ == 0)
      for (; extraLines_ > 0; extraLines_--) Write("<BR>");
    MSG_Editor().closeInsert(context_);
  }
  if (MSG_Pane* pane = MSG_Pane::FindPane(window_, MSG_COMPOSITIONPANE, true))
    static_cast<MSG_CompositionPane*>(pane)->SetLongestQuotedLine(longestLine_);
  delete this;
}

// ---- the pane's quotation -------------------------------------------------------------

int MSG_CompositionPane::InsertCitedText(const char* text) {
  if (!text || !*text) return 0;
  ViewContext* context = WindowContext();
  const MSG_EditorCalls& editor = MSG_Editor();
  if (!context || editor.openInsert(context, true) != 0) return -1;
  editor.writeInsert(context, "<BLOCKQUOTE TYPE=CITE><PRE>");
  editor.writeInsert(context, text);
  editor.writeInsert(context, "</PRE></BLOCKQUOTE>");
  editor.closeInsert(context);
  return 0;
}

int MSG_CompositionPane::StartQuotation(MSG_QuoteCallback callback, void* data) {
  quotingStarted_ = true;
  if (quoteUrl_.empty() || quoteLoading_) return 0;

  MSG_HTMLQuoteWriter* writer = nullptr;
  if (html_) {
    writer = new (std::nothrow) MSG_HTMLQuoteWriter(WindowContext());
    if (!writer) return NET_OUT_OF_MEMORY;
    callback = MSG_HTMLQuoteWriter::Chunk;
    data = writer;
  }
  std::string htmlPart = fields_ ? fields_->HtmlPartAddressText() : "";

  if (quoteFinished_) {
    callback(data, quotedText_.c_str());
    callback(data, nullptr);
    return 0;
  }

  quoteCallback_ = callback;
  quoteData_ = data;
  std::string load = quoteUrl_.substr(0, quoteUrl_.find('#'));

  if (html_ && !htmlPart.empty()) {
    URLRecord* record = NET_AllocURLRecord(load.c_str(), 0);
    if (!record) {
      quoteCallback_ = nullptr;
      MSG_HTMLQuoteWriter::Chunk(writer, nullptr);
      return NET_OUT_OF_MEMORY;
    }
    record->ownerData = this;
    record->mailData = this;
    quoteLoading_ = true;
    MSG_UrlQueue::AppendForPane(record, HtmlQuoteLoaded, this, false, kMimeFormatQuoteEditor);
    return 0;
  }

  XLATE_PrintSetup setup;
  XLATE_DefaultTextSetup(&setup);
  setup.prefix = "> ";
  setup.paperWidth = MSG_QuoteLineWidth(html_, !htmlPart.empty());
  auto fail = [&](int status) {
    quoteCallback_ = nullptr;
    quoteData_ = nullptr;
    if (writer) MSG_HTMLQuoteWriter::Chunk(writer, nullptr);
    return status;
  };
  char* name = XP_MakeTempPath(XPFile_Temporary, "zq");
  if (!name) return fail(NET_OUT_OF_MEMORY);
  // The name's file was made empty with it: opened as it is, not truncated,
  // since a file truncated on opening has its blocks allocated and written
  // out when it closes, and this one is read back and removed at once.
  FILE* file = XP_FileOpenByType(name, XPFile_Temporary, "r+b");
  if (!file) {
    XP_FileUnlink(name, XPFile_Temporary);
    free(name);
    return fail(kNoTempFile);
  }
  // The converter writes its lines in blocks of a megabyte: each goes to
  // the file as one write, not cut at the stream's buffer into a first
  // piece and the rest (which leaves the file's pages in small runs).
  setvbuf(file, nullptr, _IONBF, 0);
  URLRecord* record = NET_AllocURLRecord(load.c_str(), 0);
  auto* job = record ? new (std::nothrow) QuoteJob{this, file, name, true, false} : nullptr;
  if (!job) {
    if (record) NET_ReleaseURLRecord(record);
    fclose(file);
    XP_FileUnlink(name, XPFile_Temporary);
    free(name);
    return fail(NET_OUT_OF_MEMORY);
  }
  record->mailData = this;  // the mailbox module finds the pane by it
  setup.out = file;
  setup.completion = QuotationDone;
  setup.closure = job;
  setup.promptContext = WindowContext();
  quoteLoading_ = true;
  StartQuotePlaceholder();
  ViewContext* text = XLATE_ToPlainText(WindowContext(), record, &setup);
  NET_ReleaseURLRecord(record);  // the converter keeps its own reference
  job->starting = false;
  if (job->finished) {
    // The rendering ended (or failed) before the call returned. The message
    // display left its record on the converter's context, which goes later.
    if (text) MIME_ForgetDisplayedMessage(text);
    delete job;
    return 0;
  }
  if (!text) {
    // Nothing will render: the caller waiting for the end gets it now.
    quoteLoading_ = false;
    EndQuotePlaceholder();
    job->Finish();
    delete job;
    fail(-1);
    if (!writer) callback(data, nullptr);
    return -1;
  }
  quoteTextContext_ = text;
  return 0;
}

void MSG_CompositionPane::StartQuotePlaceholder() {
  ViewContext* context = WindowContext();
  URLRecord* record = context ? NET_AllocURLRecord("about:", 0) : nullptr;
  if (!record) return;
  record->internalLoad = 1;
  if (FE_LoadURLReturnExit(context, record, &quotePlaceholderExit_) != 0 || !quotePlaceholderExit_) {
    quotePlaceholderExit_ = nullptr;
    NET_ReleaseURLRecord(record);
    return;
  }
  quotePlaceholder_ = record;
}

void MSG_CompositionPane::EndQuotePlaceholder() {
  URLRecord* record = quotePlaceholder_;
  auto exit = quotePlaceholderExit_;
  quotePlaceholder_ = nullptr;
  quotePlaceholderExit_ = nullptr;
  if (!record) return;
  // Only the placeholder ends: the window's other loads (attachments
  // being fetched) go on.
  if (exit) exit(record, 0, WindowContext());
  NET_ReleaseURLRecord(record);
}

void MSG_CompositionPane::HtmlQuoteLoaded(URLRecord* record, int32_t, ViewContext*) {
  auto* pane = static_cast<MSG_CompositionPane*>(record->ownerData);
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
  if (!MSG_Pane::PaneExists(pane)) return;
  pane->quoteLoading_ = false;
  // The display converter wrote the quotation into the insertion the
  // writer opened, and closed it.
  if (pane->quoteCallback_ == MSG_HTMLQuoteWriter::Chunk) MSG_HTMLQuoteWriter::Discard(pane->quoteData_);
  pane->quoteCallback_ = nullptr;
  pane->quoteData_ = nullptr;
}

void MSG_CompositionPane::QuotationDone(XLATE_PrintSetup* setup) {
  auto* job = static_cast<QuoteJob*>(setup->closure);
  setup->out = nullptr;
  if (!job || job->finished) return;
  if (job->file) fclose(job->file);
  job->file = nullptr;
  if (MSG_Pane::PaneExists(job->pane)) static_cast<MSG_CompositionPane*>(job->pane)->QuotationRendered(job->name);
  job->Finish();
  if (!job->starting) delete job;
}

void MSG_CompositionPane::QuotationRendered(const char* fileName) {
  quoteLoading_ = false;
  // The message display left its record on the converter's context.
  if (quoteTextContext_) MIME_ForgetDisplayedMessage(quoteTextContext_);
  quoteTextContext_ = nullptr;
  int32_t onTop = ReadInt("mailnews.reply_on_top", 0);
  int32_t extra = html_ ? 0 : ReadInt("mailnews.reply_with_extra_lines", 0);
  if (extra < 0) extra = 0;
  MSG_QuoteCallback callback = quoteCallback_;
  void* data = quoteData_;
  auto give = [&](const char* text) {
    if (callback) callback(data, text);
  };

  quotedText_.clear();
  size_t capacity = 0;
  bool keep = false;
  struct stat st {};
  if (fileName && stat(fileName, &st) == 0) {
    size_t size = size_t(st.st_size);
    // size + extra + 1 in size_t: an extra count near its limit must not
    // wrap into a small buffer.
    if (size <= SIZE_MAX - size_t(extra) - 1) {
      capacity = size + size_t(extra) + 1;
      try {
        quotedText_.reserve(capacity);
        keep = true;
        AskForLargePages(quotedText_.data(), capacity);
      } catch (const std::bad_alloc&) {
        keep = false;
      }
    }
  }
  auto append = [&](const char* text, size_t n) {
    if (keep && quotedText_.size() + n < capacity) quotedText_.append(text, n);
  };
  if (extra > 0 && onTop == 1)
    for (int32_t i = 0; i < extra; i++) {
      append("\n", 1);
      give("\n");
    }
  // The rendering is in the window's charset; the window shows its
  // display charset. One converter serves every chunk, so a character or
  // an escape sequence split between two reads comes out whole.
  CharsetInfo* info = I18N_CharsetInfoOf(WindowContext());
  const int windowCharset = info ? I18N_InfoDocCharset(info) & ~CS_AUTO : 0;
  CharsetConverter* conv = windowCharset ? I18N_MakeConverter() : nullptr;
  if (conv && !I18N_SetupConverter(windowCharset, 0, conv)) {
    I18N_DisposeConverter(conv);
    conv = nullptr;
  }
  if (FILE* in = fileName ? XP_FileOpenByType(fileName, XPFile_Temporary, "rb") : nullptr) {
    // The file is read many chunks at a time, straight into the block the
    // chunks are handed out from; each chunk's end is marked for its call.
    setvbuf(in, nullptr, _IONBF, 0);
    constexpr size_t kChunksPerRead = 25;
    size_t chunk = 10240, block = chunk * kChunksPerRead;
    char* buffer = static_cast<char*>(malloc(block + 1));
    if (!buffer) {
      while (chunk > 511 && !(buffer = static_cast<char*>(malloc(chunk + 1)))) chunk /= 2;
      block = chunk;
    }
    if (buffer) {
      size_t got;
      while ((got = fread(buffer, 1, block, in)) > 0) {
        for (size_t at = 0; at < got; at += chunk) {
          char* piece = buffer + at;
          size_t n = std::min(chunk, got - at);
          const char next = piece[n];
          piece[n] = 0;
          char* text = piece;
          if (conv) {
            auto* out = I18N_RunConverter(conv, reinterpret_cast<unsigned char*>(piece), int32_t(n));
            text = reinterpret_cast<char*>(out);  // none: bytes held back until the next chunk
            n = text ? size_t(conv->outputLength > 0 ? conv->outputLength : 0) : 0;
          }
          if (text) {
            give(text);
            append(text, n);
          }
          if (text && text != piece) free(text);
          piece[std::min(chunk, got - at)] = next;
        }
      }
      free(buffer);
    }
    fclose(in);
  }
  if (conv) I18N_DisposeConverter(conv);
  if (extra > 1 && onTop == 0)
    for (int32_t i = 0; i < extra - 1; i++) {
      append("\n", 1);
      give("\n");
    }
  quoteFinished_ = true;
  EndQuotePlaceholder();
  quoteCallback_ = nullptr;
  quoteData_ = nullptr;
  give(nullptr);
  Refresh();
}
