// Related links for the page a browser window shows: one context per window,
// told every new page address; it decides whether the address may go to the
// related-links server, loads the server's answer into the "RL" stream and
// keeps the answer as a small item tree for the window's menu. Lookups start
// by themselves for a few pages in a row only. Main thread only.
#pragma once

#include <cstdint>

#include "history/rlinit.h"

struct RL_Context;
struct URLRecord;

// Item kinds.
inline constexpr uint8_t RL_TOPIC = 1;
inline constexpr uint8_t RL_SEPARATOR = 2;
inline constexpr uint8_t RL_LINK = 3;
inline constexpr uint8_t RL_DETAILS = 4;

// Context states.
enum RL_State : uint8_t {
  RL_IDLE = 0,
  RL_WAITING = 1,     // lookup deferred until the menu opens
  RL_REQUESTING = 2,  //
  RL_COMPLETE = 3,    // answer complete (or the load ended)
  RL_CLOSED_EARLY = 4,
  RL_NOT_ALLOWED = 5,
};

// Called (data, context) when an answer is complete or its load ends.
using RL_Callback = void (*)(void* data, RL_Context* context);

// The feature's start-up is RL_StartFeature (rlinit.h); it reads the
// preferences below and again on every change under "browser.related.".
// Reads the "browser.related." preferences into the process-wide settings.
void RL_ReadPreferences();

// Null when memory runs out.
RL_Context* RL_NewContext();
// Frees the items and stops the pending load.
void RL_FreeContext(RL_Context* context);
void RL_SetCallback(RL_Context* context, RL_Callback callback, void* data);
// Called for every page the window shows.
void RL_SetAddress(RL_Context* context, const char* address);
// The items to show, or one of the fixed entries; owned by the context (the
// items stay valid until the page after next arrives).
RLNode* RL_GetItems(RL_Context* context);
// Starts a deferred lookup when the limit allows.
void RL_LoadIfWaiting(RL_Context* context);
void RL_Enable();
void RL_Disable();

// The position of the first entry of a disabled-domains text that is empty
// or not well-formed, or -1 when all are.
int RL_DomainListValid(const char* list);

// Item accessors (kinds 1 to 4; anything else gives null or 0).
RLNode* RL_ItemNext(RLNode* item);
RLNode* RL_ItemChildren(RLNode* item);
uint8_t RL_ItemKind(const RLNode* item);
const char* RL_ItemAddress(const RLNode* item);
const char* RL_ItemRawLabel(const RLNode* item);
// The label, else the address, else "--", in the window's charset; kept
// with the item until it is freed.
const char* RL_ItemLabel(RLNode* item, int windowCharset);
// Frees a whole item tree (siblings and children).
void RL_FreeItems(RLNode* items);

// The steps, for the tests.
// Whether a page address may be sent to the server at all.
bool RL_AddressAllowed(const char* address);
RL_State RL_ContextState(const RL_Context* context);
// The request address of the current page ("" none).
const char* RL_RequestAddress(const RL_Context* context);
// The process-wide starting value of new contexts' lookups in a row.
int RL_StartingLookups();
// Back to the settings before RL_Init: the about-page entries, the provider
// an answer set and the starting value.
void RL_ResetSettings();
