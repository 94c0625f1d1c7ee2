// The window's compositor as scripts read and set it: its scroll origin,
// frame rate and off-screen mode, asked for on the browser thread.
#include "layout/loscript.h"
#include "layout/lyrcomp.h"
#include "runtime/viewcontext.h"

int32_t LO_CompositorValue(ViewContext* context, int kind) {
  LYR_Compositor* c = context ? context->compositor : nullptr;
  if (!c) return 0;
  switch (kind) {
    case LO_SCROLL_X: return LYR_ViewOriginX(c);
    case LO_SCROLL_Y: return LYR_ViewOriginY(c);
    case LO_FRAME_RATE: return static_cast<int32_t>(LYR_FramesPerSecond(c));
    default: return LYR_BufferMode(c);
  }
}

void LO_SetCompositorValue(ViewContext* context, int kind, int32_t value) {
  LYR_Compositor* c = context ? context->compositor : nullptr;
  if (!c) return;
  if (kind == LO_FRAME_RATE) LYR_SetFramesPerSecond(c, static_cast<uint32_t>(value < 0 ? 0 : value));
  else if (kind == LO_OFFSCREEN) LYR_SetBufferMode(c, value);
}
