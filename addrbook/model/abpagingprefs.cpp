// Paging preferences and the file object under address-book databases.
// Apart from the paged file itself so that programs without preferences
// can link the model.
#include "addrbook/model/abpaged.h"
#include "objdb/neozincfile.h"
#include "prefs/prefapi.h"

bool PagingAllowed() {
  bool never = true;  // a missing preference means no paging
  PREF_ReadBool("mailnews.file_buffer.paging.never", &never);
  return !never;
}

void LoadPagingPrefs() {
  AB_PagingSettings& s = AB_PagingSettings::Get();
  int32_t v = 0;
  uint32_t pageSize = 2048;
  if (PREF_ReadInt("mailnews.file_buffer.page_size_kilo", &v) == 0) {
    if (v < 1) v = 1;
    if (v > 32) v = 32;
    pageSize = static_cast<uint32_t>(v) * 1024;
    s.pageSize = pageSize;
  }
  struct Limit {
    const char* name;
    int32_t low, high;
    uint32_t* out;
  } limits[] = {{"mailnews.file_buffer.max_pages", 1, 131072, &s.maxBytes},
                {"mailnews.file_buffer.grow_pages", 1, 256, &s.growBytes},
                {"mailnews.file_buffer.start_pages", 1, 256, &s.startBytes}};
  for (const Limit& l : limits) {
    if (PREF_ReadInt(l.name, &v) != 0) continue;
    if (v < l.low) v = l.low;
    if (v > l.high) v = l.high;
    *l.out = static_cast<uint32_t>(v) * pageSize;
  }
}

ab_ZincFile* AB_NeoOpenDbFile(ab_Env* ev) {
  if (!ev || !ev->AcquireObject(ev)) return nullptr;
  ab_ZincFile* file = NeoMakePlainDatabaseFile(ev);
  if (file && PagingAllowed()) {
    LoadPagingPrefs();
    ab_PagedZincFile* paged = nullptr;
    try {
      paged = new ab_PagedZincFile(file, ev);
    } catch (const std::bad_alloc&) {
      ev->NewModelFault(ab_Fault_kNoObjectMemory);
    }
    int32_t handles = 0;
    if (paged && paged->IsPagedFile() && ev->Good()) {
      file->ReleaseBoth(&handles);  // the paged file holds the plain one now
      file = paged;
    } else if (paged) {
      paged->ReleaseBoth(&handles);
    }
  }
  if (file && ev->Bad()) {
    int32_t handles = 0;
    file->ReleaseBoth(&handles);
    file = nullptr;
  }
  ev->ReleaseObject(ev);
  return file;
}

void AB_InstallDbFileFactory() { NeoSetDatabaseFileFactory(AB_NeoOpenDbFile); }
