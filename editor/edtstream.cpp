// The editor's output and input streams. Numbers go out byte by byte in
// little-endian order, whatever the host; memory streams never grow past
// int32 and input streams never read past their data.
#include "editor/edtstream.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "charset/csconv.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_msg.h"

namespace {
constexpr XPMessageId kViewSourceTitle = 15283;

// The value 0x01020304 goes out as 04 03 02 01. The shifts work on an unsigned copy, so negative
// values keep their bit pattern.
void PutLE32(char* out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; i++) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

// ---- IStreamOut -------------------------------------------------------------

IStreamOut::~IStreamOut() { free(format_); }

// The buffer is kept between calls and emptied in place, and the destructor frees it. The result
// is the number of bytes formatted and says nothing of whether Write could store them.
int32_t IStreamOut::Printf(const char* format, ...) {
  if (format_) format_[0] = '\0';
  va_list ap;
  va_start(ap, format);
  format_ = PR_VPrintfAppend(format_, format, ap);
  va_end(ap);
  // On failure the formatter has freed the buffer; nothing is written.
  if (!format_) return -1;
  char* text = format_;
  int32_t length = static_cast<int32_t>(strlen(text));
  Write(text, length);
  return length;
}

void IStreamOut::WriteInt32(int32_t value) {
  char bytes[4];
  PutLE32(bytes, value);
  Write(bytes, 4);
}

// The length counts the NUL: "abc" is written as 4 and four bytes. An empty string is written as 1
// and its NUL, null as a bare 0, so ReadString can tell them apart.
void IStreamOut::WriteString(const char* text) {
  if (!text) {
    WriteInt32(0);
    return;
  }
  int32_t length = static_cast<int32_t>(strlen(text)) + 1;
  WriteInt32(length);
  Write(text, length);
}

// Writes the form of WriteString, so ReadString reads it too: 2 to 5 gives the length 4, three
// bytes and a NUL. An empty range is written as 0 and comes back as null.
void IStreamOut::WriteRange(const char* text, int32_t start, int32_t end) {
  if (!text || end - start <= 0) {
    WriteInt32(0);
    return;
  }
  WriteInt32(end - start + 1);
  Write(text + start, end - start);
  Write("", 1);
}

// ---- IStreamIn --------------------------------------------------------------

int32_t IStreamIn::ReadInt32() {
  unsigned char bytes[4];
  // A failed read gives the same 0 as a stored zero; truncated_ is what tells them apart.
  if (!Read(reinterpret_cast<char*>(bytes), 4)) return 0;
  uint32_t v = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return static_cast<int32_t>(v);
}

char* IStreamIn::ReadString() {
  int32_t length = ReadInt32();
  // A length of 0 is a stored null and no damage, while a negative one marks the stream as
  // truncated.
  if (length <= 0 || truncated_) {
    if (length < 0) truncated_ = true;
    return nullptr;
  }
  // Checked before the allocation, so a damaged length cannot ask for more memory than the data
  // could fill.
  if (length > Remaining()) {
    truncated_ = true;
    return nullptr;
  }
  char* text = static_cast<char*>(malloc(static_cast<size_t>(length)));
  if (!text) return nullptr;
  if (!Read(text, length)) {
    free(text);
    return nullptr;
  }
  // Damaged data may lack its NUL; the string ends inside its own bytes.
  text[length - 1] = '\0';
  return text;
}

// The first failure is final: every later read fails as well and the position stays put, so a
// reader may check once after a series of reads.
bool CStreamInMemory::Read(char* buffer, int32_t length) {
  if (truncated_ || length < 0 || length > Remaining()) {
    truncated_ = true;
    return false;
  }
  memcpy(buffer, data_ + position_, static_cast<size_t>(length));
  position_ += length;
  return true;
}

// ---- CStreamOutFile ---------------------------------------------------------

CStreamOutFile::~CStreamOutFile() { Close(); }

// May be called twice, as the second call finds no file. The destructor calls it too, but whoever
// wants to know about a failure at closing must call it before that.
void CStreamOutFile::Close() {
  if (!file_) return;
  // The single bar makes fclose run even when flushing failed, or the file would stay open.
  int result =
      sync_ ? XP_FileCloseSync(file_) : static_cast<int>(fflush(file_) != 0) | static_cast<int>(fclose(file_) != 0);
  file_ = nullptr;
  if (result != 0) error_ = 1;
}

void CStreamOutFile::Piece(const char* bytes, int32_t length) {
  if (XP_FileWriteBytes(bytes, length, file_) < length) error_ = 1;
}

// After the first error everything further is dropped. In text mode each newline is a write of its
// own: "ab", a newline and "cd" go out as three pieces.
void CStreamOutFile::Write(const char* bytes, int32_t length) {
  if (error_ || !file_ || length <= 0) return;
  if (binary_) {
    Piece(bytes, length);
    return;
  }
  int32_t start = 0;
  for (int32_t i = 0; i < length; i++) {
    if (bytes[i] != '\n') continue;
    if (i > start) Piece(bytes + start, i - start);
    Piece("\n", 1);
    start = i + 1;
  }
  if (start < length) Piece(bytes + start, length - start);
}

// ---- Network streams --------------------------------------------------------

CStreamOutNet::CStreamOutNet(ViewContext* context) {
  WindowChrome chrome{};
  chrome.kind = 15;
  chrome.scrollBars = 1;
  chrome.resizable = 1;
  chrome.closable = 1;
  ViewContext* window = FE_NewWindowContext(context, nullptr, "view-source", &chrome);
  if (!window) {
    status_ = 2;
    return;
  }
  URLRecord* record = NET_AllocURLRecord(FE_MessageText(kViewSourceTitle), 0);
  if (!record) {
    status_ = 2;
    return;
  }
  // The record holds a heap string here, so the old one is freed and the new one is a copy.
  free(record->contentType);
  record->contentType = strdup("text/plain");
  SetNetStream(NET_ConverterStreamFor(FO_PRESENT, record, window));
  if (!stream_) status_ = 2;
}

// A stream that could not be made is not reported here; the first Write finds it missing and sets
// the status.
CStreamOutAnyNet::CStreamOutAnyNet(ViewContext* context, URLRecord* record, OutputFormat format) {
  SetNetStream(NET_ConverterStreamFor(format, record, context));
}

CStreamEncrypt::CStreamEncrypt(ViewContext* context, ITapeFileSystem* tape) {
  SetNetStream(SUI_NewPreencryptedStream(FO_PRESENT, tape, 0, context));
}

// Takes the stream over: it is freed by the destructor, or by Write after a failure.
void CStreamOutNet::SetNetStream(NetStream* stream) { stream_ = stream; }

CStreamOutNet::~CStreamOutNet() {
  // A stream still here has not failed, so it is completed. Write clears the pointer after an
  // abort, so no stream gets both calls.
  if (stream_) {
    stream_->complete(stream_->data);
    free(stream_);
  }
}

void CStreamOutNet::Write(const char* bytes, int32_t length) {
  if (!stream_) {
    status_ = 2;
    return;
  }
  // The stream is handed a copy, so the caller's bytes stay as they are whatever it does with the
  // block.
  char piece[kPieceBytes];
  for (int32_t done = 0; done < length;) {
    int32_t n = length - done < kPieceBytes ? length - done : kPieceBytes;
    memcpy(piece, bytes + done, static_cast<size_t>(n));
    int result = stream_->putBlock(stream_->data, piece, n);
    if (result < 0) {
      status_ = 2;
      stream_->abort(stream_->data, result);
      free(stream_);
      stream_ = nullptr;
      return;
    }
    done += n;
  }
}

// ---- CStreamOutMemory -------------------------------------------------------

CStreamOutMemory::CStreamOutMemory() : buffer_(static_cast<char*>(malloc(32))) {
  if (buffer_) buffer_[0] = '\0';
  else status_ = kGrowthFailed;
}

void CStreamOutMemory::Write(const char* bytes, int32_t length) {
  if (!buffer_ || length <= 0) return;
  // Counted in 64 bits, as the sum could overflow an int32, and with one byte more for the NUL.
  int64_t need = static_cast<int64_t>(length_) + length + 1;
  if (need > capacity_) {
    // Growing by a quarter and 10 bytes keeps many small writes from copying the buffer each time:
    // a need of 40 gives 60. Close to the int32 limit the exact need is tried instead.
    int64_t capacity = need * 5 / 4 + 10;
    if (capacity > INT32_MAX) capacity = need;
    if (capacity > INT32_MAX) {
      // The bytes are dropped as a whole and the earlier content stays intact, so the status is
      // the sign that something is lacking.
      status_ = kGrowthFailed;
      return;
    }
    char* grown = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
    if (!grown) {
      status_ = kGrowthFailed;
      return;
    }
    memcpy(grown, buffer_, static_cast<size_t>(capacity_));
    free(buffer_);
    buffer_ = grown;
    capacity_ = static_cast<int32_t>(capacity);
  }
  memcpy(buffer_ + length_, bytes, static_cast<size_t>(length));
  length_ += length;
  buffer_[length_] = '\0';
}

// ---- CConvertCSIDStreamOut --------------------------------------------------

CConvertCSIDStreamOut::CConvertCSIDStreamOut(CharsetID source, CharsetID target, IStreamOut* stream)
    : stream_(stream), source_(source), target_(target) {
  // Every early return here leaves passThrough_ as it is; it is cleared only once a converter is
  // ready for use.
  if (source == target) return;
  converter_ = I18N_MakeConverter();
  if (!converter_) return;
  if (!I18N_SetupConverter(source, target, converter_)) {
    I18N_DisposeConverter(converter_);
    converter_ = nullptr;
    return;
  }
  passThrough_ = false;
}

CConvertCSIDStreamOut::~CConvertCSIDStreamOut() {
  if (converter_) I18N_DisposeConverter(converter_);
  // The target stream is owned and goes with this one, unless DetachStream has handed it back to
  // the caller.
  delete stream_;
}

IStreamOut* CConvertCSIDStreamOut::DetachStream() {
  IStreamOut* stream = stream_;
  stream_ = nullptr;
  return stream;
}

void CConvertCSIDStreamOut::Write(const char* bytes, int32_t length) {
  if (!stream_ || length <= 0) return;
  if (passThrough_) {
    stream_->Write(bytes, length);
    return;
  }
  // The converter works on a copy closed with a NUL, since it may change the buffer it is given.
  unsigned char* copy = static_cast<unsigned char*>(malloc(static_cast<size_t>(length) + 1));
  if (!copy) return;
  memcpy(copy, bytes, static_cast<size_t>(length));
  copy[length] = '\0';
  unsigned char* out = I18N_RunConverter(converter_, copy, length);
  // A different pointer is a new buffer to be freed here. Its length is measured anew, because
  // conversion can change the number of bytes.
  if (out && out != copy) {
    stream_->Write(reinterpret_cast<char*>(out), static_cast<int32_t>(strlen(reinterpret_cast<char*>(out))));
    free(out);
  } else {
    // With null or the same buffer returned, the copy is written at the length of the input.
    stream_->Write(reinterpret_cast<char*>(copy), length);
  }
  free(copy);
}
