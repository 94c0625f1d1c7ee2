// Internal to the converter tests: the played load's last exit routine (the
// load stubs live in text_test.cpp), and the played layout of the
// PostScript tests.
#pragma once

#include "net/netload.h"

extern int g_loads;
extern NetExitRoutine g_exit;
extern ViewContext* g_loadContext;  // of the last load
