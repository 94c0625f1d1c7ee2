// The preferences dialog and the page base. The dialog owns the category
// records and the pages (one per category, in tree order); a page owns its
// widget tree under the page form. The tree is fixed at construction: the
// roaming branch is left out while "li.ui.enabled" is false.
#include "xprefs/prefsdialog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/SelectioB.h>
#include <Xm/Xm.h>

#include "compat/vorgrid.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "xdialogs/xdcalls.h"
#include "xframe/component.h"
#include "xframe/outline.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"
#include "xview/xvtext.h"

// ---- VOR_PrefsPage -----------------------------------------------------------------

VOR_PrefsPage::VOR_PrefsPage(VOR_PrefsDialog* dialog)
    : context_(dialog ? dialog->context() : nullptr), dialog_(dialog), parent_(dialog ? dialog->pageForm() : nullptr) {}

// context_ and dialog_ stay null here, so a page built this way must not depend on either.
// initOnMap_ also starts at 0, which means that map() creates the widgets but does not call init()
// until the owner sets that flag.
VOR_PrefsPage::VOR_PrefsPage(Widget pageParent) : parent_(pageParent) {}

// page_ is not destroyed here. It is a child of the parent widget and goes when that widget is
// destroyed.
VOR_PrefsPage::~VOR_PrefsPage() = default;

// Works in two modes, chosen by initOnMap_. With the flag off it builds the widgets and shows
// them, without init() and without marking the page visited; manage() uses this to measure. With
// the flag on it expects the widgets to exist, fills them the first time and marks the page
// visited, which is what makes ok() save it.
void VOR_PrefsPage::map() {
  if (!initOnMap_) create();
  if (initOnMap_) {
    // map() does not set initialized_ itself. A derived init() has to set it, otherwise each later
    // visit would run init() again and overwrite what the user has entered.
    if (!initialized_) init();
    visited_ = 1;
  }
  if (page_) XtManageChild(page_);
}

// Unmanaging only hides the page. The widgets and their contents survive, so returning to the
// category shows the earlier edits, and save() can still read them after another page has been
// selected.
void VOR_PrefsPage::unmap() {
  if (page_) XtUnmanageChild(page_);
}

// Yields 0 until create() has made the widget, so such a page does not influence the maximum that
// manage() computes.
uint16_t VOR_PrefsPage::pageWidth() const {
  // The variable must be a Dimension: XtVaGetValues writes through the pointer at the resource's
  // own size, and an int would be only partly filled.
  Dimension w = 0;
  if (page_) XtVaGetValues(page_, XmNwidth, &w, nullptr);
  return w;
}

uint16_t VOR_PrefsPage::pageHeight() const {
  Dimension h = 0;
  if (page_) XtVaGetValues(page_, XmNheight, &h, nullptr);
  return h;
}

// ---- The page factory ----------------------------------------------------------------

namespace {

// Indexed by page kind; a null slot means that no maker is installed. The dialog's constructor
// consults it, so a maker set later affects only dialogs opened after that.
fe_PrefsPageMaker g_makers[fe_PageKindCount] = {};

// A category whose page is built by code not linked yet: it says so and
// saves nothing.
class PendingPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  // The form is created unmanaged because showing it is the job of map(). The label inside is
  // managed at once, so it appears together with the form and counts towards its size.
  void create() override {
    page_ = XtVaCreateWidget("pendingPage", xmFormWidgetClass, parent_, XmNtopAttachment, XmATTACH_FORM,
                             XmNleftAttachment, XmATTACH_FORM, nullptr);
    XtVaCreateManagedWidget("pendingLabel", xmLabelGadgetClass, page_, XmNtopAttachment, XmATTACH_FORM,
                            XmNleftAttachment, XmATTACH_FORM, nullptr);
    created_ = 1;
  }
  void init() override { initialized_ = 1; }
  void install() override {}
  void save() override { install(); }
};

// One row of the category tree. name is the fixed key used by findCategory() and also the fallback
// text; the label and description shown to the user are looked up through the resource names and
// classes.
struct CategoryRow {
  const char* name;
  bool child;
  const char* labelName;
  const char* labelClass;
  const char* descName;
  const char* descClass;
  int kind;
};

// Row order is tree order: a row with child set belongs to the nearest preceding row without it,
// so moving a row can change its parent. The kind is stored explicitly because the enum runs in a
// different order, for example with Smart Browsing before Applications.
const CategoryRow kCategories[] = {
    {"Appearance", false, "pref.appearance", "Pref.Appearance", "prefDesc.appearance", "PrefDesc.Appearance",
     fe_PageAppearance},
    {"Fonts", true, "pref.fonts", "Pref.Fonts", "prefDesc.fonts", "PrefDesc.Fonts", fe_PageFonts},
    {"Colors", true, "pref.colors", "Pref.Colors", "prefDesc.colors", "PrefDesc.Colors", fe_PageColors},
    {"Browser", false, "pref.browser", "Pref.Browser", "prefDesc.browser", "PrefDesc.Browser", fe_PageBrowser},
    {"Languages", true, "pref.lang", "Pref.Lang", "prefDesc.lang", "PrefDesc.Lang", fe_PageLanguages},
    {"Applications", true, "pref.applications", "Pref.Applications", "prefDesc.applications", "PrefDesc.Applications",
     fe_PageApplications},
    {"Smart Browsing", true, "pref.smart", "Pref.Smart", "prefDesc.smart", "PrefDesc.Smart", fe_PageSmartBrowsing},
    {"Mail & Groups", false, "pref.mailNews", "Pref.MailNews", "prefDesc.mailNews", "PrefDesc.MailNews",
     fe_PageMailNews},
    {"Identity", true, "pref.identity", "Pref.Identity", "prefDesc.identity", "PrefDesc.Identity", fe_PageIdentity},
    {"Mail Server", true, "pref.mailServer", "Pref.MailServer", "prefDesc.mailServer", "PrefDesc.MailServer",
     fe_PageMailServer},
    {"News Server", true, "pref.newsServer", "Pref.NewsServer", "prefDesc.newsServer", "PrefDesc.newsServer",
     fe_PageNewsServer},
    {"Addressing", true, "pref.addressing", "Pref.Addressing", "prefDesc.addressing", "PrefDesc.Addressing",
     fe_PageAddressing},
    {"Messages", true, "pref.messages", "Pref.Messages", "prefDesc.messages", "PrefDesc.Messages", fe_PageMessages},
    {"Message Copies", true, "pref.copies", "Pref.Copies", "prefDesc.copies", "prefDesc.copies", fe_PageCopies},
    {"HTML Formatting", true, "pref.htmlmail", "Pref.HtmlMail", "prefDesc.htmlMail", "prefDesc.htmlMail",
     fe_PageHtmlFormatting},
    {"Read Receipts", true, "pref.readreceipts", "Pref.ReadReceipts", "prefDesc.readReceipts", "prefDesc.readReceipts",
     fe_PageReceipts},
    {"Disk Space", true, "pref.diskSpace", "Pref.DiskSpace", "prefDesc.diskSpace", "PrefDesc.DiskSpace",
     fe_PageDiskSpace},
    {"Location Independence", false, "pref.liGeneral", "Pref.liGeneral", "prefDesc.liGeneral", "PrefDesc.liGeneral",
     fe_PageLIGeneral},
    {"Location Independence Server", true, "pref.liServer", "Pref.liServer", "prefDesc.liServer", "PrefDesc.liServer",
     fe_PageLIServer},
    {"Location Independence Files", true, "pref.liFiles", "Pref.liFiles", "prefDesc.liFiles", "PrefDesc.liFiles",
     fe_PageLIFiles},
    {"Editor", false, "pref.editor", "Pref.Editor", "prefDesc.editor", "PrefDesc.Editor", fe_PageEditor},
    {"Appearance", true, "pref.editorAppearance", "Pref.EditorAppearance", "prefDesc.editorAppearance",
     "PrefDesc.EditorAppearance", fe_PageEditorAppearance},
    {"Publish", true, "pref.editorPublish", "Pref.EditorPublish", "prefDesc.editorPublish", "PrefDesc.EditorPublish",
     fe_PagePublish},
    {"Advanced", false, "pref.advanced", "Pref.Advanced", "prefDesc.advanced", "PrefDesc.Advanced", fe_PageAdvanced},
    {"Cache", true, "pref.cache", "Pref.Cache", "prefDesc.cache", "PrefDesc.Cache", fe_PageCache},
    {"Proxies", true, "pref.proxies", "Pref.Proxies", "prefDesc.proxies", "PrefDesc.Proxies", fe_PageProxies},
};

// "Corvanis.<name>" of class "Corvanis.<class>" in the display's database.
std::string Resource(Widget w, const char* name, const char* cls, const char* fallback) {
  // For "pref.fonts" with class "Pref.Fonts" the lookup asks for "Corvanis.pref.fonts" of class
  // "Corvanis.Pref.Fonts". The result is returned as a std::string copy because value.addr points
  // into storage owned by the resource database.
  std::string fullName = std::string("Corvanis.") + name;
  std::string fullClass = std::string("Corvanis.") + cls;
  char* type = nullptr;
  XrmValue value{};
  XrmDatabase db = XtDatabase(XtDisplayOfObject(w));
  if (db && XrmGetResource(db, fullName.c_str(), fullClass.c_str(), &type, &value) && value.addr)
    return static_cast<const char*>(value.addr);
  return fallback;
}

}  // namespace

// A kind outside the enum is ignored. Passing a null maker clears the slot, and the kind falls
// back to the built-in page or the pending one.
void fe_SetPrefsPageMaker(int kind, fe_PrefsPageMaker maker) {
  if (kind >= 0 && kind < fe_PageKindCount) g_makers[kind] = maker;
}

// An installed maker wins over the built-in page, and PendingPage is the last resort. A maker must
// return an object allocated with new and never null: the dialog calls its pages without checking
// and releases them with delete.
VOR_PrefsPage* fe_MakePrefsPage(int kind, VOR_PrefsDialog* dialog) {
  if (kind >= 0 && kind < fe_PageKindCount && g_makers[kind]) return g_makers[kind](dialog);
  if (VOR_PrefsPage* page = fe_MakeBuiltinPrefsPage(kind, dialog)) return page;
  return new PendingPage(dialog);
}

// ---- VOR_PrefsDialog ---------------------------------------------------------------

VOR_PrefsDialog::VOR_PrefsDialog(Widget parent, const char* name, ViewContext* context)
    : VOR_Dialog(parent, name, true, true, false, false, true, false), context_(context) {
  // Widgets come first, then the categories, then the callbacks. The page constructors read
  // pageForm() and context() from this half-built dialog, so both must be set before the category
  // loop. No page has widgets yet when the constructor ends; manage() creates them.
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, dialog_, nullptr);
  Widget left = XtVaCreateManagedWidget("leftPane", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                        XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Widget categoryLabel = XtVaCreateManagedWidget("categoryLabel", xmLabelGadgetClass, left, XmNtopAttachment,
                                                 XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  // An indentation column (the expanders) and the label column.
  const int widths[] = {4, 25};
  // The list is created before any category exists. A row request arriving that early finds
  // rowCount() at 0 and RowData() returns false. The outline stores its column geometry in
  // categoryLayout_, which the destructor frees.
  categoryList_ = fe_OutlineCreate(context_, left, "categoryList", nullptr, 0, false, 2, widths, RowData, RowClicked,
                                   RowFlipped, this, &categoryLayout_);
  OutlineHeaderSpec heading{};
  heading.names[0] = "";
  heading.names[1] = "pref.category";
  heading.flags[1] = FE_OUTLINE_HEADING_TEXT;
  fe_OutlineSetHeaders(categoryList_, &heading);
  std::string title = Resource(dialog_, "pref.category", "Pref.Category", "Category");
  // The heading text is set by position while the title belongs to column 1, so the loop asks
  // which column stands at each position. Its limit of 2 must match the column count given to
  // fe_OutlineCreate.
  for (int p = 0; p < 2; ++p)
    if (fe_OutlineColumnAt(categoryList_, p) == 1) VorGridSetHeadingText(categoryList_, p, title.c_str());
  XtVaSetValues(categoryList_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, categoryLabel, XmNleftAttachment,
                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(categoryList_);
  Widget right =
      XtVaCreateManagedWidget("rightPane", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                              XmNtopWidget, left, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, left,
                              XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  pageLabel_ = XtVaCreateManagedWidget("pageLabel", xmLabelGadgetClass, right, XmNtopAttachment, XmATTACH_FORM,
                                       XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  // This label has its own foreground and background, which setCurrentCategory() swaps to make the
  // title stand out once a category is selected.
  pageTitle_ =
      XtVaCreateManagedWidget("pageTitle", xmLabelWidgetClass, right, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                              pageLabel_, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  pageForm_ = XtVaCreateManagedWidget("pageForm", xmFormWidgetClass, right, XmNtopAttachment, XmATTACH_WIDGET,
                                      XmNtopWidget, pageTitle_, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                      XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);

  bool roaming = true;
  // A preference that cannot be read counts as disabled, so the initial true never survives a
  // failed read.
  if (PREF_ReadBool("li.ui.enabled", &roaming) != 0) roaming = false;
  PrefsCategory* top = nullptr;
  bool skipping = false;
  for (const CategoryRow& row : kCategories) {
    // Only a top-level row changes skipping, and its children inherit the decision. With roaming
    // off, "Location Independence" turns it on, its Server and Files rows are passed over, and
    // "Editor" turns it off again. The test compares names, so renaming that row in the table
    // would break it.
    if (!row.child) skipping = !roaming && strcmp(row.name, "Location Independence") == 0;
    if (skipping) continue;
    auto* c = new PrefsCategory;
    c->name = row.name;
    c->label = Resource(dialog_, row.labelName, row.labelClass, row.name);
    c->description = Resource(dialog_, row.descName, row.descClass, row.name);
    c->isChild = row.child;
    // The page is recorded twice: pages_ owns it and serves the loops over all pages, while the
    // category merely points to it.
    c->page = fe_MakePrefsPage(row.kind, this);
    pages_.push_back(c->page);
    // categories_ holds just the top level. A child is reachable through its parent's children
    // vector, and the destructor walks both levels to free the records.
    if (row.child && top) {
      c->parent = top;
      top->children.push_back(c);
    } else {
      top = c;
      categories_.push_back(c);
    }
  }

  XtAddCallback(dialog_, XmNokCallback, OkCallback, this);
  XtAddCallback(dialog_, XmNcancelCallback, CancelCallback, this);
}

// Each page is deleted once, through pages_; the page pointers inside the categories must not be
// deleted as well. The column geometry is released with free() since it is a C allocation.
VOR_PrefsDialog::~VOR_PrefsDialog() {
  free(categoryLayout_);
  for (VOR_PrefsPage* page : pages_) delete page;
  for (PrefsCategory* top : categories_) {
    for (PrefsCategory* child : top->children) delete child;
    delete top;
  }
}

// Searches each top-level category followed by its children and returns the first match, or null
// for an unknown or null name. "Appearance" occurs twice in the table; the top-level one comes
// first, so the child under "Editor" cannot be reached by this name.
PrefsCategory* VOR_PrefsDialog::findCategory(const char* name) const {
  if (!name) return nullptr;
  for (PrefsCategory* top : categories_) {
    if (top->name == name) return top;
    for (PrefsCategory* child : top->children)
      if (child->name == name) return child;
  }
  return nullptr;
}

// Changes the record and drops the cached row count, but does not redraw. The list shows the
// change at the next refreshList(), so callers normally open categories before manage(). Unknown
// names are ignored.
void VOR_PrefsDialog::openCategory(const char* name) {
  if (PrefsCategory* c = findCategory(name)) {
    c->open = 1;
    visibleRows_ = 0;
  }
}

void VOR_PrefsDialog::closeCategory(const char* name) {
  if (PrefsCategory* c = findCategory(name)) {
    c->open = 0;
    visibleRows_ = 0;
  }
}

// visibleRows_ is a cache in which 0 means stale, so whoever changes an open flag must reset it to
// 0. With the roaming branch left out there are 5 top-level rows; opening "Appearance", which has
// 2 children, makes 7.
int VOR_PrefsDialog::rowCount() {
  if (visibleRows_ == 0)
    for (PrefsCategory* top : categories_) visibleRows_ += 1 + (top->open ? static_cast<int>(top->children.size()) : 0);
  return visibleRows_;
}

// Counts row down as it passes visible rows. With "Appearance" open, row 3 becomes 2 after its own
// row, is not below its 2 children and so becomes 0, which selects "Browser". Children of a closed
// category take up no rows. The walk must agree with rowCount() on what is visible.
PrefsCategory* VOR_PrefsDialog::categoryAtRow(int row) const {
  if (row < 0) return nullptr;
  for (PrefsCategory* top : categories_) {
    if (row == 0) return top;
    --row;
    if (top->open) {
      if (row < static_cast<int>(top->children.size())) return top->children[row];
      row -= static_cast<int>(top->children.size());
    }
  }
  return nullptr;
}

// The count is recomputed and handed to the outline before the selection is touched, since the row
// numbers in the loop refer to the new layout. If the current category lies under a closed parent,
// no row matches and none is selected.
void VOR_PrefsDialog::refreshList() {
  refreshing_ = true;
  visibleRows_ = 0;
  int rows = rowCount();
  fe_OutlineChange(categoryList_, 0, rows, rows);
  // The selection is the current category's row and no other.
  for (int r = 0; r < rows; ++r) {
    if (categoryAtRow(r) == current_) fe_OutlineSelectRow(categoryList_, r, false);
    else fe_OutlineDeselectRow(categoryList_, r);
  }
  refreshing_ = false;
}

// Moves from the current page to another: the old page must agree through verify() and is hidden,
// then the title is rebuilt and the new page mapped. Null leaves both labels blank and no page
// shown.
void VOR_PrefsDialog::setCurrentCategory(PrefsCategory* c) {
  // The colours are swapped once, at the first real category. A second swap would restore the
  // original look, hence the flag.
  if (c && !titleInverted_) {
    titleInverted_ = 1;
    Pixel fg = 0, bg = 0;
    XtVaGetValues(pageTitle_, XmNforeground, &fg, XmNbackground, &bg, nullptr);
    XtVaSetValues(pageTitle_, XmNforeground, bg, XmNbackground, fg, nullptr);
  }
  if (current_ && current_->page) {
    // A page that refuses keeps its place. current_ is still the old category, so refreshList()
    // moves the highlight back from the row the user has just clicked.
    if (!current_->page->verify()) {
      refreshList();
      return;
    }
    current_->page->unmap();
  }
  current_ = c;
  XmString blank = XmStringCreateLocalized(const_cast<char*>(" "));
  XtVaSetValues(pageLabel_, XmNlabelString, blank, nullptr);
  if (!c) {
    XtVaSetValues(pageTitle_, XmNlabelString, blank, nullptr);
    XmStringFree(blank);
    return;
  }
  XmStringFree(blank);
  // Label and description carry different font tags, so one title can show the name in bold and
  // the rest in normal weight, provided the widget's font list defines both tags.
  XmString label = XmStringCreate(const_cast<char*>(c->label.c_str()), const_cast<char*>("BOLD"));
  std::string rest = "   " + (c->description.empty() ? std::string(" ") : c->description);
  XmString tail = XmStringCreate(const_cast<char*>(rest.c_str()), const_cast<char*>("NORMAL"));
  XmString title = XmStringConcat(label, tail);
  XtVaSetValues(pageTitle_, XmNlabelString, title, nullptr);
  // The label widget keeps its own copy of the compound string, and XmStringConcat builds a new
  // one, so all three strings are released here.
  XmStringFree(label);
  XmStringFree(tail);
  XmStringFree(title);
  if (c->page) {
    // The first selection of a category runs the page's init() from here and marks it visited. The
    // list is refreshed afterwards so that its highlight matches the new current_.
    c->page->map();
    refreshList();
  }
}

// All pages are created and managed together so that the page form can be fixed at the size of the
// largest; after that they are hidden again. Callers select a category only after this returns,
// because it ends by clearing the current one.
void VOR_PrefsDialog::manage() {
  refreshList();
  // Turning the flag off makes map() create widgets without init() or a visited mark; otherwise OK
  // would save every page. It is turned on again before the user can select anything, so later
  // calls initialise and mark.
  for (VOR_PrefsPage* page : pages_) page->setInitOnMap(false);
  for (VOR_PrefsPage* page : pages_) page->map();
  for (VOR_PrefsPage* page : pages_) page->setInitOnMap(true);
  VOR_Dialog::manage();
  int width = 0, height = 0;
  for (VOR_PrefsPage* page : pages_) {
    width = std::max(width, static_cast<int>(page->pageWidth()));
    height = std::max(height, static_cast<int>(page->pageHeight()));
  }
  Dimension mw = 0, mh = 0;
  XtVaGetValues(pageForm_, XmNmarginWidth, &mw, XmNmarginHeight, &mh, nullptr);
  // Dimensions are 16 bits: summed in int, then clamped.
  int w = std::min(width + 2 * mw, 0xffff), h = std::min(height + 2 * mh, 0xffff);
  // With the resize policy set to none, the form keeps this size when pages are exchanged, and the
  // dialog does not change size from one category to the next.
  XtVaSetValues(pageForm_, XmNwidth, static_cast<Dimension>(w), XmNheight, static_cast<Dimension>(h), XmNresizePolicy,
                XmRESIZE_NONE, nullptr);
  for (VOR_PrefsPage* page : pages_) page->unmap();
  // Cleared directly first, so that setCurrentCategory(nullptr) just blanks the title and neither
  // verifies nor unmaps a page that is already hidden.
  current_ = nullptr;
  setCurrentCategory(nullptr);
  if (ok_) XmProcessTraversal(ok_, XmTRAVERSE_CURRENT);
}

// The current page is verified here because the others were verified when the user left them. A
// refusal leaves the dialog open with nothing saved. Otherwise the visited pages save first, and
// then the global record is written to the user's file.
void VOR_PrefsDialog::ok() {
  if (current_ && current_->page && !current_->page->verify()) return;
  XtUnmanageChild(dialog_);
  for (VOR_PrefsPage* page : pages_)
    if (page->visited()) page->save();
  // A failed save is reported but does not keep the dialog open; the values saved by the pages
  // remain in memory. Store() has made errno nonzero by this point.
  if (!fe_SavePrefsRecord()) fe_ShowErrnoMessage(context_, FE_MessageText(kMsgErrorSavingOptions));
  // The counter goes up on each accepted OK, whether or not a news setting changed. It is written
  // after the save above, and nothing here saves the file a second time.
  int32_t xaction = 0;
  PREF_ReadInt("news.server_change_xaction", &xaction);
  PREF_WriteInt("news.server_change_xaction", xaction + 1);
  close();
}

void VOR_PrefsDialog::cancel() { close(); }

// Taking the callbacks off first prevents a second OK or Cancel from reaching an object that is
// going away. Nothing may use this dialog's members after the destroy call, so close() has to be
// the last step of ok() and cancel().
void VOR_PrefsDialog::close() {
  XtRemoveCallback(dialog_, XmNokCallback, OkCallback, this);
  XtRemoveCallback(dialog_, XmNcancelCallback, CancelCallback, this);
  // The shell's destruction deletes this object.
  XtDestroyWidget(XtParent(dialog_));
}

void VOR_PrefsDialog::OkCallback(Widget, XtPointer closure, XtPointer) { static_cast<VOR_PrefsDialog*>(closure)->ok(); }

void VOR_PrefsDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_PrefsDialog*>(closure)->cancel();
}

// Supplies one visible row to the outline. False means there is no such row, which also covers
// requests that arrive while the list is shrinking.
bool VOR_PrefsDialog::RowData(Widget, void* closure, int row, OutlineRowData* data) {
  auto* self = static_cast<VOR_PrefsDialog*>(closure);
  if (row < 0 || row >= self->rowCount()) return false;
  PrefsCategory* c = self->categoryAtRow(row);
  if (!c) return false;
  // The expander is 0 for a row that cannot open, 1 for a closed category and 2 for an open one.
  data->flippy = c->isChild || c->children.empty() ? 0 : c->open ? 2 : 1;
  data->depth = c->isChild ? 1 : 0;
  data->kinds[1] = FE_OUTLINE_TEXT;
  // The outline keeps the pointer until it asks for another row.
  self->rowText_ = (c->isChild ? "   " : "") + c->label;
  // rowText_ is a single buffer shared by all rows, so the pointer given out here goes stale with
  // the next request. A local string would already be gone when the outline draws.
  data->texts[1] = self->rowText_.c_str();
  return true;
}

void VOR_PrefsDialog::RowClicked(Widget grid, void* closure, int row, int, const char*, int, int, bool, bool, int) {
  auto* self = static_cast<VOR_PrefsDialog*>(closure);
  if (row < 0) return;
  PrefsCategory* c = self->categoryAtRow(row);
  if (!c) return;
  // Clicking the current category again must not verify and remap its page; refreshing merely puts
  // the highlight back on its row.
  if (c != self->current_) self->setCurrentCategory(c);
  else self->refreshList();
  XFlush(XtDisplay(grid));
}

// Opening or closing a category also selects it. If one of its children was current, the selection
// therefore moves up to the parent instead of staying on a hidden row, unless the child's page
// refuses in verify().
void VOR_PrefsDialog::RowFlipped(Widget grid, void* closure, int row, int) {
  auto* self = static_cast<VOR_PrefsDialog*>(closure);
  PrefsCategory* c = self->categoryAtRow(row);
  if (!c) return;
  if (!c->isChild && !c->children.empty()) c->open = !c->open;
  // The cached count still describes the old layout, so it is reset before rowCount() is called
  // for the redraw.
  self->visibleRows_ = 0;
  fe_OutlineChange(grid, 0, self->rowCount(), self->rowCount());
  if (c != self->current_) self->setCurrentCategory(c);
  else self->refreshList();
  XFlush(XtDisplay(grid));
}

// ---- Openers -----------------------------------------------------------------------

VOR_PrefsDialog* fe_OpenPreferencesOn(Widget parent, ViewContext* context, const char* open, const char* select) {
  auto* dialog = new (std::nothrow) VOR_PrefsDialog(parent, "prefs", context);
  if (!dialog) {
    fe_ShowErrnoMessage(context, FE_MessageText(kMsgOutOfMemoryCannotOpenUrl));
    return nullptr;
  }
  // Walks the list by jumping over each terminator. For "Appearance\0Mail & Groups\0" it steps 11
  // characters to the second name, then 14 to the empty string formed by the literal's own final
  // NUL, and stops. Opening comes before manage() so that its first refresh already shows these
  // rows.
  for (const char* name = open; name && *name; name += strlen(name) + 1) dialog->openCategory(name);
  dialog->manage();
  // An unknown name finds no category and leaves the dialog blank. The returned dialog belongs to
  // its shell, so the caller must not delete it.
  if (select) dialog->setCurrentCategory(dialog->findCategory(select));
  return dialog;
}

namespace {
Widget FromWidget(VOR_Component* from) { return from ? from->mainWidget() : nullptr; }
}  // namespace

// The open lists are NUL-separated names ending with an empty one.
void fe_OpenPreferences(VOR_Component* from, ViewContext* context) {
  fe_OpenPreferencesOn(FromWidget(from), context, "Appearance\0", "Appearance");
}
void fe_OpenMailPreferences(VOR_Component* from, ViewContext* context) {
  fe_OpenPreferencesOn(FromWidget(from), context, "Appearance\0Mail & Groups\0", "Mail & Groups");
}
void fe_OpenMailServerPreferences(VOR_Component* from, ViewContext* context) {
  // "Mail Server" is a child, so its parent has to be opened too; under a closed parent its page
  // would appear but no row would be highlighted.
  fe_OpenPreferencesOn(FromWidget(from), context, "Mail & Groups\0", "Mail Server");
}
void fe_OpenIdentityPreferences(VOR_Component* from, ViewContext* context) {
  fe_OpenPreferencesOn(FromWidget(from), context, "Mail & Groups\0", "Identity");
}
void fe_OpenEditorPreferences(VOR_Component* from, ViewContext* context) {
  fe_OpenPreferencesOn(FromWidget(from), context, "Appearance\0Editor\0", "Editor");
}

// An empty field leaves the stored preference as it was, so this function cannot be used to clear
// one. The widget's text is a heap copy that is freed on both paths.
void fe_PrefsStoreTextField(const char* name, Widget text) {
  if (!name || !text) return;
  char* value = fe_GetWidgetText(text);
  if (value && *value) PREF_WriteString(name, value);
  free(value);
}
