// Software installation: signed archives downloaded one at a time, checked,
// and installed by the script they name, which runs in a hidden window with
// its signers' principals. Work on files in use waits in two lists of the
// client registry (Delete List, Replace List) for the next start; the
// registry is compacted now and then at shutdown. Everything here runs on
// the browser thread except SWI_StartInstall's queueing, which any thread
// may reach through the browser thread's call.
#pragma once

#include <cstdint>
#include <string>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

// Statuses handed to a completion routine.
enum : int32_t {
  SWI_OK = 0,
  SWI_NO_ADDRESS = -1,
  SWI_NO_CONTEXT = -3,  // also a temporary file that cannot be made
  SWI_BAD_ARCHIVE = -5,
  SWI_STOPPED = -6,  // not enough disk space, or the user said no
  SWI_NO_MEMORY = -207,
  SWI_DISK_FULL = -208,
};

using SWI_Completion = void (*)(int32_t status, void* closure);

// Queues the install of the archive at address for the window; true when
// taken. False without a context or with "autoupdate.enabled" off (nothing
// is loaded then). The completion routine, when given, runs once with the
// final status.
bool SWI_StartInstall(ViewContext* context, const char* address, const char* packageName, SWI_Completion done,
                      void* closure, int32_t flags);
// Start-up: carries out the Delete and Replace lists (entries outside the
// install folders are dropped untouched) and makes the queue's monitor.
// The last registry status.
int SWI_ProcessPendingLists();
// Shutdown: compacts the registry when due, then shuts it and the queue
// down.
void SWI_Shutdown();
// The network library's converter for format 26 (and java archives shown):
// the "Freshload" stream writing the archive to a private file, or none.
NetStream* SWI_DownloadConverter(OutputFormat format, void* tag, URLRecord* record, ViewContext* context);
// The loads' exit routine: starts the next queued request.
void SWI_LoadDone(URLRecord* record, int32_t status, ViewContext* context);
// Has the installer classes' natives bound at every start of Java (at once
// when it runs), so applets and page scripts find them before any install
// ran (start-up). False when Java runs and they could not be bound.
bool SWI_RegisterNatives();
// Starts Java when needed and binds the installer classes' natives; false
// without Java. Every install script's run does it first.
bool SWI_EnsureNatives();
// Registers the converter (with the network library's others).
void SWI_RegisterConverter();
// Installs the scripting slots: the trigger object and installs (start-up).
void SWI_InstallServices();

// The text an install script gets as its scope: "autoinstall:", the path,
// CR, flag bit 1 ("T"/"F"), CR, flag bit 0, CR, the charset.
std::string SWI_AutoInstallText(const char* archivePath, int32_t flags, const char* charset);
// Whether the registry is due for compaction at now (seconds) with the
// last compaction's text (null: none) and the interval in days.
bool SWI_PackDue(int64_t now, const char* lastText, int32_t intervalDays);
// Requests waiting behind the one that runs, and whether one runs.
int SWI_PendingCount();
bool SWI_Busy();
