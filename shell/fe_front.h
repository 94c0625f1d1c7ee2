// Internal to the shell: what its files share of the X front end and of the
// tables through which the front end calls up to the shell. The front end's
// folders never include it: they reach the shell through the tables of
// runtime/frontend/ (live contexts, start-up facts),
// which the shell installs at start-up.
#pragma once

#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/feviewshell.h"
#include "shell/fe_entry.h"
#include "xframe/app.h"
#include "xview/xvscroll.h"
