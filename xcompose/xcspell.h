// Spell checking of a composition body (plain text) or of an editor
// document (HTML): one handler per process owns the checker while a check
// runs and the modal "spellDialog" that shows one misspelled word at a
// time with its suggestions. A check is an object over its text: the
// plain one over the body's text widget, the HTML one over the editor's
// marked words. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

class ISpellChecker;
struct ViewContext;

class VOR_SpellCheck {
 public:
  VOR_SpellCheck(ISpellChecker* checker, ViewContext* context) : checker_(checker), context_(context) {}
  virtual ~VOR_SpellCheck() = default;
  virtual void ignoreWord(bool all) = 0;
  virtual void finish() = 0;
  // A new string (malloc'ed) or null when no misspelled word is left.
  virtual char* firstWord() = 0;
  virtual char* nextWord() = 0;
  // A new string (malloc'ed) or null.
  virtual char* getBuffer() = 0;
  virtual bool getSelection(int32_t* start, int32_t* end) = 0;
  virtual void replaceWord(const char* word, bool all) = 0;

  // Takes the handler's checker and its text; false without a text.
  bool start(ISpellChecker* checker);
  void resetBuffer() { bufferLength_ = 0, lengthChange_ = 0; }
  ISpellChecker* checker() const { return checker_; }
  ViewContext* context() const { return context_; }
  int32_t selectionStart() const { return selStart_; }
  int32_t selectionEnd() const { return selEnd_; }
  char* currentWord = nullptr;  // owned

 protected:
  ISpellChecker* checker_;
  ViewContext* context_;
  int32_t bufferLength_ = 0;
  int32_t lengthChange_ = 0;
  int32_t selStart_ = 0, selEnd_ = 0;
};

class VOR_TextSpellCheck : public VOR_SpellCheck {
 public:
  VOR_TextSpellCheck(ISpellChecker* checker, ViewContext* context, Widget text);
  void ignoreWord(bool all) override;
  void finish() override;
  char* firstWord() override;
  char* nextWord() override;
  char* getBuffer() override;
  bool getSelection(int32_t* start, int32_t* end) override;
  void replaceWord(const char* word, bool all) override;

 private:
  void highlightRange(int mode);
  Widget text_;
  int32_t offset_ = 0, length_ = 0;
  bool textReplaced_ = false;
};

class VOR_HtmlSpellCheck : public VOR_SpellCheck {
 public:
  VOR_HtmlSpellCheck(ISpellChecker* checker, ViewContext* context) : VOR_SpellCheck(checker, context) {}
  void ignoreWord(bool all) override;
  void finish() override;
  char* firstWord() override;
  char* nextWord() override;
  char* getBuffer() override;
  bool getSelection(int32_t* start, int32_t* end) override;
  void replaceWord(const char* word, bool all) override;

 private:
  char* selectedWord();
};

class VOR_SpellHandler {
 public:
  static VOR_SpellHandler* get();
  bool available();
  bool startCheck(ViewContext* context, bool html);
  // The dialog's buttons, by action code (1 replace .. 7 stop), and the
  // check button; run as a click on them would.
  void press(const char* button);
  // "errorText" as the user typed it, and a pick from the list.
  void typed(const char* text);
  void pickSuggestion(int position);
  void chooseLanguage(int position);

  Widget dialog() const { return dialog_; }
  Widget widget(const char* name) const;
  const char* currentWord() const { return currentWord_; }
  const char* replacement() const { return replacement_; }
  bool finished() const { return finished_; }
  // The directory the dictionaries are looked for in.
  static void dictionaryDirectory(char* out, size_t size);

 private:
  VOR_SpellHandler();
  void initChecker();
  void releaseChecker();
  void runAction(int code);
  void buildDialog(ViewContext* context);
  void updateDialog();
  void fillLanguages();
  void setSensitivities(bool edited);
  void setDefault(Widget button);
  void destroyDialog();
  void dialogGone();
  static void ButtonCB(Widget w, XtPointer closure, XtPointer);
  static void TextChanged(Widget, XtPointer closure, XtPointer);
  static void TextFocus(Widget, XtPointer closure, XtPointer);
  static void TextLosingFocus(Widget, XtPointer closure, XtPointer);
  static void ListPick(Widget, XtPointer closure, XtPointer call);
  static void LanguagePick(Widget, XtPointer closure, XtPointer call);
  static void DialogDestroyed(Widget, XtPointer closure, XtPointer);

  bool available_ = false;
  ISpellChecker* checker_ = nullptr;
  VOR_SpellCheck* currentCheck_ = nullptr;
  Widget dialog_ = nullptr, list_ = nullptr, combo_ = nullptr, status_ = nullptr, errorText_ = nullptr;
  Widget buttons_[7] = {};
  char* replacement_ = nullptr;
  const char* currentWord_ = nullptr;
  int languages_[32][2] = {};
  int languageCount_ = 0;
  int languageIndex_ = -1;
  bool idle_ = true, edited_ = false, correct_ = false, finished_ = false;
  bool html_ = false;
  bool quiet_ = false;  // the program sets "errorText" itself
};

bool vor_SpellCheckAvailable(ViewContext* context);
bool vor_SpellCheckText(ViewContext* context);
bool vor_SpellCheckHtml(ViewContext* context);
