// The front end's date formats, as a window-less front end would give them.
#include <cstddef>
#include <ctime>

struct ViewContext;

size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int kind, const struct tm* fields) {
  static const char* const kFormats[] = {"%H:%M", "%a %H:%M", "%x %H:%M"};
  return strftime(buffer, size, kFormats[kind < 0 || kind > 2 ? 2 : kind], fields);
}

// The panes sit above MIME: no window here has a message pane.
#include "mail/panes/msgprotocol.h"
MSG_Pane* MSG_LocatePane(ViewContext*, int32_t) { return nullptr; }
bool MSG_PaneShowsRot13(MSG_Pane*) { return false; }
