// Line buffering and the small text services of the mail library.
#include "mail/store/msglines.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"
#include "runtime/xp_file.h"
#include "runtime/xp_scan.h"

namespace {
// Borrowed from whoever registers it: the counter must stay alive until another pointer, or null,
// replaces it.
int32_t* gReceivedBytes = nullptr;
// Handed out by the envelope functions, so each call overwrites the text an earlier one returned;
// gDate works the same way for MSG_FormatDate.
char gEnvelope[64];
char gDate[40];

inline bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void MSG_SetReceivedByteCounter(int32_t* counter) { gReceivedBytes = counter; }

int MSG_ReserveBufferSpace(int32_t wanted, int32_t elementSize, int32_t minGrowth, char** buffer, int32_t* capacity) {
  // Capacity and wanted count elements, not bytes. A capacity equal to wanted still grows, which
  // leaves callers room for one element more.
  if (*capacity > wanted) return 0;
  int32_t growth = wanted - *capacity;
  // Growth is the larger of the shortfall and minGrowth, so small requests don't reallocate each
  // time: capacity 1024, wanted 1030 and minGrowth 1024 give 2048.
  if (growth < minGrowth) growth = minGrowth;
  size_t bytes = (static_cast<size_t>(*capacity) + static_cast<size_t>(growth)) * static_cast<size_t>(elementSize);
  char* grown = static_cast<char*>(*buffer ? realloc(*buffer, bytes) : malloc(bytes));
  // A failed realloc leaves the old block valid, so *buffer and *capacity still describe it and
  // the caller still owns it.
  if (!grown) return kMsgOutOfMemory;
  *buffer = grown;
  *capacity += growth;
  return 0;
}

// The line is changed in place and is not NUL-terminated; the callback must go by the length it
// gets. Its return value is passed back unchanged.
int MSG_EmitLine(char* line, int32_t length, bool convertLineEnds, MSG_LineCallback callback, void* closure) {
  if (!line || length <= 0) return -1;
  char last = line[length - 1];
  if (last != '\r' && last != '\n') return -1;
  // Counted before the conversion below, so the total reflects the bytes as received, with both
  // bytes of a CRLF.
  if (gReceivedBytes) *gReceivedBytes += length;
  if (convertLineEnds) {
    // "ab\r\n" with length 4 becomes "ab\n" with length 3; the old LF stays behind, beyond the new
    // length.
    if (length > 1 && line[length - 2] == '\r' && last == '\n') {
      line[length - 2] = '\n';
      --length;
    } else if (last == '\r') {
      line[length - 1] = '\n';
    }
  }
  return callback(line, length, closure);
}

// Output never gets longer than the input, since a CR or a CRLF each becomes one LF; that is why
// length bytes of room are enough.
int32_t MSG_CopyLines(const char* data, int32_t length, char* out) {
  if (length <= 0) return 0;
  if (gReceivedBytes) *gReceivedBytes += length;
  int32_t w = 0;
  for (int32_t i = 0; i < length;) {
    // Giving CR as both bytes makes this a search for CR alone. Bare LFs need no change and are
    // copied along with the run around them.
    const int32_t cr = XP_FindEitherByte(data, i, length, '\r', '\r');
    memcpy(out + w, data + i, static_cast<size_t>(cr - i));
    w += cr - i;
    if (cr == length) break;
    out[w++] = '\n';
    // For "a\r\nb\n" the CR is at 1, so copying resumes at 3 and the result is "a\nb\n", 4 bytes.
    i = cr + 1 < length && data[cr + 1] == '\n' ? cr + 2 : cr + 1;
  }
  return w;
}

int MSG_SplitIntoLines(const char* data, int32_t length, char** buffer, int32_t* capacity, int32_t* held,
                       bool convertLineEnds, MSG_LineCallback callback, void* closure) {
  // A CR that ended the previous call was held back because its LF might still arrive. If the new
  // data starts with LF, the loop below appends it and emits one CRLF line; any other byte proves
  // the CR was a whole line end, so the held line goes out first.
  if (*held > 0 && (*buffer)[*held - 1] == '\r') {
    // Without a next byte the question stays open, so the held line keeps waiting.
    if (length <= 0) return 0;
    if (data[0] != '\n') {
      if (*held >= *capacity) return -1;
      int status = MSG_EmitLine(*buffer, *held, convertLineEnds, callback, closure);
      *held = 0;
      if (status < 0) return status;
    }
  }
  while (length > 0) {
    int32_t taken = length;
    bool ended = false;
    // The first line end: an LF, or a CR and the LF after it.
    const int32_t i = XP_FindEitherByte(data, 0, length, '\n', '\r');
    if (i < length && data[i] == '\r') {
      if (i + 1 < length) {
        taken = data[i + 1] == '\n' ? i + 2 : i + 1;
        ended = true;
      } else {
        taken = length;  // a CR at the very end waits for the next call
      }
    } else if (i < length) {
      taken = i + 1;
      ended = true;
    }
    // A line that continues a held CR: the LF that joins it ends it.
    if (*held + taken + 1 >= *capacity) {
      int status = MSG_ReserveBufferSpace(*held + taken + 1, 1, 1024, buffer, capacity);
      if (status < 0) return status;
    }
    memcpy(*buffer + *held, data, static_cast<size_t>(taken));
    *held += taken;
    // What is left is a partial line, or one ending in an undecided CR; it stays in *buffer, with
    // *held as its length, for the next call.
    if (!ended) return 0;
    // *held is cleared before the status is checked, so a line the callback refused is not
    // delivered again by a later call.
    int status = MSG_EmitLine(*buffer, *held, convertLineEnds, callback, closure);
    *held = 0;
    if (status < 0) return status;
    data += taken;
    length -= taken;
  }
  return 0;
}

// Bytes reach the callback by three routes in order: a held line is completed through the buffer,
// whole lines are emitted straight from data, and the tail after the last LF goes back through the
// buffer. With convertLineEnds, data itself is modified.
int MSG_SplitIntoLinesInPlace(char* data, int32_t length, char** buffer, int32_t* capacity, int32_t* held,
                              bool convertLineEnds, MSG_LineCallback callback, void* closure) {
  auto split = [&](int32_t from) {
    return from < length ? MSG_SplitIntoLines(data + from, length - from, buffer, capacity, held, convertLineEnds,
                                              callback, closure)
                         : 0;
  };
  const char* lf = length > 0 ? static_cast<const char*>(memchr(data, '\n', size_t(length))) : nullptr;
  if (!lf) return split(0);
  int32_t at = 0;
  // The held part lies in another block of memory, so this one line has to be joined in the
  // buffer. Everything up to the first LF goes with it.
  if (*held > 0) {
    // The held line ends the usual way, with whatever it waits for.
    at = static_cast<int32_t>(lf - data) + 1;
    const int status = MSG_SplitIntoLines(data, at, buffer, capacity, held, convertLineEnds, callback, closure);
    if (status < 0) return status;
    if (*held > 0) return split(at);
  }
  // With nothing left after the held line the search covers zero bytes and finds nothing, so end
  // equals at and the loop is skipped.
  const char* last = static_cast<const char*>(memrchr(data + at, '\n', size_t(length - at)));
  const int32_t end = last ? static_cast<int32_t>(last - data) + 1 : at;
  // Every CR before end has a byte after it, so each line ends as the
  // split would end it.
  while (at < end) {
    const int32_t i = XP_FindEitherByte(data, at, end, '\n', '\r');
    const int32_t taken = data[i] == '\r' && data[i + 1] == '\n' ? i + 2 : i + 1;
    const int status = MSG_EmitLine(data + at, taken - at, convertLineEnds, callback, closure);
    if (status < 0) return status;
    at = taken;
  }
  // No LF follows here, but lone CRs may, and a final CR must wait for the next call;
  // MSG_SplitIntoLines handles both.
  return split(at);
}

int MSG_ReBuffer(const char* data, int32_t length, uint32_t wanted, char** buffer, int32_t* capacity, int32_t* held,
                 MSG_LineCallback callback, void* closure) {
  // The buffer is held at the block size, so every full block has it exactly.
  if (static_cast<int64_t>(wanted) > *capacity) {
    int status = MSG_ReserveBufferSpace(static_cast<int32_t>(wanted), 1, 1024, buffer, capacity);
    if (status < 0) return status;
  }
  // The body runs once even for length 0, so that a call with no data and wanted 0 flushes what is
  // held.
  do {
    // With capacity and wanted 4096, 4000 bytes held and 200 arriving, 96 are copied, a block of
    // 4096 goes out, and the other 104 stay held.
    int32_t room = *capacity - *held;
    int32_t n = length < room ? length : room;
    if (n > 0) {
      memcpy(*buffer + *held, data, static_cast<size_t>(n));
      *held += n;
      data += n;
      length -= n;
    }
    // An empty buffer is never handed over, not even when wanted is 0.
    if (*held > 0 && static_cast<uint32_t>(*held) >= wanted) {
      int status = callback(*buffer, *held, closure);
      *held = 0;
      if (status < 0) return status;
    }
  } while (length > 0);
  return 0;
}

char* MSG_QuoteText(const char* text) {
  if (!text) return nullptr;
  // The first pass only counts lines, to size the allocation; it must recognise line ends just as
  // the copying pass does, or the buffer would be too small.
  size_t len = strlen(text), lines = 0;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '\r' && i + 1 < len && text[i + 1] == '\n') ++i;
    if (text[i] == '\r' || text[i] == '\n') ++lines;
  }
  if (len && text[len - 1] != '\n' && text[len - 1] != '\r') ++lines;
  // Two bytes of prefix per line, plus the added LF and the terminator. "a\nb" has 3 bytes and 2
  // lines, so 9 are allocated, exactly what "> a\n> b\n" and its NUL take.
  char* out = static_cast<char*>(malloc(len + 2 * lines + 2));
  if (!out) return nullptr;
  char* o = out;
  bool atStart = true;
  for (size_t i = 0; i < len; ++i) {
    if (atStart) {
      *o++ = '>';
      *o++ = ' ';
      atStart = false;
    }
    *o++ = text[i];
    // The LF of a CRLF is copied together with its CR, so no prefix lands between them.
    if (text[i] == '\r' && i + 1 < len && text[i + 1] == '\n') *o++ = text[++i];
    if (text[i] == '\r' || text[i] == '\n') atStart = true;
  }
  // Only an unterminated last line gets an LF; empty text yields an empty string, without a
  // prefix.
  if (len && !atStart) *o++ = '\n';
  *o = '\0';
  return out;
}

// Nothing is copied: *subject moves forward inside the caller's text and *length shrinks to match.
// Leading blanks are passed over even when no prefix follows, so *subject can move although the
// result is false.
bool MSG_StripRe(const char** subject, int32_t* length) {
  if (!subject || !*subject) return false;
  const char* s = *subject;
  // With a length the text need not be NUL-terminated, so each read below is bounded by end.
  int32_t len = length ? *length : static_cast<int32_t>(strlen(s));
  const char* end = s + len;
  const char* p = s;
  bool stripped = false;
  // Each round takes one prefix, so stacked ones all go: "Re: RE[2]: hi" ends up as "hi".
  for (;;) {
    while (p < end && IsAsciiSpace(static_cast<unsigned char>(*p))) ++p;
    const char* mark = p;
    if (end - p < 3) break;
    if ((p[0] != 'r' && p[0] != 'R') || (p[1] != 'e' && p[1] != 'E')) break;
    if (p[2] == ':') {
      p += 3;
    } else if (p[2] == '[' || p[2] == '(') {
      const char* q = p + 3;
      while (q < end && *q >= '0' && *q <= '9') ++q;
      // The digits may be absent and the brackets need not match, so "Re[]:" and "Re[2):" count as
      // prefixes too. Without the closing bracket and colon the text is left whole from mark.
      if (q + 1 < end && (*q == ']' || *q == ')') && q[1] == ':') {
        p = q + 2;
      } else {
        p = mark;
        break;
      }
    } else {
      break;
    }
    stripped = true;
  }
  // Blanks skipped before a prefix that did not follow belong to the rest.
  if (length) *length -= static_cast<int32_t>(p - s);
  *subject = p;
  return stripped;
}

const char* MSG_EnvelopeFromLineAt(time_t when) {
  // ctime's layout with C-locale names, whatever the process locale is.
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  struct tm t;
  localtime_r(&when, &t);
  // The names are packed three letters each, so index times 3 finds one: tm_wday 2 starts at
  // offset 6, "Tue".
  snprintf(gEnvelope, sizeof gEnvelope, "From - %.3s %.3s%3d %.2d:%.2d:%.2d %d\n", &kDays[t.tm_wday * 3],
           &kMonths[t.tm_mon * 3], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 1900 + t.tm_year);
  return gEnvelope;
}

const char* MSG_EnvelopeFromLine() { return MSG_EnvelopeFromLineAt(time(nullptr)); }

// The blank after "From" tells an envelope line from a "From:" header; the length test comes first
// because the line may be shorter than 5 bytes.
bool MSG_IsEnvelopeLine(const char* line, int32_t length) {
  return line && length >= 5 && memcmp(line, "From ", 5) == 0;
}

bool MSG_FolderEndsLine(const char* path) {
  FILE* f = path ? XP_FileOpenByType(path, XPFile_MailFolder, "rb") : nullptr;
  // A file that cannot be opened has no unfinished line, so nothing needs to be put before the
  // first message.
  if (!f) return true;
  int last = '\n';
  // Seeking before the start of an empty file fails, which leaves last at '\n' and reports a
  // finished line.
  if (fseeko(f, -1, SEEK_END) == 0) last = fgetc(f);
  fclose(f);
  return last == '\n' || last == '\r' || last == EOF;
}

bool MSG_ConfirmMailFile(ViewContext* context, const char* path) {
  FILE* f = XP_FileOpenByType(path, XPFile_MailFolder, "rb");
  if (!f) return true;
  char head[99];
  size_t n;
  do {
    // errno is cleared before each read, since a stale EINTR would make an empty file look like an
    // interrupted read.
    errno = 0;
    n = fread(head, 1, 98, f);
  } while (n == 0 && errno == EINTR && !feof(f));
  fclose(f);
  if (n == 0) return true;
  size_t i = 0;
  while (i < n && IsAsciiSpace(static_cast<unsigned char>(head[i]))) ++i;
  // More than 5 bytes must remain after leading blanks, so a file holding just "From " is not
  // accepted by this test.
  if (n - i > 5 && MSG_IsEnvelopeLine(head + i, static_cast<int32_t>(n - i))) return true;
  // The path is cut at 300 bytes, so 400 bytes always hold the question.
  char question[400];
  snprintf(question, sizeof question, "%.300s does not appear to be a mail file.\nAttempt to write it anyway?",
           path ? path : "");
  // With no way to ask, the answer is no: an unrecognised file is not written without consent.
  if (!context || !context->ops || !context->ops->askConfirm) return false;
  return context->ops->askConfirm(context, question) != 0;
}

// The items point into list, whose commas become NULs, so the text must outlive the array. A null
// list gives no items and no array; an empty one gives a single empty item.
int MSG_SplitSortedList(char* list, int32_t* count, char*** items) {
  *count = 0;
  *items = nullptr;
  if (!list) return 0;
  int32_t n = 1;
  for (char* p = list; *p; ++p)
    if (*p == ',') ++n;
  char** array = static_cast<char**>(malloc(sizeof(char*) * static_cast<size_t>(n)));
  if (!array) return kMsgOutOfMemory;
  int32_t k = 0;
  array[k++] = list;
  for (char* p = list; *p; ++p)
    if (*p == ',') {
      *p = '\0';
      array[k++] = p + 1;
    }
  qsort(array, static_cast<size_t>(n), sizeof(char*), [](const void* a, const void* b) {
    return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
  });
  int32_t kept = 0;
  // Sorting has put equal items side by side, so comparing with the last kept one is enough:
  // "b,a,b" sorts to a, b, b and leaves 2 items.
  for (int32_t i = 0; i < n; ++i)
    if (kept == 0 || strcmp(array[i], array[kept - 1]) != 0) array[kept++] = array[i];
  *count = kept;
  *items = array;
  return 0;
}

namespace {
MSG_HtmlDomainsShower gHtmlDomainsShower = nullptr;

std::string ReadStringPref(const char* name) {
  char* value = nullptr;
  if (PREF_ReadStringCopy(name, &value) != 0 || !value) return "";
  std::string s = value;
  free(value);
  return s;
}

// Names sit at even positions with their values after them. A trailing name without a value is
// ignored, and the first match wins.
const char* ReplyField(char** pairs, int count, const char* name) {
  for (int i = 0; i + 1 < count; i += 2)
    if (pairs[i] && strcmp(pairs[i], name) == 0) return pairs[i + 1];
  return nullptr;
}

// The items of a comma list, split and sorted with repeats dropped.
bool SortedItems(const std::string& list, std::vector<std::string>* out) {
  // The split writes NULs into its text, so it works on a copy; the items are copied out as
  // strings before that copy goes away.
  std::string text = list;
  int32_t count = 0;
  char** items = nullptr;
  if (MSG_SplitSortedList(text.data(), &count, &items) != 0) return false;
  for (int32_t i = 0; i < count; ++i) out->push_back(items[i]);
  free(items);
  return true;
}
}  // namespace

void MSG_SetHtmlDomainsShower(MSG_HtmlDomainsShower shower) { gHtmlDomainsShower = shower; }

namespace {
MSG_BlankPageShower gBlankPageShower = nullptr;
}  // namespace

void MSG_SetBlankPageShower(MSG_BlankPageShower shower) { gBlankPageShower = shower; }

void MSG_ShowBlankPage(ViewContext* context) {
  if (gBlankPageShower) gBlankPageShower(context);
}

char* MSG_HtmlDomainsOptionLines(const char* list) {
  std::vector<std::string> items;
  if (!SortedItems(list ? list : "", &items)) return nullptr;
  std::string lines;
  // The option value is the position in the sorted list, and skipped empty items still use up a
  // number: ",b,a" gives a the value 1 and b the value 2.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].empty()) continue;
    // A domain is the user's text: it must not become markup of the dialog.
    std::string escaped;
    for (char c : items[i]) {
      if (c == '&') escaped += "&amp;";
      else if (c == '<') escaped += "&lt;";
      else if (c == '>') escaped += "&gt;";
      else if (c == '"') escaped += "&quot;";
      else escaped += c;
    }
    lines += "<option value=" + std::to_string(i) + ">" + escaped + "\n";
  }
  return strdup(lines.c_str());
}

int MSG_ShowHtmlDomainsDialog(ViewContext* context) {
  if (!gHtmlDomainsShower) return -1;
  char* lines = MSG_HtmlDomainsOptionLines(ReadStringPref("mail.htmldomains").c_str());
  if (!lines) return kMsgOutOfMemory;
  int r = gHtmlDomainsShower(context, lines);
  free(lines);
  return r;
}

int MSG_HtmlDomainsDialogReply(char** pairs, int count, int button) {
  if (button != 4) return 0;
  const std::string stored = ReadStringPref("mail.htmldomains");
  if (stored.empty()) return 0;
  const char* goneText = ReplyField(pairs, count, "gone");
  const char* newText = ReplyField(pairs, count, "newdom");
  const std::string gone = goneText ? goneText : "", added = newText ? newText : "";
  // Nothing is written when both fields are empty, or when the same text is to be removed and
  // added again.
  if ((gone.empty() && added.empty()) || gone == added) return 0;
  std::vector<std::string> items, goneItems, newItems;
  if (!SortedItems(stored, &items) || !SortedItems(gone, &goneItems)) return kMsgOutOfMemory;
  std::vector<std::string> kept;
  // Removal compares whole items, case-sensitively. With "a.com,b.com" stored, "a.com" gone and
  // "c.com,b.com" new, b.com is kept and the result is "b.com,c.com".
  for (const std::string& item : items)
    if (std::find(goneItems.begin(), goneItems.end(), item) == goneItems.end()) kept.push_back(item);
  std::string result;
  for (const std::string& item : kept) result += (result.empty() ? "" : ",") + item;
  // The new domains in the order typed, each once.
  std::string rest = added;
  // After the last item, at becomes size + 1, which ends the loop; empty items between commas are
  // dropped.
  for (size_t at = 0; at <= rest.size();) {
    size_t comma = rest.find(',', at);
    if (comma == std::string::npos) comma = rest.size();
    std::string item = rest.substr(at, comma - at);
    if (!item.empty() && std::find(kept.begin(), kept.end(), item) == kept.end()) {
      result += (result.empty() ? "" : ",") + item;
      // Added to kept as well, so that a domain typed twice is found the second time.
      kept.push_back(item);
    }
    at = comma + 1;
  }
  PREF_WriteString("mail.htmldomains", result.c_str());
  PREF_SaveUserFile();
  return 0;
}

// Works in place and cuts the text to 14 characters. Capitals become lower case and other
// characters outside a-z, 0-9, '+', '-' and '_' become '_': "Foo Bar" turns into "foo_bar".
void MSG_SanitizeToken(char* text) {
  if (!text) return;
  int i = 0;
  for (; text[i] && i < 14; ++i) {
    char c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_') continue;
    text[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : '_';
  }
  text[i] = '\0';
}

int32_t MSG_PercentFor(int32_t done, int32_t total) {
  if (total == 0) return INT32_MIN;
  // An impossible pair gives -1, which MSG_SetPercentDone still passes on to the front end; only
  // INT32_MIN keeps it silent.
  if (done > total || done < 0 || total < 0) return -1;
  if (total <= 100) return static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
  // Dividing total first avoids done * 100, which could overflow 32 bits: 5000 of 20000 is 5000 /
  // 200, or 25.
  return done / (total / 100);
}

void MSG_SetPercentDone(ViewContext* context, int32_t done, int32_t total) {
  int32_t percent = MSG_PercentFor(done, total);
  if (percent == INT32_MIN || !context || !context->ops || !context->ops->setProgressPercent) return;
  context->ops->setProgressPercent(context, percent);
}

const char* MSG_FormatDate(ViewContext* context, time_t when) {
  // Both times are shifted by the same zone offset before the division, so days change at local
  // midnight rather than at midnight UTC.
  int64_t offset = static_cast<int64_t>(XP_LocalZoneMinutes()) * 60;
  int64_t day = (static_cast<int64_t>(when) + offset) / 86400;
  int64_t today = (static_cast<int64_t>(time(nullptr)) + offset) / 86400;
  int kind = 2;
  // Kind 0 is today and 1 the six days before it; older dates and future days keep 2.
  if (day == today) kind = 0;
  else if (day < today && day > today - 7) kind = 1;
  struct tm t;
  localtime_r(&when, &t);
  gDate[0] = '\0';
  XP_FormatDateTime(context, gDate, sizeof gDate, kind, &t);
  return gDate;
}

// Any other character yields 0, just like '0', so a caller that must tell them apart has to check
// the character itself.
int MSG_HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// --- address pairs ----------------------------------------------------------------

#include <string>

#include "mail/store/msgaddr.h"

// count must cover only entries whose text is set or null; the parse and join functions below also
// use it to undo a partly filled array.
void MSG_FreeAddressPairs(MSG_AddressPair* pairs, int count) {
  if (!pairs) return;
  for (int i = 0; i < count; ++i) free(pairs[i].text);
  free(pairs);
}

int MSG_ParseAddressesForField(int32_t field, const char* list, MSG_AddressPair** pairs) {
  *pairs = nullptr;
  if (!list || !*list) return 0;
  char* names = nullptr;
  char* boxes = nullptr;
  // names and boxes each come back as n strings laid end to end, every one closed by its NUL, and
  // are walked in step below.
  int n = MSG_SplitAddressList(list, &names, &boxes);
  if (n <= 0) {
    free(names);
    free(boxes);
    return n < 0 ? -1 : 0;
  }
  auto* out = static_cast<MSG_AddressPair*>(calloc(static_cast<size_t>(n), sizeof(MSG_AddressPair)));
  const char* name = names;
  const char* box = boxes;
  // Testing out here covers a failed calloc and also ends the loop after a failed strdup, so both
  // lists are freed in one place.
  for (int i = 0; out && i < n; ++i) {
    std::string text = *name ? std::string(name) + " <" + box + ">" : std::string(box);
    out[i].field = field;
    out[i].text = strdup(text.c_str());
    if (!out[i].text) {
      // Just the i texts made so far are freed; entry i has none.
      MSG_FreeAddressPairs(out, i);
      out = nullptr;
    }
    name += strlen(name) + 1;
    box += strlen(box) + 1;
  }
  free(names);
  free(boxes);
  if (!out) return -1;
  *pairs = out;
  return n;
}

int MSG_JoinAddressesByField(const MSG_AddressPair* pairs, int count, MSG_AddressPair** result) {
  *result = nullptr;
  if (!pairs || count <= 0) return 0;
  static const int32_t kOrder[] = {4, 2, 8, 16, 64, 128};
  // Six slots, one for each entry of kOrder; a field added there needs another slot here.
  auto* out = static_cast<MSG_AddressPair*>(calloc(6, sizeof(MSG_AddressPair)));
  if (!out) return -1;
  int made = 0;
  // The output follows kOrder, not the input, and pairs whose field is not listed are left out.
  // Within a field the input order stays.
  for (int32_t field : kOrder) {
    std::string joined;
    for (int i = 0; i < count; ++i) {
      if (pairs[i].field != field || !pairs[i].text || !*pairs[i].text) continue;
      if (!joined.empty()) joined += ',';
      joined += pairs[i].text;
    }
    // A field without text takes no slot, so results are contiguous. If no field has any, the
    // return is 0 but *result still holds an array to free.
    if (joined.empty()) continue;
    out[made].field = field;
    out[made].text = strdup(joined.c_str());
    if (!out[made].text) {
      MSG_FreeAddressPairs(out, made);
      return -1;
    }
    ++made;
  }
  *result = out;
  return made;
}
