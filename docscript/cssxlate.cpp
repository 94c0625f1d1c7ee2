// The style-sheet translator (see cssxlate.h): a scanner whose start state
// decides what a text means (selectors, declarations, values and the
// keyword states of the shorthands), a parser that builds rulesets and
// expands shorthands into their parts, and the emitter of the script lines.
// A syntax error loses the ruleset it occurs in and nothing else.
#include "docscript/cssxlate.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A token longer than the scanner's buffer cannot be scanned: it is dropped
// with the ruleset it stands in.
constexpr size_t kScanBuffer = 16384;

// T_END must stay first: its value 0 makes it false in the "if (Tok k = Keyword(...))" tests,
// where it means no match. The groups follow the scanner's states. The _PS forms are
// pseudo-classes standing alone, the _AFTER forms those written directly after a name. T_OTHER is
// a character with no meaning in its state, which the parser accepts only in a selector.
enum Tok {
  T_END,
  T_ERROR,
  T_IDENT,
  T_CDO,
  T_CDC,
  T_LINK_PS,
  T_VISITED_PS,
  T_ACTIVE_PS,
  T_FIRST_LINE,
  T_FIRST_LETTER,
  T_CLASS_DOT,
  T_TAG_DOT,
  T_LINK_AFTER,
  T_VISITED_AFTER,
  T_ACTIVE_AFTER,
  T_IMPORT,
  T_FONTDEF,
  T_STRING,
  T_URL,
  T_OTHER,
  T_CHAR,  // a character standing for itself: text holds it
  T_BACKGROUND_SYM,
  T_FONT_SYM,
  T_FONT_SIZE_SYM,
  T_LIST_STYLE_SYM,
  T_BORDER_SYM,
  T_LENGTH,
  T_EMS,
  T_EXS,
  T_PERCENTAGE,
  T_NUMBER,
  T_HASH,
  T_RGB,
  T_IMPORTANT,
  T_BG_TRANSPARENT,
  T_BG_NONE,
  T_BG_REPEAT,
  T_BG_ATTACHMENT,
  T_POSITION_KW,
  T_FONT_STYLE_KW,
  T_FONT_VARIANT_KW,
  T_FONT_WEIGHT_KW,
  T_NORMAL_KW,
  T_FONT_SIZE_KW,
  T_LINE_HEIGHT_NORMAL,
  T_LIST_TYPE_KW,
  T_LIST_NONE,
  T_LIST_POSITION_KW,
  T_BORDER_STYLE_KW,
  T_BORDER_WIDTH_KW,
};

// The scanner changes these states itself as it passes punctuation; the parser never sets one.
// S_AFTER_NAME means that a selector name ended right at the current position, S_LINE_HEIGHT
// covers the single token after the "/" of a font value, and S_SKIP remains set only when an
// unknown "@" rule runs to the end of the text.
enum State {
  S_SELECTOR,
  S_AFTER_NAME,
  S_DECLARATION,
  S_VALUE,
  S_BACKGROUND,
  S_FONT,
  S_LINE_HEIGHT,
  S_FONT_SIZE,
  S_LIST_STYLE,
  S_BORDER,
  S_SKIP
};

struct Token {
  Tok type = T_END;
  std::string text;
  bool spaceBefore = false;  // white space was skipped before it
};

// Takes an unsigned char because isalpha is undefined for negative values, which bytes above 0x7F
// would be where char is signed. Digits, "-" and "_" may continue a name but not start one.
bool IsNameStart(unsigned char c) { return isalpha(c) || c >= 0xA1; }
bool IsNameChar(unsigned char c) { return isalnum(c) || c == '-' || c == '_' || c >= 0xA1; }

// Reads the text in place and owns nothing, so the buffer must outlive the scanner. The same
// characters give different tokens in different states: "bold" is T_FONT_WEIGHT_KW in a font value
// and T_IDENT in a plain one. The parser reads one token ahead, so state() describes the position
// after the token the parser is holding.
class Scanner {
 public:
  Scanner(const char* text, size_t length) : p_(text), end_(text + length) {}

  Token Next() {
    Token t;
    // Reached when an unknown "@" rule was still open at the end of the text; Skip then finds
    // nothing left and gives T_END again.
    if (state_ == S_SKIP) return Skip();
    bool space = SkipBlanksAndComments();
    t.spaceBefore = space;
    // White space ends the attachment to a name. "P.note" gives T_IDENT, T_TAG_DOT, T_IDENT, one
    // part of a selector, while "P .note" gives T_CLASS_DOT and so a second, nested part.
    if (state_ == S_AFTER_NAME && space) state_ = S_SELECTOR;
    if (p_ >= end_) return t;
    const char* start = p_;
    t = Scan();
    t.spaceBefore = space;
    if (static_cast<size_t>(p_ - start) > kScanBuffer) t.type = T_ERROR;
    return t;
  }

  State state() const { return state_; }

 private:
  // Compares without regard to case and checks the remaining length first, since the text need not
  // end in a NUL.
  bool Is(const char* word) const {
    size_t n = strlen(word);
    return static_cast<size_t>(end_ - p_) >= n && strncasecmp(p_, word, n) == 0;
  }

  bool SkipBlanksAndComments() {
    bool any = false;
    while (p_ < end_) {
      if (isspace(static_cast<unsigned char>(*p_))) {
        ++p_;
        any = true;
      } else if (end_ - p_ >= 2 && p_[0] == '/' && p_[1] == '*') {
        const char* close = p_ + 2;
        while (close + 1 < end_ && !(close[0] == '*' && close[1] == '/')) ++close;
        // A comment yields no token that could carry the error, so the flag makes the next Scan
        // return T_ERROR. When the text ends with the comment, Next returns T_END before it looks
        // at the flag.
        if (static_cast<size_t>(close - p_) > kScanBuffer) tooLong_ = true;
        // An unclosed comment swallows the rest of the text.
        p_ = close + 1 < end_ ? close + 2 : end_;
        any = true;
      } else {
        break;
      }
    }
    return any;
  }

  // An identifier at p_ (letters, bytes from 0xA1, escapes); empty when none.
  std::string Name() {
    const char* q = p_;
    // A backslash with one printable ASCII character or a byte from 0xA1 after it counts as part
    // of a name. Both bytes are copied to the result, so the backslash stays in the token's text.
    auto escape = [&](const char* at) {
      return at + 1 < end_ && at[0] == '\\' &&
             ((at[1] >= 0x20 && at[1] < 0x7F) || static_cast<unsigned char>(at[1]) >= 0xA1);
    };
    if (!(q < end_ && (IsNameStart(static_cast<unsigned char>(*q)) || escape(q)))) return {};
    std::string out;
    while (q < end_) {
      if (escape(q)) {
        out.append(q, 2);
        q += 2;
      } else if (IsNameChar(static_cast<unsigned char>(*q))) {
        out += *q++;
      } else {
        break;
      }
    }
    // The position moves only on success. Callers can therefore try a name and go on to other
    // forms when the result is empty.
    p_ = q;
    return out;
  }

  // True means that the token was decided, which includes T_ERROR for an unterminated string;
  // false means that no quote stands here and nothing was consumed. The text keeps both quotes:
  // EmitSheet cuts them off an "@" rule's target, and TermText escapes double ones.
  bool String(Token& t) {
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return false;
    char quote = *p_;
    const char* q = p_ + 1;
    while (q < end_ && *q != quote) {
      // Steps over the character after a backslash, so an escaped quote does not close the string.
      if (*q == '\\' && q + 1 < end_) ++q;
      ++q;
    }
    if (q >= end_) {  // unterminated: the rest of the sheet
      t.type = T_ERROR;
      p_ = end_;
      return true;
    }
    t.type = T_STRING;
    t.text.assign(p_, static_cast<size_t>(q + 1 - p_));
    p_ = q + 1;
    return true;
  }

  // Takes everything up to the closing parenthesis, wrapper included; UrlAddress extracts the
  // address later. Quoted stretches are passed over whole, so a ")" inside quotes does not end the
  // token. Without a closing parenthesis nothing is consumed and the caller tries its other forms.
  bool Url(Token& t, Tok type) {
    if (!Is("url(")) return false;
    const char* q = p_ + 4;
    while (q < end_ && *q != ')') {
      if (*q == '"' || *q == '\'') {
        char quote = *q++;
        while (q < end_ && *q != quote) ++q;
      }
      if (q < end_) ++q;
    }
    if (q >= end_) return false;
    t.type = type;
    t.text.assign(p_, static_cast<size_t>(q + 1 - p_));
    p_ = q + 1;
    return true;
  }

  // Only finds the closing parenthesis. The colour components are not checked and reach the script
  // as written.
  bool Rgb(Token& t) {
    if (!Is("rgb(")) return false;
    const char* q = p_ + 4;
    while (q < end_ && *q != ')') ++q;
    if (q >= end_) return false;
    t.type = T_RGB;
    t.text.assign(p_, static_cast<size_t>(q + 1 - p_));
    p_ = q + 1;
    return true;
  }

  bool Hash(Token& t) {
    if (p_ >= end_ || *p_ != '#') return false;
    size_t n = 0;
    while (p_ + 1 + n < end_ && n < 6 && isxdigit(static_cast<unsigned char>(p_[1 + n]))) ++n;
    if (n < 3) return false;
    // Only 3 or 6 digits make a colour. With 4 or 5 the first three are taken: "#ff00" gives
    // "#ff0", and the last "0" is left for the next token.
    if (n < 6) n = 3;
    t.type = T_HASH;
    t.text.assign(p_, n + 1);
    p_ += n + 1;
    return true;
  }

  // A number with an optional unit; the unit counts only when something
  // that cannot continue a name follows it.
  bool Measure(Token& t, bool allowPlain) {
    const char* q = p_;
    while (q < end_ && isdigit(static_cast<unsigned char>(*q))) ++q;
    // The point belongs to the number only when a digit follows, so ".5em" is read whole, while
    // "5." yields "5" and leaves the point.
    if (q < end_ && *q == '.' && q + 1 < end_ && isdigit(static_cast<unsigned char>(q[1]))) {
      ++q;
      while (q < end_ && isdigit(static_cast<unsigned char>(*q))) ++q;
    }
    if (q == p_) return false;
    if (q < end_ && *q == '%') {
      t.type = T_PERCENTAGE;
      t.text.assign(p_, static_cast<size_t>(q + 1 - p_));
      p_ = q + 1;
      return true;
    }
    static const struct {
      const char* unit;
      Tok type;
    } kUnits[] = {{"px", T_LENGTH}, {"pt", T_LENGTH}, {"pc", T_LENGTH}, {"mm", T_LENGTH},
                  {"cm", T_LENGTH}, {"in", T_LENGTH}, {"em", T_EMS},    {"ex", T_EXS}};
    for (const auto& u : kUnits) {
      if (end_ - q < 2 || strncasecmp(q, u.unit, 2) != 0) continue;
      // At the very end of the text nothing follows, so no length is seen.
      if (q + 2 >= end_) break;
      unsigned char after = static_cast<unsigned char>(q[2]);
      // A longer word is not a unit. In a plain value "12pt;" gives the length "12pt", but
      // "12ptx;" gives the number "12" followed by the identifier "ptx".
      if (isalnum(after) || after == '-' || after == '\\') break;
      t.type = u.type;
      t.text.assign(p_, static_cast<size_t>(q + 2 - p_));
      p_ = q + 2;
      return true;
    }
    // Nothing has been consumed at this point, so a caller that does not allow bare numbers can
    // still handle the character itself.
    if (!allowPlain) return false;
    t.type = T_NUMBER;
    t.text.assign(p_, static_cast<size_t>(q - p_));
    p_ = q;
    return true;
  }

  // White space is allowed between "!" and the word. The token carries no text, as the parser only
  // steps over it.
  bool Important(Token& t) {
    if (p_ >= end_ || *p_ != '!') return false;
    const char* q = p_ + 1;
    while (q < end_ && isspace(static_cast<unsigned char>(*q))) ++q;
    if (end_ - q < 9 || strncasecmp(q, "important", 9) != 0) return false;
    t.type = T_IMPORTANT;
    p_ = q + 9;
    return true;
  }

  // Consumes exactly one byte, so the caller must know that p_ is before end_. The scan functions
  // fall back to it, which guarantees progress on unexpected input.
  Token Char(Tok type = T_CHAR) {
    Token t;
    t.type = type;
    t.text.assign(p_, 1);
    ++p_;
    return t;
  }

  // A keyword of a keyword state: the whole identifier must be the word.
  static Tok Keyword(const std::string& word, const char* const* words, size_t count, Tok type) {
    // The comparison ignores case and covers the whole word: "Bold" matches "bold", while
    // "boldface" does not.
    for (size_t i = 0; i < count; ++i)
      if (strcasecmp(word.c_str(), words[i]) == 0) return type;
    return T_END;
  }

  Token Scan() {
    Token t;
    // Reports an oversized comment once, without consuming input, so scanning resumes at the token
    // that follows the comment.
    if (tooLong_) {
      tooLong_ = false;
      t.type = T_ERROR;
      return t;
    }
    switch (state_) {
      case S_SELECTOR:
      case S_AFTER_NAME: return ScanSelector();
      case S_DECLARATION: return ScanDeclaration();
      default: return ScanValue();
    }
  }

  // The states for a selector and for the place right after a name share this function and differ
  // only in how a pseudo-class and a "." are reported. "A:link" gives T_IDENT and T_LINK_AFTER; a
  // lone ":link" gives T_LINK_PS.
  Token ScanSelector() {
    Token t;
    bool after = state_ == S_AFTER_NAME;
    if (Is("<!--")) {
      p_ += 4;
      t.type = T_CDO;
      return t;
    }
    if (Is("-->")) {
      p_ += 3;
      t.type = T_CDC;
      return t;
    }
    static const struct {
      const char* text;
      Tok solo, afterTag;
    } kPseudo[] = {{":link", T_LINK_PS, T_LINK_AFTER},
                   {":visited", T_VISITED_PS, T_VISITED_AFTER},
                   {":active", T_ACTIVE_PS, T_ACTIVE_AFTER},
                   {":first-line", T_FIRST_LINE, T_FIRST_LINE},
                   {":first-letter", T_FIRST_LETTER, T_FIRST_LETTER}};
    for (const auto& k : kPseudo)
      if (Is(k.text)) {
        size_t n = strlen(k.text);
        // The word must end here: ":linked" is not ":link". When no entry fits, the colon falls
        // through to T_OTHER at the end of the function.
        if (p_ + n < end_ && IsNameChar(static_cast<unsigned char>(p_[n]))) continue;
        p_ += n;
        t.type = after ? k.afterTag : k.solo;
        return t;
      }
    if (*p_ == '.') {
      ++p_;
      t.type = after ? T_TAG_DOT : T_CLASS_DOT;
      state_ = S_SELECTOR;
      return t;
    }
    if (*p_ == '{') {
      // From here names are properties. Only the scanner's state separates a property name from a
      // tag name, as both come back as T_IDENT.
      state_ = S_DECLARATION;
      return Char();
    }
    if (*p_ == '#' || *p_ == ',' || *p_ == ';') {
      state_ = S_SELECTOR;
      return Char();
    }
    if (*p_ == '@') {
      ++p_;
      std::string word = Name();
      if (strcasecmp(word.c_str(), "import") == 0) {
        t.type = T_IMPORT;
      } else if (strcasecmp(word.c_str(), "fontdef") == 0) {
        t.type = T_FONTDEF;
      } else {
        // Any other "@" word starts a rule that is passed over here, so the parser sees only the
        // token after it. The depth must restart at 0 because the rule's own opening brace has not
        // been read yet.
        state_ = S_SKIP;
        depth_ = 0;
        return Skip();
      }
      return t;
    }
    // Strings and addresses in this state serve as targets of @import and @fontdef. A selector
    // cannot start with either, so elsewhere they make the parser fail.
    if (String(t)) return t;
    if (Url(t, T_URL)) return t;
    std::string name = Name();
    if (!name.empty()) {
      t.type = T_IDENT;
      t.text = name;
      state_ = S_AFTER_NAME;
      return t;
    }
    state_ = S_SELECTOR;
    return Char(T_OTHER);
  }

  // Remembers in shorthand_ which value state the property calls for and enters it only at the
  // ":". In "font-size: 12pt" the name selects S_FONT_SIZE, and the colon then makes the scanner
  // read "12pt" under that state's rules.
  Token ScanDeclaration() {
    Token t;
    std::string name = Name();
    if (!name.empty()) {
      static const struct {
        const char* word;
        Tok type;
        State next;
      } kSyms[] = {{"background", T_BACKGROUND_SYM, S_BACKGROUND},
                   {"font", T_FONT_SYM, S_FONT},
                   {"font-size", T_FONT_SIZE_SYM, S_FONT_SIZE},
                   {"list-style", T_LIST_STYLE_SYM, S_LIST_STYLE},
                   {"border", T_BORDER_SYM, S_BORDER}};
      t.text = name;
      t.type = T_IDENT;
      for (const auto& k : kSyms)
        if (strcasecmp(name.c_str(), k.word) == 0) {
          t.type = k.type;
          shorthand_ = k.next;
        }
      // Resets the choice for an ordinary property; otherwise the state picked by an earlier
      // shorthand would still apply at the next ":".
      if (t.type == T_IDENT) shorthand_ = S_VALUE;
      return t;
    }
    if (*p_ == ':') {
      state_ = shorthand_;
      return Char();
    }
    if (*p_ == '}') {
      state_ = S_SELECTOR;
      return Char();
    }
    // strchr also finds the terminating NUL of its list, so a NUL byte would count as T_CHAR.
    // CSS_TranslateStyleSheet removes such bytes before scanning.
    return Char(strchr(";,/-+#", *p_) ? T_CHAR : T_OTHER);
  }

  // Tries the forms from special to general: the ends of a declaration, the priority mark, the
  // state's own forms, numbers, words, then single characters. The order matters because "rgb" and
  // "url" would otherwise be read as plain names.
  Token ScanValue() {
    Token t;
    char c = *p_;
    if (c == ';') {
      state_ = S_DECLARATION;
      return Char();
    }
    if (c == '}') {
      state_ = S_SELECTOR;
      return Char();
    }
    if (Important(t)) return t;
    State s = state_;
    if (s == S_LINE_HEIGHT) {
      // Goes back to the font state before reading, since just one token after the "/" is a line
      // height. In "12pt/normal Arial" the word becomes T_LINE_HEIGHT_NORMAL, and "Arial" is
      // scanned as a family name again.
      state_ = S_FONT;
      const char* at = p_;
      std::string name = Name();
      if (!name.empty()) {
        if (strcasecmp(name.c_str(), "normal") == 0) {
          t.type = T_LINE_HEIGHT_NORMAL;
          t.text = name;
          return t;
        }
        // Rewinds so that only one character is given up as T_OTHER. The parser fails on it, and
        // recovery scans the remainder.
        p_ = at;
        return Char(T_OTHER);
      }
      if (Measure(t, true)) return t;
      return Char(strchr("-+", c) ? T_CHAR : T_OTHER);
    }
    if (s == S_FONT && c == '/') {
      state_ = S_LINE_HEIGHT;
      return Char();
    }
    // A "#", "rgb(" or "url(" form is recognised only in states whose values can hold a colour or
    // an address. In a font value the "#" ends as T_OTHER.
    if (s == S_VALUE || s == S_BACKGROUND || s == S_BORDER) {
      if (Rgb(t) || Url(t, T_URL) || Hash(t)) return t;
    }
    if (s == S_LIST_STYLE && Url(t, T_URL)) return t;
    if (s == S_VALUE && String(t)) return t;
    if (s == S_FONT && String(t)) return t;
    if (s == S_BACKGROUND && String(t)) return t;
    if (isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && p_ + 1 < end_ && isdigit(static_cast<unsigned char>(p_[1])))) {
      if (s == S_FONT) {
        // 100 ... 900 are weights.
        const char* at = p_;
        // Requires a digit from 1 to 9, two zeros and then no name character. "700 12pt Arial"
        // starts with the weight "700", whereas "700pt" goes on to Measure and becomes a length.
        if (end_ - p_ >= 3 && p_[0] >= '1' && p_[0] <= '9' && p_[1] == '0' && p_[2] == '0' &&
            (p_ + 3 >= end_ || !IsNameChar(static_cast<unsigned char>(p_[3])))) {
          t.type = T_FONT_WEIGHT_KW;
          t.text.assign(p_, 3);
          p_ += 3;
          return t;
        }
        if (Measure(t, false)) return t;
        p_ = at;
        return Char(T_OTHER);
      }
      // A bare number is a term in a plain value, as in "line-height: 2". In the shorthand and
      // font-size states handled here it becomes T_OTHER, which the parser rejects.
      bool plain = s == S_VALUE;
      if (Measure(t, plain)) return t;
      return Char(T_OTHER);
    }
    const char* at = p_;
    std::string name = Name();
    if (!name.empty()) {
      t.text = name;
      t.type = T_IDENT;
      // A word the state does not know stays T_IDENT, which serves as a colour name in a
      // background or border and as a family name in a font.
      Tok k = KeywordOf(s, name);
      if (k != T_END) t.type = k;
      else if (s == S_FONT_SIZE || s == S_LIST_STYLE) {
        // These two values admit no free words, so an unknown one is turned into a single T_OTHER
        // and the declaration fails.
        p_ = at;
        return Char(T_OTHER);
      }
      return t;
    }
    // Hands every remaining character of a plain value to the parser as T_CHAR. ParseExpr and
    // ParseTerm accept "/" and "," as separators and "+" and "-" as signs, and fail on others.
    if (s == S_VALUE) return Char(T_CHAR);
    if (strchr(",:+", c)) return Char();
    if (s == S_BORDER && c == '-') return Char();
    if (s == S_BACKGROUND && (c == '-' || c == '+')) return Char();
    return Char(T_OTHER);
  }

  // The same word can mean different things by state: "none" is an image in a background, a border
  // style in a border and T_LIST_NONE in a list style. "medium" is likewise a font size or a
  // border width.
  static Tok KeywordOf(State s, const std::string& w) {
    static const char* const kSizes[] = {"xx-small", "x-small",  "small",  "medium", "large",
                                         "x-large",  "xx-large", "larger", "smaller"};
    switch (s) {
      case S_BACKGROUND: {
        static const char* const kRepeat[] = {"repeat", "repeat-x", "repeat-y", "no-repeat"};
        static const char* const kAttach[] = {"scroll", "fixed"};
        static const char* const kPos[] = {"top", "center", "bottom", "left", "right"};
        if (strcasecmp(w.c_str(), "transparent") == 0) return T_BG_TRANSPARENT;
        if (strcasecmp(w.c_str(), "none") == 0) return T_BG_NONE;
        // T_END is 0, so a failed lookup is false here and the next list is tried.
        if (Tok k = Keyword(w, kRepeat, 4, T_BG_REPEAT)) return k;
        if (Tok k = Keyword(w, kAttach, 2, T_BG_ATTACHMENT)) return k;
        return Keyword(w, kPos, 5, T_POSITION_KW);
      }
      case S_FONT: {
        static const char* const kStyle[] = {"italic", "oblique"};
        static const char* const kWeight[] = {"bold", "bolder", "lighter"};
        if (Tok k = Keyword(w, kStyle, 2, T_FONT_STYLE_KW)) return k;
        if (strcasecmp(w.c_str(), "small-caps") == 0) return T_FONT_VARIANT_KW;
        if (Tok k = Keyword(w, kWeight, 3, T_FONT_WEIGHT_KW)) return k;
        if (strcasecmp(w.c_str(), "normal") == 0) return T_NORMAL_KW;
        return Keyword(w, kSizes, 9, T_FONT_SIZE_KW);
      }
      case S_FONT_SIZE: return Keyword(w, kSizes, 9, T_FONT_SIZE_KW);
      case S_LIST_STYLE: {
        static const char* const kTypes[] = {"disc",        "circle",      "square",      "decimal",
                                             "lower-roman", "upper-roman", "lower-alpha", "upper-alpha"};
        static const char* const kPos[] = {"inside", "outside"};
        if (Tok k = Keyword(w, kTypes, 8, T_LIST_TYPE_KW)) return k;
        if (strcasecmp(w.c_str(), "none") == 0) return T_LIST_NONE;
        return Keyword(w, kPos, 2, T_LIST_POSITION_KW);
      }
      case S_BORDER: {
        static const char* const kStyles[] = {"none",   "dotted", "dashed", "solid", "double",
                                              "groove", "ridge",  "inset",  "outset"};
        static const char* const kWidths[] = {"thin", "medium", "thick"};
        if (Tok k = Keyword(w, kStyles, 9, T_BORDER_STYLE_KW)) return k;
        return Keyword(w, kWidths, 3, T_BORDER_WIDTH_KW);
      }
      default: return T_END;
    }
  }

  // An unknown "@" rule: skipped up to its ";" or the "}" closing its block.
  Token Skip() {
    while (p_ < end_) {
      char c = *p_++;
      if (c == '{') {
        ++depth_;
      } else if (c == '}') {
        // Handles the brace that closes the rule's block. For "@media x { p { } }" the depth goes
        // to 1 and 2, the first "}" brings it back to 1, and the second finds 1 and ends the skip.
        // A "}" before any "{" ends it too.
        if (depth_ <= 1) {
          state_ = S_SELECTOR;
          depth_ = 0;
          return Next();
        }
        // An inner block closed; a ";" inside the outer block still does not end the rule, as that
        // needs depth 0.
        --depth_;
      } else if (c == ';' && depth_ == 0) {
        state_ = S_SELECTOR;
        return Next();
      }
    }
    // The state stays S_SKIP, so later calls keep giving T_END.
    return Token{};
  }

  const char* p_;
  const char* end_;
  State state_ = S_SELECTOR;
  State shorthand_ = S_VALUE;
  int depth_ = 0;
  bool tooLong_ = false;
};

// ---- The parse result ----

struct Term {
  int kind;  // 303 string, 304 number, 308 word, 309 em/ex, 310 length, 311 percentage, 312 rgb, 313 url, 314 hash
  std::string text;
  std::string sign;  // "-" or "+" for a signed term
  int separator;     // 0 first, 337 space, 336 operator
  std::string op;
};

struct Declaration {
  std::string property;
  std::vector<Term> terms;
};

struct Simple {
  int kind;  // 323 id, 324 class, 325 tag+pseudo, 326 tag, 327 tag+class, 328 tag+class+pseudo, 343 unsupported
  std::string tag, cls, id;
  int pseudo = 0;  // 1 link, 2 active, 3 visited
};

struct Selector {
  std::vector<Simple> parts;  // outermost first; one for a simple selector
  bool pseudoElement = false;
};

struct Ruleset {
  std::vector<Selector> selectors;
  std::vector<Declaration> declarations;  // empty property: an empty slot
};

struct AtRule {
  bool import;
  int targetKind;  // 301 string, 302 url
  std::string target;
};

struct Sheet {
  std::vector<AtRule> atRules;  // before the first ruleset
  std::vector<Ruleset> rulesets;
};

// Thrown by Fail and caught in Parse. Unwinding destroys the half-built ruleset, so a sheet
// receives only complete ones.
struct SyntaxError {};

// Recursive descent with one token of lookahead: tok_ is the token not yet used, and each parse
// function leaves it at the first token beyond its own construct. The constructor reads the first
// token, so the scanner must be at its start.
class Parser {
 public:
  explicit Parser(Scanner& scanner) : scanner_(scanner) { Advance(); }

  // False means that an error ran to the end of the text, and the caller then discards even the
  // rulesets already collected. A final ruleset without its "}" has this effect. True covers an
  // empty sheet and a sheet whose errors were all recovered from.
  bool Parse(Sheet& sheet) {
    while (tok_.type != T_END) {
      try {
        if (tok_.type == T_CDO || tok_.type == T_CDC) {
          Advance();
        } else if (tok_.type == T_IMPORT || tok_.type == T_FONTDEF) {
          AtRule rule = ParseAtRule();
          // A rule after the first complete ruleset is parsed but dropped. A ruleset lost to a
          // syntax error was not stored, so it does not close this window.
          if (sheet.rulesets.empty()) sheet.atRules.push_back(rule);
        } else {
          Ruleset r = ParseRuleset();
          sheet.rulesets.push_back(std::move(r));
        }
      } catch (const SyntaxError&) {
        ++errors_;
        if (!Recover()) return false;  // an error still open at the end of the sheet
      }
    }
    return true;
  }

 private:
  void Advance() { tok_ = scanner_.Next(); }
  [[noreturn]] void Fail() { throw SyntaxError{}; }
  // The type test matters: the same character scanned as T_OTHER does not match.
  bool IsChar(char c) const { return tok_.type == T_CHAR && tok_.text.size() == 1 && tok_.text[0] == c; }
  void Expect(char c) {
    if (!IsChar(c)) Fail();
    Advance();
  }

  // The offending token and the rest of its ruleset are dropped: tokens go
  // until the scanner is back at selectors after a "}" (or the end).
  bool Recover() {
    while (tok_.type != T_END) {
      bool closes = IsChar('}');
      // Must be read before Advance, which moves the scanner past the next token and may change
      // its state. With "}" in hand, a selector state means that this brace closed the ruleset.
      bool atTop = scanner_.state() == S_SELECTOR || scanner_.state() == S_AFTER_NAME;
      Advance();
      if (closes && atTop) return true;
      // An error outside a block has no "}" of its own to wait for, so a following @import or
      // @fontdef also ends recovery. Each successful return comes after at least one Advance, so
      // Parse cannot loop on the same token.
      if (atTop && !closes && (tok_.type == T_IMPORT || tok_.type == T_FONTDEF)) return true;
    }
    return false;
  }

  AtRule ParseAtRule() {
    AtRule r{tok_.type == T_IMPORT, 0, {}};
    Advance();
    if (tok_.type == T_STRING) r.targetKind = 301;
    else if (tok_.type == T_URL) r.targetKind = 302;
    else Fail();
    r.target = tok_.text;
    Advance();
    Expect(';');
    return r;
  }

  // Decides whether ParseSelector goes on with another nested part. T_OTHER is accepted so that an
  // unknown character makes one unsupported selector, dropped when emitting, and the other
  // selectors of its ruleset survive.
  bool SimpleStart() const {
    switch (tok_.type) {
      case T_IDENT:
      case T_CLASS_DOT:
      case T_OTHER:
      case T_LINK_PS:
      case T_VISITED_PS:
      case T_ACTIVE_PS: return true;
      default: return IsChar('#');
    }
  }

  static int PseudoOf(Tok t) {
    switch (t) {
      case T_LINK_AFTER:
      case T_LINK_PS: return 1;
      case T_ACTIVE_AFTER:
      case T_ACTIVE_PS: return 2;
      case T_VISITED_AFTER:
      case T_VISITED_PS: return 3;
      default: return 0;
    }
  }

  // Reads one part without a combinator. A pseudo-class with no tag belongs to the tag "A":
  // ":link" becomes kind 325 and ".nav:link" kind 328, both with tag "A", whereas "P.nav:link"
  // keeps "P".
  Simple ParseSimple() {
    Simple s{};
    if (tok_.type == T_OTHER) {
      s.kind = 343;
      Advance();
      return s;
    }
    if (int pseudo = PseudoOf(tok_.type);
        pseudo && tok_.type != T_LINK_AFTER && tok_.type != T_VISITED_AFTER && tok_.type != T_ACTIVE_AFTER) {
      s.kind = 325;
      s.tag = "A";
      s.pseudo = pseudo;
      Advance();
      return s;
    }
    if (IsChar('#')) {
      Advance();
      if (tok_.type != T_IDENT) Fail();
      s.kind = 323;
      s.id = tok_.text;
      Advance();
      return s;
    }
    if (tok_.type == T_CLASS_DOT) {
      Advance();
      if (tok_.type != T_IDENT) Fail();
      s.kind = 324;
      s.cls = tok_.text;
      Advance();
      if (int pseudo = PseudoOf(tok_.type)) {
        s.kind = 328;
        s.tag = "A";
        s.pseudo = pseudo;
        Advance();
      }
      return s;
    }
    if (tok_.type != T_IDENT) Fail();
    s.kind = 326;
    s.tag = tok_.text;
    Advance();
    if (tok_.type == T_TAG_DOT) {
      Advance();
      if (tok_.type != T_IDENT) Fail();
      s.kind = 327;
      s.cls = tok_.text;
      Advance();
      if (int pseudo = PseudoOf(tok_.type)) {
        s.kind = 328;
        s.pseudo = pseudo;
        Advance();
      }
    } else if (int pseudo = PseudoOf(tok_.type)) {
      s.kind = 325;
      s.pseudo = pseudo;
      Advance();
    }
    return s;
  }

  // Parts follow each other with no token between them, so "UL LI" gives two parts, outermost
  // first. A first-line or first-letter ending is parsed to keep the ruleset valid, but it marks
  // the selector for discarding.
  Selector ParseSelector() {
    Selector sel;
    if (!SimpleStart()) Fail();
    while (SimpleStart()) sel.parts.push_back(ParseSimple());
    if (tok_.type == T_FIRST_LINE || tok_.type == T_FIRST_LETTER) {
      sel.pseudoElement = true;
      Advance();
    }
    return sel;
  }

  // Selectors and declarations are stored separately and combined by EmitSheet. ParseDeclaration
  // accepts an empty declaration, so a trailing ";" before the "}" is valid.
  Ruleset ParseRuleset() {
    Ruleset r;
    r.selectors.push_back(ParseSelector());
    while (IsChar(',')) {
      Advance();
      r.selectors.push_back(ParseSelector());
    }
    Expect('{');
    ParseDeclaration(r.declarations);
    while (IsChar(';')) {
      Advance();
      ParseDeclaration(r.declarations);
    }
    Expect('}');
    return r;
  }

  // Steps over the priority mark and keeps nothing of it, so it has no effect on the script.
  void Prio() {
    if (tok_.type == T_IMPORTANT) Advance();
  }

  // The end of the text counts as an end so that the value loops stop there; the missing "}" is
  // then reported by ParseRuleset.
  bool AtDeclarationEnd() const { return IsChar(';') || IsChar('}') || tok_.type == T_END; }

  // One declaration, or the parts a shorthand expands to; nothing for an
  // empty one.
  void ParseDeclaration(std::vector<Declaration>& out) {
    // Returns without consuming anything; the caller handles the ";" or "}".
    if (IsChar(';') || IsChar('}')) return;  // empty
    Tok kind = tok_.type;
    std::string name = tok_.text;
    switch (kind) {
      case T_IDENT: {
        Advance();
        Expect(':');
        Declaration d{name, ParseExpr()};
        Prio();
        out.push_back(std::move(d));
        return;
      }
      case T_FONT_SIZE_SYM: {
        Advance();
        Expect(':');
        Term t = FontSize();
        Prio();
        out.push_back(Declaration{name, {t}});
        return;
      }
      case T_BACKGROUND_SYM:
        Advance();
        Expect(':');
        Background(out);
        Prio();
        return;
      case T_FONT_SYM:
        Advance();
        Expect(':');
        Font(out);
        Prio();
        return;
      case T_LIST_STYLE_SYM:
        Advance();
        Expect(':');
        ListStyle(out);
        Prio();
        return;
      case T_BORDER_SYM:
        Advance();
        Expect(':');
        Border(out);
        Prio();
        return;
      default: Fail();
    }
  }

  bool TermStart() const {
    switch (tok_.type) {
      case T_STRING:
      case T_IDENT:
      case T_URL:
      case T_HASH:
      case T_RGB:
      case T_NUMBER:
      case T_PERCENTAGE:
      case T_LENGTH:
      case T_EMS:
      case T_EXS: return true;
      default: return IsChar('-') || IsChar('+');
    }
  }

  // A sign is kept apart from the text and must be followed by a number or a measure, so "-red"
  // fails. The separator stays 0, and ParseExpr overwrites it from the second term on.
  Term ParseTerm() {
    Term t{};
    if (IsChar('-') || IsChar('+')) {
      t.sign = tok_.text;
      Advance();
      switch (tok_.type) {
        case T_NUMBER: t.kind = 304; break;
        case T_PERCENTAGE: t.kind = 311; break;
        case T_LENGTH: t.kind = 310; break;
        case T_EMS:
        case T_EXS: t.kind = 309; break;
        default: Fail();
      }
      t.text = tok_.text;
      Advance();
      return t;
    }
    switch (tok_.type) {
      case T_STRING: t.kind = 303; break;
      case T_IDENT: t.kind = 308; break;
      case T_URL: t.kind = 313; break;
      case T_HASH: t.kind = 314; break;
      case T_RGB: t.kind = 312; break;
      case T_NUMBER: t.kind = 304; break;
      case T_PERCENTAGE: t.kind = 311; break;
      case T_LENGTH: t.kind = 310; break;
      case T_EMS:
      case T_EXS: t.kind = 309; break;
      default: Fail();
    }
    t.text = tok_.text;
    Advance();
    return t;
  }

  // Needs at least one term, so "color: ;" is a syntax error that costs the ruleset. In "a, b c"
  // the terms get separators 0, 336 with op ",", and 337.
  std::vector<Term> ParseExpr() {
    std::vector<Term> terms;
    terms.push_back(ParseTerm());
    while (!AtDeclarationEnd() && tok_.type != T_IMPORTANT) {
      int separator = 337;
      std::string op;
      if (IsChar('/') || IsChar(',')) {
        separator = 336;
        op = tok_.text;
        Advance();
      }
      Term t = ParseTerm();
      t.separator = separator;
      t.op = op;
      terms.push_back(std::move(t));
    }
    return terms;
  }

  // ---- Shorthands: each part fills one slot; a slot filled twice drops the
  // whole shorthand.
  struct Slots {
    std::vector<std::pair<std::string, std::vector<Term>>> parts;
    bool failed = false;
    bool Fill(const std::string& name, std::vector<Term> value) {
      for (auto& p : parts)
        if (p.first == name) {
          // The first value stays in place, but the flag makes the whole shorthand vanish. This is
          // milder than Fail: the rest of the ruleset is kept.
          failed = true;
          return false;
        }
      parts.emplace_back(name, std::move(value));
      return true;
    }
    const std::vector<Term>* Get(const std::string& name) const {
      for (auto& p : parts)
        if (p.first == name) return &p.second;
      return nullptr;
    }
  };

  static std::vector<Term> Word(int kind, const std::string& text) { return {Term{kind, text, "", 0, ""}}; }

  // Writes the parts in the given order, whatever order the author of the sheet used, and fills
  // gaps from the fallbacks. A null fallback leaves a missing part out.
  void Emit(const Slots& slots, std::vector<Declaration>& out,
            const std::vector<std::pair<const char*, const char*>>& order, int defaultKind) {
    if (slots.failed) return;
    for (const auto& [name, fallback] : order) {
      if (const std::vector<Term>* v = slots.Get(name)) out.push_back(Declaration{name, *v});
      else if (fallback) out.push_back(Declaration{name, Word(defaultKind, fallback)});
    }
  }

  // A sign counts as a start, because ParseTerm reads it together with the number behind it.
  bool MeasureToken() const {
    return tok_.type == T_LENGTH || tok_.type == T_EMS || tok_.type == T_EXS || tok_.type == T_PERCENTAGE ||
           ((IsChar('-') || IsChar('+')));
  }

  // Accepts the parts in any order. "background: red" gives the colour red, the image "none",
  // "repeat", "scroll" and the position "0% 0%", so the parts not named are reset to their
  // defaults.
  void Background(std::vector<Declaration>& out) {
    Slots slots;
    bool position = false;
    while (!AtDeclarationEnd() && tok_.type != T_IMPORTANT) {
      switch (tok_.type) {
        case T_URL:
          slots.Fill("background-image", Word(313, tok_.text));
          Advance();
          break;
        case T_BG_NONE:
          slots.Fill("background-image", Word(308, tok_.text));
          Advance();
          break;
        case T_HASH:
          slots.Fill("background-color", Word(314, tok_.text));
          Advance();
          break;
        case T_RGB:
          slots.Fill("background-color", Word(312, tok_.text));
          Advance();
          break;
        case T_IDENT:
        case T_BG_TRANSPARENT:
          slots.Fill("background-color", Word(308, tok_.text));
          Advance();
          break;
        case T_BG_REPEAT:
          slots.Fill("background-repeat", Word(308, tok_.text));
          Advance();
          break;
        case T_BG_ATTACHMENT:
          slots.Fill("background-attachment", Word(308, tok_.text));
          Advance();
          break;
        case T_POSITION_KW:
        case T_LENGTH:
        case T_EMS:
        case T_EXS:
        case T_PERCENTAGE: {
          // A second position is a syntax error and loses the ruleset, unlike a repeated colour or
          // image, which drops only the shorthand.
          if (position) Fail();
          position = true;
          std::string text;
          bool keyword = tok_.type == T_POSITION_KW;
          for (int i = 0; i < 2 && !AtDeclarationEnd(); ++i) {
            bool isKeyword = tok_.type == T_POSITION_KW;
            bool isMeasure =
                tok_.type == T_LENGTH || tok_.type == T_EMS || tok_.type == T_EXS || tok_.type == T_PERCENTAGE;
            // The second word must be of the same sort as the first: "top left" becomes one
            // position. In "left 10%" the loop stops after "left", and the percentage then counts
            // as a second position and fails.
            if (keyword ? !isKeyword : !isMeasure) break;
            if (!text.empty()) text += ' ';
            text += tok_.text;
            Advance();
          }
          slots.Fill("background-position", Word(311, text));
          break;
        }
        default: Fail();
      }
    }
    Emit(slots, out,
         {{"background-color", "transparent"},
          {"background-image", "none"},
          {"background-repeat", "repeat"},
          {"background-attachment", "scroll"},
          {"background-position", nullptr}},
         308);
    // Added separately because Emit gives its fallbacks one common kind, 308, while a position is
    // stored with kind 311.
    if (!slots.failed && !slots.Get("background-position"))
      out.push_back(Declaration{"background-position", Word(311, "0% 0%")});
  }

  // Shared by the font-size property and the font shorthand. A minus sign is not accepted and
  // fails the ruleset.
  Term FontSize() {
    if (tok_.type == T_FONT_SIZE_KW) {
      Term t{308, tok_.text, "", 0, ""};
      Advance();
      return t;
    }
    if (IsChar('+')) Advance();  // the sign is dropped
    switch (tok_.type) {
      case T_LENGTH:
      case T_PERCENTAGE:
      case T_EMS:
      case T_EXS: {
        Term t{tok_.type == T_PERCENTAGE ? 311 : tok_.type == T_LENGTH ? 310 : 309, tok_.text, "", 0, ""};
        Advance();
        return t;
      }
      default: Fail();
    }
  }

  // The style, variant and weight come first in any order, then the required size, an optional "/"
  // with the line height, and the required family. "bold 12pt/14pt Arial" gives style and variant
  // "normal", weight "bold", size "12pt", line height "14pt" and family "Arial".
  void Font(std::vector<Declaration>& out) {
    Slots slots;
    int normals = 0;
    while (true) {
      if (tok_.type == T_FONT_STYLE_KW) slots.Fill("font-style", Word(308, tok_.text));
      else if (tok_.type == T_FONT_VARIANT_KW) slots.Fill("font-variant", Word(308, tok_.text));
      else if (tok_.type == T_FONT_WEIGHT_KW) slots.Fill("font-weight", Word(308, tok_.text));
      else if (tok_.type == T_NORMAL_KW) ++normals;
      else break;
      Advance();
    }
    Term size = FontSize();
    std::vector<Term> lineHeight;
    if (IsChar('/')) {
      Advance();
      Term lh{};
      if (tok_.type == T_LINE_HEIGHT_NORMAL) {
        lh = Term{308, tok_.text, "", 0, ""};
        Advance();
      } else {
        lh = ParseTerm();
      }
      lineHeight.push_back(lh);
    }
    std::vector<Term> family;
    while (!AtDeclarationEnd() && tok_.type != T_IMPORTANT) {
      // Family names of several unquoted words become several terms: "Times New Roman" is three
      // terms joined by 337, and a comma starts the next with 336.
      int separator = family.empty() ? 0 : 337;
      std::string op;
      if (IsChar(',')) {
        separator = 336;
        op = ",";
        Advance();
      }
      if (tok_.type != T_STRING && tok_.type != T_IDENT) Fail();
      family.push_back(Term{tok_.type == T_STRING ? 303 : 308, tok_.text, "", separator, op});
      Advance();
    }
    if (family.empty()) Fail();
    int unset = !slots.Get("font-style") + !slots.Get("font-variant") + !slots.Get("font-weight");
    // Each "normal" needs an unfilled part to stand for. "italic normal normal" leaves two unset
    // and passes; one more "normal" drops the shorthand. The check comes after the family so that
    // the tokens of the value are already consumed.
    if (normals > unset) slots.failed = true;
    if (slots.failed) return;
    slots.Fill("font-size", {size});
    if (!lineHeight.empty()) slots.Fill("line-height", lineHeight);
    slots.Fill("font-family", family);
    Emit(slots, out,
         {{"font-style", "normal"},
          {"font-variant", "normal"},
          {"font-weight", "normal"},
          {"font-size", nullptr},
          {"line-height", "normal"},
          {"font-family", nullptr}},
         308);
  }

  // "none" may mean the type or the image, so it is counted and settled after the loop.
  void ListStyle(std::vector<Declaration>& out) {
    Slots slots;
    int nones = 0;
    while (!AtDeclarationEnd() && tok_.type != T_IMPORTANT) {
      if (tok_.type == T_LIST_TYPE_KW) slots.Fill("list-style-type", Word(308, tok_.text));
      else if (tok_.type == T_LIST_NONE) ++nones;
      else if (tok_.type == T_LIST_POSITION_KW) slots.Fill("list-style-position", Word(308, tok_.text));
      else if (tok_.type == T_URL) slots.Fill("list-style-image", Word(313, tok_.text));
      else Fail();
      Advance();
    }
    int unset = !slots.Get("list-style-type") + !slots.Get("list-style-image");
    // "square none" has one unset part and passes, the "none" standing for the image. "square
    // url(a.gif) none" has no part left for it, and the shorthand is dropped.
    if (nones > unset) slots.failed = true;
    // A "none" goes to the type when no type was given, so "none url(a.gif)" yields the type
    // "none" with that image. The image falls back to "none" in any case.
    Emit(slots, out,
         {{"list-style-type", nones > 0 ? "none" : "disc"},
          {"list-style-image", "none"},
          {"list-style-position", "outside"}},
         308);
  }

  // The width, style and colour may come in any order. A missing width becomes "medium" and a
  // missing style "none", but a missing colour is left out of the result.
  void Border(std::vector<Declaration>& out) {
    Slots slots;
    while (!AtDeclarationEnd() && tok_.type != T_IMPORTANT) {
      switch (tok_.type) {
        case T_BORDER_STYLE_KW:
          slots.Fill("border-style", Word(308, tok_.text));
          Advance();
          break;
        case T_BORDER_WIDTH_KW:
          slots.Fill("border-width", Word(308, tok_.text));
          Advance();
          break;
        case T_HASH:
          slots.Fill("border-color", Word(314, tok_.text));
          Advance();
          break;
        case T_RGB:
          slots.Fill("border-color", Word(312, tok_.text));
          Advance();
          break;
        case T_IDENT:
          slots.Fill("border-color", Word(308, tok_.text));
          Advance();
          break;
        default:
          if (MeasureToken()) {
            Term t = ParseTerm();
            // ParseTerm has already moved past the measure, so this case needs no Advance of its
            // own.
            slots.Fill("border-width", {t});
            break;
          }
          Fail();
      }
    }
    Emit(slots, out, {{"border-width", "medium"}, {"border-style", "none"}, {"border-color", nullptr}}, 308);
  }

  Scanner& scanner_;
  Token tok_;
  int errors_ = 0;
};

// ---- Emitting ----

const char* const kReserved[] = {
    "abstract",   "boolean",  "break",   "byte",         "case",      "catch",     "char",   "class",
    "const",      "continue", "default", "delete",       "do",        "double",    "else",   "extends",
    "false",      "final",    "finally", "float",        "for",       "function",  "goto",   "if",
    "implements", "import",   "in",      "instanceof",   "int",       "interface", "long",   "native",
    "new",        "null",     "package", "private",      "protected", "public",    "return", "short",
    "static",     "super",    "switch",  "synchronized", "this",      "throw",     "throws", "transient",
    "true",       "try",      "typeof",  "var",          "void",      "volatile",  "while",  "with"};

// Makes a name usable in the script. Tag names are put in upper case, ASCII letters only and
// independent of the locale; other names get a leading "_" when they are reserved words. Each "-"
// becomes "_": "side-note" gives "side_note", and "class" gives "_class".
std::string Identifier(const std::string& name, bool tagMode) {
  std::string out;
  if (tagMode) {
    for (char c : name) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  } else {
    out = name;
    size_t lo = 0, hi = sizeof kReserved / sizeof kReserved[0];
    // A binary search, so kReserved must stay sorted in strcmp order. The match is case-sensitive:
    // "Class" is left as it is.
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      int cmp = strcmp(kReserved[mid], name.c_str());
      if (cmp == 0) {
        out = "_" + name;
        break;
      }
      if (cmp < 0) lo = mid + 1;
      else hi = mid;
    }
  }
  // The scanner yields no name with a leading digit, so this matters for names passed in through
  // CSS_ScriptIdentifier: "1st" becomes "_1st".
  if (!name.empty() && isdigit(static_cast<unsigned char>(name[0])) && out[0] != '_') out = "_" + out;
  for (char& c : out)
    if (c == '-') c = '_';
  return out;
}

// The address of an @import target or url() value; empty for none.
std::string UrlAddress(const std::string& text) {
  // "url(" and ")" take five characters, so nothing this short holds an address. For "url( 'a.gif'
  // )" the wrapper, the blanks and the quotes are removed in turn, leaving "a.gif".
  if (text.size() <= 5) return {};
  std::string inner = text.substr(4, text.size() - 5);
  size_t a = 0, b = inner.size();
  while (a < b && isspace(static_cast<unsigned char>(inner[a]))) ++a;
  while (b > a && isspace(static_cast<unsigned char>(inner[b - 1]))) --b;
  inner = inner.substr(a, b - a);
  if (inner.size() >= 2 && (inner[0] == '"' || inner[0] == '\'') && inner.back() == inner[0])
    inner = inner.substr(1, inner.size() - 2);
  return inner;
}

// The text grows over the whole sheet, while discard and pseudo apply to one line and are reset by
// EmitSheet before each.
struct Output {
  std::string text;
  bool discard = false;
  int pseudo = 0;
};

// Appends the script object that a part stands for: "P.note" becomes "document.classes.note.P",
// and ".note" alone "document.classes.note.all". An unsupported part sets discard and may leave a
// partial line, which EmitSheet cuts off.
void WriteSimple(Output& o, const Simple& s) {
  switch (s.kind) {
    case 326: o.text += "document.tags." + Identifier(s.tag, true); break;
    case 324: o.text += "document.classes." + Identifier(s.cls, false) + ".all"; break;
    case 323: o.text += "document.ids." + Identifier(s.id, false); break;
    case 327: o.text += "document.classes." + Identifier(s.cls, false) + "." + Identifier(s.tag, true); break;
    case 325: o.text += "document.tags." + Identifier(s.tag, true); break;
    case 328: o.text += "document.classes." + Identifier(s.cls, false) + "." + Identifier(s.tag, true); break;
    default: o.discard = true; return;
  }
  if (s.kind == 325 || s.kind == 328) {
    // Kept for WriteDeclaration, which writes the colour of a link state as a property of its own.
    // It therefore has to run after the selector was written. Selectors with the active state are
    // discarded.
    o.pseudo = s.pseudo;
    if (s.pseudo == 2) o.discard = true;
  }
}

void WriteSelector(Output& o, const Selector& sel) {
  if (sel.pseudoElement) o.discard = true;
  if (sel.parts.size() == 1) {
    WriteSimple(o, sel.parts[0]);
    return;
  }
  // Nested parts become arguments, outermost first: "UL LI" gives "contextual(document.tags.UL,
  // document.tags.LI)".
  o.text += "contextual(";
  for (size_t i = 0; i < sel.parts.size(); ++i) {
    if (i) o.text += ", ";
    WriteSimple(o, sel.parts[i]);
  }
  o.text += ")";
}

// String terms still have their quotes. Double ones get a backslash because the result is placed
// inside a double-quoted script string. Addresses are rebuilt without blanks and inner quotes, and
// other terms are written as scanned with the sign in front.
std::string TermText(const Term& t) {
  if (t.kind == 303) {
    std::string out;
    for (char c : t.text) {
      if (c == '"') out += '\\';
      out += c;
    }
    return out;
  }
  if (t.kind == 313) {
    std::string address = UrlAddress(t.text);
    return t.text.size() <= 5 ? std::string() : "url(" + address + ")";
  }
  return t.sign + t.text;
}

void WriteDeclaration(Output& o, const Declaration& d) {
  std::string name = d.property;
  std::string lower;
  for (char c : name) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  bool function = false;
  std::string written;
  if (lower == "float") {
    written = "align";
  } else if (lower == "margin" || lower == "padding" || lower == "border-width") {
    // These three are written as calls with one quoted argument for each term, so "margin: 1px
    // 2px" gives '.margins("1px", "2px")'. Other properties are assigned a single string.
    written = lower == "margin" ? "margins" : lower == "padding" ? "paddings" : "borderWidths";
    function = true;
  } else if (lower == "color" && o.pseudo) {
    written = o.pseudo == 1 ? "linkColor" : o.pseudo == 2 ? "activeColor" : "visitedColor";
  } else {
    bool upper = false;
    // Drops each hyphen and raises the letter after it: "border-top-width" becomes
    // "borderTopWidth". Working on the lowered name makes the result independent of the case used
    // in the sheet.
    for (char c : lower) {
      if (c == '-') {
        upper = true;
        continue;
      }
      written += upper ? static_cast<char>(toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  o.text += "." + written;
  o.text += function ? "(" : " = \"";
  for (size_t i = 0; i < d.terms.size(); ++i) {
    const Term& t = d.terms[i];
    if (i) {
      if (function) o.text += ",";
      // Only the 337 separator adds a blank; an operator is written directly before its term.
      // "Arial, Helvetica" as a font-family therefore becomes "Arial,Helvetica".
      if (t.separator == 337) o.text += " ";
    }
    std::string piece = (t.separator == 336 ? t.op : std::string()) + TermText(t);
    o.text += function ? "\"" + piece + "\"" : piece;
  }
  o.text += function ? ")" : "\"";
}

// Writes the "@" rules first, then one full line for each pair of selector and declaration. "H1,
// H2 { color: red; float: left }" gives four lines, both of H1's before those of H2.
std::string EmitSheet(const Sheet& sheet) {
  Output o;
  for (const AtRule& r : sheet.atRules) {
    o.text += "document.write('";
    o.text += r.import ? "<LINK REL=stylesheet " : "<LINK REL=fontdef ";
    std::string address = r.targetKind == 301 ? (r.target.size() >= 2 ? r.target.substr(1, r.target.size() - 2) : "")
                                              : UrlAddress(r.target);
    if (!address.empty()) o.text += (r.import ? "HREF=" : "SRC=") + address;
    o.text += ">');\n";
  }
  for (const Ruleset& rs : sheet.rulesets)
    for (const Selector& sel : rs.selectors)
      for (const Declaration& d : rs.declarations) {
        // Marks where the line starts. Discarding is known only after the writers have appended
        // text, so the line is cut back to here, and the other selectors of the ruleset are not
        // affected.
        size_t mark = o.text.size();
        o.pseudo = 0;
        o.discard = false;
        WriteSelector(o, sel);
        WriteDeclaration(o, d);
        o.text += "\n";
        if (o.discard) o.text.resize(mark);
      }
  return o.text;
}

std::mutex& TranslatorLock() {
  // A function-local static is created on first use, and the language makes that creation safe
  // between threads.
  static std::mutex m;
  return m;
}

}  // namespace

// The result comes from strdup, so the caller releases it with free. Null is returned for a null
// name or when memory runs out; exceptions do not reach the caller.
char* CSS_ScriptIdentifier(const char* name, bool tagMode) {
  if (!name) return nullptr;
  try {
    return strdup(Identifier(name, tagMode).c_str());
  } catch (...) {
    return nullptr;
  }
}

// True with a null *out means that there was nothing to write, as for empty input or a sheet whose
// lines were all discarded. False means an error left open at the end of the sheet or a lack of
// memory. The caller frees *out.
bool CSS_TranslateStyleSheet(const char* text, int32_t length, char** out, int32_t* outLength) {
  *out = nullptr;
  *outLength = 0;
  if (!text || length <= 0) return true;
  // Held until return, so translations run one at a time.
  std::lock_guard<std::mutex> hold(TranslatorLock());
  try {
    // A NUL byte has no place in a style sheet; copied into the translation
    // it would cut the script text short.
    std::string clean;
    if (memchr(text, 0, static_cast<size_t>(length))) {
      clean.reserve(static_cast<size_t>(length));
      for (int32_t i = 0; i < length; ++i)
        if (text[i]) clean += text[i];
      // From here text points into the cleaned copy, which is declared outside this block because
      // the scanner goes on reading from it.
      text = clean.data();
      length = static_cast<int32_t>(clean.size());
      if (length == 0) return true;
    }
    Scanner scanner(text, static_cast<size_t>(length));
    Parser parser(scanner);
    Sheet sheet;
    if (!parser.Parse(sheet)) return false;
    std::string script = EmitSheet(sheet);
    if (script.empty()) return true;
    // Allocated with malloc so that it can be released with free, and one byte longer for the
    // terminating NUL, which *outLength counts as well.
    char* copy = static_cast<char*>(malloc(script.size() + 1));
    if (!copy) return false;
    memcpy(copy, script.c_str(), script.size() + 1);
    *out = copy;
    *outLength = static_cast<int32_t>(script.size() + 1);
    return true;
  } catch (...) {
    return false;
  }
}
