// The folder cache line of each folder class: "key TAB groups LF", every
// field introduced by one TAB, the IMAP group before the mail group before
// the base group.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgnewsfolder.h"

namespace {

constexpr uint32_t kFlagsLoaded = 0x80000000u;
constexpr uint32_t kUnknownVersion = 0xf0000001u;
// Bits a cached flag word may add to the folder's own; 0x10 follows 0x8.
constexpr uint32_t kShown = 0x8, kShownOpen = 0x10;
constexpr uint32_t kAddedBits = 0x80000 | 0x100000 | 0x200000 | 0x800000 | 0x1000000;

void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
  char buffer[96];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out->append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// "\t%d" as a scan reads it: the version and how many fields it matched.
int ReadVersion(const char* text, int* version) {
  *version = 0;
  return std::sscanf(text, "\t%d", version) == 1 ? 1 : 0;
}

bool HasLineBreaker(const char* text) { return text && std::strpbrk(text, "\t\r\n"); }

// The end of the field that starts at a tab: the next tab or the text's end.
const char* FieldEnd(const char* tab) {
  const char* next = std::strchr(tab + 1, '\t');
  return next ? next : tab + std::strlen(tab);
}

}  // namespace

const char* MSG_SkipCacheFields(const char* at, int n) {
  if (!at) return at;
  for (int i = 0; i < n && *at; ++i) {
    while (*at == '\t') ++at;
    while (*at && *at != '\t') ++at;
  }
  return at;
}

void MSG_FolderInfo::WriteCacheFields(std::string* out) {
  Append(out, "\t%d", 2);
  Append(out, "\t%08" PRIX32 "\t%08" PRIX32 "\t%" PRId32 "\t%" PRId32 "\t%" PRId32 "\t%" PRId32 "\t%d", fFlags,
         fSummaryFlags, fTotal, fPendingTotal, fUnread, fPendingUnread,
         static_cast<int>(static_cast<int16_t>(fCharset)));
}

uint32_t MSG_FolderInfo::ReadFromCache(const char* text) {
  int version;
  const char* at = MSG_SkipCacheFields(text, ReadVersion(text, &version));
  if (version != 1 && version != 2) return kUnknownVersion;
  unsigned long flags = 0, summary = fSummaryFlags;
  long total = fTotal, pendingTotal = fPendingTotal, unread = fUnread, pendingUnread = fPendingUnread;
  int charset = static_cast<int16_t>(fCharset);
  if (version == 1) {
    std::sscanf(at, "\t%lX\t%lX\t%ld\t%ld\t%d", &flags, &summary, &total, &unread, &charset);
  } else {
    std::sscanf(at, "\t%lX\t%lX\t%ld\t%ld\t%ld\t%ld\t%d", &flags, &summary, &total, &pendingTotal, &unread,
                &pendingUnread, &charset);
  }
  fSummaryFlags = static_cast<uint32_t>(summary) | kFlagsLoaded;
  fTotal = static_cast<int32_t>(total);
  fUnread = static_cast<int32_t>(unread);
  fPendingTotal = static_cast<int32_t>(pendingTotal);
  fPendingUnread = static_cast<int32_t>(pendingUnread);
  const uint32_t cached = static_cast<uint32_t>(flags);
  if (cached & kShown) fFlags = (fFlags & ~kShownOpen) | kShown | (cached & kShownOpen);
  fFlags |= cached & kAddedBits;
  fCharset = static_cast<uint16_t>(charset & 0xffff);
  return 0;
}

std::string MSG_FolderInfo::CacheLine() {
  if (!(HoldsMail() || FolderKind() == 2) || !IsCacheable()) return {};
  std::string key = CacheKey();
  if (key.empty() || HasLineBreaker(key.c_str()) || HasLineBreaker(fName)) return {};
  // Groups of servers reached with a user name are not cached.
  if (FolderKind() == 2 && (key.find("%40") != std::string::npos || key.find('@') != std::string::npos)) return {};
  std::string fields;
  WriteCacheFields(&fields);
  if (fields.empty()) return {};
  return key + "\t" + fields + "\n";
}

bool MSG_FolderInfo::TakeCacheLine() {
  const MSG_FolderMasterHooks& hooks = MSG_FolderMasterHookTable();
  if (!hooks.folderCacheLine) return false;
  std::string key = CacheKey();
  const char* text = key.empty() ? nullptr : hooks.folderCacheLine(fMaster, key.c_str());
  if (!text) return false;
  // A line found is used even when its version is unknown: the folder keeps
  // the counts it has rather than opening its summary.
  if (ReadFromCache(text) == 0) fCountsValid = true;
  fFromCache = true;
  return true;
}

void MSG_FolderInfoMail::WriteCacheFields(std::string* out) {
  const char* name = FolderName();
  Append(out, "\t%d", 1);
  out->append("\t").append(name ? name : "");
  Append(out, "\t%" PRId32, fExpunged);
  MSG_FolderInfo::WriteCacheFields(out);
}

uint32_t MSG_FolderInfoMail::ReadFromCache(const char* text) {
  int version;
  const char* at = MSG_SkipCacheFields(text, ReadVersion(text, &version));
  if (version == 1) {
    if (*at == '\t') {
      const char* end = std::strchr(at + 1, '\t');
      std::string name(at + 1, end ? static_cast<size_t>(end - at - 1) : std::strlen(at + 1));
      ChangeFolderName(name.c_str());
      if (end) {
        long expunged = fExpunged;
        std::sscanf(end + 1, "%ld", &expunged);
        fExpunged = static_cast<int32_t>(expunged);
        // One tab each: an empty name is a field of its own, which a skip
        // over runs of tabs would run past.
        at = FieldEnd(end);
      } else {
        at += std::strlen(at);
      }
    }
    fNameLoaded = true;
  }
  return MSG_FolderInfo::ReadFromCache(at);
}

void MSG_IMAPFolderInfoMail::WriteCacheFields(std::string* out) {
  const char* online = fOnlineName ? fOnlineName : "";
  const char delimiter = DelimiterChar();
  if (HasLineBreaker(online) || delimiter == '\t' || delimiter == '\r' || delimiter == '\n')
    return;  // the caller writes no line
  Append(out, "\t%d", 3);
  out->append("\t").append(online);
  out->append("\t").push_back(delimiter);
  MSG_FolderInfoMail::WriteCacheFields(out);
}

uint32_t MSG_IMAPFolderInfoMail::ReadFromCache(const char* text) {
  int version;
  const char* at = MSG_SkipCacheFields(text, ReadVersion(text, &version));
  if (version == 2 || version == 3) {
    if (*at == '\t') {
      const char* end = std::strchr(at + 1, '\t');
      if (end) {
        ReplaceOnlineName(strndup(at + 1, static_cast<size_t>(end - at - 1)));
        if (version == 3 && end[1] && end[1] != '\t') fDelimiter = end[1];
        // As for the mail name: an empty online name is a field too.
        at = version == 3 ? FieldEnd(end) : end;
      } else {
        at = MSG_SkipCacheFields(at, version == 3 ? 2 : 1);
      }
    } else {
      at = MSG_SkipCacheFields(at, version == 3 ? 2 : 1);
    }
  } else {
    at = text;  // no IMAP group: the mail group's version comes first
  }
  return MSG_FolderInfoMail::ReadFromCache(at);
}

std::string MSG_FolderInfoNews::CacheKey() {
  const char* path = SummaryPath();
  return path ? path : "";
}

uint32_t MSG_FolderInfoNews::ReadFromCache(const char* text) {
  uint32_t r = MSG_FolderInfo::ReadFromCache(text);
  if (r != 0) return r;
  summaryTotal_ = fTotal;
  summaryUnread_ = fUnread;
  fCountsValid = true;
  return 0;
}
