// Filled in the program by xdialogs/tips.cpp.
// The document tips the document view's pointer motion feeds: the dialogs'
// tips (xdialogs/tips.cpp) install the slot at start-up. See
// runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
struct LYR_Layer;

struct FE_TipOps {
  void (*trackDocumentTip)(ViewContext* context, LYR_Layer* layer, int32_t x, int32_t y, int kind, const char* altText);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallTipOps(const FE_TipOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetTipOps();

// The pointer moved in the context's view: kinds 1 and 3 (moved or entered,
// at a document point, with the text of the image element there, or null),
// 2 (moved off an element) and 4 (left the view). No tip shows while the
// slot is not installed.
void fe_TrackDocumentTip(ViewContext* context, LYR_Layer* layer, int32_t x, int32_t y, int kind, const char* altText);
