// Form element widgets: every form element layout makes is shown as a Motif
// widget in the view's drawing area. The widget record hangs off the
// element's value record, so a relayout or a return through history finds
// it (or at least the value) again; the slots copy values between widgets
// and records, and the callbacks turn user actions into script events and
// their default actions (submit, reset, radio groups).
//
// Invariants: widgets are made unmanaged (or far to the left) and appear
// only when layout first draws their element; a record's widget is either
// live or null; the record goes with fe_FreeFormWidgetData.
#include "xview/xvform.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/CascadeBG.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "docscript/lkevent.h"
#include "history/ghist.h"
#include "layout/loform.h"
#include "net/nethelpers.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_str.h"
#include "xview/xvevent.h"
#include "xview/xvfont.h"
#include "xview/xvint.h"
#include "xview/xvslots.h"
#include "xview/xvtext.h"

namespace {

// Set while widgets are made again for a script's change: they show the
// current values and keep the element's size.
bool gRebuilding = false;

// The drawing area that parents the form widgets, null while the context has no frontend data;
// fe_CreateFormWidgetSlot then makes nothing.
Widget Area(ViewContext* c) { return c && c->feData ? reinterpret_cast<Widget>(c->feData->drawingArea) : nullptr; }

// Null for a null element and for one that is not a form element, so the callbacks and slots can
// pass any element and test the result once.
LO_FieldValue* ValueOf(LO_Item* e) {
  return e && e->type == LO_FORM_ELE ? static_cast<LO_FieldValue*>(e->form.value) : nullptr;
}

// The kinds whose feData holds an fe_FormData. The cast from feData rests on this test, so a new
// kind with a widget must be added here as well as in Create.
bool HasWidget(int32_t kind) {
  switch (kind) {
    case LO_FIELD_TEXT:
    case LO_FIELD_PASSWORD:
    case LO_FIELD_RADIO:
    case LO_FIELD_CHECKBOX:
    case LO_FIELD_SUBMIT:
    case LO_FIELD_RESET:
    case LO_FIELD_BUTTON:
    case LO_FIELD_SELECT_ONE:
    case LO_FIELD_SELECT_MULTIPLE:
    case LO_FIELD_TEXTAREA:
    case LO_FIELD_FILE:
    case LO_FIELD_READONLY: return true;
    default: return false;
  }
}

// Goes through HasWidget before the cast, and is null too when no record has been made yet. The
// record may exist while its widget is null, so callers test both.
fe_FormData* DataOf(LO_FieldValue* v) {
  return v && HasWidget(v->type) ? static_cast<fe_FormData*>(v->feData) : nullptr;
}

// The text widget that holds a field's text (a file field's inner one).
Widget TextWidget(fe_FormData* fd) { return fd ? (fd->textField ? fd->textField : fd->widget) : nullptr; }

// The widget placed in the drawing area.
Widget Placed(fe_FormData* fd) {
  if (!fd || !fd->widget) return nullptr;
  // Motif's scrolled list and scrolled text constructors return the inner widget, but its
  // ScrolledWindow parent is what has a place in the drawing area. Moving, sizing and destroying
  // must work on that parent.
  if (XmIsList(fd->widget) || XmIsText(fd->widget)) {
    Widget parent = XtParent(fd->widget);
    if (parent && XmIsScrolledWindow(parent)) return parent;
  }
  return fd->widget;
}

void CleanText(int charset, char* text, bool singleLine) { fe_CleanFormText(nullptr, charset, text, singleLine); }

}  // namespace

// Replaces unwanted bytes with spaces in place, so the string keeps its length and needs no new
// buffer. Null is accepted.
void fe_CleanFormText(ViewContext*, int charset, char* text, bool singleLine) {
  if (!text) return;
  // With any of the bits 0x700 set, every byte from 128 up is kept, since it may be part of a
  // longer character. Without them 128 to 160 are blanked: byte 150 becomes a space, byte 200
  // stays.
  bool multibyte = (charset & 0x700) != 0;
  for (unsigned char* c = reinterpret_cast<unsigned char*>(text); *c; ++c) {
    if (*c == '\t') continue;
    if (*c == '\n' || *c == '\r') {
      // A single-line field can't show a line break, so "a\nb" becomes "a b"; with singleLine
      // false both kinds of break stay as they are.
      if (singleLine) *c = ' ';
      continue;
    }
    if (*c >= 32 && *c <= 126) continue;
    if (*c >= 128 && (multibyte || *c >= 161)) continue;
    *c = ' ';
  }
}

namespace {

// Null gives an empty string, so the result is null only when memory runs out; the caller frees
// it.
char* Copy(const char* text) { return strdup(text ? text : ""); }

// The shown value of a single-line field: cut at the maximum length and
// cleaned.
char* ShownLine(const LO_TextFieldValue& t, const char* value, int charset) {
  char* shown = Copy(value);
  // The limit counts bytes: with maxLength 5, "abcdefg" gets its terminator at index 5 and shows
  // "abcde". A limit of 0 or less means no cut.
  if (shown && t.maxLength > 0 && static_cast<int32_t>(strlen(shown)) >= t.maxLength) shown[t.maxLength] = 0;
  CleanText(charset, shown, true);
  return shown;
}

// Shows text in either kind of Motif text widget, with the caret at the start so that a long value
// shows its beginning. Other widget classes are left alone.
void SetFieldText(Widget w, const char* text) {
  if (!w) return;
  char* copy = Copy(text);
  char* local = fe_TextToLocale(FE_DocCharsetOf(nullptr) & ~0x800, copy);
  if (XmIsTextField(w)) {
    XmTextFieldSetString(w, local);
    XmTextFieldSetInsertionPosition(w, 0);
  } else if (XmIsText(w)) {
    XmTextSetString(w, local);
    XmTextSetInsertionPosition(w, 0);
  }
  // The conversion may hand back its own argument or a new string, so the second free is made only
  // when the pointers differ.
  if (local != copy) free(local);
  free(copy);
}

// The widget's text in the window's charset, a new string (malloc).
char* ReadFieldText(Widget w) {
  char* value = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  if (!value) return strdup("");
  char* converted = fe_TextFromLocale(FE_DocCharsetOf(nullptr) & ~0x800, value);
  char* out = strdup(converted);
  if (converted != value) free(converted);
  // The string came from Motif and goes back through XtFree, while the converted one comes from
  // malloc. The copy in out is made before either is released.
  XtFree(value);
  return out;
}

// Takes ownership of text and frees the old current value, except when current is the default
// string itself, which the record still needs. Any pointer to the old current value is dead
// afterwards.
void StoreCurrent(char*& current, const char* defaultValue, char* text) {
  if (current && current != defaultValue) free(current);
  current = text;
}

// ---- Script events ----

struct Posting {
  fe_FormData* data;
};

// Posts one event for the element, or for the window when e is null. What follows from the event
// belongs in done, which gets the script's status, and not after this call, since the answer may
// come later.
void Post(ViewContext* c, LO_Item* e, uint32_t type, lk_EventCompletion done = nullptr, XEvent* x = nullptr) {
  auto* event = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  if (!event) return;
  event->type = type;
  // Only button events carry a position and a button number; for any other event, or none, these
  // fields stay zero from calloc. The values are copied out, so x need not outlive the call.
  if (x && (x->type == ButtonPress || x->type == ButtonRelease)) {
    event->which = x->xbutton.button;
    event->x = x->xbutton.x;
    event->y = x->xbutton.y;
    event->screenX = x->xbutton.x_root;
    event->screenY = x->xbutton.y_root;
    unsigned state = x->xbutton.state;
    uint32_t modifiers = 0;
    if (state & ControlMask) modifiers |= LK_CONTROL_MASK;
    if (state & ShiftMask) modifiers |= LK_SHIFT_MASK;
    if (state & Mod4Mask) modifiers |= LK_META_MASK;
    event->modifiers = modifiers;
  }
  lk_PostElementEvent(c, e, event, done, nullptr);
}

// Last step of a submission: it runs when the submit event has been answered, and any status but
// LK_EVENT_OK drops the submission. The pairs belong to this function and are freed once the load
// has been started.
void SubmitAfterSubmitEvent(ViewContext* c, LO_Item* e, uint32_t, void*, int status) {
  if (status != LK_EVENT_OK) return;
  if (LO_SubmitPairs* pairs = LO_BuildSubmission(c, e)) {
    fe_LoadSubmission(c, pairs, true);
    LO_FreeSubmission(pairs);
  }
}

// Middle step of a submit button: the click was let through, so the button's value is read and the
// submit event posted, whose completion does the loading. A script can thus stop the submission at
// the click or at the submit event.
void SubmitAfterClick(ViewContext* c, LO_Item* e, uint32_t, void*, int status) {
  if (status != LK_EVENT_OK) return;
  fe_ReadFormValueSlot(c, e, 0);
  Post(c, e, LK_SUBMIT, SubmitAfterSubmitEvent);
}

void ResetAfterClick(ViewContext* c, LO_Item* e, uint32_t, void*, int status) {
  if (status == LK_EVENT_OK) LO_ResetFormFields(c, e);
}

void ReadAfterClick(ViewContext* c, LO_Item* e, uint32_t, void*, int status) {
  if (status == LK_EVENT_OK) fe_ReadFormValueSlot(c, e, 0);
}

// Applies the radio's state again after the script has answered, since the handler may have
// changed the group in the meantime. The state is set without notification, so ToggleChanged is
// not entered a second time.
void RadioAfterClick(ViewContext* c, LO_Item* e, uint32_t, void*, int status) {
  if (status != LK_EVENT_OK) return;
  LO_RadioTurnedOn(c, e);
  if (fe_FormData* fd = DataOf(ValueOf(e))) XmToggleButtonSetState(fd->widget, True, False);
  fe_ReadFormValueSlot(c, e, 0);
}

// Entered by a user's press and by ClickFormWidgetSlot, which calls the activate callbacks with an
// event of its own. The default action is not done here but in the completion, so that the click
// handler can prevent it.
void ButtonActivated(Widget, XtPointer closure, XtPointer call) {
  auto* fd = static_cast<fe_FormData*>(closure);
  LO_FieldValue* v = ValueOf(fd->element);
  if (!v) return;
  XEvent* x = call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr;
  fe_PromoteContext(fd->context);
  lk_EventCompletion done = v->type == LO_FIELD_SUBMIT  ? SubmitAfterClick
                            : v->type == LO_FIELD_RESET ? ResetAfterClick
                                                        : ReadAfterClick;
  Post(fd->context, fd->element, LK_CLICK, done, x);
}

// Return in the only text field of a form submits it.
void TextActivated(Widget, XtPointer closure, XtPointer) {
  auto* fd = static_cast<fe_FormData*>(closure);
  fe_PromoteContext(fd->context);
  // The typed text must reach the record before the submit event goes out, because both the
  // handler and LO_BuildSubmission work from the record and not from the widget.
  fe_ReadFormValueSlot(fd->context, fd->element, 0);
  Post(fd->context, fd->element, LK_SUBMIT, SubmitAfterSubmitEvent);
}

// The value is stored before the click event is posted, so a handler that looks at the element
// finds the new state.
void ToggleChanged(Widget w, XtPointer closure, XtPointer call) {
  auto* fd = static_cast<fe_FormData*>(closure);
  LO_FieldValue* v = ValueOf(fd->element);
  if (!v) return;
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (v->type == LO_FIELD_RADIO) {
    // A radio the user turns off goes on again; one turned on turns the
    // rest of its group off.
    if (!cb->set) XmToggleButtonSetState(w, True, False);
    else LO_RadioTurnedOn(fd->context, fd->element);
    fe_ReadFormValueSlot(fd->context, fd->element, 0);
    Post(fd->context, fd->element, LK_CLICK, RadioAfterClick, cb->event);
    return;
  }
  fe_ReadFormValueSlot(fd->context, fd->element, 0);
  Post(fd->context, fd->element, LK_CLICK, nullptr, cb->event);
}

// The button that called is looked up in fd->buttons, which has the same order as the options; its
// flag becomes 1 and all the others 0. The option records are updated at once, not only at the
// next read.
void OptionChosen(Widget w, XtPointer closure, XtPointer) {
  auto* fd = static_cast<fe_FormData*>(closure);
  LO_FieldValue* v = ValueOf(fd->element);
  if (!v) return;
  for (int32_t i = 0; i < fd->optionCount; ++i) {
    bool chosen = fd->buttons[i] == w;
    fd->selected[i] = chosen;
    // The record's options may have changed in number since the menu was built, so the index is
    // checked against both counts.
    if (i < v->select.optionCount) v->select.options[i].selected = chosen;
  }
  Post(fd->context, fd->element, LK_CHANGE);
}

// Rebuilds fd->selected from scratch on each change. The option records are not touched here;
// fe_ReadFormValueSlot copies the flags over.
void ListChanged(Widget, XtPointer closure, XtPointer call) {
  auto* fd = static_cast<fe_FormData*>(closure);
  auto* cb = static_cast<XmListCallbackStruct*>(call);
  if (cb->reason == XmCR_BROWSE_SELECT) return;
  for (int32_t i = 0; i < fd->optionCount; ++i) fd->selected[i] = 0;
  if (cb->reason == XmCR_MULTIPLE_SELECT || cb->reason == XmCR_EXTENDED_SELECT) {
    for (int i = 0; i < cb->selected_item_count; ++i) {
      // Motif counts list positions from 1 and the flags count from 0, so position 3 sets
      // selected[2].
      int position = cb->selected_item_positions[i] - 1;
      if (position >= 0 && position < fd->optionCount) fd->selected[position] = 1;
    }
  } else if (cb->item_position > 0 && cb->item_position <= fd->optionCount &&
             XmListPosSelected(fd->widget, cb->item_position)) {
    // In single selection a click on the selected item turns it off, and the callback still names
    // that item. Asking the list whether it is selected keeps the flag at 0 then.
    fd->selected[cb->item_position - 1] = 1;
  }
  Post(fd->context, fd->element, LK_CHANGE);
}

const char* OptionLabel(const LO_FieldOption& o);

// Type-ahead in lists: keys typed within 499 ms of each other search on
// for an item beginning with all of them.
struct TypeAhead {
  // Which list the text was typed in; it is only compared, so a list that has since been destroyed
  // does no harm here.
  Widget list = nullptr;
  Time last = 0;
  std::string text;
  // Whether the last search found an item. While it is false, further quick keys are swallowed
  // without a search, since a longer text can't match either.
  bool matched = false;
} gTypeAhead;

// Runs ahead of the list's own key handling. A printable key is used up here by setting dispatch
// to False; any other key returns early and goes on to the list.
void ListTypeAhead(Widget list, XtPointer closure, XEvent* event, Boolean* dispatch) {
  auto* fd = static_cast<fe_FormData*>(closure);
  if (event->type != KeyPress) return;
  char buffer[8];
  KeySym keysym = NoSymbol;
  int n = XLookupString(&event->xkey, buffer, sizeof buffer, &keysym, nullptr);
  // Arrows, Return, Tab and the like give no character or a control character and are left to the
  // list. A space counts as text, so labels with several words can be typed.
  if (n != 1 || static_cast<unsigned char>(buffer[0]) < 32 || buffer[0] == 127) return;
  Time now = event->xkey.time;
  // Keys at times 1000 and 1400 are 400 ms apart and join into one search text; one at 1900 comes
  // 500 ms after the second and starts afresh.
  if (gTypeAhead.list == list && now - gTypeAhead.last <= 499) {
    if (!gTypeAhead.matched) {
      // A swallowed key also moves the time on, so a new search begins only after a pause of 500
      // ms, not in the middle of a word that failed.
      gTypeAhead.last = now;
      *dispatch = False;
      return;
    }
    gTypeAhead.text += buffer[0];
  } else {
    gTypeAhead.text.assign(1, buffer[0]);
  }
  gTypeAhead.list = list;
  gTypeAhead.last = now;
  gTypeAhead.matched = false;
  LO_FieldValue* v = ValueOf(fd->element);
  int count = v ? v->select.optionCount : 0;
  if (count > 0) {
    int current = XmListGetKbdItemPos(list);  // 1-based, 0 none
    // The keyboard position counts from 1, so used as a 0-based index it already means the next
    // item. With 5 items and position 2 the search tries items 3, 4, 5, 1, 2; from position 5 it
    // starts at the first.
    int start = current >= count ? 0 : current;
    for (int k = 0; k < count; ++k) {
      int i = (start + k) % count;
      const char* label = OptionLabel(v->select.options[i]);
      if (strncmp(label, gTypeAhead.text.c_str(), gTypeAhead.text.size()) == 0) {
        // Only the keyboard position moves; the selection stays until the user selects the item,
        // so no change event is posted.
        XmListSetKbdItemPos(list, i + 1);
        gTypeAhead.matched = true;
        break;
      }
    }
  }
  *dispatch = False;
}

// ---- Keys in text fields go to scripts first ----
//
// The verify callbacks hold a typed character (or a caret move) back, post
// "keydown" (or "keypress" while the key repeats) for the element, and do
// what the key does only when the script lets it stand.

struct KeyRoute {
  // May be destroyed while the script is still working, so KeyRouted looks it up with Routed
  // before using it.
  Widget widget;
  // A copy, because the event the callback was given is gone by the time a late answer arrives.
  XEvent event;
  long caret;  // a caret move to apply, -1 for a key to send again
};
std::vector<Widget> gRouted;      // text widgets with routing, while they live
// A typed character leads to a modify-verify and then a motion-verify callback for the same key
// event. MotionVerify compares serials with this one, so the key is not posted twice.
unsigned long gModifySerial = 0;  // of the key the modify-verify callback took

// Compares pointers only and does not look into w, so it may be asked about a widget that is
// already destroyed.
bool Routed(Widget w) {
  for (Widget r : gRouted)
    if (r == w) return true;
  return false;
}

// Destroy callback set by RouteKeys. Without it an answer coming after the page is gone would be
// sent to a dead widget.
void ForgetRouted(Widget w, XtPointer, XtPointer) {
  for (size_t i = 0; i < gRouted.size(); ++i)
    if (gRouted[i] == w) {
      gRouted.erase(gRouted.begin() + static_cast<long>(i));
      break;
    }
}

// The character is 0 when the key gives none or more than one byte; the keysym is set regardless,
// so function keys can still be told apart.
KeySym KeyOf(XEvent* event, char* character) {
  char buffer[8];
  KeySym sym = NoSymbol;
  int n = XLookupString(&event->xkey, buffer, sizeof buffer, &sym, nullptr);
  *character = n == 1 ? buffer[0] : 0;
  return sym;
}

// The route being posted: a script that answers at once (no script thread)
// leaves its status here instead of having the key sent again.
KeyRoute* gPosting = nullptr;
// -1 means that no answer has come yet. RouteKey sets it back before each post.
int gPostedStatus = -1;

// Completion of a routed key, with two ways through. While RouteKey is still inside the post, only
// the status is noted and RouteKey goes on from there. Later, the key or caret move is carried out
// here, and the route is freed here.
void KeyRouted(ViewContext*, LO_Item*, uint32_t, void* closure, int status) {
  auto* r = static_cast<KeyRoute*>(closure);
  if (r == gPosting) {
    gPostedStatus = status;
    return;
  }
  if (status == LK_EVENT_OK && Routed(r->widget)) {
    // Between begin and end both verify callbacks return at once. Without this the key sent again
    // would be posted to the script again instead of being inserted.
    fe_BeginKeyResend();
    if (r->caret >= 0) {
      if (XmIsTextField(r->widget)) XmTextFieldSetInsertionPosition(r->widget, r->caret);
      else XmTextSetInsertionPosition(r->widget, r->caret);
    } else {
      char c = 0;
      KeySym sym = KeyOf(&r->event, &c);
      // Return looks up as a carriage return and not as a newline, so it goes through its own
      // action instead of being inserted as a character.
      const char* action = sym == XK_Return ? "process-return" : "self-insert";
      XtCallActionProc(r->widget, const_cast<char*>(action), &r->event, nullptr, 0);
    }
    fe_EndKeyResend();
  }
  // On the late path this function owns the route and frees it whatever the status was, also when
  // the widget has gone.
  delete r;
}

// Posts the key's event; the status when the script answered at once, else
// -1 (the completion acts later).
int RouteKey(fe_FormData* fd, Widget w, XEvent* event, long caret) {
  char c = 0;
  KeySym sym = KeyOf(event, &c);
  // A true result from fe_SetKeyDown is taken to mean that the key was already down, so the event
  // is a repeat and goes out as a key press rather than a key down. KeyUpInText clears the mark.
  bool held = sym <= 0xFFFF && fe_SetKeyDown(sym);
  auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  // With no memory for the event the script is not asked, and the key acts as if it had been
  // allowed.
  if (!e) return LK_EVENT_OK;
  e->type = held ? LK_KEYPRESS : LK_KEYDOWN;
  e->which = static_cast<unsigned char>(c);
  unsigned state = event->xkey.state;
  if (state & ControlMask) e->modifiers |= LK_CONTROL_MASK;
  if (state & ShiftMask) e->modifiers |= LK_SHIFT_MASK;
  if (state & Mod4Mask) e->modifiers |= LK_META_MASK;
  auto* route = new KeyRoute{w, *event, caret};
  // A handler that runs inside the post may cause another key to be routed, so the outer route is
  // kept and put back afterwards.
  KeyRoute* outer = gPosting;
  gPosting = route;
  gPostedStatus = -1;
  lk_PostElementEvent(fd->context, fd->element, e, KeyRouted, route);
  gPosting = outer;
  int status = gPostedStatus;
  // An answer that came at once leaves the route to be freed here. With -1 the route is still
  // waiting in the event queue, and KeyRouted frees it.
  if (status >= 0) delete route;
  return status;
}

void ModifyVerify(Widget w, XtPointer closure, XtPointer call) {
  // Set while a key is sent again and while the call at the end of this function runs; in both
  // cases the edit has been decided.
  if (fe_FormKeyResending()) return;
  auto* fd = static_cast<fe_FormData*>(closure);
  auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
  XEvent* event = cb->event;
  // Only one typed character put in at the caret is routed: typing "a" at position 3 gives
  // startPos and endPos 3 and length 1. Deletions, typing over a selection, longer insertions and
  // edits without a key event skip the script.
  if (event && event->type == KeyPress && cb->text && cb->text->length == 1 && cb->startPos == cb->endPos) {
    gModifySerial = event->xkey.serial;
    // The edit goes on when the script let it stand at once; otherwise it
    // becomes an empty insertion and the key is sent again when the script
    // has answered. (Refusing the edit would make Motif lose its copy of
    // the character.)
    if (RouteKey(fd, w, event, -1) != LK_EVENT_OK) {
      cb->text->length = 0;
      return;
    }
  }
  // Any other edit passes; the callbacks that wait for routed edits (a
  // password field's) see it now.
  fe_BeginKeyResend();
  // This calls the whole callback list again, this function included; the resend mark makes the
  // inner call return at once and so prevents endless recursion.
  XtCallCallbacks(w, XmNmodifyVerifyCallback, call);
  fe_EndKeyResend();
}

// Handles caret moves made by keys, such as the arrows. Moves by mouse or by program have no key
// event and pass, as does the move that follows a character ModifyVerify has just handled.
void MotionVerify(Widget w, XtPointer closure, XtPointer call) {
  if (fe_FormKeyResending()) return;
  auto* cb = static_cast<XmTextVerifyCallbackStruct*>(call);
  XEvent* event = cb->event;
  if (!event || event->type != KeyPress || event->xkey.serial == gModifySerial) return;
  // The move waits for the script; one that answered at once decides now.
  int status = RouteKey(static_cast<fe_FormData*>(closure), w, event, cb->newInsert);
  // Refuses the move both on a refusal and while the answer is pending. In the second case
  // KeyRouted sets the caret to the stored newInsert later.
  if (status != LK_EVENT_OK) cb->doit = False;
}

// Clears the key's mark, so that its next press counts as a new key down and not as a repeat.
// Nothing waits for the answer, as a release has no default action here.
void KeyUpInText(Widget, XtPointer closure, XEvent* event, Boolean*) {
  if (event->type != KeyRelease) return;
  auto* fd = static_cast<fe_FormData*>(closure);
  char c = 0;
  KeySym sym = KeyOf(event, &c);
  if (sym <= 0xFFFF) fe_ClearKeyDown(sym);
  auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  if (!e) return;
  e->type = LK_KEYUP;
  e->which = static_cast<unsigned char>(c);
  lk_PostElementEvent(fd->context, fd->element, e, nullptr, nullptr);
}

// Makes a text widget ask the script before keys act. The callbacks keep fd as their closure, so
// the record must last as long as the widget does.
void RouteKeys(Widget w, fe_FormData* fd) {
  gRouted.push_back(w);
  XtAddCallback(w, XmNdestroyCallback, ForgetRouted, nullptr);
  XtAddCallback(w, XmNmodifyVerifyCallback, ModifyVerify, fd);
  XtAddCallback(w, XmNmotionVerifyCallback, MotionVerify, fd);
  XtAddEventHandler(w, KeyReleaseMask, False, KeyUpInText, fd);
  if (XmIsTextField(w)) fe_SetPasswordRouted(w);
}

void TextFocus(Widget, XtPointer closure, XtPointer) {
  auto* fd = static_cast<fe_FormData*>(closure);
  fe_PromoteContext(fd->context);
  Post(fd->context, fd->element, LK_FOCUS);
}

// Order matters here: the value is read, then change is posted if the text differs, and blur comes
// last. A read-only field has no change to report and posts blur alone.
void TextLosingFocus(Widget, XtPointer closure, XtPointer) {
  auto* fd = static_cast<fe_FormData*>(closure);
  LO_FieldValue* v = ValueOf(fd->element);
  if (!v) return;
  if (v->type != LO_FIELD_READONLY) {
    char*& current = v->type == LO_FIELD_TEXTAREA ? v->area.current : v->text.current;
    const char* before = current ? current : "";
    // A real copy, since fe_ReadFormValueSlot frees the string behind before. The reference
    // current then shows the new value for the comparison.
    std::string old = before;
    fe_ReadFormValueSlot(fd->context, fd->element, 0);
    if (old != (current ? current : "")) Post(fd->context, fd->element, LK_CHANGE);
  }
  Post(fd->context, fd->element, LK_BLUR);
}

// For option menus and lists, which are watched through the X focus events rather than the focus
// callbacks the text widgets use.
void FocusChange(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* fd = static_cast<fe_FormData*>(closure);
  if (event->type == FocusIn) Post(fd->context, fd->element, LK_FOCUS);
  else if (event->type == FocusOut) Post(fd->context, fd->element, LK_BLUR);
}

void BrowseFile(Widget, XtPointer closure, XtPointer) {
  auto* fd = static_cast<fe_FormData*>(closure);
  fe_BrowseFileIntoField(fd->context, fd->textField, false);
  // The file name was put into the field by program, so it is stored now instead of waiting for
  // the field to lose focus.
  fe_ReadFormValueSlot(fd->context, fd->element, 0);
}

void AddFocusCallbacks(Widget w, fe_FormData* fd, bool readOnly) {
  XtAddCallback(w, XmNfocusCallback, TextFocus, fd);
  XtAddCallback(w, XmNlosingFocusCallback, TextLosingFocus, fd);
  (void)readOnly;
}

// The X resource's translations, when the resources hold them.
void OverrideFrom(Widget w, const char* name) {
  // An absent or empty resource leaves the widget's translations as they are. A present one is
  // merged over them, so keys it doesn't mention keep their meaning.
  const char* text = fe_GlobalText(name);
  if (!text || !*text) return;
  if (XtTranslations t = XtParseTranslationTable(text)) XtOverrideTranslations(w, t);
}

// A size of 0 or less becomes 20 columns. When the locale's charset has the bit 0x100, the number
// is halved and rounded up, so 15 becomes 8.
int Columns(int32_t n) {
  int columns = n > 0 ? n : 20;
  if (FE_LocaleCharsetID(1) & 0x100) columns = (columns + 1) / 2;
  return columns;
}

const char* OptionLabel(const LO_FieldOption& o) {
  // The backslashes keep the compiler from reading the question marks and the dash after them as a
  // trigraph; the label shows three plain question marks.
  if (!o.text) return "---?\?\?---";
  // An empty label becomes one space, so that the entry still has a character to take its height
  // from.
  return *o.text ? o.text : " ";
}

// The caller frees the result with XmStringFree once it has been set; Motif widgets keep their own
// copy of a label string.
XmString Label(const char* text) {
  char* copy = Copy(text);
  char* local = fe_TextToLocale(FE_DocCharsetOf(nullptr) & ~0x800, copy);
  XmString s = XmStringCreateLocalized(local);
  if (local != copy) free(local);
  free(copy);
  return s;
}

// The pixel of a colour in the drawing area's colormap (the fallback when
// none can be had).
Pixel PixelFor(Widget area, const uint8_t rgb[3], Pixel fallback) {
  Colormap colormap = 0;
  XtVaGetValues(area, XmNcolormap, &colormap, nullptr);
  XColor color{};
  // Multiplying by 257 spreads 0 to 255 over the whole 16-bit range of X colours: 255 becomes
  // 65535 and 128 becomes 32896.
  color.red = static_cast<unsigned short>(rgb[0] * 257);
  color.green = static_cast<unsigned short>(rgb[1] * 257);
  color.blue = static_cast<unsigned short>(rgb[2] * 257);
  color.flags = DoRed | DoGreen | DoBlue;
  return colormap && XAllocColor(XtDisplay(area), colormap, &color) ? color.pixel : fallback;
}

// The view's widget tree can go before layout lets go of its values (a
// window closing): the record forgets widgets destroyed under it.
void WidgetGone(Widget, XtPointer closure, XtPointer) {
  auto* fd = static_cast<fe_FormData*>(closure);
  // The record itself stays with the value, so the next fe_CreateFormWidgetSlot finds it without a
  // widget and makes one showing the current values.
  fd->widget = fd->textField = nullptr;
  free(fd->buttons);
  fd->buttons = nullptr;
}
// A pulldown menu hangs in a menu shell and not under the option menu, so it can be destroyed
// separately and needs its own callback.
void PulldownGone(Widget, XtPointer closure, XtPointer) { static_cast<fe_FormData*>(closure)->pulldown = nullptr; }

// Watches the placed widget, for lists and text areas the scrolled window. FreeWidgets takes the
// same callbacks off the same widgets, so the two must change together.
void WatchWidgets(fe_FormData* fd) {
  if (Widget top = Placed(fd)) XtAddCallback(top, XmNdestroyCallback, WidgetGone, fd);
  if (fd->pulldown) XtAddCallback(fd->pulldown, XmNdestroyCallback, PulldownGone, fd);
}

void FreeWidgets(fe_FormData* fd) {
  if (!fd) return;
  Widget top = Placed(fd);
  if (top) {
    // Xt may put off the destroy callbacks until the current event has been handled, when fd can
    // already be freed. Taking WidgetGone off first keeps it from writing to the dead record.
    XtRemoveCallback(top, XmNdestroyCallback, WidgetGone, fd);
    XtDestroyWidget(top);
  }
  if (fd->pulldown) {
    XtRemoveCallback(fd->pulldown, XmNdestroyCallback, PulldownGone, fd);
    XtDestroyWidget(fd->pulldown);
  }
  fd->widget = fd->textField = fd->pulldown = nullptr;
  free(fd->buttons);
  fd->buttons = nullptr;
}

// Builds the widget for the element's kind and fills fd. With showCurrent false the current value
// is first set from the default; with it true the value left by the user or a script is shown. The
// caller must have made sure that there is a drawing area.
void Create(ViewContext* c, LO_Item* e, LO_FieldValue* v, fe_FormData* fd, bool showCurrent) {
  Widget area = Area(c);
  LO_TextStyle* style = e->form.style;
  int charset = style ? style->charset : 0;
  bool fixed = v->type == LO_FIELD_TEXT || v->type == LO_FIELD_PASSWORD || v->type == LO_FIELD_TEXTAREA ||
               v->type == LO_FIELD_FILE || v->type == LO_FIELD_READONLY;
  // Form elements drop the bold and italic of the surrounding text; the kinds that hold typed or
  // plain text then get the fixed-width font.
  int mask = style ? style->fontMask & ~(LO_FONT_BOLD | LO_FONT_ITALIC) : 0;
  if (fixed) mask |= LO_FONT_FIXED;
  XmFontList fonts = fe_FontListForSize(c, style ? style->size : 3, mask);
  Pixel fg = 0, bg = 0;
  XtVaGetValues(area, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  if (style) {
    fg = PixelFor(area, style->fgColor, fg);
    bg = PixelFor(area, style->bgColor, bg);
  }
  // Text in the colour of its background could not be read, so Motif is asked for a foreground
  // that contrasts with it.
  if (fg == bg) {
    Pixel top, bottom, select, foreground;
    XmGetColors(XtScreen(area), DefaultColormapOfScreen(XtScreen(area)), bg, &foreground, &top, &bottom, &select);
    fg = foreground;
  }
  // Nothing checks this limit, so keep it in mind when adding resources. The fullest case is a
  // wrapping text area with 11: three common ones and eight of its own.
  Arg args[24];
  int n = 0;
  // Starts the argument list over with the font and colours, so each widget that uses it begins
  // clean even when a case makes several.
  auto common = [&]() {
    n = 0;
    // The index is raised outside the macro because XtSetArg uses its first argument twice; an n++
    // inside would write name and value into different slots.
    if (fonts) XtSetArg(args[n], XmNfontList, fonts), ++n;
    XtSetArg(args[n], XmNforeground, fg), ++n;
    XtSetArg(args[n], XmNbackground, bg), ++n;
  };
  switch (v->type) {
    case LO_FIELD_TEXT:
    case LO_FIELD_PASSWORD: {
      if (!showCurrent) {
        StoreCurrent(v->text.current, v->text.defaultValue, Copy(v->text.defaultValue));
      }
      char* shown = ShownLine(v->text, v->text.current, charset);
      common();
      XtSetArg(args[n], XmNcolumns, Columns(v->text.size)), ++n;
      // Edits and caret moves are refused or emptied while a script decides, and each refusal
      // would otherwise ring the bell.
      XtSetArg(args[n], XmNverifyBell, False), ++n;
      Widget w = XmCreateTextField(area, const_cast<char*>("textForm"), args, n);
      fd->widget = w;
      AddFocusCallbacks(w, fd, false);
      OverrideFrom(w, "nonterminalTextTranslations");
      // Without a maximum length the password field gets a limit of 1024. This comes before
      // RouteKeys and before the text is set, so the field's own callbacks see the first value go
      // in.
      if (v->type == LO_FIELD_PASSWORD) fe_MakePasswordField(w, v->text.maxLength > 0 ? v->text.maxLength : 1024);
      RouteKeys(w, fd);
      SetFieldText(w, shown);
      free(shown);
      break;
    }
    case LO_FIELD_READONLY: {
      common();
      int columns = v->plain.value ? static_cast<int>(strlen(v->plain.value)) : 1;
      // Halved without rounding up, unlike Columns: a 7-byte value gives 3 columns. The next line
      // keeps at least one column for an empty or one-byte value.
      if (FE_LocaleCharsetID(1) & 0x100) columns /= 2;
      XtSetArg(args[n], XmNcolumns, columns < 1 ? 1 : columns), ++n;
      XtSetArg(args[n], XmNeditable, False), ++n;
      XtSetArg(args[n], XmNcursorPositionVisible, False), ++n;
      Widget w = XmCreateTextField(area, const_cast<char*>("textForm"), args, n);
      fd->widget = w;
      AddFocusCallbacks(w, fd, true);
      OverrideFrom(w, "nonterminalTextTranslations");
      SetFieldText(w, v->plain.value);
      break;
    }
    case LO_FIELD_FILE: {
      if (!showCurrent) StoreCurrent(v->text.current, v->text.defaultValue, Copy(v->text.defaultValue));
      n = 0;
      XtSetArg(args[n], XmNorientation, XmHORIZONTAL), ++n;
      XtSetArg(args[n], XmNnumColumns, 1), ++n;
      XtSetArg(args[n], XmNnavigationType, XmSTICKY_TAB_GROUP), ++n;
      XtSetArg(args[n], XmNspacing, 5), ++n;
      XtSetArg(args[n], XmNmarginWidth, 0), ++n;
      XtSetArg(args[n], XmNmarginHeight, 0), ++n;
      XtSetArg(args[n], XmNbackground, bg), ++n;
      // The row is the placed widget and stays unmanaged until it is drawn; the text field and
      // button inside are managed now, so the row can work out its size.
      Widget row = XmCreateRowColumn(area, const_cast<char*>("formRowCol"), args, n);
      common();
      XtSetArg(args[n], XmNcolumns, Columns(v->text.size)), ++n;
      Widget text = XmCreateTextField(row, const_cast<char*>("textForm"), args, n);
      char* shown = ShownLine(v->text, v->text.current, charset);
      SetFieldText(text, shown);
      free(shown);
      AddFocusCallbacks(text, fd, false);
      OverrideFrom(text, "nonterminalTextTranslations");
      common();
      Widget browse = XmCreatePushButton(row, const_cast<char*>("formFileBrowseButton"), args, n);
      XtAddCallback(browse, XmNactivateCallback, BrowseFile, fd);
      XtManageChild(text);
      XtManageChild(browse);
      fd->widget = row;
      // From here TextWidget returns the inner field for this record, while Placed still returns
      // the row.
      fd->textField = text;
      break;
    }
    case LO_FIELD_RADIO:
    case LO_FIELD_CHECKBOX: {
      if (!showCurrent) v->toggle.checked = v->toggle.defaultChecked;
      common();
      // The toggle has no text of its own, so its label is a single space instead of the widget's
      // name, which Motif would show by default.
      XmString space = XmStringCreateLocalized(const_cast<char*>(" "));
      XtSetArg(args[n], XmNlabelString, space), ++n;
      XtSetArg(args[n], XmNrecomputeSize, False), ++n;
      XtSetArg(args[n], XmNspacing, 2), ++n;
      XtSetArg(args[n], XmNvisibleWhenOff, True), ++n;
      XtSetArg(args[n], XmNset, v->toggle.checked ? True : False), ++n;
      XtSetArg(args[n], XmNindicatorType, v->type == LO_FIELD_RADIO ? XmONE_OF_MANY : XmN_OF_MANY), ++n;
      Widget w = XmCreateToggleButton(area, const_cast<char*>("toggleForm"), args, n);
      XmStringFree(space);
      XtAddCallback(w, XmNvalueChangedCallback, ToggleChanged, fd);
      fd->widget = w;
      break;
    }
    case LO_FIELD_SUBMIT:
    case LO_FIELD_RESET:
    case LO_FIELD_BUTTON: {
      common();
      XmString label = Label(v->plain.value);
      XtSetArg(args[n], XmNlabelString, label), ++n;
      if (v->type == LO_FIELD_SUBMIT) XtSetArg(args[n], XmNshowAsDefault, 1), ++n;
      const char* name = v->type == LO_FIELD_SUBMIT  ? "formSubmitButton"
                         : v->type == LO_FIELD_RESET ? "formResetButton"
                                                     : "formButton";
      Widget w = XmCreatePushButton(area, const_cast<char*>(name), args, n);
      XmStringFree(label);
      XtAddCallback(w, XmNactivateCallback, ButtonActivated, fd);
      fd->widget = w;
      break;
    }
    case LO_FIELD_SELECT_ONE: {
      LO_SelectValue& s = v->select;
      if (!showCurrent)
        for (int32_t i = 0; i < s.optionCount; ++i) s.options[i].selected = s.options[i].defaultSelected;
      common();
      // The menu must exist before the option menu that refers to it. The argument list stays
      // unchanged through the loop, because further menus of a long list are made with the same
      // args and n.
      Widget pulldown = XmCreatePulldownMenu(area, const_cast<char*>("menu"), args, n);
      fd->pulldown = pulldown;
      fd->optionCount = s.optionCount;
      // At least one entry is allocated, so a menu without options still has arrays that are not
      // null.
      fd->buttons =
          static_cast<Widget*>(calloc(static_cast<size_t>(s.optionCount > 0 ? s.optionCount : 1), sizeof(Widget)));
      fd->selected = static_cast<uint8_t*>(calloc(static_cast<size_t>(s.optionCount > 0 ? s.optionCount : 1), 1));
      Widget history = nullptr, current = pulldown;
      int used = 0, screenHeight = HeightOfScreen(XtScreen(area)), first = 0;
      for (int32_t i = 0; i < s.optionCount; ++i) {
        // Room for three buttons is kept at the bottom. On a screen 1000 high with buttons of 20,
        // used reaches 960 after 48 options, and 960 + 60 is too much, so the 49th goes into the
        // next menu.
        if (first > 0 && used + 3 * first > screenHeight) {
          // A long menu goes on in a cascade.
          Widget more = XmCreatePulldownMenu(area, const_cast<char*>("menu"), args, n);
          Arg cascade[3];
          XtSetArg(cascade[0], XmNsubMenuId, more);
          XtSetArg(cascade[1], XmNforeground, fg);
          XtSetArg(cascade[2], XmNbackground, bg);
          // The cascade button is added to the menu that is full, so current may move on to the
          // new one only afterwards.
          XtManageChild(XmCreateCascadeButtonGadget(current, const_cast<char*>("moreButton"), cascade, 3));
          current = more;
          used = 0;
        }
        XmString label = Label(OptionLabel(s.options[i]));
        Arg b[2];
        XtSetArg(b[0], XmNlabelString, label);
        if (fonts) XtSetArg(b[1], XmNfontList, fonts);
        Widget button = XmCreatePushButtonGadget(current, const_cast<char*>("button"), b, fonts ? 2 : 1);
        XmStringFree(label);
        XtAddCallback(button, XmNactivateCallback, OptionChosen, fd);
        XtManageChild(button);
        // The array runs straight through all the cascaded menus, so index i stays the index of
        // the option whichever menu holds its button.
        fd->buttons[i] = button;
        Dimension h = 0;
        XtVaGetValues(button, XmNheight, &h, nullptr);
        // The first button's height stands for all in the room test; 20 is used when Motif reports
        // no height.
        if (!first) first = h > 0 ? h : 20;
        used += h > 0 ? h : first;
        if (s.options[i].selected) {
          fd->selected[i] = 1;
          // If several options are marked as selected, the last one is the one shown.
          history = button;
        }
      }
      n = 0;
      XtSetArg(args[n], XmNsubMenuId, pulldown), ++n;
      if (history) XtSetArg(args[n], XmNmenuHistory, history), ++n;
      Widget menu = XmCreateOptionMenu(area, const_cast<char*>("button"), args, n);
      XtAddEventHandler(menu, FocusChangeMask, False, FocusChange, fd);
      fd->widget = menu;
      break;
    }
    case LO_FIELD_SELECT_MULTIPLE: {
      LO_SelectValue& s = v->select;
      if (!showCurrent)
        for (int32_t i = 0; i < s.optionCount; ++i) s.options[i].selected = s.options[i].defaultSelected;
      fd->optionCount = s.optionCount;
      fd->selected = static_cast<uint8_t*>(calloc(static_cast<size_t>(s.optionCount > 0 ? s.optionCount : 1), 1));
      common();
      // Without a row count the list is made tall enough for all its options, and at least one row
      // high.
      XtSetArg(args[n], XmNvisibleItemCount, s.rows >= 1 ? s.rows : (s.optionCount > 0 ? s.optionCount : 1)), ++n;
      XtSetArg(args[n], XmNlistSpacing, 0), ++n;
      XtSetArg(args[n], XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE), ++n;
      XtSetArg(args[n], XmNselectionPolicy, s.multiple ? XmMULTIPLE_SELECT : XmSINGLE_SELECT), ++n;
      // The list is managed here and not at its first drawing, so it starts far to the left, out
      // of sight, until fe_DrawFormElementSlot moves it into place.
      XtSetArg(args[n], XmNx, -15000), ++n;
      Widget list = XmCreateScrolledList(area, const_cast<char*>("list"), args, n);
      for (int32_t i = 0; i < s.optionCount; ++i) {
        XmString item = Label(OptionLabel(s.options[i]));
        // Position 0 means the end of the list, so the items keep the order of the options.
        XmListAddItemUnselected(list, item, 0);
        XmStringFree(item);
      }
      for (int32_t i = 0; i < s.optionCount; ++i)
        if (s.options[i].selected) {
          fd->selected[i] = 1;
          // Selected without notification: the callbacks report choices by the user, and showing
          // the starting state is not one.
          XmListSelectPos(list, i + 1, False);
        }
      XtAddCallback(list, XmNdefaultActionCallback, ListChanged, fd);
      XtAddCallback(list, XmNsingleSelectionCallback, ListChanged, fd);
      XtAddCallback(list, XmNmultipleSelectionCallback, ListChanged, fd);
      XtAddCallback(list, XmNextendedSelectionCallback, ListChanged, fd);
      XtAddEventHandler(list, FocusChangeMask, False, FocusChange, fd);
      // Put at the head of the handlers, so that type-ahead sees a key first and can hold it back
      // from the list.
      XtInsertEventHandler(list, KeyPressMask, False, ListTypeAhead, fd, XtListHead);
      XtManageChild(list);
      fd->widget = list;
      break;
    }
    case LO_FIELD_TEXTAREA: {
      LO_TextAreaValue& a = v->area;
      if (!showCurrent) StoreCurrent(a.current, a.defaultText, Copy(a.defaultText));
      char* shown = Copy(a.current);
      CleanText(charset, shown, false);
      common();
      XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), ++n;
      XtSetArg(args[n], XmNscrollingPolicy, XmAPPLICATION_DEFINED), ++n;
      XtSetArg(args[n], XmNvisualPolicy, XmCONSTANT), ++n;
      XtSetArg(args[n], XmNcolumns, Columns(a.columns)), ++n;
      XtSetArg(args[n], XmNrows, a.rows), ++n;
      // Any wrap mode breaks the lines on the screen only; for mode 2 fe_ReadFormValueSlot also
      // puts the breaks into the value.
      if (a.wrap) {
        XtSetArg(args[n], XmNscrollHorizontal, False), ++n;
        XtSetArg(args[n], XmNwordWrap, True), ++n;
      }
      XtSetArg(args[n], XmNx, -15000), ++n;
      Widget text = XmCreateScrolledText(area, const_cast<char*>("formText"), args, n);
      RouteKeys(text, fd);
      SetFieldText(text, shown);
      free(shown);
      AddFocusCallbacks(text, fd, false);
      XtVaSetValues(XtParent(text), XmNforeground, fg, XmNbackground, bg, nullptr);
      XtManageChild(text);
      fd->widget = text;
      break;
    }
    default: break;
  }
  // The widgets made a copy of the font list when they were created, so this one can go.
  if (fonts) XmFontListFree(fonts);
}

}  // namespace

// Makes the element's widget or takes up the existing one, then gives layout the element's size
// and baseline. Returns the kind of the field, also when no widget could be made, and 0 for an
// item that is not a form element.
int fe_CreateFormWidgetSlot(ViewContext* c, LO_Item* e) {
  LO_FieldValue* v = ValueOf(e);
  if (!v) return 0;
  if (!HasWidget(v->type) || !Area(c)) return v->type;
  auto* fd = static_cast<fe_FormData*>(v->feData);
  // A record that already exists means that the element was shown before, so the user's values are
  // kept instead of the defaults. Only the very first creation starts from the defaults.
  bool showCurrent = fd != nullptr || gRebuilding;
  if (!fd) {
    fd = static_cast<fe_FormData*>(calloc(1, sizeof(fe_FormData)));
    if (!fd) return v->type;
    v->feData = fd;
  }
  fd->context = c;
  // Set on every call, since a relayout can bring a new element for the same value record;
  // callbacks reading fd->element must find the one now in the document.
  fd->element = e;
  if (!fd->widget) {
    // The old arrays belong to a widget that is gone, and Create allocates new ones for menus and
    // lists without freeing these.
    free(fd->buttons);
    free(fd->selected);
    fd->buttons = nullptr;
    fd->selected = nullptr;
    Create(c, e, v, fd, showCurrent);
    WatchWidgets(fd);
  }
  e->form.feData = fd;
  // When a script's change remakes the widget, the element keeps the size layout gave it, so no
  // measuring follows.
  if (!fd->widget || gRebuilding) return v->type;
  // Sizing: the element is the widget with its border, plus 8 pixels of
  // room; the baseline sits over the text's descent and the decorations.
  Widget sizing = Placed(fd);
  // The size is only settled once the widget is realized, so this comes before the measuring.
  if (!XtIsRealized(sizing)) XtRealizeWidget(sizing);
  Dimension W = 0, H = 0, B = 0, S = 0, L = 0, MH = 0, MB = 0;
  XtVaGetValues(sizing, XmNwidth, &W, XmNheight, &H, XmNborderWidth, &B, nullptr);
  Widget inner = v->type == LO_FIELD_SELECT_ONE ? XmOptionButtonGadget(fd->widget) : fd->widget;
  if (inner && XmIsPrimitive(inner)) XtVaGetValues(inner, XmNshadowThickness, &S, XmNhighlightThickness, &L, nullptr);
  if (inner && (XmIsTextField(inner) || XmIsText(inner) || XmIsLabel(inner)))
    XtVaGetValues(inner, XmNmarginHeight, &MH, nullptr);
  if (inner && XmIsLabel(inner)) XtVaGetValues(inner, XmNmarginBottom, &MB, nullptr);
  int ascent = 14, descent = 3;
  fe_FormElementFontMetrics(c, e, &ascent, &descent);
  bool toggle = v->type == LO_FIELD_RADIO || v->type == LO_FIELD_CHECKBOX;
  if (toggle) {
    MB = 0;
    descent = B;
  }
  // A widget of 150 by 30 with a border of 2 gives an element of 154 by 42. fe_DrawFormElementSlot
  // takes the same amounts off again, so the two must agree.
  int32_t width = W + 2 * B, height = H + 2 * B + 8;
  // A size already set on the element wins when it is larger; the element is not made smaller than
  // its widget.
  if (e->form.any.width > width) width = e->form.any.width;
  if (e->form.any.height > height) height = e->form.any.height;
  e->form.any.width = width;
  e->form.any.height = height;
  // With height 42, highlight, border and shadow of 2 each, margin 5, no bottom margin and descent
  // 3, the baseline is 42 - 4 - 14 = 24 pixels below the top.
  e->form.baseline = height - 4 - (L + B + S + MH + MB + descent);
  return v->type;
}

// Copies what the widget shows into the value record, and with destroy set takes the widgets down
// afterwards. Without a widget the record keeps the value read last.
void fe_ReadFormValueSlot(ViewContext* c, LO_Item* e, int destroy) {
  LO_FieldValue* v = ValueOf(e);
  fe_FormData* fd = DataOf(v);
  if (!fd) return;
  if (fd->widget) switch (v->type) {
      case LO_FIELD_TEXT:
      case LO_FIELD_FILE: StoreCurrent(v->text.current, v->text.defaultValue, ReadFieldText(TextWidget(fd))); break;
      case LO_FIELD_PASSWORD: {
        char* typed = fe_GetPasswordFieldValue(fd->widget);
        char* converted = typed ? fe_TextFromLocale(FE_DocCharsetOf(nullptr) & ~0x800, typed) : nullptr;
        // The typed string is freed only if the conversion made a new one; what remains becomes
        // the property of the record.
        if (converted && converted != typed) free(typed);
        StoreCurrent(v->text.current, v->text.defaultValue, converted);
        break;
      }
      case LO_FIELD_RADIO:
      case LO_FIELD_CHECKBOX: v->toggle.checked = XmToggleButtonGetState(fd->widget) ? 1 : 0; break;
      case LO_FIELD_SELECT_ONE:
      case LO_FIELD_SELECT_MULTIPLE:
        if (fd->selected)
          for (int32_t i = 0; i < v->select.optionCount && i < fd->optionCount; ++i)
            v->select.options[i].selected = fd->selected[i];
        break;
      case LO_FIELD_TEXTAREA: {
        int charset = e->form.style ? e->form.style->charset : 0;
        char* text = ReadFieldText(fd->widget);
        // In this mode the breaks shown on the screen belong to the value, so the text is wrapped
        // to the field's columns before it is stored. If the wrapping gives nothing, the earlier
        // value stays.
        if (text && v->area.wrap == 2) {
          char* wrapped = XP_WrapText(static_cast<uint16_t>(charset), text, v->area.columns, false);
          free(text);
          text = wrapped;
          if (!text) break;
        }
        StoreCurrent(v->area.current, v->area.defaultText, text);
        break;
      }
      default: break;
    }
  // Comes after the reading, as the widget is the only place that holds text typed since the last
  // read.
  if (destroy) FreeWidgets(fd);
  (void)c;
}

// Puts widgets back to their starting state. For text, password and file fields only the widget is
// written, and the record follows at the next read; menus, lists and text areas have their records
// changed here too.
void fe_ResetFormWidgetSlot(ViewContext*, LO_Item* e) {
  LO_FieldValue* v = ValueOf(e);
  fe_FormData* fd = DataOf(v);
  if (!fd || !fd->widget) return;
  int charset = e->form.style ? e->form.style->charset : 0;
  switch (v->type) {
    case LO_FIELD_TEXT:
    case LO_FIELD_PASSWORD:
    case LO_FIELD_FILE: {
      char* shown = ShownLine(v->text, v->text.defaultValue, charset);
      if (v->type == LO_FIELD_PASSWORD) XmTextFieldSetString(fd->widget, const_cast<char*>(""));
      SetFieldText(TextWidget(fd), shown);
      free(shown);
      break;
    }
    case LO_FIELD_RADIO:
    case LO_FIELD_CHECKBOX: XmToggleButtonSetState(fd->widget, v->toggle.checked ? True : False, False); break;
    case LO_FIELD_SELECT_ONE: {
      LO_SelectValue& s = v->select;
      Widget history = nullptr;
      for (int32_t i = 0; i < s.optionCount && i < fd->optionCount; ++i) {
        s.options[i].selected = s.options[i].defaultSelected;
        fd->selected[i] = s.options[i].selected;
        if (s.options[i].selected) history = fd->buttons[i];
      }
      // With no default option the menu shows its first entry, but no option is marked as
      // selected.
      if (!history && fd->optionCount > 0) history = fd->buttons[0];
      if (history) {
        // The button may sit in a cascaded menu, so the history is set on the menu that holds it
        // as well as on the option menu itself.
        XtVaSetValues(XtParent(history), XmNmenuHistory, history, nullptr);
        XtVaSetValues(fd->widget, XmNmenuHistory, history, nullptr);
      }
      break;
    }
    case LO_FIELD_SELECT_MULTIPLE: {
      LO_SelectValue& s = v->select;
      for (int32_t i = 0; i < s.optionCount && i < fd->optionCount; ++i) {
        s.options[i].selected = s.options[i].defaultSelected;
        fd->selected[i] = s.options[i].selected;
        bool shown = XmListPosSelected(fd->widget, i + 1);
        // Only entries whose state differs are touched, which spares the list needless redrawing.
        if (shown != static_cast<bool>(s.options[i].selected)) {
          if (s.options[i].selected) XmListSelectPos(fd->widget, i + 1, False);
          else XmListDeselectPos(fd->widget, i + 1);
        }
      }
      break;
    }
    case LO_FIELD_TEXTAREA: {
      StoreCurrent(v->area.current, v->area.defaultText, Copy(v->area.defaultText));
      char* shown = Copy(v->area.current);
      CleanText(charset, shown, false);
      SetFieldText(fd->widget, shown);
      free(shown);
      break;
    }
    default: break;
  }
}

// Changes only what the widget shows, and without notification, so ToggleChanged does not run and
// no click is posted.
void fe_SetFormToggleSlot(ViewContext*, LO_Item* e, int state) {
  LO_FieldValue* v = ValueOf(e);
  fe_FormData* fd = DataOf(v);
  if (!fd || !fd->widget || (v->type != LO_FIELD_RADIO && v->type != LO_FIELD_CHECKBOX)) return;
  XmToggleButtonSetState(fd->widget, state ? True : False, False);
}

void fe_ArmTextSubmitSlot(ViewContext*, LO_Item* e) {
  LO_FieldValue* v = ValueOf(e);
  fe_FormData* fd = DataOf(v);
  if (!fd || !fd->widget) return;
  if (v->type != LO_FIELD_TEXT && v->type != LO_FIELD_PASSWORD && v->type != LO_FIELD_TEXTAREA &&
      v->type != LO_FIELD_FILE)
    return;
  Widget w = TextWidget(fd);
  // Layout may arm the same field more than once. Taking the callback off first leaves a single
  // one, so that Return submits once.
  XtRemoveCallback(w, XmNactivateCallback, TextActivated, fd);
  XtAddCallback(w, XmNactivateCallback, TextActivated, fd);
  OverrideFrom(w, "terminalTextTranslations");
}

void fe_DrawFormElementSlot(ViewContext* c, int, LO_Item* e) {
  LO_FieldValue* v = ValueOf(e);
  fe_FormData* fd = DataOf(v);
  if (!fd || !fd->widget || !c->feData) return;
  Widget placed = Placed(fd);
  // Turns document coordinates into window coordinates: an element at y 500 in a view scrolled by
  // 300 is placed at 204, the extra 4 being half of the 8 pixels of room added to its height.
  Position x = static_cast<Position>(e->any.x + e->any.xOffset - c->feData->scrollX);
  Position y = static_cast<Position>(e->any.y + e->any.yOffset - c->feData->scrollY + 4);
  // A hidden element keeps its widget managed but unmapped, so showing it again needs no new
  // widget or layout.
  bool mapped = !(e->form.attrFlags & 0x0100);
  // A widget that is already managed only has to follow scrolling and visibility. Lists and text
  // areas take this path from their first drawing on, since Create manages them.
  if (XtIsManaged(fd->widget) && XtIsManaged(placed)) {
    XtVaSetValues(placed, XmNmappedWhenManaged, mapped, nullptr);
    XtVaSetValues(placed, XmNx, x, XmNy, y, nullptr);
    return;
  }
  if (v->type == LO_FIELD_SELECT_ONE) {
    if (Widget label = XmOptionLabelGadget(fd->widget)) XtUnmanageChild(label);
  }
  Dimension B = 0;
  XtVaGetValues(placed, XmNborderWidth, &B, nullptr);
  int width = e->any.width - 2 * B, height = e->any.height - 2 * B - 8;
  // X does not allow windows without width or height, so a very small element still gets one
  // pixel.
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if ((v->type == LO_FIELD_TEXT || v->type == LO_FIELD_PASSWORD || v->type == LO_FIELD_FILE) && v->text.maxLength > 0)
    XtVaSetValues(TextWidget(fd), XmNmaxLength, v->text.maxLength, nullptr);
  XtVaSetValues(placed, XmNx, x, XmNy, y, XmNwidth, static_cast<Dimension>(width), XmNheight,
                static_cast<Dimension>(height), XmNmappedWhenManaged, mapped, nullptr);
  XtManageChild(placed);
}

void fe_FormElementFontMetrics(ViewContext* c, LO_Item* e, int* ascent, int* descent) {
  *ascent = 14;
  *descent = 3;
  LO_TextStyle* style = e ? e->form.style : nullptr;
  if (!style || !c) return;
  int16_t charset = style->charset;
  // The charset is passed by address and may come back changed, so the group lookup below uses the
  // returned value and not the style's.
  fe_FontHandle* h = fe_LoadFontFromFace(c, style, &charset, style->fontFace, style->size, style->fontMask);
  if (!h || !h->font) return;
  if (h->type == 1 || h->type == 2) {
    auto* f = static_cast<XFontStruct*>(h->font);
    *ascent = f->ascent;
    *descent = f->descent;
  } else if (h->type == 4) {
    fe_GroupAscentDescent(charset, h->font, ascent, descent);
  }
}

static void FreeFormWidgetDataSlot(ViewContext*, LO_FieldValue* v) {
  if (!v || v->type < 1 || v->type > 18 || !HasWidget(v->type)) return;
  auto* fd = static_cast<fe_FormData*>(v->feData);
  if (!fd) return;
  // Cleared before the teardown, so nothing that runs during it can reach the record through the
  // value.
  v->feData = nullptr;
  FreeWidgets(fd);
  free(fd->selected);
  free(fd);
}

void fe_LoadSubmission(ViewContext* c, LO_SubmitPairs* pairs, bool useTarget) {
  if (!c || !pairs || !pairs->action) return;
  URLRecord* url = NET_AllocURLRecord(pairs->action, 0);
  if (!url) return;
  if (HistoryEntry* current = SHL_CurrentEntry(&c->history))
    if (const char* here = SHL_EntryAddress(current)) url->referrer = strdup(here);
  // Only a result of 1 goes on to load; in any other case nothing is opened and the record is just
  // released.
  if (NET_PrepareFormSubmit(pairs, url) == 1) {
    ViewContext* into = c;
    if (useTarget && pairs->target && *pairs->target)
      if (ViewContext* named = XP_LookupNamedContext(c, pairs->target, false)) into = named;
    FE_OpenURLInContext(into, url);
  }
  NET_ReleaseURLRecord(url);
}

// Loads directly, without posting a submit event and without regard to the form's target, unlike
// SubmitAfterSubmitEvent.
static void SubmitFormOfSlot(ViewContext* c, LO_Item* e) {
  if (LO_SubmitPairs* pairs = LO_BuildSubmission(c, e)) {
    fe_LoadSubmission(c, pairs, false);
    LO_FreeSubmission(pairs);
  }
}

// Plays a click by calling the widget's own callbacks, so it takes the same path as the user's:
// events, completions and default actions. The event can live on the stack because Post copies
// what it needs from it.
static void ClickFormWidgetSlot(ViewContext*, LO_Item* e) {
  fe_FormData* fd = DataOf(ValueOf(e));
  if (!fd || !fd->widget) return;
  XEvent event{};
  event.type = ButtonRelease;
  event.xbutton.send_event = True;
  if (XmIsToggleButton(fd->widget)) {
    XmToggleButtonCallbackStruct cb{};
    cb.reason = XmCR_VALUE_CHANGED;
    cb.event = &event;
    cb.set = True;
    // Calling the callbacks doesn't change the widget, so its state is set first to agree with
    // cb.set; ToggleChanged reads the state back from the widget.
    XmToggleButtonSetState(fd->widget, True, False);
    XtCallCallbacks(fd->widget, XmNvalueChangedCallback, &cb);
  } else {
    XmPushButtonCallbackStruct cb{};
    cb.reason = XmCR_ACTIVATE;
    cb.event = &event;
    cb.click_count = 1;
    XtCallCallbacks(fd->widget, XmNactivateCallback, &cb);
  }
}

static void FocusFormWidgetSlot(ViewContext* c, LO_Item* e) {
  if (!e) {
    // The window itself: its frame cell becomes the focused one, the shell
    // is raised and takes the keyboard, and the window's focus event goes.
    if (!c) return;
    fe_FocusContext(c, nullptr);
    fe_RaiseContextShell(c);
    if (c->feData && c->feData->shell)
      XmProcessTraversal(reinterpret_cast<Widget>(c->feData->shell), XmTRAVERSE_CURRENT);
    Post(c, nullptr, LK_FOCUS);
    return;
  }
  LO_FieldValue* v = ValueOf(e);
  fe_FormData* fd = DataOf(v);
  if (!fd || !fd->widget) return;
  // Only fields the user types in take the keyboard here; the call does nothing for buttons,
  // toggles, menus and lists.
  if (v->type == LO_FIELD_TEXT || v->type == LO_FIELD_PASSWORD || v->type == LO_FIELD_TEXTAREA ||
      v->type == LO_FIELD_FILE)
    XmProcessTraversal(TextWidget(fd), XmTRAVERSE_CURRENT);
}

static void BlurFormWidgetSlot(ViewContext* c, LO_Item* e) {
  if (!c) return;
  fe_PromoteContext(c);
  if (e) return;
  // The window itself: lowered, and its blur event posted.
  if (c->feData && c->feData->shell) {
    Widget shell = reinterpret_cast<Widget>(c->feData->shell);
    // A shell that is not realized has no X window yet, and there is nothing to lower then.
    if (XtWindow(shell)) XLowerWindow(XtDisplay(shell), XtWindow(shell));
  }
  Post(c, nullptr, LK_BLUR);
}

// Selects from the first position to the last. Elements whose widget is neither kind of text
// widget are left alone.
static void SelectFormTextSlot(ViewContext*, LO_Item* e) {
  LO_FieldValue* v = ValueOf(e);
  fe_FormData* fd = DataOf(v);
  Widget w = TextWidget(fd);
  if (!w) return;
  if (XmIsTextField(w)) XmTextFieldSetSelection(w, 0, XmTextFieldGetLastPosition(w), CurrentTime);
  else if (XmIsText(w)) XmTextSetSelection(w, 0, XmTextGetLastPosition(w), CurrentTime);
}

// Works from record to widget, the opposite of fe_ReadFormValueSlot, so it must run after the
// record was changed and before the widget is read again, or the change is overwritten.
static void RefreshFormWidgetSlot(ViewContext* c, LO_Item* e) {
  LO_FieldValue* v = ValueOf(e);
  fe_FormData* fd = DataOf(v);
  if (!fd || !fd->widget) return;
  switch (v->type) {
    case LO_FIELD_TEXT:
    case LO_FIELD_FILE: SetFieldText(TextWidget(fd), v->text.current ? v->text.current : v->text.defaultValue); break;
    case LO_FIELD_TEXTAREA: SetFieldText(fd->widget, v->area.current ? v->area.current : v->area.defaultText); break;
    case LO_FIELD_RADIO:
      // The rest of the group is turned off through layout first, as the toggle itself is set
      // without notification and would not do it.
      if (v->toggle.checked) LO_RadioTurnedOn(c, e);
      fe_SetFormToggleSlot(c, e, v->toggle.checked);
      break;
    case LO_FIELD_CHECKBOX: fe_SetFormToggleSlot(c, e, v->toggle.checked); break;
    case LO_FIELD_SELECT_ONE:
    case LO_FIELD_SELECT_MULTIPLE: {
      LO_SelectValue& sv = v->select;
      // Only option menus have a pulldown. With the same number of options their buttons are
      // relabelled in place; a changed number, or a list, goes on to the rebuilding below.
      if (fd->pulldown && fd->buttons && fd->optionCount == sv.optionCount) {
        Widget history = nullptr;
        for (int32_t i = 0; i < sv.optionCount; ++i) {
          XmString label = Label(OptionLabel(sv.options[i]));
          XtVaSetValues(fd->buttons[i], XmNlabelString, label, nullptr);
          XmStringFree(label);
          fd->selected[i] = sv.options[i].selected;
          if (sv.options[i].selected) history = fd->buttons[i];
        }
        if (history) {
          XtVaSetValues(XtParent(history), XmNmenuHistory, history, nullptr);
          XtVaSetValues(fd->widget, XmNmenuHistory, history, nullptr);
        }
        break;
      }
      // Options came or went: the widget is made again showing the current
      // options, at the element's place and size.
      FreeWidgets(fd);
      free(fd->selected);
      fd->selected = nullptr;
      // Tells fe_CreateFormWidgetSlot to leave the element's size alone. It must be cleared right
      // after, or ordinary elements would be made without being measured.
      gRebuilding = true;
      fe_CreateFormWidgetSlot(c, e);
      gRebuilding = false;
      // No layout follows, so the new widget is placed and managed here, with the size taken from
      // the element.
      fe_DrawFormElementSlot(c, 0, e);
      break;
    }
    case LO_FIELD_SUBMIT:
    case LO_FIELD_RESET:
    case LO_FIELD_BUTTON: {
      XmString label = Label(v->plain.value);
      XtVaSetValues(fd->widget, XmNlabelString, label, nullptr);
      XmStringFree(label);
      break;
    }
    default: break;
  }
}

namespace {

// Filled by position, so the order must match the members of fe_FormSlotTable. Only its address is
// handed out, which is why it has to last for the whole program.
const fe_FormSlotTable kFormSlots = {fe_CreateFormWidgetSlot, fe_ReadFormValueSlot, fe_ResetFormWidgetSlot,
                                     fe_SetFormToggleSlot,    fe_ArmTextSubmitSlot, fe_DrawFormElementSlot};
// Linked in, the form widgets serve the view's form slots.
const bool kInstalled = (fe_formSlots = &kFormSlots, true);

}  // namespace

// Registers the operations on form widgets that are reached through the document view. The table
// starts out zeroed, so the ones not named here are null.
void fe_InstallFormSlots() {
  FE_DocViewOps ops = {};
  ops.clickFormWidget = ClickFormWidgetSlot;
  ops.focusFormWidget = FocusFormWidgetSlot;
  ops.blurFormWidget = BlurFormWidgetSlot;
  ops.selectFormText = SelectFormTextSlot;
  ops.refreshFormWidget = RefreshFormWidgetSlot;
  ops.submitFormOf = SubmitFormOfSlot;
  ops.freeFormWidgetData = FreeFormWidgetDataSlot;
  FE_InstallDocViewOps(ops);
}
