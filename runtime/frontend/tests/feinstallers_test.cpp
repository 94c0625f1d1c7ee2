// The listing of who filled each slot: a filled slot names the file whose
// install put its function there, a slot at its default names the defaults'
// file, and the names are those of the tree's root whatever path the
// compiler was given.
#include "runtime/frontend/tests/fetest.h"

#include <map>
#include <string>

#include "runtime/frontend/fetransfer.h"
#include "runtime/viewcontext.h"

namespace {

// Slot name to the file the listing gives for it.
std::map<std::string, std::string> Installers(size_t* count = nullptr) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  size_t listed = FE_PrintSlotInstallers(out);
  fclose(out);
  std::map<std::string, std::string> byName;
  std::string all(text, size);
  free(text);
  size_t lines = 0;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    std::string line = all.substr(at, end - at);
    size_t space = line.find(' ');
    byName[line.substr(0, space)] = line.substr(space + 1);
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, listed);
  if (count) *count = lines;
  return byName;
}

void Open(ViewContext*, int32_t, int) {}
void File(ViewContext*, const char*) {}

// This file as the tree's root names it.
const std::string kThisFile = "runtime/frontend/tests/feinstallers_test.cpp";

TEST(SlotInstallers, AFilledSlotNamesItsInstallerAndAnUnfilledOneItsDefaults) {
  FE_ResetTransferDialogOps();
  FE_TransferDialogOps mine{};
  mine.open = Open;
  FE_InstallTransferDialogOps(mine);
  auto listed = Installers();
  EXPECT_EQ(listed["FE_OpenTransferDialog"], kThisFile);
  EXPECT_EQ(listed["FE_TransferDialogFile"], "runtime/frontend/fetransfer.cpp");
  EXPECT_EQ(listed["FE_CloseTransferDialog"], "runtime/frontend/fetransfer.cpp");
  // Back to its default, the slot names the defaults again.
  FE_ResetTransferDialogOps();
  EXPECT_EQ(Installers()["FE_OpenTransferDialog"], "runtime/frontend/fetransfer.cpp");
}

TEST(SlotInstallers, ALaterInstallWinsAndANullSlotKeepsTheEarlierInstaller) {
  FE_ResetTransferDialogOps();
  FE_TransferDialogOps first{};
  first.open = Open;
  first.file = File;
  FE_InstallTransferDialogOps(first, "xview/xvfirst.cpp");
  FE_TransferDialogOps second{};
  second.file = File;
  FE_InstallTransferDialogOps(second, "xframe/xfsecond.cpp");
  auto listed = Installers();
  EXPECT_EQ(listed["FE_OpenTransferDialog"], "xview/xvfirst.cpp");
  EXPECT_EQ(listed["FE_TransferDialogFile"], "xframe/xfsecond.cpp");
  EXPECT_EQ(listed["FE_CloseTransferDialog"], "runtime/frontend/fetransfer.cpp");
  FE_ResetTransferDialogOps();
}

TEST(SlotInstallers, InstallersAreNamedFromTheRootOfTheTree) {
  // The root as the compiler named this file.
  std::string self = __FILE__;
  std::string root = self.substr(0, self.size() - kThisFile.size());
  const struct {
    std::string given, listed;
  } cases[] = {
      {root + "shell/feservices.cpp", "shell/feservices.cpp"},
      {"../../shell/feservices.cpp", "shell/feservices.cpp"},
      {"./shell/feservices.cpp", "shell/feservices.cpp"},
      {"shell/feservices.cpp", "shell/feservices.cpp"},
  };
  for (const auto& c : cases) {
    FE_ResetTransferDialogOps();
    FE_TransferDialogOps mine{};
    mine.open = Open;
    FE_InstallTransferDialogOps(mine, c.given.c_str());
    EXPECT_EQ(Installers()["FE_OpenTransferDialog"], c.listed) << c.given;
  }
  FE_ResetTransferDialogOps();
}

void Title(ViewContext*, const char*) {}
void Position(ViewContext*, int, int32_t, int32_t) {}
void Hook(ViewContext*, int, LO_Item*) {}

TEST(SlotInstallers, AViewContextTableListsEverySlotFilledOrDoingNothing) {
  size_t before = 0;
  Installers(&before);
  ViewContextOps ops{};
  // The first, a middle and the last slot, so that a name out of its place
  // shows.
  ops.setDocumentTitle = Title;
  ops.setDocPosition = Position;
  ops.spareDrawHook = Hook;
  FE_RegisterContextOps("probe", &ops, "../xview/xvprobe.cpp");
  size_t count = 0;
  auto listed = Installers(&count);
  EXPECT_EQ(count, before + sizeof(ViewContextOps) / sizeof(void*));
  const struct {
    const char* slot;
    const char* listed;
  } cases[] = {
      {"setDocumentTitle", "xview/xvprobe.cpp"}, {"setDocPosition", "xview/xvprobe.cpp"},
      {"spareDrawHook", "xview/xvprobe.cpp"},    {"openDocWindow", "none, does nothing"},
      {"getDocPosition", "none, does nothing"},  {"spareHook", "none, does nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(listed[std::string("ViewContextOps(probe).") + c.slot], c.listed) << c.slot;
  // A second registration of the name replaces the first; a null table
  // takes it out.
  ViewContextOps other{};
  other.openDocWindow = [](ViewContext*, URLRecord*) -> ViewContext* { return nullptr; };
  FE_RegisterContextOps("probe", &other);
  listed = Installers(&count);
  EXPECT_EQ(count, before + sizeof(ViewContextOps) / sizeof(void*));
  EXPECT_EQ(listed["ViewContextOps(probe).openDocWindow"], kThisFile);
  EXPECT_EQ(listed["ViewContextOps(probe).setDocPosition"], "none, does nothing");
  FE_RegisterContextOps("probe", nullptr);
  Installers(&count);
  EXPECT_EQ(count, before);
}

TEST(SlotInstallers, EverySlotOfEveryTableIsListedOnce) {
  size_t slots = 0;
  for (const FE_ServiceRecord* r = FE_ServiceRecords(); r; r = r->next) slots += r->slotCount;
  size_t lines = 0;
  Installers(&lines);
  EXPECT_EQ(lines, slots);
}

}  // namespace
