// Preference stores other than the directory store: local script files (read
// by running them, written as sorted user_pref lines through a private
// temporary renamed over the file), the roaming file, the administrator's
// digest-checked file, and the remote stores' settings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefengine.h"
#include "prefs/prefint.h"
#include "prefs/prefprofile.h"

namespace {

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

void Replace(char** slot, const char* text) {
  free(*slot);
  *slot = Dup(text);
}

// The getters' shared form.
char* CopyOut(const char* value, char* buffer, int* size) {
  if (!buffer) return Dup(value);
  const char* v = value ? value : "";
  if (size && *size > 0) snprintf(buffer, (size_t)*size, "%s", v);
  if (size) *size = (int)strlen(v);
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Base

CPrefStore::CPrefStore(const char* name, uint16_t f) : flags(f), name_(Dup(name ? name : "")) {}
CPrefStore::~CPrefStore() { free(name_); }

// ---------------------------------------------------------------------------
// Local files

CPrefStoreLocal::CPrefStoreLocal(const char* name, const char* path, uint16_t f)
    : CPrefStore(name, f), path_(Dup(path)) {}

CPrefStoreLocal::~CPrefStoreLocal() {
  if (file_) Close();
  free(path_);
  free(buffer_);
}

char* CPrefStoreLocal::GetPath(char* buffer, int* size) { return CopyOut(path_, buffer, size); }

int CPrefStoreLocal::Open(const char* mode) {
  if (!path_) return -7;
  if (file_) return 0;
  int r = BeforeOpen(mode);
  if (r < 0) return r;
  struct stat st;
  if (stat(path_, &st) != 0) {
    if (!(flags & PREFSTORE_CREATE)) return PREF_DOES_NOT_EXIST;
    int fd = open(path_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return PREF_ERROR;
    bool ok = write(fd, "\r\r", 2) == 2;
    if (close(fd) != 0 || !ok) return PREF_ERROR;
    size_ = 2;
  } else {
    size_ = st.st_size > (off_t)UINT32_MAX ? UINT32_MAX : (uint32_t)st.st_size;
  }
  if (size_ < 2) return PREF_ERROR;
  int result = 0;
  writeFailed_ = false;
  if (mode && mode[0] == 'w') {
    std::string tmp = std::string(path_) + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);  // 0600, beside the file
    if (fd < 0) return PREF_ERROR;
    file_ = fdopen(fd, "wb");
    if (!file_) {
      close(fd);
      unlink(tmp.c_str());
      return PREF_ERROR;
    }
    tempPath_ = strdup(tmp.c_str());
  } else {
    file_ = fopen(path_, "rb");
    if (!file_) result = PREF_ERROR;
  }
  return AfterOpen(mode, result);
}

int CPrefStoreLocal::Close() {
  int r = BeforeClose();
  if (r < 0) return r;
  int result = 0;
  if (file_) {
    bool ok = !writeFailed_ && fflush(file_) == 0;
    if (tempPath_ && ok) ok = fsync(fileno(file_)) == 0;
    if (fclose(file_) != 0) ok = false;
    file_ = nullptr;
    if (tempPath_) {
      if (ok && rename(tempPath_, path_) == 0) {
        pref_SyncDirectoryOf(path_);
      } else {
        unlink(tempPath_);
        result = PREF_ERROR;
      }
      free(tempPath_);
      tempPath_ = nullptr;
    } else if (!ok) {
      result = PREF_ERROR;
    }
  }
  return AfterClose(result);
}

int CPrefStoreLocal::ReadPrefs() {
  int r = Open("r");
  if (r < 0) return r;
  if ((r = BeforeRead()) < 0) return r;
  free(buffer_);
  buffer_ = (char*)malloc(size_ ? size_ : 1);
  if (!buffer_) return PREF_OUT_OF_MEMORY;
  size_t got = 0;
  while (got < size_) {
    size_t n = fread(buffer_ + got, 1, size_ - got, file_);
    got += n;
    if (n == 0) {
      // The runtime's clock signal may cut a read short; go on after it.
      if (ferror(file_) && errno == EINTR) {
        clearerr(file_);
        continue;
      }
      break;
    }
  }
  size_ = (uint32_t)got;
  int result = VerifyContents();
  if (result >= 0) {
    // A script error is reported by the preference alert; it does not fail
    // the store.
    PREF_EvalBuffer(buffer_, size_, path_, false, false, false);
    prefeng_Collect(true);
    result = 0;
  }
  result = AfterRead(result);
  free(buffer_);
  buffer_ = nullptr;
  return result;
}

int CPrefStoreLocal::Load(CProfile*, RtHashTable*) {
  int r = Open("r");
  if (r == 0) r = ReadPrefs();
  int c = Close();
  return r != 0 ? r : c;
}

int CPrefStoreLocal::WriteLines(RtHashTable* table, PrefLineFormatter formatter) {
  if (!file_ || !table) return PREF_ERROR;
  static const char kHead[] = "// Corvanis User Preferences\n// This is a generated file!  Do not edit.\n\n";
  if (fputs(kHead, file_) < 0) writeFailed_ = true;
  uint32_t count = 0;
  char** lines = pref_SortedLines(table, formatter, &count);
  if (!lines) return PREF_OUT_OF_MEMORY;
  for (uint32_t i = 0; i < count; ++i)
    if (lines[i] && fputs(lines[i], file_) < 0) writeFailed_ = true;
  pref_FreeLines(lines, count);
  return writeFailed_ ? PREF_ERROR : 0;
}

int CPrefStoreLocal::WritePrefs(RtHashTable* table) { return WriteLines(table, PREF_FormatUserLine); }

int CPrefStoreLocal::Save(CProfile*, RtHashTable* table) {
  if (flags & PREFSTORE_NEVER_SAVE) return 0;
  int r = Open("w");
  if (r != 0) return r;
  r = BeforeWrite();
  if (r >= 0) r = WritePrefs(table);
  r = AfterWrite(r);
  if (r < 0) writeFailed_ = true;  // the old file stays
  int c = Close();
  return r != 0 ? r : c;
}

int CPrefStoreLocal::HandleError(int code) {
  if (code >= 0) return 0;
  flags |= PREFSTORE_NEVER_SAVE;
  int result = code;
  int message = 2;
  if (flags & PREFSTORE_STRICT) {
    if (code == PREF_DOES_NOT_EXIST) message = 0;
  } else if (code == PREF_DOES_NOT_EXIST) {
    result = 0;  // a missing file is no error
  }
  if (code == -2) message = 1;
  if (!(flags & PREFSTORE_QUIET) && result != 0) {
    char format[1024], text[2048];
    PREF_ProfileMessage(message, format, sizeof format);
    PREF_FormatProfileMessage(format, text, sizeof text, path_);
    PREF_Alert(text);
  }
  return result;
}

int CPrefStoreLocalLI::WritePrefs(RtHashTable* table) { return WriteLines(table, PREF_FormatRoamingLine); }

int CPrefStoreLocalLI::BeforeOpen(const char* mode) {
  if (mode && mode[0] == 'w') flags |= PREFSTORE_CREATE;
  return 0;
}

CPrefStoreLockFile::CPrefStoreLockFile(const char* name, const char* path, uint16_t f)
    : CPrefStoreLocal(name, path, (uint16_t)((f | PREFSTORE_NEVER_SAVE | PREFSTORE_MARKED) & ~0x0400)) {}

int CPrefStoreLockFile::VerifyContents() { return PREF_VerifyLockedConfig(buffer_, size_) ? 0 : -2; }

// ---------------------------------------------------------------------------
// Remote stores

CPrefStoreRemote::CPrefStoreRemote(const char* name, const char* url, uint16_t f)
    : CPrefStore(name, (uint16_t)(f | 0x0101)), url_(Dup(url)) {}

CPrefStoreRemote::~CPrefStoreRemote() {
  free(user_);
  free(url_);
}

char* CPrefStoreRemote::GetUser(char* buffer, int* size) { return CopyOut(user_, buffer, size); }
int CPrefStoreRemote::SetUser(const char* text) {
  Replace(&user_, text);
  return 0;
}
char* CPrefStoreRemote::GetServerURL(char* buffer, int* size) { return CopyOut(url_, buffer, size); }
int CPrefStoreRemote::SetServerURL(const char* text) {
  Replace(&url_, text);
  return 0;
}

CPrefStoreRemoteRoaming::~CPrefStoreRemoteRoaming() { free(userBase_); }

int CPrefStoreRemoteRoaming::SetUser(const char* text) {
  CPrefStoreRemote::SetUser(text);
  return PREF_WriteString("li.login.name", text);
}

int CPrefStoreRemoteRoaming::SetServerURL(const char* text) {
  CPrefStoreRemote::SetServerURL(text);
  if (protocol_ == 1) return PREF_WriteString("li.server.http.baseURL", text);
  if (protocol_ == 2) return PREF_WriteString("li.server.ldap.url", text);
  return protocol_;
}

int CPrefStoreRemoteRoaming::SetUserBase(const char* text) {
  Replace(&userBase_, text);
  return PREF_WriteString("li.server.ldap.userbase", text);
}

int CPrefStoreRemoteRoaming::SetClients(uint16_t bits) {
  static const char* const kClients[8] = {"li.client.addressbook",   "li.client.bookmarks",    "li.client.cookies",
                                          "li.client.filters",       "li.client.javasecurity", "li.client.security",
                                          "li.client.globalhistory", "li.client.liprefs"};
  clients_ = bits;
  for (int i = 0; i < 8; ++i) PREF_WriteBool(kClients[i], (bits >> i) & 1);
  return 0;
}

int CPrefStoreRemoteRoaming::SetProtocol(int protocol) {
  if (protocol != 1 && protocol != 2) return -7;
  protocol_ = protocol;
  return PREF_WriteString("li.protocol", protocol == 1 ? "http" : "ldap");
}
