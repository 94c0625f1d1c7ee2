/* The font broker's interface objects as displayer modules see them. A
 * module is a shared library built on its own against this header alone: it
 * exports dlmFactory_Create and talks to the broker only through the tables
 * below. Everything here is C and fixed in memory: an object is
 * {operations, int32 count, implementation} (24 bytes on x86_64), and every
 * operation takes (object, its own number, arguments..., exception slot).
 * Each table lists its operations in number order, so a field's position is
 * its number. Callers in the program always pass a null exception slot.
 */
#ifndef CORVANIS_FONTS_FBMODULE_H
#define CORVANIS_FONTS_FBMODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the binary contract between the broker and separately compiled modules, so field order,
   widths and signatures all count. A call finds the table through the object's first field and
   passes that object and the operation number back in. On the module side the entry function
   yields a factory, its createInstance yields a displayer object, and that turns requests, files
   or streamed bytes into handles, and handles into renderable fonts. The broker's side offers
   consumer, registry and utility tables, with match infos, rendering contexts, fonts and observers
   as the objects passed between them. */
struct IfcExceptionRecord;
/* Stays incomplete here: a module can pass the pointer along but cannot look inside, so the layout
   may change without rebuilding modules. */
struct ViewContext;
/* Points at a place where an operation may store a record. As the slot may be null, an operation
   must test it before writing through it. */
typedef struct IfcExceptionRecord** FB_ExceptionSlot;

/* Plain bytes rather than wider integers, so an identifier has the same memory image whatever the
   byte order. The struct around the array lets it be copied and initialised as one value. */
typedef struct FB_InterfaceId {
  unsigned char bytes[16];
} FB_InterfaceId;

typedef struct FB_Object {
  /* Untyped because each kind has its own table. Any table may be read as FB_CommonOps, since all
     of them start with the same eight fields; going further needs the struct of the object's real
     kind. */
  const void* ops; /* the kind's operation table (one of the structs below) */
  /* On x86_64 this sits at offset 8 and is followed by four bytes of padding, which puts impl at
     offset 16. A new match info starts with a count of 1, held by whoever asked for it. */
  int32_t refCount;
  void* impl; /* observers keep their callback here */
} FB_Object;

/* A font handle belongs to the displayer that made it; the broker only keeps
 * and returns it. */
typedef void* FB_FontHandle;
/* Doubles ended by a negative value; 0.0 means any size. The receiver frees
 * it (modules allocate with the utility's memAlloc). */
typedef double* FB_SizeList;

/* On x86_64 the three int32 fields take 12 bytes, padding brings words to offset 16, and the whole
   is 48 bytes. */
typedef struct FB_RenderingContextData {
  int32_t majorType; /* 1: X drawing */
  int32_t minorType;
  int32_t reserved;
  uintptr_t words[4]; /* display, drawable, GC, drawing mode (1: filled background) */
} FB_RenderingContextData;

/* Carries no tag: the attribute asked for decides which member is valid. Name, charset and
   encoding use text, the other seven use number. Reading the wrong one turns a pointer into a
   number or the reverse. */
typedef union FB_AttributeValue {
  const char* text;
  intptr_t number;
} FB_AttributeValue;

/* Receives the font and the closure but not the observer object, so whatever state the callback
   needs must be reachable through closure. */
typedef int32_t (*FB_ObserverCallback)(FB_Object* font, void* closure);

/* ---- operations 0..7 of every table ------------------------------------ */
typedef FB_Object* (*FB_QueryInterfaceOp)(FB_Object* self, int32_t op, const FB_InterfaceId* id, FB_ExceptionSlot ex);
typedef int32_t (*FB_AddRefOp)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
typedef int32_t (*FB_ReleaseOp)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
typedef uintptr_t (*FB_IdentityHashOp)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
/* Other may be null, which a match info answers with 0. What counts as equal is up to the kind;
   match infos use their wildcard match. */
typedef int32_t (*FB_EqualsOp)(FB_Object* self, int32_t op, FB_Object* other, FB_ExceptionSlot ex);
typedef FB_Object* (*FB_CloneOp)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
/* No length is returned, so the text ends at its zero byte. A match info lends its own string: the
   caller must not free it, nor use it after the object is gone. */
typedef const char* (*FB_DescribeOp)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
/* For a match info this destroys the implementation and the object at once, without looking at
   refCount, so no pointer to it may be used afterwards. */
typedef void (*FB_FinalizeOp)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
/* A slot a table keeps without meaning. */
typedef int32_t (*FB_ReservedOp)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);

/* A macro instead of a nested struct, so the fields are direct members of each table. The last
   field has no semicolon because each use supplies it. */
#define FB_COMMON_OPERATIONS          \
  FB_QueryInterfaceOp queryInterface; \
  FB_AddRefOp addRef;                 \
  FB_ReleaseOp release;               \
  FB_IdentityHashOp identityHash;     \
  FB_EqualsOp equals;                 \
  FB_CloneOp clone;                   \
  FB_DescribeOp describe;             \
  FB_FinalizeOp finalize

typedef struct FB_CommonOps {
  FB_COMMON_OPERATIONS;
} FB_CommonOps;

/* ---- the broker's consumer interface ------------------------------------ */
typedef struct FB_ConsumerOps {
  /* Takes numbers 0 to 7, so the first operation of each table's own is 8. Here findFont is 8 and
     fontOfRenderable is 13. */
  FB_COMMON_OPERATIONS;
  /* Returns an object with a table and a count, unlike the displayer operation of the same name,
     which returns a bare handle. */
  FB_Object* (*findFont)(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* request, const char* accessor,
                         FB_ExceptionSlot ex);
  FB_Object* (*fontFromUrl)(FB_Object* self, int32_t op, FB_Object* rc, const char* address, const char* accessor,
                            int32_t reserved, FB_Object* observer, struct ViewContext* context, FB_ExceptionSlot ex);
  FB_Object* (*fontFromFile)(FB_Object* self, int32_t op, FB_Object* rc, const char* mimeType, const char* path,
                             const char* accessor, FB_ExceptionSlot ex);
  /* The signature gives no count for the returned array of objects. */
  FB_Object** (*listFonts)(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* matchInfo, FB_ExceptionSlot ex);
  /* Read the list up to the first negative value, not up to zero: 8.0, 12.0, -1.0 holds two sizes,
     while 0.0, -1.0 holds one entry that stands for any size. */
  FB_SizeList (*listSizes)(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* matchInfo, FB_ExceptionSlot ex);
  FB_Object* (*fontOfRenderable)(FB_Object* self, int32_t op, FB_Object* renderable, FB_ExceptionSlot ex);
} FB_ConsumerOps;

/* ---- the broker's displayer registry ------------------------------------ */
typedef struct FB_DisplayerRegistryOps {
  FB_COMMON_OPERATIONS;
  int32_t (*registerDisplayer)(FB_Object* self, int32_t op, FB_Object* displayer, FB_ExceptionSlot ex);
  int32_t (*registerModule)(FB_Object* self, int32_t op, const char* path, FB_ExceptionSlot ex);
  int32_t (*scanFontPath)(FB_Object* self, int32_t op, const char* list, FB_ExceptionSlot ex);
  int32_t (*renderableFontGone)(FB_Object* self, int32_t op, FB_Object* renderable, FB_ExceptionSlot ex);
} FB_DisplayerRegistryOps;

/* ---- the broker's utility interface ------------------------------------- */
typedef struct FB_UtilityOps {
  FB_COMMON_OPERATIONS;
  /* Arguments follow the order of the text form, three texts and then seven numbers, the order in
     which FbNewMatchInfo takes its numbers array. All seven are int32, so swapping two of them
     compiles without complaint. */
  FB_Object* (*newMatchInfo)(FB_Object* self, int32_t op, const char* name, const char* charset, const char* encoding,
                             int32_t weight, int32_t pitch, int32_t style, int32_t underline, int32_t strikeOut,
                             int32_t resolutionX, int32_t resolutionY, FB_ExceptionSlot ex);
  /* Here count travels with words, whereas FB_RenderingContextData has a fixed room of four. */
  FB_Object* (*newRenderingContext)(FB_Object* self, int32_t op, int32_t majorType, int32_t minorType,
                                    const uintptr_t* words, int32_t count, FB_ExceptionSlot ex);
  FB_Object* (*newObserver)(FB_Object* self, int32_t op, FB_ObserverCallback callback, void* closure,
                            FB_ExceptionSlot ex);
  /* A module uses this for memory the broker will free, since a separately built library may have
     another allocator. A list of two sizes needs three doubles, 24 bytes, because the ending
     negative value takes a place too. */
  void* (*memAlloc)(FB_Object* self, int32_t op, size_t bytes, FB_ExceptionSlot ex);
  void (*memFree)(FB_Object* self, int32_t op, void* memory, FB_ExceptionSlot ex);
  void* (*memRealloc)(FB_Object* self, int32_t op, void* memory, size_t bytes, FB_ExceptionSlot ex);
  /* This and the next two take no view context, so the setting cannot differ between views; the
     document font operations further down do take one. */
  int32_t (*documentFontsEnabled)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*enableDocumentFonts)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*disableDocumentFonts)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  const char** (*displayerNames)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*isDisplayerUsable)(FB_Object* self, int32_t op, const char* name, FB_ExceptionSlot ex);
  const char** (*displayersForType)(FB_Object* self, int32_t op, const char* mimeType, FB_ExceptionSlot ex);
  const char* (*displayerForType)(FB_Object* self, int32_t op, const char* mimeType, FB_ExceptionSlot ex);
  int32_t (*enableDisplayer)(FB_Object* self, int32_t op, const char* name, FB_ExceptionSlot ex);
  int32_t (*disableDisplayer)(FB_Object* self, int32_t op, const char* name, FB_ExceptionSlot ex);
  int32_t (*enableTypeExclusively)(FB_Object* self, int32_t op, const char* name, const char* mimeType,
                                   FB_ExceptionSlot ex);
  int32_t (*disableType)(FB_Object* self, int32_t op, const char* name, const char* mimeType, FB_ExceptionSlot ex);
  int32_t (*readCatalog)(FB_Object* self, int32_t op, const char* path, FB_ExceptionSlot ex);
  int32_t (*writeCatalog)(FB_Object* self, int32_t op, const char* path, FB_ExceptionSlot ex);
  int32_t (*loadDocumentFont)(FB_Object* self, int32_t op, struct ViewContext* context, const char* address,
                              int32_t reloadMethod, FB_ExceptionSlot ex);
  int32_t (*releaseDocumentFonts)(FB_Object* self, int32_t op, struct ViewContext* context, FB_ExceptionSlot ex);
  int32_t (*documentFontsArrived)(FB_Object* self, int32_t op, struct ViewContext* context, FB_ExceptionSlot ex);
  int32_t (*noteMissingFont)(FB_Object* self, int32_t op, struct ViewContext* context, FB_Object* rc,
                             FB_Object* matchInfo, FB_ExceptionSlot ex);
  /* Each output unit is 16 bits, so a single unit cannot hold a character above U+FFFF. */
  int32_t (*textToUnicode)(FB_Object* self, int32_t op, const char* charset, const char* text, int32_t bytes,
                           uint16_t* ucs2, int32_t capacity, FB_ExceptionSlot ex);
  /* Takes the same charset, text and byte count as textToUnicode, so a caller can ask for the
     length before providing a buffer. Bytes and units differ: an e with an acute accent is two
     bytes in UTF-8 but one unit. */
  int32_t (*unicodeLength)(FB_Object* self, int32_t op, const char* charset, const char* text, int32_t bytes,
                           FB_ExceptionSlot ex);
} FB_UtilityOps;

/* ---- objects the broker makes -------------------------------------------- */
typedef struct FB_FontObserverOps {
  FB_COMMON_OPERATIONS;
  int32_t (*notify)(FB_Object* self, int32_t op, FB_Object* font, FB_ExceptionSlot ex);
} FB_FontObserverOps;

typedef struct FB_MatchInfoOps {
  FB_COMMON_OPERATIONS;
  FB_AttributeValue (*attributeValue)(FB_Object* self, int32_t op, const char* name, FB_ExceptionSlot ex);
  /* Callers must stop after ten entries by themselves; reading on for a null pointer runs past the
     array. */
  const char* const* (*attributeNames)(FB_Object* self, int32_t op, FB_ExceptionSlot ex); /* ten, no terminator */
} FB_MatchInfoOps;

typedef struct FB_RenderingContextOps {
  FB_COMMON_OPERATIONS;
  int32_t (*majorType)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*minorType)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*isEquivalent)(FB_Object* self, int32_t op, int32_t majorType, int32_t minorType, FB_ExceptionSlot ex);
  /* Returned by value. At 48 bytes the struct is too big for registers under the x86_64 System V
     convention, so the caller passes a hidden address for it; both sides must therefore agree on
     this exact return type. */
  FB_RenderingContextData (*contextData)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*setContextData)(FB_Object* self, int32_t op, const FB_RenderingContextData* data, FB_ExceptionSlot ex);
} FB_RenderingContextOps;

typedef struct FB_FontOps {
  FB_COMMON_OPERATIONS;
  /* Compare with 1 or check the sign: both 1 and -1 are nonzero, so a plain truth test would take
     a failed font for a ready one. */
  int32_t (*fontState)(FB_Object* self, int32_t op, FB_ExceptionSlot ex); /* 1 ready, 0 pending, -1 failed */
  FB_SizeList (*fontSizes)(FB_Object* self, int32_t op, FB_Object* rc, FB_ExceptionSlot ex);
  FB_Object* (*renderableFont)(FB_Object* self, int32_t op, FB_Object* rc, double pointSize, FB_ExceptionSlot ex);
  /* The size is a whole number here but a double in renderableFont, so passing 10.5 asks about 10. */
  int32_t (*sizeQuery)(FB_Object* self, int32_t op, FB_Object* rc, int32_t pointSize, FB_ExceptionSlot ex);
  int32_t (*contextMajorType)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*contextMinorType)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
} FB_FontOps;

/* ---- objects a module makes ---------------------------------------------- */
typedef struct FB_DisplayerFactoryOps {
  FB_COMMON_OPERATIONS;
  /* Holds number 8 so that createInstance stays at 9. Removing it would shift the later fields,
     and a module built with the old layout would have the wrong function called. */
  FB_ReservedOp reserved8;
  FB_Object* (*createInstance)(FB_Object* self, int32_t op, const FB_InterfaceId* id, FB_Object** args, int32_t count,
                               FB_ExceptionSlot ex);
  /* Only a negative result asks to stay loaded, so zero does not, although the name suggests a yes
     or no answer. */
  int32_t (*canUnload)(FB_Object* self, int32_t op, FB_ExceptionSlot ex); /* negative: keep loaded */
} FB_DisplayerFactoryOps;

typedef struct FB_DisplayerObjectOps {
  FB_COMMON_OPERATIONS;
  /* The handle has meaning only for this displayer and must go back to the same one in
     handleSizes, handleQuery, renderableFontFor and releaseHandle. */
  FB_FontHandle (*findFont)(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* request, const char* accessor,
                            FB_ExceptionSlot ex);
  FB_FontHandle (*fontFromFile)(FB_Object* self, int32_t op, FB_Object* rc, const char* mimeType, const char* path,
                                const char* accessor, FB_ExceptionSlot ex);
  FB_Object* (*newFontStream)(FB_Object* self, int32_t op, FB_Object* rc, const char* accessor, FB_ExceptionSlot ex);
  FB_SizeList (*handleSizes)(FB_Object* self, int32_t op, FB_Object* rc, FB_FontHandle handle, FB_ExceptionSlot ex);
  /* A handle has no table and no count, so addRef and release cannot be applied to it; this is how
     it is given back. */
  int32_t (*releaseHandle)(FB_Object* self, int32_t op, FB_FontHandle handle, FB_ExceptionSlot ex);
  int32_t (*handleQuery)(FB_Object* self, int32_t op, FB_FontHandle handle, FB_ExceptionSlot ex);
  FB_Object* (*renderableFontFor)(FB_Object* self, int32_t op, FB_Object* rc, FB_FontHandle handle, double pointSize,
                                  FB_ExceptionSlot ex);
  const char* (*displayerName)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  const char* (*displayerDescription)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  const char* (*mimeString)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  /* Same arguments as the consumer's listFonts but number 18 here and 11 there: an operation
     number means something only together with its table. */
  FB_Object** (*listFonts)(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* matchInfo, FB_ExceptionSlot ex);
  FB_SizeList (*listSizes)(FB_Object* self, int32_t op, FB_Object* rc, FB_Object* matchInfo, FB_ExceptionSlot ex);
} FB_DisplayerObjectOps;

/* A renderable font: one face at one size. The broker calls addRef and
 * pointSize; the X front end measures and draws. */
typedef struct FB_RenderableFontOps {
  FB_COMMON_OPERATIONS;
  int32_t (*ascent)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  /* The result is a double, which x86_64 returns in a floating-point register; a call through an
     integer-returning pointer type would read the wrong register. */
  double (*pointSize)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*descent)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*measureText)(FB_Object* self, int32_t op, FB_Object* rc, const char* text, int32_t length,
                         FB_ExceptionSlot ex);
  /* Seven reserved slots, 12 to 18, keep drawText at 19. */
  FB_ReservedOp reserved12;
  FB_ReservedOp reserved13;
  FB_ReservedOp reserved14;
  FB_ReservedOp reserved15;
  FB_ReservedOp reserved16;
  FB_ReservedOp reserved17;
  FB_ReservedOp reserved18;
  /* The unused int32 between y and text is part of the signature; leaving it out would shift text
     and length by one argument. */
  int32_t (*drawText)(FB_Object* self, int32_t op, FB_Object* rc, int32_t x, int32_t y, int32_t reserved,
                      const char* text, int32_t length, FB_ExceptionSlot ex);
} FB_RenderableFontOps;

typedef struct FB_FontStreamOps {
  FB_COMMON_OPERATIONS;
  int32_t (*writeReady)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
  int32_t (*write)(FB_Object* self, int32_t op, const char* bytes, int32_t length, FB_ExceptionSlot ex);
  void (*abort)(FB_Object* self, int32_t op, int32_t status, FB_ExceptionSlot ex);
  /* The handle for the streamed font comes from here; abort returns nothing, so an aborted stream
     yields none. */
  FB_FontHandle (*complete)(FB_Object* self, int32_t op, FB_ExceptionSlot ex);
} FB_FontStreamOps;

/* The module's one export; called with a null argument. */
typedef FB_Object* (*FB_FactoryEntry)(void* reserved);
/* A module written in C++ must define this function with C linkage, or the exported name is
   mangled and no longer equals this string. */
#define FB_FACTORY_SYMBOL "dlmFactory_Create"

/* Interface identifiers, byte for byte. */
#define FB_ID_FONT_OBSERVER                                                                            \
  {                                                                                                    \
    { 0x0d, 0x3d, 0x13, 0x31, 0x05, 0x2f, 0x39, 0x67, 0x1c, 0x27, 0x67, 0x13, 0x20, 0x40, 0x79, 0x60 } \
  }
/* The outer braces are for the struct and the inner ones for its array, so these macros serve as
   initialisers, not as expressions. */
#define FB_ID_FONT                                                                                     \
  {                                                                                                    \
    { 0x62, 0x74, 0x47, 0x4f, 0x71, 0x16, 0x08, 0x12, 0x6a, 0x5b, 0x13, 0x50, 0x64, 0x3b, 0x74, 0x37 } \
  }
#define FB_ID_CONSUMER                                                                                 \
  {                                                                                                    \
    { 0x24, 0x48, 0x3a, 0x07, 0x10, 0x44, 0x19, 0x11, 0x18, 0x0d, 0x13, 0x6b, 0x1a, 0x74, 0x16, 0x65 } \
  }
#define FB_ID_DISPLAYER_REGISTRY                                                                       \
  {                                                                                                    \
    { 0x64, 0x4d, 0x34, 0x20, 0x25, 0x57, 0x39, 0x37, 0x28, 0x0b, 0x3b, 0x25, 0x1a, 0x76, 0x3d, 0x67 } \
  }
#define FB_ID_UTILITY                                                                                  \
  {                                                                                                    \
    { 0x63, 0x38, 0x74, 0x54, 0x74, 0x35, 0x21, 0x7f, 0x1a, 0x35, 0x03, 0x10, 0x50, 0x42, 0x31, 0x07 } \
  }
#define FB_ID_MATCH_INFO                                                                               \
  {                                                                                                    \
    { 0x05, 0x0e, 0x42, 0x22, 0x01, 0x40, 0x4c, 0x57, 0x1e, 0x67, 0x4e, 0x5a, 0x13, 0x47, 0x46, 0x0b } \
  }
#define FB_ID_DISPLAYER_OBJECT                                                                         \
  {                                                                                                    \
    { 0x2b, 0x29, 0x27, 0x18, 0x4a, 0x64, 0x15, 0x19, 0x39, 0x23, 0x2f, 0x28, 0x20, 0x74, 0x34, 0x77 } \
  }
#define FB_ID_RENDERING_CONTEXT                                                                        \
  {                                                                                                    \
    { 0x5e, 0x4e, 0x1a, 0x24, 0x48, 0x41, 0x5b, 0x46, 0x1e, 0x48, 0x5a, 0x5d, 0x7f, 0x4c, 0x5e, 0x69 } \
  }

/* Match-info attribute names, in the order of the text form. */
#define FB_ATTR_NAME "qfFmiName"
/* Match infos look names up by content, not by address, so a module's own copy of the string
   works. The spelling is compiled into each module and has to stay as it is. */
#define FB_ATTR_CHARSET "qfFmiCharset"
#define FB_ATTR_ENCODING "qfFmiEncoding"
/* The numeric attributes start here, at position 3; weight is numbers[0] in FbNewMatchInfo and the
   vertical resolution, position 9, is numbers[6]. */
#define FB_ATTR_WEIGHT "qfFmiWeight"
#define FB_ATTR_PITCH "qfFmiPitch"
#define FB_ATTR_STYLE "qfFmiStyle"
#define FB_ATTR_UNDERLINE "qfFmiUnderline"
#define FB_ATTR_STRIKEOUT "qfFmiStrikeOut"
#define FB_ATTR_RESOLUTION_X "qfFmiResolutionX"
#define FB_ATTR_RESOLUTION_Y "qfFmiResolutionY"

/* Operation numbers a caller without the table structs can use. */
enum {
  /* These values repeat the field order of FB_COMMON_OPERATIONS, where describe is the seventh
     field and so number 6; the two must change together. */
  FB_OP_QUERY_INTERFACE = 0,
  FB_OP_ADD_REF = 1,
  FB_OP_RELEASE = 2,
  FB_OP_IDENTITY_HASH = 3,
  FB_OP_EQUALS = 4,
  FB_OP_CLONE = 5,
  FB_OP_DESCRIBE = 6,
  FB_OP_FINALIZE = 7
};

#ifdef __cplusplus
}
#endif

#endif
