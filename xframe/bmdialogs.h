// The bookmark window's dialogs: find, an entry's properties, and the
// what's-new check with its progress. Each is a prompt dialog used as a
// container; texts come from the fallback resources by widget name.
// Main thread only.
#pragma once

#include <cstdint>

#include "xframe/dialog.h"

struct BMK_FindSpec;
struct BMK_Node;
struct ViewContext;

class VOR_BookmarkFindDialog : public VOR_Dialog {
 public:
  VOR_BookmarkFindDialog(ViewContext* context, Widget parent, BMK_FindSpec* spec);
  ~VOR_BookmarkFindDialog() override;
  void ok();
  void apply();
  Widget text() const { return text_; }
  Widget toggle(int i) const { return toggles_[i]; }

 private:
  ViewContext* context_;
  BMK_FindSpec* spec_;
  Widget text_ = nullptr;
  Widget toggles_[5] = {};
};
// Makes the process's find dialog on the first call and shows it.
VOR_BookmarkFindDialog* fe_ShowBookmarkFind(ViewContext* context, Widget parent, BMK_FindSpec* spec);
// Null until the first call, and after the dialog went.
VOR_BookmarkFindDialog* fe_BookmarkFindDialog();

class VOR_BookmarkPropDialog : public VOR_Dialog {
 public:
  VOR_BookmarkPropDialog(ViewContext* context, Widget parent);
  ~VOR_BookmarkPropDialog() override;
  void showEntry(BMK_Node* entry);
  // False when a field could not be read; the fields before it are written.
  bool commitEntry();
  void forgetEntry(BMK_Node* entry);
  void discardEntry();
  void ok();
  void cancel();
  void showAliases();
  // The window is going first: the dialog no longer tells it anything.
  void detachFromWindow() { attached_ = false; }
  BMK_Node* entry() const { return entry_; }
  Widget nameText() const { return name_; }
  Widget locationText() const { return location_; }
  Widget descriptionText() const { return description_; }
  Widget titleLabel() const { return title_; }
  Widget aliasButton() const { return aliasButton_; }

 private:
  ViewContext* context_;
  BMK_Node* entry_ = nullptr;
  Widget title_ = nullptr, name_ = nullptr, location_ = nullptr, description_ = nullptr;
  Widget lastVisited_ = nullptr, addedOn_ = nullptr, aliasLabel_ = nullptr, aliasButton_ = nullptr;
  Widget locationCaption_ = nullptr, lastVisitedCaption_ = nullptr;
  bool attached_ = true;
};

class VOR_BookmarkWhatsNewDialog : public VOR_Dialog {
 public:
  VOR_BookmarkWhatsNewDialog(ViewContext* context, Widget parent);
  ~VOR_BookmarkWhatsNewDialog() override;
  void showProgress(const char* address, int32_t done, int32_t total, const char* timeLeft);
  void showResult(int32_t checked, int32_t reached, int32_t changed);
  void apply();
  // The window is going first: a running check stops, and the dialog no
  // longer tells the window anything.
  void detachFromWindow();
  Widget message() const { return message_; }
  Widget radioButton(int i) const { return radio_[i]; }

 private:
  ViewContext* context_;
  Widget message_ = nullptr;
  Widget radioBox_ = nullptr;
  Widget radio_[2] = {};
  bool started_ = false;
  bool running_ = false;
  bool attached_ = true;
};
