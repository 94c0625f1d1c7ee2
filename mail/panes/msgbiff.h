// The new-mail checker: one record per server, one one-shot front-end timer
// set for the earliest due check, and the state the indicator shows (0 new
// mail, 1 none, 2 unknown).
#pragma once

#include <cstdint>
#include <ctime>

#include "mail/panes/msgzap.h"

class MSG_Master;
class MSG_Pane;
class MSG_Prefs;
struct ViewContext;

class MSG_NewMailCheck : public MSG_ZapIt {
 public:
  MSG_NewMailCheck(const char* name, const char* host, bool enabled, int32_t minutes, bool ready, MSG_Prefs* prefs,
                   ViewContext* context);
  ~MSG_NewMailCheck();
  MSG_NewMailCheck(const MSG_NewMailCheck&) = delete;
  MSG_NewMailCheck& operator=(const MSG_NewMailCheck&) = delete;

  // Minutes to seconds, a negative result counting as none; a changed
  // interval restarts the wait from now.
  void SetInterval(int32_t minutes);
  bool Due() const { return enabled && ready && nextCheck != 0; }
  void Check();
  // Re-reads this record's preferences after a change of the named one.
  void PrefChanged(const char* changed);

  char* name;
  char* host;
  MSG_Pane* pane;
  MSG_Master* master;
  ViewContext* context;
  MSG_Prefs* prefs;
  int32_t interval;  // seconds; 0 no timed checks
  MSG_NewMailCheck* next;
  time_t nextCheck;
  bool enabled, ready, getHeaders, pop3GetsMail;
};

class MSG_BiffMaster : public MSG_ZapIt {
 public:
  MSG_BiffMaster();
  ~MSG_BiffMaster();
  MSG_BiffMaster(const MSG_BiffMaster&) = delete;
  MSG_BiffMaster& operator=(const MSG_BiffMaster&) = delete;

  void Start(ViewContext* context, MSG_Prefs* prefs);
  void AddServer(const char* name, bool enabled, int32_t minutes, bool ready, const char* host);
  void RemoveServer(const char* name);
  void SetServerReady(const char* name, bool ready);
  void Reschedule();
  void SetState(int32_t state);
  static void TimerFired(void* closure);
  static int PrefChanged(const char* name, void* closure);

  MSG_Prefs* prefs;
  MSG_Pane* progressPane;
  ViewContext* context;
  MSG_Master* master;
  MSG_NewMailCheck* servers;
  MSG_NewMailCheck* nextRecord;
  uint32_t timer;  // 0 none
  int32_t state;
  int32_t serverType;
  bool checking, first, watching;
};

// The running checker, or none while stopped.
MSG_BiffMaster* MSG_TheBiffMaster();
