// Filled in the program by xcompose/xccompose.cpp and xaddrbook/abframe.cpp.
// What the frames, mail windows and address book ask of the composition
// and address-book windows, which are built above them (xcompose_window,
// xaddrbook): a composition window, the address-book window and the
// conference launcher. Those windows install the slots at start-up. See
// runtime/frontend/feservice.h for the pattern.
#pragma once

struct ViewContext;
struct WindowChrome;
struct _WidgetRec;
class VOR_Frame;

struct FE_ComposeWindowOps {
  void* (*openComposeWindow)(_WidgetRec* parent, WindowChrome* chrome, ViewContext* parentContext, void* fields,
                             void* further, int htmlMode, bool news);
  ViewContext* (*raiseAddressBookWindow)(_WidgetRec* parent, VOR_Frame* frame, WindowChrome* chrome);
  void (*startConference)(_WidgetRec* widget, const char* address, int kind, const char* server);
  void (*updateComposeSecurityOption)(ViewContext* context);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallComposeWindowOps(const FE_ComposeWindowOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetComposeWindowOps();

// A composition window for the parent context (HTML mode 0 follows
// "mail.html_compose", 1 plain text, 2 HTML; news for a newsgroup posting);
// its composition pane, or null when none could be opened.
void* fe_OpenComposeWindow(_WidgetRec* parent, WindowChrome* chrome, ViewContext* parentContext, void* fields,
                           void* further, int htmlMode, bool news);
// The one address-book window, made on first use and shown; its context,
// or null.
ViewContext* fe_RaiseAddressBookWindow(_WidgetRec* parent, VOR_Frame* frame, WindowChrome* chrome);
// Starts the conference program, inviting the address when one is given.
void fe_StartConference(_WidgetRec* widget, const char* address, int kind, const char* server);
// The composition window of the context shows its pane's encrypt and sign
// options again (after the security advisor changed them).
void FE_UpdateComposeSecurityOption(ViewContext* context);
