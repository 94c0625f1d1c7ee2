// Interim neighbours of start-up, the main loop and shutdown. The network
// library will start, write its cookie file and disk-cache index (its load
// engine, when built, comes from net/netload.h); bookmarks, roaming and
// software installation will write their stores; the later
// shell Parts will install the action table, fill the preference record,
// read the administrator configuration, bind the alternative mail client and
// register content types. Until they link, each call here does the least:
// no loads, nothing to write. None of
// them reports success for work it did not do.
#include "shell/neighbours.h"

#define WEAK __attribute__((weak))

#ifndef CV_NET_LOAD_ENGINE
WEAK int NET_PollConnections(int, int) { return 0; }
WEAK bool NET_WindowHasLoads(ViewContext*) { return false; }
WEAK int NET_StopWindowLoadsNoted(ViewContext*) { return 0; }
// No load engine: the load cannot start (-1, the caller's exit routine is
// not run and the record stays the caller's).
WEAK int NET_BeginURLLoad(URLRecord*, int32_t, ViewContext*, NetExitRoutine) { return -1; }
#endif
WEAK int NET_StartLibrary(int, int) { return 0; }
WEAK int NET_WriteCookieFile(const char*) { return -1; }
WEAK void NET_SyncDiskCache() {}
WEAK void IMAP_RunPendingEvents() {}

WEAK int BM_SaveIfDirty() { return 1; }
WEAK void LI_Shutdown() {}
WEAK void SU_Shutdown() {}

WEAK void fe_InstallActions() {}
WEAK void fe_PrefsRecordFromTable() {}
WEAK void fe_AdminConfiguration() {}
WEAK void fe_AltMailClientStart() {}
WEAK void fe_AltMailClientShutdown() {}
WEAK void fe_RegisterStreamTypes() {}
