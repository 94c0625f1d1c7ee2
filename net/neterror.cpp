// Error texts, progress text and the publishing helpers. Which codes take
// the caller's arguments, which carry a system error number and which have
// no text is fixed by the tables at the top; every other code shows the
// generic communications text.
#include "net/neterror.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_msg.h"
#include "security/token/secb64.h"

namespace {

const int32_t kFormatted[] = {15103, -474, -473, -415, -334, -326, -325, -304, -260, -253,
                              -242,  -234, -233, -231, -230, -223, -219, -215, -209};
const int32_t kNoText[] = {-438, -277, -232, -228, -226, -225, -210, -208, -201};
const int32_t kWithSystemError[] = {-252, -243, -240, -236, -206, -204};
// Copied as they stand; pairs are inclusive ranges.
const int32_t kPlainRanges[][2] = {{-475, -475}, {-458, -458}, {-444, -444}, {-436, -436}, {-434, -433}, {-425, -425},
                                   {-421, -416}, {-414, -414}, {-410, -401}, {-335, -335}, {-333, -333}, {-322, -311},
                                   {-309, -309}, {-307, -305}, {-303, -301}, {-281, -278}, {-275, -275}, {-269, -266},
                                   {-251, -250}, {-247, -245}, {-241, -241}, {-235, -235}, {-229, -229}, {-222, -220},
                                   {-218, -216}, {-214, -211}, {-207, -207}, {-205, -205}};

template <size_t N>
bool Listed(const int32_t (&codes)[N], int32_t code) {
  for (int32_t c : codes)
    if (c == code) return true;
  return false;
}

bool IsSecurityCode(int32_t code) { return (code >= -12288 && code <= -11289) || (code >= -8192 && code <= -7193); }

char* CopyMessage(int32_t id) {
  if (!XP_HasBuiltinString(id)) return nullptr;
  const char* text = FE_MessageText(id);
  return text ? strdup(text) : nullptr;
}

}  // namespace

char* NET_ErrorMessageFor(int32_t code, ...) {
  if (IsSecurityCode(code)) return CopyMessage(code);
  if (Listed(kFormatted, code)) {
    va_list ap;
    va_start(ap, code);
    char* text = PR_VPrintfNew(FE_MessageText(code), ap);
    va_end(ap);
    return text;
  }
  if (Listed(kNoText, code)) return nullptr;
  if (Listed(kWithSystemError, code)) {
    va_list ap;
    va_start(ap, code);
    int32_t number = va_arg(ap, int32_t);
    va_end(ap);
    if (IsSecurityCode(number)) return CopyMessage(number);
    // "Invalid argument" and "Address already in use" from connect say
    // nothing to the user: give the plain unable-to-connect text.
    if (code == NET_CONNECT_FAILED && (number == 22 || number == 98)) return CopyMessage(NET_UNABLE_TO_CONNECT);
    return PR_PrintfNew(FE_MessageText(code), FE_MessageText(number));
  }
  for (const auto& range : kPlainRanges)
    if (code >= range[0] && code <= range[1]) return CopyMessage(code);
  return CopyMessage(NET_GENERIC_ERROR);
}

char* NET_ErrorMessageWith(int32_t code, const char* text, int32_t systemError) {
  if (Listed(kFormatted, code)) return NET_ErrorMessageFor(code, text ? text : "");
  if (Listed(kWithSystemError, code)) return NET_ErrorMessageFor(code, systemError);
  return NET_ErrorMessageFor(code);
}

int NET_PostProgressText(ViewContext* context, const char* text) {
  if (!context || !context->ops || !context->ops->showProgressText) return 0;
  context->ops->showProgressText(context, text);
  return 0;
}

char** NET_ListLocalFiles(ViewContext* context, const char* directory) {
  DIR* dir = directory ? XP_OpenDirByType(directory, 8) : nullptr;
  if (!dir) {
    FE_ShowAlert(context, "Unable to open local directory");
    return nullptr;
  }
  size_t len = strlen(directory);
  const char* separator = len && (directory[len - 1] == '/' || directory[len - 1] == '\\') ? "" : "/";
  size_t capacity = 10, count = 0;
  auto** list = static_cast<char**>(malloc(capacity * sizeof(char*)));
  bool failed = !list;
  while (!failed) {
    dirent* d = readdir(dir);
    if (!d) break;
    if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
    std::string path = std::string(directory) + separator + d->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (count + 1 >= capacity) {
      auto** grown = static_cast<char**>(realloc(list, (capacity + 5) * sizeof(char*)));
      if (!grown) {
        failed = true;
        break;
      }
      list = grown;
      capacity += 5;
    }
    if (!(list[count] = strdup(path.c_str()))) {
      failed = true;
      break;
    }
    ++count;
  }
  closedir(dir);
  if (failed) {
    if (list) {
      for (size_t i = 0; i < count; ++i) free(list[i]);
      free(list);
    }
    return nullptr;
  }
  list[count] = nullptr;
  return list;
}

void NET_PublishFiles(ViewContext* context, char** files, char** targets, uint8_t* textModes, const char* address,
                      const char* userName, const char* password, NetExitRoutine preExitRoutine, void* ownerData) {
  if (!context || !files || !targets || !address) return;
  URLRecord* r = NET_AllocURLRecord(address, 3);
  if (!r) {
    FE_ShowAlert(context, "Error: not enough memory for file upload");
    return;
  }
  if (userName) r->userName = strdup(userName);
  if (password) r->password = strdup(password);
  free(r->contentType);
  r->contentType = nullptr;
  r->uploadFiles = files;
  r->uploadTargets = targets;
  r->uploadTextModes = textModes;
  r->method = URL_POST;
  r->preExitRoutine = preExitRoutine;
  r->ownerData = ownerData;
  // The window's load holds a reference of its own.
  FE_OpenURLInContext(context, r);
  NET_ReleaseURLRecord(r);
}

bool NET_MakePublishAddress(char** outText, const char* address, const char* userName, const char* password) {
  if (!outText) return false;
  free(*outText);
  *outText = nullptr;
  const char* slashes = address ? strstr(address, "//") : nullptr;
  if (!slashes) {
    *outText = strdup("");
    return false;
  }
  char* user = NET_PercentEncode(userName ? userName : "", 1);
  char* pass = NET_PercentEncode(password ? password : "", 1);
  if (!user || !pass) {
    free(user);
    free(pass);
    *outText = strdup("");
    return false;
  }
  // "@" is kept by the encoder's class, but inside the user part it would
  // end it early and move the rest into the host.
  auto atFree = [](const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p) s += *p == '@' ? std::string("%40") : std::string(1, *p);
    return s;
  };
  std::string out(address, slashes + 2);
  const char* rest = slashes + 2;
  const char* hostEnd = rest + strcspn(rest, "/");
  if (const char* at = static_cast<const char*>(memchr(rest, '@', hostEnd - rest))) rest = at + 1;
  if (*user) {
    out += atFree(user);
    if (*pass) {
      out += ":";
      out += atFree(pass);
    }
    out += "@";
  }
  out += rest;
  free(user);
  free(pass);
  *outText = strdup(out.c_str());
  return *outText != nullptr;
}

bool NET_SplitPublishAddress(const char* address, char** outAddress, char** outUserName, char** outPassword) {
  if (!outAddress || !outUserName || !outPassword) return false;
  free(*outAddress);
  free(*outUserName);
  free(*outPassword);
  *outAddress = *outUserName = *outPassword = nullptr;
  const char* slashes = address ? strstr(address, "//") : nullptr;
  if (!slashes) return false;
  std::string addr = address, user, pass;
  const char* rest = slashes + 2;
  const char* hostEnd = rest + strcspn(rest, "/");
  const char* at = static_cast<const char*>(memchr(rest, '@', hostEnd - rest));
  if (strncmp(address, "file://", 7) != 0 && at) {
    std::string info(rest, at);
    size_t colon = info.find(':');
    user = info.substr(0, colon);
    if (colon != std::string::npos) pass = info.substr(colon + 1);
    addr = std::string(address, rest) + (at + 1);
  }
  *outAddress = strdup(addr.c_str());
  *outUserName = strdup(user.c_str());
  *outPassword = strdup(pass.c_str());
  if (!*outAddress || !*outUserName || !*outPassword) return false;
  NET_DecodePercentInPlace(*outUserName);
  NET_DecodePercentInPlace(*outPassword);
  return true;
}

int NET_Base64Encode(const uint8_t* bytes, char* out, int32_t count) {
  if (!out) return 0;
  *out = '\0';
  if (!bytes || count <= 0) return 0;
  char* text = SB64_Encode(bytes, static_cast<uint32_t>(count));
  if (!text) return 0;
  // The floor's encoder folds long output into lines; the header form is one.
  int n = 0;
  for (const char* p = text; *p; ++p)
    if (*p != '\r' && *p != '\n') out[n++] = *p;
  out[n] = '\0';
  free(text);
  return n;
}
