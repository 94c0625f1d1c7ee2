// The built-in about: data. Names and pages are stored with every byte
// raised by a fixed amount (scripts/make-view-art writes them so), which
// keeps them out of a plain look at the program file; pages are lowered
// again when served. Page files in the installation directory replace the
// built-in pages; each is read once (at most 20000 bytes) and kept.
#include "xview/xvabout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <X11/IntrinsicP.h>

#include "runtime/fe_msg.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "security/ui/suipolicy.h"
#include "xview/xvicon.h"

namespace {

enum class AboutKind { Image, Photo, Sound, About, Splash, MailMessage, Plugins, Crew, Other, Empty, Nothing };

struct AboutEntry {
  const char* name;  // raised by kAboutShift
  const uint8_t* data;
  size_t size;
  const char* type;
  AboutKind kind;
};

#include "xview/xvabout_art.inc"

constexpr size_t kFileLimit = 20000;

std::string Lowered(const uint8_t* data, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(data[i] - kAboutShift);
  return out;
}

bool SameName(const char* stored, const char* name) {
  size_t i = 0;
  for (; stored[i] && name[i]; ++i)
    if (static_cast<unsigned char>(stored[i]) != static_cast<unsigned char>(name[i] + kAboutShift)) return false;
  return !stored[i] && !name[i];
}

// The photo is served only after the page that shows it.
bool g_crewShown = false;

// A page file of the installation directory, read once; false when missing.
bool PageFile(const char* file, std::string* text) {
  static std::map<std::string, std::pair<bool, std::string>> kept;
  auto it = kept.find(file);
  if (it == kept.end()) {
    Widget top = reinterpret_cast<Widget>(fe_TopLevelShell());
    std::string dir = top ? fe_IconDirectory(XtDisplay(top)) : "/usr/lib/X11/corvanis";
    std::pair<bool, std::string> got{false, {}};
    if (FILE* f = fopen((dir + "/" + file).c_str(), "rb")) {
      got.second.resize(kFileLimit);
      got.second.resize(fread(got.second.data(), 1, kFileLimit, f));
      got.first = true;
      fclose(f);
    }
    it = kept.emplace(file, std::move(got)).first;
  }
  if (it->second.first) *text = it->second.second;
  return it->second.first;
}

// The first `count` "%s" of the template take the values in order; every
// other "%" stays as it is, so a page file cannot make the formatting read
// arguments that are not there.
std::string Fill(const std::string& page, const std::string* values, int count) {
  std::string out;
  int used = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    if (used < count && page[i] == '%' && i + 1 < page.size() && page[i + 1] == 's') {
      out += values[used++];
      ++i;
    } else {
      out += page[i];
    }
  }
  return out;
}

std::string SecurityLine() {
  const char* policy = SEC_PolicyName(1);
  char* ciphers = SEC_PolicyCipherList();
  std::string values[2] = {policy ? policy : "", ciphers ? ciphers : ""};
  free(ciphers);
  const char* message = FE_MessageText(kMsgVersionSupportsSecurity);
  return Fill(message ? message : "", values, 2);
}

char* Served(const std::string& text, const char** data, int32_t* length) {
  char* buffer = static_cast<char*>(malloc(text.size() + 1));
  if (!buffer) return nullptr;
  memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *data = buffer;
  *length = static_cast<int32_t>(text.size());
  return buffer;
}

}  // namespace

char* fe_AboutData(const char* name, const char** data, int32_t* length, const char** contentType) {
  if (!data || !length || !contentType) return nullptr;
  *data = nullptr;
  *length = 0;
  *contentType = nullptr;
  if (!name) return nullptr;
  const AboutEntry* entry = nullptr;
  const AboutEntry* other = nullptr;
  for (const AboutEntry& e : kAboutEntries) {
    if (e.kind == AboutKind::Other) other = &e;
    if (!entry && e.kind != AboutKind::Other && SameName(e.name, name)) entry = &e;
  }
  if (!entry) entry = other;
  if (!entry || entry->kind == AboutKind::Nothing) return nullptr;
  if (entry->kind == AboutKind::Photo && !g_crewShown) return nullptr;
  *contentType = entry->type;
  switch (entry->kind) {
    case AboutKind::Image:
    case AboutKind::Photo:
    case AboutKind::Sound:
      *data = reinterpret_cast<const char*>(entry->data);
      *length = static_cast<int32_t>(entry->size);
      return nullptr;
    case AboutKind::Empty: *data = ""; return nullptr;
    default: break;
  }
  const char* file = entry->kind == AboutKind::About         ? "about"
                     : entry->kind == AboutKind::Splash      ? "splash"
                     : entry->kind == AboutKind::MailMessage ? "mail.msg"
                     : entry->kind == AboutKind::Plugins     ? "plugins"
                                                             : nullptr;
  std::string page;
  if (!file || !PageFile(file, &page)) page = Lowered(entry->data, entry->size);
  if (entry->kind == AboutKind::About || entry->kind == AboutKind::Splash) {
    std::string values[3] = {fe_VersionText(), fe_VersionText(), SecurityLine()};
    page = Fill(page, values, 3);
  }
  if (entry->kind == AboutKind::Crew) g_crewShown = true;
  return Served(page, data, length);
}

void fe_FreeAboutData(char* buffer) { free(buffer); }
