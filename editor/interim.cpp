// The save pipeline will write an autosaved document to its file (or ask
// where a new one goes). Until it is built an autosave writes nothing and
// says so, and the document stays modified.
#include <cstdio>

#include "editor/edttimer.h"

__attribute__((weak)) void EditAutoSave(CEditDocument*) {
  fprintf(stderr, "editor: autosave is not built yet; the document was not saved\n");
}
