// The front end's entry points that only the front end calls: what the X
// front end's folders (frames, views, dialogs, mail windows) give each other
// through the shell's link, beside their own folders' headers. Code below the
// front end calls up through the tables of runtime/frontend/ alone; this
// header includes them so that front-end files that used to find those
// calls here still do. Only shell/ and the X front end include it.
#pragma once

#include <cstdint>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xmail/xmentry.h"
#include "xview/xvops.h"
