// Moved to runtime/viewcontext.h, where every layer can include it; this
// header only forwards there until no file includes it.
#pragma once

#include "runtime/viewcontext.h"
