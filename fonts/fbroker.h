// The font broker: matches font requests of the X front end against font
// displayers (mostly modules loaded at run time), keeps their catalog file,
// fetches the fonts documents name and answers about:fonts. There is one
// broker per process; its interface objects are described in fbmodule.h.
#pragma once

#include <cstdint>

#include "fonts/fbmodule.h"

struct NetStream;
struct URLRecord;
struct ViewContext;
struct HtmlDialogState;

// Makes the broker, registers its converters and follows the preference
// "browser.use_document_fonts". The consumer interface with one reference,
// or null when memory ran out (nothing is registered then).
FB_Object* FB_StartFontBroker();

// The broker's interface records (null before FB_StartFontBroker).
FB_Object* FB_ConsumerInterface();
FB_Object* FB_UtilityInterface();
FB_Object* FB_RegistryInterface();

// Preference watcher; the closure is the consumer interface.
int FB_PrefChanged(const char* name, void* closure);

// The caching converter for format 89 and the "Font Broker" stream for 25,
// then every displayer's file extensions.
void FB_RegisterStreamConverters();
inline void FB_RegisterConverters() { FB_RegisterStreamConverters(); }
NetStream* FB_FontStreamConverter(int32_t format, void* converterData, URLRecord* record, ViewContext* context);

// The layout engine's load status of a window's document (2: no layout
// state, 1: laid out again from data it has, else the load's reload method).
// Until the program installs it every window counts as having no layout.
using FbLayoutStatusHook = int32_t (*)(ViewContext* context);
void FB_SetLayoutStatusHook(FbLayoutStatusHook hook);

// about:fonts (the text after "about:") and the reply of its dialog.
void FB_ShowFontsPage(ViewContext* context, const char* aboutText);
int32_t FB_FontsPageReply(HtmlDialogState* dialog, char** pairs, int32_t count, int32_t button);

// ---- thin wrappers for the view and layout ----------------------------------
FB_Object* FB_QueryInterface(FB_Object* object, const FB_InterfaceId* id);
int32_t FB_Release(FB_Object* object);
FB_Object* FB_NewMatchInfo(FB_Object* broker, const char* name, const char* charset, const char* encoding,
                           int32_t weight, int32_t pitch, int32_t style, int32_t underline, int32_t strikeOut,
                           int32_t resolutionX, int32_t resolutionY);
FB_Object* FB_NewRenderingContext(FB_Object* broker, int32_t majorType, int32_t minorType, const uintptr_t* words,
                                  int32_t count);
FB_Object* FB_LookupFont(FB_Object* broker, FB_Object* rc, FB_Object* request, const char* accessor);
FB_Object* FB_RenderableFont(FB_Object* font, FB_Object* rc, double pointSize);
int32_t FB_NoteLookupFailed(FB_Object* broker, ViewContext* context, FB_Object* rc, FB_Object* request);
int32_t FB_CheckContext(FB_Object* broker, ViewContext* context);
int32_t FB_LoadCatalog(FB_Object* broker, const char* path);
int32_t FB_SaveCatalog(FB_Object* broker, const char* path);
int32_t FB_RegisterDisplayerDir(FB_Object* broker, const char* path);
// Layout's document notices: LINK REL=fontdef and a discarded document.
int32_t FB_LoadDocumentFont(ViewContext* context, const char* address, int32_t reloadMethod);
int32_t FB_ReleaseDocumentFonts(ViewContext* context);
