// Kit formats and the chore list.
#include "objdb/neoformat.h"

#include <memory>
#include <vector>

#include "objdb/neoapp.h"
#include "objdb/neofail.h"

namespace {
// Builds record formats from a fixed table and keeps the list of deferred chores. NeoKitFormat
// makes a format at the first request for its pair of numbers and hands out the same object until
// NeoForgetKitFormats. A chore list stamps each chore with a rising ticket when it is added, and a
// run uses the tickets to tell old chores from new. The free chore functions go to the application
// object if there is one, else to the process's own list.
struct KitFormatValues {
  uint32_t id;
  bool p1, p2, p3;
  int32_t slots;
};
// An id without a row here makes NeoKitFormat answer null.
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

}  // namespace

CNeoFormat::CNeoFormat(int32_t appNumber, uint32_t kitFormat, bool part1, bool part2, bool part3, bool versions,
                       int32_t classesPerNode, int32_t indexSlots)
    : fAppNumber(appNumber),
      fKitFormat(kitFormat),
      fPart1(part1),
      fPart2(part2),
      fPart3(part3),
      fVersions(versions),
      fClassesPerNode(classesPerNode),
      fIndexSlots(indexSlots) {}

int16_t CNeoFormat::compare(const CNeoFormat& other) const {
  // One higher number is enough for 6: kit format 1024 with application 1 against 768 with
  // application 2 gives 6, although its application number is lower.
  if (fKitFormat > other.fKitFormat || fAppNumber > other.fAppNumber) return 6;
  if (fKitFormat == other.fKitFormat && fAppNumber == other.fAppNumber) return 2;
  return 1;
}

CNeoFormat* NeoKitFormat(uint32_t kitFormat, int32_t appNumber) {
  for (const auto& values : kKitFormats) {
    if (values.id != kitFormat) continue;
    // Compares the numbers the object holds now, so setKitFormat or setAppNumber on a cached
    // format changes which request finds it.
    for (auto& f : cachedFormats())
      if (f->kitFormat() == kitFormat && f->appNumber() == appNumber) return f.get();
    cachedFormats().push_back(
        std::make_unique<CNeoFormat>(appNumber, values.id, values.p1, values.p2, values.p3, true, 16, values.slots));
    return cachedFormats().back().get();
  }
  return nullptr;
}

// Deletes the formats, so pointers obtained from NeoKitFormat must not be used afterwards.
void NeoForgetKitFormats() { cachedFormats().clear(); }

// --- chores ---

NeoChoreList::~NeoChoreList() {
  while (fList.count() > 0) {
    auto* chore = at(fList.count() - 1);
    // Taken out before it is deleted, so the list holds no dead pointer while the chore's
    // destructor runs.
    fList.remove(fList.count() - 1);
    delete chore;
  }
}

void NeoChoreList::add(CNeoChore* chore) {
  if (!chore) return;
  chore->fTicket = fNextTicket++;
  fList.append(chore);
}

void NeoChoreList::run() {
  // Tickets, not positions or addresses: a chore may remove others and add
  // new ones, which can even take the address of one it deleted.
  const uint64_t limit = fNextTicket;
  for (;;) {
    int32_t i = fList.count();
    CNeoChore* chore = nullptr;
    while (i-- > 0) {
      if (at(i)->fTicket < limit) {
        chore = at(i);
        break;
      }
    }
    if (!chore) return;
    // Out of the list before it runs, so the chore can't be found or deleted there meanwhile. The
    // unique_ptr deletes it even if run throws, and the others stay queued.
    fList.remove(i);
    std::unique_ptr<CNeoChore> owned(chore);
    chore->run();
  }
}

bool NeoChoreList::remove(CNeoChore* chore) {
  for (int32_t i = fList.count(); i-- > 0;) {
    if (at(i) == chore) {
      fList.remove(i);
      delete chore;
      return true;
    }
  }
  return false;
}

std::vector<CNeoChore*> NeoChoreList::take(const std::function<bool(CNeoChore*)>& which) {
  std::vector<CNeoChore*> taken;
  // The index stays put after a removal, because the next entry moves into the gap. The callback
  // must not change the list itself.
  for (int32_t i = 0; i < fList.count();) {
    if (which(at(i))) {
      taken.push_back(at(i));
      fList.remove(i);
    } else {
      ++i;
    }
  }
  return taken;
}

NeoChoreList& NeoProcessChores() {
  static NeoChoreList list;
  return list;
}

namespace {
// The list the chore calls work on; null for an application object that
// keeps its chores its own way.
NeoChoreList* activeChores() {
  CNeoApp* app = NeoApplication();
  if (!app) return &NeoProcessChores();
  auto* standAlone = dynamic_cast<CNeoAppStandAlone*>(app);
  return standAlone ? standAlone->choreList() : nullptr;
}
}  // namespace

void NeoAddChore(CNeoChore* chore) {
  if (CNeoApp* app = NeoApplication()) app->addChore(chore);
  else NeoProcessChores().add(chore);
}

void NeoRunChores() {
  if (CNeoApp* app = NeoApplication()) app->runChores();
  else NeoProcessChores().run();
}

void NeoRemoveChore(CNeoChore* chore) {
  if (CNeoApp* app = NeoApplication()) app->removeChore(chore);
  else NeoProcessChores().remove(chore);
}

int32_t NeoChoreCount() {
  NeoChoreList* list = activeChores();
  return list ? list->count() : 0;
}

std::vector<CNeoChore*> NeoTakeChores(const std::function<bool(CNeoChore*)>& take) {
  NeoChoreList* list = activeChores();
  return list ? list->take(take) : std::vector<CNeoChore*>();
}
