// Diagnostic dumps of threads, monitors and the monitor cache.
#pragma once

#include <stdio.h>

#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

#ifdef __cplusplus
extern "C" {
#endif

void PR_ThreadDumpAll(FILE* file);
void PR_MonitorDumpAll(FILE* file);
void PR_MonitorCacheDump(FILE* file);
void PR_RuntimeDump(FILE* file);
void PR_ThreadDumpAllStderr(void);
void PR_MonitorDumpAllStderr(void);
void PR_MonitorCacheDumpStderr(void);
void PR_RuntimeDumpStderr(void);
void PR_ThreadDumpLine(FILE* file, RtThread* thread);
void PR_MonitorDumpShort(FILE* file, RtMonitor* monitor);
void PR_ThreadDumpShort(FILE* file, RtThread* thread);
void PR_EventDumpLine(FILE* file, const char* title, RtThread* thread, RtMonitor* monitor);
typedef void (*RtDumpRoutine)(FILE* file, void* argument);
// Appends a titled, dated section to the file; returns 0 or -1 when the file
// cannot be opened.
int PR_DumpAppend(const char* path, const char* title, RtDumpRoutine routine, void* argument);
void PR_ThreadSummaryDump(void);

#ifdef __cplusplus
}
#endif
