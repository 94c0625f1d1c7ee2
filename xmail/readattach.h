// The attachment panel of a shown message: the attachment icon panel over
// the list the displayed message's MIME tree gives, with double-click
// opening, a popup (open, save, properties), a drag of each icon's address
// and a properties dialog that follows the selection. The panel owns the
// list from showAttachments to clear. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "xframe/attachpanel.h"
#include "xframe/dragsites.h"

class MSG_Pane;
struct MimeAttachmentData;

// The label an attachment is listed under: a "vcard.vcf" with a description
// is the description with ".vcf"; else the file name, the description, the
// content type or "attachment"; spaces, '/' and '\\' become '_'.
std::string VOR_AttachmentLabel(const char* fileName, const char* description, const char* contentType);

class VOR_ReadAttachPanel : public VOR_AttachPanel, public VOR_AttachmentSource {
 public:
  VOR_ReadAttachPanel(ViewContext* context, VOR_Component* top);
  ~VOR_ReadAttachPanel() override;

  void createWidgets(Widget parent) override;
  void itemActivated(int index) override;
  void selectionChanged() override;
  // What the drag of an icon asks.
  bool attachmentOf(Widget button, std::string* url, std::string* name, std::string* contentType) override;
  void selectAttachment(Widget button) override;
  ViewContext* attachmentContext() override { return context_; }

  // Keeps both; one item a record up to the one with a null URL; the first
  // is selected.
  void showAttachments(MSG_Pane* pane, MimeAttachmentData* list);
  // Removes the items and frees the list; hides the properties dialog.
  void clear();
  // Fixes the pane height at h (not for h < 1 or the current height), then
  // lets the paned window range it from 1 to 1000 again.
  void setHeight(int h);
  // The panel's height as the paned window holds it.
  int height() const;

  void openSelected();
  void saveSelected();
  void showProperties();
  Widget propertiesDialog() const { return props_; }
  MimeAttachmentData* attachments() const { return list_; }
  // The record of the selected item, or null.
  MimeAttachmentData* selectedAttachment() const;

 private:
  static void MenuActivate(Widget w, XtPointer closure, XtPointer);
  void fillProperties();

  MSG_Pane* pane_ = nullptr;
  MimeAttachmentData* list_ = nullptr;
  VOR_ReadAttachDrag* drag_ = nullptr;
  Widget openButton_ = nullptr;
  Widget saveButton_ = nullptr;
  Widget propsButton_ = nullptr;
  Widget props_ = nullptr;
  Widget rows_[4][2] = {};
};
