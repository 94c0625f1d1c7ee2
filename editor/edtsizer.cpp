/*
 * Runs a mouse-drag resize as a small state machine hung on the document's dragResize pointer.
 * StartSizing hit-tests the point, selects the element and records its rectangle, units and
 * reference size; each MoveSizing call then turns a pointer position into a new rectangle and
 * status text without touching the element. EndSizing converts the last rectangle into the
 * element's own units and writes it through the property calls, while CancelSizing and
 * ForgetSizing drop the state unapplied. All of these end in DeleteSizer, which resumes the
 * autosave timer that StartSizing suspended. The EDIT_ functions at the bottom look up the
 * document for a context and pass the call on.
 */
#include "editor/edtsizer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtdoc.h"
#include "editor/edtimage.h"
#include "editor/edtleaf.h"
#include "editor/edtobject.h"
#include "editor/edttable.h"
#include "editor/edttimer.h"
#include "layout/layout.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/viewcontext.h"

// State of one drag, owned by the document through dragResize. The rectangle is relative to the
// view origin, and viewWidth and viewHeight are the view less its margins, the base for
// percentages. The original size is in pixels and at least 1 each way once StartSizing succeeds.
struct EditSizer {
  CEditDocument* document = nullptr;
  LO_Item* element = nullptr;
  int32_t edges = 0;
  EditSizingRect rect;
  int32_t viewX = 0, viewY = 0;
  int32_t originalWidth = 0, originalHeight = 0;
  int32_t viewWidth = 0, viewHeight = 0;
  bool widthPercent = false, heightPercent = false;
  // Set only when an image reports a natural size; otherwise the original size is the size at the
  // start of the drag, and the status text words its percentage accordingly.
  bool hasOriginal = false;
};

namespace {

// Gives null for a null item, for an item without an editor element and for a non-leaf such as a
// table, so callers must tell a table apart by its layout type.
CEditLeafElement* LeafOf(LO_Item* item) {
  auto* e = item ? static_cast<CEditElement*>(item->any.editorElement) : nullptr;
  return e && e->IsLeaf() ? static_cast<CEditLeafElement*>(e) : nullptr;
}

// Whether an icon's tag text gives the attribute (" NAME=" in any case).
bool IconHas(CEditLeafElement* leaf, const char* name) {
  if (!leaf->IsIcon()) return false;
  // The tag text is a heap copy that the caller frees; it goes into a string first so the search
  // can work on an upper-case version.
  char* text = static_cast<CEditIconElement*>(leaf)->GetIconTagText();
  std::string upper = text ? text : "";
  free(text);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string want = std::string(name) + "=";
  // The character before a match must be white space, so a longer name that merely ends in the
  // wanted one doesn't count: "DATAWIDTH=" is passed over and the search goes on one character
  // later.
  for (size_t at = upper.find(want); at != std::string::npos; at = upper.find(want, at + 1))
    if (at > 0 && isspace(static_cast<unsigned char>(upper[at - 1]))) return true;
  return false;
}

LO_Item* HitElement(CEditDocument* doc, int32_t x, int32_t y) {
  ViewContext* cx = doc->Context();
  LO_DocState* state = cx ? LO_MainDocState(cx) : nullptr;
  return state ? LO_ElementAtPoint(cx, state, x, y, true, true, true, false, nullptr, nullptr) : nullptr;
}

void ShowStatus(CEditDocument* doc, const char* text) {
  ViewContext* cx = doc->Context();
  if (cx && cx->ops && cx->ops->showProgressText) cx->ops->showProgressText(cx, text);
}

std::string Piece(XPMessageId id, long value) {
  char buffer[128];
  const char* format = FE_MessageText(id);
  snprintf(buffer, sizeof buffer, format ? format : "", value);
  return buffer;
}

// Each dragged dimension is shown in the unit its attribute uses, followed by the percentage of
// the original size. With a 600 pixel view and a width of 300, a percent width reads 50; against
// an original width of 200 the percentage is 150. At a corner the percentage comes from the width
// alone, while the label names both dimensions.
std::string StatusText(const EditSizer& s) {
  std::string text, label;
  long percent = 0;
  if (s.edges & (kSizeLeft | kSizeRight)) {
    long w = s.rect.right - s.rect.left;
    if (s.widthPercent && s.viewWidth > 0) w = w * 100 / s.viewWidth;
    text += Piece(14775, w);
    text += FE_MessageText(s.widthPercent ? kMsgPercentOfWindowUnit : kMsgPixelsUnit);
    percent = static_cast<long>(s.rect.right - s.rect.left) * 100 / (s.originalWidth > 0 ? s.originalWidth : 1);
    label = FE_MessageText(kMsgWidthWord);
  }
  if (s.edges & (kSizeTop | kSizeBottom)) {
    long h = s.rect.bottom - s.rect.top;
    if (s.heightPercent && s.viewHeight > 0) h = h * 100 / s.viewHeight;
    text += Piece(14776, h);
    text += FE_MessageText(s.heightPercent ? kMsgPercentOfWindowUnit : kMsgPixelsUnit);
    if (label.empty())
      percent = static_cast<long>(s.rect.bottom - s.rect.top) * 100 / (s.originalHeight > 0 ? s.originalHeight : 1);
    else label += FE_MessageText(kMsgAndWord);
    label += FE_MessageText(kMsgHeightWord);
  }
  char buffer[128];
  snprintf(buffer, sizeof buffer, FE_MessageText(s.hasOriginal ? kMsgPercentOfOriginalSize : kMsgPercentOfPreviousSize),
           percent, label.c_str());
  text += buffer;
  if (text.size() > 511) text.resize(511);
  return text;
}

// The pointer is cleared before the timer resumes, so IsSizing is already false by then. The quiet
// form skips the status line and the repaint, for a document that is going away.
void DeleteSizer(CEditDocument* doc, bool quietly) {
  auto* s = doc->dragResize;
  if (!s) return;
  doc->dragResize = nullptr;
  delete s;
  if (doc->autosaveTimer) doc->autosaveTimer->Resume();
  if (quietly) return;
  ShowStatus(doc, nullptr);
  if (ViewContext* cx = doc->Context()) FE_EditorRepaintFrom(cx, 0, -1);
}

}  // namespace

int32_t SizingEdgesAt(CEditDocument* doc, LO_Item* item, int32_t x, int32_t y) {
  if (!item) item = HitElement(doc, x, y);
  CEditLeafElement* leaf = LeafOf(item);
  // Past this check an image or a rule is known to have a leaf, which the switch below and
  // StartSizing rely on when they use it without a null test.
  if (!item || (!leaf && item->type != LO_TABLE)) return 0;
  if (item->type == LO_TABLE && !item->any.editorElement) return 0;
  bool vertical = false;
  switch (item->type) {
    case LO_IMAGE:
      if (leaf->IsIcon()) {
        // An icon can be sized only if its tag already gives a dimension: with HEIGHT the top and
        // bottom edges count too, with WIDTH alone just the sides.
        bool width = IconHas(leaf, "WIDTH"), height = IconHas(leaf, "HEIGHT");
        if (!width && !height) return 0;
        vertical = height;
      } else {
        vertical = true;
      }
      break;
    case LO_HRULE: vertical = true; break;
    case LO_TABLE: vertical = false; break;
    default: return 0;
  }
  const bool rule = item->type == LO_HRULE;
  int32_t rx = x - (item->any.x + item->any.xOffset), ry = y - (item->any.y + item->any.yOffset);
  if (item->type == LO_IMAGE) {
    // Image edges are measured from inside the border, matching the rectangle StartSizing sets up
    // for images.
    rx -= item->image.borderWidth;
    ry -= item->image.borderWidth;
  }
  if (rx < 0 || ry < 0) return 0;
  const int32_t width = item->any.width, height = item->any.height;
  // Turns a side hit into a corner when the point is also near the top or bottom. A rule gets no
  // corners, so one drag changes either its width or its height.
  auto band = [&](int32_t top, int32_t bottom, int32_t side) {
    if (!vertical || rule) return side;
    return ry <= 4 ? top : ry >= height - 5 ? bottom : side;
  };
  // The right edge is tested first and wins on very narrow elements. For a 100 by 50 image, rx 97
  // lies in the right band (above 95): ry 2 gives 3, ry 20 gives 2 and ry 47 gives 6.
  if (rx > width - 5) return band(3, 6, 2);
  if (rx <= 4) return band(9, 12, 8);
  if (!vertical) return 0;
  return ry > height - 5 ? 4 : ry <= 4 ? 1 : 0;
}

bool IsSizing(CEditDocument* doc) { return doc && doc->dragResize; }

void ForgetSizing(CEditDocument* doc) { DeleteSizer(doc, true); }

int32_t StartSizing(CEditDocument* doc, LO_Item* item, int32_t x, int32_t y, bool, EditSizingRect* rect) {
  // A drag still running is dropped without being applied, even if the new point turns out to grab
  // nothing.
  DeleteSizer(doc, false);
  if (!item) item = HitElement(doc, x, y);
  int32_t edges = SizingEdgesAt(doc, item, x, y);
  if (!edges) return 0;
  ViewContext* cx = doc->Context();
  auto* s = new (std::nothrow) EditSizer;
  if (!s) return 0;
  s->document = doc;
  s->element = item;
  s->edges = edges;
  int32_t vw = 0, vh = 0;
  FE_EditorViewRect(cx, &s->viewX, &s->viewY, &vw, &vh);
  // No usable view means no drag; the state isn't attached to the document yet and autosave still
  // runs, so a plain delete is enough.
  if (vw <= 0 || vh <= 0) {
    delete s;
    return 0;
  }
  int32_t mw = 0, mh = 0;
  LO_FrameMargins(cx, &mw, &mh);
  // Margins count on both sides: a 620 pixel view with margins of 10 leaves 600 as the 100 percent
  // width.
  s->viewWidth = vw - 2 * mw;
  s->viewHeight = vh - 2 * mh;
  // The element becomes the selection: the end applies the new size to it.
  if (CEditLeafElement* leaf = LeafOf(item)) {
    SetDocumentSelection(doc, MakeSelection(MakePoint(leaf, 0), MakePoint(leaf, leaf->GetLen())));
  } else if (auto* table = static_cast<CEditElement*>(item->any.editorElement)) {
    // A table isn't a leaf and can't be selected by its own length, so an empty selection at the
    // start of its first leaf stands for it.
    if (CEditLeafElement* first = table->NextLeaf())
      SetDocumentSelection(doc, MakeSelection(MakePoint(first, 0), MakePoint(first, 0)));
  }
  FE_EditorDropCaret(cx);
  s->rect.left = item->any.x + item->any.xOffset - s->viewX;
  s->rect.top = item->any.y + item->any.yOffset - s->viewY;
  switch (item->type) {
    case LO_HRULE:
      if (EditRuleProps* rule = EDIT_GetRuleProps(cx)) {
        s->widthPercent = rule->widthPercent;
        FreeRuleProps(rule);
      }
      break;
    case LO_IMAGE:
      if (LeafOf(item)->IsImage()) {
        if (EditImageProps* image = EDIT_GetImageProps(cx)) {
          s->widthPercent = image->widthPercent;
          s->heightPercent = image->heightPercent;
          // Both natural dimensions must be known, or the pair would give a false ratio for
          // keepRatio.
          if (image->naturalWidth > 0 && image->naturalHeight > 0) {
            s->originalWidth = image->naturalWidth;
            s->originalHeight = image->naturalHeight;
            s->hasOriginal = true;
          }
          FreeImageProps(image);
        }
        s->rect.left += item->image.borderWidth;
        s->rect.top += item->image.borderWidth;
      }
      break;
    case LO_TABLE:
      if (EditTableProps* table = EDIT_GetTableProps(cx)) {
        s->widthPercent = table->widthGiven && table->widthPercent;
        if (!s->hasOriginal) s->originalWidth = item->any.width;
        FreeTableProps(table);
      }
      break;
    default: break;
  }
  // Computed after the border shift above, so right and bottom move along with left and top.
  s->rect.right = s->rect.left + item->any.width;
  s->rect.bottom = s->rect.top + item->any.height;
  // Fills whatever the switch left unset, with 1 as the floor because these values are used as
  // divisors.
  if (s->originalWidth <= 0) s->originalWidth = item->any.width > 0 ? item->any.width : 1;
  if (s->originalHeight <= 0) s->originalHeight = item->any.height > 0 ? item->any.height : 1;
  if (rect) *rect = s->rect;
  // Attached only now that nothing can fail any more, so each Suspend is matched by the Resume in
  // DeleteSizer.
  doc->dragResize = s;
  if (doc->autosaveTimer) doc->autosaveTimer->Suspend();
  return edges;
}

bool MoveSizing(CEditDocument* doc, int32_t x, int32_t y, bool keepRatio, EditSizingRect* rect) {
  auto* s = doc ? doc->dragResize : nullptr;
  if (!s || !rect) return false;
  const int32_t e = s->edges;
  const bool corner = e == 3 || e == 6 || e == 9 || e == 12;
  // The ratio is kept only at corners; a single edge changes one dimension freely.
  keepRatio = keepRatio && corner;
  x -= s->viewX;
  y -= s->viewY;
  EditSizingRect r = s->rect;
  if (s->widthPercent) {
    // Caps the drag at the largest size that still rounds down to 100 percent: for a view of 600
    // the limit is 605, and 605 * 100 / 600 is 100.
    const int32_t maxWidth = 101 * s->viewWidth / 100 - 1, maxHeight = 101 * s->viewHeight / 100 - 1;
    if (e & kSizeTop) r.top = std::min(r.bottom, std::max(r.bottom - maxHeight, y));
    if (e & kSizeBottom) r.bottom = std::max(r.top, std::min(y, r.top + maxHeight));
    if (e & kSizeLeft) r.left = std::min(r.right, std::max(r.right - maxWidth, x));
    if (e & kSizeRight) r.right = std::max(r.left, std::min(x, r.left + maxWidth));
  } else {
    // A dragged edge stops at the opposite one, so the size can shrink to zero but never turns
    // negative.
    if (e & kSizeTop) r.top = std::min(r.bottom, y);
    if (e & kSizeBottom) r.bottom = std::max(r.top, y);
    if (e & kSizeLeft) r.left = std::min(r.right, x);
    if (e & kSizeRight) r.right = std::max(r.left, x);
  }
  if (keepRatio && s->originalWidth > 0 && s->originalHeight > 0) {
    // The dimension that is too small for the ratio grows, and the other stays. With an original
    // of 200 by 100 and a drag to 300 by 100, the height for that width is 150, so the height
    // becomes 150. The edge under the pointer moves and the opposite one stays fixed; 64 bits hold
    // the products.
    const int64_t w = r.right - r.left, h = r.bottom - r.top;
    const int64_t heightForWidth = s->originalHeight * w / s->originalWidth;
    const int64_t widthForHeight = h * s->originalWidth / s->originalHeight;
    if (w < widthForHeight) {
      if (e & kSizeLeft) r.left = static_cast<int32_t>(r.right - widthForHeight);
      else r.right = static_cast<int32_t>(r.left + widthForHeight);
    } else if (h < heightForWidth) {
      if (e & kSizeTop) r.top = static_cast<int32_t>(r.bottom - heightForWidth);
      else r.bottom = static_cast<int32_t>(r.top + heightForWidth);
    }
  }
  *rect = r;
  // The caller's rectangle is filled in already; false here only says that nothing changed, which
  // also spares a status update.
  if (r.top == s->rect.top && r.left == s->rect.left && r.bottom == s->rect.bottom && r.right == s->rect.right)
    return false;
  s->rect = r;
  ShowStatus(doc, StatusText(*s).c_str());
  return true;
}

void EndSizing(CEditDocument* doc) {
  auto* s = doc ? doc->dragResize : nullptr;
  if (!s) return;
  ViewContext* cx = doc->Context();
  int32_t w = s->rect.right - s->rect.left, h = s->rect.bottom - s->rect.top;
  // The property keeps its unit, so a percent width is written as a percentage: 300 pixels in a
  // 600 pixel view become 50.
  if (s->widthPercent && s->viewWidth > 0) w = w * 100 / s->viewWidth;
  if (s->heightPercent && s->viewHeight > 0) h = h * 100 / s->viewHeight;
  const bool widthDragged = s->edges & (kSizeLeft | kSizeRight), heightDragged = s->edges & (kSizeTop | kSizeBottom);
  switch (s->element->type) {
    case LO_HRULE:
      if (EditRuleProps* rule = EDIT_GetRuleProps(cx)) {
        // Only the dragged dimension is overwritten; the other keeps the value just read from the
        // properties.
        if (heightDragged) rule->size = h;
        if (widthDragged) rule->width = w;
        EDIT_SetRuleProps(cx, rule);
        FreeRuleProps(rule);
      }
      break;
    case LO_IMAGE:
      if (LeafOf(s->element)->IsImage())
        if (EditImageProps* image = EDIT_GetImageProps(cx)) {
          if (heightDragged) image->height = h;
          if (widthDragged) image->width = w;
          EDIT_SetImageProps(cx, image, false);
          FreeImageProps(image);
        }
      break;
    case LO_TABLE:
      if (w != s->originalWidth)
        if (EditTableProps* table = EDIT_GetTableProps(cx)) {
          table->width = w;
          table->widthGiven = true;
          EDIT_SetTableProps(cx, table);
          FreeTableProps(table);
        }
      break;
    default: break;
  }
  // Comes last because the state is read up to here; it also clears the status line and repaints.
  DeleteSizer(doc, false);
}

void CancelSizing(CEditDocument* doc) {
  if (doc) DeleteSizer(doc, false);
}

// ---- Entries ----

int32_t EDIT_CanSizeObject(ViewContext* context, LO_Item* element, int32_t x, int32_t y) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded);
  return doc ? SizingEdgesAt(doc, element, x, y) : 0;
}

bool EDIT_IsSizing(ViewContext* context) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded);
  return IsSizing(doc);
}

int32_t EDIT_StartSizing(ViewContext* context, LO_Item* element, int32_t x, int32_t y, bool keepRatio,
                         EditSizingRect* rect) {
  // Starting, moving, ending and cancelling ask for a writable document as well, which the two
  // queries above don't.
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  return doc ? StartSizing(doc, element, x, y, keepRatio, rect) : 0;
}

bool EDIT_GetSizingRect(ViewContext* context, int32_t x, int32_t y, bool keepRatio, EditSizingRect* rect) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  return doc && MoveSizing(doc, x, y, keepRatio, rect);
}

void EDIT_EndSizing(ViewContext* context) {
  if (CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable)) EndSizing(doc);
}

void EDIT_CancelSizing(ViewContext* context) {
  if (CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable)) CancelSizing(doc);
}
