// Spell checking (see xcspell.h). The checker lives only while a check
// runs, so that "spellCheck" is off while the dialog is open; the handler
// learns once, when it is made, whether a checker can start at all. Offsets
// the checker reports are bytes of the text it was given: the plain body is
// held in the locale's charset, one byte a character for the single-byte
// locales the body widget is used with.
#include "xcompose/xcspell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"
#include "editor/edtprops.h"
#include "editor/edtspell.h"
#include "editor/edtspellchk.h"
#include "editor/edttext.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// Runs an interactive spell check over a text widget or an HTML editor document, one misspelled
// word at a time in a modal dialog. An entry function calls startCheck(), which makes the checker
// and a check object, finds the first word and then builds the dialog. A button reaches press(),
// which usually has runAction() treat the current word and fetch the next, and updateDialog() then
// sets the widgets from currentWord_, replacement_ and the state flags. A null current word means
// the walk is over. When the dialog goes, dialogGone() gives up both the check and the checker.
enum { kStart, kReplace, kReplaceAll, kCheck, kIgnore, kIgnoreAll, kLearn, kStop };
// An entry's position is one less than its action code, since kStart is 0 and has no button:
// "ignore" is at 3 and kIgnore is 4. The strings are also the widget names that press() looks up,
// so the order must follow the enum and buttons_ alike.
const char* const kButtons[] = {"replace", "replace_all", "check", "ignore", "ignore_all", "learn", "stop"};

bool IsDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Bounded copy and append into a path buffer.
void Put(char* out, size_t size, const char* a, const char* b) {
  // With size 0 there is no room even for the terminator, so nothing is written.
  if (!size) return;
  std::string joined = std::string(a ? a : "") + (b ? b : "");
  // One byte is kept for the terminator: with size 4, "ab" and "cd" join to four bytes, n becomes
  // 3 and out holds "abc".
  size_t n = joined.size() < size ? joined.size() : size - 1;
  memcpy(out, joined.data(), n);
  out[n] = 0;
}

// The text of a sub-resource of the dialog, or the fallback.
std::string SubText(Widget dialog, const char* name, const char* fallback) {
  if (!dialog) return fallback;
  // The resource class is the name with a capital first letter, so "msgNull" is looked up under
  // class "MsgNull".
  std::string cls = name;
  cls[0] = static_cast<char>(toupper(static_cast<unsigned char>(cls[0])));
  char* value = nullptr;
  XtResource r = {
      const_cast<char*>(name),      const_cast<char*>(cls.c_str()), const_cast<char*>(XtRString), sizeof(char*), 0,
      const_cast<char*>(XtRString), const_cast<char*>(fallback)};
  // The lookup starts at the parent and adds the dialog's own name and class, so a resource file
  // sets these texts as resources of the dialog. The fallback is passed as the default value. The
  // result is copied into the returned string, and callers have nothing to free.
  XtGetSubresources(XtParent(dialog), &value, XtName(dialog), const_cast<char*>("XmSelectionBox"), &r, 1, nullptr, 0);
  return value ? value : fallback;
}

// Motif keeps its own copy of the label string, so the local XmString is freed right after it is
// set.
void SetLabel(Widget w, const std::string& text) {
  if (!w) return;
  XmString s = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// The resource name of a language's label; empty for codes without one.
const char* LanguageName(int language, int dialect) {
  // The dialect matters only for 12, 13 and 16, and its numbers are read per language: 64 picks
  // the Brazilian label under 12 but Nynorsk under 13. A dialect that is not listed falls back to
  // the plain language name, as 16 with 0 gives "langEnglish".
  switch (language) {
    case 1: return "langCzech";
    case 2: return "langRussian";
    case 3: return "langCatalan";
    case 4: return "langHungarian";
    case 5: return "langFrench";
    case 6: return "langGerman";
    case 7: return "langSwedish";
    case 8: return "langSpanish";
    case 9: return "langItalian";
    case 10: return "langDanish";
    case 11: return "langDutch";
    case 12:
      return dialect == 64 ? "langPortugueseBrazilian" : dialect == 128 ? "langPortugueseEuropean" : "langPortuguese";
    case 13: return dialect == 128 ? "langNorwegianBokmal" : dialect == 64 ? "langNorwegianNynorsk" : "langNorwegian";
    case 14: return "langFinnish";
    case 15: return "langGreek";
    case 16: return dialect == 128 ? "langEnglishUS" : dialect == 32 ? "langEnglishUK" : "langEnglish";
    case 17: return "langAfrikaans";
    case 18: return "langPolish";
    default: return "";
  }
}

// Returns a malloc'ed copy, or null when the range does not lie within the text. The end is tested
// as length > size - offset, because offset + length could overflow. For ten bytes, offset 8 with
// length 3 fails, as 3 is more than 2; offset 10 with length 0 gives an empty string.
char* CopyRange(const char* text, int32_t offset, int32_t length) {
  auto size = static_cast<int32_t>(strlen(text));
  if (offset < 0 || length < 0 || offset > size || length > size - offset) return nullptr;
  return strndup(text + offset, static_cast<size_t>(length));
}

}  // namespace

// ---- the check objects ---------------------------------------------------------------

bool VOR_SpellCheck::start(ISpellChecker* checker) {
  // Also called on a check already in use, when the language changes: the new checker replaces the
  // old one and a range found earlier is kept, since getSelection() is asked only while selEnd_ is
  // 0.
  checker_ = checker;
  char* text = getBuffer();
  if (!text) return false;
  auto length = static_cast<int32_t>(strlen(text));
  if (!selEnd_ && !getSelection(&selStart_, &selEnd_)) selStart_ = selEnd_ = 0;
  // The range is fitted to the text. With 30 bytes, 5..40 becomes 5..30, while 35..40 ends up with
  // its start past its end and is dropped to 0..0, which stands for no range throughout these
  // classes.
  if (selEnd_ > length) selEnd_ = length;
  if (selStart_ > selEnd_) selStart_ = selEnd_ = 0;
  int set = checker_->SetTextRange(text, selStart_, selEnd_);
  bufferLength_ = checker_->GetTextLength();
  lengthChange_ = bufferLength_ - length;
  free(text);
  return set == 0;
}

VOR_TextSpellCheck::VOR_TextSpellCheck(ISpellChecker* checker, ViewContext* context, Widget text)
    : VOR_SpellCheck(checker, context), text_(text) {}

// The widget's string must go back through XtFree, while users of getBuffer() call free(), hence
// the second copy.
char* VOR_TextSpellCheck::getBuffer() {
  if (!text_) return nullptr;
  char* value = XmTextGetString(text_);
  char* copy = value ? strdup(value) : nullptr;
  XtFree(value);
  return copy;
}

// An empty selection counts as none. A real one gets the secondary highlight at once, so that the
// range stays visible while single words inside it are shown as selected.
bool VOR_TextSpellCheck::getSelection(int32_t* start, int32_t* end) {
  XmTextPosition left = 0, right = 0;
  if (!text_ || !XmTextGetSelectionPosition(text_, &left, &right) || right <= left) return false;
  *start = static_cast<int32_t>(left);
  *end = static_cast<int32_t>(right);
  XmTextSetHighlight(text_, left, right, XmHIGHLIGHT_SECONDARY_SELECTED);
  return true;
}

void VOR_TextSpellCheck::highlightRange(int mode) {
  if (text_ && selEnd_ > selStart_) XmTextSetHighlight(text_, selStart_, selEnd_, static_cast<XmHighlightMode>(mode));
}

char* VOR_TextSpellCheck::firstWord() {
  highlightRange(XmHIGHLIGHT_SECONDARY_SELECTED);
  return nextWord();
}

// Takes the next word from the checker and shows it in the widget. The word is read back from the
// widget at the checker's offsets, so the widget and the checker must hold the same text;
// replaceWord() keeps them in step. Once the checker has no more, offset_ and length_ are cleared
// and null ends the walk.
char* VOR_TextSpellCheck::nextWord() {
  int32_t offset = 0, length = 0;
  if (!checker_ || checker_->GetNextMisspelledWord(&offset, &length) != 0) {
    offset_ = length_ = 0;
    return nullptr;
  }
  offset_ = offset;
  length_ = length;
  XmTextSetHighlight(text_, offset, offset + length, XmHIGHLIGHT_SELECTED);
  XmTextShowPosition(text_, offset);
  char* value = XmTextGetString(text_);
  char* word = value ? CopyRange(value, offset, length) : nullptr;
  XtFree(value);
  return word;
}

// The word goes back to the look of its surroundings: the secondary highlight if a range is being
// checked, plain otherwise. Only with all set is the checker told, so a single ignore leaves later
// occurrences to be reported.
void VOR_TextSpellCheck::ignoreWord(bool all) {
  XmTextSetHighlight(text_, offset_, offset_ + length_,
                     selEnd_ > selStart_ ? XmHIGHLIGHT_SECONDARY_SELECTED : XmHIGHLIGHT_NORMAL);
  if (all && currentWord) checker_->IgnoreWord(currentWord);
}

// The checker makes the change in its own text, and the whole result is then copied into the
// widget. The difference in text length covers however many occurrences were replaced, so nothing
// has to be counted here.
void VOR_TextSpellCheck::replaceWord(const char* word, bool all) {
  if (!word || !checker_) return;
  const int32_t before = checker_->GetTextLength();
  if (checker_->ReplaceWord(word, all) != 0) return;
  const int32_t after = checker_->GetTextLength();
  // One byte more than the text length, for the terminator; GetText() is given the same size.
  std::string buffer(static_cast<size_t>(after) + 1, '\0');
  if (checker_->GetText(buffer.data(), after + 1) != 0) return;
  // The insertion position is read before the text is set and put back afterwards, by number: it
  // is not shifted for a longer or shorter word.
  XmTextPosition cursor = XmTextGetInsertionPosition(text_);
  XmTextSetString(text_, buffer.data());
  XmTextSetInsertionPosition(text_, cursor);
  textReplaced_ = true;
  // The end of the range moves with the text: if one word grows from 3 to 5 bytes, an end of 40
  // becomes 42. An end of 0 means no range and must stay 0, or later calls would take it for one.
  if (selEnd_) {
    selEnd_ += after - before;
    highlightRange(XmHIGHLIGHT_SECONDARY_SELECTED);
  }
}

// Without a range, or once the text has been set anew, the highlight is reset over the whole text.
void VOR_TextSpellCheck::finish() {
  if (!text_) return;
  if (!selEnd_ || textReplaced_) XmTextSetHighlight(text_, 0, XmTextGetLastPosition(text_), XmHIGHLIGHT_NORMAL);
  else XmTextClearSelection(text_, CurrentTime);
}

char* VOR_HtmlSpellCheck::getBuffer() { return EDIT_GetSpellText(context_); }

// The offsets start out equal, so if the editor reports nothing the result is no selection.
bool VOR_HtmlSpellCheck::getSelection(int32_t* start, int32_t* end) {
  int32_t s = 0, e = 0;
  EDIT_GetSelectionOffsets(context_, &s, &e);
  if (e <= s) return false;
  *start = s;
  *end = e;
  return true;
}

// Reads the word the editor has just selected, using the selection offsets as positions in the
// spell text. It therefore works only after a call that selects a marked word; an empty selection
// gives null.
char* VOR_HtmlSpellCheck::selectedWord() {
  int32_t s = 0, e = 0;
  EDIT_GetSelectionOffsets(context_, &s, &e);
  char* text = e > s ? EDIT_GetSpellText(context_) : nullptr;
  char* word = text ? CopyRange(text, s, e - s) : nullptr;
  free(text);
  return word;
}

char* VOR_HtmlSpellCheck::firstWord() {
  // Every misspelled word is marked first; the editor then walks the marks.
  EditCharProps* props = EDIT_NewCharProps();
  int32_t offset = 0, length = 0;
  // This loop runs the checker to its end. That is why nextWord() asks the editor for the next
  // mark and never the checker.
  while (props && checker_ && checker_->GetNextMisspelledWord(&offset, &length) == 0) {
    EDIT_SelectOffsets(context_, offset, length);
    props->values = TF_SPELL;
    // The mask limits the change to the spelling flag, so the word's other character properties
    // are not part of it.
    props->mask = TF_SPELL;
    EDIT_SetCharProps(context_, props);
  }
  EDIT_FreeCharProps(props);
  // The loop leaves its last word selected; the selection is reset to 0, 0 before the walk over
  // the marks begins.
  EDIT_SelectOffsets(context_, 0, 0);
  return EDIT_SelectMarkedWord(context_) ? selectedWord() : nullptr;
}

char* VOR_HtmlSpellCheck::nextWord() { return EDIT_SelectNextMarkedWord(context_) ? selectedWord() : nullptr; }

// currentWord is still valid here, because runAction() frees it only after the action and the step
// to the next word.
void VOR_HtmlSpellCheck::ignoreWord(bool all) { EDIT_IgnoreMarkedWord(context_, currentWord, all); }

void VOR_HtmlSpellCheck::replaceWord(const char* word, bool all) {
  EDIT_ReplaceMarkedWord(context_, currentWord, word, all);
}

void VOR_HtmlSpellCheck::finish() { EDIT_IgnoreMarkedWord(context_, nullptr, true); }

// ---- the handler ---------------------------------------------------------------------

VOR_SpellHandler* VOR_SpellHandler::get() {
  // Made on the first call and never deleted, so the pointer handed to the Xt callbacks as closure
  // stays good for the life of the process.
  static VOR_SpellHandler* handler = new VOR_SpellHandler;
  return handler;
}

VOR_SpellHandler::VOR_SpellHandler() {
  initChecker();
  // Only whether a checker can start is kept.
  releaseChecker();
}

// The first candidate that exists wins: under the home directory, under the directory named by the
// environment, beside the executable, then a fixed system path. If none exists the result is ".",
// which is not tested. Except for that one, the results end in a slash.
void VOR_SpellHandler::dictionaryDirectory(char* out, size_t size) {
  char path[4096];
  const char* home = getenv("HOME");
  if (home && *home) {
    Put(path, sizeof path, home, "/.corvanis/spell/");
    if (IsDirectory(path)) return Put(out, size, path, nullptr);
  }
  if (const char* own = getenv("VELLUMO_HOME"); own && *own) {
    Put(path, sizeof path, own, "/spell/");
    if (IsDirectory(path)) return Put(out, size, path, nullptr);
  }
  char exe[4096];
  // readlink() does not terminate its result, so a byte is held back for the zero set below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    // Cuts after the last slash and keeps it: "/opt/bin/prog" becomes "/opt/bin/", to which
    // "spell/" is added.
    if (char* slash = strrchr(exe, '/')) slash[1] = 0;
    Put(path, sizeof path, exe, "spell/");
    if (IsDirectory(path)) return Put(out, size, path, nullptr);
  }
  if (IsDirectory("/usr/local/corvanis/spell/")) return Put(out, size, "/usr/local/corvanis/spell/", nullptr);
  Put(out, size, ".", nullptr);
}

// Sets available_ anew on each run that gets as far as Initialize(). A failed start still leaves
// checker_ set, so the caller must release it; the constructor, startCheck() and, by way of
// destroyDialog(), chooseLanguage() do so.
void VOR_SpellHandler::initChecker() {
  bool disabled = false;
  if (PREF_ReadBool("editor.disable_spell_checker", &disabled) == PREF_NOERROR && disabled) {
    available_ = false;
    return;
  }
  if (checker_) return;
  checker_ = SC_CreateSpellChecker();
  // These stay 0 if the preferences cannot be read, and personal stays empty without a home
  // directory; the checker is still asked to start with them.
  int32_t language = 0, dialect = 0;
  PREF_ReadInt("spellchecker.default_language", &language);
  PREF_ReadInt("spellchecker.default_dialect", &dialect);
  char directory[4096], personal[4096] = "";
  dictionaryDirectory(directory, sizeof directory);
  if (const char* home = getenv("HOME"); home && *home) Put(personal, sizeof personal, home, "/.corvanis/custom.dic");
  available_ = checker_->Initialize(language, dialect, directory, personal) == 0;
}

void VOR_SpellHandler::releaseChecker() {
  if (checker_) SC_DestroySpellChecker(checker_);
  checker_ = nullptr;
}

// A checker exists only during a check, so a non-null checker_ means one is under way and a second
// must not begin.
bool VOR_SpellHandler::available() { return available_ && !checker_; }

// Each failure after initChecker() releases the checker again. Otherwise checker_ would stay set
// and available() would answer false from then on.
bool VOR_SpellHandler::startCheck(ViewContext* context, bool html) {
  if (!context) return false;
  initChecker();
  if (!available_ || !checker_) {
    releaseChecker();
    return false;
  }
  html_ = html;
  if (!currentCheck_) {
    Widget text = context->feData ? reinterpret_cast<Widget>(context->feData->bodyText) : nullptr;
    if (!html && !text) {
      releaseChecker();
      return false;
    }
    currentCheck_ = html ? static_cast<VOR_SpellCheck*>(new VOR_HtmlSpellCheck(checker_, context))
                         : new VOR_TextSpellCheck(checker_, context, text);
  }
  edited_ = correct_ = finished_ = false;
  if (!currentCheck_->start(checker_)) {
    delete currentCheck_;
    currentCheck_ = nullptr;
    releaseChecker();
    return false;
  }
  // currentWord_ is null at this point, so kStart leads to firstWord(). The word is found before
  // the dialog exists, and updateDialog() then shows it. A text without mistakes still gets a
  // dialog, in its finished state.
  runAction(kStart);
  buildDialog(context);
  updateDialog();
  return true;
}

// With a current word the action is applied to it and the walk moves on; without one the walk
// starts from the beginning. kStop does neither, so word stays null and the check is finished like
// one that ran out of words. After that any other code would start over, which is why press()
// closes the dialog on "replace" once finished_ is set.
void VOR_SpellHandler::runAction(int code) {
  VOR_SpellCheck* check = currentCheck_;
  if (!check) return;
  char* word = nullptr;
  if (currentWord_) {
    switch (code) {
      case kReplace: check->replaceWord(replacement_, false); break;
      case kReplaceAll: check->replaceWord(replacement_, true); break;
      case kIgnore: check->ignoreWord(false); break;
      case kIgnoreAll: check->ignoreWord(true); break;
      case kLearn: {
        // What is learned is the text in the field, not the word found. If the user left it as it
        // was, all its occurrences are ignored; if it was changed, say from "teh" to "tehh", the
        // new spelling is learned and replaces the old one everywhere.
        char* typed = errorText_ ? XmTextFieldGetString(errorText_) : nullptr;
        if (typed && *typed) {
          checker_->AddWord(typed);
          if (strcmp(typed, currentWord_) == 0) check->ignoreWord(true);
          else check->replaceWord(typed, true);
        }
        XtFree(typed);
        break;
      }
      default: break;
    }
    if (code != kStop) word = check->nextWord();
  } else if (code != kStop) {
    word = check->firstWord();
  }
  // Freed only now, because the actions above still read the old word. currentWord_ is a second
  // pointer to the same string and must change together with it.
  free(check->currentWord);
  check->currentWord = word;
  currentWord_ = word;
  if (!word) {
    finished_ = true;
    check->finish();
  }
}

// Gives null for an unknown name and while no dialog exists, since dialogGone() clears these
// pointers.
Widget VOR_SpellHandler::widget(const char* name) const {
  for (int i = 0; i < 7; ++i)
    if (buttons_[i] && strcmp(kButtons[i], name) == 0) return buttons_[i];
  if (!strcmp(name, "list")) return list_;
  if (!strcmp(name, "comboBox")) return combo_;
  if (!strcmp(name, "status")) return status_;
  if (!strcmp(name, "errorText")) return errorText_;
  return nullptr;
}

void VOR_SpellHandler::buildDialog(ViewContext* context) {
  if (dialog_) return;
  Widget shell = context->feData ? reinterpret_cast<Widget>(context->feData->shell) : nullptr;
  if (!shell) return;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
  Arg args[8];
  Cardinal n = 0;
  // The count is raised outside XtSetArg because that macro may evaluate its first argument twice.
  if (visual) XtSetArg(args[n], XmNvisual, visual), ++n;
  if (colormap) XtSetArg(args[n], XmNcolormap, colormap), ++n;
  if (depth) XtSetArg(args[n], XmNdepth, depth), ++n;
  // The first look entries hold only visual, colormap and depth, taken from the shell. They are
  // passed again to the combo box further down, without the dialog's own settings that follow
  // them.
  const Cardinal look = n;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), ++n;
  // Closing the window from the window manager destroys the dialog, and DialogDestroyed() then
  // cleans up. With XmNautoUnmanage off, the dialog stays up until this code removes it.
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY), ++n;
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  dialog_ = XmCreatePromptDialog(shell, const_cast<char*>("spellDialog"), args, n);
  // The prompt dialog's own parts are hidden; the form made below supplies the content.
  for (unsigned char child : {XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_HELP_BUTTON, XmDIALOG_APPLY_BUTTON,
                              XmDIALOG_TEXT, XmDIALOG_SEPARATOR, XmDIALOG_SELECTION_LABEL})
    if (Widget w = XmSelectionBoxGetChild(dialog_, child)) XtUnmanageChild(w);
  XtAddCallback(dialog_, XmNdestroyCallback, DialogDestroyed, this);

  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, dialog_, nullptr);
  // The children are made in order of attachment: the columns name the frame as their bottom
  // widget, and the left column names the right one, so each must exist before it is referred to.
  Widget frame =
      XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                              XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  status_ = XtVaCreateManagedWidget("status", xmLabelWidgetClass, frame, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  SetLabel(status_, SubText(dialog_, "msgNull", "[ ]"));
  Widget right =
      XtVaCreateManagedWidget("right_rc", xmRowColumnWidgetClass, form, XmNorientation, XmVERTICAL, XmNtopAttachment,
                              XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET,
                              XmNbottomWidget, frame, XmNbottomOffset, 6, nullptr);
  for (int i = 0; i < 7; ++i) {
    buttons_[i] = XtVaCreateManagedWidget(kButtons[i], xmPushButtonGadgetClass, right, nullptr);
    XtAddCallback(buttons_[i], XmNactivateCallback, ButtonCB, this);
  }
  Widget left = XtVaCreateManagedWidget(
      "left_rc", xmRowColumnWidgetClass, form, XmNorientation, XmVERTICAL, XmNtopAttachment, XmATTACH_FORM,
      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, right, XmNrightOffset, 15,
      XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, frame, XmNbottomOffset, 6, nullptr);
  Widget textLabel = XtVaCreateManagedWidget("text_label", xmLabelGadgetClass, left, nullptr);
  errorText_ = XtVaCreateManagedWidget("errorText", xmTextFieldWidgetClass, left, XmNeditable, True,
                                       XmNcursorPositionVisible, True, nullptr);
  XtAddCallback(errorText_, XmNvalueChangedCallback, TextChanged, this);
  XtAddCallback(errorText_, XmNfocusCallback, TextFocus, this);
  XtAddCallback(errorText_, XmNlosingFocusCallback, TextLosingFocus, this);
  XtVaCreateManagedWidget("list_label", xmLabelGadgetClass, left, nullptr);
  Arg listArgs[2];
  XtSetArg(listArgs[0], XmNvisibleItemCount, 10);
  XtSetArg(listArgs[1], XmNselectionPolicy, XmBROWSE_SELECT);
  list_ = XmCreateScrolledList(left, const_cast<char*>("list"), listArgs, 2);
  XtAddCallback(list_, XmNbrowseSelectionCallback, ListPick, this);
  XtManageChild(list_);
  XtVaCreateManagedWidget("space", xmSeparatorWidgetClass, left, XmNseparatorType, XmNO_LINE, XmNheight, 4, nullptr);
  Widget comboFrame = XtVaCreateManagedWidget("combo_frame", xmFrameWidgetClass, left, XmNshadowType, XmSHADOW_IN,
                                              XmNshadowThickness, 1, nullptr);
  combo_ = VorCreateDropDownList(comboFrame, "comboBox", 20, 1, args, look);
  VorComboBoxAddSelectionCallback(combo_, LanguagePick, this);
  XtManageChild(combo_);
  // The buttons start below the height of the label over the text field: a label 20 high gives an
  // offset of 25.
  Dimension labelHeight = 0;
  XtVaGetValues(textLabel, XmNheight, &labelHeight, nullptr);
  XtVaSetValues(right, XmNtopOffset, labelHeight + 5, nullptr);
  fillLanguages();
  XtManageChild(form);
  XtVaSetValues(dialog_, XmNdefaultButton, buttons_[0], XmNinitialFocus, list_, nullptr);
  XtManageChild(dialog_);
}

void VOR_SpellHandler::fillLanguages() {
  if (!checker_ || !combo_) return;
  languageCount_ = 0;
  int count = checker_->GetDictionaryCount();
  // languages_ and the two arrays below hold 32 entries, so further dictionaries are not offered.
  if (count > 32) count = 32;
  std::string names[32];
  const char* items[32];
  for (int i = 0; i < count; ++i) {
    int language = 0, dialect = 0;
    if (checker_->GetDictionaryLanguage(i, &language, &dialect) != 0) language = dialect = 0;
    languages_[i][0] = language;
    languages_[i][1] = dialect;
    const char* name = LanguageName(language, dialect);
    // A language without a label name keeps its place with an empty text. Skipping it would shift
    // the later positions away from languages_.
    names[i] = *name ? SubText(dialog_, name, "") : "";
    items[i] = names[i].c_str();
  }
  languageCount_ = count;
  VorComboBoxSetItems(combo_, items, nullptr, count);
  int language = 0, dialect = 0;
  checker_->GetLanguage(&language, &dialect);
  languageIndex_ = -1;
  for (int i = 0; language && i < count; ++i)
    if (languages_[i][0] == language && languages_[i][1] == dialect) languageIndex_ = i;
  // Positions in the box count from 1 and languageIndex_ from 0; with no match, -1 becomes
  // position 0.
  VorComboBoxSelectPos(combo_, languageIndex_ + 1);
}

// Only "replace" and "ignore" ever carry the default mark, and callers pass one of these two. The
// keyboard focus moves to the button as well.
void VOR_SpellHandler::setDefault(Widget button) {
  Widget replace = buttons_[0], ignore = buttons_[3];
  XtVaSetValues(replace, XmNshowAsDefault, button == replace ? 1 : 0, nullptr);
  XtVaSetValues(ignore, XmNshowAsDefault, button == ignore ? 1 : 0, nullptr);
  XtVaSetValues(dialog_, XmNdefaultButton, button, nullptr);
  XmProcessTraversal(button, XmTRAVERSE_CURRENT);
}

void VOR_SpellHandler::setSensitivities(bool differs) {
  XtSetSensitive(buttons_[kReplace - 1], differs);
  XtSetSensitive(buttons_[kReplaceAll - 1], differs);
  XtSetSensitive(buttons_[kCheck - 1], differs);
  setDefault(differs ? buttons_[kReplace - 1] : buttons_[kIgnore - 1]);
}

// Called after each step to bring the widgets in line with the state. Three cases are told apart:
// a word with suggestions, a word without any or found correct, and no word left.
void VOR_SpellHandler::updateDialog() {
  if (!dialog_) return;
  XmListDeleteAllItems(list_);
  // Text the user had checked must survive, so replacement_ is dropped only when edited_ is off.
  // Being null then lets the first suggestion take its place below.
  if (!edited_) {
    free(replacement_);
    replacement_ = nullptr;
  }
  SetLabel(buttons_[0], finished_ ? SubText(dialog_, "done", "Done") : SubText(dialog_, "replace", "Replace"));
  Widget chosen = buttons_[0];
  if (currentWord_) {
    int alternatives = 0;
    // A word found correct asks for no suggestions, so alternatives stays 0 and the branch without
    // a list is taken, with the message for a correct word.
    if (!correct_) {
      alternatives = checker_->GetSuggestionCount(currentWord_);
      // Setting the field fires its value-changed callback. quiet_ keeps TextChanged() from taking
      // the program's text for typing and overwriting replacement_.
      quiet_ = true;
      XmTextFieldSetString(errorText_, const_cast<char*>(currentWord_));
      quiet_ = false;
    }
    for (int i = 1; i < 7; ++i) XtSetSensitive(buttons_[i], True);
    XtSetSensitive(errorText_, True);
    if (alternatives > 0) {
      for (int i = 0; i < alternatives; ++i) {
        char buffer[125];
        if (checker_->GetSuggestion(i, buffer, sizeof buffer) != 0) continue;
        XmString item = XmStringCreateLocalized(buffer);
        XmListAddItemUnselected(list_, item, 0);
        XmStringFree(item);
        if (!replacement_ && i == 0) replacement_ = strdup(buffer);
      }
      XmListSelectPos(list_, 1, False);
      SetLabel(status_, SubText(dialog_, "msgUnRecognized", "[ unrecognized word ]"));
      XtSetSensitive(list_, True);
      XtSetSensitive(buttons_[0], True);
      XtSetSensitive(buttons_[1], True);
      XtSetSensitive(buttons_[2], False);
    } else {
      SetLabel(status_, correct_ ? SubText(dialog_, "msgCorrect", "[ correct spelling ]")
                                 : SubText(dialog_, "msgNoSuggestions", "[ no suggestions ]"));
      XtSetSensitive(list_, False);
      XtSetSensitive(buttons_[0], edited_);
      XtSetSensitive(buttons_[1], edited_);
      XtSetSensitive(buttons_[2], False);
      // After a check the checked text can be put in, so "replace" is the default; without one
      // there is nothing to offer and "ignore" is.
      chosen = edited_ ? buttons_[0] : buttons_[3];
    }
  } else {
    quiet_ = true;
    XmTextFieldSetString(errorText_, const_cast<char*>(""));
    quiet_ = false;
    XtSetSensitive(errorText_, False);
    SetLabel(status_, SubText(dialog_, "msgFinished", "[ finished checking ]"));
    XtSetSensitive(list_, False);
    XtSetSensitive(buttons_[0], True);
    for (int i = 1; i < 7; ++i) XtSetSensitive(buttons_[i], False);
  }
  setDefault(chosen);
  // While idle_ is set the replacement comes from the list or the program; TextFocus() clears it
  // when the user turns to the field.
  idle_ = true;
}

void VOR_SpellHandler::press(const char* name) {
  // 0 is kStart, which no button has, so it serves here as the mark of an unknown name.
  int code = 0;
  for (int i = 0; i < 7; ++i)
    if (strcmp(kButtons[i], name) == 0) code = i + 1;
  if (!code || !dialog_) return;
  edited_ = correct_ = false;
  switch (code) {
    case kCheck:
      edited_ = true;
      correct_ = replacement_ && checker_->CheckWord(replacement_) != 0;
      // The checked text becomes the current word, so updateDialog() fetches suggestions for it,
      // and the walk does not move on. It needs its own copy, because replacement_ and currentWord
      // are freed separately.
      if (replacement_ && currentCheck_) {
        free(currentCheck_->currentWord);
        currentCheck_->currentWord = strdup(replacement_);
        currentWord_ = currentCheck_->currentWord;
      }
      break;
    case kReplace:
      // Once finished, this button is labelled "Done" and closes the dialog, though its name is
      // still "replace".
      if (finished_) return destroyDialog();
      runAction(kReplace);
      break;
    case kStop:
      runAction(kStop);
      // This must come before destroyDialog(), which deletes the check.
      if (currentCheck_) currentCheck_->resetBuffer();
      return destroyDialog();
    default: runAction(code); break;
  }
  updateDialog();
}

// The text becomes the replacement at once. If it equals the current word there is nothing to
// replace or check, so those buttons go off and "ignore" becomes the default.
void VOR_SpellHandler::typed(const char* text) {
  if (!currentWord_ || !text) return;
  free(replacement_);
  replacement_ = strdup(text);
  setSensitivities(strcmp(text, currentWord_) != 0);
}

void VOR_SpellHandler::pickSuggestion(int position) {
  char* text = nullptr;
  XmString* items = nullptr;
  int count = 0;
  // The item array belongs to the list widget and must not be freed here.
  XtVaGetValues(list_, XmNitems, &items, XmNitemCount, &count, nullptr);
  if (position < 1 || position > count) return;
  XmStringGetLtoR(items[position - 1], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
  if (!idle_) {
    XtSetSensitive(buttons_[0], True);
    XtSetSensitive(buttons_[1], True);
    XtSetSensitive(buttons_[2], False);
    setDefault(buttons_[0]);
  }
  idle_ = true;
  free(replacement_);
  // The text from Motif is released with XtFree, so replacement_ gets a malloc'ed copy that free()
  // can take.
  replacement_ = text ? strdup(text) : nullptr;
  XtFree(text);
}

// The choice is saved even if it is the language already in use. For a new one the preferences
// must be written first, since initChecker() reads the language from them.
void VOR_SpellHandler::chooseLanguage(int position) {
  const int index = position - 1;
  if (index < 0 || index >= languageCount_) return;
  PREF_WriteInt("spellchecker.default_language", languages_[index][0]);
  PREF_WriteInt("spellchecker.default_dialect", languages_[index][1]);
  if (index == languageIndex_ || !currentCheck_) return;
  languageIndex_ = index;
  // Stopping clears the current word; with one left, kStart below would go on to nextWord()
  // instead of starting afresh. The check object itself is kept, and its range with it.
  runAction(kStop);
  releaseChecker();
  initChecker();
  edited_ = correct_ = finished_ = false;
  if (!checker_ || !available_ || !currentCheck_->start(checker_)) return destroyDialog();
  runAction(kStart);
  updateDialog();
}

void VOR_SpellHandler::destroyDialog() {
  if (!dialog_) return;
  Widget dialog = dialog_;
  // The callback is taken off first because dialogGone() is called directly here; left in place,
  // it would run a second time when the widget is destroyed.
  XtRemoveCallback(dialog, XmNdestroyCallback, DialogDestroyed, this);
  dialogGone();
  // The parent is the dialog shell that XmCreatePromptDialog made around the box, and destroying
  // it takes the dialog along.
  XtDestroyWidget(XtParent(dialog));
}

void VOR_SpellHandler::dialogGone() {
  // A word still current means the walk was broken off before runAction() could call finish(), so
  // it is done here, while the check still exists.
  if (currentWord_ && currentCheck_) currentCheck_->finish();
  free(replacement_);
  replacement_ = nullptr;
  delete currentCheck_;
  currentCheck_ = nullptr;
  currentWord_ = nullptr;
  // The check goes before the checker it points to. Releasing the checker also makes available()
  // true again if the last start succeeded.
  releaseChecker();
  dialog_ = list_ = combo_ = status_ = errorText_ = nullptr;
  for (Widget& b : buttons_) b = nullptr;
  languageCount_ = 0;
  languageIndex_ = -1;
  edited_ = correct_ = finished_ = false;
  idle_ = true;
}

void VOR_SpellHandler::ButtonCB(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_SpellHandler*>(closure)->press(XtName(w));
}

void VOR_SpellHandler::TextChanged(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SpellHandler*>(closure);
  if (self->quiet_) return;
  char* text = XmTextFieldGetString(w);
  self->typed(text);
  XtFree(text);
}

void VOR_SpellHandler::TextFocus(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SpellHandler*>(closure);
  // Only the first focus after a list pick or an update counts; coming back to the field later
  // must not disturb what was typed.
  if (!self->idle_ || !self->currentWord_) return;
  self->idle_ = false;
  XmListDeselectAllItems(self->list_);
  // The focus stays in the field, where the user is about to type.
  char* text = XmTextFieldGetString(w);
  free(self->replacement_);
  self->replacement_ = text ? strdup(text) : nullptr;
  bool differs = text && strcmp(text, self->currentWord_) != 0;
  XtFree(text);
  XtSetSensitive(self->buttons_[kReplace - 1], differs);
  XtSetSensitive(self->buttons_[kReplaceAll - 1], differs);
  XtSetSensitive(self->buttons_[kCheck - 1], differs);
}

void VOR_SpellHandler::TextLosingFocus(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SpellHandler*>(closure);
  // idle_ is still set here only if the field was not taken up for typing or a suggestion was
  // picked since, so there is no typed text to check.
  if (self->idle_ && self->buttons_[kCheck - 1]) XtSetSensitive(self->buttons_[kCheck - 1], False);
}

void VOR_SpellHandler::ListPick(Widget, XtPointer closure, XtPointer call) {
  auto* cb = static_cast<XmListCallbackStruct*>(call);
  if (cb) static_cast<VOR_SpellHandler*>(closure)->pickSuggestion(cb->item_position);
}

void VOR_SpellHandler::LanguagePick(Widget, XtPointer closure, XtPointer call) {
  auto* cb = static_cast<VorComboBoxCallbackStruct*>(call);
  if (cb) static_cast<VOR_SpellHandler*>(closure)->chooseLanguage(cb->itemPosition);
}

void VOR_SpellHandler::DialogDestroyed(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_SpellHandler*>(closure)->dialogGone();
}

// ---- entries -------------------------------------------------------------------------

bool vor_SpellCheckAvailable(ViewContext*) { return VOR_SpellHandler::get()->available(); }

bool vor_SpellCheckText(ViewContext* context) {
  // The order matters: available() is false during a check, so startCheck() is not entered while
  // one is running.
  return vor_SpellCheckAvailable(context) && VOR_SpellHandler::get()->startCheck(context, false);
}

bool vor_SpellCheckHtml(ViewContext* context) {
  return vor_SpellCheckAvailable(context) && VOR_SpellHandler::get()->startCheck(context, true);
}
