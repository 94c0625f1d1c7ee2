// Regular expressions (see jsregexp.h): compiler and matcher.
//
// A pattern is parsed into a node tree and emitted as a program of 32-bit
// words. The matcher runs the program with an explicit stack of choice
// points and undo records, so that subject length never turns into native
// recursion; only a counted repeat runs its body as a nested, committed
// sub-match, and those nest no deeper than the pattern does (bounded by the
// parser). Every run has a work budget; exceeding it is reported.
#include "script/jsregexp.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "script/jsarena.h"
#include "script/jsgc.h"
#include "script/jsstr.h"

namespace {

// Instructions.
enum Op : int32_t {
  OP_MATCH,   // end of the program: success
  OP_SUBEND,  // end of a counted repeat's body
  OP_CHAR,    // c
  OP_CHARI,   // c, ignoring case
  OP_STR,     // n, then n units
  OP_STRI,
  OP_ANY,    // any unit but line feed
  OP_CLASS,  // nbits, then the bitmap packed in words
  // Same operands as OP_CLASS. The bitmap holds the listed members and the negation is applied
  // when a unit is tested, so units beyond the end of the bitmap pass.
  OP_NCLASS,
  OP_DIGIT,
  OP_NDIGIT,
  OP_WORD,
  OP_NWORD,
  OP_SPACE,
  OP_NSPACE,
  OP_BOL,     // "^"
  OP_EOL,     // "$"
  // Unlike OP_EOL this can search: when no scan has been made yet it tries the line ends from the
  // current position onward instead of testing just that position.
  OP_DOLALT,  // "$" that begins an alternative
  OP_WORDB,
  OP_NWORDB,
  OP_ALT,   // offset of the other alternative (absolute)
  OP_JMP,   // target (absolute)
  OP_OPEN,  // group
  OP_CLOSE,
  OP_BACKREF,  // group
  OP_BACKREFI,
  OP_GREEDY,  // min, max (0 = none), then a one-unit test
  OP_REPEAT,  // min, max (0 = none), what follows (absolute), then the body and OP_SUBEND
};

// Kinds of parse tree node. A negated class has no kind of its own; it is N_CLASS with the negated
// flag set.
enum Kind : uint8_t {
  N_EMPTY,
  N_SEQ,
  N_ALT,
  N_BOL,
  N_EOL,
  N_DOLALT,
  N_WORDB,
  N_NWORDB,
  N_GROUP,
  N_ANY,
  N_CLASS,
  N_DIGIT,
  N_NDIGIT,
  N_WORD,
  N_NWORD,
  N_SPACE,
  N_NSPACE,
  N_BACKREF,
  N_CHAR,
  N_STAR,
  N_PLUS,
  N_OPT,
  N_REPEAT,
};

// Kids are plain pointers and own nothing: the Parser that made the nodes deletes them, so a tree
// is usable only while its parser lives.
struct Node {
  Kind kind = N_EMPTY;
  bool nonEmpty = false;  // cannot match the empty string
  bool negated = false;
  uint32_t num = 0;  // group number, character, or minimum
  // Upper limit of an N_REPEAT, where 0 means there is none.
  uint32_t max = 0;
  std::vector<Node*> kids;
  std::vector<uint8_t> bits;  // class bitmap
};

// Tells which nodes can be repeated by OP_GREEDY, which tests one unit at a time. The list must
// agree with emitOneChar() and passes(). A group is left out even around a single character, since
// its capture has to be recorded by OP_OPEN and OP_CLOSE.
bool isOneChar(const Node* n) {
  switch (n->kind) {
    case N_ANY:
    case N_CLASS:
    case N_DIGIT:
    case N_NDIGIT:
    case N_WORD:
    case N_NWORD:
    case N_SPACE:
    case N_NSPACE:
    case N_CHAR: return true;
    default: return false;
  }
}

inline bool isOctal(ScriptChar c) { return c >= '0' && c <= '7'; }
inline bool isDec(ScriptChar c) { return c >= '0' && c <= '9'; }
inline int hexValue(ScriptChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline ScriptChar upcase(ScriptChar c) { return js_UniToUpper(c); }
inline ScriptChar downcase(ScriptChar c) { return js_UniToLower(c); }
inline bool sameIgnoringCase(ScriptChar a, ScriptChar b) {
  if (a == b) return true;
  // The second comparison lowers the uppercase forms, so units whose uppercase forms differ still
  // match when those share a lowercase form.
  ScriptChar ua = upcase(a), ub = upcase(b);
  return ua == ub || downcase(ua) == downcase(ub);
}

// Nesting of groups, alternations and quantifiers; deeper patterns fail
// instead of exhausting the native stack of the parser.
constexpr unsigned kMaxNesting = 100;

// Recursive descent with cp_ as the shared read position: each parse method leaves it just after
// what it consumed. A null node means that the failure has already been reported, so callers just
// pass it on.
class Parser {
 public:
  Parser(ScriptContext* cx, const ScriptChar* s, size_t n, bool fold) : cx_(cx), s_(s), end_(s + n), fold_(fold) {}
  // Frees the nodes after failed parses too, because make() registers each one here whether or not
  // it was linked into a tree.
  ~Parser() {
    for (Node* n : nodes_) delete n;
  }

  Node* parse() {
    cp_ = s_;
    Node* n = parseAlternatives(0);
    // An unmatched ")" at the top level ends the pattern.
    return n;
  }
  uint32_t parenCount() const { return parens_; }

 private:
  ScriptContext* cx_;
  const ScriptChar* s_;
  const ScriptChar* end_;
  const ScriptChar* cp_ = nullptr;
  bool fold_;
  // Groups opened so far. It serves both as the source of group numbers, starting at 1, and as the
  // test for whether a multi-digit escape can name a group, so its value in the middle of a parse
  // matters.
  uint32_t parens_ = 0;
  std::vector<Node*> nodes_;

  Node* make(Kind k) {
    Node* n = new Node;
    n->kind = k;
    nodes_.push_back(n);
    return n;
  }

  std::string rest(const ScriptChar* from) const {
    std::string out;
    // Units that do not fit in a byte become "?", since the report takes a narrow string.
    for (const ScriptChar* p = from; p < end_; ++p) out += (*p < 0x100) ? char(*p) : '?';
    return out;
  }

  // For messages that quote the pattern from a given place to its end; fmt needs exactly one %s.
  // Returning null lets callers report and leave in one statement.
  Node* fail(const char* fmt, const ScriptChar* from) {
    js_ReportFailure(cx_, fmt, rest(from).c_str());
    return nullptr;
  }

  Node* parseAlternatives(unsigned depth) {
    // Each group calls back here with depth + 1, so this check is what stops the recursion through
    // nested parentheses.
    if (depth > kMaxNesting) {
      js_ReportFailure(cx_, "regular expression too deeply nested");
      return nullptr;
    }
    std::vector<Node*> alts;
    for (;;) {
      Node* seq = parseSequence(depth);
      if (!seq) return nullptr;
      alts.push_back(seq);
      if (cp_ < end_ && *cp_ == '|') {
        ++cp_;
        continue;
      }
      break;
    }
    if (alts.size() == 1) return alts[0];
    Node* alt = make(N_ALT);
    alt->kids = alts;
    alt->nonEmpty = true;
    // One alternative that can be empty makes the whole choice possibly empty: "(a|b)*" is
    // accepted, while "(a|)*" is rejected by parseQuantifiers().
    for (Node* a : alts) alt->nonEmpty = alt->nonEmpty && a->nonEmpty;
    return alt;
  }

  Node* parseSequence(unsigned depth) {
    Node* seq = make(N_SEQ);
    const ScriptChar* altStart = cp_;
    while (cp_ < end_ && *cp_ != '|' && *cp_ != ')') {
      Node* t = parseTerm(depth, cp_ == altStart);
      if (!t) return nullptr;
      seq->kids.push_back(t);
      // A single consuming term is enough for the sequence to consume something, so "a?b" is
      // non-empty although "a?" is not.
      seq->nonEmpty = seq->nonEmpty || t->nonEmpty;
    }
    if (seq->kids.empty()) seq->kind = N_EMPTY;
    return seq;
  }

  // Assertions return before parseQuantifiers() is reached, so they take no quantifier. In "^*"
  // the star then starts a term of its own and parseAtom() reports it.
  Node* parseTerm(unsigned depth, bool beginsAlternative) {
    ScriptChar c = *cp_;
    switch (c) {
      case '^': ++cp_; return make(N_BOL);
      case '$': ++cp_; return make(beginsAlternative ? N_DOLALT : N_EOL);
      case '\\':
        if (cp_ + 1 < end_ && (cp_[1] == 'b' || cp_[1] == 'B')) {
          Kind k = cp_[1] == 'b' ? N_WORDB : N_NWORDB;
          cp_ += 2;
          return make(k);
        }
        break;
      default: break;
    }
    Node* atom = parseAtom(depth);
    if (!atom) return nullptr;
    return parseQuantifiers(atom, depth);
  }

  bool readNumber(uint32_t* np) {
    uint64_t n = 0;
    while (cp_ < end_ && isDec(*cp_)) {
      n = n * 10 + (*cp_ - '0');
      // Saturates instead of wrapping, so a very long digit string still exceeds the limits
      // checked by the callers. The product cannot overflow either, as ten times the cap fits
      // easily in 64 bits.
      if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
      ++cp_;
    }
    *np = uint32_t(n);
    return true;
  }

  // Each quantifier wraps the node built so far, so stacked ones nest: "a+?" becomes an N_OPT
  // around an N_PLUS and not a non-greedy form.
  Node* parseQuantifiers(Node* atom, unsigned depth) {
    const ScriptChar* qstart = cp_;
    while (cp_ < end_) {
      ScriptChar c = *cp_;
      if (depth > kMaxNesting) {
        js_ReportFailure(cx_, "regular expression too deeply nested");
        return nullptr;
      }
      if (c == '*' || c == '+') {
        // The code emitted for these loops jumps back without checking for progress, so a body
        // that could match nothing would run in place forever. Such bodies are refused here, which
        // also rules out "a**", as a star may itself match nothing.
        if (!atom->nonEmpty) {
          js_ReportFailure(cx_, c == '*' ? "regular expression before * could be empty"
                                         : "regular expression before + could be empty");
          return nullptr;
        }
        ++cp_;
        Node* q = make(c == '*' ? N_STAR : N_PLUS);
        q->kids.push_back(atom);
        q->nonEmpty = c == '+';
        atom = q;
      } else if (c == '?') {
        ++cp_;
        Node* q = make(N_OPT);
        q->kids.push_back(atom);
        atom = q;
      } else if (c == '{') {
        // "{3}" gives minimum and maximum 3, "{2,5}" gives 2 and 5, and "{2,}" gives minimum 2
        // without a maximum. "{0}" and "{0,0}" are errors, but "{0,}" and "{0,4}" are accepted.
        ++cp_;
        if (cp_ >= end_ || !isDec(*cp_)) return fail("invalid quantifier %s", qstart);
        uint32_t min, max;
        readNumber(&min);
        if (min > 65535) return fail("overlarge minimum %s", qstart);
        max = min;
        bool unbounded = false;
        if (cp_ < end_ && *cp_ == ',') {
          ++cp_;
          if (cp_ < end_ && isDec(*cp_)) {
            const ScriptChar* maxStart = cp_;
            readNumber(&max);
            if (max > 65535) return fail("overlarge maximum %s", maxStart);
            if (max == 0) return fail("zero quantifier %s", qstart);
            if (max < min) return fail("maximum %s less than minimum", maxStart);
          } else {
            unbounded = true;
          }
        } else if (min == 0) {
          return fail("zero quantifier %s", qstart);
        }
        if (cp_ >= end_ || *cp_ != '}') return fail("unterminated quantifier %s", qstart);
        ++cp_;
        Node* q = make(N_REPEAT);
        q->num = min;
        // Zero is free to mean "no maximum" because an explicit maximum of zero was rejected
        // above.
        q->max = unbounded ? 0 : max;
        q->kids.push_back(atom);
        q->nonEmpty = min > 0 && atom->nonEmpty;
        atom = q;
      } else {
        break;
      }
      // Stacked quantifiers deepen the tree without passing through parseAlternatives(), so they
      // are counted here against the same limit.
      ++depth;
    }
    return atom;
  }

  Node* charNode(ScriptChar c) {
    Node* n = make(N_CHAR);
    n->num = c;
    n->nonEmpty = true;
    return n;
  }

  Node* simple(Kind k) {
    Node* n = make(k);
    n->nonEmpty = true;
    return n;
  }

  Node* parseAtom(unsigned depth) {
    ScriptChar c = *cp_;
    switch (c) {
      case '(': {
        const ScriptChar* open = cp_;
        ++cp_;
        // The number is taken before the body is parsed, so groups count by their opening
        // parenthesis: in "((a)b)" the outer group is 1 and the inner one 2.
        uint32_t num = ++parens_;
        Node* body = parseAlternatives(depth + 1);
        if (!body) return nullptr;
        // parseAlternatives() stops at a ")" or at the end of the pattern, so anything but a ")"
        // here means that the end was reached.
        if (cp_ >= end_ || *cp_ != ')') return fail("unterminated parenthetical %s", open);
        ++cp_;
        Node* g = make(N_GROUP);
        g->num = num;
        g->kids.push_back(body);
        g->nonEmpty = body->nonEmpty;
        return g;
      }
      case '.': ++cp_; return simple(N_ANY);
      case '[': return parseClass();
      case '*':
      case '+':
        js_ReportFailure(cx_, c == '*' ? "regular expression before * could be empty"
                                       : "regular expression before + could be empty");
        return nullptr;
      // Consumes nothing: the "?" is left for parseQuantifiers(), which wraps this empty node in
      // an N_OPT and moves past it. Without that step parseSequence() would not advance.
      case '?': return make(N_EMPTY);
      case '\\': return parseEscape();
      default: ++cp_; return charNode(c);
    }
  }

  // Handles escapes outside a class. The word boundary escapes do not arrive here, as parseTerm()
  // takes them first.
  Node* parseEscape() {
    const ScriptChar* bs = cp_;
    ++cp_;
    if (cp_ >= end_) {
      js_ReportFailure(cx_, "trailing \\ in regular expression");
      return nullptr;
    }
    ScriptChar c = *cp_++;
    switch (c) {
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        const ScriptChar* digits = cp_ - 1;
        cp_ = digits;
        uint32_t n;
        readNumber(&n);
        // One digit is a back reference even when no such group exists. With more digits the group
        // must already be open: after three groups, "\12" is no reference and is read again as
        // octal, 1 * 8 + 2, giving unit 10.
        if (n < 10 || n <= parens_) {
          Node* b = make(N_BACKREF);
          b->num = n;
          return b;
        }
        // Not a group: an octal escape from the first digit.
        cp_ = digits;
        // "8" and "9" cannot start an octal escape, so the digit stands for itself and the ones
        // after it are read as ordinary characters.
        if (!isOctal(*cp_)) {
          ++cp_;
          return charNode(*digits);
        }
        uint32_t v = 0;
        for (int k = 0; k < 3 && cp_ < end_ && isOctal(*cp_); ++k) {
          uint32_t nv = v * 8 + (*cp_ - '0');
          if (nv > 255) break;
          v = nv;
          ++cp_;
        }
        return charNode(ScriptChar(v));
      }
      case '0': {
        uint32_t v = 0;
        for (int k = 0; k < 3 && cp_ < end_ && isOctal(*cp_); ++k) {
          // The value stays within one byte, and a digit that would exceed it is left in the
          // pattern. "\0400" reads 4, then 32, and stops at 256: the result is unit 32 followed by
          // a literal "0".
          uint32_t nv = v * 8 + (*cp_ - '0');
          if (nv > 255) break;
          v = nv;
          ++cp_;
        }
        return charNode(ScriptChar(v));
      }
      case 'd': return simple(N_DIGIT);
      case 'D': return simple(N_NDIGIT);
      case 'w': return simple(N_WORD);
      case 'W': return simple(N_NWORD);
      case 's': return simple(N_SPACE);
      case 'S': return simple(N_NSPACE);
      case 'c':
        if (cp_ < end_ && ((*cp_ >= 'a' && *cp_ <= 'z') || (*cp_ >= 'A' && *cp_ <= 'Z'))) {
          ScriptChar l = *cp_++;
          // Uppercase first, so both cases give the same control character: "\cj" and "\cJ" are
          // both 74 ^ 64 = 10.
          if (l >= 'a') l = ScriptChar(l - 32);
          return charNode(ScriptChar(l ^ 64));
        }
        // A literal run that starts at the backslash.
        cp_ = bs + 1;
        return charNode('\\');
      case 'f': return charNode('\f');
      case 'n': return charNode('\n');
      case 'r': return charNode('\r');
      case 't': return charNode('\t');
      case 'v': return charNode('\v');
      case 'u':
        // Exactly four hex digits are needed. With fewer the escape is a plain "u", and cp_ has
        // not moved, so what follows is read as ordinary pattern text.
        if (end_ - cp_ >= 4 && hexValue(cp_[0]) >= 0 && hexValue(cp_[1]) >= 0 && hexValue(cp_[2]) >= 0 &&
            hexValue(cp_[3]) >= 0) {
          ScriptChar v = ScriptChar((hexValue(cp_[0]) << 12) | (hexValue(cp_[1]) << 8) | (hexValue(cp_[2]) << 4) |
                                    hexValue(cp_[3]));
          cp_ += 4;
          return charNode(v);
        }
        return charNode('u');
      case 'x':
        if (cp_ < end_ && hexValue(*cp_) >= 0) {
          int v = hexValue(*cp_++);
          // The second digit is optional: "\x4" is unit 4 and "\x41" is 4 * 16 + 1 = 65.
          if (cp_ < end_ && hexValue(*cp_) >= 0) v = v * 16 + hexValue(*cp_++);
          return charNode(ScriptChar(v));
        }
        return charNode('x');
      default: return charNode(c);
    }
  }

  // Class members are collected as a set of units, then folded.
  static void setBit(std::vector<uint8_t>& bits, uint32_t c) {
    // The bitmap grows just far enough for its highest member, and matching treats units beyond it
    // as absent. Adding "z", unit 122, to an empty set makes 16 bytes.
    if (bits.size() <= c / 8) bits.resize(c / 8 + 1, 0);
    bits[c / 8] |= uint8_t(1u << (c & 7));
  }
  static void addRange(std::vector<uint8_t>& bits, uint32_t lo, uint32_t hi) {
    // Both ends are included. The 32-bit counter lets the loop finish when hi is 0xFFFF, where a
    // 16-bit one would wrap.
    for (uint32_t c = lo; c <= hi; ++c) setBit(bits, c);
  }
  static void addSet(std::vector<uint8_t>& bits, ScriptChar kind) {
    // Tests all 16-bit units with the same predicates as the matcher. A negated escape such as
    // "\D" reaches unit 0xFFFF and so brings the bitmap to its full 8192 bytes.
    for (uint32_t c = 0; c < 0x10000; ++c) {
      bool in;
      switch (kind) {
        case 'd': in = c >= '0' && c <= '9'; break;
        case 'D': in = !(c >= '0' && c <= '9'); break;
        case 'w': in = js_UniIsWordChar(ScriptChar(c)); break;
        case 'W': in = !js_UniIsWordChar(ScriptChar(c)); break;
        case 's': in = js_UniIsSpace(ScriptChar(c)); break;
        default: in = !js_UniIsSpace(ScriptChar(c)); break;
      }
      if (in) setBit(bits, c);
    }
  }

  // One member: a unit (returns true, *cp set) or a class escape (*set set).
  bool classMember(const ScriptChar* close, uint32_t* cp, ScriptChar* set) {
    *set = 0;
    ScriptChar c = *cp_++;
    if (c != '\\' || cp_ >= close) {
      *cp = c;
      return true;
    }
    c = *cp_++;
    switch (c) {
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        uint32_t v = c - '0';
        // The first digit is already in v, so two more make the usual three, again capped at 255.
        for (int k = 0; k < 2 && cp_ < close && isOctal(*cp_); ++k) {
          uint32_t nv = v * 8 + (*cp_ - '0');
          if (nv > 255) break;
          v = nv;
          ++cp_;
        }
        *cp = v;
        return true;
      }
      case 'b': *cp = '\b'; return true;
      case 'f': *cp = '\f'; return true;
      case 'n': *cp = '\n'; return true;
      case 'r': *cp = '\r'; return true;
      case 't': *cp = '\t'; return true;
      case 'v': *cp = '\v'; return true;
      case 'c':
        if (cp_ < close) {
          ScriptChar l = *cp_++;
          *cp = ScriptChar(upcase(l) ^ 64);
        } else {
          *cp = 'c';
        }
        return true;
      case 'u':
        if (close - cp_ >= 4 && hexValue(cp_[0]) >= 0 && hexValue(cp_[1]) >= 0 && hexValue(cp_[2]) >= 0 &&
            hexValue(cp_[3]) >= 0) {
          *cp =
              uint32_t((hexValue(cp_[0]) << 12) | (hexValue(cp_[1]) << 8) | (hexValue(cp_[2]) << 4) | hexValue(cp_[3]));
          cp_ += 4;
        } else {
          *cp = 'u';
        }
        return true;
      case 'x':
        if (cp_ < close && hexValue(*cp_) >= 0) {
          int v = hexValue(*cp_++);
          if (cp_ < close && hexValue(*cp_) >= 0) v = v * 16 + hexValue(*cp_++);
          *cp = uint32_t(v);
        } else {
          *cp = 'x';
        }
        return true;
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S': *set = c; return false;
      default: *cp = c; return true;
    }
  }

  // Works in two passes: the first finds the closing bracket, stepping over escaped units, and the
  // second decodes the members. Knowing the end beforehand keeps classMember() from reading an
  // escape across it.
  Node* parseClass() {
    const ScriptChar* open = cp_;
    const ScriptChar* p = cp_ + 1;
    if (p < end_ && *p == '^') ++p;
    // A "]" directly after the opening, or after "^", is a member and does not close the class;
    // the member loop below repeats this rule and the two must agree.
    if (p < end_ && *p == ']') ++p;
    while (p < end_ && *p != ']') {
      if (*p == '\\') ++p;
      ++p;
    }
    if (p >= end_) return fail("unterminated character class %s", open);
    const ScriptChar* close = p;
    Node* n = make(N_CLASS);
    n->nonEmpty = true;
    cp_ = open + 1;
    if (*cp_ == '^') {
      n->negated = true;
      ++cp_;
    }
    std::vector<uint8_t> bits;
    bool first = true;
    while (cp_ < close) {
      uint32_t lo;
      ScriptChar set;
      // A "]" first is a member.
      if (first && *cp_ == ']') {
        ++cp_;
        lo = ']';
        set = 0;
      } else if (!classMember(close, &lo, &set)) {
        addSet(bits, set);
        first = false;
        continue;
      }
      first = false;
      // A "-" right before the closing bracket is no range, so "[a-]" holds "a" and "-".
      if (cp_ + 1 < close && *cp_ == '-') {
        ++cp_;
        uint32_t hi;
        ScriptChar hiSet;
        if (!classMember(close, &hi, &hiSet)) {
          // A class escape cannot end a range, so the three parts are added separately: "[a-\d]"
          // holds "a", "-" and the digits.
          setBit(bits, lo);
          setBit(bits, '-');
          addSet(bits, hiSet);
          continue;
        }
        if (hi < lo) {
          js_ReportFailure(cx_, "invalid range in character class");
          return nullptr;
        }
        addRange(bits, lo, hi);
      } else {
        setBit(bits, lo);
      }
    }
    cp_ = close + 1;
    if (fold_) {
      // Works on a copy so that units added by folding are not visited themselves. Each member
      // contributes its uppercase form and the lowercase of that, which lets the matcher test the
      // subject's unit directly without converting its case.
      std::vector<uint8_t> folded = bits;
      for (uint32_t c = 0; c < bits.size() * 8; ++c) {
        if (bits[c / 8] & (1u << (c & 7))) {
          ScriptChar u = upcase(ScriptChar(c));
          setBit(folded, u);
          setBit(folded, downcase(u));
        }
      }
      bits.swap(folded);
    }
    n->bits.swap(bits);
    return n;
  }
};

// Emission.
class Emitter {
 public:
  explicit Emitter(bool fold) : fold_(fold) {}
  std::vector<int32_t> code;

  // Appends the code for a subtree. Jump operands are absolute word indexes, so forward ones are
  // written as 0 and patched once the target is known.
  void emit(Node* n) {
    switch (n->kind) {
      case N_EMPTY: break;
      case N_SEQ: emitSeq(n); break;
      case N_ALT: {
        std::vector<size_t> jumps;
        for (size_t i = 0; i < n->kids.size(); ++i) {
          size_t altAt = 0;
          bool last = i + 1 == n->kids.size();
          if (!last) {
            // For "a|b" the words are OP_ALT 6, OP_CHAR a, OP_JMP 8, OP_CHAR b: the second
            // alternative starts at word 6 and the code after the choice at word 8. The last
            // alternative needs neither OP_ALT nor OP_JMP, as nothing is left to try after it.
            code.push_back(OP_ALT);
            altAt = code.size();
            code.push_back(0);
          }
          emit(n->kids[i]);
          if (!last) {
            code.push_back(OP_JMP);
            jumps.push_back(code.size());
            code.push_back(0);
            code[altAt] = int32_t(code.size());
          }
        }
        for (size_t j : jumps) code[j] = int32_t(code.size());
        break;
      }
      case N_BOL: code.push_back(OP_BOL); break;
      case N_EOL: code.push_back(OP_EOL); break;
      case N_DOLALT: code.push_back(OP_DOLALT); break;
      case N_WORDB: code.push_back(OP_WORDB); break;
      case N_NWORDB: code.push_back(OP_NWORDB); break;
      case N_GROUP:
        code.push_back(OP_OPEN);
        code.push_back(int32_t(n->num));
        emit(n->kids[0]);
        code.push_back(OP_CLOSE);
        code.push_back(int32_t(n->num));
        break;
      case N_BACKREF:
        code.push_back(fold_ ? OP_BACKREFI : OP_BACKREF);
        code.push_back(int32_t(n->num));
        break;
      case N_ANY:
      case N_CLASS:
      case N_DIGIT:
      case N_NDIGIT:
      case N_WORD:
      case N_NWORD:
      case N_SPACE:
      case N_NSPACE:
      case N_CHAR: emitOneChar(n); break;
      case N_STAR:
      case N_PLUS:
      case N_OPT: emitLoop(n); break;
      case N_REPEAT: {
        code.push_back(OP_REPEAT);
        code.push_back(int32_t(n->num));
        code.push_back(int32_t(n->max));
        size_t endAt = code.size();
        code.push_back(0);
        emit(n->kids[0]);
        code.push_back(OP_SUBEND);
        // Points just past OP_SUBEND. That instruction ends the nested run of the body, and the
        // matcher itself goes on from this address when the iterations are done.
        code[endAt] = int32_t(code.size());
        break;
      }
    }
  }

 private:
  bool fold_;

  void emitSeq(Node* n) {
    size_t i = 0;
    while (i < n->kids.size()) {
      // Consecutive literals become one run.
      size_t j = i;
      while (j < n->kids.size() && n->kids[j]->kind == N_CHAR) ++j;
      // A quantified character is wrapped in another kind of node and so ends the run: "abc*"
      // becomes a run of "ab" and a separate loop over "c". A lone character keeps the shorter
      // OP_CHAR form.
      if (j - i >= 2) {
        code.push_back(fold_ ? OP_STRI : OP_STR);
        code.push_back(int32_t(j - i));
        for (size_t k = i; k < j; ++k) code.push_back(int32_t(n->kids[k]->num));
        i = j;
        continue;
      }
      emit(n->kids[i]);
      ++i;
    }
  }

  void emitOneChar(Node* n) {
    switch (n->kind) {
      case N_CHAR:
        code.push_back(fold_ ? OP_CHARI : OP_CHAR);
        code.push_back(int32_t(n->num));
        break;
      case N_ANY: code.push_back(OP_ANY); break;
      case N_DIGIT: code.push_back(OP_DIGIT); break;
      case N_NDIGIT: code.push_back(OP_NDIGIT); break;
      case N_WORD: code.push_back(OP_WORD); break;
      case N_NWORD: code.push_back(OP_NWORD); break;
      case N_SPACE: code.push_back(OP_SPACE); break;
      case N_NSPACE: code.push_back(OP_NSPACE); break;
      case N_CLASS: {
        code.push_back(n->negated ? OP_NCLASS : OP_CLASS);
        size_t nbytes = n->bits.size();
        code.push_back(int32_t(nbytes * 8));
        size_t words = (nbytes + 3) / 4;
        size_t at = code.size();
        code.resize(at + words, 0);
        // Packs the bytes lowest first, so unit c ends up in word c / 32 at bit c % 32, where
        // classHas() looks. "A" is 65: byte 8, bit 1, hence word 2, bit 1.
        for (size_t b = 0; b < nbytes; ++b) code[at + b / 4] |= int32_t(uint32_t(n->bits[b]) << (8 * (b % 4)));
        break;
      }
      default: break;
    }
  }

  void emitLoop(Node* n) {
    Node* kid = n->kids[0];
    // One-unit bodies get a compact loop that needs a single backtrack record for the whole run
    // instead of one per iteration.
    if (isOneChar(kid)) {
      code.push_back(OP_GREEDY);
      code.push_back(n->kind == N_PLUS ? 1 : 0);
      code.push_back(n->kind == N_OPT ? 1 : 0);
      emitOneChar(kid);
      return;
    }
    // In the three forms below OP_ALT records the way out and execution falls into the body, or
    // back to it, so longer matches are tried first. The jump back needs no progress check, as the
    // parser refused bodies that could be empty.
    if (n->kind == N_STAR) {
      size_t top = code.size();
      code.push_back(OP_ALT);
      size_t exitAt = code.size();
      code.push_back(0);
      emit(kid);
      code.push_back(OP_JMP);
      code.push_back(int32_t(top));
      code[exitAt] = int32_t(code.size());
    } else if (n->kind == N_PLUS) {
      size_t top = code.size();
      // The body comes before the test, so it runs at least once; afterwards OP_ALT offers the
      // exit before jumping back.
      emit(kid);
      code.push_back(OP_ALT);
      size_t exitAt = code.size();
      code.push_back(0);
      code.push_back(OP_JMP);
      code.push_back(int32_t(top));
      code[exitAt] = int32_t(code.size());
    } else {
      code.push_back(OP_ALT);
      size_t exitAt = code.size();
      code.push_back(0);
      emit(kid);
      code[exitAt] = int32_t(code.size());
    }
  }
};

// Length in words of the one-unit test at pc.
size_t testLength(const int32_t* pc) {
  // Must agree with what emitOneChar() writes, because the matcher uses it to find the instruction
  // after a test. For a class it rounds the bitmap up to whole words: 128 bits are 16 bytes, so 2
  // + 4 = 6 words.
  switch (pc[0]) {
    case OP_CHAR:
    case OP_CHARI: return 2;
    case OP_CLASS:
    case OP_NCLASS: return 2 + (size_t(pc[1]) / 8 + 3) / 4;
    default: return 1;
  }
}

inline bool classHas(const int32_t* pc, ScriptChar c) {
  uint32_t nbits = uint32_t(pc[1]);
  // The bitmap ends near its highest member, so larger units are simply not in the set; the check
  // also keeps the word read below in bounds.
  if (c >= nbits) return false;
  uint32_t word = uint32_t(pc[2 + c / 32]);
  return (word >> (c % 32)) & 1;
}

inline bool passes(const int32_t* pc, ScriptChar c) {
  switch (pc[0]) {
    case OP_CHAR: return c == ScriptChar(pc[1]);
    case OP_CHARI: return sameIgnoringCase(c, ScriptChar(pc[1]));
    case OP_ANY: return c != '\n';
    case OP_CLASS: return classHas(pc, c);
    case OP_NCLASS: return !classHas(pc, c);
    case OP_DIGIT: return js_UniIsDigit(c);
    case OP_NDIGIT: return !js_UniIsDigit(c);
    case OP_WORD: return js_UniIsWordChar(c);
    case OP_NWORD: return !js_UniIsWordChar(c);
    case OP_SPACE: return js_UniIsSpace(c);
    case OP_NSPACE: return !js_UniIsSpace(c);
    default: return false;
  }
}

// Backtrack records.
enum Entry : uint8_t {
  // The choice and scan kinds offer another way to go on, while the E_UNDO kinds restore state
  // changed since the record below them was pushed.
  E_CHOICE,    // resume at a, position b
  E_GIVEBACK,  // continuation a, position b (current), lowest position c
  E_SCANBOL,   // continuation a, next candidate b, origin c
  E_SCANDOL,
  E_UNDO_OPEN,   // group a had working start b
  E_UNDO_CLOSE,  // group a had start b, length c, highest recorded d
  E_UNDO_SCAN,   // skip b, scanning c
};

// One type for all entries; what a to d hold depends on the kind, as listed at the enum.
struct Record {
  uint8_t kind;
  uint32_t a, b, c, d;
};

// Marks a group that has not taken part in the match. It cannot be mistaken for a real length,
// since the public entry points refuse input longer than 0xFFFFFFF0.
constexpr uint32_t kUnset = 0xFFFFFFFFu;
constexpr size_t kMaxRecords = size_t(1) << 22;
// Shared by all matches, whatever their context.
uint64_t gWorkBudget = 200000000;

// State of one search. The stack holds both the choices still open and the old values of whatever
// was changed, so popping it in order returns captures and scan state to what they were at the
// choice being resumed.
struct Matcher {
  const int32_t* code;
  const ScriptChar* s;
  uint32_t n;
  bool multiline;
  uint32_t groups;
  // Where a group was last entered is kept apart from its finished capture, so a back reference
  // inside a group still sees the previous capture, or none, until OP_CLOSE runs.
  std::vector<uint32_t> wstart, capStart, capLen;
  uint32_t maxRec = 0;
  // Units passed over by a scanning "^" or "$". The reported match start is the attempt's position
  // plus this.
  uint32_t skip = 0;
  // Set once a scan has picked a position. Later "^" and leading "$" then test in place instead of
  // searching again.
  bool scanning = false;
  std::vector<Record> stack;
  uint64_t work = 0;
  bool tooMuch = false;

  bool isLineStart(uint32_t p) const { return p == 0 || (multiline && s[p - 1] == '\n'); }
  bool isLineEnd(uint32_t p) const { return p == n || (multiline && s[p] == '\n'); }
  // Gives 0 at the end of the input, so a word boundary can be tested there without reading past
  // it.
  ScriptChar at(uint32_t p) const { return p < n ? s[p] : 0; }

  void push(uint8_t kind, uint32_t a, uint32_t b, uint32_t c = 0, uint32_t d = 0) {
    stack.push_back(Record{kind, a, b, c, d});
  }

  bool overBudget() {
    // Called for each instruction and each popped record, so retries are charged as well. Once
    // tooMuch is set the false results up the call chain mean "stopped", not "no match", and the
    // caller must check for that.
    if (++work > gWorkBudget || stack.size() > kMaxRecords) {
      tooMuch = true;
      return true;
    }
    return false;
  }

  void setScan(uint32_t newSkip) {
    push(E_UNDO_SCAN, 0, skip, scanning);
    skip = newSkip;
    scanning = true;
  }

  // Drops the choice points above base, keeping the undo records, so
  // that a committed sub-match can still be unwound as a whole.
  void commit(size_t base) {
    // Compacts in place and keeps the order, which the undo records rely on to restore values
    // newest first. A choice, an undo, a give-back and an undo become just the two undos.
    size_t w = base;
    for (size_t r = base; r < stack.size(); ++r) {
      uint8_t k = stack[r].kind;
      if (k == E_UNDO_OPEN || k == E_UNDO_CLOSE || k == E_UNDO_SCAN) stack[w++] = stack[r];
    }
    stack.resize(w);
  }

  // Pops to the next choice point above base; false when none is left.
  bool backtrack(size_t base, uint32_t* pcp, uint32_t* posp) {
    while (stack.size() > base) {
      if (overBudget()) return false;
      Record r = stack.back();
      stack.pop_back();
      switch (r.kind) {
        case E_UNDO_OPEN: wstart[r.a] = r.b; break;
        case E_UNDO_CLOSE:
          capStart[r.a] = r.b;
          capLen[r.a] = r.c;
          maxRec = r.d;
          break;
        case E_UNDO_SCAN:
          skip = r.b;
          scanning = r.c != 0;
          break;
        case E_CHOICE:
          *pcp = r.a;
          *posp = r.b;
          return true;
        case E_GIVEBACK:
          // Gives back one unit per visit. After "a*" took three units from position 0, this
          // resumes at 2, 1 and 0, and then the record is dropped.
          if (r.b > r.c) {
            push(E_GIVEBACK, r.a, r.b - 1, r.c);
            *pcp = r.a;
            *posp = r.b - 1;
            return true;
          }
          break;
        case E_SCANBOL:
        case E_SCANDOL: {
          uint32_t p = r.b;
          while (p <= n && !(r.kind == E_SCANBOL ? p == 0 || s[p - 1] == '\n' : isLineEnd(p))) ++p;
          if (p > n) break;
          // The next candidate goes below the undo record pushed by setScan(). On failure the skip
          // is therefore restored first, and the later candidate adds its own distance from the
          // origin to the right base.
          push(r.kind, r.a, p + 1, r.c);
          // Skipped units count toward the match's skip.
          setScan(skip + (p - r.c));
          *pcp = r.a;
          *posp = p;
          return true;
        }
        default: break;
      }
    }
    return false;
  }

  // Runs from pc until OP_MATCH or OP_SUBEND; *endp gets the position.
  bool run(uint32_t pc, uint32_t pos, uint32_t* endp) {
    // Records below base belong to the caller. A nested run never pops them, so when its body
    // fails the caller's state and choices are intact.
    size_t base = stack.size();
    for (;;) {
      if (overBudget()) return false;
      const int32_t* ip = code + pc;
      bool ok = true;
      switch (ip[0]) {
        case OP_MATCH:
        case OP_SUBEND:
          *endp = pos;
          commit(base);
          return true;
        case OP_CHAR:
        case OP_CHARI:
        case OP_ANY:
        case OP_CLASS:
        case OP_NCLASS:
        case OP_DIGIT:
        case OP_NDIGIT:
        case OP_WORD:
        case OP_NWORD:
        case OP_SPACE:
        case OP_NSPACE:
          if (pos < n && passes(ip, s[pos])) {
            ++pos;
            pc += uint32_t(testLength(ip));
          } else {
            ok = false;
          }
          break;
        case OP_STR:
        case OP_STRI: {
          uint32_t len = uint32_t(ip[1]);
          // pos never exceeds n, so the subtraction cannot wrap, whereas pos + len might.
          if (n - pos < len) {
            ok = false;
            break;
          }
          for (uint32_t k = 0; k < len && ok; ++k) {
            ScriptChar c = ScriptChar(ip[2 + k]);
            ok = ip[0] == OP_STR ? s[pos + k] == c : sameIgnoringCase(s[pos + k], c);
          }
          if (ok) {
            pos += len;
            pc += 2 + len;
          }
          break;
        }
        case OP_BOL:
          // With "^b" on "a", line feed, "b", the scan first tries position 0, where "b" fails,
          // and then position 2. The skip becomes 2 and so does the match start.
          if (multiline && !scanning) {
            push(E_SCANBOL, pc + 1, pos, pos);
            ok = false;  // the scan record supplies the candidates
          } else if (isLineStart(pos)) {
            pc += 1;
          } else {
            ok = false;
          }
          break;
        case OP_EOL:
          if (isLineEnd(pos)) pc += 1;
          else ok = false;
          break;
        case OP_DOLALT:
          if (!scanning) {
            push(E_SCANDOL, pc + 1, pos, pos);
            ok = false;
          } else if (isLineEnd(pos)) {
            pc += 1;
          } else {
            ok = false;
          }
          break;
        case OP_WORDB:
        case OP_NWORDB: {
          bool before = pos > 0 && js_UniIsWordChar(s[pos - 1]);
          bool here = js_UniIsWordChar(at(pos));
          ok = (before != here) == (ip[0] == OP_WORDB);
          if (ok) pc += 1;
          break;
        }
        case OP_ALT:
          push(E_CHOICE, uint32_t(ip[1]), pos);
          pc += 2;
          break;
        case OP_JMP: pc = uint32_t(ip[1]); break;
        case OP_OPEN: {
          uint32_t g = uint32_t(ip[1]);
          // The old value is pushed before it is overwritten, as in OP_CLOSE; otherwise
          // backtracking out of the group would leave the failed entry's position behind.
          push(E_UNDO_OPEN, g, wstart[g]);
          wstart[g] = pos;
          pc += 2;
          break;
        }
        case OP_CLOSE: {
          uint32_t g = uint32_t(ip[1]);
          push(E_UNDO_CLOSE, g, capStart[g], capLen[g], maxRec);
          capStart[g] = wstart[g];
          capLen[g] = pos - wstart[g];
          // The highest group closed on the current path. Results are taken from groups up to this
          // number, so it has to be undone together with the capture.
          if (g > maxRec) maxRec = g;
          pc += 2;
          break;
        }
        case OP_BACKREF:
        case OP_BACKREFI: {
          uint32_t g = uint32_t(ip[1]);
          // The parser lets "\1" to "\9" through without such a group, so the number is checked
          // before it is used as an index. A missing or unset group matches the empty string.
          if (g <= groups && capLen[g] != kUnset) {
            uint32_t len = capLen[g];
            const ScriptChar* t = s + capStart[g];
            if (n - pos < len) {
              ok = false;
              break;
            }
            for (uint32_t k = 0; k < len && ok; ++k)
              ok = ip[0] == OP_BACKREF ? s[pos + k] == t[k] : sameIgnoringCase(s[pos + k], t[k]);
            if (ok) pos += len;
          }
          if (ok) pc += 2;
          break;
        }
        case OP_GREEDY: {
          uint32_t min = uint32_t(ip[1]);
          bool opt = ip[2] != 0;
          const int32_t* test = ip + 3;
          uint32_t next = pc + 3 + uint32_t(testLength(test));
          uint32_t p = pos;
          if (opt) {
            if (p < n && passes(test, s[p])) ++p;
          } else {
            while (p < n && passes(test, s[p])) ++p;
            // A long run is one instruction, so its length is charged too, at an eighth of a step
            // per unit.
            work += (p - pos) / 8;
          }
          if (p - pos < min) {
            ok = false;
            break;
          }
          // Nothing is recorded when the run is at its minimum, as there is nothing to give back.
          if (p > pos + min) push(E_GIVEBACK, next, p, pos + min);
          pos = p;
          pc = next;
          break;
        }
        case OP_REPEAT: {
          uint32_t min = uint32_t(ip[1]), max = uint32_t(ip[2]);
          uint32_t bodyEnd = uint32_t(ip[3]);
          uint32_t count = 0;
          // Takes as many iterations as it can: "(a){2,3}" on "aaaa" runs the body three times and
          // goes on at position 3. Each finished iteration is committed, so a later failure does
          // not retry it in another way or give it back.
          while (max == 0 || count < max) {
            uint32_t e;
            if (!run(pc + 4, pos, &e)) {
              // Must come before the count is looked at, or a body stopped by the budget would
              // pass for one that did not match and the search would continue.
              if (tooMuch) return false;
              break;
            }
            ++count;
            // A body that matched empty would repeat without end.
            if (e == pos && count >= min) break;
            pos = e;
          }
          // Iterations already finished left their undo records above base, so the backtracking
          // that follows restores their captures.
          if (count < min) ok = false;
          else pc = bodyEnd;
          break;
        }
        default: ok = false; break;
      }
      // Resumes at the newest open choice, which replaces both pc and pos. When none is left above
      // base this run has failed.
      if (!ok && !backtrack(base, &pc, &pos)) return false;
    }
  }
};

void reportTooComplex(ScriptContext* cx) { js_ReportFailure(cx, "regular expression too complex"); }

struct RawMatch {
  bool matched = false;
  uint32_t start = 0, end = 0;
  uint32_t maxRec = 0;
  std::vector<uint32_t> capStart, capLen;
};

// A leading literal lets the search skip positions cheaply.
bool leadingLiteral(const int32_t* code, ScriptChar* cp) {
  const int32_t* ip = code;
  while (ip[0] == OP_OPEN) ip += 2;
  // The case-ignoring forms are not used, since the caller compares units exactly. A program that
  // starts with a choice or a loop gives no literal either, because it may match without that
  // character.
  if (ip[0] == OP_CHAR || ip[0] == OP_STR) {
    *cp = ScriptChar(ip[0] == OP_CHAR ? ip[1] : ip[2]);
    return true;
  }
  return false;
}

bool matchRaw(ScriptContext* cx, ScriptRegExp* re, const ScriptChar* chars, uint32_t length, uint32_t start,
              RawMatch* out) {
  const int32_t* code = reinterpret_cast<const int32_t*>(re->program);
  // One Matcher serves all start positions, so the work budget covers the whole search and not
  // each attempt. The multiline setting is read from the context here and is not part of the
  // compiled program.
  Matcher m;
  m.code = code;
  m.s = chars;
  m.n = length;
  m.multiline = cx->regExpStatics.multiline;
  m.groups = re->parenCount;
  // One element more than there are groups, so that group numbers index directly; element 0 is not
  // used by the parser's numbering.
  m.wstart.assign(re->parenCount + 1, 0);
  m.capStart.assign(re->parenCount + 1, 0);
  m.capLen.assign(re->parenCount + 1, kUnset);
  ScriptChar first = 0;
  bool literal = leadingLiteral(code, &first);
  // A leading "^" matches only at the input start or scans for line
  // starts itself, and so does a leading "$": one attempt covers them.
  bool once = code[0] == OP_BOL || code[0] == OP_DOLALT;
  // Includes s == length, as a pattern may match the empty string at the very end. A leading
  // literal needs a unit to match, so that search stops earlier.
  for (uint32_t s = start; s <= length; ++s) {
    if (once && s > start) break;
    if (literal) {
      while (s < length && chars[s] != first) ++s;
      if (s >= length) break;
    }
    m.skip = 0;
    m.scanning = false;
    m.maxRec = 0;
    uint32_t e;
    if (m.run(0, s, &e)) {
      out->matched = true;
      out->start = s + m.skip;
      out->end = e;
      out->maxRec = m.maxRec;
      // The captures need no reset between attempts: a failed run has unwound its undo records,
      // which leaves them as they were at the start.
      out->capStart = m.capStart;
      out->capLen = m.capLen;
      return true;
    }
    if (m.tooMuch) {
      reportTooComplex(cx);
      return false;
    }
    m.stack.clear();
  }
  out->matched = false;
  return true;
}

// Group k of a raw match as a sub-string, moved up to the match start.
ScriptSubString groupOf(const RawMatch& r, const ScriptChar* chars, uint32_t k) {
  if (k >= r.capLen.size() || r.capLen[k] == kUnset) return ScriptSubString{0, nullptr};
  uint32_t st = r.capStart[k], len = r.capLen[k];
  // A group opened before a scan starts too early. For "(^b)" on "a", line feed, "b", the group
  // spans 0 to 3 but the match starts at 2, so 2 units are cut and "b" is left.
  if (st < r.start) {
    uint32_t cut = r.start - st;
    len = len > cut ? len - cut : 0;
    st = r.start;
  }
  return ScriptSubString{len, chars + st};
}

}  // namespace

// Zero restores the default budget.
void js_SetRegExpWorkBudget(uint64_t steps) { gWorkBudget = steps ? steps : 200000000; }

// The parser stays alive until emission is done because it owns the tree. Allocation failures in
// the standard containers arrive as exceptions and are turned into a report here, so none reaches
// the caller.
ScriptRegExp* js_CompileRegExp(ScriptContext* cx, ScriptString* source, unsigned flags) {
  try {
    Parser parser(cx, source->chars, source->length, (flags & SCRIPT_REG_FOLD) != 0);
    Node* tree = parser.parse();
    if (!tree) return nullptr;
    Emitter em((flags & SCRIPT_REG_FOLD) != 0);
    em.emit(tree);
    em.code.push_back(OP_MATCH);
    size_t bytes = em.code.size() * sizeof(int32_t);
    // Rounds the header up to a multiple of 8 so that the program words behind it are aligned.
    // Header and program share one block, and freeing the header frees both.
    size_t head = (sizeof(ScriptRegExp) + 7) & ~size_t(7);
    auto* re = static_cast<ScriptRegExp*>(js_ContextAlloc(cx, head + bytes));
    if (!re) return nullptr;
    re->source = source;
    re->length = uint32_t(bytes);
    re->lastIndex = 0;
    re->parenCount = parser.parenCount();
    re->flags = uint8_t(flags & (SCRIPT_REG_FOLD | SCRIPT_REG_GLOB));
    re->program = reinterpret_cast<uint8_t*>(re) + head;
    std::memcpy(re->program, em.code.data(), bytes);
    // The result refers to the source string without copying it, so the string is locked until
    // js_DisposeRegExp() unlocks it.
    if (!js_LockThing(cx, source)) {
      js_ContextFree(cx, re);
      return nullptr;
    }
    return re;
  } catch (const std::bad_alloc&) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
}

ScriptRegExp* js_CompileRegExpWithFlags(ScriptContext* cx, ScriptString* source, ScriptString* flagstr) {
  unsigned flags = 0;
  // A null flag string means no flags, and a repeated letter has no further effect.
  if (flagstr) {
    for (uint32_t i = 0; i < flagstr->length; ++i) {
      ScriptChar c = flagstr->chars[i];
      if (c == 'g') {
        flags |= SCRIPT_REG_GLOB;
      } else if (c == 'i') {
        flags |= SCRIPT_REG_FOLD;
      } else {
        // Big enough for the longest form, a backslash, "u" and four digits with the terminator: 7
        // bytes.
        char buf[8];
        if (c < 0x80) {
          buf[0] = char(c);
          buf[1] = 0;
        } else {
          std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
        }
        js_ReportFailure(cx, "invalid regular expression flag %s", buf);
        return nullptr;
      }
    }
  }
  return js_CompileRegExp(cx, source, flags);
}

void js_DisposeRegExp(ScriptContext* cx, ScriptRegExp* re) {
  if (!re) return;
  // The unlock has to come first, as it reads the source pointer from the block that is freed
  // next.
  js_UnlockThing(cx, re->source);
  js_ContextFree(cx, re);
}

bool js_ExecRegExpRaw(ScriptContext* cx, ScriptRegExp* re, const ScriptChar* chars, size_t length, size_t index,
                      bool* matched, size_t* startp, size_t* endp, ScriptSubString* groups) {
  // Positions are 32-bit. The margin below the maximum lets the search step one past the end
  // without wrapping and keeps real values apart from kUnset.
  if (length > 0xFFFFFFF0u) {
    js_ReportFailure(cx, "regular expression input too long");
    return false;
  }
  try {
    RawMatch r;
    uint32_t start = uint32_t(std::min(index, length));
    if (!matchRaw(cx, re, chars, uint32_t(length), start, &r)) return false;
    *matched = r.matched;
    // Without a match the call still succeeds, and the positions and groups are left untouched.
    if (!r.matched) return true;
    *startp = r.start;
    *endp = r.end;
    // The caller's array needs room for parenCount entries. Groups above the highest one recorded,
    // and those that took no part, get a null pointer with length 0.
    if (groups) {
      for (uint32_t k = 1; k <= re->parenCount; ++k)
        groups[k - 1] = k <= r.maxRec ? groupOf(r, chars, k) : ScriptSubString{0, nullptr};
    }
    return true;
  } catch (const std::bad_alloc&) {
    js_ReportNoMemory(cx);
    return false;
  }
}

// Defined with the class (jsregexp_class.cpp).
bool js_RecordMatch(ScriptContext* cx, ScriptRegExp* re, ScriptString* input, uint32_t searchStart, uint32_t matchStart,
                    uint32_t matchEnd, uint32_t count, const ScriptSubString* groups, bool test, ScriptValue* rval);

bool js_RunRegExp(ScriptContext* cx, ScriptRegExp* re, ScriptString* input, size_t* indexp, bool test,
                  ScriptValue* rval) {
  if (input->length > 0xFFFFFFF0u) {
    js_ReportFailure(cx, "regular expression input too long");
    return false;
  }
  try {
    RawMatch r;
    // A start beyond the end is moved to the end, where an empty match is still possible.
    uint32_t start = uint32_t(std::min<size_t>(*indexp, input->length));
    if (!matchRaw(cx, re, input->chars, input->length, start, &r)) return false;
    // No match is a success with a null result, and *indexp keeps its value, so callers must look
    // at *rval to tell the two apart.
    if (!r.matched) {
      *rval = SCRIPT_NULL;
      return true;
    }
    *indexp = r.end;
    // Sized by the highest recorded group and not by the number of groups in the pattern. Gaps
    // below it are filled with the shared empty sub-string, so js_RecordMatch() is not handed the
    // null that groupOf() uses for an unset group.
    std::vector<ScriptSubString> groups(r.maxRec);
    for (uint32_t k = 1; k <= r.maxRec; ++k) {
      ScriptSubString g = groupOf(r, input->chars, k);
      groups[k - 1] = g.chars ? g : js_EmptySubString;
    }
    return js_RecordMatch(cx, re, input, start, r.start, r.end, r.maxRec, groups.data(), test, rval);
  } catch (const std::bad_alloc&) {
    js_ReportNoMemory(cx);
    return false;
  }
}
