// The editor's formatting toolbar: combo boxes that show and set the
// paragraph style, the font face and the font size, the font colour button
// with its drop-down picker, toggles for bold, italic, underline and the two
// lists, push buttons for clearing styles and indenting, and the alignment
// pulldown, with spacers between the groups. Every item works through the
// command of its name found on the frame, so the toolbar knows nothing of
// editing; items refresh when the frame asks menus and toolbars to re-read
// their states.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/ArrowB.h>
#include <Xm/ComboBox.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "runtime/viewcontext.h"
#include "widgets/Button.h"
#include "widgets/Cascade.h"
#include "widgets/ToolItem.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xewindows.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/notify.h"
#include "xframe/toolbox.h"
#include "xframe/view.h"
#include "xview/xvcolor.h"
#include "xview/xvicon.h"

namespace {

// The kind picks both how addItem builds an item and which branch refreshItem takes to show its
// state. Spacers are pure layout: they get a label but no Item, so refreshing and callbacks do not
// meet them.
enum Kind { kPush = 1, kToggle = 3, kPulldown = 4, kCombo = 6, kSpacer = 7 };

// One row of a toolbar table. A null name ends a table, and each Item keeps a pointer to its row,
// so the tables must outlive the widgets; that is why they are constants at namespace scope.
struct ItemSpec {
  const char* name;
  int kind;
  const char* icon;  // the icon group's name, or none
  const ItemSpec* pulldown = nullptr;
};
// The order matters more than the names: the position of a menu button is used as the index into
// the parameters of setAlignmentStyle, and back into this table for the picture. Reordering the
// rows without the command's list would apply one alignment and show another.
const ItemSpec kAlignments[] = {{"setAlignmentStyleLeft", kPush, "Left"},
                                {"setAlignmentStyleCenter", kPush, "Center"},
                                {"setAlignmentStyleRight", kPush, "Right"},
                                {nullptr, 0, nullptr}};
// Left to right order of the row. The colour entry is marked as a combo but addItem picks it out
// by name and builds its own widgets; the last entry with a kind of kPulldown shows "Left" until a
// refresh finds another alignment.
const ItemSpec kFormatting[] = {{"setParagraphStyle", kCombo, nullptr},
                                {"setFontFace", kCombo, nullptr},
                                {"setFontSize", kCombo, nullptr},
                                {"setFontColor", kCombo, nullptr},
                                {" ", kSpacer, nullptr},
                                {"toggleCharacterStyleBold", kToggle, "Bold"},
                                {"toggleCharacterStyleItalic", kToggle, "Italic"},
                                {"toggleCharacterStyleUnderline", kToggle, "Underline"},
                                {"clearAllStyles", kPush, "Clear"},
                                {" ", kSpacer, nullptr},
                                {"insertBulletedList", kToggle, "Bullet"},
                                {"insertNumberedList", kToggle, "Number"},
                                {" ", kSpacer, nullptr},
                                {"outdent", kPush, "Outdent"},
                                {"indent", kPush, "Indent"},
                                {"setAlignmentStyle", kPulldown, "Left", kAlignments},
                                {nullptr, 0, nullptr}};

// The group's normal and insensitive pictures as the button's labels; a
// button without a picture keeps its text.
void SetIcon(Widget w, const char* name) {
  fe_IconGroup* group = name ? fe_IconGroupByName(name) : nullptr;
  if (!group || !VorIsLiveWidget(w)) return;
  // The pictures are made for the widget's own colours, so these are read first, and
  // fe_MakeIconGroup must run before the pixmaps are taken from the group.
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  fe_MakeIconGroup(group, w, fg, bg);
  Pixmap normal = group->icons[FE_ICON_NORMAL].pixmap;
  Pixmap insensitive = group->icons[FE_ICON_INSENSITIVE].pixmap;
  if (!normal) return;
  // The toolkit's own buttons and cascades take the picture through their pixmap resource, while
  // plain Motif buttons must also be switched from a text label to a pixmap label.
  if (VorIsButton(w) || VorIsCascade(w)) {
    XtVaSetValues(w, XtNpixmap, normal, nullptr);
    if (insensitive && insensitive != normal) XtVaSetValues(w, XmNinsensitivePixmap, insensitive, nullptr);
    return;
  }
  XtVaSetValues(w, XmNlabelType, XmPIXMAP, XmNlabelPixmap, normal, nullptr);
  if (insensitive && insensitive != normal) XtVaSetValues(w, XmNlabelInsensitivePixmap, insensitive, nullptr);
}

// Builds its row from kFormatting and keeps one Item per working entry. User actions go from a
// widget callback to the item's command; state comes back through refresh, which asks the same
// commands. Items are freed by the destroy callback of their own widget, and that callback reads
// item->owner, so the toolbar has to be alive then; Xt runs the destroy callbacks of children
// before those of their parent.
class VOR_EditorToolbar : public VOR_ToolboxItem {
 public:
  VOR_EditorToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox) : VOR_ToolboxItem(frame, toolbox), frame_(frame) {
    Arg args[1];
    // The pointer is cast to the base class before it becomes untyped, so whoever reads the user
    // data must cast it back to VOR_ToolboxItem, not to this class.
    XtSetArg(args[0], const_cast<char*>(XmNuserData), static_cast<VOR_ToolboxItem*>(this));
    setMainWidget(VorCreateToolItem(toolbox->mainWidget(), "editorFormattingToolbar", args, 1));
    Widget outer = XtVaCreateManagedWidget("editorFormattingToolbarFrame", xmFrameWidgetClass, main_, XmNshadowType,
                                           XmSHADOW_OUT, XmNshadowThickness, 1, nullptr);
    row_ = XtVaCreateManagedWidget("editorFormattingToolbar", xmRowColumnWidgetClass, outer, XmNorientation,
                                   XmHORIZONTAL, XmNpacking, XmPACK_TIGHT, nullptr);
    for (const ItemSpec* spec = kFormatting; spec->name; ++spec) addItem(*spec);
    deleteOnWidgetDestroy();
    addDragDescendant(main_);
    addDragDescendant(outer);
    // Both subscriptions pass this object as the receiver, so the destructor has to drop them with
    // the same arguments or a later notice would reach a dead toolbar.
    frame_->subscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
    frame_->subscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  }
  // Items are not deleted here: ItemGone does that as each widget goes.
  ~VOR_EditorToolbar() override {
    frame_->unsubscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
    frame_->unsubscribe(VOR_View::commandNeedsUpdating, this, CommandHandler);
  }

  // The refresh is forced because the toolbar is not managed yet and refresh would otherwise
  // return at once. Doing it first means the row appears with current states, including changes
  // skipped while it was hidden.
  void manage() override {
    refresh(nullptr, true);
    VOR_ToolboxItem::manage();
  }
  void update() override { refresh(nullptr, false); }

 private:
  // The closure of every item callback. It is owned by the widget it describes: made in newItem,
  // deleted in ItemGone.
  struct Item {
    VOR_EditorToolbar* owner;
    const char* command;  // interned
    int kind;
    const ItemSpec* spec;
    Widget widget;
    // Set once the combo's list has been loaded, so fill runs a single time for each combo.
    bool filled = false;
    // For a combo the number of list entries; for the alignment pulldown the index last shown,
    // which may be -1.
    int count = 0;
    // The colour menu: its frame, swatch and popup.
    Widget frame = nullptr, swatch = nullptr, popup = nullptr, picker = nullptr, matrix = nullptr;
    // True while the colour popup is up and holds the pointer, keyboard and Xt grabs. It makes a
    // second open or a second close harmless.
    bool grabbed = false;
  };

  VOR_AbstractCommand* commandOf(const Item& item) { return frame_->findCommand(item.command); }
  // For names that are not interned yet; commandOf can skip that step because an item stores the
  // interned name.
  VOR_AbstractCommand* commandNamed(const char* name) { return frame_->findCommand(VOR_CommandNameIntern(name)); }

  // The item enters items_ before its widget exists, so the caller must set the widget and add
  // ItemGone before any refresh can run.
  Item* newItem(const ItemSpec& spec) {
    auto* item = new Item{this, VOR_CommandNameIntern(spec.name), spec.kind, &spec, nullptr};
    items_.push_back(item);
    return item;
  }

  void addItem(const ItemSpec& spec) {
    if (spec.kind == kSpacer) {
      XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
      XtVaCreateManagedWidget("spacer", xmLabelGadgetClass, row_, XmNlabelString, empty, nullptr);
      XmStringFree(empty);
      return;
    }
    // This test must come before the general combo branch, which would otherwise build a drop-down
    // list for the colour.
    if (spec.kind == kCombo && strcmp(spec.name, "setFontColor") == 0) return addColorMenu(spec);
    if (spec.kind == kPulldown) return addAlignmentMenu(spec);
    Item* item = newItem(spec);
    if (spec.kind == kCombo) {
      std::string frameName = std::string(spec.name) + "Frame";
      // Each combo gets a sunken frame of its own. The frame is also the parent that fill names
      // when it looks up the entry labels.
      Widget box = XtVaCreateManagedWidget(frameName.c_str(), xmFrameWidgetClass, row_, XmNshadowType, XmSHADOW_IN,
                                           XmNshadowThickness, 1, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
      // Wide enough for the usual entries: the row fits a window of 640.
      short columns = strcmp(spec.name, "setFontSize") == 0 ? 3 : 11;
      item->widget = XtVaCreateManagedWidget(spec.name, xmComboBoxWidgetClass, box, XmNcomboBoxType, XmDROP_DOWN_LIST,
                                             XmNcolumns, columns, XmNuserData, item, nullptr);
      XtAddCallback(item->widget, XmNselectionCallback, ComboSelected, item);
    } else if (spec.kind == kToggle) {
      item->widget = XtVaCreateManagedWidget(spec.name, xmToggleButtonWidgetClass, row_, XmNindicatorOn, False,
                                             XmNshadowThickness, 2, XmNuserData, item, nullptr);
      XtAddCallback(item->widget, XmNvalueChangedCallback, Activated, item);
    } else {
      item->widget = XtVaCreateManagedWidget(spec.name, xmPushButtonWidgetClass, row_, XmNuserData, item, nullptr);
      XtAddCallback(item->widget, XmNactivateCallback, Activated, item);
    }
    // Combos have no icon name, and SetIcon leaves the widget alone for a null name.
    SetIcon(item->widget, spec.icon);
    fe_InstallTipHandlers(item->widget);
    XtAddCallback(item->widget, XmNdestroyCallback, ItemGone, item);
  }

  // ---- The alignment pulldown ----

  void addAlignmentMenu(const ItemSpec& spec) {
    Item* item = newItem(spec);
    Arg args[5];
    Cardinal n = 0;
    XtSetArg(args[n], const_cast<char*>(XmNcascadeArrowWidth), 9), ++n;
    XtSetArg(args[n], const_cast<char*>(XmNcascadeArrowHeight), 9), ++n;
    XtSetArg(args[n], const_cast<char*>(XmNcascadeArrowLocation), 6), ++n;
    XtSetArg(args[n], const_cast<char*>(XmNdrawCascadeArrow), True), ++n;
    XtSetArg(args[n], const_cast<char*>(XmNuserData), item), ++n;
    item->widget = VorCreateCascade(row_, spec.name, args, n);
    XtManageChild(item->widget);
    SetIcon(item->widget, spec.icon);
    fe_InstallTipHandlers(item->widget);
    // The loop also copes with a cascade that has no submenu: the button then stays without
    // entries.
    Widget menu = VorCascadeSubMenu(item->widget);
    for (const ItemSpec* entry = spec.pulldown; menu && entry && entry->name; ++entry) {
      // All entries share the pulldown's item as closure, so the callback has to work out from the
      // widget which one was chosen.
      Widget b = XtVaCreateManagedWidget(entry->name, xmPushButtonWidgetClass, menu, XmNuserData, item, nullptr);
      SetIcon(b, entry->icon);
      XtAddCallback(b, XmNactivateCallback, AlignmentChosen, item);
    }
    XtAddCallback(item->widget, XmNdestroyCallback, ItemGone, item);
  }

  void showAlignment(Item* item, int index) {
    const char* icon = item->spec->icon;
    int count = 0;
    for (const ItemSpec* e = item->spec->pulldown; e && e->name; ++e) ++count;
    // An index outside the table falls back to the icon of the pulldown itself. With three
    // alignments, 2 shows "Right", while -1 (no current value) and 3 show "Left".
    if (index >= 0 && index < count) icon = item->spec->pulldown[index].icon;
    SetIcon(item->widget, icon);
    item->count = index;
  }

  static void AlignmentChosen(Widget w, XtPointer closure, XtPointer) {
    auto* item = static_cast<Item*>(closure);
    VOR_EditorToolbar* self = item->owner;
    VOR_AbstractCommand* command = self->commandOf(*item);
    if (!command) return;
    WidgetList kids = nullptr;
    Cardinal count = 0;
    // The place of the pressed button among the menu's children is the parameter index, so nothing
    // else may be added to that menu ahead of the entries. The second button gives index 1 and so
    // the second parameter.
    XtVaGetValues(XtParent(w), XmNchildren, &kids, XmNnumChildren, &count, nullptr);
    int index = -1;
    for (Cardinal i = 0; i < count; ++i)
      if (kids[i] == w) index = static_cast<int>(i);
    // A request without parameters is used to ask for the list; the chosen value then travels
    // alone in a second request.
    VOR_CommandRequest probe(VOR_CommandRequest::Callback, item->widget);
    char** names = command->getParams(self->frame_, &probe);
    if (!names || index < 0 || index >= command->getParamCount(self->frame_, &probe)) return;
    char* one[1] = {names[index]};
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget, nullptr, one, 1);
    command->doCommand(self->frame_, &request);
    // The picture changes right after the command, without waiting for a refresh notice.
    self->showAlignment(item, index);
  }

  // ---- The colour menu ----

  void addColorMenu(const ItemSpec& spec) {
    Item* item = newItem(spec);
    item->frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, row_, XmNshadowType, XmSHADOW_ETCHED_IN,
                                          XmNshadowThickness, 2, XmNuserData, item, nullptr);
    item->widget = XtVaCreateManagedWidget(spec.name, xmRowColumnWidgetClass, item->frame, XmNorientation, XmHORIZONTAL,
                                           XmNpacking, XmPACK_TIGHT, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNspacing,
                                           0, XmNuserData, item, nullptr);
    // The swatch is a button with an empty label, so just its background colour is seen. Its size
    // is held fixed, as the empty label would otherwise shrink it.
    XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
    item->swatch = XtVaCreateManagedWidget("label", xmPushButtonWidgetClass, item->widget, XmNlabelString, empty,
                                           XmNrecomputeSize, False, nullptr);
    XmStringFree(empty);
    Widget arrow = XtVaCreateManagedWidget("arrow", xmArrowButtonWidgetClass, item->widget, XmNarrowDirection,
                                           XmARROW_DOWN, nullptr);
    Dimension width = 0, height = 0;
    // The swatch takes the arrow's size so that the two halves look like one control.
    XtVaGetValues(arrow, XmNwidth, &width, XmNheight, &height, nullptr);
    XtVaSetValues(item->swatch, XmNwidth, width, XmNheight, height, nullptr);
    XtAddCallback(item->swatch, XmNactivateCallback, ColorPressed, item);
    XtAddCallback(arrow, XmNactivateCallback, ColorPressed, item);
    fe_InstallTipHandlers(item->swatch);
    fe_InstallTipHandlers(arrow);
    XtAddCallback(item->widget, XmNdestroyCallback, ItemGone, item);
  }

  // Called on demand by refreshColor and popUpColors, whichever comes first, and at most once per
  // item since both test item->popup. The shell is a popup child of the item's widget and is
  // destroyed with it.
  void buildColorPopup(Item* item) {
    Widget shell = frame_->shell();
    Visual* visual = nullptr;
    Colormap colormap = 0;
    Cardinal depth = 0;
    // The popup copies the frame's visual, colormap and depth as a set; X rejects a window whose
    // visual, depth and colormap do not match.
    XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
    if (!visual) visual = DefaultVisualOfScreen(XtScreen(shell));
    // Override-redirect keeps the window manager from decorating or placing the popup, so
    // popUpColors does the placing and the grabs do the closing.
    item->popup = XtVaCreatePopupShell("setColorsPopup", transientShellWidgetClass, item->widget, XmNvisual, visual,
                                       XmNcolormap, colormap, XmNdepth, depth, XmNtransientFor, shell,
                                       XmNoverrideRedirect, True, XmNallowShellResize, True, nullptr);
    Widget box = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, item->popup, XmNshadowType, XmSHADOW_ETCHED_OUT,
                                         XmNshadowThickness, 2, nullptr);
    item->picker =
        XtVaCreateManagedWidget("colorPicker", xmRowColumnWidgetClass, box, XmNorientation, XmVERTICAL, nullptr);
    Arg args[1];
    XtSetArg(args[0], const_cast<char*>(XmNuserData), item);
    item->matrix = fe_CreateColorMatrix(item->picker, "colorMatrix", args, 1);
    XtManageChild(item->matrix);
    XtAddCallback(item->matrix, XmNinputCallback, MatrixInput, item);
    Widget byDefault = XtVaCreateManagedWidget("defaultColor", xmPushButtonGadgetClass, item->picker, nullptr);
    Widget other = XtVaCreateManagedWidget("otherColor", xmPushButtonGadgetClass, item->picker, nullptr);
    XtAddCallback(byDefault, XmNactivateCallback, DefaultChosen, item);
    XtAddCallback(other, XmNactivateCallback, OtherChosen, item);
    // Sits on the shell because the grabs direct presses made elsewhere to it.
    XtAddEventHandler(item->popup, ButtonPressMask, False, OutsidePress, item);
  }

  void refreshColor(Item* item, VOR_AbstractCommand* command) {
    // The popup is needed even when it is not shown: its picker supplies the neutral colour below.
    if (!item->popup) buildColorPopup(item);
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget);
    ViewContext* context = frame_->getContext();
    Pixel pixel = 0;
    uint8_t rgb[3] = {0, 0, 0};
    // A real colour is shown just when the selection has a single one. With mixed colours, no
    // command or no context, the swatch takes the picker's background and looks empty.
    if (command && command->isDeterminate(frame_, &request) && context) {
      fe_EditorGetTextColor(context, rgb);
      pixel = fe_ContextPixelForRGB(context, rgb[0], rgb[1], rgb[2]);
    } else {
      XtVaGetValues(item->picker, XmNbackground, &pixel, nullptr);
    }
    // The arm colour is set too, so that pressing the swatch does not change its colour.
    XtVaSetValues(item->swatch, XmNbackground, pixel, XmNarmColor, pixel, nullptr);
  }

  void popUpColors(Item* item) {
    if (!item->popup) buildColorPopup(item);
    if (item->grabbed) return;
    Widget shell = item->popup;
    // Realizing first lays out the children, so the sizes read below are real, and gives the shell
    // the window that the grabs need.
    XtRealizeWidget(shell);
    Position x = 0, y = 0;
    // The top left corner of the colour frame in root coordinates; adding the frame's height
    // places the popup directly under it.
    XtTranslateCoords(item->frame, 0, 0, &x, &y);
    y = static_cast<Position>(y + item->frame->core.height);
    Dimension width = 0, height = 0, border = shell->core.border_width;
    XtVaGetValues(item->picker, XmNwidth, &width, XmNheight, &height, nullptr);
    Widget box = XtParent(item->picker);
    // The outer frame's size is preferred as it includes the shadow; the picker's size serves
    // while the frame has none.
    width = box->core.width ? box->core.width : width;
    height = box->core.height ? box->core.height : height;
    width = static_cast<Dimension>(width + 2 * border);
    height = static_cast<Dimension>(height + 2 * border);
    int screenWidth = WidthOfScreen(XtScreen(shell)), screenHeight = HeightOfScreen(XtScreen(shell));
    // Shifts the popup back onto the screen. On a screen 1280 wide, a popup 200 wide at x 1200
    // moves to 1080.
    if (x + width > screenWidth) x = static_cast<Position>(screenWidth - width);
    if (y + height > screenHeight) y = static_cast<Position>(screenHeight - height);
    // Comes after the shift, so a popup larger than the screen keeps its top left corner visible:
    // height 260 on a screen of 200 gives y -60, then 0.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    char geometry[32];
    snprintf(geometry, sizeof geometry, "%dx%d", width, height);
    XtVaSetValues(shell, XmNx, x, XmNy, y, XmNgeometry, geometry, nullptr);
    // Popped up without an Xt grab because the grab is added by hand below, after the server
    // grabs.
    XtPopup(shell, XtGrabNone);
    Display* d = XtDisplay(shell);
    Cursor menu = XmGetMenuCursor(d);
    Time now = XtLastTimestampProcessed(d);
    // Owner events are on, so the picker's own widgets still get their presses, while presses
    // outside the program are reported to the shell.
    XGrabPointer(d, XtWindow(shell), True, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None,
                 menu, now);
    XGrabKeyboard(d, XtWindow(shell), True, GrabModeAsync, GrabModeAsync, now);
    // Presses on the program's other windows come to the popup, which
    // takes them for a close.
    XtAddGrab(shell, True, True);
    item->grabbed = true;
  }

  // The single way to close the popup, used by every choice, by a press outside and by ItemGone.
  // It does nothing when the popup is not up, so callers need not check.
  static void PopDown(Item* item) {
    if (!item->grabbed) return;
    // Cleared before the grabs are released, so a nested call returns at once.
    item->grabbed = false;
    Display* d = XtDisplay(item->popup);
    XtRemoveGrab(item->popup);
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XtPopdown(item->popup);
  }

  void applyColor(Item* item, const uint8_t rgb[3]) {
    char text[16];
    // Two hex digits per channel: 255, 128, 0 becomes "#ff8000", seven characters and the end
    // mark, well within the buffer.
    snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    // The temporary vector lives until the whole call returns, so the parameter array stays valid
    // while the command runs.
    run(item, nullptr, std::vector<char*>{text}.data(), 1);
  }

  static void ColorPressed(Widget, XtPointer closure, XtPointer call) {
    auto* item = static_cast<Item*>(closure);
    auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
    XEvent* e = cbs ? cbs->event : nullptr;
    // The keyboard does not open it: only button 1.
    if (!e || (e->type != ButtonPress && e->type != ButtonRelease) || e->xbutton.button != Button1) return;
    item->owner->popUpColors(item);
  }

  static bool InPopup(Item* item, Window window) {
    // A window that belongs to none of the program's widgets gives null, and the loop then answers
    // false, which counts as outside. Gadgets have no window of their own, so a press on one
    // arrives with the picker's window and counts as inside.
    Widget w = XtWindowToWidget(XtDisplay(item->popup), window);
    for (; w; w = XtParent(w))
      if (w == item->popup) return true;
    return false;
  }

  static void OutsidePress(Widget, XtPointer closure, XEvent* event, Boolean* go) {
    auto* item = static_cast<Item*>(closure);
    // Presses inside go on to the picker. A press outside closes the popup and is stopped here, so
    // later handlers of the shell do not see it.
    if (event->type != ButtonPress || InPopup(item, event->xbutton.window)) return;
    PopDown(item);
    *go = False;
  }

  static void MatrixInput(Widget w, XtPointer closure, XtPointer call) {
    auto* item = static_cast<Item*>(closure);
    auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
    // The choice is made on release, so the press and the release of one click do not apply the
    // colour twice.
    if (!cbs || !cbs->event || cbs->event->type != ButtonRelease) return;
    uint8_t rgb[3];
    int hit = fe_ColorMatrixHit(w, cbs->event->xbutton.x, cbs->event->xbutton.y, rgb);
    // The popup closes before the command runs, so the pointer and keyboard are free by then. A
    // release that hits no cell closes it without changing the colour.
    PopDown(item);
    if (hit >= 0) item->owner->applyColor(item, rgb);
  }

  static void DefaultChosen(Widget, XtPointer closure, XtPointer) {
    auto* item = static_cast<Item*>(closure);
    PopDown(item);
    uint8_t background[3], text[3], link[3], active[3], followed[3];
    char image[8];
    bool imageFlag = false;
    ViewContext* context = item->owner->frame_->getContext();
    if (!context) return;
    // The call fills in all the page colours but just the text colour is used: the default is
    // applied as that explicit value, such as "#000000" for a black page text.
    fe_EditorGetPageColors(context, image, sizeof image, &imageFlag, background, text, link, active, followed);
    item->owner->applyColor(item, text);
  }

  static void OtherChosen(Widget, XtPointer closure, XtPointer) {
    auto* item = static_cast<Item*>(closure);
    // The grabs must be gone before the chooser opens, or its window would not get the pointer and
    // keyboard.
    PopDown(item);
    VOR_EditorToolbar* self = item->owner;
    // The chooser is a separate command from the item's own, so it is looked up by name and its
    // enabled state is checked here.
    VOR_AbstractCommand* chooser = self->commandNamed("setCharacterColor");
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget);
    if (chooser && chooser->isEnabled(self->frame_, &request)) chooser->doCommand(self->frame_, &request);
  }

  // ---- Refreshing ----

  void refresh(const char* only, bool always) {
    // A hidden toolbar skips the work; manage makes up for it with a forced refresh.
    if (!always && !isManaged()) return;
    for (Item* item : items_) {
      // Compares pointers, not text, which works because both names are interned. A null name
      // refreshes every item.
      if (only && item->command != only) continue;
      refreshItem(item);
    }
  }

  void refreshItem(Item* item) {
    VOR_AbstractCommand* command = commandOf(*item);
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget);
    // Just the picture of the alignment pulldown follows the state; its sensitivity is left as it
    // is.
    if (item->kind == kPulldown) {
      showAlignment(item, command ? chosenIndex(item, command) : -1);
      return;
    }
    // The swatch tells the colour menu apart from the list combos, which share its kind. It is
    // handled before the test for a missing command because refreshColor accepts null.
    if (item->spec && item->kind == kCombo && item->swatch) {
      XtSetSensitive(item->widget, command && command->isEnabled(frame_, &request));
      refreshColor(item, command);
      return;
    }
    if (!command) {
      XtSetSensitive(item->widget, False);
      return;
    }
    XtSetSensitive(item->widget, command->isEnabled(frame_, &request));
    if (item->kind == kToggle) {
      // A mixed selection, part bold and part not, shows the toggle as on.
      bool on = command->isSelected(frame_, &request) || !command->isDeterminate(frame_, &request);
      // The last argument suppresses the value-changed callback; with it on, each refresh would
      // run the command again.
      XmToggleButtonSetState(item->widget, on, False);
    } else if (item->kind == kCombo) {
      // Loading waits for the first refresh that finds the command, since the entries come from
      // its parameters.
      if (!item->filled) fill(item, command);
      int chosen = chosenIndex(item, command);
      // Setting the selection can call ComboSelected, which would run the command for a mere
      // display update. The flag makes it return at once, and must be cleared after both branches.
      inUpdate_ = true;
      if (chosen >= 0 && chosen < item->count) {
        XtVaSetValues(item->widget, XmNselectedPosition, chosen, nullptr);
      } else {
        // No entry is the current value: the label goes blank.
        XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
        XtVaSetValues(item->widget, XmNselectedItem, empty, nullptr);
        XmStringFree(empty);
      }
      inUpdate_ = false;
    }
  }

  void fill(Item* item, VOR_AbstractCommand* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget);
    char** names = command->getParams(frame_, &request);
    int count = command->getParamCount(frame_, &request);
    for (int i = 0; names && i < count; ++i) {
      // Each entry reads the resource of its parameter name, else the name.
      char* label = nullptr;
      // The parameter name serves as the resource name and also as the default value, so a missing
      // resource yields the name itself. The label string is not owned here and must not be freed.
      XtResource r = {names[i], const_cast<char*>("SetParagraphStyle"), XmRString, sizeof(char*), 0, XmRString,
                      names[i]};
      XtGetSubresources(XtParent(item->widget), &label, XtName(item->widget), const_cast<char*>("XmComboBox"), &r, 1,
                        nullptr, 0);
      XmString s = XmStringCreateLocalized(label ? label : names[i]);
      // Position 0 appends, so list positions match parameter indexes, which ComboSelected and the
      // refresh rely on.
      XmComboBoxAddItem(item->widget, s, 0, False);
      XmStringFree(s);
    }
    item->count = count;
    // Shows the whole list without scrolling; the count is held at 1 or more for an empty list.
    XtVaSetValues(item->widget, XmNvisibleItemCount, count > 0 ? count : 1, nullptr);
    item->filled = true;
  }

  // The position of the current value in the parameter list, -1 for none:
  // the entry whose command state (isSelected with that parameter) is on.
  int chosenIndex(Item* item, VOR_AbstractCommand* command) {
    VOR_CommandRequest probe(VOR_CommandRequest::Callback, item->widget);
    char** names = command->getParams(frame_, &probe);
    int count = command->getParamCount(frame_, &probe);
    for (int i = 0; names && i < count; ++i) {
      char* one[1] = {names[i]};
      VOR_CommandRequest with(VOR_CommandRequest::Callback, item->widget, nullptr, one, 1);
      // The first match wins. If the command answers yes for the third parameter and no for the
      // two before it, the result is 2.
      if (command->isSelected(frame_, &with)) return i;
    }
    return -1;
  }

  void run(Item* item, XEvent* event, char** params, Cardinal count) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, item->widget, event, params, count);
    // When the frame has no command object of that name, the request is handed to the frame to run
    // by name.
    if (VOR_AbstractCommand* command = commandOf(*item)) command->doCommand(frame_, &request);
    else frame_->runCommand(item->command, nullptr, &request);
    // Sent after the command has run, with the interned name, so subscribers see the new state.
    frame_->broadcast(Command::commandDispatchedCallback, const_cast<char*>(item->command));
  }

  static void Activated(Widget, XtPointer closure, XtPointer call) {
    auto* item = static_cast<Item*>(closure);
    auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
    // Buttons and toggles pass the event and no parameters; the toggle's new look is not read, the
    // command decides and the next refresh shows the result.
    item->owner->run(item, cbs ? cbs->event : nullptr, nullptr, 0);
  }
  static void ComboSelected(Widget, XtPointer closure, XtPointer) {
    auto* item = static_cast<Item*>(closure);
    if (item->owner->inUpdate_) return;
    VOR_AbstractCommand* command = item->owner->commandOf(*item);
    if (!command) return;
    VOR_CommandRequest probe(VOR_CommandRequest::Callback, item->widget);
    char** names = command->getParams(item->owner->frame_, &probe);
    int position = -1;
    XtVaGetValues(item->widget, XmNselectedPosition, &position, nullptr);
    // A blank or unmatched selection gives no usable position and runs nothing. The limit is the
    // number of entries loaded by fill.
    if (!names || position < 0 || position >= item->count) return;
    char* one[1] = {names[position]};
    item->owner->run(item, nullptr, one, 1);
  }
  static void ItemGone(Widget, XtPointer closure, XtPointer) {
    auto* item = static_cast<Item*>(closure);
    // Releases the grabs if the toolbar is destroyed with the popup open; otherwise the pointer
    // and keyboard would stay held.
    if (item->grabbed) PopDown(item);
    auto& items = item->owner->items_;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == item) items.erase(items.begin() + static_cast<long>(i));
    // Comes after the removal from items_, so a later refresh cannot reach freed memory.
    delete item;
  }
  static void ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
    static_cast<VOR_EditorToolbar*>(self)->refresh(nullptr, false);
  }
  static void CommandHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
    // The notice carries a command name as text; interning it gives the pointer that refresh
    // compares, so just the item of that command is re-read.
    static_cast<VOR_EditorToolbar*>(self)->refresh(VOR_CommandNameIntern(static_cast<const char*>(call)), false);
  }

  VOR_Frame* frame_;
  Widget row_ = nullptr;
  std::vector<Item*> items_;
  // True while refreshItem itself sets a combo's selection.
  bool inUpdate_ = false;
};

}  // namespace

VOR_ToolboxItem* fe_MakeEditorFormatToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox) {
  // Without a frame or a parent widget there is nothing to build in, and the caller gets null.
  if (!frame || !toolbox || !toolbox->mainWidget()) return nullptr;
  return new VOR_EditorToolbar(frame, toolbox);
}
