// Publish locations and history over the preference store.
#include "editor/edtpublish.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtpath.h"
#include "net/neterror.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/viewcontext.h"

namespace {

std::string& LastFailed() {
  static std::string address;
  return address;
}
bool g_hasLastFailed = false;

std::string ReadString(const char* name) {
  char* value = nullptr;
  std::string out;
  if (PREF_ReadStringCopy(name, &value) >= 0 && value) out = value;
  free(value);
  return out;
}

void WipeFree(char* secret) {
  if (!secret) return;
  volatile char* p = secret;
  for (size_t i = 0; secret[i]; ++i) p[i] = 0;
  free(secret);
}

std::string HistoryKey(const char* stem, int32_t index) { return std::string(stem) + std::to_string(index); }

// The stored password revealed, null when there is none.
char* Revealed(const std::string& stored) { return stored.empty() ? nullptr : SUI_RevealString(stored.c_str()); }

}  // namespace

char* FileNameOfAddress(const char* address, bool requireExtension) {
  if (!address) return nullptr;
  const char* start = strrchr(address, '/');
  if (!start) start = strrchr(address, '\\');
  if (!start) start = strchr(address, ':');
  start = start ? start + 1 : address;
  size_t length = strcspn(start, "?#");
  if (length == 0) return nullptr;
  std::string name(start, length);
  if (requireExtension && name.find('.') == std::string::npos) return nullptr;
  return strdup(name.c_str());
}

char* FileBaseName(const char* address) {
  char* name = FileNameOfAddress(address, false);
  if (!name) return nullptr;
  if (char* dot = strchr(name, '.')) *dot = '\0';
  if (!*name) {
    free(name);
    return nullptr;
  }
  return name;
}

char* MakePublishLocation(const char* address, const char* other, bool directory) {
  if (!address || !*address) return nullptr;
  std::string location;
  char* own = FileNameOfAddress(address, true);
  size_t length = strlen(address);
  if (directory && !own && address[length - 1] != '/') {
    location = std::string(address) + "/";
  } else {
    const char* cut = strrchr(address, '/');
    if (!cut) cut = strchr(address, ':');
    if (!cut) {
      free(own);
      return nullptr;
    }
    location.assign(address, cut + 1);
  }
  free(own);
  if (other) {
    if (char* name = FileNameOfAddress(other, directory)) {
      location += name;
      free(name);
    }
  }
  return strdup(location.c_str());
}

const char* LastFailedPublishLocation() { return g_hasLastFailed ? LastFailed().c_str() : nullptr; }

void SetLastFailedPublishLocation(const char* address) {
  g_hasLastFailed = address != nullptr;
  LastFailed() = address ? address : "";
}

char* DefaultPublishLocation(ViewContext* context, char** fileName, char** userName, char** password) {
  if (fileName) *fileName = nullptr;
  if (password) *password = nullptr;
  char* address = DocumentBaseAddress(context);
  if (!address) return nullptr;
  bool isNew = context->editorNewDocument != 0;
  if (fileName && !isNew) *fileName = FileNameOfAddress(address, true);
  const char* failed = LastFailedPublishLocation();
  bool isFailed = failed && SameAddress(address, failed, nullptr, nullptr);
  int kind = NET_SchemeKind(address);
  if (!isFailed && !isNew && (kind == URL_FTP || kind == URL_HTTP || kind == URL_HTTPS)) {
    char* location = MakePublishLocation(address, nullptr, true);
    free(address);
    return location;
  }
  free(address);
  std::string stored = ReadString(isFailed ? "editor.publish_last_loc" : "editor.publish_history_0");
  bool fromDefault = false;
  if (stored.empty()) {
    stored = ReadString("editor.publish_location");
    fromDefault = true;
  }
  if (stored.empty()) return nullptr;
  char *plain = nullptr, *user = nullptr, *pass = nullptr;
  if (!NET_SplitPublishAddress(stored.c_str(), &plain, &user, &pass)) {
    free(plain);
    free(user);
    WipeFree(pass);
    return nullptr;
  }
  WipeFree(pass);
  if (userName) {
    free(*userName);
    *userName = user;
  } else {
    free(user);
  }
  if (password && !isFailed)
    *password = Revealed(ReadString(fromDefault ? "editor.publish_password" : "editor.publish_password_0"));
  return plain;
}

bool GetPublishHistory(int32_t index, char** location, char** userName, char** password) {
  if (location) *location = nullptr;
  if (userName) *userName = nullptr;
  if (password) *password = nullptr;
  if (index < 0 || index >= kPublishHistorySize) return false;
  std::string stored = ReadString(HistoryKey("editor.publish_history_", index).c_str());
  if (stored.empty()) return false;
  char *plain = nullptr, *user = nullptr, *pass = nullptr;
  bool split = NET_SplitPublishAddress(stored.c_str(), &plain, &user, &pass);
  WipeFree(pass);
  if (!split) {
    free(plain);
    free(user);
    return false;
  }
  if (location) *location = plain;
  else free(plain);
  if (userName) *userName = user;
  else free(user);
  if (password) *password = Revealed(ReadString(HistoryKey("editor.publish_password_", index).c_str()));
  return true;
}

void SavePublishHistory() {
  std::string last = ReadString("editor.publish_last_loc");
  if (last.empty()) return;
  std::string lastPassword = ReadString("editor.publish_last_pass");
  int32_t slot = kPublishHistorySize - 1;
  for (int32_t i = 0; i < kPublishHistorySize - 1; ++i) {
    std::string entry = ReadString(HistoryKey("editor.publish_history_", i).c_str());
    if (entry.empty() || entry == last) {
      slot = i;
      break;
    }
  }
  for (int32_t j = slot; j >= 1; --j) {
    PREF_WriteString(HistoryKey("editor.publish_history_", j).c_str(),
                     ReadString(HistoryKey("editor.publish_history_", j - 1).c_str()).c_str());
    PREF_WriteString(HistoryKey("editor.publish_password_", j).c_str(),
                     ReadString(HistoryKey("editor.publish_password_", j - 1).c_str()).c_str());
  }
  PREF_WriteString("editor.publish_history_0", last.c_str());
  PREF_WriteString("editor.publish_password_0", lastPassword.c_str());
}
