// The change check of a bookmark window: a HEAD request for every link (or
// the selected ones), each answer's last-modified time compared with the
// link's last visit. A link that left the tree meanwhile is not touched.
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "history/bmint.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"

namespace {

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

// The estimate is the elapsed time per answered link times the links still out: 30 started, 10
// done and 50 seconds gone give 20 * 50 / 10 = 100 seconds. Before the first answer there is no
// rate and the divisor would be zero, hence the early return.
std::string TimeLeft(const BMK_WindowData* w) {
  if (w->checkDone <= 0) return "???";
  int64_t left = int64_t(w->checkStarted - w->checkDone) * (int64_t(Now()) - w->checkStartTime) / w->checkDone;
  char buffer[128];
  // Under two minutes the text counts seconds, under two hours whole minutes (7199 gives 119), and
  // from 7200 on hours and minutes (7300 gives 2 and 1).
  if (left < 120) std::snprintf(buffer, sizeof buffer, FE_MessageText(kMsgSeconds), static_cast<long>(left));
  else if (left <= 7199)
    std::snprintf(buffer, sizeof buffer, FE_MessageText(kMsgMinutes), static_cast<long>(left / 60));
  else
    std::snprintf(buffer, sizeof buffer, FE_MessageText(kMsgHoursMinutes), static_cast<long>(left / 3600),
                  static_cast<long>(left % 3600 / 60));
  return buffer;
}

void Progress(BMK_WindowData* w, const char* address) {
  BMK_TellCheckProgress(w, address, w->checkDone, w->checkStarted, TimeLeft(w).c_str());
}

void Summary(BMK_WindowData* w) { BMK_TellCheckSummary(w, w->checkStarted, w->checkDone, w->checkChanged); }

// The link is only compared by pointer and not read, so a pointer to an entry that has since been
// freed may be asked about.
bool InTree(BMK_WindowData* w, const BMK_Node* link) {
  for (BMK_Node* e = w->root; e; e = BMK_Following(e, false))
    if (e == link) return true;
  return false;
}

void CheckDone(URLRecord* record, int32_t status, ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) {
    NET_ReleaseURLRecord(record);
    return;
  }
  auto it = w->checking.find(record);
  BMK_Node* link = it == w->checking.end() ? nullptr : it->second;
  if (it != w->checking.end()) w->checking.erase(it);
  if (link && InTree(w, link)) {
    // The flag goes before the first status reading, so a difference between the two readings can
    // come only from the new lastModified.
    link->flags &= ~BMK_FlagChecking;
    int before = BMK_ChangeStatus(link);
    if (status < 0) {
      link->lastModified = 0;
    } else if (record->address && link->address == record->address) {
      // An answer counts only while the record and the link have the same address. If the link was
      // edited meanwhile, its time and both counters stay as they are.
      w->checkDone++;
      link->lastModified = static_cast<int32_t>(record->lastModified);
      if (link->lastVisit < link->lastModified) w->checkChanged++;
    }
    if (BMK_ChangeStatus(link) != before) {
      int32_t line = BMK_LineOfEntry(context, link);
      if (line > 0) BMK_RedrawLines(context, line, line);
      BMK_MarkModified(w);
    }
    Progress(w, link->address.c_str());
  }
  NET_ReleaseURLRecord(record);
  if (w->batchDepth == 0 && !NET_WindowHasLoads(context)) Summary(w);
}

void Wanted(BMK_Node* e, bool selectedOnly, bool insideSelected, std::vector<BMK_Node*>& out) {
  for (; e; e = e->next) {
    bool selected = insideSelected || (e->flags & BMK_FlagSelected);
    // An alias stands for the entry it shows, so the same link can be pushed more than once; the
    // caller removes the repeats.
    BMK_Node* s = const_cast<BMK_Node*>(BMK_Shown(e));
    if (s->kind == BMK_Link && (!selectedOnly || selected)) out.push_back(s);
    // With selectedOnly, a selected folded folder counts whole.
    if (e->kind == BMK_Folder)
      Wanted(e->firstChild, selectedOnly, selectedOnly && selected && (e->flags & BMK_FlagFolded), out);
  }
}

}  // namespace

void BMK_StartChangeCheck(ViewContext* context, bool selectedOnly) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || w->addressBook || !w->root) return;
  NET_StopWindowLoadsQuiet(context);
  w->checkStarted = w->checkDone = w->checkChanged = 0;
  w->checkStartTime = Now();
  // A flag left by a stopped check would make the loop below skip that link.
  for (BMK_Node* e = w->root; e; e = BMK_Following(e, false)) e->flags &= ~BMK_FlagChecking;
  std::vector<BMK_Node*> links;
  Wanted(w->root, selectedOnly, false, links);
  // An alias and its link are asked about once.
  std::set<BMK_Node*> seen;
  std::vector<BMK_Node*> unique;
  for (BMK_Node* link : links)
    if (seen.insert(link).second) unique.push_back(link);
  BMK_TellCheckProgress(w, nullptr, 0, static_cast<int32_t>(unique.size()), "???");
  // Loads may end while they start: the batch keeps their summary for the
  // end of the start.
  BMK_BeginBatch(context);
  for (BMK_Node* link : unique) {
    if (link->flags & BMK_FlagChecking) continue;
    URLRecord* r = NET_AllocURLRecord(link->address.c_str(), 3);
    if (!r) continue;
    r->method = URL_HEAD;
    link->flags |= BMK_FlagChecking;
    // Entered before the load begins, because CheckDone may run inside NET_BeginURLLoad and finds
    // the link through this map.
    w->checking[r] = link;
    w->checkStarted++;
    // CheckDone erases the record from the map and releases it. A failed start whose record is
    // gone from the map has therefore been dealt with and must not be released twice.
    if (NET_BeginURLLoad(r, 1, context, CheckDone) < 0 && w->checking.count(r)) {
      // Refused before it started: the record is still ours.
      w->checking.erase(r);
      link->flags &= ~BMK_FlagChecking;
      w->checkStarted--;
      NET_ReleaseURLRecord(r);
    }
  }
  BMK_EndBatch(context);
  // If loads are still running, the last CheckDone gives the summary instead.
  if (w->checkStarted == 0 || !NET_WindowHasLoads(context)) Summary(w);
}
