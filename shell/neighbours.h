// Internal to the shell: calls into neighbours that start-up, the main loop
// and shutdown make, where the neighbour has not published them yet, and the
// parts of the shell itself that start-up calls but that are not built yet.
// shell/interim.cpp gives each the least behaviour (weak, so that the real
// definition wins once it links).
#pragma once

#include <cstdint>

// IMAP_RunPendingEvents: the IMAP connections' events for the main thread.
#include "mail/protocols/imap/imapevents.h"

struct ViewContext;

// Network library: the load engine's polls, stops and load lists, the disk
// cache and the cookie file.
#include "net/diskcache.h"
#include "net/netcookie.h"
#include "net/netload.h"
// The help map's topic shown in the help window.
#include "net/nethelp.h"
// Composition: the mailto command and a header field's rewriting.
#include "mail/compose/msgcompose.h"
// The mail windows keep the one mail preferences object: made by start-up
// when none exists, or by the master's first use.
#include "xmail/xmfront.h"

// Roaming and the centrally administered configuration.
#include "net/netautoadmin.h"
#include "roaming/roaming.h"
// Software installation's start (the pending lists, before any window) and
// its end (registry compaction), in shell/softupdate.cpp.
void SU_StartService();

// The host-lookup helper and its program side.
#include "net/dnshelper/dnshelper.h"

// Global history, bookmarks and the client registry.
#include "history/ghist.h"
#include "prefs/registry/reg.h"
void SU_Shutdown();

// The shell's own parts run at start-up: the action table, the preference
// record, the administrator configuration, the alternative mail client and
// the content types.
void fe_InstallActions();
// The document view's actions, there before the first view is made so that
// translations naming them bind wherever they are laid.
void fe_InstallViewActions();
// Browser command routines: bookmark the context's page.
void fe_AddPageBookmark(ViewContext* context);
// The front end's preference record: from the built-in defaults, then
// (watched from there on) from the user's file.
void fe_PrefsRecordFromTable();
void fe_PrefsRecordFromUserFile();
// The alternative mail client library: bound once the user's preferences
// are read (a library that cannot be loaded leaves the program's own mail
// windows), told to close at shutdown.
void fe_AltMailInit();
void fe_AltMailShutdown();
// Puts a string resource into the display's database; nothing for a null.
void fe_PutResource(const char* resource, const char* value);
// Empties the converter registry and fills it again: encoding filters,
// built-in and front-end converters, mime.types, mailcap, preference types,
// the font broker and plug-ins.
void fe_FillConverterRegistry();
