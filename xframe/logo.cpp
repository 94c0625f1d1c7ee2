// The logo component. The animation table is built once by the first logo;
// an animation's pictures of one size are drawn, and become pixmaps, the
// first time a logo shows them (the still picture first, the frames when the
// animation first runs), and stay for the run. Animation 3 is the one
// start-up loaded, or the standard one again when it loaded none.
#include "xframe/logo.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Xm.h>

#include "prefs/prefapi.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "widgets/Button.h"
#include "widgets/Logo.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"
#include "xframe/frame.h"
#include "xview/xvicon.h"

namespace {

struct Animation {
  int count = 0;
  int builtIn = -1;                               // the built-in animation drawn on demand, or -1
  std::vector<const fe_IconBits*> pictures[2];    // large, small
  std::map<int, std::vector<Pixmap>> pixmaps[2];  // by depth
};

void ForgetPixmaps(Display*);

Animation* Table() {
  static Animation table[4];
  static bool built = false;
  if (built) return table;
  built = true;
  fe_AddIconForgetter(ForgetPixmaps);
  for (int a = 0; a < 3; ++a) {
    table[a].count = fe_LogoFrameCount(a);
    table[a].builtIn = a;
  }
  const fe_LogoImages* custom = fe_CustomLogoAnimation();
  if (custom && custom->count > 1 && custom->large && custom->small) {
    table[3].count = custom->count;
    for (int i = 0; i < custom->count; ++i) {
      table[3].pictures[0].push_back(custom->large[i]);
      table[3].pictures[1].push_back(custom->small[i]);
    }
  } else {
    table[3].count = table[2].count;
    table[3].builtIn = 2;
  }
  return table;
}

// The animation's pictures of one size, drawn the first time they are asked
// for (most runs show one size of one animation).
const std::vector<const fe_IconBits*>& Pictures(Animation& a, int small) {
  std::vector<const fe_IconBits*>& list = a.pictures[small];
  if (list.empty() && a.builtIn >= 0)
    for (int i = 0; i < a.count; ++i) list.push_back(fe_LogoFrame(a.builtIn, small == 1, i));
  return list;
}

// The frames die with their display; the pictures stay.
void ForgetPixmaps(Display*) {
  for (int a = 0; a < 4; ++a)
    for (auto& list : Table()[a].pixmaps) list.clear();
}

bool SameSize(const std::vector<const fe_IconBits*>& pictures) {
  for (const fe_IconBits* p : pictures)
    if (!p || !pictures[0] || p->width != pictures[0]->width || p->height != pictures[0]->height) return false;
  return true;
}

bool CustomLoaded() {
  const fe_LogoImages* custom = fe_CustomLogoAnimation();
  return custom && custom->count > 1 && custom->large && custom->small;
}

}  // namespace

VOR_Logo::VOR_Logo(VOR_Component* top, Widget parent, const char* name, int)
    : VOR_Component(top), animation_(CustomLoaded() ? 3 : 2) {
  Arg args[2];
  Cardinal n = 0;
  XtSetArg(args[n], const_cast<char*>(XmNbuttonLayout), XmBUTTON_PIXMAP_ONLY), ++n;
  XtSetArg(args[n], const_cast<char*>(XmNtraversalOn), True), ++n;
  setMainWidget(VorCreateLogo(parent, name, args, n));
  fe_RegisterTipClient(main_, TipCallback, this);
  XtAddCallback(main_, XmNactivateCallback, Activated, this);
  XtAddCallback(main_, XmNanimationCallback, Ticked, this);
  Table();
  applyImages();
  deleteOnWidgetDestroy();
}

void VOR_Logo::TipCallback(Widget, XtPointer, TipCallbackData* data) {
  if (!data || !data->text) return;
  const char* pref = data->reason == 2   ? "toolbar.logo.doc_string"
                     : data->reason == 1 ? "toolbar.logo.tooltip"
                                         : nullptr;
  // The text stays ours: the latest copy of each is kept.
  static char* kept[2] = {nullptr, nullptr};
  char* text = nullptr;
  if (!pref || PREF_DefaultStringCopy(pref, &text) != 0 || !text) return;
  char*& slot = kept[data->reason == 2 ? 1 : 0];
  free(slot);
  slot = text;
  *data->text = slot;
}

void VOR_Logo::Activated(Widget widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Logo*>(closure);
  VOR_Component* top = self->topComponent();
  ViewContext* context = top && top->isKind(4) ? static_cast<VOR_Frame*>(top)->getContext() : nullptr;
  fe_LogoCommand(widget, context, nullptr);
}

void VOR_Logo::applyImages() {
  if (!VorIsLiveWidget(main_)) return;
  fe_NoteIconDisplay(XtDisplay(main_));
  Animation& a = Table()[animation_];
  const std::vector<const fe_IconBits*>& pictures = Pictures(a, small_);
  std::vector<Pixmap>& frames = a.pixmaps[small_][main_->core.depth];
  // Until the animation first runs only the still picture is made: the
  // frames cost more than the rest of the logo, and a window that never
  // loads never shows them. Frames already made by another logo, or frames
  // whose size would change the logo's, go in at once.
  bool all = framesWanted_ || frames.size() >= pictures.size() || !SameSize(pictures);
  size_t wanted = all ? pictures.size() : std::min<size_t>(1, pictures.size());
  if (frames.size() < wanted) {
    Pixel fg = VorForegroundOf(main_), bg = main_->core.background_pixel;
    for (size_t i = frames.size(); i < wanted; ++i) {
      fe_IconPixmaps entry = {};
      fe_MakeWidgetIcon(main_, fg, bg, &entry, nullptr, pictures[i], false);
      frames.push_back(entry.pixmap);
    }
  }
  if (pictures.size() < 2 || frames.empty()) return;
  const bool wereIn = framesIn_;
  framesIn_ = all;
  if (!all) {
    // Another animation's frames, put in because they were made, go.
    if (wereIn)
      XtVaSetValues(main_, XtNpixmap, frames[0], XmNanimationPixmaps, static_cast<Pixmap*>(nullptr),
                    XmNnumAnimationPixmaps, static_cast<XtArgVal>(0), nullptr);
    else XtVaSetValues(main_, XtNpixmap, frames[0], nullptr);
    return;
  }
  XtVaSetValues(main_, XtNpixmap, frames[0], XmNanimationPixmaps, &frames[1], XmNnumAnimationPixmaps,
                static_cast<Cardinal>(frames.size() - 1), nullptr);
}

void VOR_Logo::makeFrames() {
  framesWanted_ = true;
  if (!framesIn_) applyImages();
}

// The first tick of an animation whose frames were not made yet showed the
// still picture; it moves on to the frame that tick would have shown.
void VOR_Logo::Ticked(Widget widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Logo*>(closure);
  if (self->framesIn_) return;
  self->makeFrames();
  Cardinal count = 0;
  XtVaGetValues(widget, XmNnumAnimationPixmaps, &count, nullptr);
  if (count > 1) self->setCurrentFrame(1);
}

void VOR_Logo::setSize(int small) {
  small = small ? 1 : 0;
  if (small == small_) return;
  small_ = small;
  applyImages();
}

void VOR_Logo::setAnimation(int index) {
  if (fixed_) animation_ = 1;
  else if (index != animation_ && animation_ != 3 && index >= 0 && index <= 3) animation_ = index;
  applyImages();
}

bool VOR_Logo::isRunning() {
  Boolean running = False;
  if (VorIsLiveWidget(main_)) XtVaGetValues(main_, XmNanimationRunning, &running, nullptr);
  return running;
}

int VOR_Logo::currentFrame() {
  Cardinal index = 0;
  if (VorIsLiveWidget(main_)) XtVaGetValues(main_, XmNcurrentPixmapIndex, &index, nullptr);
  return static_cast<int>(index);
}

void VOR_Logo::setCurrentFrame(int index) {
  if (!VorIsLiveWidget(main_) || index < 0) return;
  makeFrames();
  if (VorIsLiveWidget(main_)) XtVaSetValues(main_, XmNcurrentPixmapIndex, static_cast<Cardinal>(index), nullptr);
}

void VOR_Logo::setInterval(int milliseconds) {
  if (VorIsLiveWidget(main_)) XtVaSetValues(main_, XmNanimationInterval, milliseconds, nullptr);
}

void VOR_Logo::start() {
  if (!VorIsLiveWidget(main_)) return;
  framesWanted_ = true;
  VorLogoAnimationStart(main_);
}

void VOR_Logo::stop() {
  if (!VorIsLiveWidget(main_)) return;
  VorLogoAnimationStop(main_);
  // Each set-values call on the logo makes the toolkit's keyboard
  // traversal ask the server whether the logo is viewable (three round
  // trips, as a page's loads end): only what changes is set, in one call.
  Boolean reset = False;
  Cardinal index = 0;
  XtVaGetValues(main_, XmNresetWhenIdle, &reset, XmNcurrentPixmapIndex, &index, nullptr);
  Boolean wantReset = animation_ == 0 || animation_ == 1 ? False : True;
  // An idle logo that keeps its frame shows a frame, not the still picture.
  if (!wantReset) makeFrames();
  Arg args[2];
  Cardinal n = 0;
  if (reset != wantReset) XtSetArg(args[n], const_cast<char*>(XmNresetWhenIdle), wantReset), ++n;
  if (wantReset && index != 0)
    XtSetArg(args[n], const_cast<char*>(XmNcurrentPixmapIndex), static_cast<Cardinal>(0)), ++n;
  if (n) XtSetValues(main_, args, n);
}

void VOR_Logo::reset() {
  if (VorIsLiveWidget(main_)) VorLogoAnimationReset(main_);
}

bool VOR_Logo::takeFocus(int direction) {
  return VorIsLiveWidget(main_) && XmProcessTraversal(main_, static_cast<XmTraversalDirection>(direction));
}

void VOR_Logo::chooseAnimationForURL(URLRecord*) {}

void VOR_Logo::takeOver(VOR_Logo* old) {
  if (!old || old == this) return;
  setAnimation(old->animation());
  if (!old->isRunning()) return;
  setCurrentFrame(old->currentFrame());
  old->stop();
  start();
}
