// The mail library's calls of the protocol modules are declared by their
// owners now: mail/panes/msgprotocol.h (panes, news hosts, new mail) and
// mail/compose/msgbuild.h (message building). This header only forwards
// there until no file includes it.
#pragma once

#include "mail/compose/msgbuild.h"
#include "mail/panes/msgprotocol.h"
