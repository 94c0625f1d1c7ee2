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
// none could be made. A test that keeps windows from piling up answers for
// it through the hook.
bool fe_OpenBrowserWindow(const char* address);
extern bool (*fe_testOpenBrowserWindow)(const char* address);
void fe_OpenBookmarksWindow(ViewContext* context);
void fe_OpenHistoryWindow(ViewContext* context);
// Loads the address into the context; false when it could not start.
bool fe_LoadAddressInContext(ViewContext* context, const char* address);
void fe_OpenTargetAddress(ViewContext* context, const char* address);
// The radio and wizard pages' addresses, or null (the template page is the
// editor's setting).
const char* fe_RadioPageAddress();
const char* fe_WizardPageAddress();
// The bookmark window, made hidden once for the program: after the first
// window is up (its loads ended, or a second passed),
// or at once by whatever needs it first.
void fe_MakeBookmarkWindowOnce(VOR_Frame* frame);
// A frame's loads have ended: a bookmark window still to be made is made
// on the loop's next turn, after the repaint those loads asked for.
void fe_MakeBookmarkWindowWhenIdle();
// Whether the bookmark window exists, without making it.
bool fe_BookmarkWindowMade();
// The bookmark window's frame (type 13, hidden, never counted), made on
// first use; the floating task bar runs its commands through it.
VOR_Frame* fe_BookmarkWindowFrame();
