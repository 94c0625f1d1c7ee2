// The HTML editor's calls the composition code makes: insertion at the
// caret (quotations, cited text) and saving the document through a tape
// file system (HTML mail), with the tape that makes a message of it. The
// shell installs the real calls at start-up (shell/composecalls.cpp), since
// the editor library builds on this one; until then, and in tests that
// install none, every call fails (no insertion opens, no document is saved,
// two addresses are the same only when equal) and names its slot on
// standard error. See runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>
#include <string>

#include "mail/compose/msgsend.h"

struct ViewContext;
class ITapeFileSystem;
class MSG_CompositionPane;

struct MSG_EditorCalls {
  // 0 when an insertion at the caret was opened.
  int (*openInsert)(ViewContext* context, bool html);
  int (*writeInsert)(ViewContext* context, const char* text);
  int (*writeInsertCharset)(ViewContext* context, const char* text, int charset);
  // Parses the inserted HTML and splices it in.
  int (*closeInsert)(ViewContext* context);
  // Saves the context's document through the tape (kind 2 or 3), which it
  // completes (and so destroys) on every path; 0 when the save started, 2
  // when the context holds no editable document.
  int32_t (*saveToTape)(ViewContext* context, int32_t saveMode, const char* source, ITapeFileSystem* tape,
                        bool includeFiles, bool adjustLinks);
  // The editor's comparison of two addresses, each against the base.
  bool (*sameAddress)(const char* a, const char* b, const char* base);
  // The multipart/related saver an HTML message is saved into (built on the
  // editor's streams, so it comes with them): null when it cannot be made.
  // An empty *documentUrl gets the page's new file address.
  ITapeFileSystem* (*newRelatedSaver)(MSG_CompositionPane* pane, ViewContext* context, MSG_CompositionFields* fields,
                                      bool digest, MSG_SendMode mode, const char* body, int32_t bodyLength,
                                      const MSG_FetchedAttachment* attachments, MSG_SendExitFn exit,
                                      std::string* documentUrl);
};

// Copies the table; null slots keep failing. Null restores the defaults.
void MSG_SetEditorCalls(const MSG_EditorCalls* calls, const char* by = __builtin_FILE());
const MSG_EditorCalls& MSG_Editor();
