// AppleDouble and AppleSingle decoders. An AppleDouble body is a
// multipart/appledouble: an application/applefile part (the AppleDouble
// header and the resource fork) and a part with the data fork; it becomes a
// BinHex file through the encoder stream. An AppleSingle file (perhaps
// uuencoded) becomes its data fork alone. Entries are found by their
// offsets in the decoded bytes as they pass, so their order in the file
// does not matter; descriptors and lengths are read byte by byte,
// big-endian. Nothing is written but the path the user chose and a private
// spool for the resource fork; names in the files only fill the BinHex
// header.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mime/mimecodec.h"
#include "mime/mimemac.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Turns an incoming AppleDouble or AppleSingle body into either a plain data file or a BinHex
// stream. Multipart input is cut into lines and parts first, while AppleSingle input goes straight
// to the body step; both then pass through an optional transfer decoder to Decoded, which sends
// bytes to the Apple file reader or to the data output. The BinHex stream needs its header, data
// fork and resource fork in that order, so bytes that arrive too early wait in temporary files.
// One AppleDecoder holds the whole state, its first negative status stops further work, and
// Complete or Abort releases it.
constexpr int kOpenFailed = -253;
constexpr int kWriteFailed = -269;
constexpr uint32_t kSingleMagic = 0x00051600, kDoubleMagic = 0x00051607, kVersion = 0x00020000;
constexpr size_t kLineLimit = 1024;  // longer lines are body text, never a boundary or a header we read

uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

struct Entry {
  uint32_t id, offset, length;
};

// An AppleSingle or AppleDouble file read as its bytes pass.
struct AppleFile {
  uint32_t magic = 0;
  // Counts the file's bytes from its start, header included, which lets entry offsets be compared
  // with it directly.
  uint64_t position = 0;
  // Bytes 0 to 3 are the magic number, 4 to 7 the version, and 24 and 25 the number of
  // descriptors; bytes 8 to 23 are not examined.
  uint8_t head[26] = {};
  std::vector<uint8_t> descriptors;
  // -1 until the fixed header is in, then -1 minus the number of descriptors awaited, and from 0
  // up once all are read. With three descriptors it goes -1, -4, 3, so a negative value means the
  // entries are not usable yet.
  int32_t count = -1;  // descriptors still unknown
  std::vector<Entry> entries;
  std::string name;
  uint8_t finder[20] = {};
  bool failed = false;
  bool Has(uint32_t id) const {
    return std::any_of(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
  }
  // 0 stands both for an empty entry and for one that is absent.
  uint32_t Length(uint32_t id) const {
    for (const Entry& e : entries)
      if (e.id == id) return e.length;
    return 0;
  }
};

struct AppleDecoder {
  // toStream selects BinHex output over the data file; writeRaw selects the mode that file is
  // opened with.
  bool single = false, toStream = false, writeRaw = true;
  ViewContext* context = nullptr;
  std::string path;      // the user's choice
  std::string nameHint;  // a part's "filename=" parameter
  FILE* dataFile = nullptr;
  NetStream* output = nullptr;  // the BinHex encoder
  // Negative after a failure, which then stops input and decides whether the encoder is completed
  // or aborted.
  int status = 0;
  // Multipart reading.
  enum Phase { kPreamble, kHeaders, kBody, kSkip, kDone } phase = kPreamble;
  // Kept without its two leading hyphens. It comes from the input's first line that starts with
  // them.
  std::string boundary;
  std::string line;
  // Set once the current line has reached kLineLimit and cleared at the line's end; what is left
  // of such a line is not tested for a boundary.
  bool longLine = false;
  bool lastWasCR = false;
  std::string pendingEnd;  // a body line's end, delivered only when no boundary follows
  int partKind = 11;       // 0 header part, 1 data part, 11 none
  int encoding = 0;        // 0 none, 1 quoted-printable, 2 base64, 3 uuencode
  MimeDecoder* decoder = nullptr;
  AppleFile apple;
  // Each flag lets its step happen once, as several paths can reach the same step.
  bool headerWritten = false, dataEnded = false, finished = false;
  FILE* spool = nullptr;
  std::string spoolPath;
  uint64_t spooled = 0;
  // Stream mode: data fork bytes that came before the name or the Finder
  // information, held until the BinHex header can be written.
  FILE* held = nullptr;
  std::string heldPath;
  uint64_t heldBytes = 0;
};

// ---- Output -----------------------------------------------------------------------------

int Put(AppleDecoder* d, const void* bytes, size_t n) {
  int s = d->output->putBlock(d->output->data, static_cast<const char*>(bytes), static_cast<int32_t>(n));
  return s < 0 ? s : 0;
}

// Appends to a private spool, made at the first bytes.
int Spool(FILE*& file, std::string& path, uint64_t& count, const void* bytes, size_t n) {
  if (!file) {
    // The path is kept even when the open fails, and Release uses it to remove the file.
    char* name = XP_MakeTempPath(XPFile_Temporary, "apmail");
    if (name) path = name;
    free(name);
    file = name ? MIME_OpenPrivateFile(path.c_str()) : nullptr;
    if (!file) return kOpenFailed;
  }
  if (fwrite(bytes, 1, n, file) != n) return kWriteFailed;
  count += n;
  return 0;
}

// Hands a spool's bytes on from its start.
int Replay(AppleDecoder* d, FILE* file, uint64_t count) {
  if (!file) return 0;
  // The C library requires a flush or a seek between writing and reading the same file. The seek
  // also goes back to the first byte.
  if (fflush(file) != 0 || fseek(file, 0, SEEK_SET) != 0) return kWriteFailed;
  char buffer[1024];
  for (uint64_t left = count; left > 0;) {
    size_t piece = left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer;
    // count says how many bytes were written, so a short read is an error and not a normal end.
    if (fread(buffer, 1, piece, file) != piece) return kWriteFailed;
    if (int s = Put(d, buffer, piece)) return s;
    left -= piece;
  }
  return 0;
}

// Whether the name or the Finder information still lies ahead in the file.
bool HeaderAhead(const AppleDecoder* d) {
  if (!d->single || d->apple.count < 0) return false;
  for (const Entry& e : d->apple.entries) {
    // Only the first 63 name bytes and 20 Finder bytes are used. A name of 100 bytes at offset 200
    // therefore counts as ahead until position 263, not 300.
    uint64_t used = e.id == 3 ? std::min<uint32_t>(e.length, 63) : e.id == 9 ? std::min<uint32_t>(e.length, 20) : 0;
    if (used && e.offset + used > d->apple.position) return true;
  }
  return false;
}

// The name record and info record, once.
int WriteHeader(AppleDecoder* d) {
  if (d->headerWritten || !d->toStream) return 0;
  // Set before anything is written, so a failed header is not tried again and the held bytes are
  // replayed once.
  d->headerWritten = true;
  std::string name = d->apple.name;
  // The name inside the Apple file wins, then the part's file name, then the last component of the
  // chosen path.
  if (name.empty()) name = d->nameHint;
  if (name.empty()) {
    size_t slash = d->path.find_last_of('/');
    name = slash == std::string::npos ? d->path : d->path.substr(slash + 1);
  }
  // Longer names are cut to 63 bytes, which also keeps the length in one byte. "Read Me" becomes
  // the byte 7, seven characters and a zero, nine bytes in all.
  if (name.size() > 63) name.resize(63);
  std::string record(1, static_cast<char>(name.size()));
  record += name;
  record += '\0';
  if (int s = Put(d, record.data(), record.size())) return s;
  uint8_t info[20] = {};
  memcpy(info, d->apple.finder, 10);  // type, creator, flags
  // The two lengths go in big-endian at offsets 12 and 16; bytes 10 and 11 stay zero.
  PutBig32(info + 12, d->apple.Length(1));
  PutBig32(info + 16, d->apple.Length(2));
  if (int s = Put(d, info, sizeof info)) return s;
  if (int s = Put(d, nullptr, 0)) return s;
  // Held data follows the header at once, so it comes before data bytes that arrive later.
  return Replay(d, d->held, d->heldBytes);
}

int OpenData(AppleDecoder* d) {
  // Opened at the first data byte, or by Complete for an empty fork. By then a part's Content-Type
  // has had its chance to set writeRaw.
  if (!d->dataFile) d->dataFile = XP_FileOpenByType(d->path.c_str(), XPFile_AnyPath, d->writeRaw ? "wb+" : "w+");
  return d->dataFile ? 0 : kOpenFailed;
}

int DataBytes(AppleDecoder* d, const char* bytes, size_t n) {
  if (!n) return 0;
  if (d->toStream) {
    // Once the header is out or nothing it needs lies ahead, bytes go straight on. WriteHeader
    // replays the held ones first, which keeps the data fork in order.
    if (!d->headerWritten && HeaderAhead(d)) return Spool(d->held, d->heldPath, d->heldBytes, bytes, n);
    if (int s = WriteHeader(d)) return s;
    return Put(d, bytes, n);
  }
  if (int s = OpenData(d)) return s;
  return fwrite(bytes, 1, n, d->dataFile) == n ? 0 : kWriteFailed;
}

int ResourceBytes(AppleDecoder* d, const uint8_t* bytes, size_t n) {
  // A plain data file has no place for a resource fork, so its bytes are dropped there. BinHex
  // takes it after the data fork, hence the spool.
  if (!d->toStream || !n) return 0;
  return Spool(d->spool, d->spoolPath, d->spooled, bytes, n);
}

// ---- The Apple file's bytes ------------------------------------------------------------

int AppleBytes(AppleDecoder* d, const uint8_t* p, size_t n) {
  AppleFile& a = d->apple;
  if (a.failed) return -1;
  // This loop gathers the header and descriptors across calls, since a block may end at any byte.
  // It leaves p and n at the first byte behind them.
  while (n > 0 && a.count < 0) {
    if (a.position < 26) {
      a.head[a.position++] = *p++;
      --n;
      if (a.position == 26) {
        uint32_t want = d->single ? kSingleMagic : kDoubleMagic;
        if (Big32(a.head) != want || Big32(a.head + 4) != kVersion) {
          a.failed = true;
          return -1;
        }
        // Read as a signed 16-bit number, so 0x8000 and above count as negative and are treated
        // like an empty list.
        auto count = static_cast<int16_t>(a.head[24] << 8 | a.head[25]);
        if (count <= 0) a.count = 0;
        else a.descriptors.reserve(static_cast<size_t>(count) * 12);
        if (count <= 0) break;
        a.count = -1 - count;  // the descriptors to read, until they are in
      }
      continue;
    }
    // Each descriptor takes 12 bytes: id, offset and length. A count of -4 asks for (-1 + 4) * 12
    // = 36 bytes.
    size_t want = static_cast<size_t>(-1 - a.count) * 12;
    size_t take = std::min(n, want - a.descriptors.size());
    a.descriptors.insert(a.descriptors.end(), p, p + take);
    p += take, n -= take, a.position += take;
    if (a.descriptors.size() == want) {
      for (size_t i = 0; i < want; i += 12) {
        Entry e{Big32(&a.descriptors[i]), Big32(&a.descriptors[i + 4]), Big32(&a.descriptors[i + 8])};
        bool kept = e.id == 1 || e.id == 2 || e.id == 3 || e.id == 4 || e.id == 8 || e.id == 9;
        // At most six entries are kept, which bounds the work done for each later block however
        // long the list is.
        if (kept && a.entries.size() < 6) a.entries.push_back(e);
      }
      a.count = static_cast<int32_t>(want / 12);
      a.descriptors.clear();
    }
  }
  if (!n) return 0;
  // Each entry takes its part of these bytes.
  uint64_t start = a.position, end = start + n;
  // Moved on before the entries are served, so HeaderAhead counts this whole block as seen.
  a.position = end;
  std::vector<Entry> order = a.entries;
  // Name and Finder entries go first. If they share a block with data bytes, they are stored
  // before DataBytes may write the header.
  std::stable_partition(order.begin(), order.end(), [](const Entry& e) { return e.id == 3 || e.id == 9; });
  for (const Entry& e : order) {
    // The overlap of block and entry, in 64 bits because offset plus length can exceed 32. For a
    // block 100 to 200 and an entry at 150 of length 100, from is 150 and to is 200; the next
    // block then continues at entry byte 50.
    uint64_t from = std::max<uint64_t>(start, e.offset), to = std::min<uint64_t>(end, uint64_t{e.offset} + e.length);
    if (from >= to) continue;
    const uint8_t* q = p + (from - start);
    size_t m = static_cast<size_t>(to - from);
    uint64_t at = from - e.offset;
    int s = 0;
    switch (e.id) {
      case 1: s = DataBytes(d, reinterpret_cast<const char*>(q), m); break;
      case 2: s = ResourceBytes(d, q, m); break;
      case 3:
        // Blocks come in order, so appending builds the name correctly. The test uses the position
        // in the entry, which holds the limit of 63 across blocks.
        for (size_t i = 0; i < m && at + i < 63; ++i) a.name += static_cast<char>(q[i]);
        break;
      case 9:
        // Placed by position in the entry, so information split between two blocks ends up in the
        // right bytes.
        for (size_t i = 0; i < m && at + i < 20; ++i) a.finder[at + i] = q[i];
        break;
      default: break;
    }
    if (s) return s;
  }
  return 0;
}

// ---- Part bodies -------------------------------------------------------------------------

int Decoded(const char* bytes, int32_t length, void* closure) {
  auto* d = static_cast<AppleDecoder*>(closure);
  if (length <= 0) return 0;
  int s = d->partKind == 0 ? AppleBytes(d, reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(length))
                           : DataBytes(d, bytes, static_cast<size_t>(length));
  // The first error is kept. It has to be stored here because BodyBytes looks at status and not at
  // the decoder's result.
  if (s < 0 && d->status == 0) d->status = s;
  return s < 0 ? s : 0;
}

int BodyBytes(AppleDecoder* d, const char* bytes, size_t n) {
  if (!n || d->status < 0) return d->status;
  // Decoders hand their output to Decoded as well, so encoded and plain bodies meet there.
  if (d->decoder) MIME_DecoderWrite(d->decoder, bytes, static_cast<int32_t>(n));
  else Decoded(bytes, static_cast<int32_t>(n), d);
  return d->status;
}

// The part ends: the rest of its decoding, and what its end means.
int EndPart(AppleDecoder* d) {
  if (d->decoder) {
    // The decoder may still hold bytes and deliver them through Decoded, so it goes before status
    // is checked and while partKind is still valid.
    MIME_DecoderDestroy(d->decoder, false);
    d->decoder = nullptr;
  }
  // The line end just before a boundary belongs to the boundary and not to the body, so it is
  // dropped.
  d->pendingEnd.clear();
  if (d->status < 0) return d->status;
  if (d->partKind == 0) {
    if (d->apple.count < 0) return d->status = -1;  // no whole header
    if (int s = WriteHeader(d)) return d->status = s;
  } else if (d->partKind == 1 && d->toStream && !d->dataEnded) {
    // A data part without bytes has not caused a header yet, and its section cannot be closed
    // before the header is out.
    if (int s = WriteHeader(d)) return d->status = s;
    d->dataEnded = true;
    if (int s = Put(d, nullptr, 0)) return d->status = s;
  }
  d->partKind = 11;
  return 0;
}

// Stream mode: the data section ends (when no data part came) and the
// spooled resource fork follows, then the encoder's last section.
int Finish(AppleDecoder* d) {
  // Reached from a closing boundary, from a part without a type and from Complete; only the first
  // call does the work.
  if (d->finished) return d->status;
  d->finished = true;
  if (d->status < 0 || !d->toStream) return d->status;
  // Also releases data still held because an announced name or Finder entry never arrived.
  if (int s = WriteHeader(d)) return d->status = s;
  if (!d->dataEnded) {
    d->dataEnded = true;
    if (int s = Put(d, nullptr, 0)) return d->status = s;
  }
  if (int s = Replay(d, d->spool, d->spooled)) return d->status = s;
  return d->status = Put(d, nullptr, 0);
}

bool StartsWith(const std::string& s, const char* prefix) {
  size_t n = strlen(prefix);
  return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

// A part header line's tokens: content type, transfer encoding, file name.
void HeaderLine(AppleDecoder* d, const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '"' || text[i] == ';')) ++i;
    size_t nameEnd = text.find_first_of(" \t=", i);
    if (nameEnd == std::string::npos) break;
    // The equals sign stays with the name, so parameters compare as "filename=" and header names
    // as "Content-Type:". In `attachment; filename="Read Me"` the second round yields the name
    // filename= and the value Read Me" with its closing quote.
    std::string name = text.substr(i, nameEnd - i + (text[nameEnd] == '=' ? 1 : 0));
    size_t valueStart = nameEnd + 1;
    while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '"')) ++valueStart;
    size_t next = text.find(';', valueStart);
    std::string value = text.substr(valueStart, next == std::string::npos ? std::string::npos : next - valueStart);
    if (!strcasecmp(name.c_str(), "Content-Type:")) {
      if (StartsWith(value, "application/applefile")) {
        d->partKind = 0;
      } else {
        d->partKind = 1;
        d->writeRaw = !StartsWith(value, "text/plain");
      }
      if (StartsWith(value, "x-uuencode-apple-single")) d->encoding = 3;
    } else if (!strcasecmp(name.c_str(), "Content-Transfer-Encoding:")) {
      d->encoding = StartsWith(value, "base64") ? 2 : StartsWith(value, "quoted-printable") ? 1 : 0;
    } else if (!strcasecmp(name.c_str(), "filename=") && d->nameHint.empty()) {
      size_t quote = value.find('"');
      d->nameHint = value.substr(0, quote);
      while (!d->nameHint.empty() && (d->nameHint.back() == ' ' || d->nameHint.back() == '\t')) d->nameHint.pop_back();
    }
    if (next == std::string::npos) break;
    i = next + 1;
  }
}

void StartBody(AppleDecoder* d) {
  d->phase = AppleDecoder::kBody;
  d->pendingEnd.clear();
  if (d->partKind == 11) {
    // A header block without a type after the last part: the end.
    Finish(d);
    d->phase = AppleDecoder::kDone;
    return;
  }
  if (d->encoding == 1) d->decoder = MIME_NewQPDecoder(Decoded, d);
  else if (d->encoding == 2) d->decoder = MIME_NewBase64Decoder(Decoded, d);
  else if (d->encoding == 3) d->decoder = MIME_NewUUDecoder(Decoded, d);
  // Without its decoder an encoded body would pass on as raw text, so the conversion fails
  // instead.
  if (d->encoding && !d->decoder) d->status = -1;
}

// "--boundary" or "--boundary--" (case-insensitive), or none.
int BoundaryKind(AppleDecoder* d, const std::string& text) {
  // The length test also guarantees that the compare below starts inside the text or at its end;
  // std::string would throw beyond that.
  if (d->boundary.empty() || text.size() < d->boundary.size() + 2 || text[0] != '-' || text[1] != '-') return 0;
  if (strncasecmp(text.data() + 2, d->boundary.data(), d->boundary.size()) != 0) return 0;
  // With boundary "abc", "--abc" gives 1 and the closing "--abc--" gives 2.
  return text.compare(2 + d->boundary.size(), 2, "--") == 0 ? 2 : 1;
}

// One whole line (without its end, which is `end`).
void Line(AppleDecoder* d, const std::string& text, const char* end) {
  switch (d->phase) {
    case AppleDecoder::kPreamble:
      if (text.size() > 2 && text[0] == '-' && text[1] == '-') {
        // No boundary parameter is consulted: the first line with two hyphens and more text
        // defines it, and lines before it are ignored. Trailing blanks are cut so that later lines
        // still match.
        d->boundary = text.substr(2);
        while (!d->boundary.empty() && (d->boundary.back() == ' ' || d->boundary.back() == '\t'))
          d->boundary.pop_back();
        d->phase = AppleDecoder::kHeaders;
        d->partKind = 11;
        d->encoding = 0;
      }
      break;
    case AppleDecoder::kHeaders:
      if (text.empty()) StartBody(d);
      else HeaderLine(d, text);
      break;
    case AppleDecoder::kBody:
    case AppleDecoder::kSkip: {
      int kind = d->longLine ? 0 : BoundaryKind(d, text);
      if (kind) {
        // The part is ended before partKind is reset, because EndPart decides by it which sections
        // to close.
        if (d->phase == AppleDecoder::kBody) EndPart(d);
        if (kind == 2) {
          Finish(d);
          d->phase = AppleDecoder::kDone;
        } else {
          d->phase = AppleDecoder::kHeaders;
          d->partKind = 11;
          d->encoding = 0;
        }
        break;
      }
      if (d->phase == AppleDecoder::kBody) {
        // The previous line's end is delivered only now that this line has proved not to be a
        // boundary. For "A", "B" and a boundary line the output is A, the line end and B.
        BodyBytes(d, d->pendingEnd.data(), d->pendingEnd.size());
        if (!d->longLine) BodyBytes(d, text.data(), text.size());
        d->pendingEnd = end;
      }
      break;
    }
    case AppleDecoder::kDone: break;
  }
}

// Multipart input: lines, bounded; a long body line goes on as it comes.
void MultipartBytes(AppleDecoder* d, const char* p, size_t n) {
  for (size_t i = 0; i < n && d->status >= 0 && d->phase != AppleDecoder::kDone; ++i) {
    char ch = p[i];
    // A line is handled at its CR, so an LF that follows must not make an empty second line. The
    // flag lives in the decoder because the pair can be split between two blocks.
    if (d->lastWasCR) {
      d->lastWasCR = false;
      if (ch == '\n') {
        // Only a line end that is still waiting is extended. After the blank line that closes the
        // headers there is none, and the LF must not become body text.
        if (d->phase == AppleDecoder::kBody && d->pendingEnd == "\r") d->pendingEnd = "\r\n";
        continue;
      }
    }
    if (ch == '\r' || ch == '\n') {
      Line(d, d->line, ch == '\r' ? "\r" : "\n");
      d->line.clear();
      d->longLine = false;
      d->lastWasCR = ch == '\r';
      continue;
    }
    d->line += ch;
    if (d->line.size() >= kLineLimit) {
      if (d->phase == AppleDecoder::kBody && !d->longLine) {
        BodyBytes(d, d->pendingEnd.data(), d->pendingEnd.size());
        d->pendingEnd.clear();
      }
      if (d->phase == AppleDecoder::kBody) BodyBytes(d, d->line.data(), d->line.size());
      d->line.clear();
      d->longLine = true;
    }
  }
}

// ---- The stream -------------------------------------------------------------------------

int PutBlock(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<AppleDecoder*>(data);
  // Once failed, later blocks return the same error and are not looked at.
  if (d->status < 0) return d->status;
  if (length <= 0) return 0;
  if (d->single) BodyBytes(d, bytes, static_cast<size_t>(length));
  else MultipartBytes(d, bytes, static_cast<size_t>(length));
  return d->status < 0 ? d->status : 0;
}

// Removes both temporary files whatever the outcome and deletes d. The encoder is not touched
// here, so callers must deal with output first.
void Release(AppleDecoder* d, bool aborted) {
  if (d->decoder) MIME_DecoderDestroy(d->decoder, aborted);
  d->decoder = nullptr;
  if (d->spool) fclose(d->spool);
  if (!d->spoolPath.empty()) unlink(d->spoolPath.c_str());
  if (d->held) fclose(d->held);
  if (!d->heldPath.empty()) unlink(d->heldPath.c_str());
  if (d->dataFile) fclose(d->dataFile);
  delete d;
}

void Complete(void* data) {
  auto* d = static_cast<AppleDecoder*>(data);
  if (d->status >= 0) {
    if (!d->single && !d->line.empty() && d->phase != AppleDecoder::kDone) {
      // The input may stop without a final line end, and that last line can still be body text or
      // the closing boundary.
      Line(d, d->line, "");
      d->line.clear();
    }
    // Still in a body means no closing boundary came, so the part is ended here.
    if (d->phase == AppleDecoder::kBody && !d->single) EndPart(d);
    // Input without a single part is no AppleDouble file: nothing is saved.
    if (!d->single && d->boundary.empty() && d->status == 0) d->status = -1;
    if (d->single) {
      // Destroying the decoder can deliver the last bytes, so it comes before the test for a
      // complete header.
      if (d->decoder) MIME_DecoderDestroy(d->decoder, false);
      d->decoder = nullptr;
      if (d->apple.count < 0 && d->status == 0) d->status = -1;
    }
    Finish(d);
    // An empty data fork is still a file.
    if (!d->toStream && !d->dataFile && d->status >= 0) d->status = OpenData(d);
  }
  if (d->output) {
    // The encoder is told about a failure instead of being completed with part of a file.
    if (d->status < 0) d->output->abort(d->output->data, 0);
    else d->output->complete(d->output->data);
    free(d->output);
    d->output = nullptr;
  }
  // Buffered bytes may reach the disk only at fclose, so its result is checked here. The pointer
  // is then cleared to keep Release from closing the file twice.
  if (d->dataFile && fclose(d->dataFile) != 0) FE_ShowAlert(d->context, "Error writing temporary file.");
  d->dataFile = nullptr;
  Release(d, false);
}

void Abort(void* data, int) {
  auto* d = static_cast<AppleDecoder*>(data);
  if (d->output) {
    d->output->abort(d->output->data, 0);
    free(d->output);
    d->output = nullptr;
  }
  Release(d, true);
}

// Accepts any amount at a time, because blocks are consumed as they come.
unsigned Ready(void*) { return INT_MAX; }

NetStream* NewDecodeStream(const char* streamName, bool single, OutputFormat format, void* data, URLRecord* record,
                           ViewContext* context, bool asBinHex, const char* fileName) {
  if (!fileName || !*fileName || strlen(fileName) > XP_MAX_PATH) return nullptr;
  auto* d = new (std::nothrow) AppleDecoder;
  if (!d) return nullptr;
  d->single = single;
  d->toStream = asBinHex;
  d->context = context;
  d->path = fileName;
  d->writeRaw = true;
  if (single) {
    // AppleSingle input has no parts, so the decoder starts as if inside the body of a header
    // part.
    d->partKind = 0;
    d->phase = AppleDecoder::kBody;
    const char* type = record ? record->contentType : nullptr;
    if (type && !strncasecmp(type, "x-uuencode-apple-single", 23)) {
      d->encoding = 3;
      d->decoder = MIME_NewUUDecoder(Decoded, d);
      if (!d->decoder) {
        // No file or encoder exists yet, so deleting d is enough.
        delete d;
        return nullptr;
      }
    }
  }
  if (asBinHex && !(d->output = MIME_NewBinHexEncodeStream(format, data, record, context, fileName))) {
    Release(d, true);
    return nullptr;
  }
  NetStream* s = NET_MakeStream(streamName, PutBlock, Complete, Abort, Ready, d, context);
  // Without a stream nobody would call Complete or Abort, so d and the encoder are released here.
  if (!s) Abort(d, 0);
  return s;
}

// The user's path for a save, or empty on Cancel.
std::string AskPath(ViewContext* context, const char* defaultName) {
  std::string chosen;
  // The callback writes to the local chosen and frees the path it receives, so it has to run
  // before FE_BrowseForFile returns.
  int answer = FE_BrowseForFile(
      context, FE_MessageText(kMsgSaveAttachmentAs), defaultName, false, false,
      [](ViewContext*, char* path, void* closure) {
        if (path) *static_cast<std::string*>(closure) = path;
        free(path);
      },
      &chosen);
  if (answer < 0) chosen.clear();
  return chosen;
}

}  // namespace

FILE* MIME_OpenPrivateFile(const char* path) {
  // Without O_CREAT the file must already exist. O_NOFOLLOW refuses a symbolic link as the last
  // component, and O_CLOEXEC keeps the descriptor out of programs started later.
  int fd = open(path, O_RDWR | O_NOFOLLOW | O_TRUNC | O_CLOEXEC);
  FILE* f = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
  if (!f) {
    // On success the FILE owns the descriptor; on failure it is closed here and the temporary file
    // is removed.
    if (fd >= 0) close(fd);
    unlink(path);
  }
  return f;
}

NetStream* MIME_NewAppleDoubleDecodeStream(OutputFormat format, void* data, URLRecord* record, ViewContext* context,
                                           bool asBinHex, const char* fileName) {
  return NewDecodeStream("AppleDouble Decode", false, format, data, record, context, asBinHex, fileName);
}

NetStream* MIME_NewAppleSingleDecodeStream(OutputFormat format, void* data, URLRecord* record, ViewContext* context,
                                           bool asBinHex, const char* fileName) {
  return NewDecodeStream("AppleSingle Decode", true, format, data, record, context, asBinHex, fileName);
}

NetStream* MIME_AppleDoubleSaveConverter(OutputFormat format, void* data, URLRecord* record, ViewContext* context) {
  std::string path = AskPath(context, nullptr);
  // Cancel gives an empty path and therefore no stream. The true asks for BinHex, so both forks
  // are kept.
  return path.empty() ? nullptr : MIME_NewAppleDoubleDecodeStream(format, data, record, context, true, path.c_str());
}

NetStream* MIME_AppleSingleSaveConverter(OutputFormat format, void* data, URLRecord* record, ViewContext* context) {
  // The announced name is only offered, without its directories.
  std::string offered;
  if (record && record->dispositionFileName) {
    offered = record->dispositionFileName;
    // Both separators are cut, so "C:\docs\a.txt" and "../a.txt" are each offered as "a.txt".
    size_t slash = offered.find_last_of("/\\");
    if (slash != std::string::npos) offered.erase(0, slash + 1);
  }
  std::string path = AskPath(context, offered.empty() ? nullptr : offered.c_str());
  // The false asks for the plain data file, which leaves out the resource fork, the name and the
  // Finder information.
  return path.empty() ? nullptr : MIME_NewAppleSingleDecodeStream(format, data, record, context, false, path.c_str());
}

// Has to run before such content arrives, as the converters are found through this table. The
// first three types are entered for output format 1 alone, the last two for formats 1 and 5.
void MIME_RegisterMacConverters() {
  NET_AddContentConverter("multipart/appledouble", 1, nullptr, MIME_AppleDoubleSaveConverter);
  NET_AddContentConverter("multipart/header-set", 1, nullptr, MIME_AppleDoubleSaveConverter);
  NET_AddContentConverter("application/applefile", 1, nullptr, MIME_AppleSingleSaveConverter);
  for (OutputFormat format : {1, 5})
    NET_AddContentConverter("x-uuencode-apple-single", format, nullptr, MIME_AppleSingleSaveConverter);
  for (OutputFormat format : {1, 5})
    NET_AddContentConverter("application/mac-binhex40", format, nullptr, MIME_BinHexDecodeConverter);
}
