// Internal to the frame layer: the windows and services that frame commands
// open or start, owned by window classes and subsystems that come later.
// xframe/interim.cpp gives each its least form (weak); none pretends that a
// window opened.
#pragma once

struct ViewContext;
class VOR_Frame;

// The address of the page a window shows, for the session manager; null.
const char* fe_FrameCurrentAddress(VOR_Frame* frame);
// A new browser window for the address (null: the start page); false when
// none could be made.
bool fe_OpenBrowserWindow(const char* address);
// Message composition for the context (its HTML switch already set).
void fe_StartNewMessage(ViewContext* context);
void fe_OpenInboxWindow(ViewContext* context, bool reuse, bool getNewMessages);
void fe_OpenFolderWindow(ViewContext* context, bool newsgroups);
void fe_OpenBookmarksWindow(ViewContext* context);
void fe_OpenHistoryWindow(ViewContext* context);
void fe_OpenAddressBookWindow(ViewContext* context);
void fe_StartConference(ViewContext* context);
void fe_StartBroadwicker(ViewContext* context);
bool fe_BroadwickerAvailable();
void fe_ShowJavaConsoleWindow();
// mode: 0 open, 1 blank page, 2 edit the page, 3 edit the focused cell.
void fe_OpenEditorWindow(ViewContext* context, const char* address, int mode);
// Loads the address into the context; false when it could not start.
bool fe_LoadAddressInContext(ViewContext* context, const char* address);
void fe_OpenTargetAddress(ViewContext* context, const char* address);
// The radio, template and wizard pages' addresses, or null.
const char* fe_RadioPageAddress();
const char* fe_TemplatePageAddress();
const char* fe_WizardPageAddress();
// The bookmark window, made hidden once for the program.
void fe_MakeBookmarkWindowOnce(VOR_Frame* frame);
// The floating task bar.
bool fe_TaskBarExists();
bool fe_TaskBarShown();
bool fe_TaskBarHorizontal();
bool fe_TaskBarOnTop();
void fe_TaskBarCommand(const char* command, bool value);
void fe_TaskBarTakeDown();
// Services run when the program quits, before the process ends.
void fe_FrameShutdownServices();
