// The kinds of the element stream and the classes they are read back as. A
// record of kind 1 is read as a plain element whatever class wrote it.
#include "editor/edtcont.h"
#include "editor/edtele.h"
#include "editor/edtimage.h"
#include "editor/edtleaf.h"
#include "editor/edttable.h"
#include "editor/edttarget.h"
#include "editor/edttext.h"

// The kind picks the class, and that class's constructor reads the rest of the record from the
// stream. The kind itself must therefore already be known, with the stream standing just behind
// it. No parent is passed on, so placing the new element in a tree is left to the caller, who also
// owns it.
CEditElement* EditMakeElementFromStream(int32_t kind, IStreamIn* stream, CEditDocument* document) {
  switch (kind) {
    case eElementKind: return new CEditElement(stream, document);
    case eTextElementKind: return new CEditTextElement(stream, document);
    case eImageElementKind: return new CEditImageElement(stream, document);
    case eHorizRuleElementKind: return new CEditHorizRuleElement(stream, document);
    case eBreakElementKind: return new CEditBreakElement(stream, document);
    case eIconElementKind: return new CEditIconElement(stream, document);
    case eTargetElementKind: return new CEditTargetElement(stream, document);
    case eLayerElementKind: return new CEditLayerElement(stream, document);
    case eDivisionElementKind: return new CEditDivisionElement(stream, document);
    case eListElementKind: return new CEditListElement(stream, document);
    case eContainerElementKind: return new CEditContainerElement(stream, document);
    case eTableElementKind: return new CEditTableElement(stream, document);
    case eTableRowElementKind: return new CEditTableRowElement(stream, document);
    case eTableCellElementKind: return new CEditTableCellElement(stream, document);
    case eCaptionElementKind: return new CEditCaptionElement(stream, document);
    // A kind without a case, such as eInternalAnchorElementKind, gives null with nothing read. The
    // stream then still stands at the body of that record, so a caller cannot simply go on to the
    // next one.
    default: return nullptr;
  }
}
