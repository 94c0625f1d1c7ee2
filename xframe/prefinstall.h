// The preference installers: each copies one group of the user's settings
// from the preference table into the module that keeps its own copy. The
// shell runs the whole row at start-up (fe_PrefInstallers); a preferences
// page runs its group's installer after the user applies it. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

void fe_InstallDocumentColorPrefs();
void fe_InstallFtpPasswordPrefs();
void fe_InstallCachePrefs();
void fe_InstallProxyPrefs();
void fe_InstallHistoryPrefs();
void fe_InstallDownloadPrefs();
void fe_InstallSMTPPrefs();
void fe_InstallMIMEPrefs();
void fe_InstallPOPPrefs();
void fe_InstallNewsPrefs();
void fe_InstallMailDirPrefs();
void fe_InstallNewsHostPrefs();
// Every installer above, in that order.
void fe_PrefInstallers();
// A page's joined text list into the shell's keeping: *kept becomes a copy
// of joined (null for none), the list it held before is freed.
void fe_InstallListPref(char** kept, const char* joined);

// Days of history to the seconds the global history takes: -1 (never
// expire) for 0 or fewer days, else days times 86400 clamped to 32 bits.
int32_t fe_HistoryExpirationSeconds(int64_t days);
// The network library's proxy style for the front end's proxy mode: 0 and
// 3 give 3 (none), 1 manual, 2 automatic; -1 for any other mode.
int fe_ProxyStyleOfMode(int32_t mode);
// The front end's news host and news directory as last installed (null
// before the first install or when the preference is unset).
const char* fe_InstalledNewsHost();
const char* fe_InstalledNewsDirectory();

// The smart-browsing switches: process-wide, not preferences, off at every
// start; the preferences page is their only writer.
struct fe_SmartBrowsingValues {
  bool related = false;   // related links on
  int autoload = 0;       // 0 always, 1 after first use, 2 never
  std::string excluded;   // comma-separated domains without related links
  bool keywords = false;  // location-bar keywords on
};
fe_SmartBrowsingValues& fe_SmartBrowsing();
