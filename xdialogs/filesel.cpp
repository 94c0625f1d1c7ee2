// File choosers. Every chooser is an XmFileSelectionBox from one factory
// that lists a directory the way users of the program expect: dot files
// hidden but ".." offered, names relative to the directory, the last
// directory any chooser used offered again, typed names made absolute and
// Alt-Up (or Meta-Up) to the parent. The listings read the directory
// themselves (Motif ships no header for its own file-list routines).
#include "xdialogs/filesel.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <Xm/DialogS.h>
#include <Xm/FileSB.h>
#include <Xm/FileSBP.h>
#include <Xm/Frame.h>
#include <Xm/List.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "net/netdir.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"

namespace {

// Negative until Mode() has read the resources; afterwards it holds 0 to 3 for the rest of the
// run, so a later change of the resources is not seen.
int g_mode = -1;

// HOME ("/" when unset) without a trailing slash unless it is "/".
const char* HomeDirectory() {
  // The string lives as long as the program, so the pointer handed out stays good and the
  // environment is read once. A value such as "/home/u//" is kept as "/home/u".
  static std::string home;
  if (home.empty()) {
    const char* h = getenv("HOME");
    home = h && *h ? h : "/";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
  }
  return home.c_str();
}

// The directory shared by the choosers, as a string owned here. Remember() replaces it, and a new
// or reused box is given it as its starting directory.
XmString g_remembered = nullptr;
// The application context the parent-directory action was added to.
XtAppContext g_actionApp = nullptr;

// The box's own layout, kept when the program's is installed in its place.
XmGeoCreateProc g_motifLayout = nullptr;

// A box changing its own resources lays itself out afterwards; asking the
// shell for a new size in the middle of it would size it twice.
Boolean NoGeometryRequest(XmGeoMatrix geo) {
  // True tells the geometry code to leave the shell alone, and that is answered just for a file
  // selection box that is in the middle of its own set-values.
  Widget w = geo->composite;
  return XtClass(w) == xmFileSelectionBoxWidgetClass && BB_InSetValues(w);
}

// The fix-ups Motif gives the lists' row and their labels' row, run
// before ours.
XmGeoSegmentFixUpProc g_motifListsFixUp = nullptr;
XmGeoSegmentFixUpProc g_motifLabelsFixUp = nullptr;

// The width with the border on both sides: width 100 and border 2 give 104.
int Outer(const XtWidgetGeometry& g) { return static_cast<int>(g.width) + 2 * g.border_width; }

// The first two boxes of a row, or false.
bool FirstTwo(XmKidGeometry boxes, XmKidGeometry* first, XmKidGeometry* second) {
  *first = *second = nullptr;
  // A row of boxes ends at an entry whose kid is null. Boxes after the second are passed over.
  for (XmKidGeometry k = boxes; k->kid; ++k) {
    if (!*first) *first = k;
    else if (!*second) *second = k;
  }
  return *first && *second;
}

// The two lists share the width they take equally, the gap between them
// kept: their new left edges and outer widths.
bool Split(const XtWidgetGeometry& a, const XtWidgetGeometry& b, int* x1, int* w1, int* x2, int* w2) {
  // Works on outer edges, borders included. With a at x 10, 100 wide, and b at x 120, 280 wide,
  // both without borders, left is 10, right 400 and gap 10, so each list gets 190: a stays at 10
  // and b moves to 210. When the space is odd, the second list takes the extra pixel, because its
  // width is what remains up to the right edge.
  int left = a.x, right = b.x + Outer(b);
  int gap = b.x - (a.x + Outer(a));
  int each = (right - left - gap) / 2;
  // Refuses a split that would leave a list no room inside its borders. The outputs are then not
  // set, and the callers keep the places Motif chose.
  if (each <= 2 * a.border_width || right - left - gap - each <= 2 * b.border_width) return false;
  *x1 = left, *w1 = each, *x2 = left + each + gap, *w2 = right - *x2;
  return true;
}

// Turns an outer width back into the width the geometry record holds, without the borders. The
// minimum of 1 matters because X rejects a window of zero width.
void Place(XmKidGeometry k, int x, int outer) {
  k->box.x = static_cast<Position>(x);
  k->box.width = static_cast<Dimension>(std::max(1, outer - 2 * k->box.border_width));
}

// The row of the two lists in the matrix, or null.
XmKidGeometry ListsRow(XmGeoMatrix geo) {
  // The matrix manages the scrolled windows around the lists and not the lists themselves, so the
  // parents are what is looked for.
  Widget box = geo->composite;
  Widget files = XmFileSelectionBoxGetChild(box, XmDIALOG_LIST);
  Widget dirs = XmFileSelectionBoxGetChild(box, XmDIALOG_DIR_LIST);
  Widget filesWindow = files ? XtParent(files) : nullptr, dirsWindow = dirs ? XtParent(dirs) : nullptr;
  XmKidGeometry kid = geo->boxes;
  // The layouts and the boxes are walked in step: the inner loop stops at the null kid that ends a
  // row, and the outer step moves past it to the first box of the next row.
  for (XmGeoMajorLayout row = geo->layouts; !row->row.end; ++row, ++kid) {
    XmKidGeometry start = kid;
    int lists = 0;
    for (; kid->kid; ++kid) lists += kid->kid == filesWindow || kid->kid == dirsWindow;
    // Both lists must be in the same row. A box made without a file list or with the lists in
    // separate rows gives null, and the fix-ups then change nothing.
    if (lists == 2) return start;
  }
  return nullptr;
}

// Motif calls this while it works through the matrix. Motif's own fix-up goes first, since its
// result is what gets split, and the widths are changed just before the row is set on the widgets
// (XmGEO_PRE_SET).
void ListsFixUp(XmGeoMatrix geo, int action, XmGeoMajorLayout row, XmKidGeometry boxes) {
  if (g_motifListsFixUp) g_motifListsFixUp(geo, action, row, boxes);
  XmKidGeometry a, b;
  int x1, w1, x2, w2;
  if (action != XmGEO_PRE_SET || !FirstTwo(boxes, &a, &b) || !Split(a->box, b->box, &x1, &w1, &x2, &w2)) return;
  Place(a, x1, w1);
  Place(b, x2, w2);
}

// Each label heads its list, at the list's new place.
void LabelsFixUp(XmGeoMatrix geo, int action, XmGeoMajorLayout row, XmKidGeometry boxes) {
  if (g_motifLabelsFixUp) g_motifLabelsFixUp(geo, action, row, boxes);
  XmKidGeometry a, b, listA, listB;
  // The split is worked out again from the lists' boxes instead of being handed over by
  // ListsFixUp, so it does not matter which row is handled first: splitting two lists that are
  // already split gives the same numbers.
  XmKidGeometry lists = ListsRow(geo);
  int x1, w1, x2, w2;
  if (action != XmGEO_PRE_SET || !lists || !FirstTwo(boxes, &a, &b) || !FirstTwo(lists, &listA, &listB) ||
      !Split(listA->box, listB->box, &x1, &w1, &x2, &w2))
    return;
  Place(a, x1, w1);
  Place(b, x2, w2);
}

// The box's rows as Motif makes them, top to bottom, with the two lists
// side by side at equal widths under their labels and never shorter than
// 70 pixels, so that a long directory name cannot squeeze the file list
// away.
XmGeoMatrix Layout(Widget box, Widget instigator, XtWidgetGeometry* request) {
  // Motif's matrix is the starting point and is altered in place. g_motifLayout must be set by
  // now, which holds because InstallLayout() stores it before it puts this function into the
  // class.
  XmGeoMatrix geo = g_motifLayout(box, instigator, request);
  if (!geo) return geo;
  geo->no_geo_request = NoGeometryRequest;
  Widget listsLabels[2] = {XmFileSelectionBoxGetChild(box, XmDIALOG_DIR_LIST_LABEL),
                           XmFileSelectionBoxGetChild(box, XmDIALOG_LIST_LABEL)};
  XmKidGeometry lists = ListsRow(geo);
  XmKidGeometry kid = geo->boxes;
  for (XmGeoMajorLayout row = geo->layouts; !row->row.end; ++row, ++kid) {
    XmKidGeometry start = kid;
    int labels = 0;
    for (; kid->kid; ++kid) labels += kid->kid == listsLabels[0] || kid->kid == listsLabels[1];
    // The row is recognised by its first box, the same pointer ListsRow() returned.
    if (start == lists) {
      // The fix-up found is saved before it is replaced. Were ListsFixUp itself saved as Motif's,
      // it would call itself without end, hence the comparison first; the labels' row is guarded
      // the same way.
      if (row->row.fix_up != ListsFixUp) {
        if (row->row.fix_up) g_motifListsFixUp = row->row.fix_up;
        row->row.fix_up = ListsFixUp;
      }
      row->row.min_height = 70;
      // Lets this row take up extra height when the dialog grows.
      row->row.stretch_height = True;
    } else if (labels == 2 && row->row.fix_up != LabelsFixUp) {
      if (row->row.fix_up) g_motifLabelsFixUp = row->row.fix_up;
      row->row.fix_up = LabelsFixUp;
    }
  }
  return geo;
}

// Changes the class record, so it affects the layout of every XmFileSelectionBox in the program
// and not just the box about to be made. The early return keeps a second call from saving Layout
// as its own base, which would recurse.
void InstallLayout() {
  if (g_motifLayout) return;
  // Initialising a class fills in the methods it inherits, so the slot has to be read after this
  // and not before.
  XtInitializeWidgetClass(xmFileSelectionBoxWidgetClass);
  g_motifLayout = xmFileSelectionBoxClassRec.bulletin_board_class.geo_matrix_create;
  if (g_motifLayout) xmFileSelectionBoxClassRec.bulletin_board_class.geo_matrix_create = Layout;
}
// Each window's save-as chooser, made on first use.
std::map<ViewContext*, std::pair<Widget, SaveAsChooser*>> g_windowChoosers;

// Xt writes the resource values straight into this record at the offsets given in the table, so
// the fields must stay Boolean to match the sizes named there.
struct ModeResources {
  Boolean hacks;
  Boolean cde;
};

// 0 neither, 1 the program's listings only (the default), 2 the CDE box's
// path mode only, 3 both.
int Mode() {
  if (g_mode >= 0) return g_mode;
  // These defaults stand when there is no top-level shell to read resources from, which gives mode
  // 1.
  ModeResources r{True, False};
  static XtResource resources[] = {
      {const_cast<char*>("zqMotifFSBHacks"), const_cast<char*>("ZqMotifFSBHacks"), const_cast<char*>(XtRBoolean),
       sizeof(Boolean), XtOffsetOf(ModeResources, hacks), const_cast<char*>(XtRImmediate),
       reinterpret_cast<XtPointer>(True)},
      {const_cast<char*>("zqMotifFSBCdeMode"), const_cast<char*>("ZqMotifFSBCdeMode"), const_cast<char*>(XtRBoolean),
       sizeof(Boolean), XtOffsetOf(ModeResources, cde), const_cast<char*>(XtRImmediate),
       reinterpret_cast<XtPointer>(False)},
  };
  if (Widget top = fe_TopLevelShell()) XtGetApplicationResources(top, &r, resources, XtNumber(resources), nullptr, 0);
  // The two switches are added as bits: hacks alone is 1, cde alone 2, and both together 3.
  g_mode = (r.hacks ? 1 : 0) + (r.cde ? 2 : 0);
  return g_mode;
}

// Gives the plain text of a Motif string, or an empty string for null. The argument stays the
// caller's; just the temporary text is freed.
std::string Text(XmString s) {
  if (!s) return {};
  char* t = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = t ? t : "";
  XtFree(t);
  return out;
}

// The caller owns the new string and frees it with XmStringFree, unless it is handed on in a
// callback structure as Qualify() does.
XmString Make(const std::string& text) { return XmStringCreateLocalized(const_cast<char*>(text.c_str())); }

// Meant for the box's XmString resources alone, such as XmNdirectory, XmNdirSpec, XmNdirMask and
// XmNpattern. A resource of another type would be read as a string pointer and freed.
std::string Resource(Widget w, const char* name) {
  XmString s = nullptr;
  XtVaGetValues(w, name, &s, nullptr);
  std::string out = Text(s);
  XmStringFree(s);  // the box hands out copies
  return out;
}

void SetResource(Widget w, const char* name, const std::string& text) {
  XmString s = Make(text);
  XtVaSetValues(w, name, s, nullptr);
  XmStringFree(s);
}

// The selection box loses the copy it keeps of each selected path set as
// its resource; typed into its text field, the path is the same and
// nothing is lost.
void SetSelectionBoxDirSpec(Widget box, const std::string& text) {
  // A box without a text field has nowhere to type the path, so the resource is set after all.
  Widget field = XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT);
  if (!field) {
    SetResource(box, XmNdirSpec, text);
    return;
  }
  XmTextFieldSetString(field, const_cast<char*>(text.c_str()));
  // Puts the cursor after the last character, so that the end of a long path is what shows and
  // typing goes on from there.
  XmTextFieldSetInsertionPosition(field, XmTextFieldGetLastPosition(field));
}

// Takes the text by std::string and not as the stored XmString, so freeing the old value first
// cannot pull the new one away.
void Remember(const std::string& directory) {
  if (g_remembered) XmStringFree(g_remembered);
  g_remembered = Make(directory);
}

// The names in the directory matching the pattern, of regular files or of
// directories, sorted.
std::vector<std::string> List(const std::string& directory, const std::string& pattern, bool directories,
                              bool* opened) {
  std::vector<std::string> names;
  // An empty directory means the root. When the directory cannot be opened, the result is empty
  // and *opened is false, which tells that case from a pattern that matched nothing.
  DIR* d = opendir(directory.empty() ? "/" : directory.c_str());
  *opened = d != nullptr;
  if (!d) return names;
  std::string base = directory;
  if (base.empty() || base.back() != '/') base += '/';
  while (dirent* e = readdir(d)) {
    // For directories a "*" may match a leading dot, so that ".." comes through; for files
    // FNM_PERIOD keeps "*" away from dot names. An empty pattern counts as "*".
    if (fnmatch(pattern.empty() ? "*" : pattern.c_str(), e->d_name, directories ? 0 : FNM_PERIOD) != 0) continue;
    struct stat st {};
    // stat follows symbolic links, so a link to a directory is listed with the directories and a
    // link to a regular file with the files. An entry that cannot be examined, such as a dangling
    // link, is left out.
    if (stat((base + e->d_name).c_str(), &st) != 0) continue;
    if (directories ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The two resource names pick which list is set. XmNlistUpdated tells the box that its search
// procedure has supplied a new list; an empty result is passed as null with a count of 0, which
// clears the old items.
void SetList(Widget box, const char* items, const char* count, const std::vector<std::string>& names) {
  std::vector<XmString> list;
  for (const std::string& n : names) list.push_back(Make(n));
  XtVaSetValues(box, items, list.empty() ? nullptr : list.data(), count, static_cast<int>(list.size()), XmNlistUpdated,
                True, nullptr);
  // The box has made its own copies of the items by now, so these are released.
  for (XmString s : list) XmStringFree(s);
}

// A directory with "." and ".." resolved and a trailing slash.
std::string Normalize(const std::string& path) {
  // Works on the text alone and never looks at the disk, so ".." after a symbolic link drops the
  // link's name. "/a/./b/../c" becomes "/a/c/", ".." at the root is ignored, and an empty path
  // becomes "/".
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // Steps over the slash. After the last part this is one beyond the end of the path, which ends
    // the loop.
    i = j + 1;
  }
  std::string out = "/";
  for (const std::string& p : parts) out += p + "/";
  return out;
}

// The box's file search procedure: fills the file list from the qualified directory and pattern in
// the callback structure.
void FileSearch(Widget box, XtPointer data) {
  auto* search = static_cast<XmFileSelectionBoxCallbackStruct*>(data);
  std::string directory = Text(search->dir), pattern = Text(search->pattern);
  bool opened = false;
  std::vector<std::string> names = List(directory, pattern, false, &opened);
  // A pattern that itself starts with a dot, such as ".*", gets past FNM_PERIOD, so dot names are
  // also removed here.
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }),
              names.end());
  SetList(box, XmNfileListItems, XmNfileListItemCount, names);
  Remember(directory);
}

// The box's directory search procedure. A directory that can be read has at least "." and "..", so
// an empty listing means it could not be read, and the loop then tries the parent until one can
// be. From "/a/b/" it goes to "/a/" and then to "/".
void DirSearch(Widget box, XtPointer data) {
  auto* search = static_cast<XmFileSelectionBoxCallbackStruct*>(data);
  std::string path = Text(search->dir);
  std::vector<std::string> names;
  for (int attempt = 0;; ++attempt) {
    bool opened = false;
    names = List(path, "*", true, &opened);
    if (!names.empty()) {
      if (attempt > 0) {
        // The listing climbed: the box shows the directory it found.
        std::string found = Normalize(path);
        XmString d = Make(found);
        XtVaSetValues(box, XmNdirectory, d, XmNdirSpec, d, nullptr);
        // The search structure must follow the climb, since it still names the directory that
        // failed. Its old strings are freed and the new ones become its property, which is why d
        // and mask are not freed here.
        XmStringFree(search->dir);
        search->dir = d;
        search->dir_length = XmStringLength(d);
        XmString mask = Make(found + Text(search->pattern));
        XmStringFree(search->mask);
        search->mask = mask;
        search->mask_length = XmStringLength(mask);
        path = found;
      }
      break;
    }
    // Rings once for the directory that was asked for, and not again for each parent tried.
    if (attempt == 0) XBell(XtDisplay(box), 0);
    // The root has no parent, so the climb ends here with an empty list.
    if (path.empty() || path == "/") break;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    // The parent keeps its trailing slash: "/a/b", its own slash already dropped, becomes "/a/".
    path = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  }
  // "." would just list the same directory again, while ".." stays as the way up.
  names.erase(std::remove(names.begin(), names.end(), std::string(".")), names.end());
  SetList(box, XmNdirListItems, XmNdirListItemCount, names);
  // Says that the directory was accepted, which holds even after a climb because the box now shows
  // the one that was found.
  XtVaSetValues(box, XmNdirectoryValid, True, nullptr);
  Remember(path);
}

void Qualify(Widget box, XtPointer in, XtPointer out) {
  auto* i = static_cast<XmFileSelectionBoxCallbackStruct*>(in);
  auto* o = static_cast<XmFileSelectionBoxCallbackStruct*>(out);
  std::string mask = Text(i->mask);
  size_t slash = mask.rfind('/');
  std::string directory;
  if (i->dir) {
    directory = Text(i->dir);
    // A relative directory is taken from the one the box shows, whose text ends in a slash when
    // this procedure set it.
    if (directory.empty() || directory[0] != '/') directory = Resource(box, XmNdirectory) + directory;
  } else if (i->mask && slash != std::string::npos) {
    directory = mask.substr(0, slash + 1);
  } else if (i->mask && !mask.empty() && mask[0] != '/') {
    directory = Resource(box, XmNdirectory);
  } else {
    directory = Resource(box, XmNdirectory);
  }
  if (!directory.empty() && directory[0] == '~') {
    const char* home = HomeDirectory();
    // May leave a double slash, as for "~/src/"; Normalize() below removes it.
    directory = std::string(home) + "/" + directory.substr(1);
  }
  // A box that has no directory yet starts where the program runs.
  if (directory.empty() || directory[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) directory = std::string(cwd) + "/" + directory;
  }
  std::string pattern;
  if (i->pattern) pattern = Text(i->pattern);
  else if (i->mask) pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  else pattern = Resource(box, XmNpattern);
  // A mask ending in a slash, such as "/usr/lib/", names no pattern and so lists everything.
  if (pattern.empty()) pattern = "*";
  // Has to come before the mask is built, since the directory and the pattern are joined without a
  // slash between them.
  directory = Normalize(directory);
  o->reason = i->reason;
  o->event = i->event;
  // The output strings are new ones, never the input's own pointers, so the input and the output
  // can be freed independently.
  o->value = i->value ? XmStringCopy(i->value) : Make(Resource(box, XmNdirSpec));
  o->length = XmStringLength(o->value);
  o->mask = Make(directory + pattern);
  o->mask_length = XmStringLength(o->mask);
  o->dir = Make(directory);
  o->dir_length = XmStringLength(o->dir);
  o->pattern = Make(pattern);
  o->pattern_length = XmStringLength(o->pattern);
}

// The file selection box that holds the widget, the widget itself included, or null when there is
// none above it.
Widget BoxOf(Widget w) {
  while (w && !XmIsFileSelectionBox(w)) w = XtParent(w);
  return w;
}

// Text put at the start of the filter or selection field becomes a path:
// "~" is the home directory, a bare name goes into the box's directory.
void MakePathAbsolute(Widget field, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmTextVerifyCallbackStruct*>(call);
  // Deletions carry no text and are let through, as is text put in further along, which continues
  // a path that is already there.
  if (!cbs || cbs->startPos != 0 || !cbs->text || !cbs->text->ptr || cbs->text->length <= 0) return;
  std::string typed(cbs->text->ptr, static_cast<size_t>(cbs->text->length));
  std::string made;
  if (typed[0] == '~') {
    made = HomeDirectory();
    if (made != "/") made += "/";
    // With home "/home/u", "~" becomes "/home/u/", and both "~/x" and "~x" become "/home/u/x".
    if (typed.size() > 1) made += typed.substr(typed[1] == '/' ? 2 : 1);
  } else if (typed[0] == '/') {
    return;
  } else {
    Widget box = BoxOf(field);
    if (!box) return;
    made = Resource(box, XmNdirectory) + typed;
  }
  // XtMalloc, because the field releases the text with XtFree. The terminating null is copied too
  // but is not counted in the length below.
  char* text = XtMalloc(static_cast<Cardinal>(made.size() + 1));
  memcpy(text, made.c_str(), made.size() + 1);
  // The field made the text it offers and frees only what it gets back.
  XtFree(cbs->text->ptr);
  cbs->text->ptr = text;
  cbs->text->length = static_cast<int>(made.size());
}

// When the first directory is the one selected entry, it is selected again with notification, so
// that the list's selection callbacks run for it. The positions array is allocated by the list;
// XtFree accepts the null that remains when nothing was selected.
void FilterButton(Widget, XtPointer closure, XtPointer) {
  Widget list = XmFileSelectionBoxGetChild(static_cast<Widget>(closure), XmDIALOG_DIR_LIST);
  int* positions = nullptr;
  int count = 0;
  if (list && XmListGetSelectedPos(list, &positions, &count) && count == 1 && positions[0] == 1)
    XmListSelectPos(list, 1, True);
  XtFree(reinterpret_cast<char*>(positions));
}

// The action behind Alt-Up and Meta-Up. "/a/b/" loses its trailing slash and is then cut after the
// slash before "b", giving "/a/". At "/" the slash is kept, so the directory stays "/".
void CdDotDot(Widget w, XEvent*, String*, Cardinal*) {
  Widget box = BoxOf(w);
  if (!box) return;
  std::string directory = Resource(box, XmNdirectory);
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  size_t slash = directory.rfind('/');
  if (slash == std::string::npos) return;
  SetResource(box, XmNdirectory, directory.substr(0, slash + 1));
}

void RememberDirectory(Widget box, XtPointer, XtPointer) {
  std::string directory = Resource(box, XmNdirectory);
  std::string selection = Resource(box, XmNdirSpec);
  // An absolute selection tells more than the directory resource: with "/tmp/x.html" selected,
  // "/tmp/" is remembered. A relative or empty selection leaves the box's directory as the answer.
  if (!selection.empty() && selection[0] == '/') {
    size_t slash = selection.rfind('/');
    directory = slash == 0 ? "/" : selection.substr(0, slash + 1);
  }
  Remember(directory);
}

// Gadgets have no translations of their own, so they are skipped. The walk covers the children
// there are at the time, so the box has to be complete when this is called.
void InstallDotDot(Widget w, XtTranslations table) {
  if (!w) return;
  if (!XmIsGadget(w)) XtOverrideTranslations(w, table);
  if (XtIsComposite(w)) {
    CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) InstallDotDot(c->composite.children[i], table);
  }
}

// ---- The save-as chooser's names ---------------------------------------------------

void DeriveNames(SaveAsChooser* chooser, bool filter) {
  Widget box = chooser->box;
  std::string base = chooser->suggestion ? chooser->suggestion : "";
  // The query and fragment go first, because a slash inside them would otherwise be taken for the
  // end of the path.
  base = base.substr(0, base.find_first_of("?#"));
  size_t cut = base.find_last_of("/:");
  if (cut != std::string::npos) base = base.substr(cut + 1);
  if (base.empty()) base = "index.html";
  size_t dot = base.rfind('.');
  // A base without a dot gives ".*" for the filter, so that a mask such as "*.html" widens to
  // "*.*", and nothing for the selection, which is then left as it is.
  std::string extension = dot == std::string::npos ? (filter ? ".*" : "") : base.substr(dot);
  // Without a format menu the extension is kept as suggested, as slot 4 does.
  intptr_t format = chooser->wantsFormat ? chooser->chosenFormat : 4;
  std::string wanted;
  if (format == 2 || format == 3)
    wanted = !strcasecmp(extension.c_str(), ".html") || !strcasecmp(extension.c_str(), ".htm") ? ".txt" : extension;
  else if (format == 4 || format == 5) wanted = extension;
  else if (format == 6) wanted = ".ps";
  std::string value = Resource(box, filter ? XmNdirMask : XmNdirSpec);
  // A selection that is just a directory is completed with the base name.
  if (!filter && !value.empty() && value.back() == '/') value += base;
  size_t last = value.find_last_of("/:");
  size_t start = last == std::string::npos ? 0 : last + 1;
  size_t old = value.rfind('.');
  // The last dot counts only when it lies in the file name: in "/home/u.d/page" it belongs to the
  // directory, so the value is not touched.
  if (old != std::string::npos && old >= start && !wanted.empty()) value = value.substr(0, old) + wanted;
  if (!filter) {
    SetSelectionBoxDirSpec(box, value);
    return;
  }
  // The search resets the selection, so it is read before and put back after.
  std::string selection = Resource(box, XmNdirSpec);
  XmString mask = Make(value);
  XmFileSelectionDoSearch(box, mask);
  XmStringFree(mask);
  SetSelectionBoxDirSpec(box, selection);
}

void FormatChosen(Widget button, XtPointer closure, XtPointer) {
  auto* chooser = static_cast<SaveAsChooser*>(closure);
  // The slot number of the button is the format. It stays -1 if the button is in no slot, and
  // DeriveNames() then changes no extension.
  chooser->chosenFormat = -1;
  for (int slot = 0; slot < 10; ++slot)
    if (chooser->formatButtons[slot] == button) chooser->chosenFormat = slot;
  // The filter goes first because it starts a search; the selection is then settled on top of the
  // result.
  DeriveNames(chooser, true);
  DeriveNames(chooser, false);
}

// Shared by the OK, no-match and cancel callbacks. It records 1 with a new copy of the path, or 0
// with a null path. A refused OK and a no-match ring the bell and leave the answer as it was, so
// the user can try again.
void Answer(Widget box, XtPointer closure, XtPointer call) {
  auto* answer = static_cast<ChooserAnswer*>(closure);
  auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
  // A call without callback data counts as Cancel.
  switch (cbs ? cbs->reason : XmCR_CANCEL) {
    case XmCR_OK: {
      std::string path = Text(cbs->value);
      struct stat st {};
      if (path.empty() || (answer->mustExist && stat(path.c_str(), &st) != 0)) {
        XBell(XtDisplay(box), 0);
        return;
      }
      // Drops a path left by an earlier answer; free accepts null.
      free(answer->path);
      answer->path = strdup(path.c_str());
      answer->base.answer = 1;
      break;
    }
    case XmCR_NO_MATCH: XBell(XtDisplay(box), 0); break;
    default:
      free(answer->path);
      answer->path = nullptr;
      answer->base.answer = 0;
      break;
  }
}

// Runs when the box is destroyed and deletes the chooser record that belongs to it. The map is
// searched by box, not by context; a chooser kept in a caller's slots is not in the map, and just
// its record goes.
void ForgetWindowChooser(Widget box, XtPointer closure, XtPointer) {
  auto* chooser = static_cast<SaveAsChooser*>(closure);
  for (auto it = g_windowChoosers.begin(); it != g_windowChoosers.end(); ++it)
    if (it->second.first == box) {
      g_windowChoosers.erase(it);
      break;
    }
  delete chooser;
}

// Adds up to four arguments, so the caller's array needs that much room. The dialog shell takes
// over visual, colormap and depth together from the shell above the parent, since X refuses a
// window whose visual and colormap do not match.
void ShellLike(Widget parent, Arg* args, Cardinal* n) {
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  Widget shell = parent;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  if (shell) XtVaGetValues(shell, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  // XtSetArg names its slot twice: count after it.
  if (visual) XtSetArg(args[*n], XmNvisual, visual), ++*n;
  if (colormap) XtSetArg(args[*n], XmNcolormap, colormap), ++*n;
  if (depth) XtSetArg(args[*n], XmNdepth, depth), ++*n;
  // Closing the dialog from the window manager destroys it, and the destroy callback then gives
  // the waiting code its answer.
  XtSetArg(args[*n], XmNdeleteResponse, XmDESTROY), ++*n;
}

// Null for a null context or one without front-end data; both callers have another widget to try
// or give up.
Widget ContextTop(ViewContext* context) {
  return context && context->feData ? reinterpret_cast<Widget>(context->feData->shell) : nullptr;
}

// Opens a modal chooser that starts from what the field holds, waits for the answer and writes the
// chosen path back, as a file address when url is true. The dialog is made for this one call and
// destroyed at its end. On Cancel the field is not changed.
void BrowseInto(ViewContext* context, Widget text, bool directoriesOnly, bool url) {
  if (!text) return;
  Widget parent = XtParent(text);
  while (parent && !XtIsShell(parent)) parent = XtParent(parent);
  if (!parent) parent = ContextTop(context);
  if (!parent) return;
  std::string value;
  if (url) {
    char* t = XmTextFieldGetString(text);
    value = t ? t : "";
    XtFree(t);
    if (!strncasecmp(value.c_str(), "http://", 7)) {
      // A web address names no local file, so the chooser starts without a selection.
      value.clear();
    } else if (!strncasecmp(value.c_str(), "file:", 5)) {
      // The file the address names: its escapes are the name's bytes.
      char* path = NET_LocalPathOf(value.c_str());
      value = path ? path : "";
      free(path);
    }
  } else {
    char* t = nullptr;
    XtVaGetValues(text, XmNvalue, &t, nullptr);
    value = t ? t : "";
    if (XmIsTextField(text)) XtFree(t);
  }
  // A lone "/" counts as nothing entered, so the chooser opens in its usual directory and not at
  // the root.
  if (value == "/") value.clear();
  size_t begin = value.find_first_not_of(" \t\r\n");
  value = begin == std::string::npos ? "" : value.substr(begin);
  // Leading blanks are gone by now, and the text is cut at the next one; when there is none,
  // find_first_of returns npos and the whole text stays.
  value = value.substr(0, value.find_first_of(" \t\r\n"));
  std::string filter, selection;
  if (directoriesOnly) {
    if (!value.empty() && value.back() == '/') value.pop_back();
    if (!value.empty()) filter = value.substr(0, 900) + "/*";
    selection = value;
  } else {
    selection = !value.empty() && value.back() == '/' ? value.substr(0, 900) + "/*" : value;
    if (!value.empty() && value[0] == '/') filter = value.substr(0, value.rfind('/')) + "/*";
  }
  Arg args[8];
  Cardinal n = 0;
  ShellLike(parent, args, &n);
  Widget shell = XmCreateDialogShell(parent, const_cast<char*>("fileBrowser_popup"), args, n);
  n = 0;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL), ++n;
  XtSetArg(args[n], XmNfileTypeMask, directoriesOnly ? XmFILE_DIRECTORY : XmFILE_REGULAR), ++n;
  Widget box = fe_CreateFileSelectionBox(shell, "fileBrowser", args, n);
  XtUnmanageChild(XmFileSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  if (!filter.empty()) {
    XmString f = Make(filter);
    XtVaSetValues(box, XmNdirMask, f, XmNpattern, f, nullptr);
    // After the search the mask starts, which resets the selection.
    SetSelectionBoxDirSpec(box, selection);
    XmStringFree(f);
  }
  // Lives on the stack while the callbacks below point at it, so none of them may run after this
  // function has returned.
  ChooserAnswer answer{{context, -1}, nullptr, false};
  XtAddCallback(box, XmNnoMatchCallback, Answer, &answer);
  XtAddCallback(box, XmNokCallback, Answer, &answer);
  XtAddCallback(box, XmNcancelCallback, Answer, &answer);
  XtAddCallback(box, XmNdestroyCallback, fe_AnswerDestroyed, &answer);
  fe_SetupTextTree(box);
  fe_DisableBackingStore(box);
  XtManageChild(box);
  fe_WaitForAnswer(&answer.base, box);
  // The field is touched just after an OK. With the answer 3 the dialog went while waiting, and
  // its windows may not be used any more.
  if (answer.base.answer == 1 && answer.path) {
    if (url) {
      std::string u = NET_AddressOf("file://", std::string(answer.path).substr(0, 1000).c_str());
      XmTextFieldSetString(text, const_cast<char*>(u.c_str()));
    } else {
      XtVaSetValues(text, XmNvalue, answer.path, nullptr);
    }
  }
  free(answer.path);
  if (answer.base.answer != 3) {
    // Destroying the shell would otherwise call back into the answer. After 3 the widgets are
    // already gone, so this whole step is skipped.
    XtRemoveCallback(box, XmNdestroyCallback, fe_AnswerDestroyed, &answer);
    XtDestroyWidget(shell);
  }
}

}  // namespace

// A new string the caller releases with free, or null when no chooser has remembered a directory
// yet.
char* fe_RememberedDirectory() { return g_remembered ? strdup(Text(g_remembered).c_str()) : nullptr; }

// Returns to the state before the first chooser; the null also keeps Remember() from freeing the
// string twice.
void fe_ForgetRememberedDirectoryForTest() {
  if (g_remembered) XmStringFree(g_remembered);
  g_remembered = nullptr;
}

// The factory for the choosers. In mode 1 it installs the program's search procedures, layout and
// path completion; modes 1 and 3 get the filter button's extra step and the parent-directory keys.
// In each mode the box takes up the remembered directory and remembers its own on OK.
Widget fe_CreateFileSelectionBox(Widget parent, const char* name, ArgList callerArgs, Cardinal callerCount) {
  int mode = Mode();
  Arg args[40];
  Cardinal n = 0;
  bool hasDirectory = false;
  // At most 30 of the caller's arguments are taken, which leaves room in the array of 40 for the
  // five that may be added below.
  for (Cardinal i = 0; i < callerCount && i < 30; ++i) {
    const char* r = callerArgs[i].name;
    bool dir = !strcmp(r, XmNdirSearchProc), file = !strcmp(r, XmNfileSearchProc),
         qualify = !strcmp(r, XmNqualifySearchDataProc);
    if (!strcmp(r, XmNdirectory)) hasDirectory = true;
    // With the program's listings the caller's procedures are not used.
    if (mode == 1 && (dir || file || qualify)) continue;
    args[n++] = callerArgs[i];
  }
  // A directory given by the caller wins over the remembered one.
  if (!hasDirectory && g_remembered) XtSetArg(args[n], XmNdirectory, g_remembered), ++n;
  if (mode >= 2) XtSetArg(args[n], const_cast<char*>("pathMode"), 1), ++n;
  Widget box;
  if (mode == 1) {
    XtSetArg(args[n], XmNdirSearchProc, DirSearch), ++n;
    XtSetArg(args[n], XmNfileSearchProc, FileSearch), ++n;
    XtSetArg(args[n], XmNqualifySearchDataProc, Qualify), ++n;
    // Comes before the box is made, so that its first layout already uses the program's
    // arrangement.
    InstallLayout();
    box = XmCreateFileSelectionBox(parent, const_cast<char*>(name), args, n);
    for (int child : {XmDIALOG_LIST, XmDIALOG_DIR_LIST}) {
      if (Widget list = XmFileSelectionBoxGetChild(box, static_cast<unsigned char>(child)))
        XtVaSetValues(list, XmNscrollBarDisplayPolicy, XmAS_NEEDED, nullptr);
    }
    for (int child : {XmDIALOG_TEXT, XmDIALOG_FILTER_TEXT})
      if (Widget text = XmFileSelectionBoxGetChild(box, static_cast<unsigned char>(child)))
        XtAddCallback(text, XmNmodifyVerifyCallback, MakePathAbsolute, nullptr);
  } else {
    box = XmCreateFileSelectionBox(parent, const_cast<char*>(name), args, n);
  }
  if (mode == 1 || mode == 3) {
    if (Widget filter = XmFileSelectionBoxGetChild(box, XmDIALOG_APPLY_BUTTON))
      XtAddCallback(filter, XmNactivateCallback, FilterButton, box);
    // Actions belong to an application context, so they are added once for it and again only when
    // a box is made in a different one.
    if (g_actionApp != XtWidgetToApplicationContext(box)) {
      static XtActionsRec action = {const_cast<char*>("FileSelectionBoxCdDotDot"), CdDotDot};
      XtAppAddActions(XtWidgetToApplicationContext(box), &action, 1);
      g_actionApp = XtWidgetToApplicationContext(box);
    }
    // Static, so the table is parsed once and shared by the boxes made later.
    static XtTranslations table = XtParseTranslationTable(
        "~Alt Meta<Key>osfUp:   FileSelectionBoxCdDotDot()\nAlt ~Meta<Key>osfUp:   FileSelectionBoxCdDotDot()");
    InstallDotDot(box, table);
  }
  // Runs before the caller's OK callbacks, so that the directory is
  // remembered even when the chooser goes at once.
  XtAddCallback(box, XmNokCallback, RememberDirectory, nullptr);
  return box;
}

// The caller's arguments go to the shell and to the box alike. The loop stops at 31 so that one
// slot is left for XtNallowShellResize.
Widget fe_CreateFileSelectionDialog(Widget parent, const char* name, ArgList callerArgs, Cardinal callerCount) {
  std::string shellName = std::string(name) + "_popup";
  Arg args[32];
  Cardinal n = 0;
  for (Cardinal i = 0; i < callerCount && n < 31; ++i) args[n++] = callerArgs[i];
  XtSetArg(args[n], XtNallowShellResize, True), ++n;
  Widget shell = XmCreateDialogShell(parent, const_cast<char*>(shellName.c_str()), args, n);
  Widget box = fe_CreateFileSelectionBox(shell, name, callerArgs, callerCount);
  XtAddCallback(box, XmNdestroyCallback, fe_DestroyDialogShellCallback, nullptr);
  return box;
}

// Shows the save-as chooser and returns the chosen path as a new string for the caller to free, or
// null. The box is kept and reused: per context in the map, or in the caller's two slots when the
// context is null. *format is written whenever the box survives the wait, even on Cancel.
char* fe_SaveAsChooser(ViewContext* context, Widget parent, Widget* boxSlot, SaveAsChooser** chooserSlot,
                       const char* title, const char* suggestion, bool mustExist, int* format) {
  Widget box = nullptr;
  SaveAsChooser* chooser = nullptr;
  if (context) {
    auto it = g_windowChoosers.find(context);
    if (it != g_windowChoosers.end()) box = it->second.first, chooser = it->second.second;
  } else if (boxSlot && chooserSlot) {
    box = *boxSlot;
    chooser = *chooserSlot;
  }
  // A reused box may be behind the other choosers, so it is moved to the directory last
  // remembered.
  if (box && g_remembered) XtVaSetValues(box, XmNdirectory, g_remembered, nullptr);
  if (!box) {
    Widget top = ContextTop(context);
    if (!top) top = parent;
    if (!top) return nullptr;
    Arg args[8];
    Cardinal n = 0;
    ShellLike(top, args, &n);
    Widget shell = XmCreateDialogShell(top, const_cast<char*>("fileSelector_popup"), args, n);
    chooser = new SaveAsChooser{};
    n = 0;
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL), ++n;
    XtSetArg(args[n], XmNuserData, chooser), ++n;
    box = fe_CreateFileSelectionBox(shell, "fileSelector", args, n);
    chooser->box = box;
    Widget frame = XtVaCreateWidget("frame", xmFrameWidgetClass, box, nullptr);
    Widget pulldown = XmCreatePulldownMenu(frame, const_cast<char*>("formatType"), nullptr, 0);
    const char* names[] = {"text", "html", "ps"};
    const int slots[] = {2, 4, 6};
    for (int i = 0; i < 3; ++i) {
      Widget b = XtVaCreateManagedWidget(names[i], xmPushButtonGadgetClass, pulldown, nullptr);
      // The slot is the format number that FormatChosen() finds again from the button: 2 for text,
      // 4 for html, 6 for ps. The other slots stay null.
      chooser->formatButtons[slots[i]] = b;
      XtAddCallback(b, XmNactivateCallback, FormatChosen, chooser);
    }
    n = 0;
    XtSetArg(args[n], XmNsubMenuId, pulldown), ++n;
    XtSetArg(args[n], XmNmenuHistory, chooser->formatButtons[4]), ++n;
    Widget option = fe_NewOptionMenu(frame, "formatType", args, n);
    XtManageChild(option);
    // Matches the menu's initial choice set just above. On later calls the last chosen format is
    // kept.
    chooser->chosenFormat = 4;
    fe_SetupTextTree(box);
    XtAddCallback(box, XmNdestroyCallback, ForgetWindowChooser, chooser);
    if (context) {
      g_windowChoosers[context] = {box, chooser};
    } else if (boxSlot && chooserSlot) {
      *boxSlot = box;
      *chooserSlot = chooser;
    }
  }
  // The pointer is kept, not the text, so the suggestion must stay valid until this call returns:
  // the format menu reads it again while the chooser is open.
  chooser->suggestion = suggestion;
  chooser->wantsFormat = format != nullptr;
  fe_UnmanageIfPresent(XmFileSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  ChooserAnswer answer{{context, -1}, nullptr, mustExist};
  for (const char* list : {XmNnoMatchCallback, XmNokCallback, XmNapplyCallback, XmNcancelCallback})
    XtRemoveAllCallbacks(box, const_cast<char*>(list));
  // The callbacks of the previous call pointed at an answer on its stack, so the lists were
  // emptied above. That also removed the factory's RememberDirectory, which is put back ahead of
  // Answer.
  XtAddCallback(box, XmNokCallback, RememberDirectory, nullptr);
  XtAddCallback(box, XmNnoMatchCallback, Answer, &answer);
  XtAddCallback(box, XmNokCallback, Answer, &answer);
  XtAddCallback(box, XmNcancelCallback, Answer, &answer);
  XtAddCallback(box, XmNdestroyCallback, fe_AnswerDestroyed, &answer);
  XtVaSetValues(XtParent(box), XmNtitle, title ? title : FE_MessageText(kMsgOpenFile), nullptr);
  // Lets a name that is not in the list be accepted; whether the file has to exist is decided in
  // Answer() through mustExist.
  XtVaSetValues(box, XmNmustMatch, False, nullptr);

  std::string directory = Resource(box, XmNdirSpec);
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "" : directory.substr(0, slash);
  char* base = fe_SuggestedSaveName(suggestion);
  char composed[2048];
  snprintf(composed, sizeof composed, "%.900s/%.900s", directory.c_str(), base ? base : "");
  free(base);
  XmString mask = nullptr;
  XtVaGetValues(box, XmNdirMask, &mask, nullptr);
  // Lists the directory afresh, so that files saved since the last use show up.
  XmFileSelectionDoSearch(box, mask);
  XmStringFree(mask);
  SetSelectionBoxDirSpec(box, composed);
  // Filter before selection, as in FormatChosen(). Both come after the selection is typed in,
  // since they start from what the box holds.
  DeriveNames(chooser, true);
  DeriveNames(chooser, false);

  Widget frame = XtNameToWidget(box, "frame");
  if (frame) {
    if (format) XtManageChild(frame);
    else XtUnmanageChild(frame);
  }
  fe_DisableBackingStore(box);
  XtManageChild(box);
  if (Widget text = XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT)) {
    XmProcessTraversal(text, XmTRAVERSE_CURRENT);
    XmTextFieldSetInsertionPosition(text, XmTextFieldGetLastPosition(text));
  }
  fe_WaitForAnswer(&answer.base, box);
  // The box and the chooser record are gone in this case, so this must be settled before either is
  // used below.
  if (answer.base.answer == 3) {
    // Gone with its window (the window's record went with the box).
    if (!context && boxSlot && chooserSlot) *boxSlot = nullptr, *chooserSlot = nullptr;
    free(answer.path);
    return nullptr;
  }
  // Run here as well so that the directory is remembered after a Cancel too, when the OK callbacks
  // did not run.
  RememberDirectory(box, nullptr, nullptr);
  XtUnmanageChild(box);
  // The box lives on while the answer is about to go out of scope, so its destruction later must
  // not reach it. The other callbacks still point there and are cleared at the start of the next
  // call.
  XtRemoveCallback(box, XmNdestroyCallback, fe_AnswerDestroyed, &answer);
  if (format) *format = static_cast<int>(chooser->chosenFormat);
  if (answer.base.answer != 1) {
    free(answer.path);
    return nullptr;
  }
  return answer.path;
}

char* fe_PromptSaveAsFile(ViewContext* context, const char* title, const char* suggestion, bool mustExist,
                          int* format) {
  if (!context) return nullptr;
  // Brackets the wait, during which events are handled and the window could be closed. There is no
  // return between the two calls, so they stay paired.
  fe_ProtectContext(context);
  char* path = fe_SaveAsChooser(context, nullptr, nullptr, nullptr, title, suggestion, mustExist, format);
  fe_UnprotectContext(context);
  return path;
}

void fe_BrowsePathIntoField(ViewContext* context, Widget text, bool directoriesOnly) {
  BrowseInto(context, text, directoriesOnly, false);
}

void fe_BrowseFileIntoURLField(ViewContext* context, Widget text, bool directoriesOnly) {
  BrowseInto(context, text, directoriesOnly, true);
}

// Hands over a table in which the field-browsing slot is the one filled in; the others are null.
void fe_InstallFileFieldSlots() {
  FE_AlertOps ops = {};
  ops.browseFileIntoField = fe_BrowsePathIntoField;
  FE_InstallAlertOps(ops);
}
