#include "mail/protocols/pop3state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "prefs/prefobscure.h"
#include "runtime/xp_file.h"

namespace {

char* g_user = nullptr;
char* g_password = nullptr;  // obscured
bool g_allowAtSign = false;
Pop3ServerQuirks g_quirks{};

const char kHeader[] = "# Corvanis POP3 State File\n# This is a generated file!  Do not edit.\n\n";

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

std::vector<std::string_view> Tokens(std::string_view line, size_t most) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size() && out.size() < most) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

Pop3UidlState* NewRecord(std::string_view host, std::string_view user) {
  auto* r = new (std::nothrow) Pop3UidlState{};
  if (!r) return nullptr;
  r->host.assign(host);
  r->user.assign(user);
  r->table.reserve(20);
  return r;
}

}  // namespace

void NET_WipeAndFree(char* text) {
  if (!text) return;
  volatile char* p = text;
  while (*p) *p++ = 0;
  free(text);
}

void NET_SetPop3UserName(const char* name) {
  free(g_user);
  g_user = Dup(name);
  g_quirks = {};
  if (g_user && !g_allowAtSign) {
    if (char* at = strchr(g_user, '@')) *at = 0;
  }
}

const char* NET_GetPop3UserName() { return g_user; }
void NET_SetPop3AllowAtSign(bool flag) { g_allowAtSign = flag; }

void NET_SetPop3Password(const char* plain) {
  free(g_password);
  g_password = plain ? SUI_ObscureString(plain) : nullptr;
}

char* NET_GetPop3Password() { return g_password ? SUI_RevealString(g_password) : nullptr; }

void NET_SetPop3PasswordObscured(const char* text) {
  free(g_password);
  g_password = (text && *text) ? Dup(text) : nullptr;
}

const char* NET_GetPop3PasswordObscured() { return g_password; }
void NET_Pop3LeaveOnServerChanged() {}
Pop3ServerQuirks& NET_Pop3Quirks() { return g_quirks; }

bool NET_AddPop3Letter(Pop3LetterTable& table, const char* uidl, char letter) {
  if (!uidl) return false;
  try {
    table[uidl] = letter;
  } catch (...) {
    return false;
  }
  return true;
}

void NET_ParsePop3State(Pop3UidlState* head, const char* text, size_t length) {
  std::string_view all(text, length);
  Pop3UidlState* current = nullptr;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    size_t end = nl == std::string_view::npos ? all.size() : nl + 1;
    // A 512-byte line buffer: longer lines arrive in pieces of 511.
    if (end - pos > 511) end = pos + 511;
    std::string_view line = all.substr(pos, end - pos);
    pos = end;
    if (line.empty() || line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
    if (line[0] == '*') {
      auto t = Tokens(line.substr(1), 2);
      current = nullptr;
      if (t.size() < 2) continue;
      for (Pop3UidlState* r = head; r; r = r->next) {
        if (r->host == t[0] && r->user == t[1]) {
          current = r;
          break;
        }
      }
      if (!current) {
        current = NewRecord(t[0], t[1]);
        if (current) {
          current->next = head->next;
          head->next = current;
        }
      }
      continue;
    }
    if (!current) continue;
    auto t = Tokens(line, 2);
    // The id is taken whole: one holding a NUL byte survives the next write.
    if (t.size() == 2 && (t[0][0] == 'k' || t[0][0] == 'd' || t[0][0] == 'b')) try {
        current->table[std::string(t[1])] = t[0][0];
      } catch (...) {
      }
  }
}

std::string NET_FormatPop3State(const Pop3UidlState* list) {
  std::string out = kHeader;
  for (const Pop3UidlState* r = list; r; r = r->next) {
    if (r->table.empty()) continue;
    out += '*';
    out += r->host;
    out += ' ';
    out += r->user;
    out += '\n';
    for (const auto& [uidl, letter] : r->table) {
      out += letter;
      out += ' ';
      out += uidl;
      out += '\n';
    }
  }
  return out;
}

Pop3UidlState* NET_ReadPop3State(const char* host, const char* user) {
  Pop3UidlState* head = NewRecord(host ? host : "", user ? user : "");
  if (!head) return nullptr;
  FILE* f = XP_FileOpenByType(nullptr, XPFile_PopState, "rb");
  if (!f) return head;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  NET_ParsePop3State(head, text.data(), text.size());
  return head;
}

bool NET_WritePop3State(const Pop3UidlState* list) {
  char* path = XP_FileTypePath(nullptr, XPFile_PopState);
  if (!path) return false;
  std::string target = path;
  free(path);
  std::string temp = target + ".tmp";
  std::string text = NET_FormatPop3State(list);
  int fd;
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && XP_WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

Pop3UidlState* NET_LoadPop3StateForHost(const char* host) {
  if (!g_user || !*g_user) return nullptr;
  return NET_ReadPop3State(host, g_user);
}

void NET_SavePop3State(const Pop3UidlState* list) {
  if (list) NET_WritePop3State(list);
}

void NET_MarkPop3MessageForDeletion(Pop3UidlState* list, const char* uidl, bool* changed) {
  if (!list || !uidl) return;
  auto it = list->table.find(uidl);
  if (it == list->table.end()) return;
  it->second = 'd';
  if (changed) *changed = true;
}

void NET_FreePop3State(Pop3UidlState* list) {
  while (list) {
    Pop3UidlState* next = list->next;
    delete list;
    list = next;
  }
}
