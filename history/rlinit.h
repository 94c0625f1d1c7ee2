// Related links: the start-up of the feature's shared state (its three fixed
// menu entries, the per-host table, the converters its data loads through)
// and the node maker. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/rthash.h"
#include "runtime/xp_msg.h"

// A node of the related-links tree. Kinds 1 to 4 are valid; the fixed menu
// entries and the nodes made here are kind 3. Name and address are owned.
struct RLNode {
  uint8_t kind;
  char* name;     // UTF-8
  char* address;  // may be null
  RLNode* next;
  RLNode* children;
};

// The three entries the menu shows while looking, when nothing was found and
// when the feature is off for the site.
struct RLFixedEntries {
  RLNode* retrieving;
  RLNode* nothing;
  RLNode* disabled;
};

// The variable behind "browser.related.enabled"; start-up failures clear it.
extern bool RL_Enabled;

// 1 when the fixed entries, the per-host table and the two converters are in
// place; 0 otherwise, with RL_Enabled cleared.
int RL_InitModule();
// The feature's start-up: the module once, then its preferences when that
// worked, watched from then on (rlcontext.cpp).
void RL_StartFeature();
// A zeroed node of kind 3 taking both strings; null when memory runs out.
RLNode* RL_NewNode(char* name, char* address);
void RL_FreeNode(RLNode* node);
// The message text converted from the locale charset to UTF-8 (caller frees).
char* RL_MessageTextUTF8(XPMessageId id);

const RLFixedEntries* RL_FixedEntries();
RtHashTable* RL_HostTable();

// Testing: the table maker (to make it fail) and a return to the state
// before RL_InitModule.
void RL_SetHostTableMaker(RtHashTable* (*maker)());
void RL_ResetModule();
