// The address-book windows' icons: a person, a mailing list, a directory
// and an address book, drawn here and made once per display.
#pragma once

#include <X11/Intrinsic.h>

struct fe_IconPixmaps;

enum { kABIconPerson = 0, kABIconList = 1, kABIconDirectory = 2, kABIconBook = 3, kABIconCount = 4 };

// The icon for a realized widget (its colours); null before it is realized.
fe_IconPixmaps* fe_ABIcon(Widget widget, int icon);
