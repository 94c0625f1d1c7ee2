// Software installation's place in start-up and shutdown: the lists left by
// the last run's installs are carried out before any window opens, and the
// registry is compacted (when due) before it closes.
#include "java/install/swinstall.h"
#include "shell/neighbours.h"

void SU_StartService() { SWI_ProcessPendingLists(); }

void SU_Shutdown() { SWI_Shutdown(); }
