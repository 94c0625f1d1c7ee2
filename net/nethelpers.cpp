// Text escaping, HTML sniffing, form submission and base64 text. Form files
// ("text/plain" and "multipart/form-data" forms) are private temporary files
// made fresh for each submission; the record names the file as its post data.
#include "net/nethelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netlater.h"
#include "net/netmessages.h"
#include "net/netmime.h"
#include "net/netsock.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/rtprintf.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"

namespace {

char* Copy(const std::string& s) { return strdup(s.c_str()); }

std::string Replace(const char* text, bool quotes, bool scriptEntities, bool html) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (quotes && *p == '"') out += "%22";
    else if (scriptEntities && p[0] == '&' && p[1] == '{') out += "&amp;";
    else if (html && *p == '<') out += "&lt;";
    else if (html && *p == '>') out += "&gt;";
    else if (html && *p == '&') out += "&amp;";
    else out += *p;
  }
  return out;
}

bool StartsNoCase(const char* bytes, int32_t available, const char* word) {
  int32_t n = static_cast<int32_t>(strlen(word));
  return available >= n && XP_CompareNoCaseN(bytes, word, n) == 0;
}

// A private form file: made anew with O_EXCL and O_NOFOLLOW, so that a name
// planted in the temporary directory is never written through.
int OpenFormFile(int kind, char** outPath) {
  char* path = XP_MakeTempPath(kind, "zqform");
  if (!path) return -1;
  unlink(path);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    free(path);
    return -1;
  }
  *outPath = path;
  return fd;
}

bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= n;
  }
  return true;
}

bool WriteText(int fd, const std::string& s) { return WriteAll(fd, s.data(), s.size()); }

const char* LastSegment(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A name inside a part header's quotes: a quote or a line break of its own
// (a file may be called so) would end the quotes or the header.
std::string Quotable(const char* text) {
  std::string out = text;
  for (size_t at = out.find_first_of("\"\r\n"); at != std::string::npos; at = out.find_first_of("\"\r\n", at + 3)) {
    char escape[4];
    snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(out[at]));
    out.replace(at, 1, escape);
  }
  return out;
}

// Mail form and plain-text form files share the start: the post headers the
// mail conversion made, which then leave the record.
std::string TakePostHeaders(URLRecord* record) {
  std::string headers = record->postHeaders ? record->postHeaders : "";
  free(record->postHeaders);
  record->postHeaders = nullptr;
  return headers;
}

bool FinishFormFile(URLRecord* record, int fd, char* path, bool written) {
  if (close(fd) != 0) written = false;
  if (!written) {
    unlink(path);
    free(path);
    return false;
  }
  free(record->postData);
  record->postData = path;
  record->postDataLength = static_cast<int32_t>(strlen(path));
  record->postDataIsFile = 1;
  return true;
}

bool WritePlainTextForm(LO_FormSubmitData* form, URLRecord* record) {
  char* path = nullptr;
  int fd = OpenFormFile(XPFile_Temporary, &path);
  if (fd < 0) return false;
  std::string text = TakePostHeaders(record);
  text += "Content-type: text/plain\r\nContent-Disposition: inline; form-data\r\n\r\n";
  for (int i = 0; i < form->elementCount; ++i) {
    if (form->names && form->names[i]) text += form->names[i];
    text += "=";
    if (form->values && form->values[i]) text += form->values[i];
    text += "\r\n";
  }
  return FinishFormFile(record, fd, path, WriteText(fd, text));
}

bool WriteMultipartForm(LO_FormSubmitData* form, URLRecord* record) {
  char* path = nullptr;
  int fd = OpenFormFile(XPFile_MailTemp, &path);
  if (fd < 0) return false;
  int first = rand(), second = rand(), third = rand();
  char boundary[96];
  PR_PrintfInto(boundary, sizeof boundary, "---------------------------%d%d%d", third, second, first);

  // Each part's head, and what follows it: a value or a file's bytes.
  struct Part {
    std::string head;
    const char* value;
    int file;  // an open regular file, or -1
    int64_t fileSize;
  };
  std::vector<Part> parts;
  int64_t total = 0;
  for (int i = 0; i < form->elementCount; ++i) {
    const char* name = form->names && form->names[i] ? form->names[i] : "";
    const char* value = form->values && form->values[i] ? form->values[i] : "";
    bool isFile = form->types && form->types[i] == kFormElementFile;
    Part part{std::string("\r\n--") + boundary + "\r\n" + "Content-Disposition: form-data; name=\"" + Quotable(name),
              nullptr, -1, 0};
    if (isFile) {
      part.head += "\"; filename=\"";
      part.head += Quotable(LastSegment(value));
    }
    part.head += "\"\r\n";
    if (isFile) {
      const ContentInfo* info = NET_TypeRecordForName(value);
      if (info && !info->unknownSuffix && info->contentType)
        part.head += std::string("Content-Type: ") + info->contentType + "\r\n";
      // Opened now, so that the length counts what is sent: a folder or a
      // file that cannot be read contributes nothing (a folder's size was
      // counted, and the server waited for bytes that never came).
      part.file = open(value, O_RDONLY | O_CLOEXEC);
      struct stat st;
      if (part.file >= 0 && (fstat(part.file, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(part.file);
        part.file = -1;
      }
      part.fileSize = part.file >= 0 ? st.st_size : 0;
    } else {
      part.value = value;
    }
    part.head += "\r\n";
    total += static_cast<int64_t>(part.head.size()) + (isFile ? part.fileSize : strlen(value));
    parts.push_back(std::move(part));
  }
  std::string closing = std::string("\r\n--") + boundary + "--\r\n";
  total += static_cast<int64_t>(closing.size());
  // The count starts at the dashes of the first boundary: the line break
  // before them ends the header block.
  if (!parts.empty()) total -= 2;

  std::string text = TakePostHeaders(record);
  text += std::string("Content-type: multipart/form-data; boundary=") + boundary + "\r\n";
  char length[64];
  PR_PrintfInto(length, sizeof length, "Content-Length: %" PRId64 "\r\n", total);
  text += length;
  bool ok = WriteText(fd, text);
  if (parts.empty()) ok = ok && WriteText(fd, "\r\n");
  int32_t pieceSize = NET_ReadBufferSize() > 0 ? NET_ReadBufferSize() : kDefaultReadBufferSize;
  std::vector<char> piece(pieceSize);
  for (const Part& part : parts) {
    ok = ok && WriteText(fd, part.head);
    if (ok && part.value) ok = WriteText(fd, part.value);
    if (ok && part.file >= 0) {
      ssize_t n;
      while (ok && (n = read(part.file, piece.data(), piece.size())) != 0) {
        if (n < 0) {
          if (errno == EINTR) continue;
          break;
        }
        ok = WriteAll(fd, piece.data(), n);
      }
    }
    if (part.file >= 0) close(part.file);
  }
  ok = ok && WriteText(fd, closing);
  return FinishFormFile(record, fd, path, ok);
}

bool EncodePairs(LO_FormSubmitData* form, std::string* out) {
  bool isIndex =
      form->elementCount == 1 && form->names && form->names[0] && XP_CompareNoCase(form->names[0], "isindex") == 0;
  for (int i = 0; i < form->elementCount; ++i) {
    char* name = NET_PercentEncode(form->names && form->names[i] ? form->names[i] : "", 2);
    char* value = NET_PercentEncode(form->values && form->values[i] ? form->values[i] : "", 2);
    if (!name || !value) {
      free(name);
      free(value);
      return false;
    }
    if (i) *out += "&";
    if (!isIndex) {
      *out += name;
      *out += "=";
    }
    *out += value;
    free(name);
    free(value);
  }
  return true;
}

}  // namespace

char* NET_HTMLEscapeCopy(const char* text) { return text ? Copy(Replace(text, false, false, true)) : nullptr; }
char* NET_EscapeQuotes(const char* text) { return text ? Copy(Replace(text, true, false, false)) : nullptr; }
char* NET_EscapeQuotesAndScriptEntities(const char* text) {
  return text ? Copy(Replace(text, true, true, false)) : nullptr;
}
char* NET_EscapeScriptEntities(const char* text) { return text ? Copy(Replace(text, false, true, false)) : nullptr; }

void NET_PlusToSpace(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p == '+') *p = ' ';
}

bool NET_LooksLikeHTML(const char* bytes, int32_t length) {
  if (!bytes || length <= 0) return false;
  if (length > 1024) length = 1024;
  if (length > 2 && (bytes[0] == '#' || bytes[0] == '%') && bytes[1] == '!') return false;
  if (length >= 6 && (strncmp(bytes, "From ", 5) == 0 || strncmp(bytes, ">From ", 6) == 0)) return false;
  for (int32_t i = 0; i < length; ++i) {
    if (bytes[i] != '<') continue;
    const char* p = bytes + i + 1;
    int32_t left = length - i - 1;
    if (StartsNoCase(p, left, "HTML") || StartsNoCase(p, left, "TITLE") || StartsNoCase(p, left, "FRAMESET"))
      return true;
    if (left >= 3 && (p[0] == 'H' || p[0] == 'h') && isdigit(static_cast<unsigned char>(p[1])) && p[2] == '>')
      return true;
  }
  return false;
}

int NET_PrepareFormSubmit(LO_FormSubmitData* form, URLRecord* record) {
  if (!form || !record) return 0;
  record->method = form->method == 1 ? URL_POST : URL_GET;
  if (!record->address && form->action && !(record->address = strdup(form->action))) return 0;
  if (!record->address) return 0;
  if (XP_CompareNoCaseN(record->address, "mailto:", 7) == 0) record->mailtoFormConfirm = 1;
  free(record->postData);
  free(record->postHeaders);
  record->postData = record->postHeaders = nullptr;
  record->postDataLength = 0;
  record->postDataIsFile = 0;
  free(record->windowTarget);
  record->windowTarget = form->target ? strdup(form->target) : nullptr;

  if (record->mailtoFormConfirm) {
    char* posting = nullptr;
    char* headers = nullptr;
    int status = MSG_MakeFormPostMessage(record->address, record->referrer, &posting, &headers);
    if (status < 0) {
      free(posting);
      free(headers);
      return status;
    }
    free(record->address);
    record->address = posting;
    record->postHeaders = headers;
    record->addressRewritten = 1;
    if (!record->address) return 0;
  }

  const char* encoding = form->encoding ? form->encoding : "";
  if (XP_CompareNoCase(encoding, "text/plain") == 0) {
    record->method = URL_POST;
    return WritePlainTextForm(form, record) ? 1 : 0;
  }
  if (XP_CompareNoCase(encoding, "multipart/form-data") == 0) {
    record->method = URL_POST;
    return WriteMultipartForm(form, record) ? 1 : 0;
  }

  std::string pairs;
  if (!EncodePairs(form, &pairs)) return 0;
  if (record->method == URL_POST) {
    char* data = Copy(pairs);
    if (!data) return 0;
    record->postData = data;
    record->postDataLength = static_cast<int32_t>(pairs.size());
    char* headers = PR_PrintfAppend(
        record->postHeaders, "Content-type: application/x-www-form-urlencoded\r\nContent-length: %" PRId32 "\r\n",
        record->postDataLength);
    if (!headers) return 0;
    record->postHeaders = headers;
    return 1;
  }
  std::string address(record->address, strcspn(record->address, "?#"));
  char* query = Copy(address + "?" + pairs);
  if (!query) return 0;
  free(record->address);
  record->address = query;
  return 1;
}

int NET_AppendMapClick(URLRecord* record, int32_t x, int32_t y) {
  if (record && record->address) {
    if (char* grown = PR_PrintfAppend(record->address, "?%" PRId32 ",%" PRId32, x, y)) record->address = grown;
  }
  return 1;
}

int NET_FreeAndNull(void** slot) {
  if (slot && *slot) {
    free(*slot);
    *slot = nullptr;
  }
  return 0;
}

namespace {

struct Collected {
  char* buffer;
  int32_t used;
  int32_t capacity;
};

int Collect(const char* bytes, int32_t length, void* closure) {
  auto* c = static_cast<Collected*>(closure);
  if (c->used + length + 1 > c->capacity) {
    int32_t grown = length + 2 * c->capacity - c->used + 1;
    char* b = static_cast<char*>(realloc(c->buffer, grown));
    if (!b) return -1;
    c->buffer = b;
    c->capacity = grown;
  }
  memcpy(c->buffer + c->used, bytes, length);
  c->used += length;
  c->buffer[c->used] = '\0';
  return 0;
}

}  // namespace

char* NET_Base64EncodeText(const char* bytes, int32_t length) {
  if (!bytes || length <= 0) return strdup("");
  Collected c{nullptr, 0, 0};
  MimeEncoder* encoder = NET_Mime().makeBase64Encoder(Collect, &c);
  if (!encoder) return nullptr;
  int status = NET_Mime().encoderWrite(encoder, bytes, length);
  int finished = NET_Mime().finishEncoder(encoder, status < 0);
  if (status < 0 || finished < 0 || !c.buffer) {
    free(c.buffer);
    return nullptr;
  }
  return c.buffer;
}
