// Library start-up: the host table copy and the data-directory search. The
// copy and the flags are written on the main thread without locks.
#include "calendar/services/util/calvixhost.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include <unicode/putil.h>

#include "calendar/services/locale/nlsglue.h"

static_assert(sizeof(CalvixHostCallbacks) == 23 * sizeof(void*), "the host table has 23 slots");

namespace {

CalvixHostCallbacks* g_table = nullptr;
// Copies replaced by a later CalvixInitialize: forms made under them still
// point at them, so they stay for the life of the process.
std::vector<CalvixHostCallbacks*>* const g_retired = new std::vector<CalvixHostCallbacks*>;
bool g_hostInstalled = false;
int g_dataDirectoryFound = 0;

}  // namespace

int CalvixInitialize(const CalvixHostCallbacks* table) {
  CalvixHostCallbacks* copy = new (std::nothrow) CalvixHostCallbacks{};
  if (!copy) return 0;
  if (table) *copy = *table;
  if (g_table) g_retired->push_back(g_table);
  g_table = copy;
  if (!table || !table->getDataDirectory) return 0;
  g_hostInstalled = true;
  char storage[2048] = {};
  char* buffer = storage;
  table->getDataDirectory(&buffer, sizeof storage);
  if (buffer && *buffer && access(buffer, F_OK) == 0) {
    u_setDataDirectory(buffer);
    NlsInitialize(nullptr, buffer);
    return 1;
  }
  const char* env = std::getenv("ZQ_NLS_DATADIRECTORY");
  return env && *env && access(env, F_OK) == 0 ? 1 : 0;
}

void CalvixFreeCallbacks() {
  delete g_table;
  g_table = nullptr;
  g_hostInstalled = false;
}

const CalvixHostCallbacks* CalvixHost() { return g_table; }
bool CalvixHostInstalled() { return g_hostInstalled && g_table; }
void CalvixSetDataDirectoryFound(int found) { g_dataDirectoryFound = found; }
int CalvixDataDirectoryFound() { return g_dataDirectoryFound; }
