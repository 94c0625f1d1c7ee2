// The editor window and the entry points through which the rest of the
// program opens, finds, raises and closes editor windows. A new window loads
// "about:editfilenew" (the empty page); an "about:" address of any other kind
// is refused before a window exists, and so is every open while the editor
// is locked out.
#include "xeditor/xeframe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edtfinish.h"
#include "editor/edtinsert.h"
#include "editor/edtload.h"
#include "editor/edtplugin.h"
#include "editor/edtspell.h"
#include "editor/edtwriter.h"
#include "history/ghist.h"
#include "java/bjava.h"
#include "net/netbuiltin.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "widgets/Util.h"
#include "xcompose/xccompose.h"
#include "xeditor/xecommands.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xeslots.h"
#include "xeditor/xeview_int.h"
#include "xeditor/xewindows.h"
#include "xframe/app.h"
#include "xframe/dashboard.h"
#include "xframe/menu.h"
#include "xframe/toolbox.h"

namespace {

using M = VOR_MenuItemSpec;

// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define PUSHP(n, c, p) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, c, {p, nullptr}, 0}
#define TOGGLE(n) {n, M::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// Radio items are Toggle items that also name a radio group; FontFaces() gives its generated items
// the same group name.
#define RADIO(n) {n, M::Toggle, nullptr, "editorRadiogroup", nullptr, nullptr, nullptr, nullptr, {}, 0}
#define CASCADE(n, sub) {n, M::Cascade, sub, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// The preference name is stored twice, as the item's own preference field and as its first
// parameter, so the one command "openCustomUrl" can serve every help entry and still tell them
// apart.
#define CONFIG(pref) {"openCustomUrl", M::ConfigPush, nullptr, nullptr, nullptr, const_cast<char*>(pref), nullptr, nullptr, {pref, nullptr}, 0}
// A null name ends a table. The loops in this code stop on it and take no count, so each table,
// including those built at run time, must keep such an entry last.
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}

// Apart from separators and cascades, the names in these tables are command names. A misspelt one
// still compiles, so it has to match what the frame or its view answers to in findCommand() or
// knowsCommand().
M g_newMenu[] = {PUSH("openBrowser"), PUSH("composeMessage"), PUSH("newBlank"), SEP, PUSH("newTemplate"),
                 PUSH("newWizard"), END};
M g_fileMenu[] = {CASCADE("newSubmenu", g_newMenu), PUSH("openPage"), SEP, PUSH("save"), PUSH("saveAs"),
                  PUSH("publish"), SEP, PUSH("sendPage"), PUSH("browsePage"), SEP, PUSH("print"), SEP,
                  PUSH("close"), PUSH("exit"), END};
M g_deleteTableMenu[] = {PUSH("deleteTable"), PUSH("deleteTableCell"), PUSH("deleteTableRow"),
                         PUSH("deleteTableColumn"), END};
M g_editMenu[] = {PUSH("undo"), PUSH("redo"), SEP, PUSH("cut"), PUSH("copy"), PUSH("paste"), PUSH("deleteItem"), SEP,
                  CASCADE("deleteTableMenu", g_deleteTableMenu), PUSH("removeLink"), SEP, PUSH("selectAll"),
                  PUSH("selectTable"), SEP, PUSH("findInObject"), PUSH("findAgain"), SEP, PUSH("editPageSource"), SEP,
                  PUSH("editPreferences"), END};
M g_viewMenu[] = {TOGGLE("toggleNavigationToolbar"), TOGGLE("toggleFormatToolbar"), SEP, PUSH("toggleParagraphMarks"),
                  SEP, PUSH("reload"), PUSH("showImages"), PUSH("refresh"), PUSH("stopLoading"), SEP,
                  PUSH("viewPageSource"), PUSH("viewPageInfo"), END};
M g_insertTableMenu[] = {PUSH("insertTable"), PUSH("insertTableRow"), PUSH("insertTableColumn"),
                         PUSH("insertTableCell"), END};
M g_insertMenu[] = {PUSH("insertLink"), PUSH("insertTarget"), PUSH("insertImage"), PUSH("insertHorizontalLine"),
                    CASCADE("insertTableMenu", g_insertTableMenu), PUSH("insertHtml"), SEP, PUSH("insertLineBreak"),
                    PUSH("insertBreakBelowImage"), END};
M g_sizeMenu[] = {RADIO("setFontSizeMinusTwo"), RADIO("setFontSizeMinusOne"), RADIO("setFontSizeZero"),
                  RADIO("setFontSizePlusOne"), RADIO("setFontSizePlusTwo"), RADIO("setFontSizePlusThree"),
                  RADIO("setFontSizePlusFour"), SEP, PUSH("setFontSize"), END};
M g_styleMenu[] = {TOGGLE("toggleCharacterStyleBold"), TOGGLE("toggleCharacterStyleItalic"),
                   TOGGLE("toggleCharacterStyleUnderline"), TOGGLE("toggleCharacterStyleStrikethrough"),
                   TOGGLE("toggleCharacterStyleSuperscript"), TOGGLE("toggleCharacterStyleSubscript"),
                   TOGGLE("toggleCharacterStyleBlink"), END};
M g_headingMenu[] = {RADIO("setParagraphStyleNormal"), RADIO("setParagraphStyleHeadingOne"),
                     RADIO("setParagraphStyleHeadingTwo"), RADIO("setParagraphStyleHeadingThree"),
                     RADIO("setParagraphStyleHeadingFour"), RADIO("setParagraphStyleHeadingFive"),
                     RADIO("setParagraphStyleHeadingSix"), END};
M g_paragraphMenu[] = {RADIO("setParagraphStyleNormal"), RADIO("setParagraphStyleAddress"),
                       RADIO("setParagraphStyleFormatted"), RADIO("setParagraphStyleDescriptionTitle"),
                       RADIO("setParagraphStyleDescriptionText"), END};
M g_listMenu[] = {RADIO("setListStyleNone"), RADIO("setListStyleBulleted"), RADIO("setListStyleNumbered"), END};
M g_alignMenu[] = {RADIO("setAlignmentStyleLeft"), RADIO("setAlignmentStyleCenter"), RADIO("setAlignmentStyleRight"),
                   END};
M g_formatMenu[] = {CASCADE("characterSizeMenu", g_sizeMenu), CASCADE("characterStyleMenu", g_styleMenu),
                    PUSH("setCharacterColor"), PUSH("clearAllStyles"), SEP, CASCADE("headingStyleMenu", g_headingMenu),
                    CASCADE("paragraphStyleMenu", g_paragraphMenu), CASCADE("listStyleMenu", g_listMenu),
                    CASCADE("alignmentStyleMenu", g_alignMenu), SEP, PUSH("indent"), PUSH("outdent"), SEP,
                    PUSH("setObjectProperties"), PUSH("setTableProperties"), PUSH("setPageProperties"), END};
// This table itself is never extended: ToolsWithPlugins() copies its entries into a new array and
// adds the plug-in cascades there.
M g_toolsMenu[] = {PUSH("spellCheck"), END};
M g_helpMenu[] = {
    CONFIG("menu.help.item_0"),  CONFIG("menu.help.item_1"),  CONFIG("menu.help.item_2"),  CONFIG("menu.help.item_3"),
    CONFIG("menu.help.item_4"),  CONFIG("menu.help.item_5"),  CONFIG("menu.help.item_6"),  CONFIG("menu.help.item_7"),
    CONFIG("menu.help.item_8"),  CONFIG("menu.help.item_9"),  CONFIG("menu.help.item_10"), CONFIG("menu.help.item_11"),
    CONFIG("menu.help.item_12"), CONFIG("menu.help.item_13"), CONFIG("menu.help.item_14"), CONFIG("menu.help.item_15"),
    CONFIG("menu.help.item_16"), CONFIG("menu.help.item_17"), CONFIG("menu.help.item_18"), CONFIG("menu.help.item_19"),
    CONFIG("menu.help.item_20"), CONFIG("menu.help.item_21"), CONFIG("menu.help.item_22"), CONFIG("menu.help.item_23"),
    CONFIG("menu.help.item_24"), PUSH("about"), END};
// The menubar table is writable on purpose, because EditorCompleteMenuSpec() replaces submenu
// pointers in it. The Window menu comes from a table shared with the rest of the program.
M g_menubar[] = {CASCADE("fileMenu", g_fileMenu),     CASCADE("editMenu", g_editMenu),
                 CASCADE("viewMenu", g_viewMenu),     CASCADE("insertMenu", g_insertMenu),
                 CASCADE("formatMenu", g_formatMenu), CASCADE("toolsMenu", g_toolsMenu),
                 CASCADE("windowMenu", VOR_WindowMenuSpec), CASCADE("helpMenu", g_helpMenu), END};
// clang-format on

VOR_ToolbarItemSpec g_toolbar[24];

VOR_ToolbarItemSpec* NavigationToolbar() {
  // The array is static and so starts zeroed: a name in the first entry means an earlier frame has
  // filled it. All editor frames then share this one table.
  if (g_toolbar[0].name) return g_toolbar;
  static const VOR_ToolbarRow rows[] = {{"newBlank", "New"},
                                        {"openPage", "Open"},
                                        {"save", "Save"},
                                        {"publish", "Publish"},
                                        {"browsePage", "Browse"},
                                        {"--", nullptr},
                                        {"cut", "Cut"},
                                        {"copy", "Copy"},
                                        {"paste", "Paste"},
                                        {"--", nullptr},
                                        {"print", "Print"},
                                        {"findInObject", "Find"},
                                        {"--", nullptr},
                                        {"insertLink", "Link"},
                                        {"insertTarget", "Target"},
                                        {"insertImage", "Image"},
                                        {"insertHorizontalLine", "Hrule"},
                                        {"insertTable", "Table"},
                                        {"--", nullptr},
                                        {"spellCheck", "Spellcheck"}};
  // The strict comparison leaves at least one entry unused at the end, which stays zeroed and so
  // has a null name. With 20 rows in 24 entries there is room for three more rows before the array
  // has to grow.
  static_assert(sizeof rows / sizeof rows[0] < sizeof g_toolbar / sizeof g_toolbar[0]);
  return VOR_ToolbarFromRows(rows, sizeof rows / sizeof rows[0], g_toolbar);
}

// The two toolbars' shared arrangement, kept in the preferences so the next
// window (and the next run) opens the same way.
const char* const kToolbarPrefix[] = {"custtoolbar.Pagesmith.Composition_Toolbar.",
                                      "custtoolbar.Pagesmith.Formatting_Toolbar."};
// The index picks the toolbar: 0 is the navigation toolbar, 1 the format toolbar. Field "open"
// with index 1 gives the key "custtoolbar.Pagesmith.Formatting_Toolbar.open". The fallback is put
// in the variable before the read, so it is the answer when the read stores nothing.
bool ToolbarPref(int which, const char* field, bool fallback) {
  bool value = fallback;
  PREF_ReadBool((std::string(kToolbarPrefix[which]) + field).c_str(), &value);
  return value;
}
void SetToolbarPref(int which, const char* field, bool value) {
  PREF_WriteBool((std::string(kToolbarPrefix[which]) + field).c_str(), value);
}

// The test is a case-sensitive prefix match on six characters, and a null address counts as not
// "about:".
bool IsAbout(const char* address) { return address && strncmp(address, "about:", 6) == 0; }

// What an open has to remember while the user may still be asked something about the address. It
// is made in EditorOpenWindow() and freed in OpenNow(), whichever way the answer goes.
struct PendingOpen {
  Widget parent;
  VOR_Frame* parentFrame;
  WindowChrome* chrome;
};

// Second half of EditorOpenWindow(), run directly or as the callback of OpenWithPreopen(). A
// cancelled open builds nothing but still frees the pending record, so the callback must not be
// run twice for one record.
void OpenNow(bool cancel, const char* address, void* data) {
  auto* pending = static_cast<PendingOpen*>(data);
  if (!cancel) {
    auto* frame = new VOR_EditorFrame(pending->parent, pending->parentFrame, pending->chrome);
    ViewContext* context = frame->getContext();
    if (context) {
      // The window is managed and its view state started before the load is issued, so the load
      // finds a view ready to draw into. DocumentLoaded() starts the view state again once the
      // document is in.
      frame->manage();
      fe_PromoteContext(context);
      fe_EditorViewStart(context);
      // A null and an empty address both lead to the empty page. This is the place where that
      // address is supplied, after the "about:" check in EditorOpenWindow() has been passed.
      URLRecord* url = NET_AllocURLRecord(address && *address ? address : "about:editfilenew", 2);
      // The window's load owns the record from here on.
      if (url) frame->getURL(url, false);
    }
  }
  delete pending;
}

// Runs from the event loop some time after fe_EditorRaiseSoon() set it, so the window may have
// closed in between. The liveness test has to come first, because the context pointer may no
// longer be valid to read.
void RaiseTimer(XtPointer closure, XtIntervalId*) {
  auto* context = static_cast<ViewContext*>(closure);
  if (!fe_ContextIsLive(context) || !context->feData || !context->feData->shell) return;
  Widget top = reinterpret_cast<Widget>(context->feData->shell);
  XtPopup(top, XtGrabNone);
  // XtPopup() on a shell that is already popped up only raises it. Mapping the window as well is
  // what brings an iconified one back.
  if (XtIsRealized(top)) XMapRaised(XtDisplay(top), XtWindow(top));
}

// ---- The core's view slots that need the window ----

void NewDocumentDefaults(ViewContext* context) {
  // A composition's body keeps the composition window's own colours.
  if (context && context->type == VC_Editor) fe_EditorNewDocumentDefaults(context);
}

// Called when a document has finished loading, for editor windows and for composition bodies
// alike. Both need the view state restarted; what follows differs by context type.
void DocumentLoaded(ViewContext* context) {
  if (!context) return;
  fe_EditorViewStart(context);
  // The load's end drew the caret before the start forgot it: drawn again,
  // it is known drawn, so a repaint keeps it and a later move erases it.
  EDIT_RefreshCaret(context);
  if (context->type == VC_Compose) {
    // The composition window fills its body in steps, one per load.
    fe_ComposeDocumentLoaded(context);
    // A composition stops here, so the autosave period and the chrome update below apply to editor
    // windows and not to message bodies.
    return;
  }
  bool on = false;
  int32_t minutes = 0;
  fe_EditorGetAutoSave(&on, &minutes);
  // A period of 0 stands for autosave being off. With the preference on and 10 minutes the period
  // is 10; with it off the period is 0, whatever number of minutes is stored.
  EDIT_SetAutoSavePeriod(context, on ? minutes : 0);
  fe_EditorFrameChromeChanged(context);
}

// ---- Completing a menubar table ----

// The Tools submenu with one cascade per editor plug-in category, made from
// the first table patched and shared by every later one.
VOR_MenuItemSpec* g_toolsWithPlugins = nullptr;
// Separate from the pointer above, because "looked and found no plug-ins" must be remembered too:
// then the pointer stays null, and later calls return the caller's own table without asking again.
bool g_toolsPatched = false;
// The font-face radio items, once the "setFontFace" command gives them.
VOR_MenuItemSpec* g_fontFaces = nullptr;

// Returns the Tools entries followed by the plug-in cascades, or the given table unchanged when no
// category has a usable plug-in. The work is done on the first call only, so the plug-in list must
// be complete by then: plug-ins that turn up later do not reach the menu.
VOR_MenuItemSpec* ToolsWithPlugins(VOR_MenuItemSpec* tools) {
  if (g_toolsPatched) return g_toolsWithPlugins ? g_toolsWithPlugins : tools;
  g_toolsPatched = true;
  std::vector<M> items;
  for (M* t = tools; t && t->name; ++t) items.push_back(*t);
  bool added = false;
  for (int32_t category = 0; category < PluginCategoryCount(); ++category) {
    char* name = PluginCategoryName(category);
    int32_t count = PluginCount(category);
    // A category without a name or without plug-ins gets no cascade, which avoids an empty
    // submenu. The name is the caller's to free, on this path as well as on the normal one.
    if (!name || !*name || count <= 0) {
      free(name);
      continue;
    }
    // One entry more than the plug-ins, all zeroed by the trailing parentheses, so the last one
    // has the null name that ends the table. The array belongs to the shared menu and is kept for
    // the life of the program.
    auto* sub = new M[static_cast<size_t>(count) + 1]();
    for (int32_t i = 0; i < count; ++i) {
      // The command name carries both indexes. Category 1 with two plug-ins gives "javaPlugin_1_0"
      // and "javaPlugin_1_1", so the order of categories and plug-ins must not change after the
      // menu is built.
      std::string command = "javaPlugin_" + std::to_string(category) + "_" + std::to_string(i);
      sub[i].name = VOR_CommandNameIntern(command.c_str());
      sub[i].kind = M::Push;
    }
    M cascade{};
    // The category's name is the cascade's widget name and label.
    cascade.name = VOR_CommandNameIntern(name);
    cascade.kind = M::Cascade;
    cascade.submenu = sub;
    items.push_back(cascade);
    added = true;
    free(name);
  }
  if (!added) return tools;
  // The vector goes away on return, so the entries move to an array that stays, again with one
  // zeroed entry at the end as terminator.
  g_toolsWithPlugins = new M[items.size() + 1]();
  std::copy(items.begin(), items.end(), g_toolsWithPlugins);
  return g_toolsWithPlugins;
}

// Builds one radio item per font face offered by the "setFontFace" command. Failure is not
// remembered, unlike in ToolsWithPlugins(): without the command or its names the result is null,
// and the next call tries again.
VOR_MenuItemSpec* FontFaces(VOR_Frame* frame) {
  if (g_fontFaces) return g_fontFaces;
  VOR_AbstractCommand* command = frame ? frame->findCommand("setFontFace") : nullptr;
  auto* faces = dynamic_cast<VOR_Command*>(command);
  if (!faces) return nullptr;
  int count = faces->getParamCount(frame, nullptr);
  char** names = faces->getParams(frame, nullptr);
  if (count <= 0 || !names) return nullptr;
  g_fontFaces = new M[static_cast<size_t>(count) + 1]();
  for (int i = 0; i < count; ++i) {
    M& item = g_fontFaces[i];
    item.name = "setFontFace";
    item.kind = M::Toggle;
    item.radioGroup = "editorRadiogroup";
    // Each item carries its face twice: the index, packed into the pointer-sized call data, and
    // the name as first parameter. The third face, for example, has call data 2. All items run the
    // same command, so these are what tells them apart.
    item.callData = reinterpret_cast<void*>(static_cast<intptr_t>(i));
    item.params[0] = VOR_CommandNameIntern(names[i]);
  }
  return g_fontFaces;
}

}  // namespace

VOR_MenuItemSpec* fe_EditorMenubarSpec() { return g_menubar; }

// Fills in the parts of a menubar table known only at run time, writing into the table itself. It
// can be run again on a table already completed: the Tools part returns the shared array, so
// plug-in cascades are not added a second time. The untyped parameters match the slot in the
// window table, through which other windows call it.
static void EditorCompleteMenuSpec(void* frame, void* menuTable) {
  auto* owner = static_cast<VOR_Frame*>(frame);
  for (M* entry = static_cast<M*>(menuTable); entry && entry->name; ++entry) {
    if (strcmp(entry->name, "toolsMenu") == 0) entry->submenu = ToolsWithPlugins(entry->submenu);
    if (strcmp(entry->name, "formatMenu") != 0) continue;
    for (M* item = entry->submenu; item && item->name; ++item)
      if (strcmp(item->name, "fontStyleMenu") == 0) item->submenu = FontFaces(owner);
  }
}

// Makes an editor view for a window that is not an editor frame. The new view is returned
// unmanaged, and nothing is made without both a parent widget and a context.
static VOR_HtmlBody* NewEditorBody(VOR_Component* topComponent, Widget parent, VOR_View* parentView,
                                   ViewContext* context) {
  if (!parent || !context) return nullptr;
  return new VOR_EditorView(topComponent, parent, parentView, context);
}

// ---- The view ----

// The editor's pointer actions, added once (below).
static void EditorRegisterActions();

VOR_EditorView::VOR_EditorView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context)
    : VOR_HTMLView(topComponent, parent, parentView, context) {
  // Documents loaded into editor contexts go through the editor's tag sink.
  NET_SetEditorParserHook(reinterpret_cast<void*>(EDIT_TakeParserTag));
  EditorRegisterActions();
  fe_EditorFindCommand("insertKey");
}

VOR_EditorView::~VOR_EditorView() = default;

// Asks the editor's command table alone. The methods below try it first and fall back to the HTML
// view, so an editor command wins over a browser command of the same name. This view's
// findCommand() does not search the base class, so null here does not mean the command is unknown.
VOR_AbstractCommand* VOR_EditorView::findCommand(const char* id) { return fe_EditorFindCommand(id); }

bool VOR_EditorView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  return findCommand(command) || VOR_HTMLView::knowsCommand(command, callData, request);
}
bool VOR_EditorView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // Editor commands get the request but not callData, so anything such a command needs must come
  // in the request. The same holds for the checked, label and run methods below.
  if (VOR_AbstractCommand* c = findCommand(command)) return c->isEnabled(static_cast<VOR_View*>(this), request);
  return VOR_HTMLView::commandEnabled(command, callData, request);
}
bool VOR_EditorView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_AbstractCommand* c = findCommand(command)) return c->isSelected(static_cast<VOR_View*>(this), request);
  return VOR_HTMLView::commandChecked(command, callData, request);
}
char* VOR_EditorView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_AbstractCommand* c = findCommand(command)) return c->getLabel(static_cast<VOR_View*>(this), request);
  return VOR_HTMLView::commandLabel(command, callData, request);
}
void VOR_EditorView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_AbstractCommand* c = findCommand(command)) return c->doCommand(static_cast<VOR_View*>(this), request);
  VOR_HTMLView::runCommand(command, callData, request);
}

// Inserts text at the caret in one of three ways: plain text as it is, a complete HTML document as
// it is, or an HTML fragment set off by line breaks and, where it has no markup that rules this
// out, wrapped in PRE. A null text or a view without a context does nothing.
void VOR_EditorView::insertText(const char* text, bool leaveCursorAtStart, bool html) {
  ViewContext* c = browserContext();
  if (!c || !text) return;
  // The caret offset is taken before the insertion moves it, and -1 means there is nothing to
  // restore. Selecting zero characters at that offset afterwards puts the caret back in front of
  // the new text.
  int32_t keep = leaveCursorAtStart ? EDIT_GetCaretOffset(c) : -1;
  if (!html) {
    EDIT_InsertPlainText(c, text);
  } else if (strncmp(text, "<HTML>", 6) == 0 || (*text && strncmp(text + 1, "<HTML>", 6) == 0)) {
    EDIT_OpenInsertStream(c, true);
    EDIT_WriteInsertStream(c, text);
    EDIT_CloseInsertStream(c);
  } else {
    // The uppercase copy serves only the tag searches, making them ignore case; what gets inserted
    // is the text as given. The cast to unsigned char is needed because toupper() is undefined for
    // negative values, which 8-bit text has where char is signed.
    std::string upper(text);
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // Text holding a link end, a rule, an image, a table or a PRE of its own is left to normal
    // HTML layout. Other fragments are wrapped in PRE, so that their line ends and spacing are
    // kept.
    bool pre = upper.find("</A>") == std::string::npos && upper.find("<PRE>") == std::string::npos &&
               upper.find("<HR") == std::string::npos && upper.find("<IMG") == std::string::npos &&
               upper.find("<TABLE") == std::string::npos;
    std::string all(text);
    // Looks for the "-- " that introduces a signature. For "Hello\n-- \nJoe" it is found at 6:
    // "Hello\n" is written first, then a break, then the signature part inside PRE and a closing
    // break. When the marker is at position 0 or 1, or absent, the whole text is treated as one
    // part.
    size_t sig = all.size() > 2 ? all.find("-- ") : std::string::npos;
    EDIT_OpenInsertStream(c, true);
    std::string rest = all;
    if (sig != std::string::npos && sig > 1) {
      EDIT_WriteInsertStream(c, all.substr(0, sig).c_str());
      rest = all.substr(sig);
    }
    EDIT_WriteInsertStream(c, "<BR>");
    if (pre) EDIT_WriteInsertStream(c, "<PRE>");
    EDIT_WriteInsertStream(c, rest.c_str());
    if (pre) EDIT_WriteInsertStream(c, "</PRE>");
    EDIT_WriteInsertStream(c, "<BR>");
    EDIT_CloseInsertStream(c);
  }
  if (keep != -1) EDIT_SelectOffsets(c, keep, 0);
}

// Hands the document's HTML to the caller, who owns the buffer and gives it back through
// freeMessageBody(). With nothing written the body is null and the length 0. The flags pointer may
// be null; the other two may not.
void VOR_EditorView::getMessageBody(char** body, int32_t* length, int32_t* flags) {
  *body = nullptr;
  *length = 0;
  if (flags) *flags = 0;
  char* text = nullptr;
  // The writer answers the length it wrote (0 without a loaded document).
  int32_t written = EDIT_WriteDocumentToBuffer(browserContext(), &text);
  if (written > 0 && text) {
    *body = text;
    *length = written;
  } else {
    // The writer may have allocated a buffer and still report no length. The caller is told there
    // is no body and so would never free it.
    free(text);
  }
}

void VOR_EditorView::freeMessageBody(char* body) { free(body); }
bool VOR_EditorView::isModified() { return EDIT_IsModified(browserContext()); }

// A null address loads the empty page. An empty string is passed on as it is, unlike in OpenNow().
// Going straight to the view's load, this does not pass the lockout and "about:" checks of
// EditorOpenWindow().
void VOR_EditorView::loadAddress(const char* address) {
  URLRecord* url = NET_AllocURLRecord(address ? address : "about:editfilenew", 2);
  if (url) getURL(url, false);
}

void VOR_EditorView::moveToDocumentStart() { EDIT_MoveBeginOfDocument(browserContext(), false); }
void VOR_EditorView::moveToDocumentEnd() { EDIT_MoveEndOfDocument(browserContext(), false); }
void VOR_EditorView::setUnmodified() { EDIT_SetDirtyFlag(browserContext(), false); }

// Caret and input method must change focus together, so that text being composed goes to the view
// that shows the caret.
void VOR_EditorView::setFocused(bool focused) {
  if (focused) {
    fe_EditorCaretFocusIn(browserContext());
    fe_EditorImFocusIn(browserContext());
  } else {
    fe_EditorCaretFocusOut(browserContext());
    fe_EditorImFocusOut(browserContext());
  }
}

VOR_ToolboxItem* VOR_EditorView::makeFormatToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox) {
  return fe_MakeEditorFormatToolbar(frame, toolbox);
}

// ---- The frame ----

VOR_EditorFrame::VOR_EditorFrame(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome)
    : VOR_Frame("Editor", parent, parentFrame, 2, chrome, true, true, true, true, true) {
  geometryPrefix_ = "editor";
  // The new window starts with the character set of the window it was opened from. This is done
  // before the view is made and any document loaded.
  if (parentFrame && parentFrame->getContext() && context_ && context_->feData && parentFrame->getContext()->feData)
    context_->feData->docCharset = parentFrame->getContext()->feData->docCharset;
  auto* view = new VOR_EditorView(this, viewParent_, nullptr, context_);
  XtVaSetValues(view->VOR_Component::mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  // From here on getContext(), getURL() and findCommand() reach the view. The menubar and toolbars
  // are made afterwards because their items are looked up by command name.
  attachView(view);
  // The plug-in categories and font faces go into the menu description
  // before the first menubar is made; later frames share it.
  EditorCompleteMenuSpec(this, g_menubar);
  installMenubarSpec(g_menubar);
  // The menus open with F10 or the pointer: Alt with a letter is the
  // editor's own (Alt+V pastes, Alt+W closes, Alt+F finds), which a menu
  // mnemonic would take first.
  if (menubar_ && menubar_->mainWidget()) {
    WidgetList items = nullptr;
    Cardinal count = 0;
    XtVaGetValues(menubar_->mainWidget(), XmNchildren, &items, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
      if (XmIsCascadeButton(items[i]) || XmIsCascadeButtonGadget(items[i]))
        XtVaSetValues(items[i], XmNmnemonic, NoSymbol, nullptr);
  }
  // Both toolbars have to exist before restoreToolbarState() below, which passes over a missing
  // one, and the final layout comes last so that it sees the restored arrangement.
  installToolbarSpec(NavigationToolbar());
  if (toolbox_) formatToolbar_ = fe_MakeEditorFormatToolbar(this, toolbox_);
  view->manage();
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
  }
  restoreToolbarState();
  layoutChrome(true);
}

// Repeats the release of the editor's state and buffer that doClose() starts through
// fe_EditorContextClosing(), covering a frame that is destroyed without having been closed that
// way. Nothing is saved here.
VOR_EditorFrame::~VOR_EditorFrame() {
  if (context_) {
    fe_EditorForgetState(context_);
    EDIT_DestroyBuffer(context_);
  }
}

ViewContext* VOR_EditorFrame::getContext() { return view_ ? view_->browserContext() : nullptr; }

// Without an editor view the answer is -1 and the record is not taken over.
int VOR_EditorFrame::getURL(URLRecord* url, bool noInterrupt) {
  return editorView() ? editorView()->getURL(url, noInterrupt) : -1;
}

bool VOR_EditorFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // The frame answers for this command itself, since the format toolbar is its own. The command is
  // always known, but disabled while there is no such toolbar.
  if (VOR_CommandIs(command, "toggleFormatToolbar")) return formatToolbar_ != nullptr;
  return VOR_Frame::commandEnabled(command, callData, request);
}

bool VOR_EditorFrame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleFormatToolbar")) return true;
  return VOR_Frame::knowsCommand(command, callData, request);
}

char* VOR_EditorFrame::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  return VOR_Frame::commandLabel(command, callData, request);
}

bool VOR_EditorFrame::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleFormatToolbar")) return formatToolbar_ && formatToolbar_->isManaged();
  return VOR_Frame::commandChecked(command, callData, request);
}

// The view is asked first, so editor commands take precedence over the frame's. During
// construction there may be no view yet, and then the frame's commands alone are found.
VOR_AbstractCommand* VOR_EditorFrame::findCommand(const char* id) {
  if (view_)
    if (VOR_AbstractCommand* c = view_->findCommand(id)) return c;
  return VOR_Frame::findCommand(id);
}

void VOR_EditorFrame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleFormatToolbar")) {
    if (!formatToolbar_) return;
    formatToolbar_->toggleShowing();
    // The order matters: the layout follows the new visibility, the preference records it, and the
    // broadcast then lets the menu's check mark be read again through commandChecked().
    layoutChrome(true);
    toolbarToggled(formatToolbar_);
    broadcast(VOR_View::chromeNeedsUpdating);
    return;
  }
  VOR_Frame::runCommand(command, callData, request);
}

bool VOR_EditorFrame::isOkToClose() {
  // An exit by signal has no one to answer: the change stays for the
  // closing's autosave, and nothing holds the exit up.
  if (fe_ExitPending()) return true;
  // An answer of 0 means the window must stay, and the document remains marked as changed.
  if (fe_EditorSaveChanges(context_, false, false) == 0) return false;
  // The question is settled by now, whether the user saved or discarded. Clearing the mark keeps
  // fe_EditorContextClosing() from autosaving changes the user chose to drop.
  EDIT_SetDirtyFlag(context_, false);
  return true;
}

// Closing can be asked for again while it is under way, so the flag is set before any work. The
// editor's part goes before the frame's, because it needs a context that is still live: it may
// save the document, which needs the buffer.
void VOR_EditorFrame::doClose() {
  if (closing_) return;
  closing_ = true;
  fe_EditorContextClosing(context_);
  VOR_Frame::doClose();
}

void VOR_EditorFrame::toolbarToggled(VOR_ToolboxItem* item) {
  // Anything that is not the format toolbar counts as the navigation toolbar. The closed and
  // opened handlers below choose the same way.
  int which = item == formatToolbar_ ? 1 : 0;
  SetToolbarPref(which, "showing", item->isManaged());
}

// Both positions are written whichever toolbar was moved, since moving one may change the place of
// the other.
void VOR_EditorFrame::toolbarSnapped(void*) {
  if (toolbar_) PREF_WriteInt((std::string(kToolbarPrefix[0]) + "position").c_str(), toolbar_->position());
  if (formatToolbar_) PREF_WriteInt((std::string(kToolbarPrefix[1]) + "position").c_str(), formatToolbar_->position());
}

void VOR_EditorFrame::toolbarClosed(void* item) { SetToolbarPref(item == formatToolbar_ ? 1 : 0, "open", false); }
void VOR_EditorFrame::toolbarOpened(void* item) { SetToolbarPref(item == formatToolbar_ ? 1 : 0, "open", true); }

void VOR_EditorFrame::restoreToolbarState() {
  // A window opened with a chrome description of its own keeps that arrangement, and the stored
  // preferences are not applied to it.
  if (fromChrome_ || !toolbox_) return;
  VOR_ToolboxItem* items[2] = {toolbar_, formatToolbar_};
  for (int i = 0; i < 2; ++i) {
    if (!items[i]) continue;
    items[i]->setShowing(ToolbarPref(i, "showing", true));
    items[i]->setOpen(ToolbarPref(i, "open", true));
    // Without a stored position the navigation toolbar gets 0 and the format toolbar 1, which puts
    // them in that order.
    int32_t position = i;
    PREF_ReadInt((std::string(kToolbarPrefix[i]) + "position").c_str(), &position);
    items[i]->setPosition(position);
  }
}

// ---- Entry points ----

static ViewContext* EditorOpenWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, URLRecord* url) {
  // The parent context serves for showing alerts and for the preopen step. Without one, a refusal
  // is silent and an accepted address opens at once. The result is null on success too, as the
  // window may be made later from the callback, so callers cannot read null as failure.
  ViewContext* parentContext = parentFrame ? parentFrame->getContext() : nullptr;
  if (fe_EditorLockedOut()) {
    if (parentContext) FE_ShowAlert(parentContext, "That functionality has been disabled");
    return nullptr;
  }
  const char* address = url ? url->address : nullptr;
  // Every "about:" address given by a caller is refused here, including the one for the empty
  // page. To get an empty window, pass no address at all; OpenNow() then fills it in.
  if (IsAbout(address)) {
    if (parentContext)
      FE_ShowAlert(parentContext, "This document is an about document. The editor\ncannot edit about documents.");
    return nullptr;
  }
  // The record passes to OpenNow(), which frees it on both routes below. The URL record stays with
  // the caller; only its address is used, and the load gets a fresh record.
  auto* pending = new PendingOpen{parent ? parent : fe_TopLevelShell(), parentFrame, chrome};
  std::string copy = address ? address : "";
  if (parentContext && address) OpenWithPreopen(parentContext, copy.c_str(), OpenNow, pending);
  else OpenNow(false, address ? copy.c_str() : nullptr, pending);
  return nullptr;
}

ViewContext* fe_EditorOpenURL(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome, const char* address) {
  // This record only carries the address into EditorOpenWindow() and is released right after the
  // call. A null address makes no record and opens the empty page.
  URLRecord* url = address ? NET_AllocURLRecord(address, 2) : nullptr;
  Widget parent = nullptr;
  // The new window becomes a sibling of the context's shell, under the same parent, and not its
  // child.
  if (context && context->feData && context->feData->shell)
    parent = XtParent(reinterpret_cast<Widget>(context->feData->shell));
  if (!frame && context) frame = VOR_FrameForContext(context);
  EditorOpenWindow(parent, frame, chrome, url);
  if (url) NET_ReleaseURLRecord(url);
  return nullptr;
}

namespace {
// One local file has several addresses ("file:/p" from the file chooser,
// "file:///p" from the command line): they name the same page.
bool SamePage(const char* shown, const char* wanted) {
  if (strcmp(shown, wanted) == 0) return true;
  char *a = nullptr, *b = nullptr;
  FE_EditorLocalFileOfURL(shown, &a);
  FE_EditorLocalFileOfURL(wanted, &b);
  const bool same = a && b && strcmp(a, b) == 0;
  free(a);
  free(b);
  return same;
}
}  // namespace

// Returns the first live context of the given type whose current history entry shows the page.
// Contexts without a current entry are passed over.
ViewContext* fe_EditorFindContextForURL(const char* address, int kind) {
  if (!address) return nullptr;
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i) {
    if (static_cast<int>(c->type) != kind) continue;
    HistoryEntry* entry = SHL_CurrentEntry(&c->history);
    const char* shown = entry ? SHL_EntryAddress(entry) : nullptr;
    if (shown && SamePage(shown, address)) return c;
  }
  return nullptr;
}

// Edits a page without opening it twice. The page is the given address or, without one, what the
// context currently shows. A window already editing it is raised and returned; otherwise a new one
// is requested and the result is null. With no page to name, an empty window is opened.
static ViewContext* EditorEditOrRaise(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome,
                                      const char* address) {
  std::string wanted;
  if (address) {
    wanted = address;
  } else if (context) {
    HistoryEntry* entry = SHL_CurrentEntry(&context->history);
    if (entry && SHL_EntryAddress(entry)) wanted = SHL_EntryAddress(entry);
  }
  if (!wanted.empty())
    if (ViewContext* open = fe_EditorFindContextForURL(wanted.c_str(), VC_Editor)) {
      fe_EditorRaiseSoon(open);
      return open;
    }
  fe_EditorOpenURL(context, frame, chrome, wanted.empty() ? nullptr : wanted.c_str());
  return nullptr;
}

// Raises the first editor window found, whatever it holds, and opens an empty one only when there
// is none. As above, a null result means a new window was requested.
static ViewContext* EditorShowAny(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome) {
  for (int i = 0; ViewContext* open = fe_LiveContextAt(i); ++i)
    if (open->type == VC_Editor) {
      fe_EditorRaiseSoon(open);
      return open;
    }
  fe_EditorOpenURL(context, frame, chrome, nullptr);
  return nullptr;
}

// The raise is put on a zero timeout, so it happens after the current event has been handled and
// the caller's own window changes are done.
void fe_EditorRaiseSoon(ViewContext* context) {
  if (!context || !context->feData || !context->feData->shell) return;
  Widget top = reinterpret_cast<Widget>(context->feData->shell);
  XtAppAddTimeOut(XtWidgetToApplicationContext(top), 0, RaiseTimer, context);
}

void fe_EditorFrameRequestClose(ViewContext* context) {
  if (VOR_Frame* frame = VOR_FrameForContext(context)) frame->requestClose();
}

// Closes without asking and without saving. Marking the document as new and unchanged makes
// fe_EditorContextClosing() skip its autosave, so whatever is in the buffer is lost.
void fe_EditorFrameDestroy(ViewContext* context) {
  if (!context) return;
  context->editorNewDocument = 1;
  EDIT_SetDirtyFlag(context, false);
  if (VOR_Frame* frame = VOR_FrameForContext(context)) frame->doClose();
}

namespace {
// The load's alert is still up while a popup shell of the window is: the
// window goes once the user has read it.
bool ShowsPopup(Widget top) {
  // Reading the popup list touches the widget's record directly, so the widget has to be known to
  // exist first.
  if (!VorIsLiveWidget(top)) return false;
  for (Cardinal i = 0; i < top->core.num_popups; ++i) {
    Widget popup = top->core.popup_list[i];
    // A popup on its way out stays in the list until it is really destroyed, so it is not counted;
    // nor is one that exists but is not popped up.
    if (popup && !popup->core.being_destroyed && XtIsShell(popup) &&
        reinterpret_cast<ShellWidget>(popup)->shell.popped_up)
      return true;
  }
  return false;
}

// Timer step that closes the window after a failed load. While an alert is up it sets itself again
// every 50 milliseconds, and each run tests first that the context is still live, since the user
// may have closed the window meanwhile.
void CloseAfterLoadFailure(XtPointer closure, XtIntervalId*) {
  auto* context = static_cast<ViewContext*>(closure);
  if (!fe_ContextIsLive(context) || !context->feData) return;
  Widget top = reinterpret_cast<Widget>(context->feData->shell);
  if (ShowsPopup(top)) {
    XtAppAddTimeOut(XtWidgetToApplicationContext(top), 50, CloseAfterLoadFailure, context);
    return;
  }
  fe_EditorFrameDestroy(context);
}
}  // namespace

// Acts only on a failed load, meaning a negative status, in an editor window. A record that
// carries files to upload is left alone: a failed publish must not take away the window with the
// user's document.
void FE_EditorLoadFinished(ViewContext* context, URLRecord* url, int32_t status) {
  if (!context || context->type != VC_Editor || status >= 0 || !url || url->uploadFiles) return;
  if (!fe_ContextIsLive(context) || !context->feData || !context->feData->shell) return;
  // Waiting here would run the event loop inside the load's exit routine:
  // the timer waits for the alert instead.
  Widget top = reinterpret_cast<Widget>(context->feData->shell);
  XtAppAddTimeOut(XtWidgetToApplicationContext(top), 0, CloseAfterLoadFailure, context);
}

void fe_EditorContextClosing(ViewContext* context) {
  if (!context || !fe_ContextIsLive(context)) return;
  // The autosave on closing applies to a document that is not new, not busy and has changes, and
  // only with the autosave preference on. It has to precede the release of the buffer below, after
  // which there is nothing left to write.
  if (!context->editorNewDocument && !EDIT_IsBusy(context) && EDIT_IsModified(context)) {
    bool on = false;
    int32_t minutes = 0;
    fe_EditorGetAutoSave(&on, &minutes);
    if (on) fe_EditorSave(context);
  }
  fe_EditorClearCaretState(context);
  EDIT_DestroyBuffer(context);
}

// Opens or raises an editor for an address when the caller has no window of its own. An existing
// editor serves as the starting context, then any main window; with neither, nothing is opened. A
// null address means the page that context shows.
ViewContext* fe_EditorOpenAddress(const char* address) {
  ViewContext* context = XP_ContextOfType(nullptr, VC_Editor);
  if (!context) context = XP_SomeMainContext();
  if (!context) return nullptr;
  return EditorEditOrRaise(context, nullptr, nullptr, address);
}

namespace {
// Drops the returned context to fit the hook's signature.
void OpenForJava(const char* address) { fe_EditorOpenAddress(address); }
}  // namespace

void fe_EditorStartup() { BJ_SetEditDocumentHook(OpenForJava); }

void fe_EditorFrameChromeChanged(ViewContext* context) {
  if (VOR_Frame* frame = VOR_FrameForContext(context)) frame->broadcast(VOR_View::chromeNeedsUpdating);
}

static void EditorReflowDocument(ViewContext* context) { EDIT_ReflowDocument(context); }

// The action is added once per run. Without a top-level shell there is no application context to
// add it to; the flag then stays clear, so the next view made tries again.
static void EditorRegisterActions() {
  static XtActionsRec actions[] = {{const_cast<char*>("editor-motion"), fe_EditorMotion}};
  static bool added = false;
  Widget top = fe_TopLevelShell();
  if (added || !top) return;
  XtAppAddActions(XtWidgetToApplicationContext(top), actions, 1);
  added = true;
}

namespace {
// Other windows open editor windows and make HTML bodies through the table.
void InstallWindowTable() {
  // The table starts zeroed, so a slot not assigned below is null.
  FE_EditorWindowOps ops{};
  ops.openWindow = EditorOpenWindow;
  ops.editURL = fe_EditorOpenURL;
  ops.editOrRaise = EditorEditOrRaise;
  ops.showAny = EditorShowAny;
  ops.reflowDocument = EditorReflowDocument;
  ops.registerActions = EditorRegisterActions;
  ops.newEditorBody = NewEditorBody;
  ops.completeMenuSpec = EditorCompleteMenuSpec;
  ops.forgetViewState = fe_EditorForgetState;
  FE_InstallEditorWindowOps(ops);
  fe_InstallEditorTemplateSlot();
  fe_InstallEditorInputMethodSlot();
}
}  // namespace

// Installs just the window table with its template and input method slots; the function below adds
// the caret, view and save slots as well.
void fe_InstallEditorWindowTable() { InstallWindowTable(); }

// The two view operations set here are how the editing core reaches NewDocumentDefaults() and
// DocumentLoaded().
void fe_InstallEditorWindowSlots() {
  InstallWindowTable();
  fe_InstallEditorCaretSlots();
  FE_EditorViewOps ops{};
  ops.editorNewDocumentDefaults = NewDocumentDefaults;
  ops.editorDocumentLoaded = DocumentLoaded;
  FE_InstallEditorViewOps(ops);
  fe_InstallEditorSaveSlots();
}
