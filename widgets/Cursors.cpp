// Cursors shared per display, and theme pictures read ahead on a worker
// thread. Owns the per-display table of made cursors and of pending
// reads; both are touched on the main thread only. A worker touches only
// its own read's record, under that record's lock, and calls only the
// theme library's file reader, which needs no display.
#include "widgets/Cursors.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <X11/StringDefs.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlibint.h>

namespace {

// One read of a cursor's pictures. The worker fills it; whoever comes
// last (the maker, or the worker after the display went) frees the
// pictures.
struct PictureRead {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool mapped = false;  // read over a mapping of the file, not by the library's streams
  bool abandoned = false;
  XcursorImages* images = nullptr;
  // A read nobody took (the program ends first) still frees its pictures.
  ~PictureRead() {
    if (images) XcursorImagesDestroy(images);
  }
};

struct DisplayCursors {
  std::map<std::string, Cursor> made;
  std::map<std::string, bool> fromPictures;  // name: whether its file was read over a mapping
  std::map<std::string, std::shared_ptr<PictureRead>> reads;
};

std::map<Display*, DisplayCursors>& Table() {
  static std::map<Display*, DisplayCursors> table;
  return table;
}

void Abandon(const std::shared_ptr<PictureRead>& read) {
  std::lock_guard<std::mutex> hold(read->lock);
  if (read->done) {
    if (read->images) XcursorImagesDestroy(read->images);
    read->images = nullptr;
  } else {
    read->abandoned = true;
  }
}

// The server frees the cursors with the connection; the table must not
// hand them to a later display at the same address.
int ForgetDisplay(Display* display, XExtCodes*) {
  auto it = Table().find(display);
  if (it == Table().end()) return 0;
  for (auto& [name, read] : it->second.reads) Abandon(read);
  Table().erase(it);
  return 0;
}

DisplayCursors& CursorsOf(Display* display) {
  auto it = Table().find(display);
  if (it != Table().end()) return it->second;
  if (XExtCodes* codes = XAddExtension(display)) XESetCloseDisplay(display, codes->extension, ForgetDisplay);
  return Table()[display];
}

// The theme library reads a cursor file four bytes a call through the C
// library's streams, which made most of a 60-picture read's cost. The file
// is found here the way the library finds it and parsed by the library's
// own reader over a mapping of it; the library's reader of the first
// picture alone then confirms the file is the one it would have taken.
// Anything unusual (the core theme, paths in names) is left to the library.
struct Mapping {
  const unsigned char* data;
  size_t size;
  size_t at;
};

int MappedRead(XcursorFile* file, unsigned char* into, int length) {
  auto* m = static_cast<Mapping*>(file->closure);
  if (length < 0) return -1;
  size_t left = m->size - m->at, n = static_cast<size_t>(length) < left ? static_cast<size_t>(length) : left;
  std::memcpy(into, m->data + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

int MappedWrite(XcursorFile*, unsigned char*, int) { return -1; }

int MappedSeek(XcursorFile* file, long offset, int whence) {
  auto* m = static_cast<Mapping*>(file->closure);
  long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long>(m->at) : static_cast<long>(m->size);
  if (offset < -base || static_cast<size_t>(base + offset) > m->size) return -1;
  m->at = static_cast<size_t>(base + offset);
  return 0;
}

std::vector<std::string> ThemeDirs(const std::string& theme) {
  std::vector<std::string> dirs;
  const char* path = XcursorLibraryPath();
  if (!path) return dirs;
  std::string all = path;
  for (size_t from = 0; from <= all.size();) {
    size_t end = all.find(':', from);
    if (end == std::string::npos) end = all.size();
    std::string element = all.substr(from, end - from);
    from = end + 1;
    if (element.empty()) continue;
    if (element[0] == '~') {
      const char* home = getenv("HOME");
      if (!home) continue;
      element = home + element.substr(1);
    }
    dirs.push_back(element + "/" + theme);
  }
  return dirs;
}

std::vector<std::string> Inherited(const std::string& indexFile) {
  std::vector<std::string> themes;
  std::ifstream in(indexFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Inherits", 0) != 0) continue;
    size_t at = line.find_first_not_of(' ', 8);
    if (at == std::string::npos || line[at] != '=') continue;
    std::string list = line.substr(at + 1);
    for (size_t from = 0; from < list.size();) {
      size_t end = list.find_first_of(",;: \t", from);
      if (end == std::string::npos) end = list.size();
      if (end > from) themes.push_back(list.substr(from, end - from));
      from = end + 1;
    }
    break;
  }
  return themes;
}

std::string FindInTheme(const std::string& theme, const std::string& name, int depth) {
  if (depth > 8) return {};
  std::vector<std::string> dirs = ThemeDirs(theme);
  for (const std::string& dir : dirs) {
    std::string full = dir + "/cursors/" + name;
    if (access(full.c_str(), R_OK) == 0) return full;
  }
  for (const std::string& dir : dirs) {
    std::string index = dir + "/index.theme";
    if (access(index.c_str(), R_OK) != 0) continue;
    for (const std::string& parent : Inherited(index))
      if (parent != theme)
        if (std::string found = FindInTheme(parent, name, depth + 1); !found.empty()) return found;
    break;
  }
  return {};
}

bool SamePicture(const XcursorImage* a, const XcursorImage* b) {
  return a->width == b->width && a->height == b->height && a->xhot == b->xhot && a->yhot == b->yhot &&
         a->delay == b->delay && std::memcmp(a->pixels, b->pixels, size_t(a->width) * a->height * 4) == 0;
}

XcursorImages* LoadMapped(const std::string& path, int size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st = {};
  void* data = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (data == MAP_FAILED) return nullptr;
  Mapping m = {static_cast<const unsigned char*>(data), static_cast<size_t>(st.st_size), 0};
  XcursorFile file = {&m, MappedRead, MappedWrite, MappedSeek};
  XcursorImages* images = XcursorXcFileLoadImages(&file, size);
  munmap(data, static_cast<size_t>(st.st_size));
  return images;
}

// What the library's XcursorLibraryLoadImages gives for these arguments.
XcursorImages* LoadThemeImages(const char* name, const char* theme, int size, bool* mapped) {
  std::string found;
  bool plain = !strchr(name, '/') && (!theme || (!strchr(theme, '/') && strcmp(theme, "core") != 0));
  if (plain && theme) found = FindInTheme(theme, name, 0);
  if (plain && found.empty()) found = FindInTheme("default", name, 0);
  if (!found.empty())
    if (XcursorImages* images = LoadMapped(found, size)) {
      XcursorImage* first = XcursorLibraryLoadImage(name, theme, size);
      bool same = first && images->nimage > 0 && SamePicture(first, images->images[0]);
      if (first) XcursorImageDestroy(first);
      if (same) {
        XcursorImagesSetName(images, name);
        *mapped = true;
        return images;
      }
      XcursorImagesDestroy(images);
    }
  return XcursorLibraryLoadImages(name, theme, size);
}

Cursor FromPictures(Display* display, const std::shared_ptr<PictureRead>& read) {
  std::unique_lock<std::mutex> hold(read->lock);
  read->finished.wait(hold, [&] { return read->done; });
  XcursorImages* images = read->images;
  read->images = nullptr;
  hold.unlock();
  if (!images) return None;
  Cursor made = XcursorImagesLoadCursor(display, images);
  XcursorImagesDestroy(images);
  return made;
}

Cursor FromName(Widget w, const char* name) {
  // The converter's cache shares one cursor per display and frees it with
  // the display.
  Cursor made = None;
  XrmValue from = {static_cast<unsigned>(strlen(name) + 1), const_cast<XPointer>(name)};
  XrmValue to = {sizeof made, reinterpret_cast<XPointer>(&made)};
  return XtConvertAndStore(w, XtRString, &from, XtRCursor, &to) ? made : None;
}

}  // namespace

Cursor VorSharedCursor(Widget w, const char* name) {
  if (!w || !name) return None;
  Display* display = XtDisplay(w);
  DisplayCursors& cursors = CursorsOf(display);
  auto made = cursors.made.find(name);
  if (made != cursors.made.end()) return made->second;
  Cursor cursor = None;
  auto read = cursors.reads.find(name);
  if (read != cursors.reads.end()) {
    cursor = FromPictures(display, read->second);
    if (cursor) cursors.fromPictures[name] = read->second->mapped;
    cursors.reads.erase(read);
  }
  if (!cursor) cursor = FromName(w, name);
  cursors.made[name] = cursor;
  return cursor;
}

void VorPreloadCursor(Widget w, const char* name) {
  if (!w || !name) return;
  Display* display = XtDisplay(w);
  DisplayCursors& cursors = CursorsOf(display);
  if (cursors.made.count(name) || cursors.reads.count(name)) return;
  // Without picture cursors the X library makes the cursor-font shape,
  // whatever the theme holds.
  if (!XcursorSupportsARGB(display)) return;
  // Asked here, on the main thread: they read the display's resources.
  const char* themeName = XcursorGetTheme(display);
  std::optional<std::string> themeCopy;
  if (themeName) themeCopy = themeName;
  int size = XcursorGetDefaultSize(display);
  XcursorLibraryPath();  // fills its cached search path before a second thread reads it
  auto read = std::make_shared<PictureRead>();
  cursors.reads[name] = read;
  // The worker takes no signal: the runtime's clock and child signals
  // belong to the main thread.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    std::thread([read, file = std::string(name), themeCopy, size] {
      bool mapped = false;
      XcursorImages* images = LoadThemeImages(file.c_str(), themeCopy ? themeCopy->c_str() : nullptr, size, &mapped);
      std::lock_guard<std::mutex> hold(read->lock);
      read->mapped = mapped;
      read->done = true;
      if (read->abandoned) {
        if (images) XcursorImagesDestroy(images);
      } else {
        read->images = images;
      }
      read->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the cursor is made in full when first asked for.
    cursors.reads.erase(name);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool VorCursorWasPreloaded(Display* display, const char* name) {
  auto it = Table().find(display);
  return it != Table().end() && it->second.fromPictures.count(name);
}

bool VorCursorFileWasMapped(Display* display, const char* name) {
  auto it = Table().find(display);
  if (it == Table().end()) return false;
  auto made = it->second.fromPictures.find(name);
  return made != it->second.fromPictures.end() && made->second;
}
