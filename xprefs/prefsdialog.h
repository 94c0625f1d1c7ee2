// The preferences dialog: a category tree at the left, the title and page
// of the selected category at the right. Every page is an object of a class
// derived from VOR_PrefsPage; the dialog builds all of them when it is
// shown (to size the page area for the largest), initialises a page the
// first time its category is selected, and on OK saves exactly the pages
// the user has looked at. Each opening builds a new dialog. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

struct ViewContext;
class VOR_Component;
class VOR_PrefsDialog;

class VOR_PrefsPage {
 public:
  explicit VOR_PrefsPage(VOR_PrefsDialog* dialog);
  // A page shown outside the preferences dialog (no context, no dialog).
  explicit VOR_PrefsPage(Widget pageParent);
  virtual ~VOR_PrefsPage();
  virtual void create() = 0;
  virtual void init() = 0;
  virtual void map();
  virtual void unmap();
  virtual bool verify() { return true; }
  virtual void install() = 0;
  virtual void save() = 0;

  ViewContext* context() const { return context_; }
  VOR_PrefsDialog* dialog() const { return dialog_; }
  Widget pageParent() const { return parent_; }
  Widget pageWidget() const { return page_; }
  uint16_t pageWidth() const;
  uint16_t pageHeight() const;
  void setCreated(bool on) { created_ = on; }
  void setInitialized(bool on) { initialized_ = on; }
  void setInitOnMap(bool on) { initOnMap_ = on; }
  void setVisited(bool on) { visited_ = on; }
  bool initOnMap() const { return initOnMap_; }
  bool initialized() const { return initialized_; }
  bool visited() const { return visited_; }
  bool created() const { return created_; }

 protected:
  ViewContext* context_ = nullptr;
  VOR_PrefsDialog* dialog_ = nullptr;
  Widget parent_ = nullptr;
  Widget page_ = nullptr;
  uint8_t created_ = 0;
  uint8_t initialized_ = 0;
  uint8_t initOnMap_ = 0;
  uint8_t visited_ = 0;
};

struct PrefsCategory {
  std::string name;
  std::string label;
  std::string description;
  uint8_t isChild = 0;
  PrefsCategory* parent = nullptr;
  std::vector<PrefsCategory*> children;
  uint8_t open = 0;
  VOR_PrefsPage* page = nullptr;
};

// Page kinds of the category table (the factory switches on them).
enum fe_PrefsPageKind {
  fe_PageAppearance = 0,
  fe_PageFonts,
  fe_PageColors,
  fe_PageBrowser,
  fe_PageLanguages,
  fe_PageSmartBrowsing,
  fe_PageApplications,
  fe_PageMailNews,
  fe_PageIdentity,
  fe_PageMessages,
  fe_PageMailServer,
  fe_PageNewsServer,
  fe_PageAddressing,
  fe_PageCopies,
  fe_PageHtmlFormatting,
  fe_PageReceipts,
  fe_PageEditor,
  fe_PageEditorAppearance,
  fe_PagePublish,
  fe_PageAdvanced,
  fe_PageCache,
  fe_PageProxies,
  fe_PageDiskSpace,
  fe_PageLIGeneral,
  fe_PageLIServer,
  fe_PageLIFiles,
  fe_PageKindCount
};

// Pages that other windows' code builds (mail and news, roaming) plug in
// here; a kind with no maker gets a page that says it is not available.
using fe_PrefsPageMaker = VOR_PrefsPage* (*)(VOR_PrefsDialog* dialog);
void fe_SetPrefsPageMaker(int kind, fe_PrefsPageMaker maker);
// Opens the user's own card in the address-book windows' card dialog; false
// when it could not. The program installs it; without one the Identity
// page's "Edit Card..." says the card cannot be opened.
using fe_PersonalCardOpener = bool (*)(ViewContext* context);
void fe_SetPersonalCardOpener(fe_PersonalCardOpener opener);
VOR_PrefsPage* fe_MakePrefsPage(int kind, VOR_PrefsDialog* dialog);

struct OutlineRowData;

class VOR_PrefsDialog : public VOR_Dialog {
 public:
  VOR_PrefsDialog(Widget parent, const char* name, ViewContext* context);
  ~VOR_PrefsDialog() override;
  // The measuring pass, then the dialog shown with no category selected.
  void manage() override;

  void openCategory(const char* name);
  void closeCategory(const char* name);
  PrefsCategory* findCategory(const char* name) const;
  void setCurrentCategory(PrefsCategory* category);
  PrefsCategory* currentCategory() const { return current_; }
  bool isCurrentCategory(const PrefsCategory* category) const { return current_ == category; }
  ViewContext* context() const { return context_; }
  Widget pageForm() const { return pageForm_; }
  Widget categoryList() const { return categoryList_; }
  Widget parentShell() const { return parentShell_; }
  int rowCount();
  const std::vector<VOR_PrefsPage*>& pages() const { return pages_; }
  const std::vector<PrefsCategory*>& categories() const { return categories_; }
  // The record of the category shown at a visible row, or none.
  PrefsCategory* categoryAtRow(int row) const;
  // Redraws the tree's rows and selection.
  void refreshList();
  // What OK and Cancel do (also callable by tests).
  void ok();
  void cancel();

 private:
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static bool RowData(Widget grid, void* closure, int row, OutlineRowData* data);
  static void RowClicked(Widget grid, void* closure, int row, int column, const char* name, int button, int clicks,
                         bool shift, bool control, int);
  static void RowFlipped(Widget grid, void* closure, int row, int);
  void close();

  Widget pageLabel_ = nullptr;
  Widget pageTitle_ = nullptr;
  Widget pageForm_ = nullptr;
  Widget categoryList_ = nullptr;
  char* categoryLayout_ = nullptr;  // the outline's column geometry
  std::string rowText_;
  ViewContext* context_;
  std::vector<VOR_PrefsPage*> pages_;
  std::vector<PrefsCategory*> categories_;
  int visibleRows_ = 0;
  PrefsCategory* current_ = nullptr;
  uint8_t titleInverted_ = 0;
  bool refreshing_ = false;
};

// The openers: a new dialog on the component's main widget, the listed
// categories opened, shown, and one category selected.
void fe_OpenPreferences(VOR_Component* from, ViewContext* context);
void fe_OpenMailPreferences(VOR_Component* from, ViewContext* context);
void fe_OpenMailServerPreferences(VOR_Component* from, ViewContext* context);
void fe_OpenIdentityPreferences(VOR_Component* from, ViewContext* context);
void fe_OpenEditorPreferences(VOR_Component* from, ViewContext* context);
// The dialog made on a widget (tests and windows without a component).
VOR_PrefsDialog* fe_OpenPreferencesOn(Widget parent, ViewContext* context, const char* openCategory,
                                      const char* selectCategory);

// Writes the text field's text as the string preference when it is not empty.
void fe_PrefsStoreTextField(const char* name, Widget text);
