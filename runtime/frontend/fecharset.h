// Filled in the program by shell/entry.cpp and xframe/htmlview.cpp.
// The front end's charsets: a window's document charset, the locale's, and
// showing a document again in another one. The shell and the frames install
// it (shell/entry.cpp, xframe/interim.cpp); see runtime/frontend/feservice.h
// for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;

struct FE_CharsetOps {
  int16_t (*docCharsetOf)(ViewContext* context);
  int16_t (*localeCharsetID)(int kind);
  const char* (*localeCharsetText)();
  void (*changeDocumentEncoding)(ViewContext* context, int charsetId);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallCharsetOps(const FE_CharsetOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetCharsetOps();

// The document CharsetID of the context: its CharsetInfo document charset when
// non-zero, else the one in its front-end data, else the start-up default
// (locale and preferences); with no context the default. May carry 0x800.
int16_t FE_DocCharsetOf(ViewContext* context);
// The locale's CharsetID for kinds 1 and 2; 0 for any other kind.
int16_t FE_LocaleCharsetID(int kind);
// The locale charset's name chosen at start-up (static text).
const char* FE_LocaleCharsetText();
// Shows the window's document again in another charset (the frame's
// "changeDocumentEncoding" command).
void FE_ChangeDocumentEncoding(ViewContext* context, int charsetId);
