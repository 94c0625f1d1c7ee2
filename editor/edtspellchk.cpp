// The spell checker over the speller engine, and the dictionary-file opener
// with its lock.
#include "editor/edtspellchk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "compat/speller/speller.h"
#include "prefs/prefapi.h"

// Row order counts: SetLanguage takes the first installed row that fits and falls back on the
// first installed row of all. The dialect is a set of bits, so one row can serve several dialects,
// as German does with 0xC0.
const SpellDictionaryRow kSpellDictionaries[kSpellDictionaryRows] = {
    {16, 0x80, "English (US)", "en_US"},
    {16, 0x20, "English (UK)", "en_GB"},
    {8, 0x80, "Spanish", "es_ES"},
    {6, 0xC0, "German", "de_DE"},
    {5, 0x80, "French", "fr_FR"},
    {9, 0x80, "Italian", "it_IT"},
    {12, 0x40, "Portuguese (Brazilian)", "pt_BR"},
    {12, 0x80, "Portuguese (European)", "pt_PT"},
    {1, 0x80, "Czech", "cs_CZ"},
    {3, 0x80, "Catalan", "ca_ES"},
    {10, 0x80, "Danish", "da_DK"},
    {11, 0x80, "Dutch", "nl_NL"},
    {14, 0x80, "Finnish", "fi_FI"},
    {15, 0x80, "Greek", "el_GR"},
    {13, 0x80, "Norwegian (Bokmal)", "nb_NO"},
    {13, 0x40, "Norwegian (Nynorsk)", "nn_NO"},
    {2, 0x80, "Russian", "ru_RU"},
    {17, 0x80, "Afrikaans", "af_ZA"},
    {7, 0x80, "Swedish", "sv_SE"},
};

int SC_OpenDictionaryFile(const char* directory, const char* name, int* fd, int mode) {
  std::string path = std::string(directory ? directory : "") + "/" + (name ? name : "");
  *fd = open(path.c_str(), mode & 0xFFF, 0777);
  if (*fd < 0) return 8;
  if (PREF_BoolValue("editor.dont_lock_spell_files")) return 0;
  // A mode of 0x1002, for example, gives lock kind 1 (write) and open flags 0x002.
  int kind = (mode >> 12) & 3;
  struct flock lock = {};
  lock.l_type = kind == 1 ? F_WRLCK : kind == 2 ? F_UNLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  // Closes the file and sets the descriptor to -1, so that a caller that closes whatever is not
  // negative does not close it twice. The answer is 4, or 8 when even closing fails.
  auto fail = [fd] {
    int closed = close(*fd);
    *fd = -1;
    return closed == 0 ? 4 : 8;
  };
  // F_GETLK takes no lock. It tells whether one could be had, by setting the type to F_UNLCK or by
  // filling the structure with the lock in the way.
  if (fcntl(*fd, F_GETLK, &lock) != 0) return fail();
  if (kind == 0) return 0;
  if (lock.l_type != F_UNLCK) return fail();
  // The structure is filled again because the query wrote into it. Start and length 0 cover the
  // whole file, however long it grows.
  lock.l_type = kind == 1 ? F_WRLCK : F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = lock.l_len = 0;
  // F_SETLK does not wait for another holder but fails at once. The lock belongs to the process
  // and goes when the file is closed.
  if (fcntl(*fd, F_SETLK, &lock) != 0) return fail();
  return 0;
}

namespace {

// Compared byte for byte with the text at a word's start, so upper and lower case count.
const char* const kAddressPrefixes[] = {
    "about:security",
    "about:",
    "addbook:",
    "data:",
    "file:",
    "ftp:",
    "gopher:",
    "http:",
    "https:",
    "internal-gopher-",
    "internal-news-",
    "internal-edit-",
    "internal-dialog-handler",
    "internal-security-",
    "internal-panel-handler",
    "IMAP:",
    "javascript:",
    "glowscript:",
    "ldap:",
    "ldaps:",
    "mailto:",
    "mailbox:",
    "kaffa:",
    "news:",
    "nfs:",
    "guidewell:",
    "pop3:",
    "rlogin:",
    "snews:",
    "search-libmsg:",
    "telnet:",
    "tn3270:",
    "URN:",
    "view-source:",
    "wais:",
    "wysiwyg:",
};

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A word list of its own file; the ignore list has no file.
struct UserDictionary {
  std::string path;
  std::vector<std::string> words;
  // Set by a successful Open. AddWord and RemoveWord refuse to work on the personal list without
  // it.
  bool open = false;

  // Mode 1 reads one word a line and skips empty lines; any other mode empties or creates the
  // file. Without a path the list lives in memory and opening it just clears it.
  bool Open(int mode) {
    words.clear();
    open = false;
    if (path.empty()) return open = true;
    if (mode == 1) {
      std::ifstream in(path);
      if (!in) return false;
      for (std::string w; std::getline(in, w);)
        if (!w.empty()) words.push_back(w);
    } else {
      std::ofstream out(path, std::ios::trunc);
      if (!out) return false;
    }
    return open = true;
  }
  // Writes the whole list anew, in the form that mode 1 reads back.
  bool Save() const {
    if (path.empty()) return true;
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& w : words) out << w << "\n";
    return static_cast<bool>(out);
  }
};

// Initialize comes first, then a text through SetCheckText or SetTextRange, then
// GetNextMisspelledWord again and again. ReplaceWord acts on the word found last.
class CSpellChecker : public ISpellChecker {
 public:
  ~CSpellChecker() override { SPL_CloseDictionary(main_); }

  int Initialize(int language, int dialect, const char* directory, const char* personalPath) override {
    directory_ = directory ? std::string(directory).substr(0, 260) : "";
    available_.clear();
    for (int row = 0; row < kSpellDictionaryRows; ++row) {
      int fd = -1;
      std::string file = std::string(kSpellDictionaries[row].dictionary) + ".dic";
      // Only 8 means the dictionary is missing. One locked elsewhere gives 4 and is still listed,
      // though its descriptor is then -1 and needs no closing.
      if (SC_OpenDictionaryFile(directory_.c_str(), file.c_str(), &fd, O_RDONLY) != 8) available_.push_back(row);
      if (fd >= 0) close(fd);
    }
    product_.path = directory_ + "/corvanis.dic";
    std::string personal = personalPath ? personalPath : "";
    // The position serves only as a test that the path names a directory. A null path or a bare
    // file name ends here with -1, before any dictionary is loaded.
    size_t cut = personal.find_last_of('\\');
    if (cut == std::string::npos) cut = personal.find_last_of('/');
    if (cut == std::string::npos) return -1;
    personal_.path = personal;
    return SetLanguage(language, dialect);
  }

  int SetLanguage(int language, int dialect) override {
    // Asking again for the loaded language keeps the dictionary and, with it, the ignored words.
    if (main_ && language == language_ && dialect == dialect_) return 0;
    SPL_CloseDictionary(main_);
    main_ = nullptr;
    int chosen = -1;
    // Any shared dialect bit is enough: language 16 with dialect 0x20 passes over the US row
    // (0x80) and takes the UK one. Language 0 or dialect 0 fits no row and leads to the fallback.
    if (language)
      for (int row : available_)
        if (kSpellDictionaries[row].language == language && (kSpellDictionaries[row].dialect & dialect)) {
          chosen = row;
          break;
        }
    if (chosen < 0 && !available_.empty()) chosen = available_.front();
    if (chosen < 0) return -1;
    main_ = SPL_OpenDictionary(directory_, kSpellDictionaries[chosen].dictionary);
    if (!main_) return -1;
    // The row's own codes are kept, not those asked for, so GetLanguage names the dictionary
    // really in use after a fallback.
    language_ = kSpellDictionaries[chosen].language;
    dialect_ = kSpellDictionaries[chosen].dialect;
    // The result is not looked at, because this word list is optional and may be missing. The
    // personal list is created when it cannot be read, and failing at both is an error.
    product_.Open(1);
    if (!personal_.Open(1) && !personal_.Open(2)) return -1;
    // Empties the ignore list, so ignored words do not outlast a change of language.
    ignored_.Open(2);
    // A newly opened dictionary knows nothing of these lists, so their words are added each time
    // and SPL_Verify then accepts them. Ignored words stay outside the engine and are asked for
    // separately.
    for (const UserDictionary* d : {&product_, &personal_})
      for (const std::string& w : d->words) SPL_AddWord(main_, w);
    return 0;
  }

  int GetLanguage(int* language, int* dialect) override {
    if (!main_) return -1;
    *language = language_;
    *dialect = dialect_;
    return 0;
  }
  int GetDictionaryCount() override { return static_cast<int>(available_.size()); }
  // The index counts installed dictionaries, not table rows: with only rows 1 and 4 installed,
  // index 1 is French.
  int GetDictionaryLanguage(int index, int* language, int* dialect) override {
    if (index < 0 || index >= GetDictionaryCount()) return -1;
    *language = kSpellDictionaries[available_[index]].language;
    *dialect = kSpellDictionaries[available_[index]].dialect;
    return 0;
  }

  int SetCheckText(const char* text) override { return SetTextRange(text, 0, 0); }
  // An end of 0 means the whole text, and start then has no effect on where checking begins.
  int SetTextRange(const char* text, int32_t start, int32_t end) override {
    if (!text) return -1;
    auto length = static_cast<int64_t>(strlen(text));
    if (end != 0 && (length < start || length < end || end < start)) return -1;
    text_ = text;
    // The token piece and the line start are both offsets into the old text, so they must be
    // dropped at every change of the text.
    pieceBase_ = lineAt_ = -1;
    position_ = 0;
    start_ = start;
    end_ = end;
    wholeText_ = end == 0;
    if (end) position_ = start;
    found_ = false;
    return 0;
  }

  int32_t GetTextLength() override { return static_cast<int32_t>(text_.size()); }
  int GetText(char* buffer, int32_t size) override {
    // There must be room for the closing NUL as well: a text of 5 bytes needs a size of 6. Nothing
    // is copied otherwise.
    if (!buffer || static_cast<int64_t>(text_.size()) >= size) return -1;
    memcpy(buffer, text_.c_str(), text_.size() + 1);
    return 0;
  }

  int GetNextMisspelledWord(int32_t* offset, int32_t* length) override {
    CheckWord("Corvanis");
    auto total = static_cast<int32_t>(text_.size());
    while (position_ < total) {
      // The piece's tokens are kept while the text stays as it is: each
      // word found would otherwise cut a whole piece again.
      if (pieceBase_ < 0 || position_ < pieceBase_ || position_ >= pieceBase_ + pieceConsumed_) {
        // The scanner may use less than it was given, and the next piece starts where it stopped.
        // With 100000 bytes and 65530 of the first 65535 used, the second piece holds the
        // remaining 34470 and is the last.
        int32_t remaining = std::min(total - position_, kSpellPiece);
        bool last = position_ + remaining >= total;
        piece_.clear();
        int32_t consumed = SPL_Scan(text_.data() + position_, remaining, last, &piece_);
        // A single word longer than a piece is no word to check.
        pieceConsumed_ = consumed == 0 ? remaining : consumed;
        pieceBase_ = position_;
      }
      bool abandoned = false;
      const int32_t from = position_ - pieceBase_;
      // Skips the tokens before the current position, which earlier calls have dealt with. The
      // binary search relies on the tokens being in order of offset.
      auto first = std::lower_bound(piece_.begin(), piece_.end(), from,
                                    [](const SPL_Token& t, int32_t at) { return t.offset < at; });
      for (auto it = first; it != piece_.end(); ++it) {
        const SPL_Token& t = *it;
        if (t.kind != 1) continue;
        int32_t at = pieceBase_ + t.offset;
        // An address is passed over whole, even when its first part is a
        // known word: its later parts are no words either.
        if (IsAddress(at)) {
          while (at < total && !IsWhite(text_[at])) ++at;
          // The address may run past the end of the piece, so the outer loop takes over and cuts a
          // new piece when needed.
          position_ = at;
          abandoned = true;
          break;
        }
        std::string word = text_.substr(at, t.length);
        if (SPL_Verify(main_, word) || Ignored(word)) continue;
        // Asked only for words already known to be wrong. The rest of a quoted line is then passed
        // over in one go; a range chosen by the caller is checked in quoted lines too.
        if (wholeText_ && QuotedLine(at)) {
          while (at < total && text_[at] != '\n' && text_[at] != '\r') ++at;
          position_ = at;
          abandoned = true;
          break;
        }
        if (end_ && at > end_) return -1;
        // Kept for ReplaceWord, while the position moves past the word so that the next call goes
        // on behind it.
        found_ = true;
        current_ = at;
        currentLength_ = t.length;
        position_ = at + t.length;
        *offset = at;
        *length = t.length;
        return 0;
      }
      if (!abandoned) position_ = pieceBase_ + pieceConsumed_;
    }
    return -1;
  }

  int ReplaceText(const char* text, bool restart) override {
    if (!text) return 1;
    auto before = static_cast<int32_t>(text_.size());
    text_ = text;
    pieceBase_ = lineAt_ = -1;
    // Without a restart, checking resumes at the word found last, so the text put in its place is
    // looked at again.
    if (restart) position_ = 0;
    else if (found_) position_ = current_;
    // The end moves with the length of the text: an end of 50 becomes 53 when the text grows by 3
    // bytes. An end of 0 keeps its meaning of the whole text.
    if (end_) end_ += static_cast<int32_t>(text_.size()) - before;
    return 0;
  }

  int ReplaceWord(const char* replacement, bool all) override {
    if (!found_ || !replacement) return -1;
    std::string word = text_.substr(current_, currentLength_);
    std::string repl = replacement;
    std::string next = text_.substr(0, current_) + repl + text_.substr(current_ + currentLength_);
    int32_t wordAt = current_;
    ReplaceText(next.c_str(), false);
    if (all && !word.empty()) {
      // The search starts behind the replacement just put in, and does so after each later one.
      // Replacing "cat" with "cats" would otherwise find its own result without end.
      size_t from = static_cast<size_t>(wordAt) + repl.size();
      for (size_t at; (at = text_.find(word, from)) != std::string::npos;) {
        if (end_ && static_cast<int32_t>(at) >= end_) break;
        // Only white space or an end of the text counts as a border here, so "teh" followed by a
        // comma is left for the next search to report.
        bool before = at == 0 || IsWhite(text_[at - 1]);
        bool after = at + word.size() == text_.size() || IsWhite(text_[at + word.size()]);
        if ((wholeText_ && QuotedLine(static_cast<int32_t>(at))) || !before || !after) {
          from = at + word.size();
          continue;
        }
        text_.replace(at, word.size(), repl);
        pieceBase_ = lineAt_ = -1;
        if (end_) end_ += static_cast<int32_t>(repl.size()) - static_cast<int32_t>(word.size());
        from = at + repl.size();
      }
    }
    // Overrides the position set by ReplaceText, so the replacement itself is not checked.
    position_ = wordAt + static_cast<int32_t>(repl.size());
    return 0;
  }

  // The answer is 1 for a known or ignored word and 0 for an unknown or null one, unlike the
  // entries where 0 is success.
  int CheckWord(const char* word) override { return word && (SPL_Verify(main_, word) || Ignored(word)) ? 1 : 0; }

  // Fills the list that GetSuggestion reads, so it must be called first for each word. A word that
  // passes the check has no suggestions.
  int GetSuggestionCount(const char* word) override {
    suggestions_.clear();
    if (!word || CheckWord(word)) return 0;
    suggestions_ = SPL_Suggest(main_, word);
    return static_cast<int>(suggestions_.size());
  }
  int GetSuggestion(int index, char* buffer, int32_t size) override {
    if (index < 0 || index >= static_cast<int>(suggestions_.size())) return -1;
    const std::string& s = suggestions_[index];
    if (buffer && static_cast<int64_t>(s.size()) < size) {
      memcpy(buffer, s.c_str(), s.size() + 1);
      return 0;
    }
    // The size needed, NUL included, when the buffer is null or too small: 6 for "hello". Nothing
    // is copied then.
    return static_cast<int>(s.size()) + 1;
  }

  int AddWord(const char* word) override {
    if (!word || !*word || !personal_.open) return -1;
    // A word already in the list is not added twice, but the engine is told and the file saved all
    // the same.
    if (std::find(personal_.words.begin(), personal_.words.end(), word) == personal_.words.end())
      personal_.words.push_back(word);
    SPL_AddWord(main_, word);
    return personal_.Save() ? 0 : -1;
  }
  int RemoveWord(const char* word) override {
    if (!word || !personal_.open) return -1;
    auto it = std::find(personal_.words.begin(), personal_.words.end(), word);
    if (it == personal_.words.end()) return -1;
    personal_.words.erase(it);
    SPL_RemoveWord(main_, word);
    return personal_.Save() ? 0 : -1;
  }
  int IgnoreWord(const char* word) override {
    if (!word || !*word) return -1;
    ignored_.words.push_back(word);
    return 0;
  }
  int GetFirstPersonalWord(char* buffer, int32_t size) override {
    listing_ = 0;
    return GetNextPersonalWord(buffer, size);
  }
  // A word too long for the buffer is cut, and the size it needs is returned: "hello" with a size
  // of 4 gives "hel" and 6. The listing has moved on by then, so a second call gives the following
  // word.
  int GetNextPersonalWord(char* buffer, int32_t size) override {
    if (listing_ >= personal_.words.size() || !buffer || size <= 0) return -1;
    const std::string& w = personal_.words[listing_++];
    size_t n = std::min(w.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, w.data(), n);
    buffer[n] = '\0';
    return w.size() < static_cast<size_t>(size) ? 0 : static_cast<int>(w.size()) + 1;
  }
  int ClearPersonalDictionary() override {
    // Must come before Open, which clears the list that tells which words the engine has to
    // forget.
    for (const std::string& w : personal_.words) SPL_RemoveWord(main_, w);
    return personal_.Open(2) ? 0 : -1;
  }

 private:
  bool Ignored(const std::string& word) const {
    return std::find(ignored_.words.begin(), ignored_.words.end(), word) != ignored_.words.end();
  }
  bool IsAddress(int32_t at) const {
    for (const char* prefix : kAddressPrefixes)
      if (text_.compare(at, strlen(prefix), prefix) == 0) return true;
    return false;
  }
  // The start of the line is carried forward from the last question, so
  // that asking along one long line stays linear.
  bool QuotedLine(int32_t at) {
    // Going back, or asking for the first time, searches backwards for the line's start. In "abc",
    // a newline and "> x", the x at 6 has its line start at 4, where the '>' stands.
    if (lineAt_ < 0 || at < lineAt_) {
      int32_t start = at;
      while (start > 0 && text_[start - 1] != '\n' && text_[start - 1] != '\r') --start;
      lineStart_ = start;
    } else {
      for (int32_t i = lineAt_; i < at; ++i)
        if (text_[i] == '\n' || text_[i] == '\r') lineStart_ = i + 1;
    }
    lineAt_ = at;
    return text_[lineStart_] == '>';
  }

  SPL_Dictionary* main_ = nullptr;
  int language_ = 0, dialect_ = 0;
  UserDictionary product_, personal_, ignored_;
  std::string text_;
  // An end_ of 0 stands for the whole text. Otherwise it is kept in step with every replacement.
  int32_t start_ = 0, end_ = 0;
  bool wholeText_ = true;
  int32_t position_ = 0;
  // The tokens of the piece last cut, from pieceBase_ (-1: none), covering
  // pieceConsumed_ bytes.
  std::vector<SPL_Token> piece_;
  int32_t pieceBase_ = -1, pieceConsumed_ = 0;
  // The last position QuotedLine was asked about (-1: none) and its line.
  int32_t lineAt_ = -1, lineStart_ = 0;
  bool found_ = false;
  int32_t current_ = 0, currentLength_ = 0;
  std::string directory_;
  std::vector<int> available_;
  std::vector<std::string> suggestions_;
  size_t listing_ = 0;
};

}  // namespace

ISpellChecker* SC_CreateSpellChecker() { return new CSpellChecker; }
void SC_DestroySpellChecker(ISpellChecker* checker) { delete checker; }
