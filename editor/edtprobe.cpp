// Natural sizes of pictures from the image library. Requests carry an
// observer of their own; the library may answer inside the request call or
// while it decodes, so answers are only noted there and acted on from a
// 0 ms timer, which also releases the requests.
#include "editor/edtprobe.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "editor/edtdoc.h"
#include "editor/edtimage.h"
#include "editor/edtobject.h"
#include "editor/edtpath.h"
#include "editor/edtrelay.h"
#include "editor/edttimer.h"
#include "editor/edtundo.h"
#include "image/imglib.h"
#include "net/neturlutil.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_observer.h"

namespace {

class ImageRequests;
void Arm(ImageRequests* r);

// One picture asked for. It is the closure the library hands back to Observe, so it must outlive
// the request: Release lets the request go first and deletes this after. Once answered is set the
// size stays as it is, and 0 x 0 stands for a picture that gave none.
struct SizeRequest {
  ImageRequests* owner = nullptr;
  // Null until the library names the request or the request call returns, and null again once the
  // library reports it destroyed, so that Release does not let it go a second time.
  IMG_ImageRequest* request = nullptr;
  CEditImageElement* image = nullptr;  // null for the probe
  bool answered = false;
  int32_t width = 0, height = 0;
};

// The document's requests, kept in its imageProbe and created on first need. Observe only marks a
// SizeRequest as answered and arms this timer; OnFire then changes the document outside the
// library's call. The probe and the watches share the one timer.
class ImageRequests : public CEditTimer {
 public:
  explicit ImageRequests(CEditDocument* doc) : doc_(doc) {}
  ~ImageRequests() override;
  void OnFire() override;

  CEditDocument* doc_;
  SizeRequest* probe_ = nullptr;
  // Owned copy of the record to insert or apply. While it is set a probe counts as running, even
  // before probe_ exists.
  EditImageProps* props_ = nullptr;
  bool replace_ = false;
  std::vector<SizeRequest*> watches_;
};

// With make false this never allocates, so a query leaves the document untouched. Even with make
// true the answer can be null, when memory runs out.
ImageRequests* RequestsOf(CEditDocument* doc, bool make) {
  auto* r = static_cast<ImageRequests*>(doc->imageProbe);
  if (!r && make) {
    r = new (std::nothrow) ImageRequests(doc);
    doc->imageProbe = r;
  }
  return r;
}

void Release(SizeRequest* s) {
  if (!s) return;
  // Releasing tells the observer, which then forgets the request.
  if (IMG_ImageRequest* request = s->request) IMG_ReleaseImageRequest(request);
  delete s;
}

void Observe(void*, int32_t message, void* data, void* closure) {
  auto* s = static_cast<SizeRequest*>(closure);
  auto* d = static_cast<IMG_MessageData*>(data);
  if (!s) return;
  // The library may call before Ask has stored the request it gets back. The request is taken from
  // the message then, because the size is read through it just below.
  if (d && d->request && message != IMG_MsgDestroyed && !s->request) s->request = d->request;
  switch (message) {
    case IMG_MsgDimensions:
      if (s->answered) return;
      s->answered = true;
      IMG_GetNaturalSize(s->request, &s->width, &s->height);
      // If the request has no usable size to give, the one carried by the message is taken.
      if ((s->width <= 0 || s->height <= 0) && d) {
        s->width = d->width;
        s->height = d->height;
      }
      break;
    case IMG_MsgDestroyed:
      s->request = nullptr;
      // A request that goes after its answer keeps the size already noted; one that goes without
      // an answer counts as 0 x 0.
      if (s->answered) return;
      s->answered = true;
      break;
    case IMG_MsgAborted:
    case IMG_MsgNotFound:
    case 13:
    case IMG_MsgNoImage:
    case IMG_MsgImageError:
    case IMG_MsgNoContainer:
      if (s->answered) return;
      s->answered = true;
      s->width = s->height = 0;
      break;
    default: return;
  }
  if (s->owner) Arm(s->owner);
}

// Asks the library for the picture at its own size; null when it cannot.
SizeRequest* Ask(ImageRequests* owner, CEditDocument* doc, const char* address, CEditImageElement* image) {
  ViewContext* context = doc->Context();
  auto* group = context ? static_cast<IMG_DisplayGroup*>(context->imageGroup) : nullptr;
  // Without an image group or an address there is nothing to ask, and the caller gets null just as
  // when the request fails.
  if (!group || !address || !*address) return nullptr;
  std::string absolute = address;
  // A relative address is resolved against the document's base. With no base, or when resolving
  // fails, the address is used as given.
  if (char* base = DocumentBaseAddress(context)) {
    if (char* resolved = NET_ResolveAgainstBase(base, address)) {
      absolute = resolved;
      free(resolved);
    }
    free(base);
  }
  auto* s = new (std::nothrow) SizeRequest;
  XPObserverList* list = nullptr;
  if (!s || XP_ObserverListNew(nullptr, &list) != 0 || XP_ObserverListAdd(list, Observe, s) != 0) {
    XP_ObserverListFree(list);
    delete s;
    return nullptr;
  }
  s->image = image;
  // Set before the request is made, since Observe may run inside that call and needs the owner to
  // arm the timer.
  s->owner = owner;
  IMG_NetContext* net = IMG_NewNetContext(context, 0);
  IMG_ImageRequest* request = IMG_RequestImage(absolute.c_str(), group, list, nullptr, 0, 0, net);
  IMG_FreeNetContext(net);
  if (!request) {
    // The library never took the list.
    XP_ObserverListFree(list);
    delete s;
    return nullptr;
  }
  s->request = request;
  return s;
}

void Arm(ImageRequests* r) {
  // One pending timeout serves however many answers arrive before it fires, as OnFire looks at the
  // probe and all the watches.
  bool due = r->probe_ && r->probe_->answered;
  for (SizeRequest* s : r->watches_) due = due || s->answered;
  if (due && !r->Pending()) r->SetTimeout(0);
}

// Whether the element is still a picture of the document.
bool StillThere(CEditDocument* doc, CEditImageElement* image) {
  // The watched pointer is only compared, never followed, until a leaf of the tree matches it: the
  // picture may have been deleted while its request ran.
  CEditElement* root = doc->Root();
  for (CEditLeafElement* l = root ? root->NextLeaf() : nullptr; l; l = l->NextLeaf())
    if (l == image) return l->IsImage();
  return false;
}

void EndProbe(CEditDocument* doc, bool tell) {
  ImageRequests* r = RequestsOf(doc, false);
  // With nothing running the front end is not told of an end, so a cancel without a probe is
  // silent.
  if (!r || (!r->probe_ && !r->props_)) return;
  SizeRequest* probe = r->probe_;
  EditImageProps* props = r->props_;
  // Both pointers are detached before the release, because releasing can call Observe and through
  // it Arm, which must not find this probe any more.
  r->probe_ = nullptr;
  r->props_ = nullptr;
  Release(probe);
  FreeImageProps(props);
  ViewContext* context = doc->Context();
  if (tell && context) {
    FE_EditorImageLoadEnd(context);
    if (context->ops && context->ops->updateStopButton) context->ops->updateStopButton(context);
  }
}

// A size for the watched pictures that got one; one relayout for them all.
void TakeWatchedSizes(ImageRequests* r) {
  CEditDocument* doc = r->doc_;
  ViewContext* context = doc->Context();
  // Pixel scales of the view; 1 stands in where there is no context or no positive scale.
  int32_t fx = context && context->convertPixX > 0 ? context->convertPixX : 1;
  int32_t fy = context && context->convertPixY > 0 ? context->convertPixY : 1;
  bool changed = false;
  std::vector<SizeRequest*> keep;
  std::vector<SizeRequest*> done;
  // Answered requests leave the watch list before any of them is acted on or released, so Arm,
  // called from a release, sees only those still waiting.
  for (SizeRequest* s : r->watches_) (s->answered ? done : keep).push_back(s);
  r->watches_.swap(keep);
  for (SizeRequest* s : done) {
    if (s->image && StillThere(doc, s->image) && s->image->TakeNaturalSize(s->width, s->height, fx, fy)) changed = true;
    Release(s);
  }
  if (changed && doc->IsLoaded() && !doc->IsLoading()) {
    doc->layoutStale = true;
    // The repaint takes the caret away: the relayout shows it again.
    Relayout(doc, doc->Root(), 0, nullptr, 0);
  }
}

ImageRequests::~ImageRequests() {
  CancelTimeout();
  Release(probe_);
  FreeImageProps(props_);
  for (SizeRequest* s : watches_) Release(s);
}

void ImageRequests::OnFire() {
  CEditDocument* doc = doc_;
  TakeWatchedSizes(this);
  if (probe_ && probe_->answered) ProbeSizeKnown(doc, probe_->width, probe_->height);
}

}  // namespace

bool StartProbe(CEditDocument* doc, const EditImageProps* props, bool replace) {
  if (!doc || !props) return false;
  ImageRequests* r = RequestsOf(doc, true);
  // A record already waiting means a probe is running, and the new request is refused.
  if (!r || r->props_) return false;
  // The caller keeps its own record; the copy must be in place before Ask, since the fallback
  // below reads it from props_.
  r->props_ = CopyImageProps(props);
  if (!r->props_) return false;
  r->replace_ = replace;
  r->probe_ = Ask(r, doc, props->address, nullptr);
  if (!r->probe_) {
    // Nothing can tell the size: the record goes in as it is.
    ProbeSizeKnown(doc, 0, 0);
    return true;
  }
  if (ViewContext* context = doc->Context()) FE_EditorImageLoadBegin(context);
  // An answer given inside Ask found probe_ still null and armed nothing, so it is looked for
  // again now.
  Arm(r);
  return true;
}

// Reached from the timer, from StartProbe when nothing could be asked, and from the front end
// through EDIT_ImageSizeKnown. Whichever comes first uses up the record; a later call finds none
// and answers 0.
int32_t ProbeSizeKnown(CEditDocument* doc, int32_t width, int32_t height) {
  ImageRequests* r = doc ? RequestsOf(doc, false) : nullptr;
  if (!r || !r->props_) return 0;
  EditImageProps* props = r->props_;
  r->props_ = nullptr;
  bool replace = r->replace_;
  // StartProbe announces the load only when a request was made, so only then is its end announced.
  bool told = r->probe_ != nullptr;
  // One missing side replaces both: a record of 300 x 0 for a picture of 640 x 480 becomes 640 x
  // 480, not 300 x 225, and is no longer in percent. A record with both sides set keeps them.
  if (props->width <= 0 || props->height <= 0) {
    props->width = props->naturalWidth = width > 0 ? width : 0;
    props->height = props->naturalHeight = height > 0 ? height : 0;
    props->widthPercent = props->heightPercent = false;
  }
  int32_t result = 0;
  // If the document is not loaded, or is loading again, the record is dropped and the probe still
  // ends.
  if (doc->IsLoaded() && !doc->IsLoading()) {
    if (replace) {
      ApplySelectedImageProps(doc, props);
    } else {
      BeginBatch(doc->History(), kCmdInsertImage);
      InsertImageFromProps(doc, props);
      result = EndBatch(doc->History());
      // Without a size yet, the picture takes its own when it is known.
      CEditLeafElement* at = doc->caretElement;
      if (at && at->IsImage() && props->height <= 0) WatchImageSize(doc, static_cast<CEditImageElement*>(at));
    }
  }
  FreeImageProps(props);
  r->props_ = nullptr;
  EndProbe(doc, told);
  return result;
}

void CancelProbe(CEditDocument* doc) {
  if (doc) EndProbe(doc, true);
}

bool HasProbe(CEditDocument* doc) {
  ImageRequests* r = doc ? RequestsOf(doc, false) : nullptr;
  return r && r->props_;
}

void WatchImageSize(CEditDocument* doc, CEditImageElement* image) {
  if (!doc || !image || !CEditDocument::IsValidDocument(doc)) return;
  ViewContext* context = doc->Context();
  if (!context || !context->imageGroup) return;
  ImageRequests* r = RequestsOf(doc, true);
  if (!r) return;
  // A picture already being watched is not asked for twice.
  for (SizeRequest* s : r->watches_)
    if (s->image == image) return;
  EditImageProps* props = image->ReadImageProps();
  SizeRequest* s = props ? Ask(r, doc, props->address, image) : nullptr;
  FreeImageProps(props);
  if (!s) return;
  r->watches_.push_back(s);
  Arm(r);
}

void ForgetImageRequests(CEditDocument* doc) {
  if (!doc) return;
  delete RequestsOf(doc, false);
  // Cleared so that RequestsOf does not hand out the deleted object; a later request would create
  // a new one.
  doc->imageProbe = nullptr;
}

int32_t EDIT_ImageSizeKnown(ViewContext* context, int32_t, int32_t width, int32_t height) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc) || !doc->IsLoaded() || doc->IsLoading()) return 0;
  return ProbeSizeKnown(doc, width, height);
}

void EDIT_CancelImageLoad(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (CEditDocument::IsValidDocument(doc) && doc->IsLoaded()) CancelProbe(doc);
}
