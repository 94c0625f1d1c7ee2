// mailcap files and external viewers: entries read from the global and the
// user's mailcap file register viewers, internal converters, plug-ins or
// saving for their types; the user's entries are written back as read. The
// external viewer stream pipes a document into its viewer or spools it to
// a private file and runs the viewer on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "net/netstream.h"

struct XPObjectList;

struct ViewerEntry {
  char* type;
  char* command;
  char* test;
  char* description;
  char* label;
  int32_t streamBufferSize;
  uint8_t testPassed;
  char* flags;
  char* sourceText;
  uint8_t fromUserFile;
  uint8_t modified;
};

void NET_InitMailcap(const char* userFile, const char* globalFile);
int NET_ReadMailcapFile(const char* path, bool fromUserFile);
// false at the end of the file.
bool NET_ReadMailcapEntry(FILE* file, std::string* sourceText, bool fromUserFile);
void NET_SaveMailcap(const char* userFile);
ViewerEntry* NET_NewViewerEntry();
void NET_AdoptViewerEntry(ViewerEntry* entry);
void NET_DeleteViewerEntry(ViewerEntry* entry);
void NET_FreeViewerEntry(ViewerEntry* entry);
XPObjectList* NET_ViewerEntryList();
ViewerEntry* NET_FindViewerEntry(const ViewerEntry* probe);
void NET_RegisterMailcapViewer(const char* type, const char* command, const char* flags, int32_t bufferSize);
bool NET_RunMailcapTest(const ViewerEntry* entry);
// false when the expansion does not fit the out buffer of `room` bytes.
bool NET_ExpandMailcapTest(char* out, size_t room, const char* clause, const char* fileName);
// Pairs of a code letter and its text, ended by a zero letter.
std::string NET_ExpandPercentCodes(const char* format, ...);
// 2 a shell, 1 an interpreter or editor, 0 anything else.
int NET_ViewerCommandLevel(const char* command, std::string* program);
