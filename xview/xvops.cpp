// The X ViewContextOps table of document views, and the slots that are
// about the view as a whole: a new document, the window title, the
// background colour, clearing and erasing. Progress, status and prompts go
// to the window's frame and the dialogs; form widgets, plug-in and applet
// windows have their own files.
#include "xview/xvops.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>

#include "history/ghist.h"
#include "layout/layout.h"
#include "layout/lyrcomp.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/fehistory.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "xview/xvcolor.h"
#include "xview/xvdraw.h"
#include "xview/xvint.h"
#include "xview/xvscroll.h"
#include "xview/xvslots.h"

namespace {

// Carries out layout's requests on one document view through a positional table of callbacks,
// kXOps, which fe_RegisterViewContextOps publishes under the name "browser". Many slots only check
// for null or adapt arguments before handing over to the frame, dialog or form code; those here
// that do real work start a document, paint backgrounds and set the title. They meet in the view's
// feData: StartDocumentView resets colours, scroll origin and pending title there, SetDrawable
// chooses the drawable, and ClearView and EraseBackground then paint into that drawable with the
// stored background pixel. The title path runs from SetTitle through fe_SetContextTitle, which
// picks a name, wraps it for the window type and gives it to the window manager's shell.
Widget W(_WidgetRec* w) { return reinterpret_cast<Widget>(w); }

// Climbs from the view's shell to the enclosing application shell, because the shell stored in
// feData may be nested inside another window. Returns null when there is no such shell; otherwise
// the result is whatever FE_NewWindowContext gives.
ViewContext* OpenDocWindow(ViewContext* c, URLRecord* url) {
  if (!c || !c->feData || !c->feData->shell) return nullptr;
  Widget w = W(c->feData->shell);
  while (w && !XtIsApplicationShell(w)) w = XtParent(w);
  // Xt destroys widgets in two phases, so a shell can still be reachable here while its
  // destruction is already under way.
  if (!w || w->core.being_destroyed) return nullptr;
  return FE_NewWindowContext(c, url, nullptr, nullptr);
}

// Only mode 1 has an effect. The backing record is marked stale before the checks, so that happens
// even when the shell is unmanaged or there is no drawable to fill.
void ClearView(ViewContext* c, int mode) {
  if (mode == 1) fe_ForgetBackingPicture(c);
  if (!c || !c->feData || !c->feData->shell || !XtIsManaged(W(c->feData->shell))) return;
  FrontEndViewData* fe = c->feData;
  if (mode != 1 || !fe->drawable) return;
  Widget top = W(fe->shell);
  XGCValues v;
  // Only the foreground is named in the GC mask; the other fields merely get a fixed filler and
  // must not be read as settings.
  memset(&v, 0xff, sizeof v);
  v.foreground = fe->backgroundPixel;
  GC gc = fe_LookupGCInCache(XtDisplay(top), fe->drawable->xDrawable, GCForeground, &v, fe->drawable->clipRegion);
  XFillRectangle(XtDisplay(top), fe->drawable->xDrawable, gc, 0, 0, 2 * top->core.width, 2 * top->core.height);
}

// Keeps four copies of the background in step: the RGB bytes and pixel in feData, the colour used
// for transparency, the X window's background and the widget's resource. The pixel must be
// computed first, since the later steps all use it.
void SetBackgroundColor(ViewContext* c, uint8_t r, uint8_t g, uint8_t b) {
  if (!c || !c->feData || !c->feData->drawingArea) return;
  FrontEndViewData* fe = c->feData;
  fe->bgRed = r;
  fe->bgGreen = g;
  fe->bgBlue = b;
  fe->backgroundPixel = fe_ContextPixelForRGB(c, r, g, b);
  fe_SetTransparentColor(c, r, g, b, fe->backgroundPixel);
  Widget area = W(fe->drawingArea);
  // The X window exists only once the widget is realized. Changing its background does not repaint
  // what is already on screen; that takes a later clear or drawing.
  if (XtWindow(area)) XSetWindowBackground(XtDisplay(area), XtWindow(area), fe->backgroundPixel);
  XtVaSetValues(area, XmNbackground, fe->backgroundPixel, nullptr);
}

// Fills a rectangle given in document coordinates. A null colour means the view's background;
// otherwise it points to three bytes, red, green, blue.
void EraseBackground(ViewContext* c, int, int32_t x, int32_t y, uint32_t width, uint32_t height, void* color) {
  if (!c || !c->feData || !c->feData->drawable || !c->feData->shell || width == 0 || height == 0) return;
  FrontEndViewData* fe = c->feData;
  XGCValues v;
  memset(&v, 0xff, sizeof v);
  auto* rgb = static_cast<const uint8_t*>(color);
  v.foreground = rgb ? fe_ContextPixelForRGB(c, rgb[0], rgb[1], rgb[2]) : fe->backgroundPixel;
  Display* d = XtDisplay(W(fe->shell));
  GC gc = fe_LookupGCInCache(d, fe->drawable->xDrawable, GCForeground, &v, fe->drawable->clipRegion);
  // Document to drawable: subtract the scroll offset, add the drawable's origin. With scrollY 480
  // and yOrigin 0, a rectangle at y 500 is filled at y 20.
  XFillRectangle(d, fe->drawable->xDrawable, gc, x - fe->scrollX + fe->drawable->xOrigin,
                 y - fe->scrollY + fe->drawable->yOrigin, width, height);
}

// Makes the surface's owner record the target of later drawing. A null surface means back to the
// compositor's window surface; with no compositor or window the current drawable stays as it was.
void SetDrawable(ViewContext* c, void* surface) {
  if (!c || !c->feData) return;
  if (surface) {
    c->feData->drawable = static_cast<fe_Drawable*>(LYR_SurfaceOwnerData(static_cast<LYR_Surface*>(surface)));
  } else if (c->compositor && c->compositor->window) {
    c->feData->drawable = static_cast<fe_Drawable*>(LYR_SurfaceOwnerData(c->compositor->window));
  }
}

void DocumentLaidOut(ViewContext* c) {
  if (!c || !c->feData) return;
  c->feData->lastScrollRefresh = 0;
  // Applies the unchanged offsets again, now that the document has been laid out.
  fe_SetScrollOrigin(c, c->feData->scrollX, c->feData->scrollY);
  // A written document ends without a load that ends.
  fe_RunOwedRelayoutSoon(c);
}

// Turns no-break spaces (byte 160) into plain spaces in the caller's own buffer and returns the
// same pointer. The length does not change. Text whose charset has any of the bits 0x700 set is
// left alone, as a byte of 160 is not rewritten there.
char* AdjustText(ViewContext*, int16_t charset, char* text) {
  if (!text || (charset & 0x700)) return text;
  for (char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) == 160) *p = ' ';
  return text;
}

// The environment is read at the first document start that gets that far; later changes to the
// variable are not noticed.
bool g_clearViewRead = false;
bool g_clearViewOn = false;

// Resets the view for a new document and reports the room layout may use. Width and height are
// outputs; the margins are read as well, 0 asking for the default. If the sizing widget is missing
// or has a zero side, it returns after the colour reset, leaving the outputs, title, history and
// scroll position untouched.
void StartDocumentView(ViewContext* c, URLRecord* url, int32_t* width, int32_t* height, int32_t* marginWidth,
                       int32_t* marginHeight) {
  if (!c || !c->feData) return;
  FrontEndViewData* fe = c->feData;
  // The frame cells of the document that went (layout kept what they show).
  fe_DisposeGridCells(c);
  // The old document's colours go before SetBackgroundColor asks for the new background pixel, so
  // the release cannot take the new one with it.
  fe_FreeDocumentColors(c);
  fe->imagesDelayed = 0;
  fe->backgroundTile = 0;
  XColor bg{};
  bg.pixel = fe->defaultBackground;
  fe_QueryPixelColor(c, &bg);
  // X colour components have 16 bits and the view keeps 8, so the high byte is used: 0xC0C0
  // becomes 0xC0.
  SetBackgroundColor(c, bg.red >> 8, bg.green >> 8, bg.blue >> 8);
  // The old document's picture must not come back from the backing pixmap
  // where the new one paints no background of its own.
  fe_ForgetBackingPicture(c);

  // A frame cell is measured by its drawing area, a whole window by its scroller.
  Widget sized = W(c->isGridCell ? fe->drawingArea : fe->scroller);
  if (!sized) return;
  int w = sized->core.width, h = sized->core.height;
  if (w == 0 || h == 0) return;
  Widget area = W(fe->drawingArea);
  // Paints with the window background set a few lines up, so it has to follow SetBackgroundColor.
  // False means that no Expose events are generated.
  if (area && XtWindow(area))
    XClearArea(XtDisplay(area), XtWindow(area), 0, 0, fe->visibleWidth, fe->visibleHeight, False);
  // Room for both scroll bars is set aside unless this is a frame cell with scrolling mode 0. A
  // 600 pixel wide scroller with a 15 pixel bar gives 600 - 15 - 2 = 583.
  if (!(c->isGridCell && fe->scrollingMode == 0)) {
    w -= fe->vScrollWidth;
    h -= fe->hScrollHeight;
  }
  w -= 2;
  if (width) *width = w;
  if (height) *height = h;
  int32_t defaultW = 0, defaultH = 0;
  fe_DefaultMargins(c, &defaultW, &defaultH);
  if (marginWidth) {
    if (*marginWidth == 0) *marginWidth = defaultW;
    // The cap keeps two margins from using up the width: at 583 a margin is at most 290, which
    // leaves 3 pixels between them.
    if (*marginWidth > w / 2 - 1) *marginWidth = w / 2 - 1;
  }
  if (marginHeight) {
    if (*marginHeight == 0) *marginHeight = defaultH;
    if (*marginHeight > h / 2 - 1) *marginHeight = h / 2 - 1;
  }
  free(c->title);
  c->title = nullptr;
  // resizeRelayout suppresses the loading announcement for one start only; it is cleared right
  // after, so the next load is announced again.
  if (!c->isGridCell && !fe->resizeRelayout) fe_AnnounceURLLoading(c, url);
  fe->resizeRelayout = 0;
  if (url && url->address) {
    // A window records the load through fe_HistoryAfterLoad, while a frame cell pushes an entry
    // onto its own session history.
    if (!c->isGridCell) fe_HistoryAfterLoad(c, url, nullptr);
    else if (HistoryEntry* entry = SHL_EntryFromURL(c, url, "")) SHL_PushEntry(c, entry);
  }
  free(c->defaultStatus);
  c->defaultStatus = nullptr;
  if (!g_clearViewRead) {
    g_clearViewRead = true;
    g_clearViewOn = getenv("VELLUMO_84134_CLEAR_VIEW_ENABLE") != nullptr;
  }
  if (g_clearViewOn) ClearView(c, 1);
  fe_SetScrollOrigin(c, 0, 0);
  // Frame cells may be nested, so the walk goes on to the outermost context, and that one is
  // promoted.
  ViewContext* top = c;
  while (top->isGridCell && top->gridParent) top = top->gridParent;
  fe_PromoteContext(top);
}

// ---- Least answers of slots whose parts are not built yet ----

int CreateForm(ViewContext* c, LO_Item* e) { return fe_formSlots ? fe_formSlots->create(c, e) : -1; }
void ReadForm(ViewContext* c, LO_Item* e, int destroy) {
  if (fe_formSlots) fe_formSlots->read(c, e, destroy);
}
void ResetForm(ViewContext* c, LO_Item* e) {
  if (fe_formSlots) fe_formSlots->reset(c, e);
}
void ToggleForm(ViewContext* c, LO_Item* e, int state) {
  if (fe_formSlots) fe_formSlots->toggle(c, e, state);
}
void ArmForm(ViewContext* c, LO_Item* e) {
  if (fe_formSlots) fe_formSlots->arm(c, e);
}
void DrawForm(ViewContext* c, int loc, LO_Item* e) {
  if (fe_formSlots) fe_formSlots->draw(c, loc, e);
}
void DrawNoOp(ViewContext*, int, LO_Item*) {}
void NoOp(ViewContext*) {}
// Contexts of type VC_Biff drop the message; a null context is still passed on.
void Alert(ViewContext* c, const char* text) {
  if (c && c->type == VC_Biff) return;
  FE_ShowAlert(c, text);
}
int FancyFtp(ViewContext* c) { return c && c->feData ? c->feData->fancyFtp : 0; }
int Zero(ViewContext*) { return 0; }
// Without a context the answer is 0 and nobody is asked.
int Confirm(ViewContext* c, const char* text) { return c && FE_Confirm(c, text) ? 1 : 0; }
// Progress, status and the stop state belong to the window's frame.
void Percent(ViewContext* c, int32_t percent) { fe_SetProgressPercentSlot(c, percent); }
void Progress(ViewContext* c, const char* text) { fe_ShowFrameStatus(c, text); }
void BeginGraph(ViewContext* c, URLRecord* u, int32_t length) { fe_BeginTransferSlot(c, u, length); }
void EndGraph(ViewContext* c, URLRecord* u, int32_t status, int32_t length) {
  fe_EndTransferSlot(c, u, status, length);
}
void UpdateGraph(ViewContext* c, URLRecord* u, int32_t soFar, int32_t bytes, int32_t total) {
  fe_UpdateTransferSlot(c, u, soFar, bytes, total);
}
int StopButton(ViewContext* c) { return fe_UpdateStopButtonSlot(c); }
void AllDone(ViewContext* c) { fe_AllTransfersCompleteSlot(c); }
char* AskText(ViewContext* c, const char* prompt, const char* value) { return fe_AskText(c, "prompt", prompt, value); }
char* AskTitled(ViewContext* c, const char* name, const char* prompt, const char* value) {
  return fe_AskText(c, name, prompt, value);
}
int AskUser(ViewContext* c, const char* prompt, char** user, char** password) {
  return fe_AskUserAndPassword(c, prompt, user, password) ? 1 : 0;
}
char* AskPassword(ViewContext* c, const char* prompt) { return fe_AskPassword(c, prompt); }
void SetTitle(ViewContext* c, const char* title) { fe_SetContextTitle(c, title); }
void RaiseBusy(ViewContext*) { fe_RaiseNetBusy(); }
void LowerBusy(ViewContext*) { fe_LowerNetBusy(); }

}  // namespace

const fe_FormSlotTable* fe_formSlots = nullptr;

namespace {

// The entries are matched to ViewContextOps by position alone. Neighbours of the same signature,
// such as RaiseBusy and LowerBusy, could be swapped without a compile error, so a new slot must go
// in at the same place in both.
const ViewContextOps kXOps = {
    OpenDocWindow,         // 0
    StartDocumentView,     // 1
    SetTitle,              // 2
    DocumentLaidOut,       // 3
    AdjustText,            // 4
    fe_MeasureTextSlot,    // 5
    fe_SizeEmbedSlot,      // 6
    fe_SizeJavaAppSlot,    // 7
    CreateForm,            // 8
    ReadForm,              // 9
    ResetForm,             // 10
    ToggleForm,            // 11
    fe_FreeEmbedSlot,      // 12
    fe_FreeJavaAppSlot,    // 13
    fe_HideJavaAppSlot,    // 14
    fe_FreeEdgeSlot,       // 15
    ArmForm,               // 16
    fe_DrawTextRangeSlot,  // 17
    fe_DrawTextSlot,       // 18
    fe_DrawEmbedSlot,      // 19
    fe_DrawJavaAppSlot,    // 20
    fe_DrawEdgeSlot,       // 21
    fe_DrawTableSlot,      // 22
    fe_DrawCellSlot,       // 23
    fe_DrawSubDocSlot,     // 24
    fe_DrawLineFeedSlot,   // 25
    fe_DrawRuleSlot,       // 26
    fe_DrawBulletSlot,     // 27
    DrawForm,              // 28
    fe_DrawBorderSlot,     // 29
    fe_DrawFeedbackSlot,   // 30
    ClearView,             // 31
    fe_SetDocDimension,    // 32
    fe_SetDocPosition,     // 33
    fe_GetDocPosition,     // 34
    NoOp,                  // 35 beginPreformatted
    NoOp,                  // 36 endPreformatted
    Percent,               // 37
    SetBackgroundColor,    // 38
    Progress,              // 39
    Alert,                 // 40
    RaiseBusy,             // 41
    LowerBusy,             // 42
    BeginGraph,            // 43
    EndGraph,              // 44
    UpdateGraph,           // 45
    FancyFtp,              // 46
    Zero,                  // 47
    Zero,                  // 48
    Zero,                  // 49
    Confirm,               // 50
    AskText,               // 51
    AskTitled,             // 52
    AskUser,               // 53
    AskPassword,           // 54
    StopButton,            // 55
    AllDone,               // 56
    EraseBackground,       // 57
    SetDrawable,           // 58
    fe_GetTextFrameSlot,   // 59
    NoOp,                  // 60
    DrawNoOp,              // 61
};

}  // namespace

// Accepts a null context, and does nothing when the compositor, its backing surface or that
// surface's record is missing, so callers need not check first.
void fe_ForgetBackingPicture(ViewContext* c) {
  LYR_Surface* backing = c && c->compositor ? c->compositor->backing : nullptr;
  if (auto* record = backing ? static_cast<fe_Drawable*>(LYR_SurfaceOwnerData(backing)) : nullptr)
    record->generation = -1;
}

const ViewContextOps* fe_GetContextFuncTable() { return &kXOps; }

void fe_RegisterViewContextOps() { FE_RegisterContextOps("browser", &kXOps); }

// The layout is destroyed even for a context without feData; the colours are released after it.
void fe_DiscardViewDocument(ViewContext* context) {
  if (!context) return;
  LO_DestroyDocumentLayout(context);
  if (context->feData) {
    fe_FreeDocumentColors(context);
  }
}

// Chooses a name in three steps: a real title, the last segment of the address, then the
// "untitled" text. A title that equals the "untitled" text in any case counts as none, which gives
// the address its chance. Names taken from a title or address are cut to 200 bytes.
void fe_TitleFallbackName(const char* title, const char* address, char* buffer, int size) {
  // Resources may rename "Untitled" and its address.
  const char* untitled = FE_MessageText(kMsgUntitled);
  const char* untitledAddress = FE_MessageText(kMsgUntitledFileUrl);
  if (title && *title && strcasecmp(title, untitled) != 0) {
    PR_PrintfInto(buffer, size, "%.200s", title);
    return;
  }
  // A javascript: address has no path: what follows its last "/" is a
  // piece of the script.
  if (address && *address && strcmp(address, untitledAddress) != 0 && strncasecmp(address, "javascript:", 11) != 0) {
    // Trailing slashes are dropped before the last segment is sought: "/docs/guide/" gives
    // "guide". An address made only of slashes leaves an empty segment and falls through to the
    // "untitled" text.
    const char* end = address + strlen(address);
    while (end > address && end[-1] == '/') --end;
    const char* slash = end;
    while (slash > address && slash[-1] != '/') --slash;
    if (end > slash) {
      int n = static_cast<int>(end - slash);
      // The segment may be followed by the dropped slashes instead of a terminator, so the
      // precision bounds the copy.
      PR_PrintfInto(buffer, size, "%.*s", n > 200 ? 200 : n, slash);
      return;
    }
  }
  PR_PrintfInto(buffer, size, "%s", untitled);
}

// The context must not be null. The 900 byte limit leaves room for the prefix in the caller's 1024
// byte buffer: the longest prefix is 28 characters, so at most 928 plus the terminator. The plain
// %s formats depend on size alone.
void fe_WindowTitleText(ViewContext* context, const char* name, char* buffer, int size) {
  const char* format;
  switch (context->type) {
    case VC_Mail: format = "Corvanis Mail & Newsgroups: %.900s"; break;
    case VC_News: format = "Corvanis Newsgroups: %.900s"; break;
    case VC_Compose: format = "Compose: %s"; break;
    case VC_Bookmarks:
    case VC_AddressBook:
    case VC_History: format = "%s"; break;
    case VC_Editor: format = "Corvanis Pagesmith: %.900s"; break;
    default: format = "Corvanis: %.900s"; break;
  }
  PR_PrintfInto(buffer, size, format, name);
}

// Download contexts and frame cells are ignored: a cell has no window title of its own. The others
// need a window manager shell above their widget, since the title is set as a resource there.
void fe_SetContextTitle(ViewContext* context, const char* title) {
  if (!context || context->type == VC_Download || !context->feData || !context->feData->shell || context->isGridCell)
    return;
  Widget shell = W(context->feData->shell);
  while (shell && !XtIsWMShell(shell)) shell = XtParent(shell);
  if (!shell) return;
  char name[1024];
  // A message being composed takes its title from the subject and leaves the session history
  // alone.
  if (context->type == VC_Compose) {
    free(context->title);
    context->title = title ? strdup(title) : nullptr;
    PR_PrintfInto(name, sizeof name, "%.200s", title && *title ? title : "(no subject)");
  } else {
    HistoryEntry* entry = SHL_CurrentEntry(&context->history);
    const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
    SHL_SetCurrentTitle(&context->history, title);
    // The entry was listed untitled when its load began: without an address
    // this only refreshes the window's history views.
    fe_HistoryAfterLoad(context, nullptr, nullptr);
    free(context->title);
    context->title = title ? strdup(title) : nullptr;
    const char* shown = title;
    // An untitled editor page passes its address as the title, so the whole address is shown, up
    // to 200 bytes, and not just its last segment. With no address either, the "untitled" text
    // appears.
    if (context->type == VC_Editor && (!title || !*title)) shown = address;
    fe_TitleFallbackName(shown, address, name, sizeof name);
  }
  // The folder window keeps its own title.
  if (context->type == VC_Mail &&
      (strcmp(XtName(shell), "MailFolder") == 0 || strcmp(XtClass(shell)->core_class.class_name, "MailFolder") == 0))
    return;
  char text[1024];
  fe_WindowTitleText(context, name, text, sizeof text);

  XTextProperty property{};
  bool compound = false;
  // For display charsets other than 0 and 2 the text is converted to compound text in the locale's
  // encoding. If that does not succeed fully, the unconverted text is sent as STRING.
  if (context->charset.displayCharset != 0 && context->charset.displayCharset != 2) {
    char* list[] = {text};
    compound = XmbTextListToTextProperty(XtDisplay(shell), list, 1, XCompoundTextStyle, &property) == Success;
  }
  Atom encoding = compound ? property.encoding : XA_STRING;
  const char* value = compound ? reinterpret_cast<const char*>(property.value) : text;
  // Text and encoding are set in one call, so the shell never pairs a new title with the old
  // encoding.
  XtVaSetValues(shell, XtNtitle, value, XtNtitleEncoding, encoding, nullptr);
  if (context->type == VC_Browser) XtVaSetValues(shell, XtNiconName, value, XtNiconNameEncoding, encoding, nullptr);
  // value points into the property, so it can be released only after both the title and the icon
  // name have been set.
  if (compound) XFree(property.value);
}
