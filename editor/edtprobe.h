// The natural size of pictures, learnt from the image library. A picture
// to be inserted (or to replace the selected one) is loaded once first, so
// that its record gets the picture's own size; and a picture of the page
// that came without a size takes its own once the library knows it,
// rather than staying at the placeholder size.
#pragma once

#include <cstdint>

class CEditDocument;
class CEditImageElement;
struct EditImageProps;
struct ViewContext;

// At most one probe runs per document: a request while one runs is
// ignored (false). When the picture cannot be asked for at all, the
// record is used as it is at once.
bool StartProbe(CEditDocument* document, const EditImageProps* props, bool replace);
// The probe's picture is w x h (0 x 0 when it could not be read): a record
// without a width or a height takes that size; then the picture goes in at
// the caret, or the selected picture takes the record, and the probe ends.
// 0, or what closing the insertion's batch answers.
int32_t ProbeSizeKnown(CEditDocument* document, int32_t width, int32_t height);
void CancelProbe(CEditDocument* document);
bool HasProbe(CEditDocument* document);
// The picture has no size of its own yet: it is asked for once, and the
// picture is laid out again at its natural size when that is known.
void WatchImageSize(CEditDocument* document, CEditImageElement* image);
// The document goes: probe and watches end without a word.
void ForgetImageRequests(CEditDocument* document);

int32_t EDIT_ImageSizeKnown(ViewContext* context, int32_t ignored, int32_t width, int32_t height);
void EDIT_CancelImageLoad(ViewContext* context);
