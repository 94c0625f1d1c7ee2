// The message list. Rows are read from the pane one at a time as the
// outliner draws them; the displayed message is tracked by line and key
// through the pane's change notices (which replace the list base's
// selection keeping), and a deletion of it picks the line that took its
// place, posted to the event loop so that the pane has finished changing.
#include "xmail/xmthreadview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PanedW.h>

#include "addrbook/containers/ldirserver.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgpane.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/dragnotify.h"
#include "xframe/frame.h"
#include "xframe/menu.h"
#include "xmail/xmfoldermenu.h"
#include "xmail/xmfolderview.h"
#include "xmail/xmfront.h"
#include "xmail/xmmsgframe.h"
#include "xmail/xmmsgview.h"
#include "xmail/xmsearch.h"
#include "xmail/xmsubscribe.h"
#include "xview/xvicon.h"

// The view listens to this notice itself: afterDeletion() posts it with a line number as its
// payload, and DeletedHandler() hands that number to onMessageDeleted().
const char* VOR_ThreadView::messageDeleted = "VOR_ThreadView::messageDeleted";

namespace {

// A nonzero status from the preference call gives the fallback, whatever the call may have left in
// value.
bool ReadBool(const char* name, bool fallback) {
  bool value = fallback;
  return PREF_ReadBool(name, &value) == 0 ? value : fallback;
}

// clang-format off
const char* const kColumnNames[8] = {"Subject", "Sender", "Unread", "Date", "Priority", "Flag", "Status", "Size"};
// Indexed by outliner column, like the three tables around it, so a column must keep the same
// place in each. Column 3, for example, is "Date", "sortByDate", pane number 19 and width 20.
const char* const kSortCommands[8] = {"sortBySubject", "sortBySender", "sortByUnread", "sortByDate",
                                      "sortByPriority", "sortByFlag", "sortByStatus", "sortBySize"};
// The pane's numbers for the sort orders that have a column. updateSortIndicator() asks for the
// toggle state of these in turn. Sorting by thread, number 23, is missing because it marks no
// column.
const int kSortNumbers[8] = {20, 21, 28, 19, 24, 27, 25, 26};
const int kWidths[8] = {30, 20, 3, 20, 9, 3, 15, 6};
// clang-format on

// ---- Icons: each slot its own small picture, made once per display ---------------------

enum IconSlot {
  // A base to which the result of fe_MessageIcon() is added. Those results run from 0 to 12, so a
  // further message icon would need the later slots moved up.
  kMessageIcons = 0,  // 13 of fe_MessageIcon
  // A base for the results 0 to 7 of fe_ThreadIcon(), which fill slots 13 to 20. Its result of -1
  // must be caught before the addition, as cellIcon() does.
  kThreadIcons = 13,  // 8 of fe_ThreadIcon
  kReadIcon = 21,
  kUnreadIcon = 22,
  kFlaggedIcon = 23,
  kThreadedHeading = 24,
  kUnthreadedHeading = 25,
  kArticleDragIcon = 26,
  kSlotCount = 27
};
// The pictures store a row in two bytes, so a side above 16 would also need wider rows in
// Picture().
constexpr int kIconSide = 14;
// Holds the pixmaps of one display at a time, the one in g_iconDisplay. An entry whose pixmap is
// zero has not been made yet.
fe_IconPixmaps g_icons[kSlotCount];
Display* g_iconDisplay = nullptr;

// Given to the icon code as a callback and also called by MailIcon() when the display changes.
// Clearing the records makes the next request for a slot build its pixmaps again. A call for some
// other display leaves the cache alone.
void ForgetIcons(Display* display) {
  if (display != g_iconDisplay) return;
  for (fe_IconPixmaps& icon : g_icons) icon = {};
  g_iconDisplay = nullptr;
}

// The pictures, made once; the pixmaps, once per display.
const fe_IconBits* Picture(int slot) {
  // The bits record points at the arrays beside it, so an Art must stay where it is for as long as
  // its picture is in use. Static storage ensures that, and also starts the bitmaps at zero, which
  // the drawing loop relies on because it only sets bits.
  struct Art {
    uint8_t mono[kIconSide * 2], mask[kIconSide * 2], indices[kIconSide * kIconSide];
    fe_IconBits bits;
  };
  static Art arts[kSlotCount];
  static bool made[kSlotCount];
  Art& art = arts[slot];
  // A slot's picture depends on its number alone, so it is drawn once and then serves any display.
  if (made[slot]) return &art.bits;
  made[slot] = true;
  for (int y = 0; y < kIconSide; ++y)
    for (int x = 0; x < kIconSide; ++x) {
      // The picture is a box of 12 by 10 pixels, x from 1 to 12 and y from 2 to 11. What lies
      // around it stays out of the mask and so is transparent.
      bool inside = x >= 1 && x <= kIconSide - 2 && y >= 2 && y <= kIconSide - 3;
      bool edge = inside && (x == 1 || x == kIconSide - 2 || y == 2 || y == kIconSide - 3);
      // The slot's number in the stripes, so that no two look alike.
      bool mark = inside && !edge && ((x * 3 + y * (slot % 5 + 1) + slot) % (slot % 4 + 3) == 0);
      // Two bytes make a row, and the lowest bit is the leftmost pixel, as in X bitmaps. Pixel x =
      // 9, y = 3 lands in byte 7 as bit 1, the value 0x02.
      const int byte = y * 2 + x / 8;
      if (edge || mark) art.mono[byte] |= static_cast<uint8_t>(1 << (x % 8));
      if (inside) art.mask[byte] |= static_cast<uint8_t>(1 << (x % 8));
      art.indices[y * kIconSide + x] = edge || mark ? 0 : 4;  // black on light grey
    }
  art.bits = {kIconSide, kIconSide, art.mono, art.mask, art.indices};
  return &art.bits;
}

// Returns null while the widget is missing or not yet realized, and when the pixmap can't be made.
// Callers have to treat null as "no icon for now" and ask again later.
fe_IconPixmaps* MailIcon(Widget w, int slot) {
  if (!w || !XtIsRealized(w)) return nullptr;
  Display* display = XtDisplay(w);
  fe_AddIconForgetter(ForgetIcons);
  fe_NoteIconDisplay(display);
  // Pixmaps belong to the display they were made on, so a request from another display empties the
  // cache before that display takes it over.
  if (g_iconDisplay != display) {
    if (g_iconDisplay) ForgetIcons(g_iconDisplay);
    g_iconDisplay = display;
  }
  fe_IconPixmaps& icon = g_icons[slot];
  // A slot already made is returned as it is. It therefore keeps the colours of the widget that
  // first asked for it, even if the widget asking now has others.
  if (icon.pixmap) return &icon;
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  fe_SetMailIconColors(w, fg, bg);
  fe_MakeMailIcon(&icon, Picture(slot));
  // After a failure the slot's pixmap is still zero, so the next request tries again.
  return icon.pixmap ? &icon : nullptr;
}

}  // namespace

// ---- The rules of icons, weight, tree and deletion ------------------------------------------

int fe_MessageIcon(uint32_t folderFlags, uint32_t lineFlags) {
  // The folder's kind decides before the line's flags are looked at. These are the same two bits
  // from which loadFolder() sets templatesFolder_ and draftsFolder_, so every row of such a folder
  // gets the same icon.
  if (folderFlags & 0x400000) return 1;
  if (folderFlags & 0x400) return 0;
  int which;
  // The first test that holds wins, so a line marked 0x200000 gets 0 whatever its other bits are.
  // Bit 0x10000 separates 3 from 1 and 2.
  if (lineFlags & 0x200000) which = 0;
  else if ((lineFlags & 0x10000000) && !(lineFlags & 0x10000)) which = 1;
  else if (!(lineFlags & 0x10000)) which = 2;
  else which = 3;
  // This group has three pictures instead of four, so 2 and 3 share the last. Line flags 0x10080
  // give which = 3, which is cut to 2, and the result is 12.
  if (lineFlags & 0x80) return 10 + std::min(which, 2);
  // Two groups of four: 2 to 5, or 6 to 9 when the folder has 0x2000. In such a folder a line with
  // 0x10000 gives 6 + 3 = 9.
  return ((folderFlags & 0x2000) ? 6 : 2) + which;
}

// Returns an even number for an open thread and the odd number after it for a collapsed one, or -1
// when the row gets no thread icon.
int fe_ThreadIcon(uint32_t lineFlags, int children, int newChildren) {
  int pair;
  // These two flags are tested before the number of children, so a message without replies still
  // gets an icon when it carries one of them.
  if (lineFlags & 0x40000) pair = 0;
  else if (lineFlags & 0x100) pair = 1;
  else if (children <= 0) return -1;
  else if ((lineFlags & 0x10000) || newChildren > 0) pair = 2;
  else pair = 3;
  // Bit 0x20 marks a collapsed thread. With that bit, children and two new ones, pair is 2 and the
  // result is 2 * 2 + 1 = 5, which cellIcon() turns into slot 18.
  return pair * 2 + ((lineFlags & 0x20) ? 1 : 0);
}

// A read message, flag 0x1, is still bold when its thread is collapsed over new children, since
// their own rows aren't there to show them. Flags 0x21 with three new children give bold. Flags
// 0x01 with the same three give plain.
bool fe_MessageLineBold(uint32_t lineFlags, int newChildren) {
  // This flag outranks the rest: such a line stays plain even when it is unread or hides new
  // children.
  if (lineFlags & 0x40) return false;
  const bool collapsedWithNew = (lineFlags & 0x20) && newChildren > 0;
  return !((lineFlags & 0x1) && !collapsedWithNew);
}

std::vector<unsigned char> fe_ThreadPipes(const std::vector<int>& levels, int line) {
  std::vector<unsigned char> pipes;
  if (line < 0 || line >= static_cast<int>(levels.size())) return pipes;
  // A negative level counts as 0, so a valid line yields at least one pair.
  const int level = std::max(0, levels[line]);
  for (int depth = 0; depth <= level; ++depth) {
    bool follows = false;
    for (size_t j = static_cast<size_t>(line) + 1; j < levels.size(); ++j) {
      // A shallower line closes the branch, and a line at this depth further down belongs to
      // another parent. The search must therefore stop here and not skip ahead.
      if (levels[j] < depth) break;
      if (levels[j] == depth) {
        follows = true;
        break;
      }
    }
    pipes.push_back(follows ? 1 : 0);
    pipes.push_back(depth < level ? 1 : 0);
  }
  return pipes;
}

int32_t fe_LineAfterDeletion(const std::vector<int32_t>& recorded, int32_t lineCount) {
  if (recorded.empty()) return -1;
  int32_t line = recorded.back();
  for (size_t i = 0; i + 1 < recorded.size(); ++i)
    if (recorded[i] < recorded.back()) --line;
  // If the deletion reached the end of the list, the new last line is taken. For an emptied list
  // this gives -1, which afterDeletion() reads as nothing left to show.
  if (line > lineCount - 1) line = lineCount - 1;
  return line;
}

// ---- Construction ---------------------------------------------------------------------------

VOR_ThreadView::VOR_ThreadView(VOR_Component* top, Widget parent, VOR_View* parentView, ViewContext* context,
                               MSG_Pane* pane)
    : VOR_MNListView(top, parentView, context, pane) {
  // Created unmanaged, so that the children are in place before the window is first laid out.
  paned_ = XtVaCreateWidget("panedw", xmPanedWindowWidgetClass, parent, XmNshadowThickness, 0, XmNmarginWidth, 0,
                            XmNmarginHeight, 0, nullptr);
  setMainWidget(paned_);
  // An outliner that was measured before its first layout stored a height
  // below the pane's minimum; the list would open one pixel high.
  char* geometry = nullptr;
  int storedHeight = 0;
  // The stored text starts with the height, followed by an 'x' and the rest. Only a readable
  // height below 50 is corrected, and this has to happen before the outliner below is built with
  // the same preference name.
  if (PREF_CopyStringValue("mail.threadpane.outliner_geometry", &geometry) == 0 && geometry &&
      sscanf(geometry, "%d", &storedHeight) == 1 && storedHeight < 50) {
    const char* rest = strchr(geometry, 'x');
    // Only the height is replaced, since strchr() returns the text from the 'x' on. A value
    // starting "1x" becomes one starting "200x" with the same remainder, and a value without an
    // 'x' gets the short default.
    std::string fixed = "200" + std::string(rest ? rest : "x(5)");
    PREF_WriteString("mail.threadpane.outliner_geometry", fixed.c_str());
  }
  // The preference call hands over a copy that belongs to the caller. If it set nothing the
  // pointer is still null, which free() accepts.
  free(geometry);
  outliner_ = new VOR_Outliner("messageList", this, top, paned_, false, true, 8, 5, kWidths,
                               "mail.threadpane.outliner_geometry");
  XtVaSetValues(outliner_->mainWidget(), XmNpaneMinimum, 50, XmNpaneMaximum, 6000, nullptr);
  outliner_->setColumnTogglesShown(true);
  // Column 0, the subject, carries the thread lines that acquireRow() prepares and treeInfo()
  // hands out.
  outliner_->setPipeColumn(0);
  outliner_->allowMultipleSelection(true);
  outliner_->manage();
  arrowForm_ = XtVaCreateManagedWidget("arrowform", xmFormWidgetClass, paned_, nullptr);
  arrow_ = XtVaCreateManagedWidget("arrowb", xmArrowButtonWidgetClass, arrowForm_, XmNarrowDirection, XmARROW_DOWN,
                                   XmNshadowThickness, 0, XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment,
                                   XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // The arrow hides and shows the message pane, by the same method as the command
  // "toggleMessageExpansion".
  XtAddCallback(arrow_, XmNactivateCallback, ArrowActivated, this);
  XmString blank = XmStringCreateLocalized(const_cast<char*>(" "));
  arrowLabel_ = XtVaCreateManagedWidget("arrowlabel", xmLabelWidgetClass, arrowForm_, XmNlabelString, blank,
                                        XmNalignment, XmALIGNMENT_BEGINNING, XmNleftAttachment, XmATTACH_WIDGET,
                                        XmNleftWidget, arrow_, XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                                        XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // Motif keeps its own copy of a label string, so the caller's can go once the widget has it.
  XmStringFree(blank);
  // The strip keeps its own height whichever pane shows.
  Dimension strip = arrowLabel_->core.height > arrow_->core.height ? arrowLabel_->core.height : arrow_->core.height;
  // A height under 10 is no usable measurement, so a fixed 20 takes its place.
  if (strip < 10) strip = 20;
  // An equal minimum and maximum keep the paned window from resizing the strip when the user moves
  // a sash or a neighbour comes or goes.
  XtVaSetValues(arrowForm_, XmNpaneMinimum, strip, XmNpaneMaximum, strip, nullptr);
  messageView_ = new VOR_MsgView(top, paned_, this, context, nullptr);
  addSubview(messageView_);
  int32_t height = 0;
  // The height comes from the last time the pane was hidden or a window was destroyed. Without a
  // positive one the pane keeps its natural height.
  if (PREF_ReadInt("mail.threadpane.messagepane_height", &height) == 0 && height > 0)
    XtVaSetValues(messageView_->mainWidget(), XmNheight, static_cast<Dimension>(height), nullptr);
  messageView_->manage();
  messageView_->subscribe(VOR_MsgView::spacebarAtMsgBottom, this, SpaceHandler);
  messageView_->subscribe(VOR_MsgView::messageHasChanged, this, ShownHandler);
  // The view subscribes to its own notice so that the work after a deletion can be posted and run
  // later, outside the pane's change.
  subscribe(messageDeleted, this, DeletedHandler);
  bindAsyncWidget(paned_);
  if (top) top->subscribe(VOR_Frame::allConnectionsCompleteCallback, this, ConnectionsHandler);
  // The application object outlives this view, so these two subscriptions have to be undone in the
  // destructor with the same arguments.
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::startingToGetNewMail, this, StartMailHandler);
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::doneGettingNewMail, this, DoneMailHandler);
  // A caller may pass in an existing pane. Otherwise the view makes one on the mail master, which
  // is created here if it is needed.
  if (!pane) pane = MSG_NewThreadPane(context, fe_EnsureMailMaster());
  // Attaching comes last because the pane's notices lead to methods that use outliner_ and
  // messageView_ without testing them.
  attachPane(pane);
}

VOR_ThreadView::~VOR_ThreadView() {
  // The timer holds a plain pointer to this view and would otherwise fire after the view is gone.
  if (revealTimer_) XtRemoveTimeOut(revealTimer_);
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::startingToGetNewMail, this, StartMailHandler);
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::doneGettingNewMail, this, DoneMailHandler);
  if (top_) top_->unsubscribe(VOR_Frame::allConnectionsCompleteCallback, this, ConnectionsHandler);
  // Read while the widget still exists. toggleMessagePane() stores the same preference when it
  // hides the pane.
  if (messageView_ && messageView_->mainWidget())
    PREF_WriteInt("mail.threadpane.messagepane_height", messageView_->mainWidget()->core.height);
  delete outliner_;
  // setDragSource() and columnHeaderIcon() test this pointer, so it must not be left pointing at
  // the deleted outliner while the pane is dropped.
  outliner_ = nullptr;
  dropPane();
  delete popupMenu_;
}

// ---- Loading and showing ---------------------------------------------------------------------

void VOR_ThreadView::loadFolder(MSG_FolderInfo* folder) {
  // A folder that is already shown is not loaded again. No load notice will come to run the
  // pending action, so it runs here at once. selectUndoneMessage() relies on this.
  if (folder && folder == shownFolder_) {
    runPendingAction();
    return;
  }
  // The old folder's message, label, selection and tracked line go before the new load starts,
  // since line numbers and keys have no meaning across folders.
  messageView_->loadMessage(nullptr, kMsgKeyNone);
  setArrowLabel(-1);
  outliner_->clearSelection();
  // Lets onPaneChange() choose the new folder's first line, which it does only as long as the user
  // hasn't clicked a row.
  linePicked_ = false;
  displayedLine_ = -1;
  displayedKey_ = kMsgKeyNone;
  // A null folder gives flags 0 and is treated as an empty mail folder, neither drafts nor
  // templates.
  const uint32_t flags = folder ? folder->FlagWord() : 0;
  // Bit 0x1 marks a newsgroup. The drafts and templates bits are read for mail folders alone, so a
  // newsgroup can't leave either mode switched on.
  if (flags & 0x1) {
    newsMode_ = true;
    draftsFolder_ = templatesFolder_ = false;
  } else {
    newsMode_ = false;
    draftsFolder_ = (flags & 0x400) != 0;
    templatesFolder_ = (flags & 0x400000) != 0;
  }
  // News and mail rows drag with different types and icons, so the source set for the previous
  // folder must be replaced.
  dragIconSet_ = false;
  setDragSource();
  // Set before the load is asked for, because notices that arrive during the load compare their
  // folder with this one or broadcast it.
  shownFolder_ = folder;
  // The hold goes up to one and no further, even if another folder is chosen before the first load
  // ends. The first load notice with code 3 or 4 then releases the clicks.
  if (loadHold_ == 0) {
    loadHold_ = 1;
    outliner_->setBlockingClicks(true);
  }
  MSG_LoadFolder(pane_, folder);
  VOR_VellumoApp::singleton()->broadcast("VOR_MNView::MNChromeNeedsUpdating");
  const uint32_t state = MSG_FolderViewState(folder);
  // This bit is set by toggleMessagePane() and says that the folder has a stored choice. Without
  // it the message pane stays as the previous folder left it.
  if (state & 0x40000000) {
    const bool collapsed = (state & 2) != 0;
    // The two flags have opposite senses, so equal values mean the pane is in the wrong state.
    // Collapsed and shown hides it, not collapsed and hidden shows it, and the other two cases
    // need nothing.
    if (collapsed == messagePaneShown_) toggleMessagePane();
  }
}

// A negative line empties the message pane and the label, for instance when several rows are
// selected. displayedLine_ and displayedKey_ keep their last values then, so commands can still
// start from the message shown before.
void VOR_ThreadView::showLine(int32_t line) {
  if (line >= 0) {
    displayedLine_ = line;
    displayedKey_ = MSG_KeyOfLine(pane_, line);
  }
  // A new choice replaces whatever selection a recorded deletion was still to bring about.
  deletedLines_.clear();
  if (messagePaneShown_) {
    MessageKey key = line >= 0 ? displayedKey_ : kMsgKeyNone;
    // The same key in another folder is a different message, so both are compared. When they
    // match, the message isn't loaded a second time.
    if (messageView_->shownKey() != key || messageView_->shownFolder() != shownFolder_)
      messageView_->loadMessage(line >= 0 ? shownFolder_ : nullptr, key);
  } else if (line >= 0) {
    outliner_->selectAndReveal(line);
  }
  setArrowLabel(line);
  // Pushes the queued drawing to the X server now, so that the new label and selection needn't
  // wait for the event loop.
  if (paned_) XFlush(XtDisplay(paned_));
  if (waitingView_) {
    VOR_MsgView* waiting = waitingView_;
    // Cleared before the calls below, so that a nested showLine() can't serve the same waiting
    // view twice. The view is shown even when there is no line to load into it.
    waitingView_ = nullptr;
    if (waiting->topComponent()) waiting->topComponent()->manage();
    if (line >= 0) waiting->loadMessage(shownFolder_, displayedKey_);
  }
}

void VOR_ThreadView::setArrowLabel(int32_t line) {
  std::string text;
  MessageLine row{};
  // A negative line, or one the pane can't supply, leaves the text empty. This is how callers
  // clear the label.
  if (line >= 0 && rowOf(line, &row)) text = fe_LineSubject(context_, row);
  // Setting a label makes Motif lay out and redraw it, so an unchanged text stops here.
  if (text == arrowText_) return;
  arrowText_ = text;
  XmString s = XmStringCreateLocalized(const_cast<char*>(text.empty() ? " " : text.c_str()));
  XtVaSetValues(arrowLabel_, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// Checks the line against the pane's own count, which may differ from the outliner's while a
// change is under way. The row is to be used only when this returns true.
bool VOR_ThreadView::rowOf(int32_t line, MessageLine* out) {
  return line >= 0 && line < MSG_LineCount(pane_) && MSG_GetThreadRows(pane_, line, 1, out);
}

void VOR_ThreadView::toggleMessagePane() {
  Widget view = messageView_->mainWidget();
  if (messagePaneShown_) {
    // The height is read before the view is unmanaged, so that the next opening can restore the
    // size the user had set.
    PREF_WriteInt("mail.threadpane.messagepane_height", view->core.height);
    messageView_->unmanage();
    Dimension h = arrowForm_->core.height;
    // With the message view gone the paned window has to share out its space. Pinning the strip to
    // its present height sends that space to the list.
    if (h >= 10) XtVaSetValues(arrowForm_, XmNpaneMinimum, h, XmNpaneMaximum, h, nullptr);
    XtVaSetValues(arrow_, XmNarrowDirection, XmARROW_UP, nullptr);
    messagePaneShown_ = false;
    broadcast(VOR_View::chromeNeedsUpdating);
    // Bit 2 records the hidden pane and 0x40000000 that a choice was made. A state of 5 becomes
    // 0x40000007, and showing the pane again makes it 0x40000005.
    if (shownFolder_) MSG_SetFolderViewState(shownFolder_, MSG_FolderViewState(shownFolder_) | 2 | 0x40000000);
  } else {
    XtVaSetValues(arrow_, XmNarrowDirection, XmARROW_DOWN, nullptr);
    int32_t height = 0;
    // A missing height, or one below the pane's minimum of 50, is replaced by 200.
    if (PREF_ReadInt("mail.threadpane.messagepane_height", &height) != 0 || height < 50) height = 200;
    // Equal limits force the paned window to give the view exactly this height while it is being
    // managed. The wide limits set right afterwards let the user drag the sash again.
    XtVaSetValues(view, XmNpaneMinimum, height, XmNpaneMaximum, height, nullptr);
    messageView_->manage();
    XtVaSetValues(view, XmNpaneMinimum, 50, XmNpaneMaximum, 6000, nullptr);
    XtVaSetValues(outliner_->mainWidget(), XmNpaneMinimum, 50, XmNpaneMaximum, 6000, nullptr);
    // Must be set before showLine() is called, which otherwise takes the branch for a hidden pane
    // and loads no message.
    messagePaneShown_ = true;
    const int* rows = nullptr;
    int count = 0;
    outliner_->selectedRows(&rows, &count);
    showLine(count == 1 ? rows[0] : -1);
    VOR_VellumoApp::singleton()->broadcast("VOR_MNView::folderChromeNeedsUpdating", shownFolder_);
    if (shownFolder_) MSG_SetFolderViewState(shownFolder_, (MSG_FolderViewState(shownFolder_) & ~2u) | 0x40000000);
  }
}

void VOR_ThreadView::runPendingAction() {
  // The action is copied and cleared before it runs. onMessageShown() ignores messages while one
  // is pending, and an action set during the run must not be wiped out afterwards.
  const int action = pendingAction_;
  const int32_t value = pendingValue_;
  pendingAction_ = 0;
  switch (action) {
    case 2: runIfEnabled("getNewMessages"); break;
    case 3:
      // The value of action 3 is a line number, chosen perhaps before the load ended, so it is
      // checked against the present count.
      if (value >= 0 && value < MSG_LineCount(pane_)) {
        outliner_->selectAndReveal(value);
        showLine(value);
      }
      break;
    case 4: {
      // The value of action 4 is a message key, which is looked up now because the line wasn't
      // known when the action was set. A key that isn't found leaves the selection alone.
      int32_t line = MSG_FindLineOfKey(pane_, static_cast<MessageKey>(value), true);
      if (line != -1) {
        outliner_->selectAndReveal(line);
        showLine(line);
      }
      break;
    }
    case 5:
    case 6: {
      // runCommand() sets these when a search for an unread message led to another folder. The
      // search is then finished here, starting from -1, once that folder's lines are available.
      MessageKey key = kMsgKeyNone;
      int32_t line = -1, thread = -1;
      MSG_FolderInfo* folder = nullptr;
      outliner_->setBlockingClicks(true);
      MSG_NavigateLines(pane_, action == 5 ? MSG_MOTION_FirstUnreadMessage : 7, -1, &key, &line, &thread, &folder);
      outliner_->setBlockingClicks(false);
      if (line >= 0 && line < MSG_LineCount(pane_)) {
        outliner_->selectAndReveal(line);
        showLine(line);
      }
      break;
    }
    case 7: {
      // Action 7 scrolls without selecting or opening a message. If the first search fails it goes
      // to the first unread message, and if there is none, to the last line.
      MessageKey key = kMsgKeyNone;
      int32_t line = -1, thread = -1;
      MSG_FolderInfo* folder = nullptr;
      if (MSG_NavigateLines(pane_, 20, -1, &key, &line, &thread, &folder) != 0 || line < 0)
        MSG_NavigateLines(pane_, MSG_MOTION_FirstUnreadMessage, -1, &key, &line, &thread, &folder);
      outliner_->scrollRowIntoView(line >= 0 ? line : MSG_LineCount(pane_) - 1);
      break;
    }
    default: break;
  }
}

void VOR_ThreadView::selectUndoneMessage() {
  MSG_FolderInfo* folder = nullptr;
  MessageKey key = kMsgKeyNone;
  // Nothing is selected when the pane has no message to offer for the undo.
  if (!MSG_GetUndoSelection(pane_, &folder, &key)) return;
  // The shown folder takes the selection at once; another once it loaded.
  setSelectOnLoad(key);
  // The pending key must be set before this call, since a folder already shown runs the action
  // inside it.
  loadFolder(folder ? folder : shownFolder_);
}

void VOR_ThreadView::updateSortIndicator() {
  // Number 18 is the pane's "sort backward" switch. The outliner is told the opposite, whether the
  // order is ascending.
  const bool descending = MSG_QueryToggleState(pane_, 18, nullptr, 0) == 1;
  for (int column = 0; column < 8; ++column)
    if (MSG_QueryToggleState(pane_, kSortNumbers[column], nullptr, 0) == 1) {
      outliner_->markSortColumn(column, !descending);
      return;
    }
  // No column matches when the list is sorted by something without one, such as message number, so
  // the mark is removed.
  outliner_->markSortColumn(-1, true);
}

// ---- Pane notices --------------------------------------------------------------------------

void VOR_ThreadView::onPaneChange(bool, int32_t code, uintptr_t value) {
  // A notice between a line's change and the removal of the lines after it breaks the link that
  // linesChanged() would otherwise draw between the two.
  changedLine_ = -1;
  switch (code) {
    case 3:
    case 4: {
      // Undoes the block that loadFolder() set. The test keeps a second load notice from lowering
      // the count below zero.
      if (loadHold_ > 0) {
        outliner_->setBlockingClicks(false);
        --loadHold_;
      }
      // A one-time request. It is dropped after the first load with code 3, whether or not the
      // server type allowed the fetch.
      if (code == 3 && getMailOnLoad_) {
        int32_t type = 0;
        if (PREF_ReadInt("mail.server_type", &type) == 0 && (type == 0 || type == 2)) fetchNewMail();
        getMailOnLoad_ = false;
      }
      const int32_t total = MSG_LineCount(pane_);
      // The rows can have changed without line notices during the load, so the outliner is told to
      // take over the pane's count.
      if (total != outliner_->rowCount()) outliner_->rowsChanged(0, total, total);
      // A folder opens on its first line unless another action is waiting or the user has already
      // clicked a row. With code 3 the choice waits for code 4, and a click in between cancels it.
      if (pendingAction_ == 0 && total > 0 && !linePicked_) {
        setPendingAction(3, 0);
        if (top_) top_->broadcast("VOR_MNListView::changeFocus", this);
      }
      if (code == 4) runPendingAction();
      VOR_VellumoApp::singleton()->broadcast("VOR_MNView::MNChromeNeedsUpdating");
      broadcast(VOR_MNView::bannerNeedsUpdating, reinterpret_cast<void*>(static_cast<intptr_t>(code)));
      // Sorting by thread shows in the subject heading's icon and marks no column. The full redraw
      // is needed only when that icon changes.
      const bool threaded = MSG_QueryToggleState(pane_, 23, nullptr, 0) == 1;
      if (threaded) outliner_->markSortColumn(-1, true);
      if (threaded != threadedHeading_) {
        threadedHeading_ = threaded;
        outliner_->redrawAll();
      }
      if (!threaded) updateSortIndicator();
      break;
    }
    case 5:
      // The pane's lines are no longer those the message came from, so the message and its tracked
      // position go too, and the outliner takes over the new count.
      messageView_->loadMessage(nullptr, kMsgKeyNone);
      displayedLine_ = -1;
      displayedKey_ = kMsgKeyNone;
      outliner_->rowsChanged(0, MSG_LineCount(pane_), MSG_LineCount(pane_));
      break;
    case 6:
      if (reinterpret_cast<MSG_FolderInfo*>(value) == shownFolder_) {
        // The folder on show has gone. It is handled like code 5 first, and the pointer is cleared
        // afterwards so that nothing later uses it.
        onPaneChange(false, 5, 0);
        shownFolder_ = nullptr;
      }
      break;
    case 7: VOR_VellumoApp::singleton()->broadcast("VOR_MNView::msgWasDeleted", reinterpret_cast<void*>(value)); break;
    case 2:
      // New mail or a recount changed the shown folder's counts: the
      // banner shows them.
      if (reinterpret_cast<MSG_FolderInfo*>(value) == shownFolder_)
        broadcast(VOR_MNView::bannerNeedsUpdating, reinterpret_cast<void*>(static_cast<intptr_t>(code)));
      break;
    default: break;
  }
}

void VOR_ThreadView::linesChanging(bool, int32_t kind, int32_t first, int32_t count) {
  if (kind == 1) {
    // Noted for the outermost change alone, and not when it follows a changed line. rowKey() needs
    // these values to translate the outliner's old row numbers.
    if (outliner_->changeDepth() == 0 && changedLine_ == -1) {
      insertionStart_ = first;
      insertionCount_ = count;
      insertionAsked_ = 0;
    }
  } else if (kind == 3 || kind == 4) {
    // After a reordering or a complete change the old number means nothing. displayedKey_ is kept,
    // and linesChanged() finds the line again by it.
    displayedLine_ = -1;
  }
}

void VOR_ThreadView::linesChanged(bool, int32_t kind, int32_t first, int32_t count) {
  // The outliner counts nested changes. At depth 1 or less this notice closes the last of them,
  // and the deletions collected so far can be acted on.
  const bool outermost = outliner_->changeDepth() <= 1;
  // An empty notice of kind 0 ends a batch whose deletions were recorded while it was still
  // nested.
  if (kind == 0 && count == 0 && outermost && !deletedLines_.empty()) afterDeletion();
  if (kind == 3 || kind == 4) {
    if (displayedKey_ != kMsgKeyNone) displayedLine_ = MSG_FindLineOfKey(pane_, displayedKey_, false);
  } else if (kind == 2) {
    // A thread line that changed may be followed by the removal of the lines below it, so it is
    // remembered for the next notice. The return below skips the reset at the end, which would
    // lose it.
    if (MSG_LineOpenDelta(pane_, first) != 0) {
      changedLine_ = first;
      outliner_->redrawRow(first);
    }
    return;
  } else if (kind == 1 && displayedLine_ >= 0) {
    if (count > 0) {
      // Lines inserted at or above the displayed one push it down, while lines inserted below it
      // don't matter.
      if (first <= displayedLine_) displayedLine_ += count;
    } else if (count < 0) {
      const int32_t deleted = -count;
      if (changedLine_ != -1 && first == changedLine_ + 1 && outermost) {
        if (displayedLine_ >= first + deleted) {
          displayedLine_ -= deleted;
        } else if (displayedLine_ >= first) {
          deletedLines_.push_back(changedLine_);
          afterDeletion();
        }
      } else if (first == displayedLine_) {
        // The displayed line was the first of those removed. In a nested change it is only
        // recorded, and the closing notice then chooses the replacement.
        deletedLines_.push_back(displayedLine_);
        if (outermost) afterDeletion();
      } else if (displayedLine_ > first) {
        displayedLine_ = std::max(first, displayedLine_ - deleted);
      }
    } else if (first == displayedLine_) {
      // A change of no lines at the displayed one is treated as its deletion. A line recorded
      // earlier is kept and not added twice.
      if (deletedLines_.empty()) deletedLines_.push_back(displayedLine_);
      afterDeletion();
    }
  }
  changedLine_ = -1;
  // The outliner has finished with the old numbering, so rowKey() must stop translating rows.
  if (outermost) insertionStart_ = -1, insertionCount_ = 0;
}

void VOR_ThreadView::afterDeletion() {
  const int32_t line = fe_LineAfterDeletion(deletedLines_, MSG_LineCount(pane_));
  if (line >= 0 && displayedKey_ != kMsgKeyNone) {
    // deletedLines_ stays filled until onMessageDeleted() runs, so that onConnectionsDone() can
    // still act on it if it comes first.
    broadcastLater(messageDeleted, reinterpret_cast<void*>(static_cast<intptr_t>(line)));
  } else {
    deletedLines_.clear();
    // The list is empty, so there is no message to move to and the pane and label are cleared.
    if (line < 0 && displayedKey_ != kMsgKeyNone) {
      displayedLine_ = -1;
      displayedKey_ = kMsgKeyNone;
      messageView_->loadMessage(nullptr, kMsgKeyNone);
      setArrowLabel(-1);
    }
  }
}

// An IMAP server that flags deleted messages keeps their rows, marked:
// they are drawn again, and once the window's loads (the delete among
// them) are done the selection moves past them to the next message, as it
// does when deleted rows leave the list.
void VOR_ThreadView::stepPastKeptDeletions(const std::vector<int32_t>& lines, MessageKey shown) {
  // A displayed key that has changed means the ordinary deletion path has already moved on. There
  // is also nothing to do when nothing was deleted or shown.
  if (lines.empty() || shown == kMsgKeyNone || displayedKey_ != shown) return;
  const int32_t at = MSG_FindLineOfKey(pane_, shown, false);
  MessageLine row{};
  // Goes on only if the row is still in the list and carries the deleted mark.
  if (at < 0 || !rowOf(at, &row) || !(row.flags & 0x200000)) return;
  for (int32_t line : lines) outliner_->redrawRow(line);
  const int32_t next = *std::max_element(lines.begin(), lines.end()) + 1;
  if (next >= MSG_LineCount(pane_)) return;
  // With a single entry fe_LineAfterDeletion() subtracts nothing and returns this line unchanged.
  deletedLines_.assign(1, next);
  // While a connection is still busy the recorded line waits, and onConnectionsDone() picks it up.
  if (!fe_ContextTreeActive(context_)) afterDeletion();
}

void VOR_ThreadView::onMessageDeleted(int32_t line) {
  // The notice was posted earlier, and the list may have become shorter since, so the line is
  // checked again.
  if (line >= 0 && line < MSG_LineCount(pane_)) {
    outliner_->selectAndReveal(line);
    showLine(line);
  }
  // Cleared even when the line was out of range. Otherwise onConnectionsDone() would handle the
  // same deletion again.
  deletedLines_.clear();
}

void VOR_ThreadView::onConnectionsDone() {
  // The deletion goes first, so that a pending action, being the more specific request, has the
  // last word on the selection.
  if (!deletedLines_.empty()) afterDeletion();
  runPendingAction();
}

// Clicks are held from the start of a mail check until onDoneGetMail() lets them through again.
void VOR_ThreadView::onStartGetMail() { outliner_->setBlockingClicks(true); }
void VOR_ThreadView::onDoneGetMail() { outliner_->setBlockingClicks(false); }

void VOR_ThreadView::onSpacebarAtBottom() {
  // The second command is tried when the first is disabled, not when it runs and finds nothing.
  if (!runIfEnabled("nextUnreadMessage")) runIfEnabled("nextUnreadCollection");
}

void VOR_ThreadView::onMessageShown(MessageKey key) {
  // A pending action is about to choose its own line, and following the message on show would work
  // against it.
  if (pendingAction_ != 0) return;
  MSG_FolderInfo* folder = messageView_->shownFolder();
  // The message view can move to another message by itself, and the list follows it here. A
  // message from another folder makes the list load that folder first and select the message
  // afterwards.
  if (!folder || folder == shownFolder_) {
    int32_t line = MSG_FindLineOfKey(pane_, key, true);
    const int32_t total = MSG_LineCount(pane_);
    if (total != outliner_->rowCount()) outliner_->rowsChanged(0, total, total);
    if (line >= 0) {
      outliner_->selectOnlyRow(line);
      displayedLine_ = line;
      displayedKey_ = key;
      // There is a single timer, so a newer message replaces an older reveal still waiting.
      if (revealTimer_) XtRemoveTimeOut(revealTimer_);
      revealLine_ = line;
      // Scrolling waits one and a half double-click times, 300 ms for a setting of 200, so that
      // the row doesn't move away under the second click.
      revealTimer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(paned_),
                                     XtGetMultiClickTime(XtDisplay(paned_)) * 3 / 2, RevealTimer, this);
      setArrowLabel(line);
    }
  } else {
    setSelectOnLoad(key);
    loadFolder(folder);
  }
  broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_ThreadView::RevealTimer(XtPointer closure, XtIntervalId*) {
  auto* view = static_cast<VOR_ThreadView*>(closure);
  // Xt has already removed a timer that fires. Zeroing the id keeps the destructor from removing
  // it again.
  view->revealTimer_ = 0;
  if (view->revealLine_ >= 0) view->outliner_->scrollRowIntoView(view->revealLine_);
  view->revealLine_ = -1;
}

// ---- The outliner's data -----------------------------------------------------------------

void* VOR_ThreadView::rowKey(int row) {
  int32_t line = row;
  if (insertionStart_ >= 0 && row >= insertionStart_) {
    line = row + insertionCount_;
    const int* rows = nullptr;
    int selected = 0;
    outliner_->selectedRows(&rows, &selected);
    // The outliner asks for the keys of its selected rows. Once as many shifted requests have come
    // as there are such rows, the translation ends and later calls use plain line numbers.
    if (++insertionAsked_ >= selected) insertionStart_ = -1, insertionCount_ = 0;
  }
  return reinterpret_cast<void*>(static_cast<uintptr_t>(MSG_KeyOfLine(pane_, line)));
}

int VOR_ThreadView::rowForKey(void* key) {
  return MSG_FindLineOfKey(pane_, static_cast<MessageKey>(reinterpret_cast<uintptr_t>(key)), false);
}

const char* VOR_ThreadView::columnName(int column) {
  return column >= 0 && column < 8 ? kColumnNames[column] : nullptr;
}

// Columns 2 and 5 return null here because columnHeaderIcon() gives them a picture. Both the title
// and the tooltip of a heading come from this text.
const char* VOR_ThreadView::columnHeaderText(int column) {
  switch (column) {
    case 0: return "Subject";
    case 1: return MSG_ShowsSentMail(pane_) ? "Recipient" : "Sender";
    case 3: return "Date";
    case 4: return "Priority";
    case 6: return "Status";
    case 7: return newsMode_ ? "Lines" : "Size";
    default: return nullptr;
  }
}

fe_IconPixmaps* VOR_ThreadView::columnHeaderIcon(int column) {
  Widget w = outliner_ ? outliner_->mainWidget() : nullptr;
  switch (column) {
    case 0:
      return MailIcon(w, MSG_QueryToggleState(pane_, 23, nullptr, 0) == 1 ? kThreadedHeading : kUnthreadedHeading);
    case 2: return MailIcon(w, kUnreadIcon);
    case 5: return MailIcon(w, kFlaggedIcon);
    default: return nullptr;
  }
}

void* VOR_ThreadView::acquireRow(int row) {
  // Fills line_, row_ and pipes_, from which cellText(), cellIcon(), cellStyle() and treeInfo()
  // answer. A row must be acquired before those are called, and a null return means it has no
  // data.
  if (!rowOf(row, &line_)) return nullptr;
  row_ = row;
  // The tree column needs the levels of the line and those after it, up
  // to the first line of a lower level.
  std::vector<int> levels;
  const int32_t total = MSG_LineCount(pane_);
  for (int32_t i = row; i < total; ++i) {
    int level = MSG_GetThreadLevel(pane_, i);
    // A line of level 0 starts the next thread and can't affect this row's branches. The row
    // itself is exempt, so that the root of a thread still contributes its own level.
    if (i > row && level == 0) break;
    levels.push_back(level);
  }
  // The levels were collected from this row on, so the row is entry 0.
  pipes_ = fe_ThreadPipes(levels, 0);
  return this;
}

void VOR_ThreadView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  const bool children = line_.count1 > 0 || MSG_LineOpenDelta(pane_, row_) != 0;
  // Only the top line of a thread can be opened or closed, although a reply with replies of its
  // own has children too.
  if (expandable) *expandable = children && line_.level == 0;
  if (expanded) *expanded = !(line_.flags & 0x20);
  if (depth) *depth = std::max<int>(0, line_.level);
  // Points into pipes_, so it holds until the next row is acquired.
  if (pipes) *pipes = pipes_.data();
}

namespace {
int NewChildren(const MessageLine& line) {
  // The thread's count includes the line itself when that is unread. A count of 3 means two new
  // children under an unread line and three under a read one, and a count of 0 is kept from going
  // negative.
  int n = line.count2 - ((line.flags & 1) ? 0 : 1);
  return n > 0 ? n : 0;
}
}  // namespace

int VOR_ThreadView::cellStyle(int) {
  return fe_MessageLineBold(line_.flags, NewChildren(line_)) ? VOR_OutlinerBold : VOR_OutlinerPlain;
}

const char* VOR_ThreadView::cellText(int column) {
  // The result points into the view's own buffers, and the next cell overwrites it. Starting from
  // an empty string gives a defined result even if a formatter below writes nothing.
  text_[0] = 0;
  switch (column) {
    case 0: snprintf(text_, sizeof text_, "%s", fe_LineSubject(context_, line_).c_str()); break;
    case 1: snprintf(text_, sizeof text_, "%s", fe_LineAuthor(context_, line_).c_str()); break;
    case 3: snprintf(text_, sizeof text_, "%s", MSG_DateText(pane_, line_.date)); break;
    case 4: MSG_PriorityLabel(line_.priority, text_, sizeof text_); break;
    case 6: MSG_StatusText(line_.flags, shortText_, sizeof shortText_); return shortText_;
    case 7: snprintf(shortText_, sizeof shortText_, "%ld", static_cast<long>(line_.size)); return shortText_;
    default: return nullptr;
  }
  return text_;
}

fe_IconPixmaps* VOR_ThreadView::cellIcon(int column) {
  // A drag needs its icon, which can only be made once the list is shown.
  setDragSource();
  Widget w = outliner_->mainWidget();
  switch (column) {
    // Column -1 asks for the thread icon, which is drawn apart from the real columns. Just the
    // presence of children matters to fe_ThreadIcon(), so 0 or 1 is enough.
    case -1: {
      const int children = line_.count1 > 0 || MSG_LineOpenDelta(pane_, row_) != 0 ? 1 : 0;
      const int icon = fe_ThreadIcon(line_.flags, children, NewChildren(line_));
      return icon < 0 ? nullptr : MailIcon(w, kThreadIcons + icon);
    }
    case 0:
      return MailIcon(w, kMessageIcons + fe_MessageIcon(shownFolder_ ? shownFolder_->FlagWord() : 0, line_.flags));
    case 2: return MailIcon(w, (line_.flags & 1) ? kReadIcon : kUnreadIcon);
    // An unflagged row shows the read icon here, so the cell still has something to click on.
    case 5: return MailIcon(w, (line_.flags & 4) ? kFlaggedIcon : kReadIcon);
    default: return nullptr;
  }
}

void VOR_ThreadView::releaseRow() { row_ = -1; }

const char* VOR_ThreadView::cellTipText(int row, int column) {
  if (row < 0) return columnHeaderText(column);
  if (!acquireRow(row)) return nullptr;
  const char* text = cellText(column);
  // Releasing the row leaves the text buffers untouched, so the text can still be measured and
  // returned below.
  releaseRow();
  // A tip appears only for a text that is cut off in its cell.
  if (!text || !*text || outliner_->textFitsInCell(text, row, column)) return nullptr;
  return text;
}

// ---- Clicks ----------------------------------------------------------------------------------

bool VOR_ThreadView::runIfEnabled(const char* name) {
  const char* command = VOR_CommandNameIntern(name);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  // The return value says whether the command was enabled, not whether it achieved anything.
  // onSpacebarAtBottom() builds on this.
  if (!commandEnabled(command, nullptr, &request)) return false;
  runCommand(command, nullptr, &request);
  return true;
}

void VOR_ThreadView::openMessageWindow(int32_t line, bool reuse) {
  MessageKey key = MSG_KeyOfLine(pane_, line);
  if (key == kMsgKeyNone) return;
  // The kind is tested before the cast, because the top component need not be a frame. Without one
  // the search for a parent shell starts at this view's own widget.
  VOR_Frame* frame = top_ && top_->isKind(4) ? static_cast<VOR_Frame*>(top_) : nullptr;
  Widget parent = frame ? XtParent(frame->shell()) : XtParent(paned_);
  while (parent && XtParent(parent)) parent = XtParent(parent);
  fe_OpenMessageWindow(parent, frame, nullptr, shownFolder_, key, reuse);
}

void VOR_ThreadView::clicked(OutlinerClickData* click) {
  if (top_) top_->broadcast("VOR_MNListView::changeFocus", this);
  if (click->row < 0) {
    // Any heading click may end sorting by thread. The flag is set again below if the thread icon
    // was hit.
    threadedHeading_ = false;
    if (click->column == 0) {
      fe_IconPixmaps* icon = MailIcon(outliner_->mainWidget(), kThreadedHeading);
      // The subject heading has two targets. The icon's width plus 4 pixels, 18 for an icon of 14,
      // sorts by thread, and the rest sorts by subject.
      const int edge = (icon ? icon->width : kIconSide) + 4;
      if (click->x < edge) {
        if (commandEnabled(VOR_CommandNameIntern("sortByThread"), nullptr, nullptr)) {
          outliner_->markSortColumn(-1, true);
          threadedHeading_ = true;
          runIfEnabled("sortByThread");
        }
      } else if (commandEnabled(VOR_CommandNameIntern("sortBySubject"), nullptr, nullptr)) {
        if (outliner_->sortColumn() == 0) outliner_->toggleSortDirection();
        runIfEnabled("sortBySubject");
      }
    } else if (click->column > 0 && click->column < 8) {
      if (commandEnabled(VOR_CommandNameIntern(kSortCommands[click->column]), nullptr, nullptr)) {
        // A click on the column that already sorts the list turns its arrow round before the
        // command runs.
        if (outliner_->sortColumn() == click->column) outliner_->toggleSortDirection();
        runIfEnabled(kSortCommands[click->column]);
      }
    }
    const int* rows = nullptr;
    int count = 0;
    outliner_->selectedRows(&rows, &count);
    // Sorting moves the rows, so the first selected one is brought back into view.
    if (count > 0) outliner_->scrollRowIntoView(rows[0]);
    outliner_->redrawAll();
    return;
  }
  const int32_t row = click->row;
  // The user's own pick stands: a folder whose load is still ending no
  // longer shows its first line over it.
  if (pendingAction_ == 3) pendingAction_ = 0;
  linePicked_ = true;
  if (click->clicks == 2) {
    // Reduces the selection to this row, whatever Shift or Ctrl would otherwise have done with it.
    outliner_->selectOnlyRow(row);
    if (draftsFolder_) {
      MSG_OpenDraft(pane_, shownFolder_, MSG_KeyOfLine(pane_, row));
    } else if (templatesFolder_) {
      int32_t line = row;
      MSG_RunPaneCommand(pane_, 69, &line, 1);
    } else {
      // Shift reverses the preference. With reuse switched on, a plain double click reuses a
      // window and a shifted one opens a new one, and with it off it is the other way round.
      openMessageWindow(row, ReadBool("mailnews.reuse_message_window", false) != (click->shift != 0));
    }
    return;
  }
  if (click->ctrl) {
    outliner_->toggleRowSelection(row);
    const int* rows = nullptr;
    int count = 0;
    outliner_->selectedRows(&rows, &count);
    // The message shows when the toggle leaves exactly one row selected, which may be a different
    // row from the one clicked.
    showLine(count == 1 ? rows[0] : -1);
  } else if (click->shift) {
    const int* rows = nullptr;
    int count = 0;
    outliner_->selectedRows(&rows, &count);
    // Without a selection there is nothing to extend from, so the row is simply selected. One
    // selected row serves as the anchor of a new span, and a larger selection is grown to the row.
    if (count == 0) outliner_->selectOnlyRow(row);
    else if (count == 1) outliner_->selectRowSpan(rows[0], row);
    else outliner_->growSelectionTo(row);
    showLine(-1);
  } else if (click->column == 2) {
    // A click on the unread mark changes the clicked row alone. It neither moves the selection nor
    // shows the message, and the flag column works the same way.
    int32_t line = row;
    MSG_RunPaneCommand(pane_, 60, &line, 1);
  } else if (click->column == 5) {
    int32_t line = row;
    MessageLine record{};
    // The row is read afresh to choose between clearing the flag, 62, and setting it, 61. A row
    // that can't be read counts as unflagged.
    const bool flagged = rowOf(row, &record) && (record.flags & 4);
    MSG_RunPaneCommand(pane_, flagged ? 62 : 61, &line, 1);
  } else {
    // A reveal still waiting for another row would scroll the list away from the one just clicked,
    // so it is cancelled.
    if (revealTimer_ && revealLine_ != row) {
      XtRemoveTimeOut(revealTimer_);
      revealTimer_ = 0;
      revealLine_ = -1;
    }
    outliner_->selectOnlyRow(row);
    showLine(row);
  }
  VOR_VellumoApp::singleton()->broadcast("VOR_MNView::folderChromeNeedsUpdating", shownFolder_);
}

void VOR_ThreadView::expanderClicked(OutlinerExpanderData* expander) {
  const int32_t row = expander->row;
  // A positive number is how many lines opening the thread would add, a negative one how many
  // closing it would remove. Zero means there is nothing to open or close.
  const int32_t delta = MSG_LineOpenDelta(pane_, row);
  if (delta == 0) return;
  if (delta < 0) {
    bool deselected = false;
    // The children are deselected while their rows still exist. For row 4 and delta -3 these are
    // rows 5 to 7. If one of them was selected, the thread's top line takes over the selection
    // afterwards.
    for (int32_t child = row + 1; child <= row - delta; ++child)
      if (outliner_->rowIsSelected(child)) {
        outliner_->removeRowFromSelection(child);
        deselected = true;
      }
    int32_t change = 0;
    MSG_ToggleLineOpen(pane_, row, &change);
    if (deselected) outliner_->addRowToSelection(row);
  } else {
    int32_t change = 0;
    MSG_ToggleLineOpen(pane_, row, &change);
  }
}

// ---- Commands --------------------------------------------------------------------------------

bool VOR_ThreadView::isMessagePaneCommand(const char* command) {
  // With the message pane hidden these commands go to the list's own handling. That is why
  // knowsCommand() also lists names such as "rot13Message" and "wrapLongLines".
  return messagePaneShown_ &&
         VOR_CommandIsOneOf(command,
                            {"print", "showAllHeaders", "showNormalHeaders", "showBriefHeaders", "wrapLongLines",
                             "viewAttachmentsInline", "viewAttachmentsAsLinks", "viewPageSource", "editMessage",
                             "updateMessageCount", "findInObject", "findAgain", "back", "forward", "rot13Message"});
}

void VOR_ThreadView::selectedLines(std::vector<int32_t>* lines) {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // A copy, because the outliner's array can change as soon as a command alters the selection or
  // the rows.
  lines->assign(rows, rows + count);
}

bool VOR_ThreadView::selectionRead() {
  std::vector<int32_t> lines;
  selectedLines(&lines);
  for (int32_t line : lines) {
    MessageLine row{};
    // One unread or unreadable row is enough to answer no, and so is an empty selection.
    // markMessageRead uses the answer as its check mark and to choose its direction.
    if (!rowOf(line, &row) || !(row.flags & 0x1)) return false;
  }
  return !lines.empty();
}

bool VOR_ThreadView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "viewSecurity")) return true;
  if (isMessagePaneCommand(command)) return messageView_->knowsCommand(command, callData, request);
  static const std::initializer_list<const char*> known = {"toggleMessageExpansion",
                                                           "getNewMessages",
                                                           "addSenderToAddressBook",
                                                           "addAllToAddressBook",
                                                           "sendMessagesInOutbox",
                                                           "saveAs",
                                                           "replyToSender",
                                                           "replyToSenderAndNewsgroup",
                                                           "replyToAll",
                                                           "forwardMessage",
                                                           "forwardMessageAttachment",
                                                           "forwardMessageQuoted",
                                                           "forwardMessageInLine",
                                                           "nextMessage",
                                                           "nextUnreadMessage",
                                                           "previousMessage",
                                                           "previousUnreadMessage",
                                                           "deleteAny",
                                                           "deleteMessage",
                                                           "sortByDate",
                                                           "sortBySubject",
                                                           "sortBySender",
                                                           "sortByMessageNumber",
                                                           "sortByThread",
                                                           "sortByPriority",
                                                           "sortByStatus",
                                                           "sortBySize",
                                                           "sortByFlag",
                                                           "sortByUnread",
                                                           "sortAscending",
                                                           "sortDescending",
                                                           "viewNew",
                                                           "viewAllThreads",
                                                           "viewThreadsWithNew",
                                                           "viewWatchedThreadsWithNew",
                                                           "rot13Message",
                                                           "markMessageRead",
                                                           "markMessageUnread",
                                                           "markMessageByDate",
                                                           "markThreadRead",
                                                           "markAllMessagesRead",
                                                           "markMessages",
                                                           "unmarkMessages",
                                                           "toggleThreadKilled",
                                                           "toggleThreadWatched",
                                                           "renameFolder",
                                                           "search",
                                                           "searchAddress",
                                                           "editPreferences",
                                                           "wrapLongLines",
                                                           "manageMailingList",
                                                           "setPriorityLowest",
                                                           "setPriorityLow",
                                                           "setPriorityNormal",
                                                           "setPriorityHigh",
                                                           "setPriorityHighest",
                                                           "setPriorityNone",
                                                           "showPopup",
                                                           "moderateDiscussion",
                                                           "newFolder",
                                                           "compressAllFolders",
                                                           "compressFolders",
                                                           "addNewsgroup",
                                                           "printSetup",
                                                           "printPreview",
                                                           "expand",
                                                           "expandAll",
                                                           "collapse",
                                                           "collapseAll",
                                                           "viewKilledThreads",
                                                           "selectThread",
                                                           "selectAllMessages",
                                                           "editConfiguration",
                                                           "managePublicFolders",
                                                           "moveMessage",
                                                           "copyMessage",
                                                           "openSelected",
                                                           "mommy"};
  if (VOR_CommandIsOneOf(command, known)) return true;
  return VOR_MNListView::knowsCommand(command, callData, request);
}

bool VOR_ThreadView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "viewSecurity")) return true;
  if (isMessagePaneCommand(command)) return messageView_->commandEnabled(command, callData, request);
  std::vector<int32_t> lines;
  selectedLines(&lines);
  const int32_t* data = lines.empty() ? nullptr : lines.data();
  const int32_t count = static_cast<int32_t>(lines.size());
  if (VOR_CommandIsOneOf(command, {"addSenderToAddressBook", "addAllToAddressBook"})) {
    // Needs a selection and a local address book to add to, and then the pane's own consent.
    LDIR_ServerRec* book = nullptr;
    bool enabled = false;
    return count > 0 && LDIR_FindLocalAddressBook(LDIR_ServerList(), &book) == 0 && book &&
           MSG_QueryCommandState(pane_, paneCommandForName(command), data, count, &enabled, nullptr, nullptr,
                                 nullptr) == 0 &&
           enabled;
  }
  // In a newsgroup, deleting means cancelling an article, pane command 42. This has to be tested
  // before the general delete handling further down.
  if (newsMode_ && VOR_CommandIsOneOf(command, {"deleteAny", "deleteMessage", "cancelMessages"})) {
    bool enabled = false;
    return MSG_QueryCommandState(pane_, 42, data, count, &enabled, nullptr, nullptr, nullptr) == 0 && enabled;
  }
  if (VOR_CommandIs(command, "selectAllMessages"))
    return VOR_MNListView::commandEnabled(VOR_CommandNameIntern("selectAll"), callData, request);
  // Threads stand together in the list only while it is sorted by thread.
  if (VOR_CommandIs(command, "selectThread")) return MSG_QueryToggleState(pane_, 23, nullptr, 0) == 1 && count > 0;
  if (VOR_CommandIsOneOf(command, {"composeArticle", "composeArticleHTML", "composeArticlePlain", "printSetup",
                                   "printPreview", "updateMessageCount", "toggleMessageExpansion", "expand",
                                   "expandAll", "collapse", "collapseAll", "openSelected"}))
    return true;
  // Enabled if the selection can be marked either read or unread, since runCommand() uses this one
  // command for both directions.
  if (VOR_CommandIsOneOf(command, {"markMessageRead", "markMessages"})) {
    bool read = false, marked = false;
    MSG_QueryCommandState(pane_, 58, data, count, &read, nullptr, nullptr, nullptr);
    MSG_QueryCommandState(pane_, 59, data, count, &marked, nullptr, nullptr, nullptr);
    return read || marked;
  }
  if (VOR_CommandIsOneOf(command, {"moveMessage", "copyMessage"})) return count > 0;
  // Both directions are the pane's one "sortBackward" switch.
  if (VOR_CommandIsOneOf(command, {"sortAscending", "sortDescending"})) {
    bool enabled = false;
    return MSG_QueryCommandState(pane_, 18, nullptr, 0, &enabled, nullptr, nullptr, nullptr) == 0 && enabled;
  }
  if (VOR_CommandIs(command, "search")) return true;
  if (VOR_CommandIs(command, "managePublicFolders")) return MSG_CanManageFolder(shownFolder_, 2);
  if (VOR_CommandIs(command, "manageMailingList")) return MSG_CanManageFolder(shownFolder_, 3);
  if (VOR_CommandIs(command, "deleteAny"))
    return VOR_MNListView::commandEnabled(VOR_CommandNameIntern("deleteMessage"), callData, request);
  return VOR_MNListView::commandEnabled(command, callData, request);
}

bool VOR_ThreadView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (isMessagePaneCommand(command)) return messageView_->commandChecked(command, callData, request);
  if (VOR_CommandIs(command, "sortAscending")) return MSG_QueryToggleState(pane_, 18, nullptr, 0) != 1;
  if (VOR_CommandIs(command, "sortDescending")) return MSG_QueryToggleState(pane_, 18, nullptr, 0) == 1;
  // Asks the view whether it is managed, which changes together with messagePaneShown_.
  if (VOR_CommandIs(command, "toggleMessageExpansion")) return messageView_->isManaged();
  if (VOR_CommandIs(command, "markMessageRead")) return selectionRead();
  return VOR_MNListView::commandChecked(command, callData, request);
}

char* VOR_ThreadView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  if (isMessagePaneCommand(command)) return messageView_->commandLabel(command, callData, request);
  if (VOR_CommandIsOneOf(command, {"deleteAny", "deleteMessage", "cancelMessages"}))
    return const_cast<char*>(newsMode_ ? "Cancel Message" : "Delete Message");
  // Null here means this view offers no label of its own for the replies.
  if (VOR_CommandIsOneOf(command, {"replyToSender", "replyToAll", "replyToNewsgroup", "replyToSenderAndNewsgroup"}))
    return nullptr;
  return VOR_MNListView::commandLabel(command, callData, request);
}

void VOR_ThreadView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  // The window's message and folder are both the advisor's to find.
  if (VOR_CommandIs(command, "viewSecurity")) return fe_ShowSecurityInfo(context_);
  if (isMessagePaneCommand(command)) return messageView_->runCommand(command, callData, request);
  std::vector<int32_t> lines;
  // The selection is copied before anything runs, so a command that changes the rows still works
  // on the lines the user chose.
  selectedLines(&lines);
  int32_t* data = lines.empty() ? nullptr : lines.data();
  const int32_t count = static_cast<int32_t>(lines.size());
  if (VOR_CommandIs(command, "toggleMessageExpansion")) {
    toggleMessagePane();
    if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
    return;
  }
  if (VOR_CommandIs(command, "search")) {
    VOR_Frame* frame = top_ && top_->isKind(4) ? static_cast<VOR_Frame*>(top_) : nullptr;
    fe_OpenSearchWindow(fe_TopLevelShell(), frame, nullptr, shownFolder_);
    return;
  }
  if (VOR_CommandIsOneOf(command, {"managePublicFolders", "manageMailingList"})) {
    MSG_ManageFolder(context_, shownFolder_, VOR_CommandIs(command, "managePublicFolders") ? 2 : 3);
    return;
  }
  if (VOR_CommandIs(command, "addNewsgroup")) {
    // The subscription window over the shown folder's server.
    VOR_Frame* frame = top_ && top_->isKind(4) ? static_cast<VOR_Frame*>(top_) : nullptr;
    MSG_Host* host = shownFolder_ ? MSG_HostOfFolder(shownFolder_) : nullptr;
    fe_OpenSubscribeDialog(frame, frame ? frame->mainWidget() : fe_TopLevelShell(), context_, host);
    return;
  }
  if (VOR_CommandIs(command, "editPreferences")) {
    // The mail pages, as every mail window opens the dialog.
    if (VOR_OpenPreferencesHook) VOR_OpenPreferencesHook(top_, context_);
    return;
  }
  // Goes straight to the base class, ahead of the search for a pane command at the end.
  if (VOR_CommandIs(command, "editMailFilterRules")) return VOR_MNListView::runCommand(command, callData, request);
  if (VOR_CommandIsOneOf(command, {"addSenderToAddressBook", "addAllToAddressBook"})) {
    MSG_RunPaneCommand(pane_, paneCommandForName(command), data, count);
    return;
  }
  if (VOR_CommandIs(command, "markMessageRead") && count > 0) {
    // The menu's "As Read" is a toggle: checked (the selection is read) it
    // marks the selection unread again.
    MSG_RunPaneCommand(pane_, selectionRead() ? 59 : 58, data, count);
    VOR_VellumoApp::singleton()->broadcast("VOR_MNView::folderChromeNeedsUpdating", shownFolder_);
    return;
  }
  if (VOR_CommandIs(command, "mommy")) {
    VOR_Frame* frame = top_ && top_->isKind(4) ? static_cast<VOR_Frame*>(top_) : nullptr;
    Widget parent = XtParent(paned_);
    while (parent && XtParent(parent)) parent = XtParent(parent);
    fe_OpenFolderWindow(parent, frame, nullptr, shownFolder_);
    return;
  }
  if (VOR_CommandIs(command, "showPopup")) return showPopup(request);
  if (VOR_CommandIs(command, "getNewMessages")) return fetchNewMail();
  if (VOR_CommandIs(command, "markMessageByDate")) return markReadUpToDate();
  // "setPriorityNone" has priority 0, the same value that stands for "not a priority command", so
  // it has to be tested by name.
  if (priorityForCommand(command) || VOR_CommandIs(command, "setPriorityNone")) {
    const int32_t priority = priorityForCommand(command);
    for (int32_t line : lines) MSG_SetPriority(pane_, MSG_KeyOfLine(pane_, line), priority);
  } else if (VOR_CommandIsOneOf(command, {"moveMessage", "copyMessage"})) {
    // The folder menus pass their chosen folder as callData. Without a folder or a selection there
    // is nothing to move or copy.
    auto* target = static_cast<MSG_FolderInfo*>(callData);
    if (!target || count == 0) return;
    // Messages never move into a newsgroup.
    if (VOR_CommandIs(command, "moveMessage") && (target->FlagWord() & 0x1)) return;
    if (VOR_CommandIs(command, "moveMessage")) MSG_MoveLinesTo(pane_, data, count, target);
    else MSG_CopyLinesTo(pane_, data, count, target);
  } else if (newsMode_ && VOR_CommandIsOneOf(command, {"deleteMessage", "cancelMessages", "deleteAny"})) {
    MSG_RunPaneCommand(pane_, 42, data, count);
  } else if (VOR_CommandIsOneOf(command, {"deleteMessage", "deleteAny"})) {
    // Taken before the deletion, which can change displayedKey_ while it runs.
    // stepPastKeptDeletions() compares the two to see whether the selection has already moved.
    const MessageKey shown = displayedKey_;
    MSG_RunPaneCommand(pane_, 40, data, count);
    stepPastKeptDeletions(lines, shown);
  } else if (VOR_CommandIsOneOf(command, {"expand", "collapse"})) {
    if (count > 0) {
      // Acts on the first selected line alone. The sign of the delta keeps "expand" from closing
      // an open thread and "collapse" from opening a closed one.
      const int32_t delta = MSG_LineOpenDelta(pane_, data[0]);
      int32_t change = 0;
      if ((VOR_CommandIs(command, "expand") && delta > 0) || (VOR_CommandIs(command, "collapse") && delta < 0))
        MSG_ToggleLineOpen(pane_, data[0], &change);
    }
  } else if (VOR_CommandIs(command, "expandAll")) {
    // The count is read again on each pass because opening a thread adds lines. Those new lines
    // are then visited as well.
    for (int32_t line = 0; line < MSG_LineCount(pane_); ++line)
      if (MSG_LineOpenDelta(pane_, line) > 0) {
        int32_t change = 0;
        MSG_ToggleLineOpen(pane_, line, &change);
      }
  } else if (VOR_CommandIs(command, "collapseAll")) {
    for (int32_t line = 0; line < MSG_LineCount(pane_); ++line)
      if (MSG_LineOpenDelta(pane_, line) < 0) {
        int32_t change = 0;
        MSG_ToggleLineOpen(pane_, line, &change);
      }
  } else if (VOR_CommandIs(command, "selectThread")) {
    for (int32_t line : lines) {
      // Steps back to the line of level 0 that starts the thread, so any message in it can stand
      // for the whole.
      int32_t root = line;
      while (root > 0 && MSG_GetThreadLevel(pane_, root) > 0) --root;
      int32_t change = 0;
      // A collapsed thread is opened first, since children without rows can't be selected.
      if (MSG_LineOpenDelta(pane_, root) > 0) MSG_ToggleLineOpen(pane_, root, &change);
      int32_t end = root + 1;
      while (end < MSG_LineCount(pane_) && MSG_GetThreadLevel(pane_, end) > 0) ++end;
      for (int32_t l = root; l < end; ++l) outliner_->addRowToSelection(l);
    }
    showLine(-1);
  } else if (VOR_CommandIsOneOf(command, {"viewNew", "viewThreadsWithNew", "viewWatchedThreadsWithNew",
                                          "viewAllThreads", "viewKilledThreads", "sortByDate", "sortBySubject",
                                          "sortBySender", "sortByMessageNumber", "sortByThread", "sortByPriority",
                                          "sortByStatus", "sortBySize", "sortByFlag", "sortByUnread"})) {
    MSG_RunPaneCommand(pane_, paneCommandForName(command), data, count);
    // The new order has given the selected messages other line numbers, so they are read again
    // before scrolling.
    selectedLines(&lines);
    if (!lines.empty()) outliner_->scrollRowIntoView(lines[0]);
    outliner_->markSortColumn(-1, true);
    if (MSG_QueryToggleState(pane_, 23, nullptr, 0) != 1) updateSortIndicator();
  } else if (VOR_CommandIs(command, "openSelected")) {
    for (int32_t line : lines) openMessageWindow(line, false);
  } else if (VOR_CommandIsOneOf(command, {"sortDescending", "sortAscending"})) {
    const bool backward = MSG_QueryToggleState(pane_, 18, nullptr, 0) == 1;
    // The pane has just one switch, which reverses the order. It is used only when the present
    // direction differs from the one asked for, so choosing the current direction again does
    // nothing.
    if (backward == VOR_CommandIs(command, "sortAscending")) {
      MSG_RunPaneCommand(pane_, 18, nullptr, 0);
      if (!lines.empty()) outliner_->scrollRowIntoView(lines[0]);
      updateSortIndicator();
    }
  } else if (VOR_CommandIs(command, "selectAllMessages")) {
    return VOR_MNListView::runCommand(VOR_CommandNameIntern("selectAll"), callData, request);
  } else {
    const int32_t motion = motionForCommand(command);
    const int32_t number = paneCommandForName(command);
    // No motion means an ordinary pane command. Names without a number, and numbers 48 and 51, are
    // left to the base class.
    if (motion < 0) {
      if (number < 0 || number == 48 || number == 51) return VOR_MNListView::runCommand(command, callData, request);
      MSG_RunPaneCommand(pane_, number, data, count);
      // After these two commands the pane may name a message to go back to, possibly in another
      // folder.
      if (number == 38 || number == 39) selectUndoneMessage();
    } else if (count == 1 || (count == 0 && displayedLine_ >= 0)) {
      // Navigation starts from the single selected line, or from the displayed one when nothing is
      // selected. With several lines selected there is no clear start, and nothing happens.
      const int32_t from = count == 1 ? data[0] : displayedLine_;
      MessageKey key = kMsgKeyNone;
      int32_t line = -1, thread = -1;
      MSG_FolderInfo* folder = nullptr;
      outliner_->setBlockingClicks(true);
      int status = MSG_NavigateLines(pane_, motion, from, &key, &line, &thread, &folder);
      outliner_->setBlockingClicks(false);
      if (status == 0) {
        // The search led into another folder, whose lines aren't here yet. The direction is left
        // as a pending action, and the folder's load finishes the search.
        if (folder && folder != shownFolder_) {
          if (motion == MSG_MOTION_NextUnreadMessage) setPendingAction(5, 0);
          else if (motion == MSG_MOTION_PreviousUnreadMessage) setPendingAction(6, 0);
          loadFolder(folder);
        } else if (line >= 0 && line < MSG_LineCount(pane_)) {
          outliner_->selectAndReveal(line);
          showLine(line);
        }
      }
    }
  }
  VOR_VellumoApp::singleton()->broadcast("VOR_MNView::folderChromeNeedsUpdating", shownFolder_);
}

// ---- The context menu and drags --------------------------------------------------------------

void VOR_ThreadView::showPopup(VOR_CommandRequest* request) {
  XEvent* event = request ? request->event : nullptr;
  // The previous menu is kept until the next one is wanted, or until the view is destroyed, so it
  // can still finish its command after closing.
  delete popupMenu_;
  popupMenu_ = nullptr;
  if (top_) top_->broadcast("VOR_MNListView::changeFocus", this);
  VOR_Frame* frame = top_ && top_->isKind(4) ? static_cast<VOR_Frame*>(top_) : nullptr;
  if (!frame) return;
  using M = VOR_MenuItemSpec;
  auto item = [](const char* name, int kind) {
    M spec{};
    spec.name = name;
    spec.kind = kind;
    return spec;
  };
  // Static, like spec below, so that the entries outlive this call while the menu is up.
  static M addressBook[3] = {item("addSenderToAddressBook", M::Push), item("addAllToAddressBook", M::Push), {}};
  static std::vector<M> spec;
  // Reused for each popup. It is refilled only after the menu built from the old entries has been
  // deleted.
  spec.clear();
  popupNames_.clear();
  auto push = [&](const char* name) {
    spec.push_back(item(name, M::Push));
    popupNames_.push_back(name);
  };
  auto separator = [&] {
    spec.push_back(item("--", M::Separator));
    popupNames_.push_back("--");
  };
  auto folders = [&](const char* name, const char* command) {
    M cascade = item(name, M::GeneratedCascade);
    cascade.generator = VOR_FolderMenuGenerate;
    // The generated folder menu gets the command name here and runs it with the folder that the
    // user picks.
    cascade.callData = const_cast<char*>(command);
    spec.push_back(cascade);
    popupNames_.push_back(name);
  };
  push("openSelected");
  separator();
  push("replyToSender");
  push("replyToAll");
  if (newsMode_) {
    push("replyToNewsgroup");
    push("replyToSenderAndNewsgroup");
  }
  push("forwardMessage");
  push("forwardMessageQuoted");
  M add = item("addToAddressBook", M::Cascade);
  add.submenu = addressBook;
  spec.push_back(add);
  popupNames_.push_back("addToAddressBook");
  separator();
  push("ignoreThread");
  push("watchThread");
  separator();
  // A newsgroup's messages can be copied to a folder, while mail can be moved.
  if (newsMode_) {
    folders("copySubmenu", "copyMessage");
    push("editMessage");
  } else {
    folders("fileSubmenu", "moveMessage");
  }
  push("deleteMessage");
  push("saveMessagesAs");
  push("print");
  // An empty entry ends the list.
  spec.push_back({});
  // The line under the pointer is the one the menu acts on.
  if (event && (event->type == ButtonPress || event->type == ButtonRelease)) {
    const int row = outliner_->rowAtPoint(event->xbutton.x, event->xbutton.y, nullptr);
    // A click inside the selection keeps it, so the menu can act on several messages. A click on
    // an unselected row selects that row first.
    if (row >= 0 && row < outliner_->rowCount() && !outliner_->rowIsSelected(row)) {
      outliner_->selectOnlyRow(row);
      showLine(row);
    }
  }
  popupMenu_ = new VOR_PopupMenu("messagePopup", frame, outliner_->mainWidget(), spec.data());
  // Only a button event carries a pointer position to place the menu at.
  if (event && (event->type == ButtonPress || event->type == ButtonRelease)) popupMenu_->placeAtEvent(&event->xbutton);
  popupMenu_->manage();
}

void VOR_ThreadView::setDragSource() {
  // Does nothing more once an icon was made. Until then cellIcon() calls this again for each cell,
  // because MailIcon() returns null before the list is realized.
  if (dragIconSet_ || !outliner_) return;
  Widget w = outliner_->mainWidget();
  fe_IconPixmaps* icon = MailIcon(w, newsMode_ ? kArticleDragIcon : kMessageIcons + 2);
  dragIconSet_ = icon != nullptr;
  // The type is set even without an icon, so the list offers the right kind of drag from the
  // start.
  outliner_->setDragType(newsMode_ ? kMailDragArticles : kMailDragMessages, icon,
                         static_cast<VOR_MailDragSource*>(this), nullptr);
}

void VOR_ThreadView::dropOnFolder(MSG_FolderInfo* target, int operation) {
  if (!target) return;
  std::vector<int32_t> lines;
  selectedLines(&lines);
  const int32_t count = static_cast<int32_t>(lines.size());
  if (operation != kMailDropNone && count > 0) {
    const int effect = MSG_DragEffect(pane_, lines.data(), count, target, 3);
    const char* path = MSG_FolderFilePath(target);
    // An effect of 0 refuses the drop, as does a folder without a file path. The user is told in
    // the status line.
    if (effect == 0 || !path) {
      fe_ShowFrameStatus(context_, kMailDropRefused);
    } else if (effect == 2 && operation == kMailDropMove) {
      MSG_MoveLinesToPath(pane_, lines.data(), count, path);
    } else {
      MSG_CopyLinesToPath(pane_, lines.data(), count, path);
    }
  }
  VOR_VellumoApp::singleton()->broadcast("VOR_MNView::folderChromeNeedsUpdating", shownFolder_);
  // Both folders are announced, as the drop can change the counts of the source and of the target.
  VOR_VellumoApp::singleton()->broadcast("VOR_MNView::folderChromeNeedsUpdating", target);
}

// ---- Notices ---------------------------------------------------------------------------------

void VOR_ThreadView::ArrowActivated(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ThreadView*>(closure)->toggleMessagePane();
}
void VOR_ThreadView::DeletedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  // Reverses the casts of afterDeletion(), which carried the line number itself in the pointer.
  static_cast<VOR_ThreadView*>(self)->onMessageDeleted(static_cast<int32_t>(reinterpret_cast<intptr_t>(call)));
}
void VOR_ThreadView::SpaceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ThreadView*>(self)->onSpacebarAtBottom();
}
void VOR_ThreadView::ShownHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  // The payload is the message key itself, carried in the pointer, not the address of one.
  static_cast<VOR_ThreadView*>(self)->onMessageShown(static_cast<MessageKey>(reinterpret_cast<uintptr_t>(call)));
}
void VOR_ThreadView::ConnectionsHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ThreadView*>(self)->onConnectionsDone();
}
void VOR_ThreadView::StartMailHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ThreadView*>(self)->onStartGetMail();
}
void VOR_ThreadView::DoneMailHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ThreadView*>(self)->onDoneGetMail();
}
