// Relayout: after a change the editor asks layout to lay out again the
// stretch of the document from the line of the change, pulling parser tags
// from a tag source over the element tree, and then corrects the details
// of layout's result the caret needs (blanks dropped at line breaks, the
// break kinds of line feeds, the width of the line feed after a rule).
#pragma once

#include <cstdint>
#include <vector>

#include "layout/pa_parse.h"

class CEditDocument;
class CEditElement;
class CEditLeafElement;
struct ViewContext;
union LO_Item;

// The relayout tag source: the start tags of the elements around the
// starting point first (deferred), then each element's start tags on
// entering and end tag on leaving, in document order.
struct EditRelayoutSource {
  CEditDocument* document = nullptr;
  CEditElement* current = nullptr;
  CEditElement* stopElement = nullptr;
  int32_t stopOffset = 0;
  std::vector<int32_t> stopPath;
  int32_t state = 0;  // 0 the current element's start tags next, 1 its end tag
  int32_t unused1 = 0, unused2 = 0;
  int32_t startOffset = 0;
  int32_t unused3 = 0;
  ViewContext* context = nullptr;
  PARSE_Tag* deferred = nullptr;
};

EditRelayoutSource* MakeRelayoutSource(CEditDocument* document, CEditElement* start, int32_t startOffset,
                                       CEditElement* stop);
EditRelayoutSource* EDIT_CopyRelayoutSource(EditRelayoutSource* source);
void EDIT_FreeRelayoutSource(EditRelayoutSource* source);
PARSE_Tag* EDIT_RelayoutNextTag(EditRelayoutSource* source);
PARSE_Tag* EDIT_RelayoutTakeDeferred(EditRelayoutSource* source);
bool EDIT_RelayoutCanStop(EditRelayoutSource* source, int32_t* endFlag);
int32_t EDIT_RelayoutStopElement(EditRelayoutSource* source);
PARSE_Tag* EDIT_FreeTagList(PARSE_Tag* tags);

// Layout reports each layout element it makes for an editor leaf.
void EDIT_AttachLayoutItem(ViewContext* context, LO_Item* item);
// Layout is freeing the element: the leaf it is the first element of lets
// it go (layout calls it through LO_SetEditorUnlink).
void EDIT_UnlinkLayoutElement(LO_Item* item);

// ---- Relayout -----------------------------------------------------------------------
inline constexpr int kRelayoutKeepCaret = 0x1;  // the caller places the caret itself

CEditElement* FindRestartLeaf(CEditDocument* document, CEditElement* element);
// Lays out again from the line holding the start up to at least the end
// (the start when the end is null). Answers 0.
int Relayout(CEditDocument* document, CEditElement* start, int32_t startOffset, CEditElement* end, int flags);
// Suppressing makes Relayout do nothing; lifting it pushes the page's
// colours to layout and relays out the whole document.
void SuppressRelayout(CEditDocument* document, bool suppress);
// The corrections of step 8, over every leaf of the document.
void FixLayoutAfterRelayout(CEditDocument* document);
