// Internal to the shell: the front-end tables and the X front end's entry
// points that the shell's files call.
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
