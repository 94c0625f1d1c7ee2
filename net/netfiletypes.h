// The file-type registry: content types and encodings by file suffix, built
// from a built-in table, the global and the user's mime.types files. The
// user's file is written back with every entry's text as it was read.
// Main thread only; no locks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "net/netlater.h"

struct XPObjectList;

struct TypeRecord {
  int32_t extensionCount;
  char** extensions;  // without a leading dot
  ContentInfo info;
  uint8_t fromKeyValue;
  uint8_t modified;
  uint8_t fromUserFile;
  uint8_t addedByEditor;
  char* sourceText;  // the exact text read, line ends included; may be null
  char* prefBranch;
};

int NET_InitFileTypes(const char* userFileName, const char* globalFileName);
int NET_ReadMimeTypesFile(const char* name, bool fromUserFile);
int NET_ReadOldMimeTypes(FILE* file, const char* firstLine, bool fromUserFile);
int NET_ReadKeyValueMimeTypes(FILE* file, const char* firstLine, bool fromUserFile);
// Parses one key=value line in place; the record takes *sourceText.
int NET_ParseMimeTypesLine(char* line, bool fromKeyValue, bool fromUserFile, char** sourceText);

TypeRecord* NET_NewTypeRecord();
void NET_AdoptTypeRecord(TypeRecord* record);
void NET_DeleteTypeRecord(TypeRecord* record);
void NET_FreeTypeRecord(TypeRecord* record);
void NET_FreeContentInfo(ContentInfo* info);
XPObjectList* NET_TypeRecordList();
TypeRecord* NET_FindSameTypeRecord(const TypeRecord* probe);
void NET_AddTypeExtension(const char* extension, TypeRecord* record);

ContentInfo* NET_EncodingInfoForName(const char* name);
TypeRecord* NET_TypeRecordForType(const char* type);
ContentInfo* NET_ContentInfoForType(const char* type);
const char* NET_ExtensionForType(const char* type);
void NET_SetTypeExtensions(const char* type, const char* text);
bool NET_TypeListHasOldFormatEntries(XPObjectList* list);
