// Command names and command objects. The built-in names sit in one sorted
// table searched by bisection; other names are interned in a list that
// lives for the whole run.
#include "xframe/command.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Xm.h>

#include "runtime/viewcontext.h"
#include "xframe/view.h"

namespace {

// Turns command words into single shared pointers, carries questions and actions between views and
// frames, and keeps lists of command objects. A name goes through VOR_CommandNameIntern once, its
// pointer becomes a command's id, and findCommand later compares ids by address. A view command
// answers for a frame by finding a view, and a frame command answers for a view by finding its
// frame. The request travels unchanged through these hops and supplies the words for "objectIs"
// and for syntax alerts.
const char* const kNames[] = {
#include "xframe/cmdnames_table.inc"
};
// The assertion below pins the number of rows, not their order. A row out of strcmp order can be
// missed by the bisection and would then get a separate heap copy.
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];
static_assert(kNameCount == 477);

struct Alias {
  const char* word;
  const char* command;
};
// Scanned from the top, so the first matching word wins. Several words may share a command: "news"
// and "openNews" both give "openNewsgroups".
const Alias kAliases[] = {
    {"new", "openBrowser"},
    {"openFile", "openPageChooseFile"},
    {"saveAs", "saveAs"},
    {"mailNew", "newMessage"},
    {"docInfo", "viewPageInfo"},
    {"delete", "close"},
    {"quit", "exit"},
    {"find", "findInObject"},
    {"findAgain", "findAgain"},
    {"reload", "reload"},
    {"loadImages", "showImage"},
    {"source", "viewPageSource"},
    {"back", "back"},
    {"forward", "forward"},
    {"home", "home"},
    {"abort", "stopLoading"},
    {"viewHistory", "openHistory"},
    {"viewBookmark", "openBookmarks"},
    {"preferences", "editPreferences"},
    {"openRadio", "openRadio"},
    {"radio", "openRadio"},
    {"openInbox", "openInbox"},
    {"inbox", "openInbox"},
    {"openAddrBook", "openAddrBook"},
    {"addrbk", "openAddrBook"},
    {"openNews", "openNewsgroups"},
    {"news", "openNewsgroups"},
    {"editor", "openEditor"},
    {"openEditor", "openEditor"},
    {"edit", "newBlank"},
    {"editURL", "newBlank"},
    {"openConference", "openConference"},
};
static_assert(sizeof kAliases / sizeof kAliases[0] == 32);

// Nodes and their text are never freed or moved, because callers keep the returned pointers as
// identities.
struct DynamicName {
  DynamicName* next;
  char* name;
};
DynamicName* g_dynamic = nullptr;

}  // namespace

namespace Command {
const char* commandArmedCallback = "Command::commandArmedCallback";
const char* commandDispatchedCallback = "Command::commandDispatchedCallback";
const char* commandDisarmedCallback = "Command::commandDisarmedCallback";
const char* doCommandCallback = "Command::doCommandCallback";
}  // namespace Command

int VOR_CommandNameCount() { return kNameCount; }
const char* VOR_CommandNameAt(int index) { return index >= 0 && index < kNameCount ? kNames[index] : nullptr; }

// With 477 rows the first probe is (0 + 476) / 2 = 238; a name sorting before that row continues
// in 0 to 237. The loop ends with low above high when the table lacks the name.
const char* VOR_CommandNameIntern(const char* name) {
  if (!name) return nullptr;
  int low = 0, high = kNameCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = strcmp(name, kNames[middle]);
    if (c == 0) return kNames[middle];
    if (c < 0) high = middle - 1;
    else low = middle + 1;
  }
  for (DynamicName* d = g_dynamic; d; d = d->next)
    if (strcmp(d->name, name) == 0) return d->name;
  auto* d = static_cast<DynamicName*>(malloc(sizeof(DynamicName)));
  char* copy = strdup(name);
  // Running out of memory ends the process, so callers never get null for a real name.
  if (!d || !copy) abort();
  d->name = copy;
  d->next = g_dynamic;
  g_dynamic = d;
  return copy;
}

// "QUIT" matches the row "quit" and yields the pointer for "exit". A word without a row keeps its
// own spelling, case included.
const char* VOR_CommandNameForAlias(const char* word) {
  if (!word) return nullptr;
  for (const Alias& a : kAliases)
    if (strcasecmp(a.word, word) == 0) return VOR_CommandNameIntern(a.command);
  return VOR_CommandNameIntern(word);
}

// paramCount points into this same object, so a copied request would point at the count of another
// one; that is why copying is deleted.
VOR_CommandRequest::VOR_CommandRequest(int origin_, Widget widget_, XEvent* event_, char** params_, Cardinal count_)
    : origin(origin_), widget(widget_), event(event_), params(params_), paramCount(&count), count(count_) {
  memset(&embeddedEvent, 0, sizeof embeddedEvent);
  // A count of 0 with a list means the list ends in null: {"a", "b", null} gives 2.
  if (count == 0 && params)
    while (params[count]) ++count;
  // Without an event, a substitute carries just the display and window, its type staying 0. Only
  // the XAnyEvent fields have storage behind the cast pointer, so readers must not go past them.
  if (!event) {
    // A gadget has no window of its own, so its parent stands in, both for the event and as the
    // request's widget.
    if (widget && !XtIsWidget(widget)) widget = XtParent(widget);
    if (widget) {
      embeddedEvent.display = XtDisplay(widget);
      embeddedEvent.window = XtWindow(widget);
    }
    event = reinterpret_cast<XEvent*>(&embeddedEvent);
  }
}

// ---- View and frame commands ---------------------------------------------------

VOR_View* VOR_ViewCommand::viewOf(VOR_Frame* frame) {
  VOR_View* main = fe_FrameMainView(frame);
  return main ? main->viewForCommand(this) : nullptr;
}

// The argument type selects the VOR_View overload, so a subclass writes its answer once, for
// views. Without a view the fallback makes the command disabled, unlike VOR_Command's default of
// enabled.
#define VIEW_FORWARD(type, op, fallback)                          \
  type VOR_ViewCommand::op(VOR_Frame* f, VOR_CommandRequest* r) { \
    VOR_View* v = viewOf(f);                                      \
    return v ? op(v, r) : fallback;                               \
  }
VIEW_FORWARD(bool, isEnabled, false)
VIEW_FORWARD(bool, isSelected, false)
VIEW_FORWARD(bool, isDeterminate, true)
VIEW_FORWARD(char**, getParams, nullptr)
VIEW_FORWARD(int, getParamCount, 0)
VIEW_FORWARD(char*, getLabel, nullptr)
VIEW_FORWARD(char*, getTipString, nullptr)
VIEW_FORWARD(char*, getDocString, nullptr)
#undef VIEW_FORWARD
void VOR_ViewCommand::setParams(VOR_Frame* f, VOR_CommandRequest* r, char** p) {
  if (VOR_View* v = viewOf(f)) setParams(v, r, p);
}
void VOR_ViewCommand::doCommand(VOR_Frame* f, VOR_CommandRequest* r) {
  if (VOR_View* v = viewOf(f)) doCommand(v, r);
}

VOR_Frame* VOR_FrameCommand::frameOf(VOR_View* view) {
  return view ? VOR_FrameForContext(view->browserContext()) : nullptr;
}

// The mirror of VIEW_FORWARD: a subclass overrides the VOR_Frame forms, and view callers reach
// them through frameOf.
#define FRAME_FORWARD(type, op, fallback)                         \
  type VOR_FrameCommand::op(VOR_View* v, VOR_CommandRequest* r) { \
    VOR_Frame* f = frameOf(v);                                    \
    return f ? op(f, r) : fallback;                               \
  }
FRAME_FORWARD(bool, isEnabled, false)
FRAME_FORWARD(bool, isSelected, false)
FRAME_FORWARD(bool, isDeterminate, true)
FRAME_FORWARD(char**, getParams, nullptr)
FRAME_FORWARD(int, getParamCount, 0)
FRAME_FORWARD(char*, getLabel, nullptr)
FRAME_FORWARD(char*, getTipString, nullptr)
FRAME_FORWARD(char*, getDocString, nullptr)
#undef FRAME_FORWARD
void VOR_FrameCommand::setParams(VOR_View* v, VOR_CommandRequest* r, char** p) {
  if (VOR_Frame* f = frameOf(v)) setParams(f, r, p);
}
// Only the view form is supplied here. The frame form stays pure virtual, so a concrete frame
// command must define it.
void VOR_FrameCommand::doCommand(VOR_View* v, VOR_CommandRequest* r) {
  if (VOR_Frame* f = frameOf(v)) doCommand(f, r);
}

// ---- objectIs -------------------------------------------------------------------

bool VOR_ObjectIsFindGroup(char* const* params, int count, const char* type, int* first, int* words) {
  if (!params || !type) return false;
  int i = 0;
  // For link { copy } image { save x } and type "IMAGE", the first group closes at index 3, i
  // moves to 4, and the result is first = 6, words = 2.
  while (i + 1 < count) {
    const char* groupType = params[i];
    // A type not followed by "{" ends the whole search, even if a later group would match.
    if (!groupType || !params[i + 1] || strcmp(params[i + 1], "{") != 0) return false;
    int start = i + 2;
    int depth = 1;
    int j = start;
    for (; j < count && params[j]; ++j) {
      // Inner braces only change the depth, so a nested group stays among the words of the outer
      // one.
      if (strcmp(params[j], "{") == 0) {
        depth++;
      } else if (strcmp(params[j], "}") == 0) {
        if (--depth == 0) break;
      }
    }
    bool closed = j < count && params[j] && depth == 0;
    // An empty group is passed over, and a later one of the same type can still match.
    if (strcasecmp(groupType, type) == 0 && j > start && closed) {
      *first = start;
      *words = j - start;
      return true;
    }
    if (!closed) return false;
    i = j + 1;
  }
  return false;
}

void VOR_ObjectIsCommand::doCommand(VOR_View* view, VOR_CommandRequest* request) {
  if (!request) return;
  const char* type = getObjectType(view);
  int first = 0, words = 0;
  if (!type || !VOR_ObjectIsFindGroup(request->params, static_cast<int>(request->count), type, &first, &words)) return;
  // Passes a slice of the request's own array, without either outer brace and without copying.
  XtCallActionProc(request->widget, const_cast<char*>("vorDoCommand"), request->event, request->params + first,
                   static_cast<Cardinal>(words));
}

// ---- Command lists and syntax errors ------------------------------------------------

void addCommand(VOR_CommandList** head, VOR_AbstractCommand* command) {
  // Prepending lets a later command hide an earlier one with the same id from findCommand.
  auto* node = new VOR_CommandList{*head, command};
  *head = node;
}

// Compares addresses, not text: id must come from VOR_CommandNameIntern or another command's
// getId.
VOR_AbstractCommand* findCommand(VOR_CommandList* head, const char* id) {
  for (VOR_CommandList* n = head; n; n = n->next)
    if (n->command->getId() == id) return n->command;
  return nullptr;
}

void VOR_CommandSyntaxErrorText(VOR_AbstractCommand* command, VOR_CommandRequest* request, char* out, size_t size) {
  std::string text = command->getName() ? command->getName() : "";
  text += '(';
  if (request)
    for (Cardinal i = 0; i < request->count && request->params; ++i) {
      // A null parameter still gets its comma: "a", null, "b" prints as name(a,,b).
      if (i) text += ',';
      if (request->params[i]) text += request->params[i];
    }
  text += ')';
  // The command text is held to 1,024 characters, the message to 2,048.
  if (text.size() > 1024) text.resize(1024);
  char message[2048];
  // The prefix is 32 characters, so the longest message is 1,056 and fits the buffer; only the
  // copy into out can shorten it.
  snprintf(message, sizeof message, "Syntax error in action handler: %s", text.c_str());
  snprintf(out, size, "%s", message);
}

namespace {
void AlertOn(ViewContext* context, const char* text) {
  if (context && context->ops && context->ops->showAlert) context->ops->showAlert(context, text);
}
}  // namespace

void reportCommandSyntaxError(VOR_View* view, VOR_AbstractCommand* command, VOR_CommandRequest* request) {
  char message[2048];
  VOR_CommandSyntaxErrorText(command, request, message, sizeof message);
  AlertOn(view ? view->browserContext() : nullptr, message);
}

void reportCommandSyntaxError(VOR_Frame* frame, VOR_AbstractCommand* command, VOR_CommandRequest* request) {
  char message[2048];
  VOR_CommandSyntaxErrorText(command, request, message, sizeof message);
  AlertOn(frame ? fe_FrameContext(frame) : nullptr, message);
}

// Interned names are equal exactly when their texts are.
bool VOR_CommandIs(const char* command, const char* name) { return command && name && strcmp(command, name) == 0; }

bool VOR_CommandIsOneOf(const char* command, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (VOR_CommandIs(command, n)) return true;
  return false;
}
