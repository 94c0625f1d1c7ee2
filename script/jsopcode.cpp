// The opcode table and the source regenerator. Regeneration walks bytecode
// with a stack of text fragments, each remembering the opcode that produced
// it, so that an operand is wrapped in parentheses exactly when its
// producer binds less tightly than its consumer; source notes give the
// statement structure that the bytecode alone does not show.
#include "script/jsopcode.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsemit.h"
#include "script/jsfunclass.h"
#include "script/jsfuse.h"
#include "script/jsinterp.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

// Rows are matched to opcodes by position alone, since the expansion drops num and sym. The
// entries in jsopcode.inc must therefore stay in opcode order without gaps. The narrow casts bound
// what a row may hold: length, uses and defs must fit a signed byte.
const ScriptOpcodeInfo js_OpcodeTable[JSOP_LIMIT] = {
#define OPDEF(num, sym, name, token, length, uses, defs, prec, format) \
  {name, token, int8_t(length), int8_t(uses), int8_t(defs), uint8_t(prec), uint32_t(format)},
#include "script/jsopcode.inc"
#undef OPDEF
};

// Maps a fused opcode to its base form before measuring it. The two switch opcodes carry tables in
// the bytecode, so their size comes from their operands; the others take the fixed length in
// js_OpcodeTable.
ptrdiff_t js_InstructionLength(const uint8_t* pc) {
  unsigned op = js_FusedBaseOp(pc[0]);
  if (op == JSOP_TABLESWITCH) {
    // The bounds are signed 16-bit values and both ends count. Low 3 and high 5 give 7 + 2 * 3 =
    // 13 bytes, while high below low means an empty table of 7 bytes.
    int low = int16_t(js_Get16(pc + 3)), high = int16_t(js_Get16(pc + 5));
    return 7 + 2 * ptrdiff_t(high >= low ? high - low + 1 : 0);
  }
  // Five bytes of head, then four per case: a two-byte atom index and a two-byte jump offset.
  // Three cases make 17 bytes.
  if (op == JSOP_LOOKUPSWITCH) return 5 + 4 * ptrdiff_t(js_Get16(pc + 3));
  // A byte beyond the table counts as one byte, which avoids an out-of-range read and keeps a walk
  // moving forward.
  if (op >= JSOP_LIMIT) return 1;
  return js_OpcodeTable[op].length;
}

// Derives the lookup flags from the format bits of the instruction at pc. A plain name adds no
// qualified flag, while a property store gets both flags. A null pc or an opcode outside the table
// yields 0.
unsigned js_ResolveFlagsAt(uint8_t* pc) {
  if (!pc || js_FusedBaseOp(*pc) >= JSOP_LIMIT) return 0;
  uint32_t format = js_OpcodeTable[js_FusedBaseOp(*pc)].format;
  unsigned flags = 0;
  if ((format & JOF_MODEMASK) != JOF_NAME) flags |= SCRIPT_RESOLVE_QUALIFIED;
  if (format & JOF_SET) flags |= SCRIPT_RESOLVE_ASSIGNING;
  return flags;
}

namespace {

// Appends to out rather than replacing it. Printable ASCII passes through, except the active quote
// and the backslash; the rest becomes an escape, so the result between the quotes is pure ASCII.
void quoteInto(std::string& out, const ScriptChar* s, size_t n, ScriptChar quote) {
  // Pairs of a raw character and the letter that follows the backslash in its escape. Raw
  // characters sit at even positions, which the parity test below depends on.
  static const char kEscapes[] = "\bb\ff\nn\rr\tt\vv\"\"''\\\\";
  out += char(quote);
  for (size_t i = 0; i < n; ++i) {
    ScriptChar c = s[i];
    if (c >= 0x20 && c < 0x7F && c != quote && c != '\\') {
      out += char(c);
      continue;
    }
    const char* e = c < 0x80 ? std::strchr(kEscapes, int(c)) : nullptr;
    char buf[16];
    // strchr also matches the terminating NUL, and that sits at an even position (18). Without the
    // test on c, a NUL unit would read e[1] past the end of the array; with it, NUL goes on to the
    // hex form.
    if (c && e && (e - kEscapes) % 2 == 0) {
      std::snprintf(buf, sizeof buf, "\\%c", e[1]);
    } else if (c < 256) {
      std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
    }
    out += buf;
  }
  out += char(quote);
}

ScriptString* stringFrom(ScriptContext* cx, const std::string& s) {
  return js_MakeStringFromBytes(cx, s.data(), s.size(), 0);
}

}  // namespace

ScriptString* js_QuoteAsString(ScriptContext* cx, ScriptString* str, ScriptChar quote) {
  std::u16string out;
  std::string bytes;
  // Escapes are ASCII; other units were escaped, so bytes widen exactly.
  quoteInto(bytes, str->chars, str->length, quote);
  return stringFrom(cx, bytes);
}

// The state of one regeneration: the text so far, the current indentation, and the script and
// function object against which operands are resolved. The last two change while nested functions
// are printed and are put back afterwards.
struct ScriptPrinter {
  ScriptContext* cx;
  std::string name;
  std::string out;
  // Counted in spaces, not levels; a block adds 4.
  unsigned indent;
  // Supplies atoms and source notes. It is null until js_RegenerateRange sets it, and that
  // function restores the previous value on the way out.
  ScriptCode* script;
  ScriptObject* funobj;  // whose argument and variable names are printed
  bool overflow;         // the text passed the runtime's ceiling: nothing more is added
};

// The caller owns the result and must hand it to js_FreeSourcePrinter. Allocation failure is
// reported and gives null.
ScriptPrinter* js_NewSourcePrinter(ScriptContext* cx, const char* name, unsigned indent) {
  auto* jp = new (std::nothrow) ScriptPrinter{cx, name ? name : "", std::string(), indent, nullptr, nullptr, false};
  if (!jp) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  // Starts with the names of the function that is running, so that a lone expression taken from
  // its body can still resolve argument and variable slots.
  if (ScriptStackFrame* fp = cx->fp; fp && fp->scopeChain && js_IsNative(fp->scopeChain)) {
    ScriptObject* sc = fp->scopeChain;
    // The scope chain may begin with the function object itself or with a call object. In the
    // second case the names are looked up on the function object, which is reached through the
    // frame.
    if (js_GetClass(sc) == &js_FunctionClass) jp->funobj = sc;
    else if (js_GetClass(sc) == &js_CallClass && fp->fun) jp->funobj = fp->fun->object;
  }
  return jp;
}

void js_FreeSourcePrinter(ScriptPrinter* jp) { delete jp; }

// Moves the text out as a script string and leaves the printer empty for more output. After an
// overflow it reports out of memory and returns null, so a truncated text is never handed out as
// complete.
ScriptString* js_TakePrinterText(ScriptPrinter* jp) {
  ScriptContext* cx = jp->cx;
  if (jp->overflow) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  ScriptString* s;
  if (jp->out.empty() && cx->runtime->emptyString) s = cx->runtime->emptyString;
  else s = stringFrom(cx, jp->out);
  jp->out.clear();
  return s;
}

namespace {

// An indentation of 2^32 - 1 (toString's argument) before every line: the
// text is held to the runtime's ceiling, or it grew until the allocator
// threw out of the engine and ended the program.
void append(ScriptPrinter* jp, size_t n, char c, const char* text) {
  // Two modes: with text, n and c are ignored; with a null text, c is added n times.
  size_t more = text ? std::strlen(text) : n;
  // The size is weighed in script characters, because the bytes collected here end up as a script
  // string. With a ceiling of 1000 and two-byte characters, 500 are accepted and the 501st is
  // refused. Once the flag is set, later appends do nothing.
  if (jp->overflow || (uint64_t(jp->out.size()) + more) * sizeof(ScriptChar) > jp->cx->runtime->gcCeilingBytes) {
    jp->overflow = true;
    return;
  }
  try {
    if (text) jp->out += text;
    else jp->out.append(n, c);
  } catch (const std::bad_alloc&) {
    // An allocation failure is turned into the same flag, so it surfaces in js_TakePrinterText
    // instead of as an exception passing through the regenerator.
    jp->overflow = true;
  }
}

void printfv(ScriptPrinter* jp, const char* format, va_list ap) {
  // A leading tab in the format is a request for the current indentation, not a tab in the output.
  // With indent 4, "\treturn;\n" yields four spaces and the statement. Tabs further on are left as
  // they are.
  if (*format == '\t') {
    append(jp, jp->indent, ' ', nullptr);
    format++;
  }
  char* text = nullptr;
  if (vasprintf(&text, format, ap) >= 0 && text) {
    append(jp, 0, 0, text);
    std::free(text);
  }
}

}  // namespace

// The result is 0 whatever happens; an append that was refused shows in the printer's overflow
// flag.
int js_PrinterFormat(ScriptPrinter* jp, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  printfv(jp, format, ap);
  va_end(ap);
  return 0;
}

int js_PrinterPuts(ScriptPrinter* jp, const char* s) {
  append(jp, 0, 0, s);
  return 0;
}

namespace {

// One operand as source text, with the opcode whose precedence popText compares when the text is
// consumed.
struct Fragment {
  std::string text;
  unsigned op;
};

// Mirrors the interpreter's operand stack, with text in place of values. Opcodes must push and pop
// here in step with their run-time effect, or later operands pair up wrongly.
struct TextStack {
  ScriptPrinter* jp;
  std::vector<Fragment> frags;
};

// Meant for names, one byte per unit: units up to 255 keep their value and larger ones become a
// question mark. String literals go through quoteInto instead, which loses nothing.
std::string atomText(ScriptAtom* atom) {
  ScriptString* s = js_AtomString(atom);
  std::string out;
  out.reserve(s->length);
  for (uint32_t i = 0; i < s->length; ++i) out += s->chars[i] < 256 ? char(s->chars[i]) : '?';
  return out;
}

// Decides whether an object literal key can be printed bare. The casts to unsigned char matter
// because the ctype functions are undefined for negative values, which a plain char above 127 may
// have.
bool plainIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha((unsigned char)s[0]) || s[0] == '_' || s[0] == '$')) return false;
  for (char ch : s)
    if (!(std::isalnum((unsigned char)ch) || ch == '_' || ch == '$')) return false;
  return true;
}

void push(TextStack* ss, std::string text, unsigned op) { ss->frags.push_back({std::move(text), op}); }

// Wraps the text when its producer has a lower, nonzero precedence than the consumer. Level 5
// popped for level 7 gains parentheses; level 7 for level 7 does not, nor does level 0 for
// anything. Parentheses between equal levels come from SRC_PAREN notes. An empty stack gives an
// empty string.
std::string popText(TextStack* ss, unsigned consumer) {
  if (ss->frags.empty()) return std::string();
  Fragment f = std::move(ss->frags.back());
  ss->frags.pop_back();
  unsigned cprec = consumer < JSOP_LIMIT ? js_OpcodeTable[consumer].prec : 0;
  unsigned fprec = f.op < JSOP_LIMIT ? js_OpcodeTable[f.op].prec : 0;
  if (fprec != 0 && fprec < cprec) return "(" + f.text + ")";
  return f.text;
}

bool decompile(TextStack* ss, uint8_t* pc, ptrdiff_t len);

// Reads the two-byte index that follows the opcode byte. An index outside the atom map gives null,
// which callers treat as a failed regeneration.
ScriptAtom* getAtom(TextStack* ss, const uint8_t* pc) {
  ScriptCode* script = ss->jp->script;
  unsigned index = js_Get16(pc + 1);
  return index < script->atomMap.length ? script->atomMap.vector[index] : nullptr;
}

// Name of argument or variable slot from the printer's function object.
bool localName(ScriptPrinter* jp, bool arg, unsigned slot, std::string* out) {
  // A function object without a scope of its own holds no names to search. On failure, out is left
  // untouched.
  if (!jp->funobj || !js_OwnsScope(jp->funobj)) return false;
  ScriptScope* scope = js_ObjectScope(jp->funobj);
  ScriptPropertyOp getter = arg ? js_FrameArgGetter : js_FrameVarGetter;
  for (ScriptScopeProperty* p = scope->props; p; p = p->next) {
    // Argument 0 and variable 0 share the same id, so the getter is what tells them apart. The
    // name comes from a symbol that refers to the property, and it must be an atom rather than an
    // integer id.
    if (p->getter == getter && p->id == js_IntValue(int32_t(slot)) && p->symbols &&
        js_IdIsAtom(js_SymbolId(p->symbols))) {
      *out = atomText(js_IdToAtom(js_SymbolId(p->symbols)));
      return true;
    }
  }
  return false;
}

std::string numberText(double d) {
  char buf[64];
  // Whole values in the 32-bit range print as integers. Negative zero is kept out because the cast
  // to long would drop its sign, and NaN fails the comparisons, so both go to js_DoubleText.
  if (d >= INT32_MIN && d <= INT32_MAX && d == std::floor(d) && !(d == 0 && std::signbit(d))) {
    std::snprintf(buf, sizeof buf, "%ld", long(d));
  } else {
    js_DoubleText(buf, sizeof buf, d);
  }
  return buf;
}

bool regenerateFunctionInto(ScriptPrinter* jp, ScriptFunction* fun, bool pretty);

// Turns a constant into source: strings gain double quotes, a function object becomes its full
// source, and whatever is left is converted as the language would convert it to a string.
bool valueText(TextStack* ss, ScriptValue v, std::string* out) {
  ScriptContext* cx = ss->jp->cx;
  if (js_IsInt(v)) {
    *out = std::to_string(js_ValueToInt(v));
  } else if (js_IsDouble(v)) {
    *out = numberText(js_ValueToDouble(v));
  } else if (js_IsString(v)) {
    ScriptString* s = js_ValueToString(v);
    out->clear();
    quoteInto(*out, s->chars, s->length, '"');
  } else if (js_IsObject(v) && v && js_GetClass(js_ValueToObject(v)) == &js_FunctionClass) {
    auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(v)));
    // A function expression must end up as an operand on the text stack, not in the output, so it
    // is regenerated into a separate printer. That printer inherits the indentation and function
    // object, which keeps the body lines aligned with the enclosing code.
    ScriptPrinter sub{cx, "closure", std::string(), ss->jp->indent, nullptr, ss->jp->funobj, false};
    if (!fun || !regenerateFunctionInto(&sub, fun, false)) return false;
    // The sub-printer is about to disappear, so its overflow must be carried over, or the cut-off
    // text would pass as whole.
    if (sub.overflow) ss->jp->overflow = true;
    *out = sub.out;
  } else {
    ScriptString* s = js_ConvertToString(cx, v);
    if (!s) return false;
    const char* b = js_GetByteForm(s);
    *out = b ? b : "";
  }
  return true;
}

std::string indentText(ScriptPrinter* jp) {
  // The ceiling is tested before the string is built, since the indentation can ask for up to 2^32
  // - 1 characters at once.
  if (uint64_t(jp->indent) * sizeof(ScriptChar) > jp->cx->runtime->gcCeilingBytes) {
    jp->overflow = true;
    return std::string();
  }
  return std::string(jp->indent, ' ');
}

// Regenerates a statement range at a deeper indentation, sharing the caller's stack. Fragments
// below the starting depth belong to the caller and stay there.
bool decompileBlock(TextStack* ss, uint8_t* pc, ptrdiff_t len, unsigned extraIndent) {
  ss->jp->indent += extraIndent;
  size_t depth = ss->frags.size();
  bool ok = decompile(ss, pc, len);
  // Statements leave nothing behind; drop what a partial range left.
  while (ss->frags.size() > depth) ss->frags.pop_back();
  // Undone on failure too. Unsigned arithmetic wraps, so this gives back the exact earlier value
  // even when the addition passed the maximum.
  ss->jp->indent -= extraIndent;
  return ok;
}

// Regenerates a range that must leave a value and pops that value for the given consumer, so the
// stack returns to its starting depth on success.
bool decompileExpr(TextStack* ss, uint8_t* pc, ptrdiff_t len, unsigned consumer, std::string* out) {
  size_t depth = ss->frags.size();
  if (!decompile(ss, pc, len)) return false;
  // With no fragment above the starting depth, popText would take an operand of the enclosing
  // expression, so the range is rejected.
  if (ss->frags.size() <= depth) return false;
  *out = popText(ss, consumer);
  while (ss->frags.size() > depth) ss->frags.pop_back();
  return true;
}

// Prints a whole switch, whose discriminant is already on the text stack. Labels are printed where
// the code offsets place them and the bytes between two labels form a body. Offsets count from the
// switch opcode itself.
bool printSwitch(TextStack* ss, uint8_t* pc, ptrdiff_t switchLen) {
  ScriptPrinter* jp = ss->jp;
  unsigned op = *pc;
  std::string disc = popText(ss, JSOP_NOP);
  js_PrinterFormat(jp, "\tswitch (%s) {\n", disc.c_str());
  struct Case {
    ptrdiff_t off;
    std::string label;
  };
  std::vector<Case> cases;
  ptrdiff_t defOff = int16_t(js_Get16(pc + 1));
  if (op == JSOP_TABLESWITCH) {
    int low = int16_t(js_Get16(pc + 3)), high = int16_t(js_Get16(pc + 5));
    for (int i = 0; low <= high && i <= high - low; ++i) {
      ptrdiff_t off = int16_t(js_Get16(pc + 7 + 2 * i));
      // A zero offset marks a value in the range that has no case of its own. Otherwise the label
      // is the position plus low: low 3 and position 2 give case 5.
      if (off) cases.push_back({off, std::to_string(low + i)});
    }
    // The table is in value order while bodies must be printed in code order. The stable sort
    // keeps cases that share one body in ascending order of value.
    std::stable_sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.off < b.off; });
  } else {
    unsigned n = js_Get16(pc + 3);
    for (unsigned k = 0; k < n; ++k) {
      // getAtom skips one opcode byte, so the address passed is one short of the entry. For k = 1
      // the atom index lies at pc + 9 and the jump offset at pc + 11.
      ScriptAtom* atom = getAtom(ss, pc + 5 + 4 * k - 1);
      if (!atom) return false;
      std::string label;
      if (!valueText(ss, js_AtomKey(atom), &label)) return false;
      cases.push_back({int16_t(js_Get16(pc + 5 + 4 * k + 2)), label});
    }
  }
  ptrdiff_t end = switchLen;
  bool defaultDone = false;
  // Prints the code of one case and splits it if the default label falls strictly inside. With a
  // range of 20 to 40 and the default at 30, it prints 20 to 30, the label, then 30 to 40. Labels
  // are indented by 2 and bodies by 4.
  auto emitRange = [&](ptrdiff_t from, ptrdiff_t to) -> bool {
    if (!defaultDone && defOff > from && defOff < to) {
      if (!decompileBlock(ss, pc + from, defOff - from, 4)) return false;
      jp->indent += 2;
      js_PrinterFormat(jp, "\tdefault:\n");
      jp->indent -= 2;
      defaultDone = true;
      from = defOff;
    }
    return decompileBlock(ss, pc + from, to - from, 4);
  };
  // The default comes ahead of the first case, or there are no cases at all. The loop below starts
  // at the first case, so this code has to be printed here.
  if ((!cases.empty() && defOff < cases[0].off) || (cases.empty() && defOff < end)) {
    jp->indent += 2;
    js_PrinterFormat(jp, "\tdefault:\n");
    jp->indent -= 2;
    defaultDone = true;
    if (!decompileBlock(ss, pc + defOff, (cases.empty() ? end : cases[0].off) - defOff, 4)) return false;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    jp->indent += 2;
    js_PrinterFormat(jp, "\tcase %s:\n", cases[i].label.c_str());
    jp->indent -= 2;
    // The default shares its body with this case, so its label follows directly and the code is
    // printed once.
    if (!defaultDone && defOff == cases[i].off) {
      jp->indent += 2;
      js_PrinterFormat(jp, "\tdefault:\n");
      jp->indent -= 2;
      defaultDone = true;
    }
    // A body runs to the next case or to the end of the switch. If two cases start at 20 and the
    // next at 35, the first has an empty range and prints its label alone, and the second prints
    // 20 to 35.
    ptrdiff_t to = i + 1 < cases.size() ? cases[i + 1].off : end;
    if (to > cases[i].off && !emitRange(cases[i].off, to)) return false;
  }
  // A default offset at the very end has no code, so a bare label closes the list.
  if (!defaultDone && defOff == end) {
    jp->indent += 2;
    js_PrinterFormat(jp, "\tdefault:\n");
    jp->indent -= 2;
  }
  js_PrinterFormat(jp, "\t}\n");
  return true;
}

// Handles one instruction per pass: expressions pop and push text, while statements are written to
// the printer. Where a note marks a structure, the handler regenerates the inner ranges by
// recursion and moves next past them. It returns false when bytecode and notes do not fit
// together.
bool decompile(TextStack* ss, uint8_t* pc, ptrdiff_t len) {
  ScriptPrinter* jp = ss->jp;
  ScriptContext* cx = jp->cx;
  // Nested statements and expressions regenerate by recursion.
  if (js_NativeStackLow()) {
    js_ReportFailure(cx, "too much recursion");
    return false;
  }
  ScriptCode* script = jp->script;
  uint8_t* end = pc + len;
  // The previous instruction within this range. A nested call starts afresh, so the
  // compound-assignment test never looks back across a range boundary.
  unsigned lastOp = JSOP_NOP;
  uint8_t* lastPc = nullptr;
  while (pc < end) {
    unsigned op = js_FusedBaseOp(*pc);
    if (op == JSOP_TRAP) {
      // Regenerate the opcode the debugger's trap stands in for.
      int saved = js_TrapSavedOp(cx, script, pc);
      if (saved >= 0 && saved < int(JSOP_LIMIT) && saved != JSOP_TRAP) op = unsigned(saved);
    }
    if (op >= JSOP_LIMIT && op != JSOP_GETPROP2 && op != JSOP_GETELEM2) return false;
    // The two opcodes that may lie beyond the table need their lengths spelled out, because
    // js_InstructionLength would return 1 for both.
    ptrdiff_t oplen = (op == JSOP_GETPROP2) ? 3 : (op == JSOP_GETELEM2) ? 1 : js_InstructionLength(pc);
    // The byte in the code is the trap, so its own length would be used; the replaced opcode's
    // length is needed to reach the next instruction. Opcodes of variable length are left out, as
    // their table entry is not positive.
    if (*pc == JSOP_TRAP && op < JSOP_LIMIT && js_OpcodeTable[op].length > 0) oplen = js_OpcodeTable[op].length;
    uint8_t* sn = js_FindNoteAt(script, pc);
    unsigned noteType = sn ? js_NoteType(sn) : unsigned(SRC_NULL);
    std::string a, b, c;
    const ScriptOpcodeInfo* cs = op < JSOP_LIMIT ? &js_OpcodeTable[op] : nullptr;
    bool prevAssignOp = false;
    if (lastPc) {
      uint8_t* psn = js_FindNoteAt(script, lastPc);
      // A SRC_ASSIGNOP note on the previous operator means that the store now being handled
      // completes a compound assignment.
      prevAssignOp = psn && js_NoteType(psn) == SRC_ASSIGNOP;
    }
    uint8_t* next = pc + oplen;

    if (op == JSOP_GETPROP2 || op == JSOP_GETELEM2) {
      popText(ss, JSOP_NOP);
      op = op == JSOP_GETPROP2 ? JSOP_GETPROP : JSOP_GETELEM;
      cs = &js_OpcodeTable[op];
    }

    // Opcodes with a token are built from the table: no uses is a literal word, one a prefix
    // operator, two an infix operator. The words in and instanceof have tokens too, but are
    // handled in the switch below.
    if (cs->token && op != JSOP_IN && op != JSOP_INSTANCEOF) {
      switch (cs->uses) {
        case 0: push(ss, cs->token, op); break;
        case 1:
          a = popText(ss, op);
          push(ss, std::string(cs->token) + a, op);
          break;
        case 2:
          b = popText(ss, op);
          // In x += 1 the stack holds "x" and "1". The loaded "x" is discarded and just "1" is
          // left, because the store that follows supplies the target and takes the "+" from
          // lastOp.
          if (noteType == SRC_ASSIGNOP) {
            popText(ss, op);
            push(ss, b, JSOP_NOP);
          } else {
            a = popText(ss, op);
            push(ss, a + " " + cs->token + " " + b, op);
          }
          break;
        default: return false;
      }
      lastOp = op;
      lastPc = pc;
      pc = next;
      continue;
    }

    switch (op) {
      // A no-op has no run-time effect but serves as the anchor for notes that describe statement
      // structure.
      case JSOP_NOP:
        switch (noteType) {
          case SRC_WHILE:
            // Opens the do loop. The closing brace and the condition are printed by JSOP_IFNE,
            // which takes back the 4 columns added here.
            js_PrinterFormat(jp, "\tdo {\n");
            jp->indent += 4;
            break;
          case SRC_FOR: goto forloop;
          case SRC_PAREN:
            if (!ss->frags.empty()) {
              // Parentheses from the source are put back. The opcode is reset so that the operator
              // inside them no longer decides whether popText adds another pair.
              Fragment& f = ss->frags.back();
              f.text = "(" + f.text + ")";
              f.op = JSOP_NOP;
            }
            break;
          case SRC_LABEL: {
            unsigned saved = jp->indent;
            // A label stands one level to the left of its statement: 8 becomes 4. Below 4 it goes
            // to column 0, as the subtraction would wrap round.
            jp->indent = saved >= 4 ? saved - 4 : 0;
            js_PrinterFormat(jp, "\t%s:\n", atomText(script->atomMap.vector[js_NoteOperand(sn, 0)]).c_str());
            jp->indent = saved;
            break;
          }
          case SRC_LABELBRACE:
            js_PrinterFormat(jp, "\t%s: {\n", atomText(script->atomMap.vector[js_NoteOperand(sn, 0)]).c_str());
            jp->indent += 4;
            break;
          case SRC_ENDBRACE:
            jp->indent -= 4;
            js_PrinterFormat(jp, "\t}\n");
            break;
          // The note's operand is an atom index and the atom's key is the function object. The
          // definition is a statement, so it goes straight to the output and nothing is pushed.
          case SRC_FUNCDEF: {
            ScriptAtom* atom = script->atomMap.vector[js_NoteOperand(sn, 0)];
            ScriptObject* fobj = js_ValueToObject(js_AtomKey(atom));
            auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(fobj));
            if (!fun || !regenerateFunctionInto(jp, fun, true)) return false;
            js_PrinterPuts(jp, "\n");
            break;
          }
          default: break;
        }
        break;
      // Empty text stands for a slot that has no source form but exists at run time. Calls,
      // initialisers and JSOP_SETNAME2 pop it again, and a return that pops it prints without a
      // value.
      case JSOP_PUSH:
      case JSOP_PUSHOBJ:
      case JSOP_BINDNAME: push(ss, "", op); break;
      case JSOP_POP:
      case JSOP_POPV:
        if (noteType == SRC_FOR) goto forloop;
        if (noteType == SRC_COMMA) {
          a = popText(ss, JSOP_NOP);
          // The operand measures from this pop to the end of the right-hand expression. That range
          // is regenerated now and joined to the left side, and next jumps over it so that it is
          // not printed twice.
          ptrdiff_t span = js_NoteOperand(sn, 0);
          uint8_t* rend = pc + span;
          if (rend > end || rend <= next) return false;
          if (!decompileExpr(ss, next, rend - next, JSOP_NOP, &b)) return false;
          push(ss, a + ", " + b, JSOP_NOP);
          next = rend;
          break;
        }
        if (noteType == SRC_HIDDEN) break;
        a = popText(ss, JSOP_NOP);
        // Empty text, such as a placeholder, makes no statement.
        if (!a.empty()) js_PrinterFormat(jp, "\t%s;\n", a.c_str());
        break;
      case JSOP_ENTERWITH:
        a = popText(ss, JSOP_NOP);
        js_PrinterFormat(jp, "\twith (%s) {\n", a.c_str());
        jp->indent += 4;
        // Holds the place of the object that stays on the run-time stack during the with body;
        // JSOP_LEAVEWITH removes it.
        push(ss, "", op);
        break;
      case JSOP_LEAVEWITH:
        // A hidden one prints no brace, so the placeholder and indentation must stay for the
        // instruction that does close the block.
        if (noteType == SRC_HIDDEN) break;
        popText(ss, JSOP_NOP);
        jp->indent -= 4;
        js_PrinterFormat(jp, "\t}\n");
        break;
      case JSOP_RETURN:
        a = popText(ss, JSOP_NOP);
        if (a.empty()) js_PrinterFormat(jp, "\treturn;\n");
        else js_PrinterFormat(jp, "\treturn %s;\n", a.c_str());
        break;
      case JSOP_THROW:
        a = popText(ss, JSOP_NOP);
        js_PrinterFormat(jp, "\tthrow %s;\n", a.c_str());
        break;
      // Jumps that belong to an if, a loop or a conditional are skipped by those handlers, so one
      // arriving here is a statement of its own. Without a telling note it is a plain break.
      case JSOP_GOTO:
        switch (noteType) {
          case SRC_CONTINUE: js_PrinterFormat(jp, "\tcontinue;\n"); break;
          case SRC_HIDDEN: break;
          case SRC_BREAK2LABEL:
            js_PrinterFormat(jp, "\tbreak %s;\n", atomText(script->atomMap.vector[js_NoteOperand(sn, 0)]).c_str());
            break;
          case SRC_CONT2LABEL:
            js_PrinterFormat(jp, "\tcontinue %s;\n", atomText(script->atomMap.vector[js_NoteOperand(sn, 0)]).c_str());
            break;
          default: js_PrinterFormat(jp, "\tbreak;\n"); break;
        }
        break;
      case JSOP_IFEQ: {
        uint8_t* target = pc + js_GetJumpOffset(pc);
        // The jump must go forward and stay within the range; otherwise the ranges below would be
        // negative or run past the end.
        if (target <= pc || target > end) return false;
        switch (noteType) {
          case SRC_IF:
            a = popText(ss, JSOP_NOP);
            js_PrinterFormat(jp, "\tif (%s) {\n", a.c_str());
            if (!decompileBlock(ss, next, target - next, 4)) return false;
            js_PrinterFormat(jp, "\t}\n");
            next = target;
            break;
          case SRC_IF_ELSE: {
            // The then part ends in a three-byte jump over the else part. With this opcode at 10
            // and a target of 30, that jump is at 27 and the then part covers 13 to 27; if it
            // jumps by 20, the else part covers 30 to 47.
            uint8_t* gotoPc = target - 3;
            if (gotoPc < next || *gotoPc != JSOP_GOTO) return false;
            uint8_t* elseEnd = gotoPc + js_GetJumpOffset(gotoPc);
            if (elseEnd < target || elseEnd > end) return false;
            a = popText(ss, JSOP_NOP);
            js_PrinterFormat(jp, "\tif (%s) {\n", a.c_str());
            if (!decompileBlock(ss, next, gotoPc - next, 4)) return false;
            js_PrinterFormat(jp, "\t} else {\n");
            if (!decompileBlock(ss, target, elseEnd - target, 4)) return false;
            js_PrinterFormat(jp, "\t}\n");
            next = elseEnd;
            break;
          }
          case SRC_WHILE:
            a = popText(ss, JSOP_NOP);
            js_PrinterFormat(jp, "\twhile (%s) {\n", a.c_str());
            // The last three bytes before the target are the jump back to the condition. They are
            // left out, or a stray break would be printed.
            if (!decompileBlock(ss, next, target - 3 - next, 4)) return false;
            js_PrinterFormat(jp, "\t}\n");
            next = target;
            break;
          case SRC_COND: {
            uint8_t* gotoPc = target - 3;
            if (gotoPc < next || *gotoPc != JSOP_GOTO) return false;
            uint8_t* condEnd = gotoPc + js_GetJumpOffset(gotoPc);
            if (condEnd < target || condEnd > end) return false;
            a = popText(ss, JSOP_NOP);
            if (!decompileExpr(ss, next, gotoPc - next, JSOP_NOP, &b) ||
                !decompileExpr(ss, target, condEnd - target, JSOP_NOP, &c))
              return false;
            push(ss, a + " ? " + b + " : " + c, JSOP_NOP);
            next = condEnd;
            break;
          }
          default: break;
        }
        break;
      }
      case JSOP_IFNE:
        if (noteType == SRC_WHILE) {
          a = popText(ss, JSOP_NOP);
          jp->indent -= 4;
          js_PrinterFormat(jp, "\t} while (%s);\n", a.c_str());
        }
        break;
      case JSOP_FORNAME:
      case JSOP_FORPROP:
      case JSOP_FORELEM:
      case JSOP_FORNAME2:
      case JSOP_FORPROP2:
      case JSOP_FORELEM2: {
        // The loop opcode must be followed directly by the conditional jump that leaves the loop;
        // its target marks where the body ends.
        if (next >= end || *next != JSOP_IFEQ) return false;
        uint8_t* target = next + js_GetJumpOffset(next);
        if (target <= next || target > end) return false;
        bool two = (cs->format & JOF_FOR2) != 0;
        std::string objText, lhs;
        // Here the object is on top of the stack, so it has to come off before the operands of the
        // loop target are popped.
        if (!two) objText = popText(ss, JSOP_NOP);
        uint32_t mode = cs->format & JOF_MODEMASK;
        if (mode == JOF_NAME) {
          ScriptAtom* atom = getAtom(ss, pc);
          if (!atom) return false;
          lhs = atomText(atom);
        } else if (mode == JOF_PROP) {
          ScriptAtom* atom = getAtom(ss, pc);
          if (!atom) return false;
          a = popText(ss, JSOP_GETPROP);
          lhs = a + "." + atomText(atom);
        } else {
          b = popText(ss, JSOP_NOP);
          a = popText(ss, JSOP_GETELEM);
          lhs = a + "[" + b + "]";
        }
        // In the two-form the object lies beneath the target's operands. It is read after they are
        // gone, and it stays on the stack.
        if (two) objText = ss->frags.empty() ? std::string() : ss->frags.back().text;
        js_PrinterFormat(jp, "\tfor (%s%s in %s) {\n", noteType == SRC_VAR ? "var " : "", lhs.c_str(), objText.c_str());
        uint8_t* body = next + 3;
        // The body starts after the three-byte conditional jump and stops before the three-byte
        // jump back.
        if (!decompileBlock(ss, body, target - 3 - body, 4)) return false;
        js_PrinterFormat(jp, "\t}\n");
        next = target;
        break;
      }
      case JSOP_DUP:
        if (ss->frags.empty()) return false;
        // The opcode is copied with the text, so the duplicate gets the same parentheses as the
        // first.
        push(ss, ss->frags.back().text, ss->frags.back().op);
        break;
      case JSOP_DUP2: {
        if (ss->frags.size() < 2) return false;
        // Copies, not references: push_back may reallocate the vector and leave references
        // dangling.
        Fragment x = ss->frags[ss->frags.size() - 2], y = ss->frags.back();
        ss->frags.push_back(x);
        ss->frags.push_back(y);
        break;
      }
      case JSOP_SETNAME:
      case JSOP_SETNAME2:
      case JSOP_SETARG:
      case JSOP_SETVAR: {
        std::string name;
        if (op == JSOP_SETARG || op == JSOP_SETVAR) {
          // Slot opcodes carry a number, and its name is found through the function object. If it
          // has none there, regeneration fails.
          if (!localName(jp, op == JSOP_SETARG, js_Get16(pc + 1), &name)) return false;
        } else {
          ScriptAtom* atom = getAtom(ss, pc);
          if (!atom) return false;
          name = atomText(atom);
        }
        b = popText(ss, op);
        // This form has the entry pushed by JSOP_BINDNAME beneath the value, which must go as
        // well.
        if (op == JSOP_SETNAME2) popText(ss, JSOP_NOP);
        // The preceding operator pushed just its right operand, so "x", the token "+" and "1" are
        // joined into x += 1 here.
        if (prevAssignOp) push(ss, name + " " + js_OpcodeTable[lastOp].token + "= " + b, op);
        else push(ss, std::string(noteType == SRC_VAR ? "var " : "") + name + " = " + b, op);
        break;
      }
      case JSOP_SETPROP: {
        ScriptAtom* atom = getAtom(ss, pc);
        if (!atom) return false;
        b = popText(ss, op);
        // The object is popped as the operand of a dot, so a looser expression gains parentheses,
        // as in (a + b).c.
        a = popText(ss, JSOP_GETPROP);
        if (prevAssignOp) push(ss, a + "." + atomText(atom) + " " + js_OpcodeTable[lastOp].token + "= " + b, op);
        else push(ss, a + "." + atomText(atom) + " = " + b, op);
        break;
      }
      case JSOP_SETELEM:
        c = popText(ss, op);
        // Brackets already delimit the index, so it is popped without a binding consumer. The
        // operands come off in reverse order: value, index, object.
        b = popText(ss, JSOP_NOP);
        a = popText(ss, JSOP_GETELEM);
        if (prevAssignOp) push(ss, a + "[" + b + "] " + js_OpcodeTable[lastOp].token + "= " + c, op);
        else push(ss, a + "[" + b + "] = " + c, op);
        break;
      case JSOP_GETPROP:
      case JSOP_IMPORTPROP:
      case JSOP_DELPROP: {
        ScriptAtom* atom = getAtom(ss, pc);
        if (!atom) return false;
        a = popText(ss, JSOP_GETPROP);
        if (op == JSOP_GETPROP) push(ss, a + "." + atomText(atom), op);
        else if (op == JSOP_DELPROP) push(ss, "delete " + a + "." + atomText(atom), op);
        else js_PrinterFormat(jp, "\timport %s.%s\n", a.c_str(), atomText(atom).c_str());
        break;
      }
      case JSOP_GETELEM:
      case JSOP_IMPORTELEM:
      case JSOP_DELELEM:
        b = popText(ss, JSOP_NOP);
        a = popText(ss, JSOP_GETELEM);
        if (op == JSOP_GETELEM) push(ss, a + "[" + b + "]", op);
        else if (op == JSOP_DELELEM) push(ss, "delete " + a + "[" + b + "]", op);
        else js_PrinterFormat(jp, "\timport %s[%s]\n", a.c_str(), b.c_str());
        break;
      case JSOP_IMPORTALL:
        a = popText(ss, JSOP_NOP);
        js_PrinterFormat(jp, "\timport %s.*\n", a.c_str());
        break;
      case JSOP_NAME:
      case JSOP_GETARG:
      case JSOP_GETVAR:
      case JSOP_DELNAME: {
        std::string name;
        if (op == JSOP_GETARG || op == JSOP_GETVAR) {
          if (!localName(jp, op == JSOP_GETARG, js_Get16(pc + 1), &name)) return false;
        } else {
          ScriptAtom* atom = getAtom(ss, pc);
          if (!atom) return false;
          name = atomText(atom);
        }
        if (op == JSOP_DELNAME) push(ss, "delete " + name, op);
        else push(ss, std::string(noteType == SRC_VAR ? "var " : "") + name, op);
        break;
      }
      case JSOP_NUMBER:
      case JSOP_STRING:
      case JSOP_OBJECT:
      case JSOP_CLOSURE: {
        ScriptAtom* atom = getAtom(ss, pc);
        if (!atom || !valueText(ss, js_AtomKey(atom), &a)) return false;
        push(ss, a, op);
        break;
      }
      case JSOP_UINT16: push(ss, std::to_string(js_Get16(pc + 1)), op); break;
      case JSOP_CALL:
      case JSOP_NEW: {
        unsigned argc = js_Get16(pc + 1);
        std::vector<std::string> args(argc);
        // Arguments come off last to first, so the array is filled from its end. For f(x, y) the
        // stack is "f", "", "x", "y": two arguments, then the placeholder, then the callee.
        for (unsigned i = argc; i-- > 0;) args[i] = popText(ss, JSOP_NOP);
        popText(ss, JSOP_NOP);
        a = popText(ss, op);
        std::string t = op == JSOP_NEW ? "new " + a + "(" : a + "(";
        for (unsigned i = 0; i < argc; ++i) {
          if (i) t += ", ";
          t += args[i];
        }
        t += ")";
        push(ss, t, op);
        break;
      }
      case JSOP_TYPEOF:
        a = popText(ss, op);
        push(ss, "typeof " + a, op);
        break;
      case JSOP_VOID:
        a = popText(ss, op);
        push(ss, "void " + a, op);
        break;
      case JSOP_INCNAME:
      case JSOP_DECNAME:
      case JSOP_NAMEINC:
      case JSOP_NAMEDEC:
      case JSOP_INCPROP:
      case JSOP_DECPROP:
      case JSOP_PROPINC:
      case JSOP_PROPDEC:
      case JSOP_INCELEM:
      case JSOP_DECELEM:
      case JSOP_ELEMINC:
      case JSOP_ELEMDEC:
      case JSOP_INCARG:
      case JSOP_DECARG:
      case JSOP_ARGINC:
      case JSOP_ARGDEC:
      case JSOP_INCVAR:
      case JSOP_DECVAR:
      case JSOP_VARINC:
      case JSOP_VARDEC: {
        uint32_t mode = cs->format & JOF_MODEMASK;
        std::string target;
        unsigned type = cs->format & JOF_TYPEMASK;
        // Slot types are tested before the mode, because such opcodes can also have name mode
        // while their operand is a slot number and not an atom index.
        if (type == JOF_QARG || type == JOF_QVAR) {
          if (!localName(jp, type == JOF_QARG, js_Get16(pc + 1), &target)) return false;
        } else if (mode == JOF_NAME) {
          ScriptAtom* atom = getAtom(ss, pc);
          if (!atom) return false;
          target = atomText(atom);
        } else if (mode == JOF_PROP) {
          ScriptAtom* atom = getAtom(ss, pc);
          if (!atom) return false;
          target = popText(ss, JSOP_GETPROP) + "." + atomText(atom);
        } else {
          b = popText(ss, JSOP_NOP);
          target = popText(ss, JSOP_GETELEM) + "[" + b + "]";
        }
        const char* sym = (cs->format & JOF_INC) ? "++" : "--";
        // The format bits choose the side: a post form gives i++, the others ++i.
        push(ss, (cs->format & JOF_POST) ? target + sym : sym + target, op);
        break;
      }
      case JSOP_OR:
      case JSOP_AND: {
        uint8_t* target = pc + js_GetJumpOffset(pc);
        if (target <= pc || target > end) return false;
        a = popText(ss, JSOP_NOP);
        // The right operand lies between this opcode and its jump target, which is the path taken
        // when the left side does not settle the result.
        if (!decompileExpr(ss, next, target - next, JSOP_NOP, &b)) return false;
        push(ss, a + (op == JSOP_OR ? " || " : " && ") + b, JSOP_NOP);
        next = target;
        break;
      }
      case JSOP_TABLESWITCH:
      case JSOP_LOOKUPSWITCH: {
        if (noteType != SRC_SWITCH) return false;
        // The note gives the length of the entire statement, counted from the switch opcode.
        // printSwitch regenerates the bodies, so next moves past all of them.
        ptrdiff_t switchLen = js_NoteOperand(sn, 0);
        if (pc + switchLen > end) return false;
        if (!printSwitch(ss, pc, switchLen)) return false;
        next = pc + switchLen;
        break;
      }
      case JSOP_NEW_EQ:
      case JSOP_NEW_NE: {
        b = popText(ss, op);
        a = popText(ss, op);
        // For versions 1 to 129 these opcodes print as == and !=, otherwise as === and !==.
        bool old = cx->version >= 1 && cx->version <= 129;
        char buf[8];
        std::snprintf(buf, sizeof buf, " %c%s ", op == JSOP_NEW_EQ ? '=' : '!', old ? "=" : "==");
        push(ss, a + buf + b, op);
        break;
      }
      case JSOP_IN:
      case JSOP_INSTANCEOF:
        b = popText(ss, op);
        a = popText(ss, op);
        push(ss, a + " " + cs->token + " " + b, op);
        break;
      case JSOP_EXPORTALL: js_PrinterFormat(jp, "\texport *\n"); break;
      case JSOP_EXPORTNAME: {
        ScriptAtom* atom = getAtom(ss, pc);
        if (!atom) return false;
        js_PrinterFormat(jp, "\texport %s\n", atomText(atom).c_str());
        break;
      }
      case JSOP_NEWINIT: {
        popText(ss, JSOP_NOP);
        a = popText(ss, JSOP_NOP);
        // The constructor's name tells the kind of literal: an initial O, as in Object, opens a
        // brace, and others a bracket.
        char bracket = (!a.empty() && a[0] == 'O') ? '{' : '[';
        if (next < end && *next == JSOP_DEFSHARP) {
          // A sharp definition right after is folded in, because its mark has to precede the
          // bracket, as in #1={. Its three bytes are then skipped.
          push(ss, "#" + std::to_string(js_Get16(next + 1)) + "=" + bracket, op);
          next += 3;
        } else {
          push(ss, std::string(1, bracket), op);
        }
        break;
      }
      case JSOP_INITPROP: {
        ScriptAtom* atom = getAtom(ss, pc);
        if (!atom) return false;
        b = popText(ss, JSOP_NOP);
        a = popText(ss, JSOP_NOP);
        // Text still ending in its opening bracket has no members yet, so no comma is due: "{"
        // grows to "{a:1" and then to "{a:1, b:2".
        bool more = !a.empty() && a.back() != '{' && a.back() != '[';
        std::string key = atomText(atom);
        if (!plainIdentifier(key)) {
          ScriptString* ks = js_AtomString(atom);
          key.clear();
          quoteInto(key, ks->chars, ks->length, '"');
        }
        push(ss, a + (more ? ", " : "") + key + ":" + b, JSOP_NEWINIT);
        break;
      }
      case JSOP_INITELEM: {
        b = popText(ss, JSOP_NOP);
        std::string index = popText(ss, JSOP_NOP);
        a = popText(ss, JSOP_NOP);
        bool more = !a.empty() && a.back() != '{' && a.back() != '[';
        // With the note, the index is printed before the value. Without it, a first element whose
        // index is not 0 still gets a comma ahead of it, so index 1 with value 7 gives "[, 7".
        if (noteType == SRC_LABEL) push(ss, a + (more ? ", " : "") + index + ":" + b, JSOP_NEWINIT);
        else push(ss, a + ((more || index != "0") ? ", " : "") + b, JSOP_NEWINIT);
        break;
      }
      case JSOP_ENDINIT: {
        a = popText(ss, JSOP_NOP);
        // The first bracket is the literal's own, since nested literals come later. It is searched
        // for because a sharp mark may stand in front.
        size_t i = a.find_first_of("{[");
        char close = (i != std::string::npos && a[i] == '{') ? '}' : ']';
        push(ss, a + (noteType == SRC_COMMA ? ", " : "") + close, JSOP_NEWINIT);
        break;
      }
      case JSOP_DEFSHARP:
        a = popText(ss, JSOP_NOP);
        push(ss, "#" + std::to_string(js_Get16(pc + 1)) + "=" + a, op);
        break;
      case JSOP_USESHARP: push(ss, "#" + std::to_string(js_Get16(pc + 1)) + "#", op); break;
      case JSOP_POP2:
        popText(ss, JSOP_NOP);
        popText(ss, JSOP_NOP);
        break;
      default: break;
    }
    lastOp = op;
    lastPc = pc;
    pc = next;
    continue;

  forloop : {
    // The three operands are offsets from top, the instruction after the annotated one. With 8, 30
    // and 40 the condition covers 0 to 8, its jump 8 to 11, the body 11 to 30, the update 30 to
    // 39, its pop is at 39 and the closing jump at 40.
    ptrdiff_t condLen = js_NoteOperand(sn, 0);
    ptrdiff_t updateOff = js_NoteOperand(sn, 1);
    ptrdiff_t gotoOff = js_NoteOperand(sn, 2);
    uint8_t* top = next;
    uint8_t* gotoPc = top + gotoOff;
    // The closing jump must lead back to top; otherwise the note does not describe this code.
    if (gotoPc + 3 > end || *gotoPc != JSOP_GOTO || gotoPc + js_GetJumpOffset(gotoPc) != top) return false;
    // Entered from a pop, the initialiser is the text on the stack; entered from a no-op, there is
    // none.
    std::string init = op == JSOP_POP ? popText(ss, JSOP_NOP) : std::string();
    std::string text = indentText(jp) + "for (" + init + ";";
    uint8_t* body = top;
    if (condLen && top[condLen] == JSOP_IFEQ) {
      if (!decompileExpr(ss, top, condLen, JSOP_NOP, &a)) return false;
      text += " " + a;
      body = top + condLen + 3;
    }
    text += ";";
    // When the update offset lands on the closing jump, the loop has no update clause.
    if (top[updateOff] != JSOP_GOTO) {
      if (!decompileExpr(ss, top + updateOff, gotoOff - updateOff - 1, JSOP_NOP, &b)) return false;
      text += " " + b;
    }
    text += ") {\n";
    // Printed as is and not as a format, because the clauses may contain percent signs.
    js_PrinterPuts(jp, text.c_str());
    if (!decompileBlock(ss, body, top + updateOff - body, 4)) return false;
    js_PrinterFormat(jp, "\t}\n");
    lastOp = op;
    lastPc = pc;
    pc = gotoPc + 3;
  }
  }
  return true;
}

// Prints a function with its header and body. The pretty form adds line breaks and indentation
// around it for use as a statement; the other form suits an expression.
bool regenerateFunctionInto(ScriptPrinter* jp, ScriptFunction* fun, bool pretty) {
  if (pretty) {
    js_PrinterPuts(jp, "\n");
    js_PrinterFormat(jp, "\t");
  }
  std::string head = "function ";
  if (fun->atom) head += atomText(fun->atom);
  head += "(";
  // A copy aimed at the function being printed resolves its parameter names without disturbing jp.
  // The list stops at the first argument that has no name.
  ScriptPrinter probe = *jp;
  probe.funobj = fun->object;
  for (unsigned i = 0; i < fun->nargs; ++i) {
    std::string name;
    if (!localName(&probe, true, i, &name)) break;
    if (i) head += ", ";
    head += name;
  }
  head += ") {\n";
  js_PrinterPuts(jp, head.c_str());
  jp->indent += 4;
  bool ok = true;
  // A function with a native call or without a script has no bytecode to walk.
  if (fun->call || !fun->script) {
    js_PrinterFormat(jp, "\t[native code]\n");
  } else {
    ScriptObject* savedObj = jp->funobj;
    ScriptCode* savedScript = jp->script;
    // Slots in the body refer to this function, so its object is in force while the body is
    // printed and the outer one returns afterwards, on failure too.
    jp->funobj = fun->object;
    ok = js_RegenerateScript(jp, fun->script);
    jp->funobj = savedObj;
    jp->script = savedScript;
  }
  jp->indent -= 4;
  js_PrinterFormat(jp, "\t}");
  if (pretty) js_PrinterPuts(jp, "\n");
  return ok;
}

}  // namespace

// Works on a fresh stack, so regenerations may nest. Statements write their own output; if the
// range was an expression, its text is left on the stack and the bottom fragment is printed at the
// end.
bool js_RegenerateRange(ScriptPrinter* jp, ScriptCode* script, uint8_t* pc, ptrdiff_t len) {
  ScriptCode* saved = jp->script;
  jp->script = script;
  TextStack ss{jp, {}};
  bool ok = decompile(&ss, pc, len);
  if (ok && !ss.frags.empty()) js_PrinterPuts(jp, ss.frags.front().text.c_str());
  jp->script = saved;
  return ok;
}

bool js_RegenerateScript(ScriptPrinter* jp, ScriptCode* script) {
  return js_RegenerateRange(jp, script, script->code, ptrdiff_t(script->length));
}

bool js_RegenerateFunction(ScriptPrinter* jp, ScriptFunction* fun, bool pretty) {
  return regenerateFunctionInto(jp, fun, pretty);
}

// Finds the instruction that pushed v in the current frame and returns the source text of that
// expression. Where this cannot be done, the result is the fallback or, without one, v converted
// to a string.
ScriptString* js_DecompileValueGenerator(ScriptContext* cx, ScriptValue v, ScriptString* fallback) {
  auto fallbackText = [&]() -> ScriptString* {
    if (fallback) return fallback;
    // With no reporter installed, an error during the conversion is not reported; the previous
    // reporter is put back straight after.
    ScriptErrorReporter older = js_InstallErrorReporter(cx, nullptr);
    ScriptString* s = js_ConvertToString(cx, v);
    js_InstallErrorReporter(cx, older);
    return s;
  };
  ScriptStackFrame* fp = cx->fp;
  if (!fp || !fp->script || !fp->sp) return fallbackText();
  ScriptCode* script = fp->script;
  ScriptValue* base;
  ptrdiff_t depth;
  if (!js_FrameOperandStack(fp, &base, &depth) || depth == 0) return fallbackText();
  uint8_t* pc = nullptr;
  // The value may be at the stack pointer or just below it, so both slots are tried, within the
  // bounds of the operand stack.
  for (ScriptValue* s : {fp->sp, fp->sp - 1}) {
    if (s >= base && s < base + depth && *s == v) {
      // The address of the generating instruction is kept depth slots below the value. With depth
      // 8, the value in base[2] has its address in base[-6]. An address outside this script is
      // replaced by the frame's current pc.
      auto* gen = reinterpret_cast<uint8_t*>(s[-depth]);
      pc = (gen >= script->code && gen < script->code + script->length) ? gen : fp->pc;
      break;
    }
  }
  if (!pc || js_FusedBaseOp(*pc) >= JSOP_LIMIT) return fallbackText();
  unsigned op = js_FusedBaseOp(*pc);
  const ScriptOpcodeInfo& cs = js_OpcodeTable[op];
  uint32_t mode = cs.format & JOF_MODEMASK;
  uint8_t* begin;
  // A name needs no operands and so starts at its own instruction. Property and element forms
  // begin earlier, and the SRC_PCBASE operand says how many bytes back; without that note the
  // start is unknown.
  if (mode == JOF_NAME) {
    begin = pc;
  } else {
    uint8_t* sn = js_FindNoteAt(script, pc);
    if (!mode || !sn || js_NoteType(sn) != SRC_PCBASE) return fallbackText();
    begin = pc - js_NoteOperand(sn, 0);
  }
  ptrdiff_t len = pc + js_InstructionLength(pc) - begin;
  if (begin < script->code || len <= 0) return fallbackText();
  // The opcode may be changed below, so this is done on a copy and the running script keeps its
  // bytecode.
  std::vector<uint8_t> copy(begin, begin + len);
  uint8_t* cpc = copy.data() + (pc - begin);
  // Stores, deletes, increments and imports become the matching read, so that a.b = 5 is reported
  // as a.b and not as the whole statement. The variants ending in 2 are chosen for stores, as they
  // drop the assigned value first.
  if (cs.format & (JOF_SET | JOF_DEL | JOF_INC | JOF_DEC | JOF_IMPORT)) {
    unsigned type = cs.format & JOF_TYPEMASK;
    if (mode == JOF_NAME) *cpc = type == JOF_QARG ? JSOP_GETARG : type == JOF_QVAR ? JSOP_GETVAR : JSOP_NAME;
    else if (mode == JOF_PROP) *cpc = (cs.format & JOF_SET) ? JSOP_GETPROP2 : JSOP_GETPROP;
    else *cpc = (cs.format & JOF_SET) ? JSOP_GETELEM2 : JSOP_GETELEM;
  }
  // Regenerate the copy against the script's notes and atoms.
  ScriptCode tmp = *script;
  // The patched bytes are laid over a full copy at the same offset, so note lookups by position
  // still match. The temporary script points into this vector and must not outlive it.
  std::vector<uint8_t> whole(script->code, script->code + script->length);
  std::copy(copy.begin(), copy.end(), whole.begin() + (begin - script->code));
  tmp.code = whole.data();
  ScriptPrinter* jp = js_NewSourcePrinter(cx, "js_DecompileValueGenerator", 0);
  if (!jp) return nullptr;
  bool ok = js_RegenerateRange(jp, &tmp, tmp.code + (begin - script->code), len);
  ScriptString* s = ok ? js_TakePrinterText(jp) : nullptr;
  js_FreeSourcePrinter(jp);
  // A failed regeneration and an empty text are treated alike.
  if (!s || s->length == 0) return fallbackText();
  return s;
}
