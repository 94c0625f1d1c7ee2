// Internal to history/: the related-links context and settings the context
// code (rlcontext.cpp) and the answer stream (rlstream.cpp) share.
#pragma once

#include <cstdint>
#include <string>

#include "history/rlcontext.h"

inline constexpr size_t kRLRequestBytes = 300;  // request and details addresses, with their NUL
inline constexpr size_t kRLTagChars = 300;
inline constexpr int kRLTopicSlots = 3;

struct RL_Context {
  std::string pageAddress;
  std::string request;      // "" none; fits kRLRequestBytes
  std::string requestPart;  // the request after the provider
  RL_State state = RL_IDLE;
  // The tag being assembled, across data blocks.
  bool inTag = false;
  std::string tag;
  RLNode* items = nullptr;
  RLNode* previousItems = nullptr;
  uint8_t lookupsInARow = 0;
  uint8_t itemsAdded = 0;
  RLNode* topics[kRLTopicSlots] = {};
  uint8_t depth = 0;
  // Topics opened beyond the slots: their items go into the deepest slot.
  uint32_t deeperTopics = 0;
  URLRecord* pending = nullptr;
  bool demo = false;
  RL_Callback callback = nullptr;
  void* callbackData = nullptr;
};

// The process-wide settings.
struct RL_Settings {
  std::string provider;
  std::string detailsProvider;
  std::string disabledDomains;
  bool stripQuery = true;
  int32_t autoload = 1;
  uint8_t startingLookups = 4;
};
RL_Settings& RL_Config();

bool RL_ContextIsLive(const RL_Context* context);
// The page part of an address: from its eighth character, or the
// twenty-sixth in demo mode ("" when shorter).
std::string RL_PagePart(const RL_Context* context, const std::string& address);
// The about-page table: adds {path, page part} under the host unless the
// host already has that path.
void RL_AddAboutPage(const std::string& host, const std::string& path, const std::string& pagePart);
// Called when the answer stream closes: 1 normally, 0 early.
void RL_AnswerClosed(RL_Context* context, bool normally);
// Every about-page entry goes (the table itself stays).
void RL_ForgetAboutPages();
// Drops the converted label kept for an item that is being freed.
void RL_ForgetItemLabel(const RLNode* item);
