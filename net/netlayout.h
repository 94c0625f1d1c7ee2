// What the network library asks of layout above it: the parser's converter
// it registers, the window's width in characters for text listings, a
// window's document (is there one, how tall, is a frame still listed) and
// the editor's new address for a page. Layout installs its functions at
// start-up (layout/lopage.cpp); until then each slot says it is missing and
// answers nothing. See runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct NetStream;
struct URLRecord;
struct ViewContext;

struct NET_LayoutOps {
  // PARSE_HTMLConverter: the "internal/parser" converter.
  NetStream* (*htmlConverter)(int32_t outputFormat, void* closure, URLRecord* url, ViewContext* context);
  // LO_WindowWidthInChars.
  int32_t (*windowWidthInChars)(ViewContext* context);
  // Whether the context still has its main document (LO_MainDocState).
  bool (*hasDocument)(ViewContext* context);
  // The height of the context's laid-out document, or -1 (LO_DocumentHeight).
  int32_t (*documentHeight)(ViewContext* context);
  // LO_FrameStillListed.
  bool (*frameStillListed)(ViewContext* parent, ViewContext* frame);
  // LO_SetDocumentAddress.
  void (*setDocumentAddress)(ViewContext* context, const char* address);
};

// Installs the non-null slots of ops (start-up only).
void NET_InstallLayoutOps(const NET_LayoutOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void NET_ResetLayoutOps();
// The slots as installed now; the network library calls through them.
const NET_LayoutOps& NET_Layout();
