/* A displayer module for tests, written in C against fbmodule.h alone. It
 * serves the face "StubFace" (sizes 10 and 12) for any rendering context,
 * makes fonts from files and streams whose data begins with "STUBFONT", and
 * allocates what it hands over with the broker's memAlloc. Its name carries
 * the file name it was loaded from, so copies under other names are
 * different displayers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fonts/fbmodule.h"

/* The slot number of an operation in its table, passed as the op argument of each call. It divides
   the member's byte offset by the size of a pointer, so with 8-byte pointers a member at offset 24
   gives 3. It holds as long as the tables contain nothing but pointer-sized entries. */
#define N(Ops, field) ((int32_t)(offsetof(Ops, field) / sizeof(void*)))

/* Set by FCreate. Alloc and DListFonts call through it, so neither may run before a displayer has
   been created. */
static FB_Object* g_utility;
/* Filled once per dlmFactory_Create call and returned by DName as it is, so callers get a pointer
   into the module's own storage and must not free it. */
static char g_name[256];

static void* Alloc(size_t n) {
  const FB_UtilityOps* u = (const FB_UtilityOps*)g_utility->ops;
  return u->memAlloc(g_utility, N(FB_UtilityOps, memAlloc), n, NULL);
}

/* Answers with the object itself whatever id is asked for, so no interface is refused here. */
static FB_Object* Query(FB_Object* self, int32_t op, const FB_InterfaceId* id, FB_ExceptionSlot ex) {
  (void)op;
  (void)id;
  (void)ex;
  return self;
}
static int32_t AddRef(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  return ++self->refCount;
}
/* Dropping the last reference runs the finalizer from the object's own table, which lets fonts,
   streams, the displayer and the factory share this function although they are freed differently. */
static int32_t Release(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  const FB_CommonOps* c = (const FB_CommonOps*)self->ops;
  (void)op;
  if (--self->refCount == 0) {
    c->finalize(self, FB_OP_FINALIZE, ex);
    /* The object is already freed here, so the zero is returned as a constant and not read from
       refCount. */
    return 0;
  }
  return self->refCount;
}
/* The address serves as the hash, which agrees with Equals: two objects are equal when they are
   the same object. */
static uintptr_t Hash(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  return (uintptr_t)self;
}
static int32_t Equals(FB_Object* self, int32_t op, FB_Object* other, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  return self == other;
}
static FB_Object* Clone(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return NULL;
}
static const char* Describe(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return NULL;
}
/* Finalizer for renderable fonts and streams. It owns impl, which must therefore come from malloc
   or calloc and not be shared with another object. */
static void FreeObject(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  free(self->impl);
  free(self);
}
/* Fills slots of the tables for which this module has no work; whoever calls one reads 0. */
static int32_t Reserved(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return 0;
}

/* The new object starts with one reference, which belongs to the caller, and takes over impl. The
   table must begin with the slots of FB_CommonOps, because Release casts it to that type to find
   the finalizer. */
static FB_Object* NewObject(const void* ops, void* impl) {
  FB_Object* o = (FB_Object*)calloc(1, sizeof(FB_Object));
  o->ops = ops;
  o->refCount = 1;
  o->impl = impl;
  return o;
}

/* ---- renderable fonts ---- */
static double PointSize(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  return *(double*)self->impl;
}
/* The entries are matched to the operations by position, so their order must follow
   FB_RenderableFontOps. The two NULL slots are those where xcore_module.c puts its measuring and
   drawing functions; these fonts can be neither measured nor drawn. */
static const FB_RenderableFontOps kRenderableOps = {
    Query,    AddRef, Release,  Hash,     Equals,   Clone,    Describe, FreeObject, Reserved, PointSize,
    Reserved, NULL,   Reserved, Reserved, Reserved, Reserved, Reserved, Reserved,   Reserved, NULL};

/* ---- font streams ---- */
typedef struct StreamData {
  /* Eight bytes of data and a terminator. The block comes zeroed from calloc, so head is a valid
     string at any moment, even before the first write. */
  char head[9];
  size_t got;
} StreamData;
static int32_t StreamReady(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return 4096;
}
/* Keeps the first eight bytes over any number of calls and drops the rest. Writing "STUB" and then
   "FONTxyz" moves got from 4 to 8 and leaves "STUBFONT". The full length is reported as taken
   either way, so the sender does not offer the dropped bytes again. */
static int32_t StreamWrite(FB_Object* self, int32_t op, const char* bytes, int32_t length, FB_ExceptionSlot ex) {
  StreamData* s = (StreamData*)self->impl;
  (void)op;
  (void)ex;
  for (int32_t i = 0; i < length && s->got < 8; i++) s->head[s->got++] = bytes[i];
  return length;
}
/* Nothing has to be undone: the collected bytes go when the stream's last reference is released. */
static void StreamAbort(FB_Object* self, int32_t op, int32_t status, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)status;
  (void)ex;
}
static FB_FontHandle StreamComplete(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  StreamData* s = (StreamData*)self->impl;
  (void)op;
  (void)ex;
  /* A stream that ended before eight bytes holds a shorter string and fails the comparison. The
     handle is a heap copy because DReleaseHandle passes it to free. */
  return strcmp(s->head, "STUBFONT") == 0 ? strdup("stream") : NULL;
}
static const FB_FontStreamOps kStreamOps = {Query,       AddRef,      Release,     Hash,
                                            Equals,      Clone,       Describe,    FreeObject,
                                            StreamReady, StreamWrite, StreamAbort, StreamComplete};

/* ---- the displayer ---- */
static FB_FontHandle DFindFont(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* request, const char* accessor,
                               FB_ExceptionSlot ex) {
  const FB_MatchInfoOps* m = (const FB_MatchInfoOps*)request->ops;
  FB_AttributeValue name = m->attributeValue(request, N(FB_MatchInfoOps, attributeValue), FB_ATTR_NAME, NULL);
  (void)self;
  (void)op;
  (void)rc;
  (void)accessor;
  (void)ex;
  /* The family name alone decides, compared with case; weight, style and the other attributes are
     not looked at. A request without a name gives NULL. */
  return name.text && strcmp(name.text, "StubFace") == 0 ? strdup("StubFace") : NULL;
}
static FB_FontHandle DFontFromFile(FB_Object* self, int32_t op, FB_Object* rc, const char* type, const char* path,
                                   const char* accessor, FB_ExceptionSlot ex) {
  char head[9] = {0};
  FILE* f = fopen(path, "rb");
  (void)self;
  (void)op;
  (void)rc;
  (void)type;
  (void)accessor;
  (void)ex;
  if (!f) return NULL;
  /* A file with fewer than eight bytes leaves an empty string, so it is turned down by the
     comparison below. */
  if (fread(head, 1, 8, f) != 8) head[0] = 0;
  fclose(f);
  return strcmp(head, "STUBFONT") == 0 ? strdup("file") : NULL;
}
static FB_Object* DNewFontStream(FB_Object* self, int32_t op, FB_Object* rc, const char* accessor,
                                 FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)rc;
  (void)accessor;
  (void)ex;
  return NewObject(&kStreamOps, calloc(1, sizeof(StreamData)));
}
/* Lists the two sizes and ends with -1.0, hence three elements for two sizes. The handle is not
   read, which is why DListSizes can pass NULL for it. */
static FB_SizeList DHandleSizes(FB_Object* self, int32_t op, FB_Object* rc, FB_FontHandle h, FB_ExceptionSlot ex) {
  double* list = (double*)Alloc(3 * sizeof(double));
  (void)self;
  (void)op;
  (void)rc;
  (void)h;
  (void)ex;
  list[0] = 10.0;
  list[1] = 12.0;
  list[2] = -1.0;
  return list;
}
/* Works for handles from DFindFont, DFontFromFile and StreamComplete alike, since each of them
   returns a strdup copy. */
static int32_t DReleaseHandle(FB_Object* self, int32_t op, FB_FontHandle h, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  free(h);
  return 0;
}
static int32_t DHandleQuery(FB_Object* self, int32_t op, FB_FontHandle h, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)h;
  (void)ex;
  return 1;
}
/* Copies the size to the heap for PointSize to read; FreeObject releases it. Nothing of the handle
   is kept, so the handle may be released before the font. Sizes outside the list of DHandleSizes
   are accepted too. */
static FB_Object* DRenderable(FB_Object* self, int32_t op, FB_Object* rc, FB_FontHandle h, double size,
                              FB_ExceptionSlot ex) {
  double* impl = (double*)malloc(sizeof(double));
  (void)self;
  (void)op;
  (void)rc;
  (void)h;
  (void)ex;
  *impl = size;
  return NewObject(&kRenderableOps, impl);
}
static const char* DName(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return g_name;
}
static const char* DDescription(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return "A displayer for tests";
}
static const char* DMime(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  /* Two entries, each closed by a semicolon, with fields parted by colons. The blanks around the
     comma in the first entry are part of the string that callers receive. */
  return "application/x-stub-font: stb , STB :Stub font:enable;application/x-pfr:pfr:Portable Font Resource:enable;";
}
static FB_Object** DListFonts(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* mi, FB_ExceptionSlot ex) {
  const FB_UtilityOps* u = (const FB_UtilityOps*)g_utility->ops;
  /* Room for one match info and the NULL that ends the list. The request in mi is not used to
     narrow it. */
  FB_Object** list = (FB_Object**)Alloc(2 * sizeof(FB_Object*));
  (void)self;
  (void)op;
  (void)rc;
  (void)mi;
  (void)ex;
  list[0] =
      u->newMatchInfo(g_utility, N(FB_UtilityOps, newMatchInfo), "StubFace", NULL, NULL, 400, 1, 1, 2, 2, 0, 0, NULL);
  list[1] = NULL;
  return list;
}
static FB_SizeList DListSizes(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* mi, FB_ExceptionSlot ex) {
  (void)mi;
  return DHandleSizes(self, op, rc, NULL, ex);
}
/* The displayer and the factory are created with a NULL impl, so the object is all there is to
   free. */
static void DFinalize(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  free(self);
}
static const FB_DisplayerObjectOps kDisplayerOps = {
    Query,       AddRef,    Release,       Hash,           Equals,       Clone,          Describe,
    DFinalize,   DFindFont, DFontFromFile, DNewFontStream, DHandleSizes, DReleaseHandle, DHandleQuery,
    DRenderable, DName,     DDescription,  DMime,          DListFonts,   DListSizes};

/* ---- the factory ---- */
static FB_Object* FCreate(FB_Object* self, int32_t op, const FB_InterfaceId* id, FB_Object** args, int32_t count,
                          FB_ExceptionSlot ex) {
  static const FB_InterfaceId kUtility = FB_ID_UTILITY;
  static const FB_InterfaceId kDisplayer = FB_ID_DISPLAYER_OBJECT;
  const FB_CommonOps* c;
  (void)self;
  (void)op;
  (void)ex;
  /* Any other interface id, or an argument count other than one, is refused before args is
     touched. */
  if (!id || memcmp(id, &kDisplayer, sizeof kDisplayer) != 0 || count != 1) return NULL;
  c = (const FB_CommonOps*)args[0]->ops;
  /* The single argument is asked for its utility interface, which is kept for the whole module and
     not for one displayer. */
  g_utility = c->queryInterface(args[0], FB_OP_QUERY_INTERFACE, &kUtility, NULL);
  if (!g_utility) return NULL;
  return NewObject(&kDisplayerOps, NULL);
}
/* Answers no at all times. The operation tables and the name live inside the module, so objects
   still in use depend on it staying loaded. */
static int32_t FCanUnload(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return 0;
}
static const FB_DisplayerFactoryOps kFactoryOps = {Query,    AddRef,    Release,  Hash,    Equals,    Clone,
                                                   Describe, DFinalize, Reserved, FCreate, FCanUnload};

/* Entry point of the module. It looks up its own address to learn which file it was loaded from:
   "/tmp/a/stub1.so" gives the displayer name "Stub Displayer stub1.so". If the lookup fails, the
   base stays "stub". */
FB_Object* dlmFactory_Create(void* reserved) {
  Dl_info info;
  const char* base = "stub";
  (void)reserved;
  if (dladdr((void*)&dlmFactory_Create, &info) && info.dli_fname) {
    base = strrchr(info.dli_fname, '/');
    /* A path without a slash is used whole. */
    base = base ? base + 1 : info.dli_fname;
  }
  snprintf(g_name, sizeof g_name, "Stub Displayer %s", base);
  return NewObject(&kFactoryOps, NULL);
}
