/* A displayer module for the X server's core fonts, drawn with Xlib. A
 * request's family name is tried as a font name ("fixed") and then as the
 * family of an XLFD pattern; a renderable font is the loaded XFontStruct
 * for one point size. The display, drawable and GC come from the rendering
 * context's platform words. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xlib.h>

#include "fonts/fbmodule.h"

/* Turns a table member into its slot number, the op argument that accompanies each call. With
   8-byte pointers, offset 64 becomes slot 8. */
#define N(Ops, field) ((int32_t)(offsetof(Ops, field) / sizeof(void*)))

/* Obtained in FCreate; allocating lists and making match infos go through it. */
static FB_Object* g_utility;
/* The object FCreate was given, stored without adding a reference. RFinalize calls it, so it has
   to outlive the renderable fonts. */
static FB_Object* g_registry;

static void* Alloc(size_t n) {
  const FB_UtilityOps* u = (const FB_UtilityOps*)g_utility->ops;
  return u->memAlloc(g_utility, N(FB_UtilityOps, memAlloc), n, NULL);
}

/* Fetches the platform words of a rendering context. This module reads word 0 as the Display, word
   1 as the drawable, word 2 as the GC, and word 3 as the choice of text drawing in RDraw. */
static FB_RenderingContextData ContextOf(FB_Object* rc) {
  const FB_RenderingContextOps* r = (const FB_RenderingContextOps*)rc->ops;
  return r->contextData(rc, N(FB_RenderingContextOps, contextData), NULL);
}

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
/* The finalizer is taken from the object's table: RFinalize for renderable fonts, FreePlain for
   the displayer and the factory. After it has run, self is gone and must not be read. */
static int32_t Release(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  const FB_CommonOps* c = (const FB_CommonOps*)self->ops;
  (void)op;
  if (--self->refCount == 0) {
    c->finalize(self, FB_OP_FINALIZE, ex);
    return 0;
  }
  return self->refCount;
}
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
/* Placeholder for table slots without an implementation here; it reports 0. */
static int32_t Reserved(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return 0;
}
/* For objects that are a bare FB_Object with nothing attached. A renderable font needs RFinalize
   instead, as it also holds a server font. */
static void FreePlain(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  free(self);
}

/* ---- renderable fonts ---- */
typedef struct XRenderable {
  /* Must stay the first member: the address of the header is handed out as the object and cast
     back to XRenderable by the R functions. */
  FB_Object header;
  /* Kept because the finalizer gets no rendering context. The connection must stay open until the
     last reference to the font is released. */
  Display* display;
  /* Owned by this object, from XLoadQueryFont until XFreeFont. */
  XFontStruct* font;
  /* The size that was asked for, which may differ from that of the font the server supplied. */
  double size;
} XRenderable;

static void RFinalize(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  XRenderable* r = (XRenderable*)self;
  const FB_DisplayerRegistryOps* reg = (const FB_DisplayerRegistryOps*)g_registry->ops;
  (void)op;
  (void)ex;
  /* The broker may cache it: tell it first. */
  reg->renderableFontGone(g_registry, N(FB_DisplayerRegistryOps, renderableFontGone), self, NULL);
  /* Unloads the font on the server and frees the structure, so its metrics cannot be read after
     this. */
  XFreeFont(r->display, r->font);
  free(r);
}
static int32_t RAscent(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  return ((XRenderable*)self)->font->ascent;
}
static double RPointSize(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  return ((XRenderable*)self)->size;
}
static int32_t RDescent(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)op;
  (void)ex;
  return ((XRenderable*)self)->font->descent;
}
/* Adds up character widths from the metrics already loaded, without asking the server, so the
   rendering context is not needed. The length counts bytes, and the text needs no terminator. */
static int32_t RMeasure(FB_Object* self, int32_t op, FB_Object* rc, const char* text, int32_t length,
                        FB_ExceptionSlot ex) {
  (void)op;
  (void)rc;
  (void)ex;
  return XTextWidth(((XRenderable*)self)->font, text, length);
}
static int32_t RDraw(FB_Object* self, int32_t op, FB_Object* rc, int32_t x, int32_t y, int32_t reserved,
                     const char* text, int32_t length, FB_ExceptionSlot ex) {
  XRenderable* r = (XRenderable*)self;
  FB_RenderingContextData d = ContextOf(rc);
  Display* display = (Display*)d.words[0];
  GC gc = (GC)d.words[2];
  (void)op;
  (void)reserved;
  (void)ex;
  /* All three words are required. A context made just for looking up fonts, with zero for drawable
     and GC, gets -1 and nothing is drawn. */
  if (!display || !d.words[1] || !gc) return -1;
  /* This changes the caller's GC, and the font stays set in it afterwards. */
  XSetFont(display, gc, r->font->fid);
  /* The image variant also paints the background behind the characters; the other one sets just
     the pixels of the glyphs. */
  if (d.words[3] == 1) XDrawImageString(display, (Drawable)d.words[1], gc, x, y, text, length);
  else XDrawString(display, (Drawable)d.words[1], gc, x, y, text, length);
  return 0;
}
/* Matched by position to FB_RenderableFontOps, so a function moved to another slot would be called
   with the wrong arguments. */
static const FB_RenderableFontOps kRenderableOps = {
    Query,    AddRef,   Release,  Hash,     Equals,   Clone,    Describe, RFinalize, RAscent,  RPointSize,
    RDescent, RMeasure, Reserved, Reserved, Reserved, Reserved, Reserved, Reserved,  Reserved, RDraw};

/* ---- font handles: the name to load, or an XLFD pattern with a %d for the
 * size in decipoints ---- */
typedef struct XHandle {
  char name[200];
  /* Nonzero when name is a format with a %d still to be filled in; zero when it is passed to the
     server as it stands. */
  int scalable;
} XHandle;

/* Asks for one name at most, which is enough to tell whether there is a match. Without a match
   XListFonts returns NULL and count stays 0. */
static int Exists(Display* display, const char* pattern) {
  int count = 0;
  char** names = XListFonts(display, pattern, 1, &count);
  if (names) XFreeFontNames(names);
  return count > 0;
}

/* Tries the name as a font name first, so an alias such as "fixed" is taken literally, and then as
   a family. Of the attributes, only name and weight are read; the pattern always asks for an
   upright face in iso8859-1. */
static FB_FontHandle DFindFont(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* request, const char* accessor,
                               FB_ExceptionSlot ex) {
  const FB_MatchInfoOps* m = (const FB_MatchInfoOps*)request->ops;
  FB_AttributeValue name = m->attributeValue(request, N(FB_MatchInfoOps, attributeValue), FB_ATTR_NAME, NULL);
  FB_AttributeValue weight = m->attributeValue(request, N(FB_MatchInfoOps, attributeValue), FB_ATTR_WEIGHT, NULL);
  FB_RenderingContextData d = ContextOf(rc);
  Display* display = (Display*)d.words[0];
  XHandle* h;
  char pattern[200];
  (void)self;
  (void)op;
  (void)accessor;
  (void)ex;
  /* A percent sign is refused because the name may become part of a format string that DRenderable
     hands to snprintf. The limit of 100 characters keeps the finished patterns within their
     200-byte buffers. */
  if (!display || !name.text || strchr(name.text, '%') || strlen(name.text) > 100) return NULL;
  h = (XHandle*)calloc(1, sizeof(XHandle));
  if (Exists(display, name.text)) {
    snprintf(h->name, sizeof h->name, "%s", name.text);
    return h;
  }
  /* The size fields are wildcards, as this only checks that the family exists. "helvetica" with
     weight 400 becomes "-*-helvetica-medium-r-normal--*-*-*-*-*-*-iso8859-1"; from 700 up the
     weight field is "bold". */
  snprintf(pattern, sizeof pattern, "-*-%s-%s-r-normal--*-*-*-*-*-*-iso8859-1", name.text,
           weight.number >= 700 ? "bold" : "medium");
  if (Exists(display, pattern)) {
    /* The doubled percent sign leaves a literal %d in the point size field, to be filled in by
       DRenderable once the size is known. */
    snprintf(h->name, sizeof h->name, "-*-%s-%s-r-normal--*-%%d-*-*-*-*-iso8859-1", name.text,
             weight.number >= 700 ? "bold" : "medium");
    h->scalable = 1;
    return h;
  }
  free(h);
  return NULL;
}
/* Fonts come from the server by name, so files are turned down, and DNewFontStream does the same
   for streams. */
static FB_FontHandle DFontFromFile(FB_Object* self, int32_t op, FB_Object* rc, const char* type, const char* path,
                                   const char* accessor, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)rc;
  (void)type;
  (void)path;
  (void)accessor;
  (void)ex;
  return NULL;
}
static FB_Object* DNewFontStream(FB_Object* self, int32_t op, FB_Object* rc, const char* accessor,
                                 FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)rc;
  (void)accessor;
  (void)ex;
  return NULL;
}
/* One entry and the closing -1.0. The handle is ignored, so DListSizes can call this without one. */
static FB_SizeList DHandleSizes(FB_Object* self, int32_t op, FB_Object* rc, FB_FontHandle h, FB_ExceptionSlot ex) {
  double* list = (double*)Alloc(2 * sizeof(double));
  (void)self;
  (void)op;
  (void)rc;
  (void)h;
  (void)ex;
  list[0] = 0.0; /* any size: the server picks the nearest */
  list[1] = -1.0;
  return list;
}
/* Renderable fonts keep no pointer to the handle, so it can be released while they are in use. */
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
static FB_Object* DRenderable(FB_Object* self, int32_t op, FB_Object* rc, FB_FontHandle handle, double size,
                              FB_ExceptionSlot ex) {
  XHandle* h = (XHandle*)handle;
  FB_RenderingContextData d = ContextOf(rc);
  Display* display = (Display*)d.words[0];
  char name[220];
  XFontStruct* font;
  XRenderable* r;
  (void)self;
  (void)op;
  (void)ex;
  if (!display) return NULL;
  /* The XLFD point size is in tenths of a point: 12.0 gives 120, and 8.25 is cut to 82. The stored
     name can serve as the format because DFindFont let no other percent sign in. A name without a
     size field loads the same font for each size. */
  if (h->scalable) snprintf(name, sizeof name, h->name, (int)(size * 10));
  else snprintf(name, sizeof name, "%s", h->name);
  font = XLoadQueryFont(display, name);
  /* The server may still have no font for the finished name; the caller then gets NULL and nothing
     has been allocated. */
  if (!font) return NULL;
  r = (XRenderable*)calloc(1, sizeof(XRenderable));
  r->header.ops = &kRenderableOps;
  r->header.refCount = 1;
  r->display = display;
  r->font = font;
  r->size = size;
  return &r->header;
}
static const char* DName(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return "X Core Font Displayer";
}
static const char* DDescription(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return "The X server's own fonts";
}
static const char* DMime(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return "application/x-xcore-font:xcf:X server core font:enable;";
}
/* The font names the server knows without a family pattern, and its
 * families: enough for the catalog to tell which requests may be served. */
static FB_Object** DListFonts(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* mi, FB_ExceptionSlot ex) {
  const FB_UtilityOps* u = (const FB_UtilityOps*)g_utility->ops;
  FB_RenderingContextData d = ContextOf(rc);
  Display* display = (Display*)d.words[0];
  int count = 0, used = 0, i;
  /* The pattern has one wildcard for each of the 14 XLFD fields, and at most 2000 names come back.
     Without a display count stays 0, and the list holds "fixed" alone. */
  char** names = display ? XListFonts(display, "-*-*-*-*-*-*-*-*-*-*-*-*-*-*", 2000, &count) : NULL;
  /* Sized for the worst case: "fixed", one family for each name, and the closing NULL. Three names
     need at most five slots. */
  FB_Object** list = (FB_Object**)Alloc((size_t)(count + 2) * sizeof(FB_Object*));
  (void)self;
  (void)op;
  (void)mi;
  (void)ex;
  list[used++] =
      u->newMatchInfo(g_utility, N(FB_UtilityOps, newMatchInfo), "fixed", NULL, NULL, 0, 0, 0, 0, 0, 0, 0, NULL);
  for (i = 0; i < count; i++) {
    char family[100];
    int j, seen = 0;
    /* Skips the foundry and reads the family: "-adobe-helvetica-bold-r-..." gives "helvetica". The
       width of 99 leaves room for the terminator. A name whose foundry or family is empty does not
       match and is passed over. */
    if (sscanf(names[i], "-%*[^-]-%99[^-]-", family) != 1) continue;
    /* Many fonts share a family, so the entries made so far are searched and each family is listed
       once. "fixed" is already in the list, so a server font of that family adds nothing. */
    for (j = 0; j < used && !seen; j++) {
      const FB_MatchInfoOps* m = (const FB_MatchInfoOps*)list[j]->ops;
      FB_AttributeValue v = m->attributeValue(list[j], N(FB_MatchInfoOps, attributeValue), FB_ATTR_NAME, NULL);
      seen = v.text && strcmp(v.text, family) == 0;
    }
    if (!seen)
      list[used++] =
          u->newMatchInfo(g_utility, N(FB_UtilityOps, newMatchInfo), family, NULL, NULL, 0, 0, 0, 0, 0, 0, 0, NULL);
  }
  list[used] = NULL;
  /* Freed after the loop, which reads the names until its last round. */
  if (names) XFreeFontNames(names);
  return list;
}
static FB_SizeList DListSizes(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* mi, FB_ExceptionSlot ex) {
  (void)mi;
  return DHandleSizes(self, op, rc, NULL, ex);
}
static const FB_DisplayerObjectOps kDisplayerOps = {
    Query,       AddRef,    Release,       Hash,           Equals,       Clone,          Describe,
    FreePlain,   DFindFont, DFontFromFile, DNewFontStream, DHandleSizes, DReleaseHandle, DHandleQuery,
    DRenderable, DName,     DDescription,  DMime,          DListFonts,   DListSizes};

static FB_Object* FCreate(FB_Object* self, int32_t op, const FB_InterfaceId* id, FB_Object** args, int32_t count,
                          FB_ExceptionSlot ex) {
  static const FB_InterfaceId kUtility = FB_ID_UTILITY;
  static const FB_InterfaceId kDisplayer = FB_ID_DISPLAYER_OBJECT;
  const FB_CommonOps* c;
  FB_Object* o;
  (void)self;
  (void)op;
  (void)ex;
  /* The id and the count are checked before args is read; anything but a request for one displayer
     with one argument gives NULL. */
  if (!id || memcmp(id, &kDisplayer, sizeof kDisplayer) != 0 || count != 1) return NULL;
  c = (const FB_CommonOps*)args[0]->ops;
  g_utility = c->queryInterface(args[0], FB_OP_QUERY_INTERFACE, &kUtility, NULL);
  /* The argument is used as the registry directly, without asking for the interface, so the caller
     must pass the object that carries the registry operations. */
  g_registry = args[0];
  if (!g_utility) return NULL;
  o = (FB_Object*)calloc(1, sizeof(FB_Object));
  o->ops = &kDisplayerOps;
  o->refCount = 1;
  return o;
}
/* Refuses unloading at all times, since live objects point to the tables in this module. */
static int32_t FCanUnload(FB_Object* self, int32_t op, FB_ExceptionSlot ex) {
  (void)self;
  (void)op;
  (void)ex;
  return 0;
}
static const FB_DisplayerFactoryOps kFactoryOps = {Query,    AddRef,    Release,  Hash,    Equals,    Clone,
                                                   Describe, FreePlain, Reserved, FCreate, FCanUnload};

/* Entry point of the module. The factory carries no state; the caller gets its single reference
   and asks it for the displayer through FCreate. */
FB_Object* dlmFactory_Create(void* reserved) {
  FB_Object* o = (FB_Object*)calloc(1, sizeof(FB_Object));
  (void)reserved;
  o->ops = &kFactoryOps;
  o->refCount = 1;
  return o;
}
