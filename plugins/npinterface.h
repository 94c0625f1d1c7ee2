/* The published plug-in interface: what a plug-in library exports, the
 * records the browser and a plug-in hand each other, and the two function
 * tables. Plug-ins are built against this header alone, so it is plain C
 * with fixed-size types; records are the x86_64 layout (pointers and the
 * table sizes are 8-byte words). */
#ifndef CORVANIS_PLUGINS_NPINTERFACE_H
#define CORVANIS_PLUGINS_NPINTERFACE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NP_VERSION_MAJOR 0
#define NP_VERSION_MINOR 11

typedef int16_t NPError;
typedef int16_t NPReason;
typedef uint8_t NPBool;
typedef char* NPMIMEType;

enum {
  NPERR_NO_ERROR = 0,
  NPERR_GENERIC_ERROR = 1,
  NPERR_INVALID_INSTANCE_ERROR = 2,
  NPERR_OUT_OF_MEMORY_ERROR = 5,
  NPERR_INVALID_PLUGIN_ERROR = 6,
  NPERR_INVALID_PARAM = 9,
  NPERR_INVALID_URL = 10,
  NPERR_FILE_NOT_FOUND = 11,
  NPERR_NO_DATA = 12,
  NPERR_STREAM_NOT_SEEKABLE = 13
};

enum { NPRES_DONE = 0, NPRES_NETWORK_ERR = 1, NPRES_USER_BREAK = 2 };

/* Stream types a plug-in picks in NPP_NewStream. */
enum { NP_NORMAL = 1, NP_SEEK = 2, NP_ASFILE = 3, NP_ASFILEONLY = 4 };

/* Instance modes. */
enum { NP_EMBED = 1, NP_FULL = 2 };

/* Variables of NP_GetValue / NPP_GetValue. */
enum { NPPVpluginNameString = 1, NPPVpluginDescriptionString = 2 };

/* Variables of NPN_GetValue. */
enum {
  NPNVxDisplay = 1,
  NPNVxtAppContext = 2,
  NPNVnetscapeWindow = 3,
  NPNVjavascriptEnabledBool = 4,
  NPNVasdEnabledBool = 5,
  NPNVisOfflineBool = 6
};

/* Variables of NPN_SetValue. */
enum { NPPVpluginWindowBool = 3, NPPVpluginTransparentBool = 4 };

typedef struct NPP_t {
  void* pdata; /* the plug-in's */
  void* ndata; /* the browser's */
} NPP_t;
typedef NPP_t* NPP;

typedef struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
} NPStream;

typedef struct NPByteRange {
  int32_t offset; /* negative: from the end */
  uint32_t length;
  struct NPByteRange* next;
} NPByteRange;

typedef struct NPSavedData {
  int32_t len;
  void* buf;
} NPSavedData;

typedef struct NPRect {
  uint16_t top, left, bottom, right;
} NPRect;

/* Type 1: the X window in `window`. */
typedef struct NPWindow {
  unsigned long window;
  int32_t x, y;
  uint32_t width, height;
  NPRect clipRect;
  void* ws_info;
  int32_t type;
} NPWindow;

typedef struct NPSetWindowCallbackStruct {
  int32_t type;
  void* display;
  void* visual;
  unsigned long colormap;
  uint32_t depth;
} NPSetWindowCallbackStruct;

typedef struct NPFullPrint {
  NPBool pluginPrinted;
  NPBool printOne;
  void* platformPrint;
} NPFullPrint;

typedef struct NPEmbedPrint {
  NPWindow window;
  void* platformPrint;
} NPEmbedPrint;

/* The platform print data of a print into a PostScript file (type 2). */
enum { NP_SETWINDOW = 1, NP_PRINT = 2 };
typedef struct NPPrintCallbackStruct {
  int32_t type;
  FILE* fp;
} NPPrintCallbackStruct;

typedef struct NPPrint {
  uint16_t mode; /* NP_EMBED or NP_FULL */
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
} NPPrint;

/* The browser's table: version 11, 21 entries. */
typedef struct NPBrowserFuncs {
  uint16_t size;
  uint16_t version;
  NPError (*geturl)(NPP instance, const char* url, const char* target);
  NPError (*posturl)(NPP instance, const char* url, const char* target, uint32_t len, const char* buf, NPBool file);
  NPError (*requestread)(NPStream* stream, NPByteRange* rangeList);
  NPError (*newstream)(NPP instance, NPMIMEType type, const char* target, NPStream** stream);
  int32_t (*write)(NPP instance, NPStream* stream, int32_t len, void* buffer);
  NPError (*destroystream)(NPP instance, NPStream* stream, NPReason reason);
  void (*status)(NPP instance, const char* message);
  const char* (*uagent)(NPP instance);
  void* (*memalloc)(uint32_t size);
  void (*memfree)(void* ptr);
  uint32_t (*memflush)(uint32_t size);
  void (*reloadplugins)(NPBool reloadPages);
  void* (*getJavaEnv)(void);
  void* (*getJavaPeer)(NPP instance);
  NPError (*geturlnotify)(NPP instance, const char* url, const char* target, void* notifyData);
  NPError (*posturlnotify)(NPP instance, const char* url, const char* target, uint32_t len, const char* buf,
                           NPBool file, void* notifyData);
  NPError (*getvalue)(NPP instance, int variable, void* value);
  NPError (*setvalue)(NPP instance, int variable, void* value);
  void (*invalidaterect)(NPP instance, NPRect* rect);
  void (*invalidateregion)(NPP instance, void* region);
  void (*forceredraw)(NPP instance);
} NPBrowserFuncs;

/* The plug-in's table, filled by NP_Initialize. */
typedef struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPError (*newp)(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                  NPSavedData* saved);
  NPError (*destroy)(NPP instance, NPSavedData** save);
  NPError (*setwindow)(NPP instance, NPWindow* window);
  NPError (*newstream)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
  NPError (*destroystream)(NPP instance, NPStream* stream, NPReason reason);
  void (*asfile)(NPP instance, NPStream* stream, const char* fname);
  int32_t (*writeready)(NPP instance, NPStream* stream);
  int32_t (*write)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
  void (*print)(NPP instance, NPPrint* platformPrint);
  int16_t (*event)(NPP instance, void* event);
  void (*urlnotify)(NPP instance, const char* url, NPReason reason, void* notifyData);
  /* The plug-in's Java class, a subclass of corvanis/plugin/Plugin: a global
   * reference of the program's native interface to Java (JRIGlobalRef)
   * stored in the pointer, or NULL. The host drops the reference when it
   * unloads the library; the plug-in does not. */
  void* javaClass;
  NPError (*getvalue)(NPP instance, int variable, void* value);
  NPError (*setvalue)(NPP instance, int variable, void* value);
} NPPluginFuncs;

/* The entry points a plug-in library exports. */
typedef char* (*NP_GetMIMEDescriptionFunc)(void);
typedef NPError (*NP_GetValueFunc)(void* future, int variable, void* value);
typedef NPError (*NP_InitializeFunc)(NPBrowserFuncs* browser, NPPluginFuncs* plugin);
typedef NPError (*NP_ShutdownFunc)(void);

#ifdef __cplusplus
}
#endif

#endif
