// The send part tree. Body bytes go through the part's charset converter and
// transfer encoder, or without an encoder through a line canonicaliser that
// makes every line end CR LF; headers come first, then each child between
// boundaries.
#include "mail/compose/msgsendpart.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/csconv.h"
#include "charset/csid.h"
#include "charset/csmail.h"
#include "mail/compose/msgcrypto.h"
#include "mail/compose/msgsend.h"
#include "mail/compose/msgsendhdr.h"
#include "mime/mimecodec.h"
#include "net/neterror.h"

namespace {
// Write() returns this for a file that won't open and also for a read that fails partway through.
constexpr int kOpenFileError = -223;

// One shared buffer for file bodies and one for canonical lines: parts write
// one at a time, on the main thread.
char gBlock[4096];
// WriteLines() counts its fill in a local variable, so no bytes carry over here from one call to
// the next.
char gLine[4096];

char* CopyOrEmpty(const char* text) { return strdup(text ? text : ""); }

// A case-blind prefix test, so "Content-" matches every header of that family; test
// "Content-Type:" before it.
bool HeaderIs(const std::string& line, const char* name) {
  return strncasecmp(line.c_str(), name, std::strlen(name)) == 0;
}

// Header lines with their continuations (a break followed by blank, tab or
// another break keeps the next line with its header).
std::vector<std::string> SplitHeaders(const char* text) {
  // The pieces keep their line breaks, so they can be written back unchanged. "Subject: a\r\n
  // b\r\nTo: c\r\n" gives two entries, the first holding both Subject lines.
  std::vector<std::string> out;
  std::string cur;
  const char* p = text;
  while (*p) {
    const char* e = p;
    while (*e && *e != '\r' && *e != '\n') e++;
    if (*e == '\r' && e[1] == '\n') e += 2;
    else if (*e) e++;
    std::string line(p, e);
    bool continuation = !cur.empty() && (line[0] == ' ' || line[0] == '\t' || line[0] == '\r' || line[0] == '\n');
    if (continuation) cur += line;
    else {
      if (!cur.empty()) out.push_back(cur);
      cur = line;
    }
    p = e;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Also a prefix match: names ending in a colon match one header, while "X-VM-" covers every header
// that starts so.
bool DroppedStoredHeader(const char* line) {
  static const char* const kDrop[] = {
      "BCC:",    "FCC:", "Content-Length:", "Lines:", "Status:", "X-Vellumo-Status:", "X-Vellumo-News-Host:",
      "X-UIDL:", "X-VM-"};
  for (const char* d : kDrop)
    if (strncasecmp(line, d, std::strlen(d)) == 0) return true;
  return false;
}
}  // namespace

// Goes straight to the file without looking at job->crypto, unlike msg_SendJobWrite(). The file is
// written before the copy, and copyLength grows only by bytes the copy writer accepted. A null job
// or an empty write counts as success; a missing file or a short write gives -269.
int msg_SendJobRawOutput(const char* data, int32_t length, void* closure) {
  auto* job = static_cast<msg_SendJob*>(closure);
  if (!job || length <= 0) return 0;
  if (!job->file || fwrite(data, 1, size_t(length), job->file) != size_t(length)) return -269;
  if (job->copyWriter) {
    int rv = job->copyWriter(job->copyClosure, data, length);
    if (rv < 0) return rv;
    job->copyLength += length;
  }
  return 0;
}

// Everything a part writes passes through here, so once job->crypto is set, all later output goes
// to the wrapper. With a null job the bytes are dropped and 0 comes back.
int msg_SendJobWrite(msg_SendJob* job, const char* data, int32_t length) {
  if (job && job->crypto) return msg_CryptoWrite(job->crypto, data, length);
  return msg_SendJobRawOutput(data, length, job);
}

int msg_SendJobOutput(const char* data, int32_t length, void* job) {
  return msg_SendJobWrite(static_cast<msg_SendJob*>(job), data, length);
}

MSG_SendPart::MSG_SendPart(msg_SendJob* job, int16_t charsetId) : charsetId_(charsetId) { SetJob(job); }

// The part owns its children and deletes them, but does not unlink itself from its parent. Take a
// child out with DetachChild() before deleting it separately.
MSG_SendPart::~MSG_SendPart() {
  if (encoder_) MIME_FinishEncoder(encoder_, true);
  for (int32_t i = 0; i < childCount_; i++) delete children_[i];
  free(children_);
  free(fileName_);
  free(buffer_);
  free(type_);
  free(otherHeaders_);
  if (converter_) I18N_DisposeConverter(converter_);
}

// A null name is stored as "", which Write() treats as having no file. The old string is freed
// before the copy is made, so the argument must not point into it.
int MSG_SendPart::SetFile(const char* name, XPFileType type) {
  free(fileName_);
  fileName_ = CopyOrEmpty(name);
  fileType_ = type;
  return fileName_ ? 0 : NET_OUT_OF_MEMORY;
}

int MSG_SendPart::SetBuffer(const char* text) {
  free(buffer_);
  buffer_ = CopyOrEmpty(text);
  return buffer_ ? 0 : NET_OUT_OF_MEMORY;
}

// Takes ownership without copying. The text is later released with free(), so it must come from
// malloc or strdup; null leaves the part with no buffer.
void MSG_SendPart::AdoptBuffer(char* text) {
  free(buffer_);
  buffer_ = text;
}

int MSG_SendPart::SetType(const char* type) {
  free(type_);
  type_ = type ? strdup(type) : nullptr;
  return !type || type_ ? 0 : NET_OUT_OF_MEMORY;
}

int MSG_SendPart::SetOtherHeaders(const char* text) {
  free(otherHeaders_);
  otherHeaders_ = CopyOrEmpty(text);
  return otherHeaders_ ? 0 : NET_OUT_OF_MEMORY;
}

// The old headers stay intact when realloc fails, because otherHeaders_ changes only after
// success. Copying b + 1 bytes brings the terminator along. The text is joined as it stands, so
// each piece must bring its own line end.
int MSG_SendPart::AppendOtherHeaders(const char* text) {
  if (!otherHeaders_) return SetOtherHeaders(text);
  if (!text || !*text) return 0;
  size_t a = std::strlen(otherHeaders_), b = std::strlen(text);
  auto* joined = static_cast<char*>(realloc(otherHeaders_, a + b + 1));
  if (!joined) return NET_OUT_OF_MEMORY;
  std::memcpy(joined + a, text, b + 1);
  otherHeaders_ = joined;
  return 0;
}

void MSG_SendPart::SetJob(msg_SendJob* job) {
  job_ = job;
  for (int32_t i = 0; i < childCount_; i++) children_[i]->SetJob(job);
}

// On success the part belongs to this one; on failure it still belongs to the caller. The child's
// job is left alone, so a job set here earlier does not reach it until SetJob() runs again.
int MSG_SendPart::AddChild(MSG_SendPart* part) {
  if (!part) return 0;
  auto* grown = static_cast<MSG_SendPart**>(realloc(children_, sizeof(MSG_SendPart*) * (childCount_ + 1)));
  if (!grown) return NET_OUT_OF_MEMORY;
  children_ = grown;
  children_[childCount_++] = part;
  part->parent_ = this;
  return 0;
}

void MSG_SendPart::SetEncoder(MimeEncoder* encoder) {
  if (encoder_ && encoder_ != encoder) MIME_FinishEncoder(encoder_, true);
  encoder_ = encoder;
}

// Hands ownership back to the caller. With four children, detaching index 1 moves the last two
// pointers down, so later indexes shift by one.
MSG_SendPart* MSG_SendPart::DetachChild(int32_t index) {
  if (index < 0 || index >= childCount_) return nullptr;
  MSG_SendPart* child = children_[index];
  std::memmove(children_ + index, children_ + index + 1, sizeof(MSG_SendPart*) * (childCount_ - index - 1));
  childCount_--;
  child->parent_ = nullptr;
  return child;
}

MSG_SendPart* MSG_SendPart::ChildAt(int32_t index) const {
  return index >= 0 && index < childCount_ ? children_[index] : nullptr;
}

int MSG_SendPart::WriteLines(const char* data, int32_t length) {
  // The buffer carries as many lines as it holds: one write per line made
  // a large body cost a call per line. The bytes are the same. A wrapper or
  // a copy writer reads each write as one line (it escapes "From " at its
  // start): those still get a write per line.
  constexpr int32_t kRoom = int32_t(sizeof gLine) - 2;  // a line end always fits
  const bool perLine = job_ && (job_->crypto || job_->copyWriter);
  int32_t fill = 0;
  auto flush = [&]() {
    int rv = fill ? msg_SendJobWrite(job_, gLine, fill) : 0;
    fill = 0;
    return rv;
  };
  int32_t i = 0;
  // A CR LF pair can be split between two calls. "a\r" writes "a\r\n" and sets afterCr_; a
  // following "\nb" then skips its LF, so one line end goes out instead of two.
  if (length > 0 && afterCr_ && data[0] == '\n') i = 1;
  afterCr_ = false;
  while (i < length) {
    const char* from = data + i;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', size_t(length - i)));
    const int32_t span = lf ? int32_t(lf - from) : length - i;
    // CR is searched for only in front of the LF just found, so end lands on whichever break comes
    // first, or on length when there is none.
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(span)));
    const int32_t end = i + (cr ? int32_t(cr - from) : span);
    while (i < end) {
      // With fill at 4000 and a 200-byte line, 94 bytes are copied, the buffer is flushed, and the
      // other 106 start the next one.
      const int32_t n = std::min(end - i, kRoom - fill);
      std::memcpy(gLine + fill, data + i, size_t(n));
      fill += n;
      i += n;
      // A line longer than the buffer goes out in pieces.
      if (fill >= kRoom)
        if (int rv = flush(); rv < 0) return rv;
    }
    // Data ending in the middle of a line gets no CR LF, since the next call may continue that
    // line.
    if (end == length) break;
    if (data[end] == '\r') {
      if (end + 1 < length && data[end + 1] == '\n') i++;
      else if (end + 1 == length) afterCr_ = true;
    }
    i++;
    // fill is at most 4093 here, so both bytes fit in the 4096-byte buffer.
    gLine[fill++] = '\r';
    gLine[fill++] = '\n';
    if (perLine || fill >= kRoom)
      if (int rv = flush(); rv < 0) return rv;
  }
  return flush();
}

int MSG_SendPart::WriteBody(const char* data, int32_t length) {
  // The converter is picked once per body, from the first block, and kept for the later ones.
  // Write() sets firstWrite_ and isText_ beforehand.
  if (firstWrite_ && isText_) {
    bool html = type_ && strcasecmp(type_, "text/html") == 0;
    converter_ = I18N_OutgoingConverterFor(job_ ? job_->context : nullptr, html,
                                           reinterpret_cast<const unsigned char*>(data), length);
    if (converter_ && converter_->toCharset == 515 && html && encoder_) {
      I18N_DisposeConverter(converter_);
      converter_ = nullptr;
    }
  }
  firstWrite_ = false;
  unsigned char* converted = nullptr;
  if (converter_ && converter_->routine) {
    // The converter may work in place: give it a copy it can own.
    auto* copy = static_cast<unsigned char*>(malloc(size_t(length) + 1));
    if (!copy) return NET_OUT_OF_MEMORY;
    std::memcpy(copy, data, size_t(length));
    copy[length] = 0;
    converted = I18N_RunConverter(converter_, copy, length);
    // A separate result is measured with strlen, so it must be zero-terminated. A result in place,
    // or null, keeps the copy, with outputLength as its length when that is positive.
    if (converted && converted != copy) {
      free(copy);
      data = reinterpret_cast<const char*>(converted);
      length = int32_t(std::strlen(data));
    } else {
      converted = copy;
      data = reinterpret_cast<const char*>(copy);
      if (converter_->outputLength > 0) length = converter_->outputLength;
    }
  }
  int rv = encoder_ ? MIME_EncoderWrite(encoder_, data, length) : WriteLines(data, length);
  free(converted);
  return rv < 0 ? rv : 0;
}

// Stops after passing on the blank line, which leaves f at the start of the stored body for
// Write() to read on from.
int MSG_SendPart::CopyStoredHeaders(FILE* f) {
  char line[4096];
  bool dropping = false;
  // fgets stores at most 4093 characters here, leaving room to put CR LF after the text.
  while (fgets(line, 4094, f)) {
    if (line[0] == '\r' || line[0] == '\n') return msg_SendJobWrite(job_, "\r\n", 2);
    bool continuation = line[0] == ' ' || line[0] == '\t';
    // A continuation line keeps the decision made for its header, so a folded BCC is dropped
    // whole.
    if (!continuation) dropping = DroppedStoredHeader(line);
    if (dropping) continue;
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) n--;
    line[n++] = '\r';
    line[n++] = '\n';
    if (int rv = msg_SendJobWrite(job_, line, int32_t(n)); rv < 0) return rv;
  }
  return 0;
}

// Writes headers, a blank line, the part's own body, then the children, each through its own
// Write(). The first negative status stops the whole tree and is returned.
int MSG_SendPart::Write() {
  int rv = 0;
  // Loading the page into buffer_ lets WriteBody() see it in one call, so the converter is chosen
  // from the whole text and not just the first 4096 bytes. If the file won't open, the later open
  // reports it.
  if (mainBody_ && type_ && std::strcmp(type_, "text/html") == 0 && fileName_ && *fileName_ && !buffer_) {
    if (FILE* f = XP_FileOpenByType(fileName_, fileType_, "rb")) {
      std::string all;
      size_t n;
      while ((n = fread(gBlock, 1, sizeof gBlock, f)) > 0) all.append(gBlock, n);
      fclose(f);
      buffer_ = strdup(all.c_str());
      if (!buffer_) return NET_OUT_OF_MEMORY;
    }
  }
  const char* type = type_ ? type_ : "text/plain";
  // In a digest, a message part writes no headers, only the blank line, because MIME already takes
  // message/rfc822 as the default type there.
  bool digestChild = parent_ && parent_->type_ && strcasecmp(parent_->type_, "multipart/digest") == 0 &&
                     (strcasecmp(type, "message/rfc822") == 0 || strcasecmp(type, "message/news") == 0);
  char* boundary = nullptr;
  if (!digestChild) {
    std::string contentType, contentOther, rest;
    for (const std::string& h : SplitHeaders(otherHeaders_ ? otherHeaders_ : "")) {
      if (HeaderIs(h, "Content-Type:")) contentType += h;
      else if (HeaderIs(h, "Content-")) contentOther += h;
      else rest += h;
    }
    if ((rv = msg_SendJobWrite(job_, rest.data(), int32_t(rest.size()))) < 0) return rv;
    // The order matters: the root's other headers have already gone out unwrapped, while its
    // Content- headers and everything after them go through the wrapper if one was started.
    if (!parent_ && job_ && !job_->crypto && (rv = msg_StartCrypto(job_)) < 0) return rv;
    // A Content-Type among the part's other headers wins over type_ and charsetId_.
    if (contentType.empty()) {
      if (strncasecmp(type, "text", 4) == 0) {
        char name[64] = "";
        I18N_CharsetNameInto(charsetId_, name);
        contentType = std::string("Content-Type: ") + type + "; charset=" + name + "\r\n";
      } else {
        contentType = std::string("Content-Type: ") + type + "\r\n";
      }
    }
    // The line end is removed first so the parameter joins the same header: "multipart/mixed\r\n"
    // becomes "multipart/mixed;\r\n boundary=...".
    if (childCount_ > 0) {
      boundary = msg_MakeBoundary("");
      if (!boundary) return NET_OUT_OF_MEMORY;
      while (!contentType.empty() && (contentType.back() == '\n' || contentType.back() == '\r')) contentType.pop_back();
      contentType += std::string(";\r\n boundary=\"") + boundary + "\"\r\n";
    }
    contentType += contentOther;
    if ((rv = msg_SendJobWrite(job_, contentType.data(), int32_t(contentType.size()))) < 0) {
      free(boundary);
      return rv;
    }
  }
  // Exits from here on go through done(), which frees the boundary and the converter.
  auto done = [&](int status) {
    free(boundary);
    if (converter_) I18N_DisposeConverter(converter_);
    converter_ = nullptr;
    return status;
  };
  if ((rv = msg_SendJobWrite(job_, "\r\n", 2)) < 0) return done(rv);
  firstWrite_ = true;
  isText_ = strncasecmp(type, "text", 4) == 0;
  afterCr_ = false;
  if (converter_) I18N_DisposeConverter(converter_);
  converter_ = nullptr;
  // A buffer takes precedence over a file.
  if (buffer_) {
    if ((rv = WriteBody(buffer_, int32_t(std::strlen(buffer_)))) < 0) return done(rv);
  } else if (fileName_ && *fileName_) {
    FILE* f = XP_FileOpenByType(fileName_, fileType_, "rb");
    if (!f) return done(kOpenFileError);
    if (stripStoredHeaders_) rv = CopyStoredHeaders(f);
    size_t n;
    while (rv >= 0 && (n = fread(gBlock, 1, sizeof gBlock, f)) > 0) rv = WriteBody(gBlock, int32_t(n));
    // A file that cannot be read to its end would go out cut.
    if (rv >= 0 && ferror(f)) rv = kOpenFileError;
    fclose(f);
    if (rv < 0) return done(rv);
  }
  if (encoder_) {
    // Finishing comes before the children, so output the encoder still holds lands inside this
    // part's body. The pointer is cleared before the status check, so the destructor can't finish
    // it again. Another Write() needs a new SetEncoder() to be encoded.
    rv = MIME_FinishEncoder(encoder_, false);
    encoder_ = nullptr;
    if (rv < 0) return done(rv);
  }
  for (int32_t i = 0; i < childCount_; i++) {
    // The leading CR LF belongs to the delimiter, so a body without a final line end still leaves
    // the boundary at the start of a line.
    std::string sep = std::string("\r\n--") + boundary + "\r\n";
    if ((rv = msg_SendJobWrite(job_, sep.data(), int32_t(sep.size()))) < 0) return done(rv);
    if ((rv = children_[i]->Write()) < 0) return done(rv);
  }
  if (childCount_ > 0) {
    std::string end = std::string("\r\n--") + boundary + "--\r\n";
    if ((rv = msg_SendJobWrite(job_, end.data(), int32_t(end.size()))) < 0) return done(rv);
  }
  return done(0);
}
