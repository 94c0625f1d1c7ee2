// Compound strings of text in a charset. Apart from the other widget text
// helpers, so that only their users link the font machinery.
#include <cstdlib>
#include <cstring>

#include <Xm/Xm.h>

#include "runtime/frontend/fecharset.h"
#include "runtime/viewcontext.h"
#include "xview/xvfont.h"
#include "xview/xvtext.h"

// Builds a Motif compound string from text in a charset, with a matching font list on request.
// Some charsets go first through the pseudo-font; if that gives no string, or for other charsets,
// the text is converted to the locale's charset and tagged with the default tag. The caller owns
// both the string and the list.
XmString fe_XmStringForCharset(const char* text, int charset, XtPointer font, XmFontType fontType,
                               XmFontList* fontList) {
  if (fontList) *fontList = nullptr;
  if (!text) text = "";
  int index = charset & 0xff;
  // For these indexes the font must be a fe_CompositeFont, whatever fontType says.
  if (font && (index == 32 || index == 34 || index == 35)) {
    XmFontList pseudoList = nullptr;
    XmString s =
        fe_PseudoXmString(static_cast<fe_CompositeFont*>(font), text, static_cast<int>(strlen(text)), &pseudoList);
    if (s) {
      if (fontList) *fontList = pseudoList;
      else if (pseudoList) XmFontListFree(pseudoList);
      return s;
    }
  }
  char* plain = const_cast<char*>(text);
  char* local = fe_TextToLocale(charset, plain);
  XmString s = XmStringCreate(local, const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  if (local != plain) free(local);
  if (font && fontList) {
    XmFontListEntry entry = XmFontListEntryCreate(const_cast<char*>(XmFONTLIST_DEFAULT_TAG), fontType, font);
    *fontList = XmFontListAppendEntry(nullptr, entry);
    // The list holds its own copy of the entry.
    XmFontListEntryFree(&entry);
  }
  return s;
}

XmString fe_XmStringFromText(const char* text) {
  // With a null font the pseudo-font branch is never entered and the font type goes unused.
  return fe_XmStringForCharset(text, FE_DocCharsetOf(nullptr) & ~0x800, nullptr, XmFONT_IS_FONT, nullptr);
}
