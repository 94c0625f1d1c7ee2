// Cursors shared per display, and theme pictures read ahead on a worker
// thread. Owns the per-display table of made cursors and of pending
// reads; both are touched on the main thread only. A worker touches only
// its own read's record, under that record's lock, and calls only the
// theme library's file reader, which needs no display.
#include "widgets/Cursors.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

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
  bool abandoned = false;
  XcursorImages* images = nullptr;
  // A read nobody took (the program ends first) still frees its pictures.
  ~PictureRead() {
    if (images) XcursorImagesDestroy(images);
  }
};

struct DisplayCursors {
  std::map<std::string, Cursor> made;
  std::map<std::string, bool> fromPictures;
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
    cursors.reads.erase(read);
    if (cursor) cursors.fromPictures[name] = true;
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
      XcursorImages* images = XcursorLibraryLoadImages(file.c_str(), themeCopy ? themeCopy->c_str() : nullptr, size);
      std::lock_guard<std::mutex> hold(read->lock);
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
