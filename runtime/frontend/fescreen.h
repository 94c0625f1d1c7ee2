// Filled in the program by xframe/xfscreen.cpp.
// What document scripting asks the front end about the screen a window is
// on beyond its size: the depths and the area that task bars and panels
// leave free. The X front end installs the slots; until it does they fail
// (zeros, false) after naming themselves.
#pragma once

#include <cstdint>

struct ViewContext;

// The pixel and colour depths of the window's screen in bits; false (and
// zeros) when unknown.
bool FE_ScreenDepth(ViewContext* context, int32_t* pixelDepth, int32_t* colorDepth);
// The part of the window's screen that windows may cover; false (and zeros)
// when unknown.
bool FE_ScreenAvailArea(ViewContext* context, int32_t* width, int32_t* height, int32_t* left, int32_t* top);

struct FE_ScreenOps {
  bool (*screenDepth)(ViewContext* context, int32_t* pixelDepth, int32_t* colorDepth);
  bool (*screenAvailArea)(ViewContext* context, int32_t* width, int32_t* height, int32_t* left, int32_t* top);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallScreenOps(const FE_ScreenOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetScreenOps();
