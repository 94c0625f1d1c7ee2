// Saving an edited page: the save-changes questions, the save that waits for
// the core's save to end, its error texts, the progress dialogs the core and
// the network library drive, and the overwrite question. Waits step the
// main loop; a wait ends when its dialog or window goes, so a save or
// question never outlives what it waits on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/Xm.h>
// The save objects have a member Status, which Xlib defines as a macro.
#undef Status

#include "editor/edtapi.h"
#include "editor/edtfileurl.h"
#include "editor/edtprobe.h"
#include "editor/edtsave.h"
#include "history/ghist.h"
#include "history/shentry.h"
#include "net/netdir.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fetransfer.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"
#include "xeditor/xedlgkit.h"
#include "xeditor/xeview_int.h"
#include "xview/xvscroll.h"

namespace {

// Null when the context or its front-end data is missing; the dialog builders below take that as
// "cannot ask" and return their refusing answer.
Widget Top(ViewContext* context) {
  return context && context->feData ? reinterpret_cast<Widget>(context->feData->shell) : nullptr;
}

HistoryEntry* Current(ViewContext* context) { return context ? SHL_CurrentEntry(&context->history) : nullptr; }

bool IsNewDocument(ViewContext* context) { return context && context->isEditor && context->editorNewDocument; }

// ---- Modal answers ----

struct Answer {
  // The code of the button pressed, or 22 when the dialog went away without one.
  int value = 0;
  bool done = false;
};
void Pressed(Widget w, XtPointer closure, XtPointer) {
  auto* a = static_cast<Answer*>(closure);
  // Xt writes a pointer-sized value for XmNuserData, so the receiving variable must be that wide;
  // an int would be overrun on 64-bit systems.
  intptr_t code = 0;
  XtVaGetValues(w, XmNuserData, &code, nullptr);
  a->value = static_cast<int>(code);
  a->done = true;
}
void Gone(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<Answer*>(closure);
  // A button's answer stands if the destruction comes after the press.
  if (!a->done) a->value = 22;
  a->done = true;
}

// Runs a built dialog until a button answers or it goes; destroys it.
int RunDialog(Widget box, Widget shell) {
  Answer answer;
  XtAddCallback(box, XmNdestroyCallback, Gone, &answer);
  // Buttons carry their code as user data.
  std::vector<Widget> stack{box};
  // Walks the whole widget tree, since the buttons may sit directly in the box, as in AskQuestion,
  // or inside a row column, as in ConfirmSaveFile. Gadgets have no children, so only composites
  // are opened.
  while (!stack.empty()) {
    Widget w = stack.back();
    stack.pop_back();
    if (XtIsComposite(w)) {
      WidgetList kids = nullptr;
      Cardinal n = 0;
      XtVaGetValues(w, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
      for (Cardinal i = 0; i < n; ++i) stack.push_back(kids[i]);
    }
    if (XmIsPushButtonGadget(w)) XtAddCallback(w, XmNactivateCallback, Pressed, &answer);
  }
  XtManageChild(box);
  while (!answer.done && !fe_ExitPending()) fe_MainLoopOnce();
  if (!answer.done) answer.value = 22;
  // After a press the dialog still exists and is destroyed here. Gone is removed first: inside an
  // event dispatch Xt puts off the destroy callbacks, which could then run after this function
  // returned and write to an Answer no longer there.
  if (answer.value != 22) {
    XtRemoveCallback(box, XmNdestroyCallback, Gone, &answer);
    XtDestroyWidget(shell);
  }
  return answer.value;
}

// The code must differ from 22, which RunDialog keeps for a dialog that went away.
Widget Button(Widget parent, const char* name, int code) {
  Widget b = XtVaCreateManagedWidget(name, xmPushButtonGadgetClass, parent, nullptr);
  XtVaSetValues(b, XmNuserData, static_cast<intptr_t>(code), nullptr);
  return b;
}

// The LtoR form turns each newline into a line break in the label. The caller frees the result.
XmString Text(const char* text) {
  return XmStringCreateLtoR(const_cast<char*>(text), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
}

// True only for the yes button's 4; cancel's 2, a vanished dialog's 22 and a missing window all
// count as no.
bool AskQuestion(ViewContext* context, const char* name, const char* text) {
  Widget top = Top(context);
  if (!top) return false;
  // Without auto-unmanage the box does not hide itself on a press, so RunDialog alone decides when
  // it goes.
  Arg args[] = {{const_cast<char*>(XmNdialogStyle), XmDIALOG_FULL_APPLICATION_MODAL},
                {const_cast<char*>(XmNautoUnmanage), False}};
  Widget box = XmCreateQuestionDialog(top, const_cast<char*>(name), args, XtNumber(args));
  XmString s = Text(text);
  XtVaSetValues(box, XmNmessageString, s, nullptr);
  XmStringFree(s);
  // The stock buttons are hidden and replaced by two that carry codes for RunDialog.
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  Button(box, "yes", 4);
  Button(box, "cancel", 2);
  return RunDialog(box, XtParent(box)) == 4;
}

// ---- Progress dialogs ----

struct SaveProgress {
  // Kind 0 is a save, 1 an upload, 2 preparing to publish, 3 an image load. The object hangs on
  // the dialog as user data and is deleted with it.
  int32_t total, done, kind;
  // Set by the cancel button and read by TransferClose, which then leaves the save's status alone.
  bool cancelled = false;
};

// Records the cancel, then stops the work behind the dialog. The box is not destroyed here; that
// is left to the matching end or close call.
void ProgressCancelled(Widget w, XtPointer closure, XtPointer) {
  auto* context = static_cast<ViewContext*>(closure);
  SaveProgress* p = nullptr;
  XtVaGetValues(w, XmNuserData, &p, nullptr);
  if (p) p->cancelled = true;
  // The widget name decides what is stopped, so these strings must match the names given in
  // SaveProgressBegin and ImageLoadBegin. The upload and prepare dialogs fall through to stopping
  // the window's loads.
  if (strcmp(XtName(w), "saveMessageDialog") == 0) EDIT_CancelSave(context);
  else if (strcmp(XtName(w), "imageLoadMessageDialog") == 0) EDIT_CancelImageLoad(context);
  else if (context) NET_StopWindowLoadsNoted(context);
}

void ProgressDestroyed(Widget w, XtPointer closure, XtPointer) {
  auto* context = static_cast<ViewContext*>(closure);
  SaveProgress* p = nullptr;
  XtVaGetValues(w, XmNuserData, &p, nullptr);
  // Frees the progress object on either way out: closed by DestroyProgress or gone with its
  // window.
  delete p;
  EditorViewState* s = fe_EditorState(context);
  // DestroyProgress clears the field beforehand, so a match here means the dialog went by some
  // other way.
  if (s && s->progress == w) {
    s->progress = nullptr;
    // The save that waits on this dialog ends: nobody will close it now.
    s->saveRunning = false;
  }
}

// Takes ownership of progress on each path: it is deleted when no dialog is made, otherwise it
// belongs to the new dialog. A window has one progress dialog at a time, so an existing one is
// returned instead of a second.
Widget CreateProgressDialog(ViewContext* context, const char* name, SaveProgress* progress) {
  EditorViewState* s = fe_EditorState(context);
  Widget top = Top(context);
  if (!s || !top) {
    delete progress;
    return nullptr;
  }
  if (s->progress) {
    delete progress;
    return s->progress;
  }
  Widget box = XmCreateMessageDialog(top, const_cast<char*>(name), nullptr, 0);
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
  XtVaSetValues(box, XmNuserData, progress, nullptr);
  XtAddCallback(box, XmNcancelCallback, ProgressCancelled, context);
  XtAddCallback(box, XmNdestroyCallback, ProgressDestroyed, context);
  s->progress = box;
  return box;
}

// A negative done means "the next file". With a total of 3, calls with -1 show 1, 2 and 3 of 3; a
// fourth raises both numbers to 4, so the count never passes the total.
void ShowProgressFile(Widget dialog, const char* name, int32_t done) {
  SaveProgress* p = nullptr;
  XtVaGetValues(dialog, XmNuserData, &p, nullptr);
  char text[1100];
  if (!p) {
    snprintf(text, sizeof text, "%s", name ? name : "");
  } else {
    p->done = done < 0 ? p->done + 1 : done;
    if (p->total < p->done) p->total = p->done;
    fe_EditorProgressText(p->kind, name, p->done, p->total, text, sizeof text);
  }
  XmString s = Text(text);
  XtVaSetValues(dialog, XmNmessageString, s, nullptr);
  XmStringFree(s);
}

void DestroyProgress(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  if (!s || !s->progress) return;
  Widget dialog = s->progress;
  // Cleared before the destroy, so ProgressDestroyed finds no match and does not end the wait
  // itself; callers that finish a save reset saveRunning on their own.
  s->progress = nullptr;
  // The message box sits in a dialog shell of its own, and destroying the shell takes the box with
  // it.
  XtDestroyWidget(XtParent(dialog));
}

// Creates the dialog but does not show it; SaveProgressFile does that with the first file name. If
// a progress dialog is already up, the call changes nothing.
void SaveProgressBegin(ViewContext* context, int32_t count, int kind) {
  EditorViewState* s = fe_EditorState(context);
  if (!s || s->progress) return;
  const char* name = kind == 1 ? "uploadMessageDialog" : kind == 2 ? "prepareMessageDialog" : "saveMessageDialog";
  // Any other kind is treated as a plain save, in line with the dialog name picked above.
  if (kind != 1 && kind != 2) kind = 0;
  // Set here too, because uploads reach this function without going through
  // fe_EditorSaveToAddress.
  if (CreateProgressDialog(context, name, new SaveProgress{count, 0, kind})) s->saveRunning = true;
}

void SaveProgressFile(ViewContext* context, const char* name) {
  EditorViewState* s = fe_EditorState(context);
  if (!s || !s->progress) return;
  ShowProgressFile(s->progress, name, -1);
  if (!XtIsManaged(s->progress)) XtManageChild(s->progress);
  // Repaints at once, as the core may go on working for a while without returning to the main
  // loop.
  XmUpdateDisplay(s->progress);
}

// Ends the wait in fe_EditorSaveToAddress. Status and data are taken from the save dialog; when
// another progress dialog is up, the stored status is left as it is.
void SaveProgressEnd(ViewContext* context, int32_t status, void* data) {
  EditorViewState* s = fe_EditorState(context);
  if (!s) return;
  if (s->progress && strcmp(XtName(s->progress), "saveMessageDialog") == 0) {
    s->saveStatus = status;
    s->saveData = data;
  } else if (!s->progress) {
    // A save can end before any dialog was made, and its status still has to reach the waiting
    // caller.
    s->saveStatus = status;
  }
  DestroyProgress(context);
  s->saveRunning = false;
}

// The network library's uploads show the same dialogs; a cancelled one
// keeps the status the save had.
void TransferClose(ViewContext* context, int status, const char* text) {
  EditorViewState* s = fe_EditorState(context);
  if (!s || !s->progress) return;
  SaveProgress* p = nullptr;
  XtVaGetValues(s->progress, XmNuserData, &p, nullptr);
  if (!p || !p->cancelled) {
    s->saveStatus = status;
    s->transferText = text ? text : "";
  }
  DestroyProgress(context);
  s->saveRunning = false;
}

// Shown at once, unlike the save dialogs. A total of 1 with 0 done gives the heading without a
// "File x of y" line.
void ImageLoadBegin(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  if (!s || s->progress) return;
  Widget dialog = CreateProgressDialog(context, "imageLoadMessageDialog", new SaveProgress{1, 0, 3});
  if (!dialog) return;
  ShowProgressFile(dialog, "", 0);
  XtManageChild(dialog);
}

void ImageLoadEnd(ViewContext* context) {
  EditorViewState* s = fe_EditorState(context);
  // The name test matters because ImageLoadBegin does nothing while another dialog is up; without
  // it, the end of an image load would close a save's dialog.
  if (s && s->progress && strcmp(XtName(s->progress), "imageLoadMessageDialog") == 0) DestroyProgress(context);
}

// The overwrite question: 17 yes, 18 yes to all, 19 no, 20 no to all, 21
// cancel (also when the window manager closed it).
int ConfirmSaveFile(ViewContext* context, const char* path) {
  Widget top = Top(context);
  if (!top) return 21;
  char* format = nullptr;
  XtResource resource = {const_cast<char*>("overwriteFileMessage"),
                         const_cast<char*>("OverwriteFileMessage"),
                         XmRString,
                         sizeof(char*),
                         0,
                         XmRString,
                         const_cast<char*>("Overwrite existing file %s?")};
  // The question's wording can be set in the X resources. A string fetched this way belongs to Xt
  // and is not freed here.
  XtGetApplicationResources(top, &format, &resource, 1, nullptr, 0);
  std::string message;
  const char* f = format ? format : "Overwrite existing file %s?";
  // The path is put in by hand, not with printf, because the format may come from a resource file.
  // Only the first %s is replaced and other percent signs stay: "Replace %s (100%)?" with
  // "/a.html" gives "Replace /a.html (100%)?".
  const char* at = strstr(f, "%s");
  if (at) message = std::string(f, at - f) + (path ? path : "") + (at + 2);
  else message = f;
  Arg args[] = {{const_cast<char*>(XmNdialogStyle), XmDIALOG_FULL_APPLICATION_MODAL}};
  Widget box = XmCreateFormDialog(top, const_cast<char*>("confirmSaveFiles"), args, XtNumber(args));
  Widget row = XtVaCreateManagedWidget("confirmSaveFilesMessage", xmRowColumnWidgetClass, box, XmNorientation,
                                       XmHORIZONTAL, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                       XmNrightAttachment, XmATTACH_FORM, nullptr);
  XmString s = Text(message.c_str());
  XtVaCreateManagedWidget("text", xmLabelGadgetClass, row, XmNlabelString, s, nullptr);
  XmStringFree(s);
  Widget sep =
      XtVaCreateManagedWidget("separator", xmSeparatorGadgetClass, box, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                              row, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget buttons =
      XtVaCreateManagedWidget("confirmSaveFilesButtons", xmRowColumnWidgetClass, box, XmNorientation, XmHORIZONTAL,
                              XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, sep, XmNleftAttachment, XmATTACH_FORM,
                              XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Button(buttons, "yes", 17);
  Widget all = Button(buttons, "yesToAll", 18);
  Button(buttons, "no", 19);
  Button(buttons, "noToAll", 20);
  Button(buttons, "cancel", 21);
  XtVaSetValues(box, XmNdefaultButton, all, nullptr);
  int code = RunDialog(box, XtParent(box));
  // Turns RunDialog's 22 for a vanished dialog into cancel.
  return code >= 17 && code <= 21 ? code : 21;
}

// Translates the dialog's codes into the core's constants; whatever is not one of the four
// explicit answers cancels.
int ConfirmOverwrite(ViewContext* context, const char* path) {
  switch (ConfirmSaveFile(context, path)) {
    case 17: return EDITOR_OVERWRITE_YES;
    case 18: return EDITOR_OVERWRITE_YES_TO_ALL;
    case 19: return EDITOR_OVERWRITE_NO;
    case 20: return EDITOR_OVERWRITE_NO_TO_ALL;
    default: return EDITOR_OVERWRITE_CANCEL;
  }
}

// Returns 0 when the user cancels or the save fails, and 1 otherwise.
int AutoSaveQuery(ViewContext* context) { return fe_EditorSaveChanges(context, false, true); }
// Does nothing, but gives the slot a function to call where it would otherwise be null.
void SaveObjectNotice(ViewContext*) {}

// The document's name for a question: its local path, its address, or
// "file: Untitled" for a new page.
std::string DocumentName(ViewContext* context) {
  HistoryEntry* entry = Current(context);
  if (IsNewDocument(context) || !entry || !SHL_EntryAddress(entry)) return "file: Untitled";
  const char* address = SHL_EntryAddress(entry);
  char* path = nullptr;
  std::string name;
  if (FE_EditorLocalFileOfURL(address, &path) == 1 && path) name = path;
  else name = address;
  free(path);
  // Keeps the head and tail of a very long name: 5000 characters become 2046 + 3 + 2046 = 4095.
  if (name.size() > 4095) name = name.substr(0, 2046) + "..." + name.substr(name.size() - 2046);
  return name;
}

}  // namespace

// Known codes return fixed texts; only the default writes to buffer and returns it, so the buffer
// must live as long as the result is used.
const char* fe_EditorSaveErrorReason(int32_t code, char* buffer, size_t size) {
  switch (code) {
    case 1: return "The file is marked read-only.";
    case 2: return "The file is blocked at this time. Try again later.";
    case 3: return "The file URL is badly formed.";
    case 4: return "Error opening file for writing.";
    case 5: return "Error writing to the file.";
    case 6:
    case 8: return "Error creating the temporary backup file.";
    case 7: return "Error deleting the temporary backup file.";
    case 11: return "Source not found.";
    default: snprintf(buffer, size, "The error code = (%d).", code); return buffer;
  }
}

void fe_EditorProgressText(int kind, const char* name, int32_t done, int32_t total, char* buffer, size_t size) {
  // The precision caps the name at 900 bytes, which leaves room for the heading and the count line
  // in the 1100-byte buffer of ShowProgressFile.
  const char* format = kind == 1   ? "Uploading file to remote server:\n%.900s"
                       : kind == 2 ? "Preparing file to publish:\n%.900s"
                       : kind == 3 ? "Loading image file:\n%.900s"
                                   : "Saving file to local disk:\n%.900s";
  int n = snprintf(buffer, size, format, name ? name : "");
  // snprintf returns the length it wanted, so n below size means nothing was cut and the count can
  // follow. Two of five files adds "File 2 of 5"; a single file adds no line.
  if (total > 1 && n >= 0 && static_cast<size_t>(n) < size)
    snprintf(buffer + n, size - static_cast<size_t>(n), "\nFile %d of %d", done, total);
}

// A new document is never counted as local, even if its placeholder address would map to a file.
// That is what sends its first save to the file prompt.
bool fe_EditorDocumentIsLocalFile(ViewContext* context) {
  if (IsNewDocument(context)) return false;
  HistoryEntry* entry = Current(context);
  return entry && SHL_EntryAddress(entry) && NET_MapsToLocalFile(SHL_EntryAddress(entry));
}

// Passes a null address to save over the page's own file; a new or remote page has to ask for a
// path first.
bool fe_EditorSave(ViewContext* context) {
  if (fe_EditorDocumentIsLocalFile(context)) return fe_EditorSaveToAddress(context, nullptr);
  return fe_EditorSaveAsLocalFile(context);
}

bool fe_EditorSaveAsLocalFile(ViewContext* context) {
  HistoryEntry* entry = Current(context);
  // A new page offers no suggestion, as its address is not a real name.
  const char* suggestion = entry && !IsNewDocument(context) ? SHL_EntryAddress(entry) : nullptr;
  char* path = fe_PromptSaveAsFile(context, FE_MessageText(kMsgSaveAs), suggestion, false, nullptr);
  if (!path) return false;
  std::string address = NET_AddressOf("file:", std::string(path).substr(0, 900).c_str());
  free(path);
  return fe_EditorSaveToAddress(context, address.c_str());
}

// A null address saves in place. Returns only when the save has ended, and runs the main loop
// meanwhile, so the window and its state may change or go during the call.
bool fe_EditorSaveToAddress(ViewContext* context, const char* address) {
  HistoryEntry* entry = Current(context);
  EditorViewState* s = fe_EditorState(context);
  if (!entry || !s || !entry->address) return false;
  // A title that merely repeats the address is dropped before the save; if the save fails, the
  // address is put back as title below.
  if (entry->title && strcmp(entry->title, entry->address) == 0) {
    free(entry->title);
    entry->title = nullptr;
  }
  // Copied, because the history entry may change while the main loop runs.
  std::string source = entry->address;
  std::string destination = address ? address : source;
  s->saveStatus = 0;
  s->saveData = nullptr;
  // Set before the core is called: the save may end inside EDIT_SaveFile, and setting the flag
  // afterwards would undo SaveProgressEnd and leave the loop waiting.
  s->saveRunning = true;
  int32_t started = EDIT_SaveFile(context, source.c_str(), destination.c_str(), address != nullptr, true, true);
  if (started == 0) {
    while (fe_ContextIsLive(context) && fe_EditorState(context)->saveRunning && !fe_ExitPending()) fe_MainLoopOnce();
  } else {
    // A nonzero result means the save never began, so there is nothing to wait for and the code
    // goes straight to the error text.
    s->saveStatus = started;
  }
  // The window may have closed during the wait; its state must not be read before this test.
  if (!fe_ContextIsLive(context)) return false;
  s = fe_EditorState(context);
  s->saveRunning = false;
  if (s->saveStatus == 0) return true;
  // Looked up again, since the entry from before the wait may no longer be the current one.
  entry = Current(context);
  if (entry && !entry->title && entry->address) entry->title = strdup(entry->address);
  char reason[64];
  std::string text = "There was an error while saving the file:\n" + destination.substr(0, 900) + "\n\n" +
                     fe_EditorSaveErrorReason(s->saveStatus, reason, sizeof reason);
  FE_ShowAlert(context, text.c_str());
  return false;
}

// Returns 1 when the caller may go on and 0 when it must stop. A new page under mustSaveLocally is
// asked about even if unmodified; any other page without changes passes silently.
int fe_EditorSaveChanges(ViewContext* context, bool mustSaveLocally, bool autosave) {
  bool fresh = mustSaveLocally && IsNewDocument(context);
  if (!fresh && !EDIT_IsModified(context)) return 1;
  std::string name = DocumentName(context);
  if (fresh) {
    if (!AskQuestion(context, "saveNewFile",
                     "You must save this document locally before\ncontinuing with the requested action."))
      return 0;
    // For a new page fe_EditorSave leads to the file prompt, and backing out of that prompt counts
    // as 0 too.
    return fe_EditorSave(context) ? 1 : 0;
  }
  std::string text = "Do you want to save changes to:\n" + name.substr(0, 900) + "?";
  if (autosave) text += "\n\nPress Cancel to turn off AutoSave until you\nsave this document later.";
  int answer = fe_AskYesNoCancel(context, autosave ? "autoSaveNew" : "saveFile", text.c_str());
  // 4 saves and 2 stops the caller's action. Any other answer goes on without saving.
  if (answer == 4) return fe_EditorSave(context) ? 1 : 0;
  if (answer == 2) return 0;
  return 1;
}

// For actions that need the page on disk: a new page has to be saved first, while changes to an
// existing one may be declined.
int fe_EditorSaveChangesIfNeeded(ViewContext* context) { return fe_EditorSaveChanges(context, true, false); }

// Declining to save still reloads, which discards the changes; cancel or a failed save keeps the
// page as it is.
void fe_EditorReload(ViewContext* context, bool forced) {
  if (IsNewDocument(context)) return;
  if (fe_EditorSaveChangesIfNeeded(context) != 1) return;
  fe_ReloadContext(context, forced ? 3 : 2);
}

int fe_EditorSaveAllChanges() {
  // Stops at the first window whose answer is 0; those already saved stay saved. New pages without
  // changes are not asked about, as mustSaveLocally is false.
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (c->type == VC_Editor && fe_EditorSaveChanges(c, false, false) == 0) return 0;
  return 1;
}

void fe_InstallEditorSaveSlots() {
  FE_EditorOps ops{};
  ops.saveProgressBegin = SaveProgressBegin;
  ops.saveProgressFile = SaveProgressFile;
  ops.saveProgressEnd = SaveProgressEnd;
  ops.confirmOverwrite = ConfirmOverwrite;
  ops.backupFileName = EditBackupFileName;
  ops.autoSaveQuery = AutoSaveQuery;
  ops.saveObjectNotice = SaveObjectNotice;
  ops.imageLoadBegin = ImageLoadBegin;
  ops.imageLoadEnd = ImageLoadEnd;
  FE_InstallEditorOps(ops);
  FE_TransferDialogOps transfer{};
  // Uploads share the save's open and file steps and differ only in the close, where TransferClose
  // also keeps the text and respects a cancel.
  transfer.open = SaveProgressBegin;
  transfer.file = SaveProgressFile;
  transfer.close = TransferClose;
  FE_InstallTransferDialogOps(transfer);
}
