// Interim: the applets' own toolkit windows are not used (the view embeds
// them).
#include "java/bjglue.h"

bool BJ_WindowToolkitInUse() { return false; }
