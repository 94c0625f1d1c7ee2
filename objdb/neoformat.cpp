// Kit formats and the chore list.
#include "objdb/neoformat.h"

#include <memory>
#include <vector>

#include "objdb/neofail.h"

namespace {
struct KitFormatValues {
  uint32_t id;
  bool p1, p2, p3;
  int32_t slots;
};
const KitFormatValues kKitFormats[] = {
    {512, true, false, false, 4}, {768, true, false, false, 4}, {769, true, false, true, 4},
    {1024, true, true, true, 6},  {1175, true, true, true, 6},
};
// One format per (kit format, application number) pair, so that databases
// of different schemas never share a number.
std::vector<std::unique_ptr<CNeoFormat>>& cachedFormats() {
  static std::vector<std::unique_ptr<CNeoFormat>> list;
  return list;
}

std::vector<CNeoChore*>& chores() {
  static std::vector<CNeoChore*> list;
  return list;
}
}  // namespace

CNeoFormat::CNeoFormat(int32_t appNumber, uint32_t kitFormat, bool part1, bool part2, bool part3,
                       bool versions, int32_t classesPerNode, int32_t indexSlots)
    : fAppNumber(appNumber),
      fKitFormat(kitFormat),
      fPart1(part1),
      fPart2(part2),
      fPart3(part3),
      fVersions(versions),
      fClassesPerNode(classesPerNode),
      fIndexSlots(indexSlots) {}

int16_t CNeoFormat::compare(const CNeoFormat& other) const {
  if (fKitFormat > other.fKitFormat || fAppNumber > other.fAppNumber) return 6;
  if (fKitFormat == other.fKitFormat && fAppNumber == other.fAppNumber) return 2;
  return 1;
}

CNeoFormat* NeoKitFormat(uint32_t kitFormat, int32_t appNumber) {
  for (const auto& values : kKitFormats) {
    if (values.id != kitFormat) continue;
    for (auto& f : cachedFormats())
      if (f->kitFormat() == kitFormat && f->appNumber() == appNumber) return f.get();
    cachedFormats().push_back(std::make_unique<CNeoFormat>(appNumber, values.id, values.p1, values.p2, values.p3,
                                                           true, 16, values.slots));
    return cachedFormats().back().get();
  }
  return nullptr;
}

void NeoForgetKitFormats() { cachedFormats().clear(); }

void NeoAddChore(CNeoChore* chore) { chores().push_back(chore); }

void NeoRunChores() {
  auto& list = chores();
  std::size_t n = list.size();
  // Only the chores present at the start run in this call.
  while (n > 0 && !list.empty()) {
    std::size_t at = n - 1;
    if (at >= list.size()) at = list.size() - 1;
    CNeoChore* chore = list[at];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    --n;
    std::unique_ptr<CNeoChore> owned(chore);
    chore->run();
  }
}

void NeoRemoveChore(CNeoChore* chore) {
  auto& list = chores();
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i] == chore) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      delete chore;
      return;
    }
  }
}

int32_t NeoChoreCount() { return static_cast<int32_t>(chores().size()); }

std::vector<CNeoChore*> NeoTakeChores(const std::function<bool(CNeoChore*)>& take) {
  auto& list = chores();
  std::vector<CNeoChore*> taken;
  std::vector<CNeoChore*> kept;
  for (CNeoChore* chore : list) (take(chore) ? taken : kept).push_back(chore);
  list.swap(kept);
  return taken;
}
