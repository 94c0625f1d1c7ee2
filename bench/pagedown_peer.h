// The page-down benches' two sides: Motif's XmList holding one text a row
// (the peer) and a grid paged through its "scrollRow" (ours). A page down
// moves the first row shown by the rows that fit, wrapping before the
// last page, and draws the new page, synchronised with the server.
#pragma once

#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <Xm/List.h>

#include "compat/vorgrid.h"

namespace cvbench {

class XmListPeer {
 public:
  // A scrolled list in `parent` holding text(i) for each of `count` rows,
  // `visible` rows high, with `extra` (attachments...) for the list; the
  // caller manages nothing else. text(i) gives anything that converts to a
  // std::string.
  template <typename Text>
  Widget Create(Widget parent, int count, int visible, Text text, const std::vector<Arg>& extra = {}) {
    count_ = count;
    page_ = visible;
    XmString* items = new XmString[count];
    for (int i = 0; i < count; ++i) {
      const std::string line = text(i);
      items[i] = XmStringCreateLocalized(const_cast<char*>(line.c_str()));
    }
    std::vector<Arg> args = {{const_cast<char*>(XmNitems), reinterpret_cast<XtArgVal>(items)},
                             {const_cast<char*>(XmNitemCount), count},
                             {const_cast<char*>(XmNvisibleItemCount), visible}};
    args.insert(args.end(), extra.begin(), extra.end());
    list_ = XmCreateScrolledList(parent, const_cast<char*>("list"), args.data(), static_cast<Cardinal>(args.size()));
    for (int i = 0; i < count; ++i) XmStringFree(items[i]);
    delete[] items;
    XtManageChild(list_);
    return list_;
  }

  // The rows a page moves by and shows (at first, the visible rows).
  void SetPage(int page) {
    page_ = page;
    XtVaSetValues(list_, XmNvisibleItemCount, page, nullptr);
  }

  void PageDown() {
    top_ = top_ - 1 + page_ >= count_ - page_ ? 1 : top_ + page_;
    XmListSetPos(list_, top_);
    XSync(XtDisplay(list_), False);
  }

  // The first row shown, counted from 0.
  int Top() const {
    int top = 0;
    XtVaGetValues(list_, XmNtopItemPosition, &top, nullptr);
    return top - 1;
  }

  Widget widget() const { return list_; }

 private:
  Widget list_ = nullptr;
  int count_ = 0;
  int page_ = 1;
  int top_ = 1;  // XmList counts from 1
};

// The X requests one call of f sends (f synchronises with the server).
template <typename F>
unsigned long RequestsPerCall(Display* display, F f) {
  const unsigned long before = NextRequest(display);
  f();
  return NextRequest(display) - before;
}

class GridPager {
 public:
  void Set(Widget grid, int rows, int page) {
    grid_ = grid;
    rows_ = rows;
    page_ = page;
  }

  void PageDown() {
    top_ = top_ + page_ >= rows_ - page_ ? 0 : top_ + page_;
    XtVaSetValues(grid_, XmNscrollRow, top_, nullptr);
    XSync(XtDisplay(grid_), False);
  }

  int Top() const {
    int top = 0;
    XtVaGetValues(grid_, XmNscrollRow, &top, nullptr);
    return top;
  }

 private:
  Widget grid_ = nullptr;
  int rows_ = 0;
  int page_ = 1;
  int top_ = 0;
};

}  // namespace cvbench
