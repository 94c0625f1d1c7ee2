// Saving documents to local files: the save record, the stream that writes
// the data, and the commands and prompts that start a save.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <X11/Intrinsic.h>

struct ViewContext;
struct URLRecord;
struct NetStream;

// One save: owned by its stream once the stream exists.
struct fe_SaveRecord {
  ViewContext* context;   // the context that loads the data
  char* path;             // owned
  FILE* file;             // null when it must not be opened here
  int format;             // 2 plain text, 3 formatted text, 4 as received, 6 PostScript
  bool showWindow;        // the user was asked
  int64_t contentLength;  // 0 when the load declares none
  int64_t bytesWritten;
  URLRecord* url;  // borrowed
  int* done;       // a waiter's flag: 1 saved, -1 failed; may be null
  void* window;    // the download window showing the save, or null
};

// Asks for the file when path is null (a format menu with askFormat),
// confirms an overwrite, opens the file. Null for Cancel, a refused
// overwrite or a file that cannot be opened (after the alert).
fe_SaveRecord* fe_PrepareSave(ViewContext* context, bool askFormat, int format, URLRecord* url, const char* path);
// Saves the request with the record; with wait, returns when the save has
// ended (0 saved, negative failed). Takes the record.
int fe_SaveURL(ViewContext* context, URLRecord* url, fe_SaveRecord* record, bool wait);
// The interactive save: asks for the file and format, then saves. Lower
// layers reach it as fe_SaveURLWithPrompt (runtime/frontend/feframe.h).
void fe_SaveURLAsked(ViewContext* context, URLRecord* url);
// Saves to the path without asking, waiting for the end; 0 when saved.
int fe_SaveURLToFile(ViewContext* context, URLRecord* url, const char* path);
// The "saveAs" command: no parameter asks; a path and an optional format
// ("source", "html", "text", "formatted-text", "ps", "postscript") save the
// current page there.
void fe_SaveByCommand(Widget widget, ViewContext* context, char** params, int count);
// The save stream for a load (output format 5, or a type saved to disk).
NetStream* fe_MakeSaveStream(int32_t format, void* data, URLRecord* url, ViewContext* context);
// The save stream of the prepared-save formats (6 and 8): the data goes,
// as received, into the file prepared for the context; no stream without
// one.
NetStream* fe_MakeSaveStreamFromPrepared(int32_t format, void* data, URLRecord* url, ViewContext* context);
// A file chosen for the context's next prepared save (the path copied, the
// open file taken); a null file forgets the one held (closed, removed). The
// holder forgets it before the context goes.
void fe_HoldPreparedSave(ViewContext* context, const char* path, FILE* file);
// Asks for a file for the context's current page (with format non-null a
// format menu, whose choice comes back there), creates it empty and copies
// its path into buffer (size bytes). False for Cancel, no page, a refused
// overwrite, a file that cannot be made or a path longer than the buffer.
bool fe_AskSaveFileName(ViewContext* context, char* buffer, size_t size, int* format);
// The name a save proposes for a suggestion ending in an encoding suffix
// (of the null-terminated list): without the suffix when the rest names a
// text, HTML or unknown type (*formatMenu unchanged), else whole and with no
// format menu. typeOf gives a name's content type.
std::string fe_SaveProposal(const std::string& name, const char* const* suffixes, bool* formatMenu,
                            const char* (*typeOf)(const char* name));
// Frees a record that no stream took (closes and removes its file).
void fe_FreeSaveRecord(fe_SaveRecord* record, bool removeFile);
