// Anchors: A with HREF makes a link record shared by the elements laid out
// while it is open, kept in the page's anchor list; A with NAME equal to the
// document's fragment releases the view, which then shows the element laid
// out next.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "history/ghist.h"
#include "layout/lodisplay.h"
#include "layout/lointernal.h"
#include "layout/loscript.h"
#include "layout/pa_parse.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

// Turns A tags into link records and scroll targets, and later highlights a laid-out link or finds
// where a fragment sits. LO_LayoutAnchor drives the first half: it matches the name against the
// awaited fragment, then builds a record, hands it to the page's list, makes it the active anchor
// and pushes a link text style that the end tag drops again. Until the append succeeds the record
// belongs to its caller; afterwards LO_FreePageLinks releases it. Flashing finds a link's elements
// by their shared record, while LO_LocateNamedAnchor reads the page's named anchors.
LO_LinkRecord* LO_MakeLinkRecord(LO_DocState* state, const char* address, const char* target) {
  auto* a = static_cast<LO_LinkRecord*>(calloc(1, sizeof(LO_LinkRecord)));
  bool ok = a != nullptr;
  if (ok && address) ok = (a->address = strdup(address)) != nullptr;
  if (ok && target) ok = (a->target = strdup(target)) != nullptr;
  if (!ok) {
    // The record was zeroed on allocation, so a half-filled one can be dropped: strings not yet
    // copied are null.
    LO_DropLinkRecord(a);
    LO_SetError(state);
    return nullptr;
  }
  if (state->page->documentLayer) a->layer = state->page->bodyLayer;
  return a;
}

void LO_DropLinkRecord(LO_LinkRecord* a) {
  if (!a) return;
  free(a->address);
  free(a->target);
  free(a->altText);
  free(a);
}

// On false the record was not stored and still belongs to the caller.
bool LO_AppendLinkRecord(ViewContext*, LO_DocState* state, LO_LinkRecord* anchor) {
  LO_PageState* page = state->page;
  if (page->linkCount == page->linkCapacity) {
    // Grows by a tenth but at least 20 slots: capacity 0 becomes 20, 200 becomes 220, 500 becomes
    // 550.
    int32_t grow = page->linkCapacity / 10;
    if (grow < 20) grow = 20;
    auto* bigger = static_cast<LO_LinkRecord**>(
        realloc(page->links, sizeof(LO_LinkRecord*) * static_cast<size_t>(page->linkCapacity + grow)));
    if (!bigger) {
      LO_SetError(state);
      return false;
    }
    // Stored only after realloc succeeded; on failure the old array and its capacity stay valid.
    page->links = bigger;
    page->linkCapacity += grow;
  }
  // Links of the document keep their place in the page's array as index.
  anchor->index = LO_NextLayerIndex(page, 1, &anchor->layerId);
  // Overrides the body layer that LO_MakeLinkRecord may have set.
  if (anchor->layerId) anchor->layer = LO_ElementLayerOf(state);
  page->links[page->linkCount++] = anchor;
  return true;
}

void LO_FreePageLinks(LO_PageState* page) {
  for (int32_t i = 0; i < page->linkCount; ++i) LO_DropLinkRecord(page->links[i]);
  free(page->links);
  page->links = nullptr;
  page->linkCount = page->linkCapacity = 0;
}

bool LO_UnderlineLinks() {
  bool underline = true;
  PREF_ReadBool("browser.underline_anchors", &underline);
  return underline;
}

void LO_ReachScrollTarget(ViewContext* context, LO_DocState* state, LO_Item* element) {
  // A negative target means no element is awaited. Later ids count too: with target 40, element 42
  // releases the view if 40 and 41 never came through here.
  if (state->scrollTarget < 0 || element->any.elementId < state->scrollTarget) return;
  // Not -1, the value LO_LayoutAnchor needs before it accepts a name, so the view is positioned
  // once and no later anchor claims it.
  state->scrollTarget = -2;
  state->drawingHeld = 0;
  if (context->ops && context->ops->setDocPosition) context->ops->setDocPosition(context, 1, 0, element->any.y);
}

void LO_LayoutAnchor(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  if (tag->isEnd) {
    LO_AttrStackDropLinks(state);
    state->activeAnchor = nullptr;
    return;
  }
  if (char* name = LO_TagParamValue(context, tag, "name")) {
    if (state->scrollTarget == -1 && page->fragment && strcmp(name, page->fragment) == 0) {
      free(page->fragment);
      page->fragment = nullptr;
      // This id has not been handed out yet, so it stands for the element to be laid out next.
      state->scrollTarget = page->nextElementId;
    }
    if (LO_AddNamedAnchor(state, name)) {
      state->pendingAnchorName = page->namedAnchors->name;
      LO_RegisterNamedAnchor(context, state, tag, page->namedAnchors);
    }
  }
  // Cleared before HREF is read, so an A without one, or one that fails below, leaves no earlier
  // link open.
  state->activeAnchor = nullptr;
  char* href = LO_TagParamValue(context, tag, "href");
  if (!href) return;
  LO_CleanAddress(href, static_cast<int32_t>(strlen(href)));
  const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
  char* absolute = base ? NET_ResolveAgainstBase(base, href) : nullptr;
  if (absolute) {
    free(href);
    href = absolute;
  }
  char* target = LO_TagParamValue(context, tag, "target");
  if (target) {
    LO_CleanAddress(target, static_cast<int32_t>(strlen(target)));
    // A rejected target counts as absent, and the page's default target applies.
    if (!LO_IsNameStart(target)) {
      free(target);
      target = nullptr;
    }
  }
  const char* useTarget = target ? target : page->defaultTarget;
  LO_LinkRecord* anchor = LO_MakeLinkRecord(state, href, useTarget);
  // The record holds its own copies of both strings.
  free(href);
  free(target);
  if (!anchor) return;
  if (char* suppress = LO_TagParamValue(context, tag, "suppress")) {
    if (strcasecmp(suppress, "true") == 0) anchor->flags |= 1;
    free(suppress);
  }
  if (char* priv = LO_TagParamValue(context, tag, "private")) {
    // Being present is enough here, whatever the value, while "suppress" must equal "true" in any
    // letter case.
    anchor->flags |= 2;
    free(priv);
  }
  if (!LO_AppendLinkRecord(context, state, anchor)) {
    LO_DropLinkRecord(anchor);
    return;
  }
  LO_RegisterLink(context, state, tag, anchor);
  state->activeAnchor = anchor;
  LO_TextStyle* top = LO_TopTextStyle(state);
  if (!top) return;
  // Works on a copy, so the style on top of the stack stays unchanged; the font and chain pointers
  // are cleared because they belong to that style.
  LO_TextStyle t = *top;
  t.feFont = nullptr;
  t.next = nullptr;
  t.attrFlags |= LO_ATTR_ANCHOR;
  if (LO_UnderlineLinks()) t.attrFlags |= LO_ATTR_UNDERLINE;
  // A visited state of -1, or a link with no address, gives the plain link colour.
  memcpy(t.fgColor,
         state->colors[anchor->address && GH_VisitedState(anchor->address) != -1 ? LO_COLOR_VISITED : LO_COLOR_LINK],
         3);
  LO_AttrStackPush(state, P_ANCHOR, LO_InternTextStyle(state, &t));
}

namespace {

void FlashOne(ViewContext* context, LO_DocState* state, LO_Item* e, LYR_Layer* layer, bool armed) {
  if (e->type != LO_TEXT && e->type != LO_IMAGE && e->type != LO_SUBDOC) return;
  LO_TextStyle* own = LO_ElementTextStyle(e);
  LO_TextStyle active{};
  // Kept so that the highlight bit set below can be undone without losing a bit that was already
  // set.
  uint16_t flags = e->type == LO_IMAGE ? e->image.layoutFlags : 0;
  if (armed) {
    if (own) {
      // The highlighted style lives on this stack frame, so the element must get its own style
      // back before the function returns.
      LO_CopyTextStyle(own, &active);
      memcpy(active.fgColor, state->colors[LO_COLOR_ACTIVE], 3);
      active.feFont = own->feFont;
      LO_SetElementTextStyle(e, &active);
    }
    if (e->type == LO_IMAGE) e->image.layoutFlags |= 4;
  }
  // The position is shifted by the document origin just for the paint and shifted back right after
  // it.
  e->any.x += state->originX;
  e->any.y += state->originY;
  if (context->compositor) {
    LO_RepaintElement(e, layer, 1);
  } else {
    LO_DrawElement(context, e, 0, 0, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE);
  }
  e->any.x -= state->originX;
  e->any.y -= state->originY;
  if (armed) {
    // The active colour shows only while this paint happens.
    if (own) LO_SetElementTextStyle(e, own);
    if (e->type == LO_IMAGE) e->image.layoutFlags = flags;
  }
}

}  // namespace

void LO_FlashLink(ViewContext* context, LO_Item* element, int armed) {
  LO_LinkRecord* anchor = LO_ElementAnchor(element);
  LO_DocState* state = LO_MainDocState(context);
  if (!anchor || !state) return;
  LO_PageState* page = state->page;
  LYR_Layer* layer = anchor->layer ? static_cast<LYR_Layer*>(anchor->layer) : page ? page->bodyLayer : nullptr;
  // A link may span several elements, so the walk goes back to its first one and then forward.
  // Records are compared by pointer, which keeps two neighbouring links to the same address apart.
  LO_Item* first = element;
  while (first->any.prev && LO_ElementAnchor(first->any.prev) == anchor) first = first->any.prev;
  for (LO_Item* e = first; e && (e == element || LO_ElementAnchor(e) == anchor); e = e->any.next)
    FlashOne(context, state, e, layer, armed != 0);
}

namespace {

// An address split at its first "#": the base keeps a "?" part that
// follows the fragment.
void SplitFragment(const char* address, std::string* base, std::string* fragment) {
  std::string a = address ? address : "";
  size_t hash = a.find('#');
  if (hash == std::string::npos) {
    *base = a;
    fragment->clear();
    return;
  }
  // Searched from the "#" on: "p.html#sec?x=1" gives base "p.html?x=1" and fragment "sec", while
  // in "p.html?x=1#sec" the query is already part of the base.
  size_t query = a.find('?', hash);
  *fragment = a.substr(hash + 1, query == std::string::npos ? std::string::npos : query - hash - 1);
  *base = a.substr(0, hash) + (query == std::string::npos ? "" : a.substr(query));
}

}  // namespace

// True means the address names the document already shown, even if no anchor matches the fragment;
// the position is then 0, 0. On false neither the page nor the outputs have changed.
bool LO_LocateNamedAnchor(ViewContext* context, URLRecord* url, int32_t* x, int32_t* y) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || !page->documentAddress || !url || !url->address) return false;
  std::string base, fragment, shownBase, shownFragment;
  SplitFragment(url->address, &base, &fragment);
  SplitFragment(page->documentAddress, &shownBase, &shownFragment);
  if (base != shownBase) return false;
  int32_t px = 0, py = 0;
  if (!fragment.empty())
    for (LO_NamedAnchor* a = page->namedAnchors; a; a = a->next)
      if (a->name && fragment == a->name) {
        // The list is newest first; the first of the document wins.
        px = a->element ? a->element->any.x : a->x;
        py = a->element ? a->element->any.y : a->y;
      }
  // Copied before the old address is freed, so running out of memory leaves the page's address
  // intact.
  char* copy = strdup(url->address);
  if (!copy) return false;
  free(page->documentAddress);
  page->documentAddress = copy;
  if (x) *x = px;
  if (y) *y = py;
  return true;
}
