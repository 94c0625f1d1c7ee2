// vCard and vCalendar trees: one generic node type for objects, properties,
// parameters and structured fields, the program-wide name interning table,
// the table of known property names, and the writer that turns a tree back
// into text. Node names always come from VCARD_InternName; every tree is
// freed with VCARD_FreeNode or VCARD_FreeList. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

enum VCardValueKind : uint16_t {
  VCardValue_None = 0,
  VCardValue_Text = 1,      // char*, owned
  VCardValue_WideText = 2,  // uint32_t* ended by 0, owned
  VCardValue_Unsigned = 3,
  VCardValue_Long = 4,  // 32-bit signed
  VCardValue_Raw = 5,   // bytes, owned; count in the "datasize" child
  VCardValue_Node = 6,  // nested tree, owned
};

struct VCardNode {
  VCardNode* next;       // sibling ring, or the next object of a list
  const char* name;      // interned, may be null
  VCardNode* lastChild;  // newest child; its next is the first child
  uint16_t valueKind;
  union {
    char* text;
    uint32_t* wide;
    uint32_t unsignedValue;
    int32_t longValue;
    unsigned char* raw;
    VCardNode* node;
  } value;
};

enum : int {
  VCardProp_Object = 1,  // written as a begin/end block
  VCardProp_Hidden = 2,  // never written as a parameter
};

struct VCardPropRow {
  const char* name;
  const char* alias;          // canonical spelling, or null
  const char* const* fields;  // null-ended field names of a structured value, or null
  int flags;
};

struct VCardChildIter {
  VCardNode* start;
  VCardNode* current;
};

// --- names ------------------------------------------------------------------
const char* VCARD_InternName(const char* text);
void VCARD_ReleaseName(const char* text);
void VCARD_ReleaseAllNames();
// Use count of the entry that text would match (0 when none); for tests.
int VCARD_NameUseCount(const char* text);
const VCardPropRow* VCARD_FindPropRow(const char* name);
// The interned canonical form of a word (the row's alias, else its name,
// else the word as written).
const char* VCARD_CanonicalName(const char* word);

// --- wide text --------------------------------------------------------------
// New arrays and strings, caller frees; null when out of memory.
uint32_t* VCARD_WideFromText(const char* text);
char* VCARD_TextFromWide(const uint32_t* wide);

// --- tree -------------------------------------------------------------------
VCardNode* VCARD_NewNode(const char* name);
// Takes over one use of an already interned name.
VCardNode* VCARD_NewNodeInterned(const char* internedName);
VCardNode* VCARD_AddChild(VCardNode* parent, const char* name);
VCardNode* VCARD_AddTextProp(VCardNode* parent, const char* name, const char* text);
VCardNode* VCARD_AddGroupedProp(VCardNode* object, const char* dottedName);
VCardNode* VCARD_FindChild(VCardNode* node, const char* name);

void VCARD_SetText(VCardNode* node, const char* text);
void VCARD_SetWideText(VCardNode* node, const uint32_t* wide);
void VCARD_TakeWideText(VCardNode* node, uint32_t* wide);
void VCARD_SetUnsigned(VCardNode* node, uint32_t value);
void VCARD_SetLong(VCardNode* node, int32_t value);
void VCARD_SetRawBytes(VCardNode* node, const void* bytes, int32_t count);
void VCARD_TakeRawBytes(VCardNode* node, void* bytes, int32_t count);
void VCARD_SetNestedNode(VCardNode* node, VCardNode* nested);

const char* VCARD_Name(const VCardNode* node);
uint16_t VCARD_ValueKind(const VCardNode* node);
const char* VCARD_TextValue(const VCardNode* node);
const uint32_t* VCARD_WideTextValue(const VCardNode* node);
uint32_t VCARD_UnsignedValue(const VCardNode* node);
int32_t VCARD_LongValue(const VCardNode* node);
const unsigned char* VCARD_RawValue(const VCardNode* node);
VCardNode* VCARD_NestedNodeValue(const VCardNode* node);
// New 8-bit copy of the value (caller frees), null for the other kinds.
char* VCARD_ValueText(const VCardNode* node);

void VCARD_IterStart(VCardChildIter* iter, VCardNode* node);
bool VCARD_IterHasMore(const VCardChildIter* iter);
VCardNode* VCARD_IterNext(VCardChildIter* iter);

void VCARD_AppendToList(VCardNode** head, VCardNode* object);
VCardNode* VCARD_NextInList(VCardNode* object);
void VCARD_FreeNode(VCardNode* node);
void VCARD_FreeList(VCardNode* first);

// --- writer -----------------------------------------------------------------
void VCARD_WriteObjectToFile(FILE* file, VCardNode* object);
// Close status of the file; -1 when it could not be opened.
int VCARD_WriteObjectToPath(const char* path, VCardNode* object);
int VCARD_WriteListToPath(const char* path, VCardNode* first);
// With buffer null the writer grows its own; *length in is the capacity,
// out the bytes written (the ending zero not counted). Null on failure.
char* VCARD_WriteObjectToMemory(char* buffer, int32_t* length, VCardNode* object);
char* VCARD_WriteListToMemory(char* buffer, int32_t* length, VCardNode* first);

void VCARD_DebugPrint(FILE* file, VCardNode* node);
void VCARD_DebugPrintToPath(const char* path, VCardNode* node);
void VCARD_DebugPrintListToPath(const char* path, VCardNode* first);
