// Compositor damage and painting. Between frames damage only collects in the
// update region (window coordinates, kept inside the window); a repaint turns
// layer changes into damage, paints opaque layers front to back while no
// transparent layer lies above them, then the rest back to front, through
// the backing drawable when a layer or the script asks for it. The frame
// timer adapts its period to the slack it measures; while a document opens,
// prompt repaints keep a change from waiting for its next tick.
#include <cstdlib>

#include "layout/lyrint.h"
#include "runtime/frontend/feevents.h"
#include "runtime/rttime.h"

namespace {

// ---- Drawable wrappers ----

LYR_Surface* Access(LYR_Surface* d, int mode) {
  // A drawable without an access hook counts as granted; null comes back only for a missing
  // drawable or a refusal, and LYR_PaintNow then falls back to the window.
  if (!d) return nullptr;
  if (!d->operations.access || d->operations.access(d, mode)) return d;
  return nullptr;
}
// The fields are written even when a hook exists, so ReadOrigin has an answer for drawables that
// supply no readOrigin.
void PlaceOrigin(LYR_Surface* d, int32_t x, int32_t y) {
  d->originX = x;
  d->originY = y;
  if (d->operations.placeOrigin) d->operations.placeOrigin(d, x, y);
}
void ReadOrigin(LYR_Surface* d, int32_t* x, int32_t* y) {
  if (d->operations.readOrigin) {
    d->operations.readOrigin(d, x, y);
  } else {
    *x = d->originX;
    *y = d->originY;
  }
}
void Limit(LYR_Surface* d, LYR_Region r) {
  if (!d) return;
  d->limitRegion = r;
  if (d->operations.limit) d->operations.limit(d, r);
}
void Unlimit(LYR_Surface* d) {
  if (!d) return;
  d->limitRegion = nullptr;
  if (d->operations.unlimit) d->operations.unlimit(d);
}
void Blit(LYR_Surface* from, LYR_Surface* to, LYR_Region r) {
  if (from && to && from->operations.blit) from->operations.blit(from, to, r);
}
void Resize(LYR_Surface* d, uint32_t w, uint32_t h) {
  if (d && d->operations.resize) d->operations.resize(d, w, h);
}

int32_t Width(const LYR_Rect& r) { return r.right - r.left; }
int32_t Height(const LYR_Rect& r) { return r.bottom - r.top; }

LYR_Rect ToWindow(LYR_Compositor* c, LYR_Rect r) {
  LYR_RectMove(&r, -c->originX, -c->originY);
  return r;
}

void AddRect(LYR_Region target, const LYR_Rect& r) {
  if (LYR_RectVoid(&r)) return;
  // When no region can be made the damage is dropped and target keeps what it had.
  if (LYR_Region g = FE_RgnFromRect(&r)) {
    FE_RgnOr(target, g, target);
    FE_RgnFree(g);
  }
}

// Part of a covered by exactly one of a and b.
void AddSymmetricDifference(LYR_Region target, const LYR_Rect& a, const LYR_Rect& b) {
  LYR_Region ra = FE_RgnFromRect(&a), rb = FE_RgnFromRect(&b), both = FE_RgnNew();
  if (ra && rb && both) {
    // The overlap has to be taken before the next step overwrites ra with the union. For boxes
    // spanning 0..100 and 0..120 across, only the strip 100..120 is added.
    FE_RgnAnd(ra, rb, both);
    FE_RgnOr(ra, rb, ra);
    FE_RgnMinus(ra, both, ra);
    FE_RgnOr(target, ra, target);
  }
  FE_RgnFree(ra);
  FE_RgnFree(rb);
  FE_RgnFree(both);
}

void RepaintOrSchedule(LYR_Compositor* c, int now) {
  // While painting is disabled the damage just stays in the update region until a later repaint
  // takes it.
  if (!c->enabled) return;
  if (now) LYR_PaintNow(c);
  else lyr_ScheduleFrame(c);
}

// ---- Layer changes into damage ----

void NoticeChanges(LYR_Compositor* c, LYR_Layer* l) {
  // Compares against the state stored by the last pass, so only the net change counts: a layer
  // moved away and back between repaints adds no damage here.
  bool visChanged = l->prevVisible != l->visible;
  bool boxChanged = !LYR_RectSame(&l->prevClippedBox, &l->clippedBox);
  bool moved = l->prevX != l->x || l->prevY != l->y;
  if (boxChanged && l->callbacks.bboxChanged) {
    // The callback gets a copy, so writing through its pointer cannot alter the layer's own box.
    LYR_Rect copy = l->bbox;
    l->callbacks.bboxChanged(l, &copy);
  }
  if (visChanged && l->callbacks.visibilityChanged) l->callbacks.visibilityChanged(l, l->visible);
  if (moved && l->callbacks.moved) l->callbacks.moved(l, l->x - l->prevX, l->y - l->prevY);
  // Read after the callbacks, so the new box includes any change they made to this layer.
  LYR_Rect nb = ToWindow(c, l->clippedBox), ob = ToWindow(c, l->prevClippedBox);
  LYR_RectClip(&nb, &c->windowRect, &nb);
  LYR_RectClip(&ob, &c->windowRect, &ob);
  if (visChanged) {
    if (l->visible) {
      // A hole paints nothing itself, so showing one needs no repaint; hiding one does, because
      // what lies behind its old box comes into view.
      if (!l->hole) AddRect(c->updateRegion, nb);
    } else {
      AddRect(c->updateRegion, ob);
    }
  } else if (l->visible && (boxChanged || moved)) {
    if (l->hole) {
      LYR_Region ro = FE_RgnFromRect(&ob), rn = FE_RgnFromRect(&nb);
      if (ro && rn) {
        // Only what the hole uncovers needs paint: going from 0..100 to 30..130 across damages
        // 0..30.
        FE_RgnMinus(ro, rn, ro);
        FE_RgnOr(c->updateRegion, ro, c->updateRegion);
      }
      FE_RgnFree(ro);
      FE_RgnFree(rn);
    } else if (moved) {
      // A move shifts the content too, so both boxes are damaged whole, overlap included. A mere
      // change of box leaves the shared part as it was and takes the symmetric difference below.
      AddRect(c->updateRegion, ob);
      AddRect(c->updateRegion, nb);
    } else {
      AddSymmetricDifference(c->updateRegion, ob, nb);
    }
  }
  l->prevVisible = l->visible;
  l->prevClippedBox = l->clippedBox;
  l->prevX = l->x;
  l->prevY = l->y;
  for (LYR_Layer* k = l->firstChild; k; k = k->nextSibling) NoticeChanges(c, k);
}

// ---- Repaint ----

struct Repaint {
  LYR_Compositor* c;
  // What this repaint has to cover, in window coordinates; FrontToBack takes away the parts it has
  // finished.
  LYR_Region paint = nullptr;
  // The part of paint that no opaque layer has claimed yet. Once it is void, nothing further back
  // can show.
  LYR_Region remaining = nullptr;
  // Union of the transparent layers met so far, all in front of the layer being looked at; an
  // opaque layer touching it has to wait for the second pass.
  LYR_Region transparentAbove = nullptr;
  // What has been painted into the backing and still has to be copied to the window.
  LYR_Region copy = nullptr;
  LYR_Surface* backing = nullptr;  // granted
  LYR_Rect paintBox{};
  bool needOffscreen = false;
  bool offscreenRequested = false;
  bool switchedToWindow = false;
  // First and last layers put off by FrontToBack, hence the front-most and back-most of them; they
  // bound the BackToFront pass.
  LYR_Layer* front = nullptr;
  LYR_Layer* back = nullptr;
  int state = 0;  // back to front: 0 searching, 1 painting, 2 done
};

int Select(Repaint& p, LYR_Layer* l) {
  // Sets the draw flags for this repaint and returns whether the layer or something below it
  // paints. A hidden layer, or one outside the paint box, is still descended into when it has
  // visible descendants and is not a hole.
  if (l->visible) {
    l->drawSelf = l->callbacks.paint ? 1 : 0;
  } else {
    l->drawSelf = 0;
    if (!l->descendantVisible || l->hole) {
      l->drawChildren = 0;
      return 0;
    }
  }
  LYR_Rect wb = ToWindow(p.c, l->clippedBox);
  LYR_RectClip(&wb, &p.paintBox, &l->windowBox);
  if (LYR_RectVoid(&l->windowBox)) {
    l->drawSelf = 0;
    if (!l->descendantVisible || l->hole) {
      l->drawChildren = 0;
      return 0;
    }
  } else if (l->hole) {
    l->drawSelf = l->drawChildren = 0;
    return 0;
  }
  int any = 0;
  // No early exit on the first hit: every child has to be visited so that its flags and windowBox
  // do not stay from an earlier repaint.
  for (LYR_Layer* k = l->firstChild; k; k = k->nextSibling) any |= Select(p, k);
  l->drawChildren = any ? 1 : 0;
  if ((l->drawSelf || l->drawChildren) && l->bufferedPaint) p.needOffscreen = true;
  return l->drawSelf || l->drawChildren;
}

void PaintLayer(LYR_Surface* target, LYR_Layer* l) {
  int32_t sx, sy;
  // The drawable's origin is put back after painting, but the clip is left; the next PaintLayer
  // sets its own, and LYR_PaintNow clears the window's at the end.
  ReadOrigin(target, &sx, &sy);
  PlaceOrigin(target, l->x, l->y);
  Limit(target, l->drawRegion);
  l->callbacks.paint(target, l, l->drawRegion);
  PlaceOrigin(target, sx, sy);
}

void Record(Repaint& p, LYR_Layer* l) {
  p.back = l;
  if (!p.front) p.front = l;
  // Layers arrive front to back, so the request flag speaks of layers above this one. It must be
  // read before this layer's own bufferedPaint is added; the order decides whether a directPaint
  // layer may skip the backing.
  l->underOffscreen = p.offscreenRequested ? 1 : 0;
  p.offscreenRequested = p.offscreenRequested || l->bufferedPaint;
}

LYR_Region WindowBoxCut(const LYR_Layer* l, LYR_Region by) {
  LYR_Region r = FE_RgnFromRect(&l->windowBox);
  if (r) FE_RgnAnd(r, by, r);
  return r;
}

int FrontToBack(Repaint& p, LYR_Layer* l) {
  // Children lie in front of their parent and firstChild is the front-most, so they go first. A
  // return of 1 unwinds the whole walk, as the rest is hidden.
  if (l->drawChildren)
    for (LYR_Layer* k = l->firstChild; k; k = k->nextSibling)
      if (FrontToBack(p, k)) return 1;
  if (!l->drawSelf) return 0;
  FE_RgnFree(l->drawRegion);
  l->drawRegion = WindowBoxCut(l, p.remaining);
  if (!l->drawRegion || FE_RgnIsVoid(l->drawRegion)) {
    FE_RgnFree(l->drawRegion);
    l->drawRegion = nullptr;
    l->drawSelf = 0;
    if (l->clipChildren) l->drawChildren = 0;
    return 0;
  }
  if (l->solid) {
    bool covered = false;
    if (LYR_Region under = FE_RgnNew()) {
      FE_RgnAnd(l->drawRegion, p.transparentAbove, under);
      covered = !FE_RgnIsVoid(under);
      FE_RgnFree(under);
    }
    // Taken away even if the layer is put off, since an opaque layer hides what lies behind it
    // whenever it is painted.
    FE_RgnMinus(p.remaining, l->drawRegion, p.remaining);
    if (!covered) {
      LYR_Surface* target = (l->directPaint || !p.backing) ? p.c->window : p.backing;
      if (target == p.backing && p.copy) FE_RgnOr(p.copy, l->drawRegion, p.copy);
      PaintLayer(target, l);
      FE_RgnMinus(p.paint, l->drawRegion, p.paint);
      // Cleared so that BackToFront does not paint the layer again over what lies above it.
      l->drawSelf = 0;
      FE_RgnFree(l->drawRegion);
      l->drawRegion = nullptr;
    } else {
      Record(p, l);
    }
    return FE_RgnIsVoid(p.remaining) ? 1 : 0;
  }
  FE_RgnOr(p.transparentAbove, l->drawRegion, p.transparentAbove);
  Record(p, l);
  return 0;
}

void BackToFront(Repaint& p, LYR_Layer* l) {
  // Layers behind p.back are skipped: the first pass either painted them, found them hidden or
  // never reached them.
  if (l->drawSelf && (p.state == 1 || l == p.back)) {
    if (!l->drawRegion) l->drawRegion = WindowBoxCut(l, p.paint);
    if (l->drawRegion) {
      LYR_Surface* target = p.c->window;
      if (p.backing && !p.switchedToWindow) {
        // A directPaint layer still goes to the backing when a buffered layer lies above it,
        // because that one paints there over the layer's pixels.
        if (!l->directPaint || l->underOffscreen) {
          target = p.backing;
          if (p.copy) FE_RgnOr(p.copy, l->drawRegion, p.copy);
        } else {
          // The first layer that can go straight to the window ends the use of the backing. What
          // the backing holds lies behind this layer and must reach the window first; emptying
          // copy then keeps LYR_PaintNow's final blit from covering the direct painting.
          Limit(p.c->window, nullptr);
          if (p.copy) {
            Blit(p.backing, p.c->window, p.copy);
            FE_RgnMinus(p.copy, p.copy, p.copy);
          }
          p.switchedToWindow = true;
        }
      }
      PaintLayer(target, l);
      FE_RgnFree(l->drawRegion);
      l->drawRegion = nullptr;
    }
    // The front test comes first: if just one layer was put off it is both front and back, and the
    // pass must end with it.
    if (l == p.front) p.state = 2;
    else if (l == p.back) p.state = 1;
  }
  // The parent is painted before its children and the children from the last, back-most one, so
  // each layer lands on what is behind it.
  if (l->drawChildren)
    for (LYR_Layer* k = l->lastChild; k && p.state != 2; k = k->prevSibling) BackToFront(p, k);
}

void FrameTimer(void* closure);

// The fastest the frame timer may run; prompt repaints keep to it too.
constexpr int64_t kShortestFrame = 16667;

void PromptTimer(void* closure) {
  auto* c = static_cast<LYR_Compositor*>(closure);
  // Cleared before painting, so a change made by a painter can arm the next prompt repaint.
  c->promptTimer = 0;
  c->inPrompt = 1;
  LYR_PaintNow(c);
  c->inPrompt = 0;
}

// A change while the frame timer waits: during a document's opening it is
// painted at the next turn of the loop, unless the frame timer runs first
// anyway. Prompt repaints do not follow each other faster than the frame
// timer may run, so a painter that changes layers cannot spin the loop.
// Later changes keep the timer's cadence.
void PromptRepaint(LYR_Compositor* c) {
  if (!c->opening || c->promptTimer) return;
  RtTime now = PR_TimeNow();
  // For example, 5000 microseconds after a prompt repaint the next is put 11667 ahead. The delay
  // below is rounded up to 12 ms so that it does not come before that time.
  RtTime at = c->lastWasPrompt ? c->lastRepaint + kShortestFrame : now;
  if (at < now) at = now;
  if (c->frameTimerAt != 0 && c->frameTimerAt <= at) return;
  c->promptTimer = FE_TimerAdd(PromptTimer, c, static_cast<uint32_t>((at - now + 999) / 1000));
}

}  // namespace

// ---- Shared steps ----

bool lyr_AddDocDamage(LYR_Compositor* c, const LYR_Rect* rect) {
  LYR_Rect r = ToWindow(c, *rect);
  if (!LYR_RectOverlap(&r, &c->windowRect)) return false;
  LYR_RectClip(&r, &c->windowRect, &r);
  AddRect(c->updateRegion, r);
  return true;
}

void lyr_ScheduleFrame(LYR_Compositor* c) {
  if (!c || c->framePeriod == 0 || !c->enabled) return;
  // The timer stays marked as running while its own frame paints, so a painter's change comes here
  // and does not start a second one.
  if (c->frameTimer) {
    PromptRepaint(c);
    return;
  }
  RtTime now = PR_TimeNow();
  c->nextFrameDue = now + static_cast<int64_t>(c->framePeriod);
  // 32 marks the slack history as empty; FrameTimer then fills every slot with its first
  // measurement.
  c->slackIndex = 32;
  c->frameTimerAt = now;
  c->frameTimer = FE_TimerAdd(FrameTimer, c, 0);
}

void lyr_CancelFrame(LYR_Compositor* c) {
  if (c->frameTimer) FE_TimerRemove(c->frameTimer);
  c->frameTimer = 0;
  if (c->promptTimer) FE_TimerRemove(c->promptTimer);
  c->promptTimer = 0;
}

namespace {

void FrameTimer(void* closure) {
  auto* c = static_cast<LYR_Compositor*>(closure);
  if (c->framePeriod == 0) return;
  c->frameTimerAt = 0;  // a change made by this frame's painters is prompted
  // Five idle frames in a row are tolerated; the sixth stops the timer and ends the opening phase.
  // lyr_ScheduleFrame starts it again at the next change.
  if (LYR_PaintNow(c)) {
    c->idleFrames = 0;
  } else if (++c->idleFrames > 5) {
    c->frameTimer = 0;
    c->idleFrames = 0;
    c->opening = 0;
    return;
  }
  float period = c->framePeriod;
  RtTime now = PR_TimeNow();
  // Microseconds left until the due time after painting, negative when late. A tenth of the period
  // is then held back as reserve before the slack is judged.
  int32_t d = static_cast<int32_t>(c->nextFrameDue - now);
  int32_t e = d - static_cast<int32_t>(0.1f * period);
  // Lets the schedule forgive part of a long delay. With period 33333 and d -200000, e is -203333
  // and the due time moves an extra 111666.
  int32_t catchUp = (period - e > 125000) ? static_cast<int32_t>(period - 125000) - e : 0;
  if (c->slackIndex == 32) {
    for (int32_t& s : c->slack) s = e;
    c->slackIndex = 0;
  } else {
    c->slack[c->slackIndex] = e;
  }
  // Averages over roughly the last 300 ms of frames, between 4 and 32 samples: period 33333 gives
  // 9, period 125000 gives 2 and is raised to 4.
  int n = static_cast<int>(300000 / period);
  if (n > 32) n = 32;
  if (n <= 3) n = 4;
  int64_t S = 0, T = 0;
  for (int i = 0; i < n; ++i) {
    int32_t s = c->slack[(c->slackIndex - i + 32) % 32];
    if (s > 0) S += s;
    T += s;
  }
  c->slackIndex = (c->slackIndex + 1) % 32;
  float h = static_cast<float>(S) / n;
  float mean = static_cast<float>(T) / n;
  // Lateness counts only when the mean is not positive, and at a reduced weight. Slacks of 2000
  // and three times -10000 give h 500 and mean -7000, so h becomes -1950 and the period grows by
  // 195.
  if (mean <= 0) h += 0.35f * mean;
  if (h < 0) {
    period = period - 0.1f * h;
    if (period > 125000) period = 125000;
  } else {
    // Spare time shortens the period by a fifth of h, down to about 60 frames a second; lateness
    // lengthens it by a tenth, up to 125 ms.
    period = period - 0.2f * h;
    if (period < 16666.666f) period = 16666.666f;
  }
  c->framePeriod = period;
  // Counted from the old due time, not from now, so timer jitter does not add up.
  c->nextFrameDue += static_cast<int64_t>(period) + catchUp;
  // The wait runs to the old due time, rounded to whole ms: d 12400 waits 12, and a late frame
  // waits the minimum of 1. The sign test keeps a negative value out of the unsigned cast.
  uint32_t ms = static_cast<uint32_t>(d + 500 > 0 ? (d + 500) / 1000 : 0);
  if (ms < 1) ms = 1;
  c->frameTimerAt = now + static_cast<int64_t>(ms) * 1000;
  c->frameTimer = FE_TimerAdd(FrameTimer, c, ms);
}

}  // namespace

// ---- Damage ----

void LYR_DamageDocRect(LYR_Compositor* c, const LYR_Rect* rect, int now) {
  if (!c || !rect) return;
  LYR_Guard guard(c);
  if (!lyr_AddDocDamage(c, rect)) return;
  RepaintOrSchedule(c, now);
}

void LYR_DamageLayerRect(LYR_Compositor* c, LYR_Layer* l, const LYR_Rect* rect, int now) {
  if (!c || !l || !rect) return;
  LYR_Guard guard(c);
  // A layer hidden since the last repaint still passes, as its old pixels may be on screen.
  if (!l->prevVisible && !l->visible) return;
  LYR_Rect r = *rect;
  LYR_RectMove(&r, l->x, l->y);
  LYR_RectClip(&r, &l->clippedBox, &r);
  if (LYR_RectVoid(&r)) return;
  LYR_DamageDocRect(c, &r, now);
}

void LYR_DamageLayerRegion(LYR_Compositor* c, LYR_Layer* l, LYR_Region region, int now) {
  if (!c || !l || !region) return;
  LYR_Guard guard(c);
  if (!l->prevVisible && !l->visible) return;
  // From layer to window coordinates; 64-bit arithmetic keeps the subtraction from overflowing
  // before the range test, which drops larger offsets.
  int64_t dx = static_cast<int64_t>(l->x) - c->originX, dy = static_cast<int64_t>(l->y) - c->originY;
  if (dx > 32767 || dx < -32767 || dy > 32767 || dy < -32767) return;
  LYR_Region copy = FE_RgnDup(region, nullptr);
  if (!copy) return;
  FE_RgnShift(copy, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
  LYR_Rect box = ToWindow(c, l->clippedBox);
  LYR_RectClip(&box, &c->windowRect, &box);
  LYR_Region clip = FE_RgnFromRect(&box);
  bool added = false;
  if (clip) {
    FE_RgnAnd(copy, clip, copy);
    if (!FE_RgnIsVoid(copy)) {
      FE_RgnOr(c->updateRegion, copy, c->updateRegion);
      added = true;
    }
    FE_RgnFree(clip);
  }
  FE_RgnFree(copy);
  if (added) RepaintOrSchedule(c, now);
}

int LYR_PaintNow(LYR_Compositor* c) {
  if (!c) return 0;
  LYR_Guard guard(c);
  if (!c->root) return 0;
  // The flag is cleared before the pass, so a callback that changes geometry again causes another
  // pass.
  while (c->geometryChanged) {
    c->geometryChanged = 0;
    NoticeChanges(c, c->root);
  }
  if (FE_RgnIsVoid(c->updateRegion)) return 0;
  c->lastRepaint = PR_TimeNow();
  c->lastWasPrompt = c->inPrompt;
  Repaint p;
  p.c = c;
  // The damage is taken over and the update region emptied before any painter runs, so damage they
  // add is kept for the next repaint. If the copy fails the region is left whole.
  p.paint = FE_RgnDup(c->updateRegion, nullptr);
  if (!p.paint) return 0;
  FE_RgnMinus(c->updateRegion, c->updateRegion, c->updateRegion);
  FE_RgnBounds(p.paint, &p.paintBox);
  Select(p, c->root);

  uint8_t savedOn = c->offscreenOn;
  // A layer's wish for the backing holds for this repaint only; savedOn brings the script's
  // setting back below.
  if (p.needOffscreen) c->offscreenOn = 1;
  if (c->backing && c->offscreenOn && !c->offscreenSuppressed && !c->backingReady) {
    if (c->backing->operations.prepare) c->backing->operations.prepare(c->backing);
    Resize(c->backing, static_cast<uint32_t>(Width(c->windowRect)), static_cast<uint32_t>(Height(c->windowRect)));
    c->backingReady = 1;
  }
  if (!c->offscreenSuppressed && c->offscreenOn && c->backing) {
    p.backing = Access(c->backing, LYR_ACCESS_READ_WRITE);
    if (!p.backing) p.backing = Access(c->backing, LYR_ACCESS_WRITE);
    if (p.backing) p.copy = FE_RgnNew();
  }

  p.remaining = FE_RgnDup(p.paint, nullptr);
  p.transparentAbove = FE_RgnNew();
  if (p.remaining && p.transparentAbove) {
    FrontToBack(p, c->root);
    if (p.back) BackToFront(p, c->root);
  }

  if (p.backing) {
    if (p.copy && !FE_RgnIsVoid(p.copy)) {
      Limit(c->window, nullptr);
      Blit(p.backing, c->window, p.copy);
    }
    Access(p.backing, LYR_ACCESS_END);
  }
  c->offscreenOn = savedOn;
  Unlimit(c->window);
  FE_RgnFree(p.paint);
  FE_RgnFree(p.remaining);
  FE_RgnFree(p.transparentAbove);
  FE_RgnFree(p.copy);
  return 1;
}

// ---- View ----

void LYR_SetViewSize(LYR_Compositor* c, int32_t width, int32_t height) {
  if (!c) return;
  LYR_Guard guard(c);
  c->windowRect.right = c->windowRect.left + width;
  c->windowRect.bottom = c->windowRect.top + height;
  if (LYR_Region r = FE_RgnFromRect(&c->windowRect)) {
    FE_RgnFree(c->windowRegion);
    c->windowRegion = r;
  }
  if (c->backingReady) Resize(c->backing, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void LYR_SetViewOrigin(LYR_Compositor* c, int32_t x, int32_t y) {
  if (!c) return;
  LYR_Guard guard(c);
  if (x == c->originX && y == c->originY) return;
  int64_t dx = static_cast<int64_t>(c->originX) - x, dy = static_cast<int64_t>(c->originY) - y;
  if (dx <= 32766 && dx >= -32766 && dy <= 32766 && dy >= -32766) {
    // The update region is in window coordinates, so it moves against the origin: scrolling y from
    // 0 to 100 moves damage at 150 to 50. This needs the old origin, which is therefore stored
    // last.
    FE_RgnShift(c->updateRegion, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
    FE_RgnAnd(c->updateRegion, c->windowRegion, c->updateRegion);
  }
  c->originX = x;
  c->originY = y;
}

int32_t LYR_ViewOriginX(LYR_Compositor* c) { return c ? c->originX : 0; }
int32_t LYR_ViewOriginY(LYR_Compositor* c) { return c ? c->originY : 0; }
void LYR_ViewRect(LYR_Compositor* c, LYR_Rect* out) {
  if (c && out) *out = c->windowRect;
}

void LYR_EnablePainting(LYR_Compositor* c, int enabled) {
  if (!c) return;
  if (enabled && !c->enabled) {
    // Must be set before lyr_ScheduleFrame, which does nothing while painting is disabled.
    c->enabled = 1;
    c->opening = 1;
    if (c->framePeriod != 0) {
      LYR_PaintNow(c);
      lyr_ScheduleFrame(c);
    }
  } else if (!enabled && c->enabled == 1) {
    c->enabled = 0;
    lyr_CancelFrame(c);
    if (c->backingReady) {
      if (c->backing && c->backing->operations.giveBack) c->backing->operations.giveBack(c->backing);
      // Makes the next repaint that uses the backing prepare and size it anew.
      c->backingReady = 0;
    }
  }
}

int LYR_SetBufferMode(LYR_Compositor* c, int mode) {
  if (!c) return mode;
  LYR_Guard guard(c);
  if (mode == 1) {
    c->offscreenOn = 1;
    c->offscreenSuppressed = 0;
  } else if (mode == 0) {
    // Suppression wins over a layer's bufferedPaint too; mode 2 uses the backing only when a layer
    // asks for it.
    c->offscreenSuppressed = 1;
  } else if (mode == 2) {
    c->offscreenOn = 0;
    c->offscreenSuppressed = 0;
  }
  return mode;
}

int LYR_BufferMode(LYR_Compositor* c) {
  if (!c || c->offscreenSuppressed) return 0;
  return c->offscreenOn ? 1 : 2;
}

void LYR_SetFramesPerSecond(LYR_Compositor* c, uint32_t rate) {
  if (!c) return;
  LYR_Guard guard(c);
  c->framePeriod = rate ? 1e6f / static_cast<float>(rate) : 0.0f;
  if (c->enabled && c->framePeriod != 0) {
    // A waiting timer has to go first, or lyr_ScheduleFrame would leave it on the old cadence.
    lyr_CancelFrame(c);
    lyr_ScheduleFrame(c);
  }
}

uint32_t LYR_FramesPerSecond(LYR_Compositor* c) {
  if (!c || c->framePeriod == 0) return 0;
  // Reports the period as FrameTimer has adapted it, which can differ from the rate last set.
  return static_cast<uint32_t>(1e6f / c->framePeriod + 0.5f);
}

void LYR_VisitRegionRects(LYR_Region region, FE_RgnRectFn function, void* closure) {
  if (!region || !function) return;
  struct Count {
    int rects = 0;
    uint64_t area = 0;
  } count;
  FE_RgnVisitRects(
      region,
      [](void* cl, const LYR_Rect* r) {
        auto* k = static_cast<Count*>(cl);
        ++k->rects;
        uint64_t a = static_cast<uint64_t>(r->right - r->left) * static_cast<uint64_t>(r->bottom - r->top);
        // Small rectangles add no area, so they make the region look more scattered.
        if (a > 1000) k->area += a;
      },
      &count);
  LYR_Rect box;
  FE_RgnBounds(region, &box);
  double fragmentation = 0;
  // Outside 2 to 8 rectangles the bounding box is used. Two 100x100 pieces in a 1000x1000 box give
  // 0.98 and are visited one by one; in a 200x200 box they give 0.5, and the function gets the
  // whole box, including pixels outside the region.
  if (count.rects >= 2 && count.rects <= 8 && count.area != 0) {
    double whole = static_cast<double>(Width(box)) * Height(box);
    fragmentation = whole > 0 ? 1.0 - static_cast<double>(count.area) / whole : 0;
  }
  if (fragmentation < 0.85) function(closure, &box);
  else FE_RgnVisitRects(region, function, closure);
}
