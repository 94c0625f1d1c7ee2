/* The test plug-in's state, which a test reaches through the library's
 * cvtest_State entry (the same library the host opened): counts of every
 * call, what the calls carried, and hooks a test sets to act from inside a
 * call (ask for ranges, URLs, posts). */
#ifndef CORVANIS_PLUGINS_TESTS_TESTPLUGIN_H
#define CORVANIS_PLUGINS_TESTS_TESTPLUGIN_H

#include "plugins/npinterface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CVTEST_TYPE "application/x-corvanis-test"
#define CVTEST_COLOUR 0x3366CCUL /* filled into the window (TrueColor) */

typedef struct CvTestState {
  int describeCount, initCount, shutdownCount;
  int newCount, destroyCount, setWindowCount, printCount;
  int newStreamCount, destroyStreamCount, writeCount, asFileCount, urlNotifyCount;
  int lastMode, lastArgc;
  char argn0[64], argv0[64];
  unsigned long window;
  uint32_t width, height;
  uint32_t checksum; /* FNV-1a of the bytes written in order */
  long bytes;
  int lastReason, lastNotifyReason;
  uint16_t streamType; /* what NPP_NewStream answers (1 when 0) */
  NPBool lastSeekable;
  int32_t firstOffset, lastOffset;
  char asFileName[512];
  NPBrowserFuncs browser; /* a copy of the table NP_Initialize received */
  NPP instance;
  NPStream* stream;
  NPError newResult; /* what NPP_New answers */
  void (*onNewStream)(NPP instance, NPStream* stream);
  void (*onWrite)(NPP instance, NPStream* stream, int32_t offset, int32_t len);
  int countOnly; /* writes count their bytes, without the checksum */
  /* when set, what NPP_WriteReady answers */
  int32_t (*onWriteReady)(NPP instance, NPStream* stream);
} CvTestState;

typedef CvTestState* (*CvTestStateFunc)(void);

#ifdef __cplusplus
}
#endif

#endif
