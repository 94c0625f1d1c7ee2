// Software installation's place in start-up and shutdown: the lists left by
// the last run's installs are carried out before any window opens, and the
// registry is compacted (when due) before it closes; scripts that reach
// Java find the installer's natives bound.
#include "docscript/lkscript.h"
#include "java/bjglue.h"
#include "java/install/swinstall.h"
#include "shell/neighbours.h"

void SU_StartService() {
  SWI_ProcessPendingLists();
  // Page scripts may call the installer's Java classes before any install.
  lk_SetJavaGlue(SWI_ScriptGlue(BJ_ScriptGlue()));
}

void SU_Shutdown() { SWI_Shutdown(); }
