// Software installation's place in start-up and shutdown: the lists left by
// the last run's installs are carried out before any window opens, and the
// registry is compacted (when due) before it closes; scripts that reach
// Java find the installer's natives bound.
#include "java/install/swinstall.h"
#include "shell/neighbours.h"

void SU_StartService() {
  SWI_ProcessPendingLists();
  // Applets and page scripts may call the installer's classes before any
  // install ran.
  SWI_RegisterNatives();
}

void SU_Shutdown() { SWI_Shutdown(); }
