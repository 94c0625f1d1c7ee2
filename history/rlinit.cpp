// Related-links start-up. Owns the fixed entries and the per-host table for
// the rest of the run; the related-links stream fills the table.
#include "history/rlinit.h"

#include <cstdlib>
#include <cstring>

#include "charset/csconv.h"
#include "charset/csid.h"
#include "history/rlint.h"
#include "history/rlstream.h"
#include "net/netstream.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

// Sets up the state the feature shares and takes it down again. RL_InitModule builds the fixed
// entries first, then the host table, and registers the converters last, so no data can reach the
// stream before the table it fills exists. Each failure on that path clears RL_Enabled and returns
// 0.
bool RL_Enabled = true;

namespace {

constexpr int kUTF8 = 290;
constexpr OutputFormat kPresent = 31;
constexpr OutputFormat kPresentCached = kPresent | FO_CACHE_AND;

RLFixedEntries* fixedEntries;
RtHashTable* hostTable;

RtHashTable* MakeHostTable() {
  return PR_HashTableCreate(100, PR_StringHash, PR_StringEqual, PR_SameKey, nullptr, nullptr);
}
RtHashTable* (*hostTableMaker)() = MakeHostTable;

}  // namespace

RLNode* RL_NewNode(char* name, char* address) {
  RLNode* n = static_cast<RLNode*>(XP_NewZeroed(sizeof(RLNode)));
  if (!n) return nullptr;
  n->kind = 3;
  n->name = name;
  n->address = address;
  return n;
}

// The item's kept label is looked up by the node's address, so it is dropped before the memory
// goes. Siblings and children are left alone.
void RL_FreeNode(RLNode* node) {
  if (!node) return;
  RL_ForgetItemLabel(node);
  free(node->name);
  free(node->address);
  free(node);
}

// Works on a heap copy because the conversion may write into its input. With no locale charset, or
// an unknown one, the text comes back unconverted; null means only that memory ran out.
char* RL_MessageTextUTF8(XPMessageId id) {
  const char* text = FE_MessageText(id);
  if (!text) text = "";
  size_t len = strlen(text);
  char* copy = static_cast<char*>(malloc(len + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, len + 1);
  const char* locale = FE_LocaleCharsetText();
  int from = locale ? I18N_CharsetIDFromName(locale) : 0;
  unsigned char* converted =
      from ? I18N_ConvertBetween(from, kUTF8, reinterpret_cast<unsigned char*>(copy), static_cast<int32_t>(len))
           : nullptr;
  // Nothing back means the copy is the text (possibly converted in place).
  if (!converted || converted == reinterpret_cast<unsigned char*>(copy)) return copy;
  free(copy);
  return reinterpret_cast<char*>(converted);
}

int RL_InitModule() {
  fixedEntries = static_cast<RLFixedEntries*>(XP_NewZeroed(sizeof(RLFixedEntries)));
  if (!fixedEntries) {
    RL_Enabled = false;
    return 0;
  }
  auto make = [](XPMessageId id) -> RLNode* {
    char* name = RL_MessageTextUTF8(id);
    if (!name) return nullptr;
    // The node owns the name only once it exists, so a failed node leaves the name to be freed
    // here.
    RLNode* n = RL_NewNode(name, nullptr);
    if (!n) free(name);
    return n;
  };
  fixedEntries->retrieving = make(15462);
  fixedEntries->nothing = make(15463);
  fixedEntries->disabled = make(15464);
  // All three or none: whichever entries were made are freed, and the struct is cleared so that
  // RL_FixedEntries shows no dangling pointers.
  if (!fixedEntries->retrieving || !fixedEntries->nothing || !fixedEntries->disabled) {
    RL_Enabled = false;
    RL_FreeNode(fixedEntries->retrieving);
    RL_FreeNode(fixedEntries->nothing);
    RL_FreeNode(fixedEntries->disabled);
    *fixedEntries = RLFixedEntries{};
    return 0;
  }
  hostTable = hostTableMaker();
  if (!hostTable) {
    RL_Enabled = false;
    return 0;
  }
  NET_AddContentConverter("*", kPresentCached, nullptr, NET_CacheConverter);
  NET_AddContentConverter("*", kPresent, nullptr, RL_StreamConverter);
  return 1;
}

const RLFixedEntries* RL_FixedEntries() { return fixedEntries; }
RtHashTable* RL_HostTable() { return hostTable; }

void RL_SetHostTableMaker(RtHashTable* (*maker)()) { hostTableMaker = maker ? maker : MakeHostTable; }

void RL_ResetModule() {
  // Runs while the host table still exists, since the entries it drops live there.
  RL_ForgetAboutPages();
  if (fixedEntries) {
    RL_FreeNode(fixedEntries->retrieving);
    RL_FreeNode(fixedEntries->nothing);
    RL_FreeNode(fixedEntries->disabled);
    free(fixedEntries);
    fixedEntries = nullptr;
  }
  if (hostTable) PR_HashTableFree(hostTable);
  hostTable = nullptr;
  RL_Enabled = true;
}
