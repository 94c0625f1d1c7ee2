// Tag dispatch: the one switch through which every tag record reaches
// layout. Before the switch pending text becomes an element and the layout
// lock is taken; tags whose handlers belong to later parts of layout pass
// through the steps before and after the switch only.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "docscript/lkscript.h"
#include "docscript/stystack.h"
#include "layout/lointernal.h"
#include "layout/lotable.h"
#include "net/netheader.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

namespace {

// Pushes a changed copy of the top style under the tag's type, which the end tag must pass to
// PopStyle. The copy drops feFont and next, since these belong to the record it was copied from.
// Without a top style nothing is pushed.
template <typename Change>
void PushStyle(LO_DocState* state, int32_t type, Change change) {
  LO_TextStyle* top = LO_TopTextStyle(state);
  if (!top) return;
  LO_TextStyle t = *top;
  t.feFont = nullptr;
  t.next = nullptr;
  change(t);
  LO_AttrStackPush(state, type, LO_InternTextStyle(state, &t));
}

void PopStyle(LO_DocState* state, int32_t type) { LO_AttrStackPop(state, type); }

void EndLine(ViewContext* context, LO_DocState* state) { LO_SeparateBlock(context, state, 0, 1); }

// The value is the caller's to free, and null when the attribute is not there.
char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

// Without ALIGN nothing is pushed, which is why PopAlignOf has to look at the type on top before
// it pops.
void PushAlignParam(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (char* align = Param(context, tag, "align")) {
    LO_AlignStackPush(state, tag->type, LO_ParseParagraphAlign(align));
    free(align);
  }
}

// Pops just an entry this tag type pushed. A heading without ALIGN inside a CENTER leaves the
// CENTER entry in place when it ends.
void PopAlignOf(LO_DocState* state, int32_t type) {
  if (state->alignStack && state->alignStack->tagType == type) free(LO_AlignStackPop(state));
}

bool DocumentFontsAllowed() {
  int32_t v = 1;
  // A preference that cannot be read counts as allowed.
  if (PREF_ReadInt("browser.use_document_fonts", &v) != 0) return true;
  return v != 0;
}

// The start tag turns text collection to the title, the end tag hands over what was collected.
// Closing the paragraph marks content as started, so both page flags are saved and put back: a
// title does not count as content.
void LayoutTitle(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  uint8_t before = page->beforeContent, started = page->contentStarted;
  LO_CloseOpenParagraph(context, state, tag);
  if (tag->isEnd) {
    if (state->collectingType == P_TITLE) {
      LO_CollapseWhitespace(state->pendingText, state->pendingLength);
      // The first title of a state of kind 0 wins; later ones are collected and dropped.
      if (state->kind == 0 && !page->titleSet && context->ops) {
        char* text = state->pendingText;
        LO_TextStyle* style = LO_TopTextStyle(state);
        if (context->ops->adjustTextForDisplay)
          text = context->ops->adjustTextForDisplay(context, style ? style->charset : 0, text);
        if (context->ops->setDocumentTitle) context->ops->setDocumentTitle(context, text ? text : state->pendingText);
        // The adjusted text may be the same buffer, a new one or null. A new one is freed here,
        // while pendingText stays with the state.
        if (text && text != state->pendingText) free(text);
        page->titleSet = 1;
      }
      // Emptying the buffer keeps the title's text from being laid out as page text.
      state->pendingLength = 0;
      state->pendingText[0] = 0;
      state->collectingType = -1;
    }
  } else {
    // LO_PrepareTag does not flush for a title outside the editor, so text pending from before it
    // must become an element here, ahead of the reset of the length.
    LO_FlushPending(context, state);
    state->pendingLength = 0;
    state->collectingType = P_TITLE;
  }
  page->beforeContent = before;
  page->contentStarted = started;
}

void LayoutFont(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  if (tag->isEnd) {
    PopStyle(state, P_FONT);
    return;
  }
  const char* const names[] = {"size", "point-size", "font-weight", "face", "color"};
  char* values[5] = {};
  PARSE_SelectedAttributes(tag, names, 5, values, context->charset.docCharset & 0x7FF);
  uint8_t rgb[3];
  bool colored = values[4] && LO_ParseColorString(values[4], &rgb[0], &rgb[1], &rgb[2]);
  bool any = PARSE_TagHasAttributes(tag);
  const char* face = nullptr;
  // The style keeps the pointer after the attribute values are freed below, so it must point to
  // the interned name and not into values.
  if (values[3] && DocumentFontsAllowed()) face = LO_InternFontFace(context, state, values[3]);
  PushStyle(state, P_FONT, [&](LO_TextStyle& t) {
    // A FONT tag with no attributes at all goes back to the base size. SIZE is relative to the
    // base font size too, not to the size in force, unlike BIG and SMALL.
    if (!any) t.size = static_cast<int16_t>(state->baseFontSize);
    if (values[0]) t.size = static_cast<int16_t>(LO_RelativeFontSize(state->baseFontSize, values[0]));
    if (values[1]) t.pointSize = LO_RelativePointSize(12, values[1]);
    // The integer division drops the weight to a full hundred: 650 becomes 600.
    if (values[2]) t.fontWeight = static_cast<uint16_t>(LO_RelativeSize(400, values[2], 100, 900) / 100 * 100);
    if (face) t.fontFace = face;
    if (colored) memcpy(t.fgColor, rgb, 3);
  });
  for (char* v : values) free(v);
}

// Changes the base size and the bottom entry of the style stack, so text outside other styles
// takes the new size while entries above keep theirs. Without SIZE the base returns to 3.
void LayoutBaseFont(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  char* size = Param(context, tag, "size");
  state->baseFontSize = size ? LO_RelativeFontSize(state->baseFontSize, size) : 3;
  free(size);
  LO_AttrEntry* bottom = state->attrStack;
  while (bottom && bottom->next) bottom = bottom->next;
  if (!bottom || !bottom->style) return;
  // When the bottom entry is also the top one, pending text was taken under it and must become an
  // element before the style changes. LO_PrepareTag leaves BASEFONT unflushed outside the editor.
  if (bottom == state->attrStack) LO_FlushPending(context, state);
  LO_TextStyle t = *bottom->style;
  t.size = static_cast<int16_t>(state->baseFontSize);
  if (LO_TextStyle* s = LO_InternTextStyle(state, &t)) bottom->style = s;
}

// The start tag sets the mode, column count and style, and the end tag puts them back. preMode is
// 1 by default, 2 with WRAP and 3 with COLS, which wins over WRAP because it is read later.
void LayoutPre(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  const ViewContextOps* ops = context->ops;
  if (tag->isEnd) {
    LO_CloseOpenParagraph(context, state, tag);
    PopStyle(state, tag->type);
    state->preColumns = 0;
    state->preMode = 0;
    state->markupInterpreted = 1;
    LO_SeparateBlock(context, state, 0, 2);
    if (ops && ops->endPreformatted) ops->endPreformatted(context);
    return;
  }
  LO_CloseOpenParagraph(context, state, tag);
  LO_SeparateBlock(context, state, 0, 2);
  // From here on tags in the text are not taken as markup; the end tag's branch turns that back
  // on.
  if (tag->type == P_PLAIN_TEXT || tag->type == P_PLAIN_PIECE) state->markupInterpreted = 0;
  state->preMode = 1;
  if (ops && ops->beginPreformatted) ops->beginPreformatted(context);
  bool variable = false;
  if (tag->type == P_PREFORMAT) {
    const char* const names[] = {"wrap", "cols", "tabstop", "variable"};
    char* v[4] = {};
    for (int i = 0; i < 4; ++i) v[i] = Param(context, tag, names[i]);
    if (v[0]) state->preMode = 2;
    if (v[1]) {
      state->preMode = 3;
      int32_t cols = static_cast<int32_t>(strtol(v[1], nullptr, 10));
      state->preColumns = cols < 0 ? 0 : cols;
    }
    if (v[2]) {
      int32_t tab = static_cast<int32_t>(strtol(v[2], nullptr, 10));
      // A TABSTOP below 1, or one that is not a number, gives 8.
      state->tabWidth = tab < 1 ? 8 : tab;
    }
    variable = v[3] != nullptr;
    for (char* s : v) free(s);
  }
  if (tag->type == P_LISTING_TEXT) {
    PushStyle(state, tag->type, [](LO_TextStyle& t) {
      t.fontMask |= LO_FONT_FIXED;
      t.size = 2;
    });
  } else if (!variable) {
    PushStyle(state, tag->type, [](LO_TextStyle& t) { t.fontMask |= LO_FONT_FIXED; });
  } else {
    // VARIABLE keeps the font as it is, but an unchanged style is still pushed so that the end tag
    // has an entry of its own to pop.
    PushStyle(state, tag->type, [](LO_TextStyle&) {});
  }
}

void LayoutBase(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  if (char* href = Param(context, tag, "href")) {
    LO_CleanAddress(href, static_cast<int32_t>(strlen(href)));
    // The new address is resolved against the old base before that is freed. The page then owns
    // either the resolved string or, when there is no old base or resolving gives null, href
    // itself.
    char* absolute = page->baseAddress ? NET_ResolveAgainstBase(page->baseAddress, href) : nullptr;
    free(page->baseAddress);
    page->baseAddress = absolute ? absolute : href;
    if (absolute) free(href);
  }
  if (char* target = Param(context, tag, "target")) {
    LO_CleanAddress(target, static_cast<int32_t>(strlen(target)));
    free(page->defaultTarget);
    // The previous target goes even when the new one is refused, so a refused name leaves the page
    // without a default target.
    page->defaultTarget = nullptr;
    if (LO_IsNameStart(target)) page->defaultTarget = target;
    else free(target);
  }
}

void LayoutMeta(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  if (!page->url) return;
  char* rel = Param(context, tag, "rel");
  char* src = rel ? Param(context, tag, "src") : nullptr;
  if (rel && src) {
    // Other REL values have no slot and are ignored. An icon already set is replaced only once the
    // new address has been resolved.
    char** slot = strcasecmp(rel, "SMALL_BOOKMARK_ICON") == 0   ? &page->smallIcon
                  : strcasecmp(rel, "LARGE_BOOKMARK_ICON") == 0 ? &page->largeIcon
                                                                : nullptr;
    if (slot) {
      LO_CleanAddress(src, static_cast<int32_t>(strlen(src)));
      char* absolute = NET_ResolveAgainstBase(page->baseAddress, src);
      if (absolute) {
        free(*slot);
        *slot = absolute;
      }
    }
  }
  free(rel);
  free(src);
  char* equiv = Param(context, tag, "http-equiv");
  char* content = equiv ? Param(context, tag, "content") : nullptr;
  if (equiv && content) {
    // Applied as if the server had sent it: Refresh, Set-Cookie, ...
    size_t n = strlen(equiv);
    // Room for the name, the colon and the terminator: "Refresh" is passed on as "Refresh:".
    if (char* name = static_cast<char*>(malloc(n + 2))) {
      memcpy(name, equiv, n);
      name[n] = ':';
      name[n + 1] = 0;
      NET_ApplyHeaderLine(static_cast<OutputFormat>(1), context, page->url, name, content);
      free(name);
    }
  }
  free(equiv);
  free(content);
  if (context->charset.relayoutState == 2) context->charset.relayoutState = 3;
}

// Before content starts, remembers the name of the first unknown element and forgets it at the
// matching end tag. Other unknown start tags in between do not replace it. Names starting with '!'
// are passed over.
void LayoutUnknown(LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  if (!page->beforeContent || !tag->text || tag->text[0] == '!') return;
  int32_t n = 0;
  while (n < tag->textLength && tag->text[n] != '>' && tag->text[n] != ' ' &&
         !(tag->text[n] >= '\t' && tag->text[n] <= '\r'))
    ++n;
  if (!tag->isEnd) {
    // Comparing the lengths as well keeps a name that is just the beginning of the remembered one
    // from ending it.
    if (!page->skippedName) page->skippedName = strndup(tag->text, static_cast<size_t>(n));
  } else if (page->skippedName && strlen(page->skippedName) == static_cast<size_t>(n) &&
             strncasecmp(page->skippedName, tag->text, static_cast<size_t>(n)) == 0) {
    free(page->skippedName);
    page->skippedName = nullptr;
  }
}

void ResetDocState(ViewContext* context, LO_DocState* state) {
  // Flushed first, while the styles and alignment the pending content was taken under are still in
  // place.
  LO_FlushDocState(context, state);
  state->collectingType = -1;
  state->wrapAllowed = 1;
  state->markupInterpreted = 1;
  state->preMode = 0;
  state->preColumns = 0;
  state->inParagraph = 0;
  while (state->alignStack) free(LO_AlignStackPop(state));
  LO_AttrStackReset(context, state);
  state->baseFontSize = 3;
  state->activeAnchor = nullptr;
  state->kind = 0;
  state->deferAlign = 0;
}

}  // namespace

// LO_LayoutTag relies on this answer twice: end tags of these types pop no style level, and a
// level their start tag pushed is popped right after the switch. A type missing here would keep
// its level until some end tag popped it.
bool LO_TagHasNoEnd(int type) {
  switch (type) {
    case P_ISINDEX:
    case P_BASE:
    case P_IMAGE:
    case P_LIST_ITEM:
    case P_DESC_TITLE:
    case P_DESC_TEXT:
    case P_INPUT:
    case P_OPTION:
    case P_HRULE:
    case P_LINEBREAK:
    case P_WORDBREAK:
    case P_BASEFONT:
    case P_NEW_IMAGE:
    case P_EMBED:
    case P_META:
    case P_COLORMAP:
    case P_HYPE:
    case P_JAVA_APPLET:
    case P_PARAM:
    case P_AREA:
    case P_KEYGEN:
    case P_SPACER:
    case P_ZQDT: return true;
    default: return false;
  }
}

// Marks content as started even when no paragraph is open. With one open, it pops the paragraph's
// style level, then ends the line and drops the alignment the paragraph pushed.
void LO_CloseOpenParagraph(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_ContentStarts(state);
  if (!state->inParagraph) return;
  // The paragraph's style level ends with it (a P end tag pops its own).
  STY_Stack* stack = state->page->styleStack;
  if (stack && stack->Depth() && tag && !(tag->type == P_PARAGRAPH && tag->isEnd)) {
    int32_t depth = -1;
    // Searches from the innermost level outwards for the open paragraph. When the tag is itself a
    // P start tag, depth 0 is skipped: LO_LayoutTag may already have pushed the new paragraph's
    // level there, and it must survive.
    for (int32_t d = 0; d < stack->Depth(); ++d)
      if (strcasecmp(stack->TagAtDepth(d)->tag.c_str(), "P") == 0 &&
          !(d == 0 && !tag->isEnd && tag->type == P_PARAGRAPH)) {
        depth = d;
        break;
      }
    if (depth < 0 && tag->isEnd) depth = 0;
    // A paragraph laid out as a box ends with its own end tag: its state
    // is the one the caller goes on in.
    bool box = false;
    if (STY_Level* level = depth >= 0 ? stack->LevelAtDepth(depth) : nullptr) {
      char* table = level->GetText("POP_TABLE");
      box = table && strcmp(table, "0") != 0;
      free(table);
    }
    // The pop may change the state; the lines below go on with the new one, but the caller's
    // pointer is not updated.
    if (depth >= 0 && !box) LO_PopStyleLevel(context, &state, P_PARAGRAPH, depth);
  }
  state->inParagraph = 0;
  if (state->alignStack && state->alignStack->tagType == P_PARAGRAPH) {
    // The line ends while the paragraph's alignment is still in force, so its last line is aligned
    // with the rest; the entry is popped after that.
    EndLine(context, state);
    free(LO_AlignStackPop(state));
  }
}

void LO_PrepareTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_EchoTag(state, tag);
  // The listed types leave pending text pending outside the editor, so a handler that needs it
  // out, as LayoutTitle and LayoutBaseFont do, flushes it itself. The other types flush here.
  switch (tag->type) {
    case P_TEXT:
    case P_TITLE:
    case P_SELECT:
    case P_OPTION:
    case P_TEXTAREA:
    case P_BASEFONT:
    case P_SCRIPT:
    case P_CERTIFICATE:
    case P_STYLE:
      if (!context->isEditor) break;
      [[fallthrough]];
    default: LO_FlushPending(context, state);
  }
  // The flush may have set the error flag; LO_LayoutTag looks at it again and stops.
  if (state->page->errorFlag) return;
  if (!state->keepOffset) state->editorOffset = 0;
  bool linked = tag->type == P_TEXT || tag->type == P_IMAGE || tag->type == P_HRULE || tag->type == P_LINEBREAK;
  state->editorElement = linked ? tag->editorLink : nullptr;
  // An offset makes sense just inside text, so the other linked elements start at 0.
  if (linked && tag->type != P_TEXT) state->editorOffset = 0;
}

// Runs a tag through preparation, entity expansion, style levels, its handler and the filing for
// open cells. The early returns come before the layout lock is taken, and the cases leave through
// break, so the one release at the end matches. A return inside the switch would leave the lock
// held.
void LO_LayoutTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  LO_PrepareTag(context, state, tag);
  if (page->errorFlag) return;
  if (tag->type != P_TEXT && tag->type != P_UNKNOWN) ++page->tagsLaidOut;
  ++page->layoutWork;
  if (!LO_ExpandEntitiesInTag(context, state, tag)) {
    // The script thread holds its lock: the tag waits at the head of the
    // held ones until it is free.
    LO_RequeueAndBlock(context, state, tag);
    return;
  }
  // Style levels: an end tag pops its element's level (which may end a
  // style box and so change the state); a start tag pushes one, unless its
  // STYLE attribute makes it wait for scripting.
  bool pushed = false;
  if (tag->type != P_TEXT) {
    if (tag->isEnd) {
      // End tags of unknown elements pop a level just during a relayout.
      if (!LO_TagHasNoEnd(tag->type) && (tag->type != P_UNKNOWN || state->relayout))
        LO_PopStyleForEndTag(context, &state, tag);
    } else {
      int styled = LO_PushTagStyle(context, state, tag);
      if (styled == 2) return;
      pushed = styled == 1;
    }
  }
  if (tag->type != P_TEXT && tag->type != P_UNKNOWN) ++page->elementTags;
  // Taken before the handlers run, since they may clear the flag; the ratings check at the end
  // wants the value the tag arrived with.
  bool wasBeforeContent = page->beforeContent;
  LO_AcquireLayoutLock();
  // States opened by this tag get higher numbers, so the filing below can tell cells that were
  // open before it from a cell it opens itself. A TD is filed with the cells around it, not with
  // its own.
  int32_t lastSerial = page->stateSerial;
  // A tag without an end tag needs its style in force while its handler runs. Other tags get
  // theirs after the switch, on the state the handler leaves current.
  if (pushed && LO_TagHasNoEnd(tag->type)) LO_ApplyTagStyle(context, state, tag);
  const ViewContextOps* ops = context->ops;
  bool end = tag->isEnd;
  int type = tag->type;
  switch (type) {
    case P_TEXT:
      if (!state->discarding) LO_TakeTextRecord(context, state, tag);
      break;
    case P_TITLE: LayoutTitle(context, state, tag); break;
    case P_BASE: LayoutBase(context, state, tag); break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
      if (!end) {
        LO_CloseOpenParagraph(context, state, tag);
        LO_SeparateBlock(context, state, 0, 2);
        PushAlignParam(context, state, tag);
        PushStyle(state, type, [type](LO_TextStyle& t) {
          // The type P_HEADER_1 gives size 6, and each type after it one less.
          t.size = static_cast<int16_t>(6 - (type - P_HEADER_1));
          // Bold is added while italic and fixed are cleared, so a heading inside italic text is
          // not italic.
          t.fontMask = (t.fontMask | LO_FONT_BOLD) & ~(LO_FONT_ITALIC | LO_FONT_FIXED);
        });
      } else {
        LO_CloseOpenParagraph(context, state, tag);
        PopStyle(state, type);
        // The line ends before the alignment is popped, so the heading's last line keeps it. The
        // second separation then runs under the surrounding alignment.
        LO_SeparateBlock(context, state, 0, 1);
        PopAlignOf(state, type);
        LO_SeparateBlock(context, state, 0, 2);
      }
      break;
    case P_PARAGRAPH:
      if (!end) {
        LO_CloseOpenParagraph(context, state, tag);
        LO_SeparateBlock(context, state, 0, 2);
        PushAlignParam(context, state, tag);
        state->inParagraph = 1;
      } else {
        // Separation comes first because closing the paragraph pops its alignment. It also happens
        // for an end tag with no paragraph open.
        LO_SeparateBlock(context, state, 0, 2);
        LO_CloseOpenParagraph(context, state, tag);
      }
      break;
    case P_ADDRESS:
      LO_CloseOpenParagraph(context, state, tag);
      if (!end) {
        EndLine(context, state);
        PushStyle(state, type, [](LO_TextStyle& t) { t.fontMask |= LO_FONT_ITALIC; });
      } else {
        PopStyle(state, type);
        EndLine(context, state);
      }
      break;
    case P_PLAIN_TEXT:
    case P_PLAIN_PIECE:
    case P_PREFORMAT:
    case P_LISTING_TEXT: LayoutPre(context, state, tag); break;
    case P_STRIKE:
    case P_STRIKEOUT:
      if (!end) PushStyle(state, type, [](LO_TextStyle& t) { t.attrFlags |= LO_ATTR_STRIKEOUT; });
      else PopStyle(state, type);
      break;
    case P_UNDERLINE:
      if (!end) PushStyle(state, type, [](LO_TextStyle& t) { t.attrFlags |= LO_ATTR_UNDERLINE; });
      else PopStyle(state, type);
      break;
    case P_FIXED:
    case P_CODE:
    case P_SAMPLE:
    case P_KEYBOARD:
      if (!end) PushStyle(state, type, [](LO_TextStyle& t) { t.fontMask |= LO_FONT_FIXED; });
      else PopStyle(state, type);
      break;
    case P_BOLD:
    case P_STRONG:
      if (!end) PushStyle(state, type, [](LO_TextStyle& t) { t.fontMask |= LO_FONT_BOLD; });
      else PopStyle(state, type);
      break;
    case P_ITALIC:
    case P_EMPHASIZED:
    case P_VARIABLE:
    case P_CITATION:
      if (!end) PushStyle(state, type, [](LO_TextStyle& t) { t.fontMask |= LO_FONT_ITALIC; });
      else PopStyle(state, type);
      break;
    case P_BLINK:
      // Both start and end tags are ignored in the editor, so pushes and pops still match.
      if (context->isEditor) break;
      if (!end) PushStyle(state, type, [](LO_TextStyle& t) { t.attrFlags |= LO_ATTR_BLINK; });
      else PopStyle(state, type);
      break;
    case P_SPELL:
    case P_INLINEINPUT:
      if (!end) {
        uint8_t bit = type == P_SPELL ? 0x1 : 0x2;
        PushStyle(state, type, [bit](LO_TextStyle& t) { t.overlayFlags |= bit; });
      } else {
        PopStyle(state, type);
      }
      break;
    case P_LINEBREAK:
      if (state->discarding) break;
      // CLEAR is honoured outside preformatted text and, in the editor, inside it too.
      if (!state->preMode || context->isEditor) {
        LO_LineBreakOp(context, state, 0, 0);
        if (context->isEditor) state->blankLineCount = 0;
        if (char* clear = Param(context, tag, "clear")) {
          if (strcasecmp(clear, "left") == 0) LO_ClearLeftFloats(context, state);
          else if (strcasecmp(clear, "right") == 0) LO_ClearRightFloats(context, state);
          else if (strcasecmp(clear, "all") == 0 || strcasecmp(clear, "both") == 0) LO_ClearAllFloats(context, state);
          free(clear);
          // Clearing floats can move the left margin, so the line starts again from the margin as
          // it is now.
          state->x = state->leftMargin;
        }
      } else {
        LO_LineBreakOp(context, state, 0, 0);
      }
      break;
    case P_WORDBREAK: LO_AddBreakPoint(context, state); break;
    // A plain flag and not a stack: one end tag allows wrapping again however many NOBREAK tags
    // came before.
    case P_NOBREAK: state->wrapAllowed = end ? 1 : 0; break;
    case P_BASEFONT: LayoutBaseFont(context, state, tag); break;
    case P_FONT: LayoutFont(context, state, tag); break;
    case P_CENTER:
      LO_CloseOpenParagraph(context, state, tag);
      // Ends the line before the alignment changes either way, so text already on it keeps the old
      // one.
      EndLine(context, state);
      if (!end) LO_AlignStackPush(state, type, LO_ALIGN_CENTER);
      else PopAlignOf(state, type);
      break;
    case P_BODY:
      LO_ContentStarts(state);
      if (!end) LO_LayoutBody(context, state, tag);
      break;
    case P_META:
      if (!end) LayoutMeta(context, state, tag);
      break;
    case P_BIG:
    case P_SMALL:
      if (!end) {
        const char* step = type == P_BIG ? "+1" : "-1";
        // Steps from the size in force, so nested BIG or SMALL tags add up.
        PushStyle(state, type,
                  [step](LO_TextStyle& t) { t.size = static_cast<int16_t>(LO_RelativeFontSize(t.size, step)); });
      } else {
        PopStyle(state, type);
      }
      break;
    case P_SUPER:
    case P_SUB:
      if (!end) {
        PushStyle(state, type,
                  [](LO_TextStyle& t) { t.size = static_cast<int16_t>(LO_RelativeFontSize(t.size, "-1")); });
        LO_TextMetrics m;
        // Measured after the smaller style is pushed, so the shift follows the reduced font: an
        // ascent of 14 gives 7 for P_SUPER and -7 for P_SUB.
        LO_MeasureText(context, LO_TopTextStyle(state), " ", 1, &m);
        auto* e = static_cast<LO_ShiftEntry*>(malloc(sizeof(LO_ShiftEntry)));
        if (!e) {
          LO_SetError(state);
          break;
        }
        *e = {type == P_SUPER ? m.ascent / 2 : -(m.ascent / 2), state->shiftStack};
        state->shiftStack = e;
      } else {
        // An end tag with no shift on the stack is tolerated; the style pop still runs.
        if (LO_ShiftEntry* e = state->shiftStack) {
          state->shiftStack = e->next;
          free(e);
        }
        PopStyle(state, type);
      }
      break;
    case P_OBJECT:
      if (!state->discarding) LO_StartObject(context, state, tag);
      break;
    case P_JAVA_APPLET:
      if (end) {
        if (state->currentApplet) LO_FinishApplet(context, state, state->currentApplet);
      } else if (LO_JavaAllowed() && !state->discarding) {
        // An applet still open ends when the next one starts. Content has then already started, so
        // the other branch is needed just for an applet begun with none open.
        if (state->currentApplet) LO_FinishApplet(context, state, state->currentApplet);
        else LO_ContentStarts(state);
        LO_StartApplet(context, state, tag);
      }
      break;
    case P_PARAM:
      if (!state->discarding) LO_AddParam(context, state, tag);
      break;
    case P_LAYER:
    case P_ILAYER:
      if (!end) {
        if (state->discarding) break;
        // A form does not stay open across the start of a layer: it is closed and separated before
        // the layer begins.
        if (page->inForm) {
          LO_CloseForm(context, state);
          LO_SeparateBlock(context, state, 0, 2);
        }
        LO_BeginLayerTag(context, state, tag);
      } else if (LO_InsideBlock(page)) {
        LO_EndLayerTag(context, state, tag);
      }
      break;
    case P_DIVISION:
      LO_ContentStarts(state);
      LO_CloseOpenParagraph(context, state, tag);
      EndLine(context, state);
      if (!end) {
        char* align = Param(context, tag, "align");
        // Without ALIGN the division repeats the alignment around it, or left when there is none.
        // It pushes an entry either way, so its end tag finds one of its own type to pop.
        int32_t a = align               ? LO_ParseParagraphAlign(align)
                    : state->alignStack ? state->alignStack->alignment
                                        : LO_ALIGN_LEFT;
        free(align);
        LO_AlignStackPush(state, type, a);
      } else {
        PopAlignOf(state, type);
      }
      break;
    case P_HEAD:
      if (end) page->beforeContent = 0;
      break;
    case P_SERVER:
      if (!end) {
        state->preMode = 1;
        if (ops && ops->beginPreformatted) ops->beginPreformatted(context);
        PushStyle(state, type, [](LO_TextStyle& t) {
          t.fontMask |= LO_FONT_FIXED;
          t.size = 3;
          t.fgColor[0] = 0;
          t.fgColor[1] = 0;
          t.fgColor[2] = 255;
        });
      } else {
        PopStyle(state, type);
        state->preMode = 0;
        if (ops && ops->endPreformatted) ops->endPreformatted(context);
      }
      break;
    case P_ZQRX_CLOSE:
      // The reset goes to the page's head state and not to the state the tag arrived in.
      if (!end) ResetDocState(context, page->head);
      break;
    case P_ZQRX_REBLOCK:
      // Skipped in a relayout, which would otherwise set the blocking element and count the depth
      // down a second time for the same tag.
      if (!state->relayout) {
        page->blockingElement = static_cast<LO_Item*>(tag->layoutLink);
        if (page->writtenDepth > 0) --page->writtenDepth;
      }
      break;
    case P_UNKNOWN: LayoutUnknown(state, tag); break;
    case P_FORM:
      if (state->discarding) break;
      if (!end) LO_OpenForm(context, state, tag);
      else LO_CloseForm(context, state);
      break;
    case P_INPUT:
      if (end || state->discarding) break;
      LO_ContentStarts(state);
      LO_LayoutInput(context, state, tag);
      break;
    case P_SELECT:
      if (state->discarding) break;
      LO_ContentStarts(state);
      if (!end) LO_OpenSelection(context, state, tag);
      else LO_CloseSelection(context, state);
      break;
    case P_OPTION:
      if (!end && !state->discarding) LO_AddOption(context, state, tag);
      break;
    case P_TEXTAREA:
      if (state->discarding) break;
      LO_ContentStarts(state);
      if (!end) LO_OpenTextArea(context, state, tag);
      else LO_TextAreaEndTag(context, state);
      break;
    case P_KEYGEN:
      if (!end && !state->discarding) LO_LayoutKeygen(context, state, tag);
      break;
    case P_GRID:
    case P_GRID_CELL: LO_FramesetTag(context, state, tag); break;
    case P_MULTICOLUMN:
      LO_ContentStarts(state);
      if (!end) LO_BeginMulticol(context, state, tag);
      else LO_EndMulticol(context, state, tag);
      break;
    case P_EMBED:
      if (end || state->discarding) break;
      LO_ContentStarts(state);
      LO_LayoutEmbedTag(context, state, tag);
      break;
    case P_SPACER:
      if (!end && !state->discarding) LO_LayoutSpacer(context, state, tag);
      break;
    case P_HRULE:
      LO_CloseOpenParagraph(context, state, tag);
      if (end || state->discarding) break;
      EndLine(context, state);
      if (char* align = Param(context, tag, "align")) {
        LO_AlignStackPush(state, type, LO_ParseParagraphAlign(align));
        free(align);
      } else {
        // A rule narrower than the line is centred unless an alignment is
        // in force around it.
        LO_AlignStackPush(state, type, state->alignStack ? state->alignStack->alignment : LO_ALIGN_CENTER);
      }
      LO_LayoutRule(context, state, tag);
      // The rule's line is ended while its own alignment is still on the stack; the entry is
      // popped right after so that it does not reach the content that follows.
      EndLine(context, state);
      PopAlignOf(state, type);
      break;
    case P_MAP:
      if (!end) {
        LO_OpenImageMap(context, state, tag);
      } else if (LO_ImageMap* map = page->currentMap) {
        // Detached from the page before it is closed, so a second MAP end tag finds no map and
        // does nothing.
        page->currentMap = nullptr;
        LO_CloseImageMap(context, state, map);
      }
      break;
    case P_AREA:
      if (!end) LO_AddMapArea(context, state, tag);
      break;
    case P_ISINDEX:
      if (!end && !state->discarding) LO_LayoutIsindex(context, state, tag);
      break;
    case P_TABLE:
    case P_CAPTION:
    case P_CELL:
    case P_TABLE_ROW:
    case P_TABLE_HEADER:
    case P_TABLE_DATA:
      if (!state->discarding) LO_TableTag(context, state, tag);
      break;
    case P_IMAGE:
    case P_NEW_IMAGE:
      if (state->discarding) break;
      LO_ContentStarts(state);
      LO_LayoutImageTag(context, state, tag);
      break;
    case P_UNUM_LIST:
    case P_NUM_LIST:
    case P_MENU:
    case P_DIRECTORY:
      if (!end) LO_StartList(context, state, tag);
      else LO_EndList(context, state);
      break;
    case P_LIST_ITEM:
      if (!end) LO_LayoutListItem(context, state, tag);
      break;
    case P_ANCHOR: LO_LayoutAnchor(context, state, tag); break;
    case P_DESC_LIST: LO_LayoutDescList(context, state, tag); break;
    case P_BLOCKQUOTE: LO_LayoutBlockquote(context, state, tag); break;
    case P_DESC_TITLE:
    case P_ZQDT:
      if (!end) LO_LayoutDescTerm(context, state);
      break;
    case P_DESC_TEXT:
      if (!end) LO_LayoutDescData(context, state);
      break;
    case P_SCRIPT:
    case P_STYLE:
      if (type == P_STYLE && page->styleStack) page->styleStack->NoteStyleInformation();
      LO_ScriptBlockTag(context, state, tag);
      break;
    case P_LINK:
      if (char* rel = Param(context, tag, "rel")) {
        // Other REL values are ignored; a style sheet link takes the same path as SCRIPT and STYLE
        // blocks.
        if (strcasecmp(rel, "stylesheet") == 0) LO_ScriptBlockTag(context, state, tag);
        free(rel);
      }
      break;
    default:
      // Handled by later parts of layout: only the steps around the switch.
      break;
  }
  if (pushed) {
    // The handler may have opened or ended a state, for a cell or a layer for example, so the
    // current one is looked up again. A tag without an end tag gives its level back here; the
    // others have their style applied to the content that now follows.
    LO_DocState* now = LO_CurrentDocState(page);
    if (LO_TagHasNoEnd(type)) LO_PopStyleLevel(context, &now, type, 0);
    else LO_ApplyTagStyle(context, now, tag);
  }
  // Open cells keep the tag, for a relayout at another width.
  LO_FileTableTag(page, tag, lastSerial);
  LO_CheckRatings(context, LO_CurrentDocState(page), tag, wasBeforeContent);
  LO_ReleaseLayoutLock();
}
