// The folder list's icons: which one a line shows (by its depth, folder
// flags, whether it is open and, for a news host, whether it is secure),
// and the pictures, made once per display. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

struct fe_IconPixmaps;

// Icon numbers: 0 secure news host, 1 news host, 2 IMAP server, 3 local
// mail, 4 newsgroup, 5 the second newsgroup icon, 6 the single Inbox icon;
// then four images a kind (templates 7, drafts 11, Inbox 15, 0x100 19,
// 0x200 23, plain 27: + 0 plain open, + 1 plain closed, + 2 and + 3 the
// same with 0x100000 or 0x200000 set), and 31 open, 32 closed of 0x800.
inline constexpr int kFolderIconCount = 33;
inline constexpr int kFolderIconLocalMail = 3;
int fe_FolderIcon(int depth, uint32_t folderFlags, bool open, bool secure);
// The icon's pixmaps for the widget's display (its colours), or null
// before the widget is realized.
fe_IconPixmaps* fe_FolderIconPixmaps(Widget widget, int icon);
