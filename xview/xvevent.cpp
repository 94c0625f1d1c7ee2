// Pointer and keyboard events of document views. Each X action of the
// drawing area becomes a compositor event carrying a front-end record; the
// compositor hands it to the document layer under the pointer, whose handler
// gives scripts their turn and then calls FE_LayerEventDefault, which runs
// the action's default here. Link state is process-wide: one pointer.
#include "xview/xvevent.h"

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docscript/lkevent.h"
#include "history/ghist.h"
#include "image/imglib.h"
#include "layout/layout.h"
#include "layout/lodisplay.h"
#include "layout/lomap.h"
#include "layout/lyrcomp.h"
#include "net/nethelpers.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/fetips.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "widgets/Cursors.h"
#include "xview/xvform.h"
#include "xview/xvimage.h"
#include "xview/xvscroll.h"
#include "xview/xvselect.h"
#include "xview/xvslots.h"

// The default action of an event no layer took (below).
static int LayerEventDefaultSlot(ViewContext* context, LYR_Layer* layer, LYR_Event* event);

namespace {

constexpr int kDelayedImageIcon = 17;
constexpr uint32_t kClickEvent = 0x40, kMouseOverEvent = 0x4, kMouseOutEvent = 0x8;

struct LinkState {
  // The view that armed belongs to; the described link keeps a view of its own, as the pointer may
  // describe a link in one view after a press in another.
  ViewContext* context = nullptr;
  LO_Item* armed = nullptr;
  // Whether the armed element is drawn as pressed at the moment. It can be false while the element
  // stays armed, when the pointer has slid off the link.
  bool highlighted = false;
  // The press point in document coordinates, from which fe_TrackArmedLink measures how far the
  // pointer went.
  int32_t armX = 0, armY = 0;
  // Once set it stays set until the next press, so coming back to the starting point does not turn
  // a drag into a click again.
  bool moved = false;
  // Nonzero exactly while a timeout is pending; this keeps a second chain of scroll steps from
  // starting.
  XtIntervalId scrollTimer = 0;
  ViewContext* scrollContext = nullptr;
  // Each is -1, 0 or 1: the side of the view past which the pointer was dragged.
  int dirX = 0, dirY = 0;
  ViewContext* describedContext = nullptr;
  LO_Item* described = nullptr;
  LO_LinkRecord* describedAnchor = nullptr;
  // The documents the armed element and the described link belong to:
  // their records go with their document, and a pointer kept past it names
  // freed memory or another document's record.
  int32_t armedDocument = 0;
  int32_t describedDocument = 0;
};
LinkState gLink;

// Whether the context still shows the document of that id; a context
// other than the live one at hand must still be registered to be looked at.
bool StillShows(ViewContext* c, int32_t documentId, ViewContext* live) {
  // The order matters: a context kept from earlier may be gone, so its documentId is read only
  // after the pointer matched the live context or was found registered. If the view went from
  // document 7 to 8, a record kept for 7 no longer holds.
  return c && (c == live || XP_IsContextRegistered(c)) && c->documentId == documentId;
}

void Forget();

// An armed element whose document went is forgotten.
void DropStaleArmed(ViewContext* live) {
  // Forget is used without Unhighlight, since flashing the link off would reach into an element
  // that went with its document.
  if (gLink.armed && !StillShows(gLink.context, gLink.armedDocument, live)) Forget();
}

// The described link, or none once its document went.
LO_LinkRecord* DescribedAnchor(ViewContext* live) {
  // Everything about the described link is dropped together, so fe_DescribeLinkAt sends no
  // mouse-out for a link that no longer exists and treats the next one as new.
  if (gLink.describedAnchor && !StillShows(gLink.describedContext, gLink.describedDocument, live)) {
    gLink.describedContext = nullptr;
    gLink.described = nullptr;
    gLink.describedAnchor = nullptr;
    gLink.describedDocument = 0;
  }
  return gLink.describedAnchor;
}

FrontEndViewData* Fe(ViewContext* c) { return c ? c->feData : nullptr; }
Widget Area(ViewContext* c) { return Fe(c) ? reinterpret_cast<Widget>(Fe(c)->drawingArea) : nullptr; }

bool Busy(ViewContext* c) { return Fe(c) && Fe(c)->busy; }
// Wider than Busy: pending loads count as well. Arming is refused only when busy, while following
// a link and dragging a selection wait for both to end.
bool Loading(ViewContext* c) { return Busy(c) || (Fe(c) && Fe(c)->loadCount > 0); }

void Bell(ViewContext* c) {
  if (Widget a = Area(c)) XBell(XtDisplay(a), 0);
}

void ShowStatus(ViewContext* c, const char* text) {
  if (c && c->ops && c->ops->showProgressText) c->ops->showProgressText(c, text);
}

fe_EventRecord* RecordOf(LYR_Event* e) {
  // The size check tells this file's records from other data an event may carry. Callers must
  // expect null and then do without the time, the parameter and the window position.
  return e && e->feEvent && e->feEventSize == static_cast<int32_t>(sizeof(fe_EventRecord))
             ? static_cast<fe_EventRecord*>(e->feEvent)
             : nullptr;
}

// The event's point in the document: routing left it relative to the layer.
void DocPoint(LYR_Layer* layer, const LYR_Event* e, int32_t* x, int32_t* y) {
  *x = e->x + (layer ? LYR_LayerOffsetX(layer) : 0);
  *y = e->y + (layer ? LYR_LayerOffsetY(layer) : 0);
}

LO_LinkRecord* AnchorOf(LO_Item* element) {
  if (!element) return nullptr;
  if (element->type == LO_TEXT) return element->text.anchor;
  if (element->type == LO_IMAGE) return element->image.anchor;
  return nullptr;
}

// The link under a document point: an image with a client-side map gives
// the link of its area at the point.
LO_LinkRecord* AnchorAt(ViewContext* c, LO_Item* element, int32_t x, int32_t y) {
  // The map wants the point relative to the picture inside its border: document x 130 on an image
  // at 100 with offset 5 and border 2 becomes 23. An image with a map never falls back to its own
  // anchor, so a point outside the areas can be no link.
  if (element && element->type == LO_IMAGE && element->image.mapName) {
    const LO_ImageElement& im = element->image;
    return LO_MapAreaAtPoint(c, element, x - (im.any.x + im.any.xOffset + im.borderWidth),
                             y - (im.any.y + im.any.yOffset + im.borderWidth));
  }
  return AnchorOf(element);
}

// Clicking right of a placeholder's icon, over its alt text, follows the
// link rather than loading the image.
bool RightOfIcon(ViewContext* c, LO_Item* element, int32_t x) {
  // Takes a document x. For an image at 100 with an icon 20 wide, points beyond 125 count as the
  // text. Without alternative text the whole placeholder stands for loading the image.
  const LO_ImageElement& im = element->image;
  if (!im.altText || im.altLength <= 0) return false;
  int32_t iconWidth = 0, iconHeight = 0;
  IMG_GetIconDimensions(static_cast<IMG_DisplayGroup*>(c->imageGroup), kDelayedImageIcon, &iconWidth, &iconHeight);
  return x > im.any.x + im.any.xOffset + iconWidth + 5;
}

LO_Item* LinkElementAt(ViewContext* c, int32_t x, int32_t y, LYR_Layer* layer) {
  LO_Item* e = LO_HitTestElement(c, x, y, layer);
  if (!e) return nullptr;
  // Frame edges count although they have no address. The link text is tested for null and not for
  // being empty, so form image buttons, whose text is "", count as well.
  if (e->type == LO_EDGE || fe_LinkTextAt(c, e, x, y)) return e;
  return nullptr;
}

// With a null context the one stored at arming is used, after StillShows has found it registered.
// The flag is cleared in either case. Call this before Forget, which drops the element needed
// here.
void Unhighlight(ViewContext* c) {
  if (gLink.armed && gLink.highlighted && StillShows(gLink.context, gLink.armedDocument, c))
    LO_FlashLink(c ? c : gLink.context, gLink.armed, 0);
  gLink.highlighted = false;
}

void Forget() {
  gLink.armed = nullptr;
  gLink.highlighted = false;
  gLink.context = nullptr;
  gLink.armedDocument = 0;
}

void StopAutoScroll() {
  if (gLink.scrollTimer) XtRemoveTimeOut(gLink.scrollTimer);
  gLink.scrollTimer = 0;
  gLink.scrollContext = nullptr;
}

// Scrolls 50 pixels in the drag direction and extends the selection to match, then asks for the
// next step in 10 milliseconds. With scrollY 120 and dirY 1 the view goes to 170. The steps go on
// while the pointer rests outside, until StopAutoScroll ends them.
void AutoScrollStep(XtPointer closure, XtIntervalId*) {
  auto* c = static_cast<ViewContext*>(closure);
  // An Xt timeout fires once, so its id is spent here and must not reach XtRemoveTimeOut.
  gLink.scrollTimer = 0;
  FrontEndViewData* fe = Fe(c);
  if (!fe) return;
  int32_t x = gLink.dirX * 50 + fe->scrollX, y = gLink.dirY * 50 + fe->scrollY;
  LO_ExtendSelection(c, x, y);
  // The scroll position is held at zero or above, while the selection was extended to the
  // unclamped point.
  fe_ScrollViewTo(c, x < 0 ? 0 : x, y < 0 ? 0 : y);
  gLink.scrollTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(Area(c)), 10, AutoScrollStep, c);
}

void CancelSaveNextLink(ViewContext* c) {
  FrontEndViewData* fe = Fe(c);
  if (!fe || !fe->saveNextLink) return;
  Bell(c);
  // Cleared before the cursor is set, because fe_SetDocumentCursor chooses by this flag.
  fe->saveNextLink = 0;
  fe_SetDocumentCursor(c, false);
  String text = nullptr;
  // The message is an application resource, so a resource file can replace the English default
  // given here. Offset 0 makes Xt write the string pointer straight into text.
  XtResource r = {const_cast<char*>("clickToSaveCancelledMessage"),
                  const_cast<char*>("ClickToSaveCancelledMessage"),
                  const_cast<char*>(XtRString),
                  sizeof(String),
                  0,
                  const_cast<char*>(XtRString),
                  const_cast<char*>("Save link to file was cancelled.")};
  XtGetApplicationResources(Area(c), &text, &r, 1, nullptr, 0);
  ShowStatus(c, text);
}

// ---- Following a link ----

struct Click {
  // Used by ClickDone when the script callback brings no context. The record is made in
  // PostLinkClick and deleted in ClickDone, because the click is followed only after scripts have
  // answered.
  ViewContext* context;
  int32_t x, y;  // relative to an image, else in the document
  bool save, newWindow;
};

// Makes the request a click stands for, or returns null if there is nothing to follow. For images
// x and y are relative to the picture, for text they are not used. *loadImage tells the caller
// that the address is the image's own and not that of a link.
URLRecord* RequestFor(ViewContext* c, LO_Item* element, int32_t x, int32_t y, bool* loadImage) {
  *loadImage = false;
  LO_LinkRecord* anchor = AnchorOf(element);
  if (element->type == LO_IMAGE) {
    const LO_ImageElement& im = element->image;
    // RightOfIcon works in document coordinates, so the image's position is added back to x.
    if (im.isIcon && im.iconNumber == kDelayedImageIcon && !RightOfIcon(c, element, x + im.any.x + im.any.xOffset)) {
      *loadImage = true;
      return im.address ? NET_AllocURLRecord(im.address, 0) : nullptr;
    }
    if (im.mapName) anchor = LO_MapAreaAtPoint(c, element, x, y);
    if (!anchor || !anchor->address) return nullptr;
    URLRecord* url = NET_AllocURLRecord(anchor->address, 0);
    // A click on the border lies outside the picture: on the left edge of a 2-pixel border x is
    // -2, and 0 is sent.
    if (url && (im.dataFlags & LO_IMG_ISMAP)) NET_AppendMapClick(url, x < 0 ? 0 : x, y < 0 ? 0 : y);
    return url;
  }
  return anchor && anchor->address ? NET_AllocURLRecord(anchor->address, 0) : nullptr;
}

void FollowLink(ViewContext* c, LO_Item* element, const Click& click) {
  // Form buttons come first, as they need no anchor and their submission carries the click
  // position itself.
  if (element->type == LO_IMAGE && (element->image.dataFlags & LO_IMG_FORM_BUTTON)) {
    // An image button submits its form with the click position.
    if (LO_SubmitPairs* pairs = LO_BuildImageSubmission(c, element, click.x, click.y)) {
      fe_LoadSubmission(c, pairs, true);
      LO_FreeSubmission(pairs);
    }
    return;
  }
  bool loadImage = false;
  URLRecord* url = RequestFor(c, element, click.x, click.y, &loadImage);
  if (!url) return;
  // The page being left becomes the referrer. The request owns that string, so the old one is
  // freed and a copy is stored.
  if (HistoryEntry* current = SHL_CurrentEntry(&c->history)) {
    if (const char* here = SHL_EntryAddress(current)) {
      free(url->referrer);
      url->referrer = strdup(here);
    }
  }
  // Looked up again because RequestFor returns only the request, while the target window is named
  // in the link record.
  LO_LinkRecord* anchor = element->type == LO_IMAGE && element->image.mapName
                              ? LO_MapAreaAtPoint(c, element, click.x, click.y)
                              : AnchorOf(element);
  if (loadImage) {
    fe_LoadDelayedImages(c, url->address);
    NET_ReleaseURLRecord(url);
    return;
  }
  if (click.save) {
    fe_SaveURLWithPrompt(c, url);
    return;
  }
  if (click.newWindow) {
    FE_NewWindowContext(c, url, nullptr, nullptr);
  } else if (anchor && anchor->target && *anchor->target && strncasecmp(url->address, "mailto:", 7) != 0) {
    if (ViewContext* named = XP_LookupNamedContext(c, anchor->target, false)) FE_OpenURLInContext(named, url);
    else FE_NewWindowContext(c, url, anchor->target, nullptr);
  } else {
    FE_OpenURLInContext(c, url);
  }
  NET_ReleaseURLRecord(url);
}

void ClickDone(ViewContext* c, LO_Item* element, uint32_t, void* closure, int status) {
  auto* click = static_cast<Click*>(closure);
  // When the document changed while scripts ran, the element and the armed link went with it, so
  // neither is touched and only the pointers are dropped.
  if (status == LK_EVENT_DOC_CHANGED) {
    Forget();
  } else {
    // The highlight is taken off while the armed element is still known. The link is then followed
    // only if scripts let the click pass; a refusal ends here with the link released.
    Unhighlight(click->context);
    Forget();
    if (status == LK_EVENT_OK && element) FollowLink(c ? c : click->context, element, *click);
  }
  delete click;
}

// Hands a click to scripts first; ClickDone decides what follows. If the event cannot be
// allocated, the click is dropped.
void PostLinkClick(ViewContext* c, LO_Item* element, bool save, bool newWindow, LYR_Layer* layer, LYR_Event* e,
                   int32_t docX, int32_t docY) {
  auto* click = new Click{c, docX, docY, save, newWindow};
  if (element->type == LO_IMAGE) {
    // Images get the point inside their border, the form in which RequestFor and the form
    // submission expect it.
    click->x -= element->any.x + element->any.xOffset + element->image.borderWidth;
    click->y -= element->any.y + element->any.yOffset + element->image.borderWidth;
  }
  auto* s = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  if (!s) {
    delete click;
    return;
  }
  s->type = kClickEvent;
  // Scripts get three positions: relative to the layer, in the page, and in the view. With the
  // view's origin at y 500, a page y of 620 gives a screenY of 120.
  s->x = e->x;
  s->y = e->y;
  s->pageX = docX;
  s->pageY = docY;
  s->screenX = docX - (layer ? LYR_ViewOriginX(LYR_CompositorOf(layer)) : 0);
  s->screenY = docY - (layer ? LYR_ViewOriginY(LYR_CompositorOf(layer)) : 0);
  s->which = static_cast<uint32_t>(e->which);
  s->modifiers = static_cast<uint32_t>(e->modifiers);
  lk_PostElementEvent(c, element, s, ClickDone, click);
}

void PostLinkEvent(ViewContext* c, uint32_t type, LO_LinkRecord* anchor) {
  // Scripts see a stand-in text element that carries the anchor.
  auto* temp = static_cast<LO_Item*>(calloc(1, sizeof(LO_Item)));
  auto* s = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  if (!temp || !s) {
    free(temp);
    free(s);
    return;
  }
  temp->type = LO_TEXT;
  temp->text.anchor = anchor;
  s->type = type;
  lk_PostElementEvent(
      c, temp, s, [](ViewContext*, LO_Item* el, uint32_t, void*, int) { free(el); }, nullptr);
}

// ---- The X actions ----

bool InsideLayers(ViewContext* c, int32_t x, int32_t y) {
  LYR_Layer* root = LYR_RootOf(c->compositor);
  if (!root) return false;
  LYR_Rect box{};
  LYR_BoxAtOrigin(root, &box);
  // Right and bottom are outside the box: with left 0 and right 600, 599 is inside and 600 is not.
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// The common path of the actions that go through layers. It packs the X event into a record for
// the default action and into fields scripts can read, then lets the compositor choose the layer.
void Route(Widget w, XEvent* event, int action, String* params, Cardinal count, uint32_t type) {
  ViewContext* c = fe_ContextForWidget(w);
  if (!c || !c->feData) return;
  fe_EventRecord record;
  fe_EventRecordFromX(c, event, action, params, count, &record);
  LYR_Event e{};
  e.type = type;
  // The record lives in this stack frame, so the pointer is good only until Route returns.
  e.feEvent = &record;
  e.feEventSize = sizeof record;
  fe_EventLOCoords(c, event, &e.x, &e.y);
  if (event->type == KeyPress || event->type == KeyRelease) {
    // Index 0 gives the key's unshifted symbol; Shift shows up in the modifiers instead.
    e.which = static_cast<intptr_t>(XLookupKeysym(&event->xkey, 0));
    e.modifiers = fe_ScriptModifiers(event->xkey.state);
  } else if (event->type == ButtonPress || event->type == ButtonRelease) {
    e.which = event->xbutton.button;
    e.modifiers = fe_ScriptModifiers(event->xbutton.state);
  } else if (event->type == MotionNotify) {
    e.modifiers = fe_ScriptModifiers(event->xmotion.state);
  }
  // With a null layer no offset is added, and the document coordinates set above are used as they
  // are.
  if (!c->compositor) {
    LayerEventDefaultSlot(c, nullptr, &e);
    return;
  }
  const int taken = LYR_RouteEvent(c->compositor, &e);
  // The document's layers end with its content; a press or release in the
  // view below a short page still arms, pastes or pops up the menu, as in
  // a view without layers.
  if (!taken && type <= LYR_EV_MOUSE_MOVE && !InsideLayers(c, e.x, e.y)) LayerEventDefaultSlot(c, nullptr, &e);
}

void ArmLinkAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  ViewContext* c = fe_ContextForWidget(w);
  if (!c) return;
  // A click in the page takes the keys back from the location or a form field.
  fe_MoveFocusToChrome(c);
  if (Busy(c)) {
    Bell(c);
    return;
  }
  Route(w, event, FE_ACT_ARM, params, *count, LYR_EV_MOUSE_DOWN);
}

// Goes straight to fe_DisarmLink without the compositor, so neither layers nor scripts can keep
// the link armed.
void DisarmLinkAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (ViewContext* c = fe_ContextForWidget(w)) fe_DisarmLink(c, event);
}

void ActivateLinkAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  // Stopped before routing: if a script takes the release, the default action that would stop the
  // scrolling does not run.
  StopAutoScroll();
  Route(w, event, FE_ACT_ACTIVATE, params, *count, LYR_EV_MOUSE_UP);
}

void TrackAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  // In the action table this function bears the name DisarmLinkIfMoved; what counts as moved is
  // settled in fe_TrackArmedLink.
  Route(w, event, FE_ACT_TRACK, params, *count, LYR_EV_MOUSE_MOVE);
}

void ExtendAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  StopAutoScroll();
  Route(w, event, FE_ACT_EXTEND, params, *count, LYR_EV_MOUSE_MOVE);
}

void PopupAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  // The release ends a drag that scrolls by itself. The default action for this release does
  // nothing except report the event as handled.
  StopAutoScroll();
  Route(w, event, FE_ACT_POPUP_RELEASE, params, *count, LYR_EV_MOUSE_UP);
}

void DescribeAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  Route(w, event, FE_ACT_DESCRIBE, params, *count, LYR_EV_MOUSE_MOVE);
}

void KeyUpAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  // There is no default action here for a key release, so LayerEventDefaultSlot returns 0 for it.
  Route(w, event, FE_ACT_KEY_UP_IN_TEXT, params, *count, LYR_EV_KEY_UP);
}

// The strings are the names translation tables use, so renaming one breaks the bindings that
// mention it. Some differ from the function they call.
XtActionsRec kActions[] = {
    {const_cast<char*>("ArmLink"), ArmLinkAction},           {const_cast<char*>("DisarmLink"), DisarmLinkAction},
    {const_cast<char*>("ActivateLink"), ActivateLinkAction}, {const_cast<char*>("DisarmLinkIfMoved"), TrackAction},
    {const_cast<char*>("ExtendSelection"), ExtendAction},    {const_cast<char*>("ActivatePopup"), PopupAction},
    {const_cast<char*>("DescribeLink"), DescribeAction},     {const_cast<char*>("KeyUpInText"), KeyUpAction},
};

std::bitset<65536>& KeysDown() {
  // One bit for each key symbol from 0 to 65535, made at first use and shared by all views.
  static std::bitset<65536> keys;
  return keys;
}

}  // namespace

// ---- Records and coordinates ----

void fe_EventLOCoords(ViewContext* context, XEvent* event, int32_t* x, int32_t* y) {
  FrontEndViewData* fe = Fe(context);
  // Scrolling moves the document under the window, so the scroll position is added: window x 40
  // with scrollX 200 is document x 240.
  int32_t sx = fe ? fe->scrollX : 0, sy = fe ? fe->scrollY : 0;
  int32_t ex = 0, ey = 0;
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease: ex = event->xbutton.x, ey = event->xbutton.y; break;
    case KeyPress:
    case KeyRelease: ex = event->xkey.x, ey = event->xkey.y; break;
    case MotionNotify: ex = event->xmotion.x, ey = event->xmotion.y; break;
    // The type is reported and the view's scrolled origin is returned, since the window position
    // stays 0, 0.
    default: fprintf(stderr, "fe_EventLOCoords(): unknown XEvent type %d\n", event->type);
  }
  *x = ex + sx;
  *y = ey + sy;
}

void fe_EventRecordFromX(ViewContext* context, XEvent* event, int action, String* params, Cardinal count,
                         fe_EventRecord* out) {
  *out = fe_EventRecord{};
  out->action = action;
  if (event) {
    out->type = event->type;
    switch (event->type) {
      case ButtonPress:
      case ButtonRelease:
        out->x = event->xbutton.x, out->y = event->xbutton.y;
        out->rootX = event->xbutton.x_root, out->rootY = event->xbutton.y_root;
        // word5 depends on the kind of event: the root window for buttons, the modifier state for
        // keys. Check the type before reading it.
        out->word5 = event->xbutton.root;
        out->time = event->xbutton.time;
        break;
      case KeyPress:
      case KeyRelease:
        out->x = event->xkey.x, out->y = event->xkey.y;
        out->rootX = event->xkey.x_root, out->rootY = event->xkey.y_root;
        out->word5 = event->xkey.state;
        out->word6 = event->xkey.keycode;
        out->time = event->xkey.time;
        break;
      // Motion fills in positions only; the time keeps its initial value.
      case MotionNotify:
        out->x = event->xmotion.x, out->y = event->xmotion.y;
        out->rootX = event->xmotion.x_root, out->rootY = event->xmotion.y_root;
        break;
      default: break;
    }
    if (FrontEndViewData* fe = Fe(context)) {
      // The difference is where the window lies on the root: root x 500 for window x 120 gives
      // 380.
      fe->eventOffsetX = out->rootX - out->x;
      fe->eventOffsetY = out->rootY - out->y;
    }
  }
  // Only ActivateLink takes parameters; those of other actions are ignored. An unknown parameter
  // is reported on stderr, and the click goes on with the record's initial setting.
  if (action != FE_ACT_ACTIVATE) return;
  const char* program = program_invocation_short_name;
  if (count == 0) {
    out->parameter = FE_PARAM_NONE;
  } else if (count == 1 && !strcmp(params[0], "new-window")) {
    out->parameter = FE_PARAM_NEW_WINDOW;
  } else if (count == 1 && !strcmp(params[0], "save-only")) {
    out->parameter = FE_PARAM_SAVE_ONLY;
  } else if (count <= 2) {
    fprintf(stderr, "%s: unknown parameter (%s) to ActivateLinkAction()\n", program, params[0]);
  } else {
    fprintf(stderr, "%s: too many args (%d) to ActivateLinkAction()\n", program, static_cast<int>(count));
  }
}

int32_t fe_ScriptModifiers(unsigned int state) {
  // Turns X's modifier mask into the bits scripts read, which are numbered differently: Shift with
  // Control gives 4 + 2 = 6. Caps Lock is left out, and Mod2 to Mod5 share one bit.
  int32_t m = 0;
  if (state & ShiftMask) m |= 4;
  if (state & ControlMask) m |= 2;
  if (state & Mod1Mask) m |= 1;
  if (state & (Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask)) m |= 8;
  return m;
}

void fe_AddDocumentActions(XtAppContext app) {
  // Remembers the last application context served, so calling this for every new view adds the
  // table once.
  static XtAppContext done = nullptr;
  if (!app || done == app) return;
  done = app;
  XtAppAddActions(app, kActions, XtNumber(kActions));
}

// ---- Default actions ----

static int LayerEventDefaultSlot(ViewContext* context, LYR_Layer* layer, LYR_Event* event) {
  // The default needs the front-end record to know which action it stands for. Without one it
  // returns 0, not handled.
  fe_EventRecord* r = RecordOf(event);
  if (!context || !r) return 0;
  switch (r->action) {
    case FE_ACT_ARM: fe_ArmLinkAt(context, layer, event); return 1;
    case FE_ACT_ACTIVATE: fe_ActivateLinkAt(context, layer, event); return 1;
    case FE_ACT_TRACK: fe_TrackArmedLink(context, layer, event); return 1;
    case FE_ACT_DESCRIBE: fe_DescribeLinkAt(context, layer, event); return 1;
    case FE_ACT_EXTEND: {
      int32_t x, y;
      // Extends from the point where the last press started the selection. X ownership is taken
      // only if something is selected, and a pending save of the next link is called off.
      DocPoint(layer, event, &x, &y);
      LO_ExtendSelection(context, x, y);
      fe_EventRecord* r = RecordOf(event);
      if (LO_HaveSelection(context)) fe_OwnDocumentSelection(context, r ? r->time : CurrentTime, false);
      CancelSaveNextLink(context);
      return 1;
    }
    case FE_ACT_POPUP_RELEASE: return 1;
    default: return 0;
  }
}

void fe_ArmLinkAt(ViewContext* c, LYR_Layer* layer, LYR_Event* e) {
  int32_t x, y;
  DocPoint(layer, e, &x, &y);
  // The capture sends the later motion and release to this layer even if the pointer leaves it.
  // fe_ActivateLinkAt ends it.
  if (c->compositor) LYR_SetMouseCapture(c->compositor, layer);
  LO_Item* element = LinkElementAt(c, x, y, layer);
  // Every press starts a new selection at the point.
  fe_EventRecord* r = RecordOf(e);
  // The old selection is given up before the new one starts, so nothing that belonged to it stays
  // owned.
  fe_DisownViewSelection(c, r ? r->time : 0, false);
  LO_StartSelection(c, x, y, layer);
  gLink.armX = x;
  gLink.armY = y;
  // A new press clears the drag mark left by the last one; otherwise no later click could follow a
  // link.
  gLink.moved = false;
  // Null is passed on purpose: the link armed before may belong to another view, and its own
  // stored context must be used to draw it normal.
  Unhighlight(nullptr);
  Forget();
  if (element) {
    gLink.context = c;
    gLink.armed = element;
    // Kept so that DropStaleArmed can tell when the view has moved on to another document.
    gLink.armedDocument = c->documentId;
    gLink.highlighted = true;
    LO_FlashLink(c, element, 1);
  } else {
    // A press beside any link answers the request to save the next link with a no.
    CancelSaveNextLink(c);
  }
}

void fe_DisarmLink(ViewContext* c, XEvent* event) {
  StopAutoScroll();
  // The selection must be ended before it is asked for: only a finished, non-empty one is offered
  // to other X clients, stamped with the release time if there is one.
  LO_EndSelection(c);
  if (LO_HaveSelection(c))
    fe_OwnDocumentSelection(c, event && event->type == ButtonRelease ? event->xbutton.time : CurrentTime, false);
  Unhighlight(c);
  Forget();
}

void fe_TrackArmedLink(ViewContext* c, LYR_Layer* layer, LYR_Event* e) {
  int32_t x, y;
  DocPoint(layer, e, &x, &y);
  LO_Item* element = LinkElementAt(c, x, y, layer);
  // Has to come before the armed element is compared or flashed below.
  DropStaleArmed(c);
  // Addresses are compared as pointers, not as text. Two pieces of one link share an anchor and so
  // count as the same link, even if they are different elements.
  bool sameLink = element && gLink.armed && fe_LinkTextAt(c, element, x, y) == fe_LinkTextAt(c, gLink.armed, x, y);
  FrontEndViewData* fe = Fe(c);
  // Small shakes of the hand are still a click: with a limit of 5 and a press at x 100, 105 is no
  // drag and 106 is one. Either axis is enough.
  int32_t h = fe ? fe->hysteresis : 5;
  if (!gLink.moved && (x - gLink.armX > h || gLink.armX - x > h || y - gLink.armY > h || gLink.armY - y > h))
    gLink.moved = true;
  // From here on the gesture is a text selection. The link is forgotten, so the release will not
  // follow it. During loading this is skipped and only the highlight below is kept up.
  if (gLink.moved && !Loading(c)) {
    Unhighlight(c);
    Forget();
    fe_SetDocumentCursor(c, false);
    LO_ExtendSelection(c, x, y);
    fe_EventRecord* r = RecordOf(e);
    // Window coordinates are needed to see whether the pointer left the view; the document point
    // has the scroll added. With a visible width of 600, x -3 gives -1, 300 gives 0 and 610 gives
    // 1.
    int32_t wx = r ? r->x : 0, wy = r ? r->y : 0;
    gLink.dirX = wx < 0 ? -1 : (fe && wx > fe->visibleWidth ? 1 : 0);
    gLink.dirY = wy < 0 ? -1 : (fe && wy > fe->visibleHeight ? 1 : 0);
    if (gLink.dirX || gLink.dirY) {
      // A pending step picks up the new direction by itself, so a timer is added only if none
      // runs.
      if (!gLink.scrollTimer && Area(c))
        gLink.scrollTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(Area(c)), 10, AutoScrollStep, c);
    } else {
      StopAutoScroll();
    }
    return;
  }
  // Sliding off the link removes the highlight but keeps the link armed, so coming back highlights
  // it again.
  if (gLink.armed) {
    if (sameLink && !gLink.highlighted) {
      LO_FlashLink(c, gLink.armed, 1);
      gLink.highlighted = true;
    } else if (!sameLink && gLink.highlighted) {
      Unhighlight(c);
    }
  }
}

void fe_ActivateLinkAt(ViewContext* c, LYR_Layer* layer, LYR_Event* e) {
  int32_t x, y;
  DocPoint(layer, e, &x, &y);
  // Ends the capture set at the press before anything else can return early.
  if (c->compositor) LYR_SetMouseCapture(c->compositor, nullptr);
  LO_Item* element = LinkElementAt(c, x, y, layer);
  fe_EventRecord* r = RecordOf(e);
  bool save = r && r->parameter == FE_PARAM_SAVE_ONLY;
  bool newWindow = r && r->parameter == FE_PARAM_NEW_WINDOW;
  FrontEndViewData* fe = Fe(c);
  if (fe && fe->saveNextLink) {
    // The request to save serves one click. It is cleared before the cursor is chosen again, or
    // the crosshair would stay.
    fe->saveNextLink = 0;
    save = true;
  }
  fe_SetDocumentCursor(c, false);
  DropStaleArmed(c);
  // A click needs the release on the element that was pressed, no drag and no selection. With
  // nothing armed the element under the pointer is enough. The armed link stays highlighted here
  // until ClickDone has the scripts' answer.
  if (!LO_HaveSelection(c) && !Loading(c) && element && (element == gLink.armed || !gLink.armed) && !gLink.moved) {
    PostLinkClick(c, element, save, newWindow, layer, e, x, y);
    return;
  }
  // Read before fe_DisarmLink, which ends the selection; the test for button 2 below needs to know
  // what there was at the release.
  bool selection = LO_HaveSelection(c);
  // fe_DisarmLink reads its time from an X event, so a minimal release is made up to carry the
  // recorded one.
  XEvent release{};
  release.xbutton.type = ButtonRelease;
  release.xbutton.time = r ? r->time : CurrentTime;
  fe_DisarmLink(c, &release);
  // Button 2 over plain text loads the primary selection as an address.
  if (!element && !selection && r && r->type == ButtonRelease && e->which == 2 && c->type == VC_Browser) fe_PasteURL(c);
}

void fe_DescribeLinkAt(ViewContext* c, LYR_Layer* layer, LYR_Event* e) {
  int32_t x, y;
  DocPoint(layer, e, &x, &y);
  // An image's alternative text shows as a tip once the pointer rests.
  LO_Item* under = LO_HitTestElement(c, x, y, layer);
  bool image = under && under->type == LO_IMAGE;
  fe_TrackDocumentTip(c, layer, x, y, image ? 1 : 2, image ? under->image.altText : nullptr);
  LO_Item* element = LinkElementAt(c, x, y, layer);
  LO_LinkRecord* anchor = AnchorAt(c, element, x, y);
  LO_LinkRecord* described = DescribedAnchor(c);
  // Most moves stay on one link and end here. Element and anchor are both compared because an
  // image with a map has many links: moving between its areas changes the anchor but not the
  // element.
  if (element && element == gLink.described && anchor == described && c == gLink.describedContext) return;
  // The old link hears mouse-out before the new one hears mouse-over, and in the view where it was
  // described. DescribedAnchor has already ruled out a link whose document went.
  if (described && anchor != described) PostLinkEvent(gLink.describedContext, kMouseOutEvent, described);
  if (!Loading(c) && anchor != described) {
    if (anchor) {
      PostLinkEvent(c, kMouseOverEvent, anchor);
      // While loading, the status line is left to the progress messages.
      ShowStatus(c, fe_LinkTextAt(c, element, x, y));
    } else {
      ShowStatus(c, "");
    }
  }
  gLink.describedContext = c;
  gLink.described = element;
  gLink.describedAnchor = anchor;
  gLink.describedDocument = c->documentId;
  fe_SetDocumentCursor(c, element != nullptr);
}

// Null means no link here, while an empty string means a link without an address to show.
// LinkElementAt, the status line and the comparison in fe_TrackArmedLink depend on that
// difference.
const char* fe_LinkTextAt(ViewContext* c, LO_Item* element, int32_t x, int32_t y) {
  if (!element) return nullptr;
  if (element->type == LO_TEXT) return element->text.anchor ? element->text.anchor->address : nullptr;
  if (element->type != LO_IMAGE) return nullptr;
  const LO_ImageElement& im = element->image;
  // A placeholder answers with the image's own address over its icon and with the link's address
  // over its text, the same split RequestFor makes for the click.
  if (im.isIcon && im.iconNumber == kDelayedImageIcon && !RightOfIcon(c, element, x)) return im.address;
  if (im.dataFlags & LO_IMG_FORM_BUTTON) return "";
  LO_LinkRecord* anchor = AnchorAt(c, element, x, y);
  return anchor ? anchor->address : nullptr;
}

void fe_SetDocumentCursor(ViewContext* c, bool overLink) {
  FrontEndViewData* fe = Fe(c);
  Widget area = Area(c);
  // A cursor can be set only on a window that exists, so an unrealized view is skipped.
  if (!fe || !area || !XtWindow(area)) return;
  Display* d = XtDisplay(area);
  // The link cursor marks whether the whole set has been looked up, so the four are filled in
  // together.
  if (!fe->linkCursor) {
    fe->linkCursor = VorSharedCursor(area, "hand2");
    fe->busyCursor = VorSharedCursor(area, "watch");
    fe->saveNextLinkCursor = fe->linkCursor;
    fe->saveNextNonlinkCursor = VorSharedCursor(area, "crosshair");
  }
  // Saving the next link comes before loading, and loading before the link cursor. None makes X
  // show the parent window's cursor.
  Cursor cursor = None;
  if (fe->saveNextLink) cursor = overLink ? fe->saveNextLinkCursor : fe->saveNextNonlinkCursor;
  else if (Loading(c)) cursor = fe->busyCursor;
  else if (overLink) cursor = fe->linkCursor;
  XDefineCursor(d, XtWindow(area), cursor);
}

// Returns whether the key was already down, so a caller can tell a repeated press from the first
// one.
bool fe_SetKeyDown(KeySym key) {
  // Symbols above 16 bits, such as the XF86 media keys, have no bit in the set and are always
  // reported as not down.
  if (key > 65535) return false;
  bool old = KeysDown().test(key);
  KeysDown().set(key);
  return old;
}

// Returns whether the key had been marked down, so a release without a recorded press gives false.
bool fe_ClearKeyDown(KeySym key) {
  if (key > 65535) return false;
  bool old = KeysDown().test(key);
  KeysDown().reset(key);
  return old;
}

LO_Item* fe_ArmedLink() { return gLink.armed; }

void fe_InstallLayerEventSlots() {
  FE_DocViewOps ops = {};
  // This makes LayerEventDefaultSlot the handler for events the layers leave over. The other slots
  // of the table passed on are empty.
  ops.layerEventDefault = LayerEventDefaultSlot;
  FE_InstallDocViewOps(ops);
}
