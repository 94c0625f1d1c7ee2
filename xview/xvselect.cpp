// Selection owners of document views and their conversions. Format-32
// answers are arrays of long (or Atom), as the X library expects on every
// word size.
#include "xview/xvselect.h"

#include <pwd.h>
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "history/ghist.h"
#include "layout/layout.h"
#include "net/neturl.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

namespace {

// Hands a view's selected text to other X clients and loads an address taken from one. Each view
// keeps a PRIMARY and a CLIPBOARD text in its feData, with a time for each. fe_OwnViewSelection
// stores a text and claims the selection for the view's shell; the toolkit then calls Convert,
// which answers from the stored text, and Lose once another client takes over. In the other
// direction fe_PasteURL sends a request, and PastedURL receives the value as its callback.
Widget Top(ViewContext* c) { return c && c->feData ? reinterpret_cast<Widget>(c->feData->shell) : nullptr; }

Atom Intern(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Returns the address of the slot, so that callers can free and replace the text in place. The
// caller must have checked c->feData.
char** Slot(ViewContext* c, bool clipboard) { return clipboard ? &c->feData->clipboardText : &c->feData->primaryText; }

bool IsClipboard(Display* d, Atom selection) { return selection == Intern(d, "CLIPBOARD"); }

// The toolkit frees a converted value with XtFree when no done procedure was given, as in
// fe_OwnViewSelection, so answers must come from XtMalloc. The extra byte ends strings with a NUL
// and is not counted in the reported length.
XtPointer CopyBytes(const void* bytes, size_t n) {
  auto* out = static_cast<char*>(XtMalloc(static_cast<Cardinal>(n + 1)));
  memcpy(out, bytes, n);
  out[n] = '\0';
  return out;
}

Boolean AnswerString(const char* text, Atom* type, XtPointer* value, unsigned long* length, int* format) {
  if (!text) return False;
  *type = XA_STRING;
  *value = CopyBytes(text, strlen(text));
  *length = strlen(text);
  *format = 8;
  return True;
}

// The length counts items, not bytes: the 14 atoms of TARGETS fill 112 bytes where long has 8, but
// are reported as 14.
Boolean AnswerLongs(Atom kind, const long* values, size_t n, Atom* type, XtPointer* value, unsigned long* length,
                    int* format) {
  *type = kind;
  *value = CopyBytes(values, n * sizeof(long));
  *length = n;
  *format = 32;
  return True;
}

Boolean Convert(Widget w, Atom* selection, Atom* target, Atom* type, XtPointer* value, unsigned long* length,
                int* format) {
  Display* d = XtDisplay(w);
  ViewContext* c = fe_ContextForWidget(w);
  if (!c || !c->feData) return False;
  bool clipboard = IsClipboard(d, *selection);
  const char* text = *Slot(c, clipboard);
  // An empty slot refuses every target, TARGETS included, so a view that dropped its text stops
  // answering even if it is still asked.
  if (!text) return False;
  Time time = clipboard ? c->feData->clipboardTime : c->feData->primaryTime;
  const char* name = XGetAtomName(d, *target);
  std::string t = name ? name : "";
  if (name) XFree(const_cast<char*>(name));
  if (t == "TARGETS") {
    // Each name here has a branch in this function. A target added to one belongs in the other,
    // and the array size and both counts of 14 change with it.
    static const char* kTargets[] = {"TARGETS",   "TIMESTAMP",     "TEXT",      "STRING",       "LENGTH",
                                     "FILE_NAME", "OWNER_OS",      "HOST_NAME", "USER",         "CLASS",
                                     "NAME",      "CLIENT_WINDOW", "PROCESS",   "COMPOUND_TEXT"};
    long atoms[14];
    for (int i = 0; i < 14; ++i) atoms[i] = static_cast<long>(Intern(d, kTargets[i]));
    return AnswerLongs(XA_ATOM, atoms, 14, type, value, length, format);
  }
  if (t == "TIMESTAMP") {
    long v = static_cast<long>(time);
    return AnswerLongs(Intern(d, "TIMESTAMP"), &v, 1, type, value, length, format);
  }
  // Tested before the next branch, so TEXT goes out as the stored bytes for this displayCharset
  // and is converted through the locale otherwise.
  if (t == "STRING" || (t == "TEXT" && c->charset.displayCharset == 2))
    return AnswerString(text, type, value, length, format);
  if (t == "TEXT" || t == "COMPOUND_TEXT") {
    XTextProperty p{};
    char* list[1] = {const_cast<char*>(text)};
    // A negative result is an error. A positive one counts characters that could not be converted,
    // and the answer is still sent.
    if (XmbTextListToTextProperty(d, list, 1, t == "TEXT" ? XStdICCTextStyle : XCompoundTextStyle, &p) < 0)
      return False;
    *type = p.encoding;
    *format = p.format;
    *length = p.nitems;
    *value = CopyBytes(p.value, p.nitems);
    XFree(p.value);
    return True;
  }
  if (t == "LENGTH") {
    long v = static_cast<long>(strlen(text));
    return AnswerLongs(XA_INTEGER, &v, 1, type, value, length, format);
  }
  if (t == "FILE_NAME") {
    HistoryEntry* e = SHL_CurrentEntry(&c->history);
    return AnswerString(e ? SHL_EntryAddress(e) : nullptr, type, value, length, format);
  }
  if (t == "OWNER_OS") {
    struct utsname u {};
    return AnswerString(uname(&u) == 0 ? u.sysname : "uname failed", type, value, length, format);
  }
  if (t == "HOST_NAME") {
    char host[256] = {};
    if (gethostname(host, 255) != 0) return False;
    return AnswerString(host, type, value, length, format);
  }
  if (t == "USER") {
    const char* user = getenv("LOGNAME");
    if (!user) user = getenv("USER");
    if (!user) {
      struct passwd* pw = getpwuid(geteuid());
      user = pw ? pw->pw_name : "";
    }
    return AnswerString(user, type, value, length, format);
  }
  if (t == "CLASS" || t == "NAME") {
    String appName = nullptr, appClass = nullptr;
    XtGetApplicationNameAndClass(d, &appName, &appClass);
    return AnswerString(t == "CLASS" ? appClass : appName, type, value, length, format);
  }
  if (t == "CLIENT_WINDOW") {
    long v = static_cast<long>(XtWindow(Top(c)));
    return AnswerLongs(XA_WINDOW, &v, 1, type, value, length, format);
  }
  if (t == "PROCESS") {
    long v = static_cast<long>(getpid());
    return AnswerLongs(XA_INTEGER, &v, 1, type, value, length, format);
  }
  return False;
}

void Lose(Widget w, Atom* selection) {
  ViewContext* c = fe_ContextForWidget(w);
  // Time 0 makes fe_DisownViewSelection only drop the stored text: the selection is already lost
  // and must not be disowned again.
  if (c) fe_DisownViewSelection(c, 0, IsClipboard(XtDisplay(w), *selection));
}

void Drop(ViewContext* c, Time time, bool clipboard) {
  char** slot = Slot(c, clipboard);
  free(*slot);
  *slot = nullptr;
  (clipboard ? c->feData->clipboardTime : c->feData->primaryTime) = time;
  // Only PRIMARY follows the selection in the document; dropping a copied CLIPBOARD text leaves
  // that selection alone.
  if (!clipboard) LO_DropSelection(c);
}

// Scripts are not run from a paste, as they are not from a drop.
bool ScriptAddress(const std::string& address) {
  // Leading blanks are skipped and case is ignored, so " JavaScript:x" counts as a script address
  // too.
  size_t start = address.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return false;
  for (const char* scheme : {"javascript:", "glowscript:", "kaffa:"})
    if (strncasecmp(address.c_str() + start, scheme, strlen(scheme)) == 0) return true;
  return false;
}

// The pasted text loads in the whole window, also from a frame cell; the
// toolkit's copy of the value is freed here.
void PastedURL(Widget, XtPointer closure, Atom*, Atom* type, XtPointer value, unsigned long* length, int*) {
  auto* c = static_cast<ViewContext*>(closure);
  ViewContext* top = c ? XP_TopContext(c) : nullptr;
  if (top && value && type && *type == XA_STRING && length && *length > 0) {
    std::string address(static_cast<char*>(value), *length);
    address = address.c_str();
    if (!address.empty() && !ScriptAddress(address))
      if (URLRecord* url = NET_AllocURLRecord(address.c_str(), 0)) {
        FE_OpenURLInContext(top, url);
        NET_ReleaseURLRecord(url);
      }
  }
  XtFree(static_cast<char*>(value));
}

}  // namespace

void fe_OwnViewSelection(ViewContext* c, Time time, bool clipboard, char* text) {
  Widget top = Top(c);
  if (!top) {
    free(text);
    return;
  }
  char** slot = Slot(c, clipboard);
  free(*slot);
  *slot = text;
  (clipboard ? c->feData->clipboardTime : c->feData->primaryTime) = time;
  if (!text) return;
  Atom selection = clipboard ? Intern(XtDisplay(top), "CLIPBOARD") : XA_PRIMARY;
  // Text and time are stored before the claim, since Convert needs them as soon as the selection
  // is owned. A refused claim frees the text again through Drop, which for PRIMARY also drops the
  // document's selection.
  if (!XtOwnSelection(top, selection, time, Convert, Lose, nullptr)) Drop(c, time, clipboard);
}

void fe_OwnDocumentSelection(ViewContext* c, Time time, bool clipboard) {
  if (!c || !c->feData) return;
  fe_OwnViewSelection(c, time, clipboard, LO_CopySelectedText(c));
}

void fe_DisownViewSelection(ViewContext* c, Time time, bool clipboard) {
  Widget top = Top(c);
  if (!top) return;
  // Read before Drop empties the slot; afterwards the test would always fail and the X selection
  // would stay claimed.
  bool held = *Slot(c, clipboard) != nullptr;
  Drop(c, time, clipboard);
  if (held && time) XtDisownSelection(top, clipboard ? Intern(XtDisplay(top), "CLIPBOARD") : XA_PRIMARY, time);
}

void fe_PasteURL(ViewContext* c) {
  Widget top = Top(c);
  if (!top || c->type != VC_Browser || LO_HaveSelection(c)) return;
  XtGetSelectionValue(top, XA_PRIMARY, XA_STRING, PastedURL, c, XtLastTimestampProcessed(XtDisplay(top)));
}
