// The style-sheet translator: sheets and the script lines they become.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "docscript/cssxlate.h"

namespace {

// Returns the script, or the marker "<failed>" when the translator returns false. A null output
// counts as an empty script, so a sheet that yields nothing and one that fails stay
// distinguishable.
std::string Translate(const std::string& css) {
  char* out = nullptr;
  int32_t length = 0;
  if (!CSS_TranslateStyleSheet(css.data(), static_cast<int32_t>(css.size()), &out, &length)) return "<failed>";
  std::string s = out ? out : "";
  if (out) {
    // The reported length includes the terminating NUL. As s ends at the first NUL, this also
    // catches one inside the output.
    EXPECT_EQ(length, static_cast<int32_t>(s.size() + 1));
  }
  free(out);
  return s;
}

// A selector group repeats its declarations for each selector, so H1 and .note give two lines
// apiece. The font shorthand becomes six, with style and variant filled in as "normal" and
// 12pt/14pt split into size and line height. With the fontdef line that makes eleven.
TEST(CssTranslate, WorkedExampleGivesItsElevenLines) {
  EXPECT_EQ(Translate("@fontdef url(f.pfr);\nH1, .note { color: red; margin: 1em 2em }\n"
                      "UL LI { font: bold 12pt/14pt serif }\n"),
            "document.write('<LINK REL=fontdef SRC=f.pfr>');\n"
            "document.tags.H1.color = \"red\"\n"
            "document.tags.H1.margins(\"1em\", \"2em\")\n"
            "document.classes.note.all.color = \"red\"\n"
            "document.classes.note.all.margins(\"1em\", \"2em\")\n"
            "contextual(document.tags.UL, document.tags.LI).fontStyle = \"normal\"\n"
            "contextual(document.tags.UL, document.tags.LI).fontVariant = \"normal\"\n"
            "contextual(document.tags.UL, document.tags.LI).fontWeight = \"bold\"\n"
            "contextual(document.tags.UL, document.tags.LI).fontSize = \"12pt\"\n"
            "contextual(document.tags.UL, document.tags.LI).lineHeight = \"14pt\"\n"
            "contextual(document.tags.UL, document.tags.LI).fontFamily = \"serif\"\n");
}

// An empty script expects success without output; "<failed>" expects the translator to refuse the
// sheet.
struct Case {
  const char* css;
  const char* script;
};

// Many rows pair a bad part with a good one to show how much is lost. "#1a" costs its whole
// ruleset and H3 survives, whereas "red red" costs one declaration and the color after it remains.
// An @import that follows a ruleset gives no line. The background and list-style rows show a
// shorthand also writing the properties it did not mention.
const Case kCases[] = {
    {"P { }", ""},
    {"P { ; ; }", ""},
    {"A:link { color: blue }", "document.tags.A.linkColor = \"blue\"\n"},
    {":visited { color: red }", "document.tags.A.visitedColor = \"red\"\n"},
    {"A:active { color: red }", ""},
    {"P:first-line { color: red }", ""},
    {"* { color: red }", ""},
    {".for { color: red }", "document.classes._for.all.color = \"red\"\n"},
    {"h1 { color: red }", "document.tags.H1.color = \"red\"\n"},
    {"P.x { float: left }", "document.classes.x.P.align = \"left\"\n"},
    {"#a1 { text-align: center }", "document.ids.a1.textAlign = \"center\"\n"},
    {"#1a { color: red } H3 { color: red }", "document.tags.H3.color = \"red\"\n"},
    {"P { font-family: \"Times New Roman\", serif }",
     "document.tags.P.fontFamily = \"\\\"Times New Roman\\\",serif\"\n"},
    {"P { font-size: 12 } H2 { color: blue }", "document.tags.H2.color = \"blue\"\n"},
    {"P { background: red red; color: blue }", "document.tags.P.color = \"blue\"\n"},
    {"P { background: url( \"a.gif\" ) no-repeat }",
     "document.tags.P.backgroundColor = \"transparent\"\n"
     "document.tags.P.backgroundImage = \"url(a.gif)\"\n"
     "document.tags.P.backgroundRepeat = \"no-repeat\"\n"
     "document.tags.P.backgroundAttachment = \"scroll\"\n"
     "document.tags.P.backgroundPosition = \"0% 0%\"\n"},
    {"@media print { P { color: red } } H2 { color: blue }", "document.tags.H2.color = \"blue\"\n"},
    {"@import \"x.css\"; P { margin-left: -2px }",
     "document.write('<LINK REL=stylesheet HREF=x.css>');\ndocument.tags.P.marginLeft = \"-2px\"\n"},
    {"P { color: red } @import url(late.css);", "document.tags.P.color = \"red\"\n"},
    {"LI { list-style: none }",
     "document.tags.LI.listStyleType = \"none\"\ndocument.tags.LI.listStyleImage = \"none\"\n"
     "document.tags.LI.listStylePosition = \"outside\"\n"},
    {"P { border: thick double #f00 }",
     "document.tags.P.borderWidths(\"thick\")\ndocument.tags.P.borderStyle = \"double\"\n"
     "document.tags.P.borderColor = \"#f00\"\n"},
    {"P { padding: 1px 2px 3px }", "document.tags.P.paddings(\"1px\", \"2px\", \"3px\")\n"},
    {"<!-- P { color: red } -->", "document.tags.P.color = \"red\"\n"},
    {"P /* note */ { color: rgb(1, 2, 3) !important }", "document.tags.P.color = \"rgb(1, 2, 3)\"\n"},
    {"P { width: 10px", "<failed>"},  // an error still open at the end
    {"P { line-height: 2 }", "document.tags.P.lineHeight = \"2\"\n"},
    {"DIV P { display: none }", "contextual(document.tags.DIV, document.tags.P).display = \"none\"\n"},
};

TEST(CssTranslate, SelectorsDeclarationsAndErrors) {
  // The sheet is printed on a mismatch, since the loop gives no other hint of which row failed.
  for (const Case& c : kCases) EXPECT_EQ(Translate(c.css), c.script) << c.css;
}

// The expected result is failure of the whole sheet, as for the unclosed width row in kCases.
TEST(CssTranslate, LengthAtTheVeryEndIsNoLength) {
  // "2px" is the last text: no character follows, so it is a number and a
  // word, which the value still takes as two terms.
  EXPECT_EQ(Translate("P { margin-top: 2px"), "<failed>");
}

// NUL bytes (found by fuzzing inside url() and strings) are dropped: the
// translation stays whole text, as long as its length says.
TEST(CssTranslate, NulBytesNeverReachTheScript) {
  // The size has to be given: built from the literal alone, the string would end at the first NUL,
  // after "r". Recount the 50 bytes when changing the text.
  std::string css = std::string("H1 { color: r\0ed } P { background: url(a\0\0b.png) }", 50);
  // The length check inside Translate matters here, because a NUL in the output would leave the
  // string shorter than the reported length.
  std::string out = Translate(css);
  EXPECT_EQ(out.find('\0'), std::string::npos);
  // Dropping the NUL joins the pieces around it, so "r", NUL, "ed" is read as the one word "red".
  EXPECT_NE(out.find("document.tags.H1.color = \"red\"\n"), std::string::npos) << out;
  // A sheet of nothing but NULs succeeds with no output, like the empty sheet.
  EXPECT_EQ(Translate(std::string("\0\0", 2)), "");
}

// A token of 20000 characters spoils the ruleset it stands in, and translation resumes with the
// next one.
TEST(CssTranslate, OverlongTokenLosesItsRulesetOnly) {
  std::string css = "P { font-family: \"" + std::string(20000, 'x') + "\" } H4 { color: red }";
  EXPECT_EQ(Translate(css), "document.tags.H4.color = \"red\"\n");
  // An overlong comment stands before a ruleset rather than inside one, and it is the ruleset
  // after it that is lost: H5 gives no line, H6 does.
  std::string comment = "/*" + std::string(20000, 'c') + "*/ H5 { color: red } H6 { color: blue }";
  EXPECT_EQ(Translate(comment), "document.tags.H6.color = \"blue\"\n");
  EXPECT_EQ(Translate(""), "");
}

// The flag selects tag mode, which turns "h1" into "H1". A reserved word or a leading digit gets
// an underscore in front, and a dash becomes one. "forx" shows that a reserved word must match in
// full. The ".for" row of kCases shows the same renaming in a whole sheet.
TEST(CssIdentifiers, TagModeReservedWordsDigitsAndDashes) {
  struct Id {
    const char* name;
    bool tag;
    const char* out;
  } ids[] = {{"h1", true, "H1"},    {"for", false, "_for"},   {"forx", false, "forx"},         {"1a", false, "_1a"},
             {"a-b", false, "a_b"}, {"with", false, "_with"}, {"abstract", false, "_abstract"}};
  for (const Id& i : ids) {
    // Each call returns a new string that the caller frees.
    char* s = CSS_ScriptIdentifier(i.name, i.tag);
    EXPECT_STREQ(s, i.out) << i.name;
    free(s);
  }
}

}  // namespace
