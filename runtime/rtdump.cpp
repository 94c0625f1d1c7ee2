// Diagnostic dumps of threads, monitors and the monitor cache. They run with
// interrupts off so that the queues hold still while they are printed.
#include "runtime/rtdump.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "runtime/rtprivate.h"

using namespace rt;

namespace {

const char kDashes[] = "-------------------------------------------------------------------------------";

// Time left of a sleeper: its delta plus every delta ahead of it, less the
// time since the last tick (deltas count from there).
uint64_t Remaining(RtThread* t) {
  uint64_t sum = 0;
  bool found = false;
  for (RtLink* l = sleepQueue.next; l != &sleepQueue; l = l->next) {
    RtThread* e = ThreadOfQueue(l);
    sum += e->sleepDelta;
    if (e == t) {
      found = true;
      break;
    }
  }
  if (!found) return t->sleepDelta;
  RtTime since = Now() - lastTick;
  if (since > 0) sum = sum > uint64_t(since) ? sum - uint64_t(since) : 0;
  return sum;
}

void PrintDelta(FILE* f, uint64_t us) {
  if (us < 1000) {
    fprintf(f, "%dus ", static_cast<int>(us));
    return;
  }
  uint64_t v = us / 1000;
  if (v < 1000) {
    fprintf(f, "%dms ", static_cast<int>(v));
    return;
  }
  v /= 1000;
  if (v < 60) return (void)fprintf(f, "%dsec ", static_cast<int>(v));
  v /= 60;
  if (v < 60) return (void)fprintf(f, "%dmin ", static_cast<int>(v));
  v /= 60;
  if (v < 24) return (void)fprintf(f, "%dhrs ", static_cast<int>(v));
  v /= 24;
  if (v < 365) return (void)fprintf(f, "%ddays ", static_cast<int>(v));
  v /= 365;
  if (v < 1000) return (void)fprintf(f, "%dyrs ", static_cast<int>(v));
  fputs("inf ", f);
}

unsigned long Address(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

void DumpQueue(FILE* f, RtLink* head) {
  for (RtLink* l = head->next; l != head; l = l->next) PR_ThreadDumpLine(f, ThreadOfQueue(l));
}

void RuntimeDumpRoutine(FILE* f, void*) { PR_RuntimeDump(f); }

}  // namespace

extern "C" {

void PR_MonitorDumpShort(FILE* f, RtMonitor* m) {
  if (m->owner && m->count != 0 && m->heldLink.next != &m->heldLink)
    fprintf(f, "[Monitor %s count=%d flags=%x owner=%s %lx]", m->name, m->count, m->flags,
            m->owner->name ? m->owner->name : "<none>", Address(m));
  else fprintf(f, "[Monitor %s %lx]", m->name, Address(m));
}

void PR_ThreadDumpShort(FILE* f, RtThread* t) {
  if (!t) {
    fputs("[Thread 0]", f);
    return;
  }
  fprintf(f, "[Thread %s pri=%d flags=%x state=", t->name, t->priority, t->flags);
  switch (t->state) {
    case RT_UNBORN: fputs("UNBORN", f); break;
    case RT_RUNNING: fputs("RUNNING", f); break;
    case RT_RUNNABLE: fputs("RUNNABLE", f); break;
    case RT_CONDWAIT:
      fputs("COND_WAIT ", f);
      PrintDelta(f, Remaining(t));
      if (t->waitedMonitor) PR_MonitorDumpShort(f, t->waitedMonitor);
      break;
    case RT_MONWAIT:
      fputs("MON_WAIT ", f);
      if (t->waitedMonitor) PR_MonitorDumpShort(f, t->waitedMonitor);
      break;
    case RT_SLEEPING:
      fputs("SLEEPING ", f);
      PrintDelta(f, Remaining(t));
      break;
    case RT_SUSPENDED: fputs("SUSPENDED", f); break;
    case RT_ZOMBIE: fputs("ZOMBIE", f); break;
    default: fputs("?", f);
  }
  fprintf(f, " %lx]", Address(t));
}

void PR_ThreadDumpLine(FILE* f, RtThread* t) {
  fprintf(f, "  %-20s %8lx %3d ", t->name ? t->name : "<null>", Address(t), t->priority);
  switch (t->state) {
    case RT_UNBORN: fputs("unborn", f); break;
    case RT_RUNNING: fputs("running", f); break;
    case RT_RUNNABLE: fputs("runnable", f); break;
    case RT_CONDWAIT:
      fputs("condwait ", f);
      PrintDelta(f, Remaining(t));
      if (t->waitedMonitor) PR_MonitorDumpShort(f, t->waitedMonitor);
      break;
    case RT_MONWAIT:
      fputs("monwait  ", f);
      if (t->waitedMonitor) PR_MonitorDumpShort(f, t->waitedMonitor);
      break;
    case RT_SLEEPING:
      fputs("sleeping ", f);
      PrintDelta(f, Remaining(t));
      break;
    case RT_SUSPENDED: fputs("suspended", f); break;
    case RT_ZOMBIE: fputs("zombie", f); break;
    default: break;
  }
  fputc('\n', f);
  if (t->dumpRoutine) t->dumpRoutine(t, f);
}

void PR_ThreadDumpAll(FILE* f) {
  int s = PR_InterruptsOff();
  fputs("\n--Thread---------------ID-------Pri-State--------------------------------------\n", f);
  if (current) {
    fputs("Current:\n", f);
    PR_ThreadDumpLine(f, current);
  } else {
    fputs("Current: none\n", f);
  }
  fputs("RunQ:\n", f);
  for (int p = 0; p < RT_PRIORITY_COUNT; p++) DumpQueue(f, &runQueue[p]);
  fputs("MonitorQ:\n", f);
  DumpQueue(f, &monitorQueue);
  fputs("SleepQ:\n", f);
  DumpQueue(f, &sleepQueue);
  fputs("SuspendQ:\n", f);
  DumpQueue(f, &suspendQueue);
  fprintf(f, "%s\n", kDashes);
  PR_InterruptsRestore(s, 0);
}

void PR_MonitorDumpAll(FILE* f) {
  int s = PR_InterruptsOff();
  fputs("\n--Monitors---------------------------------------------------------------------", f);
  for (RtLink* l = allMonitors.next; l != &allMonitors; l = l->next) {
    RtMonitor* m = MonitorOfGlobal(l);
    if (!m->owner) continue;
    fputs("\n  ", f);
    PR_MonitorDumpShort(f, m);
  }
  fprintf(f, "\n%s\n", kDashes);
  PR_InterruptsRestore(s, 0);
}

void PR_MonitorCacheDump(FILE* f) {
  int s = PR_InterruptsOff();
  fputs("\n--Monitor-Cache----------------------------------------------------------------", f);
  MonitorCacheDump(f);
  fprintf(f, "\n%s\n", kDashes);
  PR_InterruptsRestore(s, 0);
}

void PR_RuntimeDump(FILE* f) {
  PR_ThreadDumpAll(f);
  PR_MonitorDumpAll(f);
  PR_MonitorCacheDump(f);
}

void PR_ThreadDumpAllStderr(void) { PR_ThreadDumpAll(stderr); }
void PR_MonitorDumpAllStderr(void) { PR_MonitorDumpAll(stderr); }
void PR_MonitorCacheDumpStderr(void) { PR_MonitorCacheDump(stderr); }
void PR_RuntimeDumpStderr(void) { PR_RuntimeDump(stderr); }

void PR_EventDumpLine(FILE* f, const char* title, RtThread* t, RtMonitor* m) {
  fprintf(f, "### %s: ", title);
  PR_ThreadDumpShort(f, t);
  if (m) {
    fputs(", ", f);
    PR_MonitorDumpShort(f, m);
  }
  fputc('\n', f);
}

int PR_DumpAppend(const char* path, const char* title, RtDumpRoutine routine, void* argument) {
  FILE* f = fopen(path, "a");
  if (!f) {
    fprintf(stderr, "Can't open \"%s\"\n", path);
    return -1;
  }
  time_t now = time(nullptr);
  struct tm tm;
  char when[64];
  localtime_r(&now, &tm);
  asctime_r(&tm, when);
  fprintf(f, "%s on %s\n", title, when);
  if (routine) routine(f, argument);
  fputs("\n\n", f);
  for (int i = 0; i < 80; i++) fputc('=', f);
  fputs("\n\n", f);
  fclose(f);
  return 0;
}

void PR_ThreadSummaryDump(void) { PR_DumpAppend("memory.out", "Thread Summary", RuntimeDumpRoutine, nullptr); }

}  // extern "C"
