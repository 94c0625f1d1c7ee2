// Runtime start-up and shutdown.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Makes the caller the runtime's first thread with that name and priority
// and creates the runtime's own monitors and the idle thread. Once per
// process; a second call does nothing. The two further arguments are unused.
void PR_Init(const char* name, int priority, int unused1, int unused2);
int PR_InitDone(void);
void PR_RuntimeShutdown(void);

#ifdef __cplusplus
}
#endif
