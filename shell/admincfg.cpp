// The administrator's shaping of every copy of the program: the locked
// configuration file beside the X application defaults, the global
// configuration address, the user-agent tag, and a custom animation for
// the logo. The animation file is outside input: a text header (frame
// counts and sizes, the colours), then raw planes. Every size is checked
// against what the file still holds before anything is allocated, the
// colours must fit the 256-entry table behind those in use, and every pixel
// must name one of the file's own colours.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "net/netpac.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "shell/shellint.h"
#include "xview/xvicon.h"

uint16_t fe_logoColors[256][3];
int fe_logoColorCount = 36;
int fe_animationError = 0;

namespace {

constexpr int kColorTable = 256;

// One loaded animation: both sizes' frames and the planes they point into.
struct Animation {
  std::vector<std::vector<uint8_t>> planes;
  std::vector<fe_IconBits> large, small;
  std::vector<const fe_IconBits*> largeList, smallList;
  fe_LogoImages images{};
};

// The animation the logo shows; earlier ones stay alive, since a logo made
// in between keeps pointers into them.
std::vector<std::unique_ptr<Animation>>& Loaded() {
  static std::vector<std::unique_ptr<Animation>> loaded;
  return loaded;
}
bool g_customLoaded = false;

void SeedColors() {
  static bool seeded = false;
  if (seeded) return;
  seeded = true;
  memcpy(fe_logoColors, fe_iconPalette, sizeof fe_iconPalette);
}

bool Fail(int id) {
  fe_animationError = id;
  return false;
}

// Bytes left from the stream's position to its end; -1 when it cannot tell.
long Remaining(FILE* file) {
  long here = ftell(file);
  if (here < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
  long end = ftell(file);
  if (fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
  return end - here;
}

bool ReadHeaderLine(FILE* file, int* count, int* width, int* height) {
  return fscanf(file, "%d %d %d", count, width, height) == 3;
}

bool ReadColors(FILE* file, int count) {
  if (count < 0 || count > kColorTable - fe_logoColorCount) return false;
  for (int i = 0; i < count; ++i) {
    unsigned short rgb[3];
    if (fscanf(file, "%hx %hx %hx", &rgb[0], &rgb[1], &rgb[2]) != 3) return false;
    for (int k = 0; k < 3; ++k) fe_logoColors[fe_logoColorCount + i][k] = rgb[k];
  }
  return fgetc(file) == '\n';
}

// The frames of one size; every index must be below the file's colour count.
bool ReadFrames(FILE* file, int count, int width, int height, int colors, Animation* into,
                std::vector<fe_IconBits>* records) {
  const size_t stride = (size_t(width) + 7) / 8, bitPlane = stride * height, indexPlane = size_t(width) * height;
  for (int f = 0; f < count; ++f) {
    fe_IconBits bits{};
    bits.width = static_cast<uint16_t>(width);
    bits.height = static_cast<uint16_t>(height);
    const uint8_t** targets[3] = {&bits.mono, &bits.mask, &bits.indices};
    for (int p = 0; p < 3; ++p) {
      std::vector<uint8_t> plane(p < 2 ? bitPlane : indexPlane);
      if (fread(plane.data(), 1, plane.size(), file) != plane.size()) return Fail(1181);
      if (p == 2)
        for (uint8_t& index : plane) {
          if (index >= colors) return Fail(1180);
          index = static_cast<uint8_t>(index + fe_logoColorCount);
        }
      into->planes.push_back(std::move(plane));
      *targets[p] = into->planes.back().data();
    }
    records->push_back(bits);
  }
  return true;
}

}  // namespace

bool fe_ReadAnimation(FILE* file) {
  SeedColors();
  fe_animationError = 0;
  if (!file) return Fail(1176);
  int counts[2], widths[2], heights[2];
  for (int s = 0; s < 2; ++s)
    if (!ReadHeaderLine(file, &counts[s], &widths[s], &heights[s])) return Fail(1178);
  if (counts[0] != counts[1] || counts[0] <= 0) return Fail(1178);
  for (int s = 0; s < 2; ++s)
    if (widths[s] <= 0 || heights[s] <= 0 || widths[s] > 65535 || heights[s] > 65535) return Fail(1178);
  int colors = 0;
  if (fscanf(file, "%d", &colors) != 1) return Fail(1179);
  if (colors < 0 || colors > kColorTable - fe_logoColorCount) return Fail(1180);
  if (!ReadColors(file, colors)) return Fail(1180);

  // Refuse sizes the file cannot hold before allocating for them.
  unsigned long long need = 0;
  for (int s = 0; s < 2; ++s) {
    unsigned long long w = widths[s], h = heights[s];
    need += static_cast<unsigned long long>(counts[s]) * (2 * ((w + 7) / 8) * h + w * h);
  }
  long left = Remaining(file);
  if (left >= 0 && need > static_cast<unsigned long long>(left)) return Fail(1181);

  auto animation = std::make_unique<Animation>();
  if (!ReadFrames(file, counts[0], widths[0], heights[0], colors, animation.get(), &animation->large) ||
      !ReadFrames(file, counts[1], widths[1], heights[1], colors, animation.get(), &animation->small))
    return false;
  fe_logoColorCount += colors;
  for (int i = fe_logoColorCount - colors; i < fe_logoColorCount; ++i)
    fe_SetIconColor(i, fe_logoColors[i][0], fe_logoColors[i][1], fe_logoColors[i][2]);
  for (auto& bits : animation->large) animation->largeList.push_back(&bits);
  for (auto& bits : animation->small) animation->smallList.push_back(&bits);
  animation->images = {counts[0], animation->largeList.data(), animation->smallList.data()};
  Loaded().push_back(std::move(animation));
  g_customLoaded = true;

  int c;
  while ((c = fgetc(file)) != EOF && isspace(c)) {
  }
  if (c != EOF) {
    fe_animationError = 1182;
    fe_ShowAnimationError();
  }
  return true;
}

bool fe_ReadAnimationFile(const char* path) {
  FILE* file = path ? fopen(path, "rb") : nullptr;
  if (!file) {
    SeedColors();
    return Fail(1176);
  }
  bool ok = fe_ReadAnimation(file);
  fclose(file);
  return ok;
}

void fe_ShowAnimationError() {
  if (fe_animationError) FE_ShowAlert(nullptr, FE_MessageText(fe_animationError));
}

bool fe_CustomAnimationLoaded() { return g_customLoaded; }

static const fe_LogoImages* CustomLogoAnimation() { return g_customLoaded ? &Loaded().back()->images : nullptr; }

void fe_InstallLogoAnimationSlot() {
  FE_ShellOps ops = {};
  ops.customLogoAnimation = CustomLogoAnimation;
  FE_InstallShellOps(ops);
}

void fe_LoadCustomAnimation() {
  char* value = nullptr;
  if (PREF_DefaultStringCopy("x_animation_file", &value) != 0 || !value || !*value) {
    free(value);
    return;
  }
  std::string path = value;
  free(value);
  const char* home = getenv("VELLUMO_HOME");
  if (path[0] != '/' && home) path = std::string(home) + "/" + path;
  if (!fe_ReadAnimationFile(path.c_str())) fe_ShowAnimationError();
}

void fe_ResetCustomAnimation() {
  SeedColors();
  fe_logoColorCount = 36;
  fe_animationError = 0;
  g_customLoaded = false;
  Loaded().clear();
}

// ---- The locked configuration ------------------------------------------------------

char* fe_FindLockedConfigFile(Widget widget) {
  if (!widget) return nullptr;
  Display* dpy = XtDisplay(widget);
  SubstitutionRec extra = {'E', const_cast<char*>("/usr/lib/X11")};
  String found = XtResolvePathname(
      dpy, "app-defaults", "corvanis", ".cfg",
      "%E/%L/%T/%N%C%S:%E/%l/%T/%N%C%S:%E/%T/%N%C%S:%E/%L/%T/%N%S:%E/%l/%T/%N%S:%E/%T/%N%S", &extra, 1, nullptr);
  const char* home = getenv("VELLUMO_HOME");
  if (!found && home && *home) {
    extra.substitution = const_cast<char*>(home);
    found = XtResolvePathname(dpy, nullptr, "corvanis", ".cfg", "%E/%N%C%S:%E/%N%S", &extra, 1, nullptr);
  }
  return found;
}

bool fe_LoadLockedConfig(Widget widget) {
  // The file the toolkit resolves comes first; the distribution's
  // application-defaults directories and $VELLUMO_HOME after it.
  std::string first;
  if (char* found = fe_FindLockedConfigFile(widget)) {
    first = found;
    XtFree(found);
    first.erase(first.rfind('/') + 1);
  }
  const char* dirs[] = {first.c_str(), "/etc/X11/app-defaults/", "/usr/share/X11/app-defaults/",
                        "/usr/lib/X11/app-defaults/", nullptr};
  return PREF_FindLockedConfig(dirs) == 0;
}

char* fe_GlobalConfigURL() {
  if (!fe_CalendarFound()) return nullptr;
  char* url = nullptr;
  if (PREF_ReadStringCopy("autoadmin.global_config_url", &url) != 0 || !url) return nullptr;
  if (!*url) {
    free(url);
    return nullptr;
  }
  return url;
}

char* fe_UserAgentTag() {
  char* tag = nullptr;
  if (PREF_DefaultStringCopy("user_agent", &tag) != 0 || !tag) return nullptr;
  if (!*tag) {
    free(tag);
    return nullptr;
  }
  return tag;
}

void fe_ReadAdminConfig(Widget shell) {
  fe_LoadLockedConfig(shell);
  fe_LoadCustomAnimation();
  if (char* url = fe_GlobalConfigURL()) {
    NET_LockPACFailover();
    free(url);
  }
}
