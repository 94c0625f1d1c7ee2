// Internal to the compositor (lyrtree.cpp, lyrpaint.cpp): the monitor guard
// and the steps the tree operations and the painting share.
#pragma once

#include "layout/lyrcomp.h"
#include "runtime/rtmonitor.h"

struct LYR_Guard {
  RtMonitor* monitor;
  explicit LYR_Guard(LYR_Compositor* c) : monitor(c ? c->monitor : nullptr) {
    if (monitor) PR_MonitorEnter(monitor);
  }
  ~LYR_Guard() {
    if (monitor) PR_MonitorExit(monitor);
  }
  LYR_Guard(const LYR_Guard&) = delete;
  LYR_Guard& operator=(const LYR_Guard&) = delete;
};

// Applies a creation-mask word to a layer; *result 0 when the word asked
// to change a creation-only bit (those stay), else 1.
void lyr_ApplyFlagWord(LYR_Layer* layer, uint32_t word, int* result);
// Marks the compositor and recomputes the layer's subtree.
void lyr_LayerChanged(LYR_Layer* layer);
// Damage of a layer's clipped box and its subtree's, then a frame.
void lyr_DamageSubtree(LYR_Compositor* c, LYR_Layer* layer);
void lyr_ScheduleFrame(LYR_Compositor* c);
void lyr_CancelFrame(LYR_Compositor* c);
// Adds a document rectangle to the update region; true when it met the window.
bool lyr_AddDocDamage(LYR_Compositor* c, const LYR_Rect* rect);
