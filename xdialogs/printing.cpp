// Printing: the print set-up dialog, the print job to a file or through a
// print command, and the synchronous transfers a job (and a save) waits on.
// SIGPIPE stays ignored for the whole program, so a print command that
// exits early shows as EPIPE on a write or a failing exit status at the
// close; either is a failed print and is reported, never taken for success.
// The program reaps children it does not wait for on SIGCHLD; while a print
// command runs SIGCHLD is at its default, so that its status is the close's.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/PushBG.h>
#include <Xm/SelectioB.h>
#include <Xm/SeparatoG.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "convert/xlate.h"
#include "history/ghist.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/filesel.h"
#include "xdialogs/taskdialogs.h"
#include "xdialogs/xdcalls.h"
#include "xview/xvtext.h"

namespace {

// Kept for the life of the program and not stored as a preference: Ok writes it, and the next
// set-up dialog opens with the destination used last.
bool g_printToFile = false;
// Owned, allocated with strdup so that it can be freed and replaced. It is null until the set-up
// dialog first opens and holds the text as typed; Ok trims a copy when it prints.
char* g_printFileName = nullptr;

// An empty resource counts as a missing one, so an alert has words in it even when the resource
// file lacks them.
const char* Text(const char* name, const char* fallback) {
  const char* text = fe_GlobalText(name);
  return text && *text ? text : fallback;
}

// Both ends move inwards and e stops at b, so text of blanks alone gives an empty string, as null
// does. "  lpr \n" gives "lpr".
std::string Trimmed(const char* text) {
  if (!text) return {};
  const char* b = text;
  while (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r') ++b;
  const char* e = b + strlen(b);
  while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\n' || e[-1] == '\r')) --e;
  return std::string(b, e);
}

// A preference that can't be read counts as false.
bool BoolPref(const char* name) {
  bool value = false;
  return PREF_ReadBool(name, &value) == 0 && value;
}

// The preference call hands over a copy, which is freed here; a preference without a value gives
// an empty string.
std::string StringPref(const char* name) {
  char* value = nullptr;
  PREF_CopyStringValue(name, &value);
  std::string s = value ? value : "";
  free(value);
  return s;
}

// What a job's completion and its caller share.
struct PrintJob {
  ViewContext* context;
  // Null once closed. CloseOutput relies on this to close the stream a single time, whichever path
  // reaches it first.
  FILE* out;
  // Chooses pclose over fclose, and tells that SIGCHLD has to be put back after the close.
  bool pipe;
  // Set by JobDone or by a start that failed; a completion that comes after it does nothing.
  bool finished;
  bool failed;                  // a write or the command failed
  int error;                    // errno of the failure, 0 when the command's status failed
  struct sigaction savedChild;  // the SIGCHLD action while a command runs
};

// Has to run before popen. With the program's reaper still in place, the command's status could be
// collected first, pclose would return -1, and a good print would be reported as failed.
void HoldChildStatus(PrintJob* job) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigfillset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, &job->savedChild);
}

// Children that ended meanwhile are still for the program's reaper.
void ReleaseChildStatus(PrintJob* job) {
  sigaction(SIGCHLD, &job->savedChild, nullptr);
  // Signals that came under the default action were discarded, so a handler that was put back
  // would not hear of those children. One is raised by hand to run it; with a default or ignored
  // action there is no handler to run.
  if (job->savedChild.sa_handler != SIG_DFL && job->savedChild.sa_handler != SIG_IGN) raise(SIGCHLD);
}

// Closes the output; false when anything written was lost.
bool CloseOutput(PrintJob* job) {
  // A second call finds no stream and just repeats the outcome of the first.
  if (!job->out) return !job->failed;
  // The flush pushes out what stdio still buffers while its errno can be read, and ferror catches
  // a write that failed earlier, during the conversion.
  bool ok = fflush(job->out) == 0 && !ferror(job->out);
  // The first errno is kept, since later calls would replace it with one that does not explain the
  // loss.
  if (!ok && !job->error) job->error = errno;
  if (job->pipe) {
    // pclose waits for the command to end, so the SIGCHLD action is put back only after it.
    int status = pclose(job->out);
    ReleaseChildStatus(job);
    // A command ended by a signal fails here as well as one with a nonzero exit. A shell that
    // can't find the command exits with 127: the print fails, and if the flush went well error
    // stays 0, so the report has no errno text.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  } else if (fclose(job->out) != 0) {
    if (ok) job->error = errno;
    ok = false;
  }
  job->out = nullptr;
  if (!ok) job->failed = true;
  return ok;
}

// The converter calls this at the end of the job. The output is closed before the transfer is
// ended, because only the close tells whether the data arrived; the result then reaches
// fe_PrintDocument as the transfer's status, 0 or -1.
void JobDone(XLATE_PrintSetup* setup) {
  auto* job = static_cast<PrintJob*>(setup->closure);
  if (job->finished) return;
  job->finished = true;
  // A load that failed wrote nothing: that is no print either.
  bool ok = CloseOutput(job) && setup->status >= 0;
  fe_SynchronousTransferExit(nullptr, ok ? 0 : -1, job->context);
}

// Takes the file name or the command as `what`. The saved errno is put back just before the
// message, as the calls since the failure may have changed it; with none saved a plain alert is
// shown.
void ReportFailedPrint(ViewContext* context, PrintJob* job, const char* what) {
  std::string lead = "Printing failed: ";
  lead += what;
  if (job->error) {
    errno = job->error;
    fe_ShowErrnoMessage(context, lead.c_str());
  } else {
    fe_ShowContextAlert(context, lead.c_str());
  }
}

// The document charset's PostScript font as X resources name it:
// "<app>.documentFonts.<charset>.psname" (and pscode, pswidth, psascent).
struct PostScriptFont {
  std::string name;
  // -1 stands for no charset given, and fe_PrintDocument then leaves the set-up's own value alone.
  int16_t charset = -1;
  int32_t width = 0, ascent = 0;
  // The flags tell a resource that is absent from one whose value is 0, so that the set-up's
  // defaults are replaced only by values really given.
  bool haveName = false, haveWidth = false, haveAscent = false;
};

// Without a shell there is no display to ask, and the result has nothing set. Each field is looked
// up by itself, so a resource file may give some of them and leave out others.
PostScriptFont FontResources(ViewContext* context) {
  PostScriptFont font;
  Widget shell = context && context->feData ? context->feData->shell : nullptr;
  if (!shell) return font;
  char charsetName[128] = "";
  I18N_CharsetNameInto(I18N_WindowCharsetOrDefault(context), charsetName);
  String app = nullptr, appClass = nullptr;
  XtGetApplicationNameAndClass(XtDisplay(shell), &app, &appClass);
  XrmDatabase db = XtDatabase(XtDisplay(shell));
  // Name and class are matched together, so an entry written for the application's class is found
  // as well as one for its name. When nothing matches, *out is left as it was.
  auto lookup = [&](const char* field, const char* classField, std::string* out) {
    char name[1024], cls[1024];
    snprintf(name, sizeof name, "%s.documentFonts.%s.%s", app ? app : "", charsetName, field);
    snprintf(cls, sizeof cls, "%s.DocumentFonts.Charset.%s", appClass ? appClass : "", classField);
    char* type = nullptr;
    XrmValue value{};
    if (!XrmGetResource(db, name, cls, &type, &value) || !value.addr) return false;
    *out = value.addr;
    return true;
  };
  std::string text;
  if (lookup("psname", "PSName", &text)) {
    font.name = text;
    font.haveName = true;
  }
  if (lookup("pscode", "PSCode", &text)) font.charset = static_cast<int16_t>(I18N_CharsetIDFromName(text.c_str()));
  if (lookup("pswidth", "PSWidth", &text)) {
    // Text that is not a number reads as 0 and still counts as given.
    font.width = atoi(text.c_str());
    font.haveWidth = true;
  }
  if (lookup("psascent", "PSAscent", &text)) {
    font.ascent = atoi(text.c_str());
    font.haveAscent = true;
  }
  return font;
}

// ---- the set-up dialog ------------------------------------------------------------

struct PrintSetupState {
  ViewContext* context;
  HistoryEntry* entry;
  Widget dialog;
  Widget toPrinter, toFile, command, file, browse;
  Widget firstFirst, lastFirst, portrait, landscape, greyscale, color;
  Widget paper[4];
};

// Sets both toggles without notifying, so their callbacks don't run again from here. Sensitivity
// comes before the focus move, because an insensitive field can't take the focus.
void Destination(PrintSetupState* s, bool toFile) {
  XmToggleButtonGadgetSetState(s->toPrinter, !toFile, False);
  XmToggleButtonGadgetSetState(s->toFile, toFile, False);
  XtSetSensitive(s->command, !toFile);
  XtSetSensitive(s->file, toFile);
  XtSetSensitive(s->browse, toFile);
  XmProcessTraversal(toFile ? s->file : s->command, XmTRAVERSE_CURRENT);
}

// Both toggles share this callback, and the one clicked decides, not its new state. A click on the
// toggle already set would turn it off, and Destination sets it again.
void DestinationToggled(Widget w, XtPointer closure, XtPointer) {
  auto* s = static_cast<PrintSetupState*>(closure);
  Destination(s, w == s->toFile);
}

// Pairs and the paper row keep exactly one set.
void OneOf(Widget w, XtPointer closure, XtPointer) {
  auto* group = static_cast<Widget*>(closure);
  // The clicked toggle is set whatever state the click left it in. In {portrait, landscape, null}
  // a click on landscape clears portrait and sets landscape, and a second click leaves it set.
  // Passing False for notify keeps this from calling itself.
  for (int i = 0; group[i]; ++i) XmToggleButtonGadgetSetState(group[i], group[i] == w, False);
}

void Browse(Widget, XtPointer closure, XtPointer) {
  auto* s = static_cast<PrintSetupState*>(closure);
  fe_BrowsePathIntoField(s->context, s->file, false);
}

// Runs from the dialog's destroy callback, so the state goes with the dialog whether it was
// accepted or cancelled.
void FreeState(Widget, XtPointer closure, XtPointer) {
  auto* s = static_cast<PrintSetupState*>(closure);
  delete s;
}

// Stores the choices first and prints afterwards, because fe_PrintDocument reads the command,
// paper and orientation back from the preferences. Only the destination and the file name are
// passed to it as arguments.
void Ok(Widget, XtPointer closure, XtPointer) {
  auto* s = static_cast<PrintSetupState*>(closure);
  // The dialog is taken off the screen before the print, which does not return until the job is
  // over.
  XtUnmanageChild(s->dialog);
  g_printToFile = !XmToggleButtonGadgetGetState(s->toPrinter);
  char* command = fe_GetWidgetText(s->command);
  PREF_WriteString("print.print_command", command ? command : "");
  XtFree(command);
  char* file = fe_GetWidgetText(s->file);
  // The old name is freed before the new one is copied; the field's text is a separate Xt
  // allocation and has its own XtFree.
  free(g_printFileName);
  g_printFileName = strdup(file ? file : "");
  XtFree(file);
  PREF_WriteBool("print.print_landscape", !XmToggleButtonGadgetGetState(s->portrait));
  PREF_WriteBool("print.print_reversed", XmToggleButtonGadgetGetState(s->lastFirst));
  PREF_WriteBool("print.print_color", !XmToggleButtonGadgetGetState(s->greyscale));
  // The index of the toggle set is what is stored, so the order of paper[] has to match the size
  // table in fe_InitPrintSetup.
  for (int i = 0; i < 4; ++i)
    if (XmToggleButtonGadgetGetState(s->paper[i])) PREF_WriteInt("print.print_paper_size", i);
  URLRecord* url = s->entry ? SHL_URLFromEntryAltAddress(s->context, s->entry) : nullptr;
  // Taken out of s before the print, which runs the main loop; s is not read after the next line.
  ViewContext* context = s->context;
  Widget shell = XtParent(s->dialog);
  if (!url) {
    fe_ShowContextAlert(context, Text("noDocumentLoadedMessage", "No document has yet been loaded in this window."));
  } else {
    std::string name = Trimmed(g_printFileName);
    fe_PrintDocument(context, url, g_printToFile, name.c_str());
    // The record made for this print is given back here; fe_PrintDocument does not release the
    // request it is given.
    NET_ReleaseURLRecord(url);
  }
  if (!shell->core.being_destroyed) XtDestroyWidget(shell);
}

Widget Label(Widget form, const char* name) {
  return XtCreateManagedWidget(name, xmLabelGadgetClass, form, nullptr, 0);
}
// Created as one of many for the look only; that just one of a group stays set is the work of
// OneOf and Destination.
Widget Toggle(Widget form, const char* name, bool set) {
  return XtVaCreateManagedWidget(name, xmToggleButtonGadgetClass, form, XmNindicatorType, XmONE_OF_MANY, XmNset,
                                 set ? True : False, nullptr);
}

// A row of toggles below `above`, its first left-aligned with `column`, and
// its label from the left edge to the first toggle.
void Row(Widget label, Widget first, Widget second, Widget above, Widget column) {
  XtVaSetValues(first, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNleftAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, column, nullptr);
  // The second toggle takes its top and bottom from the first, so the two share a line and a
  // height even if their own sizes differ.
  XtVaSetValues(second, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, first, XmNbottomAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, first, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                first, nullptr);
  // Null for a row that continues the one above it, such as the second line of paper sizes.
  if (label)
    XtVaSetValues(label, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, first, XmNbottomAttachment,
                  XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, first, XmNleftAttachment, XmATTACH_FORM,
                  XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, first, XmNalignment, XmALIGNMENT_END, nullptr);
}

}  // namespace

bool fe_PrintToFile() { return g_printToFile; }
const char* fe_PrintFileName() { return g_printFileName; }

// Starts from the converter's defaults and lays the stored preferences over them, so a field
// without a preference here keeps its default.
void fe_InitPrintSetup(XLATE_PrintSetup* setup) {
  XLATE_DefaultPrintSetup(setup);
  setup->reverse = BoolPref("print.print_reversed");
  setup->color = BoolPref("print.print_color");
  setup->landscape = BoolPref("print.print_landscape");
  int32_t paper = 0;
  PREF_ReadInt("print.print_paper_size", &paper);
  // Width and height, in the order of the dialog's paper toggles: a stored 1, the legal toggle,
  // gives 612 by 1008.
  static const int32_t kSizes[4][2] = {{612, 792}, {612, 1008}, {540, 720}, {589, 833}};
  if (paper < 0 || paper > 3) paper = 0;
  setup->paperWidth = kSizes[paper][0];
  setup->paperHeight = kSizes[paper][1];
}

static void PrintSetupDialogSlot(ViewContext* context) {
  Widget window = context && context->feData ? context->feData->shell : nullptr;
  if (!window) return;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // The dialog takes visual, colormap and depth from its window together. X refuses a window whose
  // colormap or depth does not fit its visual, which matters when the program does not run on the
  // default visual.
  XtVaGetValues(window, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[9];
  Cardinal n = 0;
  // n is stepped outside the macro, because XtSetArg uses its first argument twice and would count
  // two with n++ inside.
  XtSetArg(args[n], XtNvisual, visual), ++n;
  XtSetArg(args[n], XtNcolormap, colormap), ++n;
  XtSetArg(args[n], XtNdepth, depth), ++n;
  XtSetArg(args[n], XtNallowShellResize, True), ++n;
  XtSetArg(args[n], XtNtransientFor, window), ++n;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL), ++n;
  // The buttons don't take the dialog down by themselves: Ok unmanages it, and the cancel callback
  // destroys it.
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  XtSetArg(args[n], XmNuserData, 0), ++n;
  Widget dialog = XmCreatePromptDialog(window, const_cast<char*>("printSetup"), args, n);
  // Only the prompt's OK and Cancel buttons are wanted; its own label, text field and other
  // buttons make way for the form below.
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));

  // Zeroed, and owned by the dialog from the moment FreeState is added to its destroy callbacks
  // further down.
  auto* s = new PrintSetupState{};
  s->context = context;
  // May be null when no document has been loaded; Ok then shows an alert in place of printing.
  s->entry = SHL_CurrentEntry(&context->history);
  s->dialog = dialog;
  Widget form = XtCreateManagedWidget("form", xmFormWidgetClass, dialog, nullptr, 0);
  Widget printTo = Label(form, "printToLabel");
  Widget commandLabel = Label(form, "printCommandLabel");
  Widget fileLabel = Label(form, "fileNameLabel");
  Widget printLabel = Label(form, "printLabel");
  Widget orientationLabel = Label(form, "orientationLabel");
  Widget colorLabel = Label(form, "printColorLabel");
  Widget paperLabel = Label(form, "paperSizeLabel");
  s->toPrinter = Toggle(form, "toPrinterToggle", !g_printToFile);
  s->toFile = Toggle(form, "toFileToggle", g_printToFile);
  s->command = fe_NewTextField(form, "printCommandText", nullptr, 0);
  s->file = fe_NewTextField(form, "fileNameText", nullptr, 0);
  s->browse = XtCreateManagedWidget("browseButton", xmPushButtonGadgetClass, form, nullptr, 0);
  Widget line = XtCreateManagedWidget("line", xmSeparatorGadgetClass, form, nullptr, 0);
  bool reversed = BoolPref("print.print_reversed"), landscape = BoolPref("print.print_landscape"),
       color = BoolPref("print.print_color");
  int32_t paper = 0;
  PREF_ReadInt("print.print_paper_size", &paper);
  if (paper < 0 || paper > 2) paper = 3;
  s->firstFirst = Toggle(form, "firstFirstToggle", !reversed);
  s->lastFirst = Toggle(form, "lastFirstToggle", reversed);
  s->portrait = Toggle(form, "portraitToggle", !landscape);
  s->landscape = Toggle(form, "landscapeToggle", landscape);
  s->greyscale = Toggle(form, "greyscaleToggle", !color);
  s->color = Toggle(form, "colorToggle", color);
  static const char* const kPaper[] = {"letterToggle", "legalToggle", "executiveToggle", "a4Toggle"};
  for (int i = 0; i < 4; ++i) s->paper[i] = Toggle(form, kPaper[i], i == paper);

  // Layout: labels right-aligned in a first column as wide as the widest.
  Dimension column =
      fe_MaxWidth(printTo, commandLabel, fileLabel, printLabel, orientationLabel, colorLabel, paperLabel, nullptr);
  // This toggle sets the left edge for the whole dialog: the command field aligns with it, the
  // file field with the command field, and the rows below follow in turn.
  XtVaSetValues(s->toPrinter, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, column,
                nullptr);
  XtVaSetValues(s->toFile, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                s->toPrinter, nullptr);
  XtVaSetValues(s->command, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, s->toPrinter, XmNleftAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, s->toPrinter, XmNrightAttachment, XmATTACH_FORM, nullptr);
  // The field leans on the button in both directions and the button on
  // nothing of the field's: the form orders its children by whom they lean
  // on, and a pair leaning on each other (the field's right on the button,
  // the button's height on the field) is a loop it gives up on after
  // stretching itself across the screen.
  XtVaSetValues(s->browse, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, s->command, XmNrightAttachment,
                XmATTACH_FORM, nullptr);
  // The field's height follows the button's and its right edge stops at it, so the field takes up
  // the width that is left.
  XtVaSetValues(s->file, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, s->browse, XmNbottomAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, s->browse, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET,
                XmNleftWidget, s->command, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, s->browse, nullptr);
  Widget rowsFirst[3] = {s->toPrinter, s->command, s->file};
  Widget labels[3] = {printTo, commandLabel, fileLabel};
  // The offset is the column width less the label's own, which lines up the right edges: with a
  // column of 120 a label 80 wide starts at 40, and the widest starts at 0.
  for (int i = 0; i < 3; ++i)
    XtVaSetValues(labels[i], XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, rowsFirst[i],
                  XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, rowsFirst[i], XmNleftAttachment,
                  XmATTACH_FORM, XmNleftOffset, column - fe_WidgetWidth(labels[i]), nullptr);
  XtVaSetValues(line, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, s->file, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, nullptr);
  // Each row hangs below the first toggle of the row before it, so the calls go from top to
  // bottom.
  Row(printLabel, s->firstFirst, s->lastFirst, line, s->command);
  Row(orientationLabel, s->portrait, s->landscape, s->firstFirst, s->firstFirst);
  Row(colorLabel, s->greyscale, s->color, s->portrait, s->portrait);
  Row(paperLabel, s->paper[0], s->paper[1], s->greyscale, s->greyscale);
  Row(nullptr, s->paper[2], s->paper[3], s->paper[0], s->paper[0]);

  // Groups that keep one set, null-terminated, owned by the dialog.
  static_assert(sizeof(Widget) == sizeof(void*));
  // The callbacks run long after the initializer list is gone, so the members are copied to the
  // heap, with one slot more for the null that ends OneOf's loop. Two members make an array of
  // three. The destroy callback frees it.
  auto group = [dialog](std::initializer_list<Widget> members) {
    auto* list = new Widget[members.size() + 1];
    size_t i = 0;
    for (Widget w : members) list[i++] = w;
    list[i] = nullptr;
    XtAddCallback(
        dialog, XmNdestroyCallback, [](Widget, XtPointer p, XtPointer) { delete[] static_cast<Widget*>(p); }, list);
    for (Widget w : members) XtAddCallback(w, XmNvalueChangedCallback, OneOf, list);
  };
  group({s->firstFirst, s->lastFirst});
  group({s->portrait, s->landscape});
  group({s->greyscale, s->color});
  group({s->paper[0], s->paper[1], s->paper[2], s->paper[3]});
  // These two are not put in a group, because a change here has to switch the fields' sensitivity
  // as well.
  XtAddCallback(s->toPrinter, XmNvalueChangedCallback, DestinationToggled, s);
  XtAddCallback(s->toFile, XmNvalueChangedCallback, DestinationToggled, s);
  XtAddCallback(s->browse, XmNactivateCallback, Browse, s);

  std::string command = StringPref("print.print_command");
  fe_SetTextOrFieldString(s->command, command.c_str());
  // A default is put in when there is no name yet, or an empty one was left. It is a strdup copy
  // and not the literal, since Ok frees the name.
  if (!g_printFileName || !*g_printFileName) {
    free(g_printFileName);
    g_printFileName = strdup("corvanis.ps");
  }
  fe_SetTextOrFieldString(s->file, g_printFileName);
  XtManageChild(s->command);
  XtManageChild(s->file);
  XtVaSetValues(form, XmNinitialFocus, g_printToFile ? s->file : s->command, nullptr);
  // The same sensitivity as Destination gives, set directly here for the state in which the dialog
  // opens.
  XtSetSensitive(s->command, !g_printToFile);
  XtSetSensitive(s->file, g_printToFile);
  XtSetSensitive(s->browse, g_printToFile);

  XtAddCallback(dialog, XmNokCallback, Ok, s);
  XtAddCallback(dialog, XmNcancelCallback, fe_DestroyDialogShellCallback, nullptr);
  XtAddCallback(dialog, XmNdestroyCallback, FreeState, s);
  fe_DisableBackingStore(dialog);
  XtManageChild(dialog);
}

// Does not return until the job has ended or failed, running the main loop meanwhile. The job, the
// set-up and the font live on this stack frame and the converter holds pointers to them, so the
// wait below must not be skipped.
void fe_PrintDocument(ViewContext* context, URLRecord* request, bool toFile, const char* file) {
  if (!context || !request) return;
  XLATE_PrintSetup setup;
  fe_InitPrintSetup(&setup);
  PrintJob job = {context, nullptr, false, false, false, 0, {}};
  std::string what;
  if (toFile) {
    std::string name = file ? file : "";
    if (name.empty()) {
      fe_ShowContextAlert(context, Text("noFileMessage", "No output file specified."));
      return;
    }
    struct stat st;
    // stat succeeds for whatever exists under the name, so the user is asked before fopen with "w"
    // empties it. A refusal returns with nothing opened.
    if (stat(name.c_str(), &st) == 0) {
      char question[2048];
      snprintf(question, sizeof question, Text("overwriteFileMessage", "Overwrite existing file %s?"), name.c_str());
      // The window's own question is used if it has one, otherwise the general dialog.
      bool yes = context->ops && context->ops->askConfirm ? context->ops->askConfirm(context, question) != 0
                                                          : fe_AskContextConfirm(context, question);
      if (!yes) return;
    }
    job.out = fopen(name.c_str(), "w");
    if (!job.out) {
      char lead[1024];
      snprintf(lead, sizeof lead, FE_MessageText(kMsgErrorOpeningUrl), name.c_str());
      fe_ShowErrnoMessage(context, lead);
      return;
    }
    what = name;
  } else {
    std::string command = Trimmed(StringPref("print.print_command").c_str());
    // The trimmed text is stored back, so the next dialog shows the command as it was run.
    PREF_WriteString("print.print_command", command.c_str());
    if (command.empty()) {
      fe_ShowContextAlert(context, Text("noPrintCommandMessage", "No print command specified."));
      return;
    }
    HoldChildStatus(&job);
    job.out = popen(command.c_str(), "w");
    // From here on the close goes through pclose, which also puts SIGCHLD back.
    job.pipe = true;
    if (!job.out) {
      // With no stream CloseOutput would return early, so the SIGCHLD action has to be put back
      // here.
      ReleaseChildStatus(&job);
      char lead[1024];
      snprintf(lead, sizeof lead, FE_MessageText(kMsgErrorOpeningPipe), command.c_str());
      fe_ShowErrnoMessage(context, lead);
      return;
    }
    what = command;
  }
  PostScriptFont font = FontResources(context);
  // Points into font.name, so font must stay in scope until the transfer is over.
  if (font.haveName) setup.otherFontName = font.name.c_str();
  if (font.charset >= 0) setup.otherFontCharset = font.charset;
  if (font.haveWidth) setup.otherFontWidth = font.width;
  if (font.haveAscent) setup.otherFontAscent = font.ascent;
  // What the user typed into the page's forms prints, and its plug-ins
  // print what they show: the request carries both to the converter. The
  // entry's own embed data travels beside it and is put back afterwards.
  LO_CollectFormValues(context);
  // The entry's list is set aside and the field emptied, so that the plug-ins' list starts from
  // null and the two don't mix; the converter gets the entry's list as an argument of its own.
  LO_SavedObjectList* saved = request->savedObjects;
  request->savedObjects = nullptr;
  NPL_PreparePrintEmbeds(context, &request->savedObjects);
  setup.out = job.out;
  setup.completion = JobDone;
  setup.closure = &job;
  setup.promptContext = context;
  Widget shell = context->feData ? context->feData->shell : nullptr;
  // Comes before the converter starts, because the completion may run inside that call. Begun
  // afterwards, the transfer would be marked pending again with nothing left to end it, and the
  // wait would not return.
  fe_BeginSynchronousTransfer(context, shell, FE_MessageText(kMsgPrinting));
  int status = XLATE_ToPostScript(context, request, saved, &setup);
  if (status < 0 && !job.finished) {
    // The job never started: end the transfer here and close what was
    // opened, so nothing waits on a completion that will not come.
    job.finished = true;
    CloseOutput(&job);
    // An output with nothing in it can close without an error, so the failure is recorded here and
    // not left to CloseOutput.
    job.failed = true;
    fe_SynchronousTransferExit(nullptr, status, context);
  }
  // Returns at once if the job has already ended, since the exit routine cleared the pending mark.
  status = fe_WaitSynchronousTransfer(context);
  // Only a stream that neither JobDone nor the failed start has closed is still set here.
  if (job.out) CloseOutput(&job);
  // What the plug-ins gave for this print is dropped before the entry's own list goes back, so the
  // caller gets the request as it was.
  if (request->savedObjects) LO_DropSavedObjectList(request->savedObjects);
  request->savedObjects = saved;
  // Either sign is enough: failed covers the output, and status covers a load that went wrong
  // though its output closed well.
  if (job.failed || status < 0) ReportFailedPrint(context, &job, what.c_str());
}

// ---- synchronous transfers ----------------------------------------------------------

void fe_BeginSynchronousTransfer(ViewContext* context, Widget, const char*) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  if (!fe) return;
  if (++fe->activeTransfers == 1) fe->busy = 1;
  fe->syncTransferPending = -1;
  fe->syncTransferStatus = 0;
}

// Runs the main loop until fe_ContextLoadFinished clears the pending mark. The context is
// protected meanwhile, because an event handled in the loop may ask for it to be deleted.
int fe_WaitSynchronousTransfer(ViewContext* context) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  if (!fe) return -1;
  fe_ProtectContext(context);
  while (fe->syncTransferPending) fe_MainLoopOnce();
  fe_UnprotectContext(context);
  return fe->syncTransferStatus;
}

void fe_SynchronousTransferExit(URLRecord* url, int status, ViewContext* context) {
  // Returns with the transfer still pending and the record not released, so a waiting loop goes
  // on.
  if (status == 4) return;
  fe_ContextLoadFinished(context);
  // The error text belongs to the record, so it is shown before the record is released. The print
  // job passes no record and reports its failures itself.
  if (status < 0 && url && url->errorText) fe_ShowContextAlert(context, url->errorText);
  if (url) NET_ReleaseURLRecord(url);
  if (context && context->feData) context->feData->syncTransferStatus = status;
}

void fe_ContextLoadFinished(ViewContext* context) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  // With nothing pending this does nothing, so a second call does not lower the count again.
  if (!fe || !fe->syncTransferPending) return;
  fe->syncTransferPending = 0;
  // The pending mark is already cleared, so the waiting loop ends, but a context about to be
  // deleted gets no further notice.
  if (fe->deletePending) return;
  // Only the last transfer clears busy and tells the window: with two active the first to end
  // leaves the count at 1 and the mark on. The count is held at 0 should it fall below.
  if (--fe->activeTransfers <= 0) {
    fe->activeTransfers = 0;
    fe->busy = 0;
    if (context->ops && context->ops->allTransfersComplete) context->ops->allTransfersComplete(context);
  }
}

int fe_LoadURLSynchronously(ViewContext* context, Widget widget, const char* text, URLRecord* url, int32_t format,
                            void* converterData) {
  if (!context || !url) return -1;
  // Given data replaces the record's own; with null the record keeps what it has.
  if (converterData) url->ownerData = converterData;
  fe_BeginSynchronousTransfer(context, widget, text);
  // The load holds a reference of its own, which the exit routine gives
  // back.
  NET_RetainURLRecord(url);
  int status = NET_BeginURLLoad(url, format, context, fe_SynchronousTransferExit);
  if (status < 0) {
    // A start that failed before the exit routine ran leaves the transfer
    // pending and the reference taken.
    if (context->feData && context->feData->syncTransferPending) {
      fe_ContextLoadFinished(context);
      NET_ReleaseURLRecord(url);
    }
    return status;
  }
  // The status is the one the exit routine stored, so a load that failed after its start returns
  // its error here.
  return fe_WaitSynchronousTransfer(context);
}

void fe_InstallPrintSetupSlots() {
  FE_WindowOps ops = {};
  ops.printSetupDialog = PrintSetupDialogSlot;
  FE_InstallWindowOps(ops);
}
