// The integration's calls document scripting makes, gathered in the table
// scripting takes at start-up (scripting sits below the integration and
// cannot call it by name).
#include "docscript/lkscript.h"
#include "java/bjava.h"
#include "java/bjglue.h"

const LkJavaGlue* BJ_ScriptGlue() {
  static const LkJavaGlue glue = {BJ_EnsureJavaEnv, BJ_JavaAllowed, BJ_EnvForScriptContext, BJ_ScriptContextForEnv,
                                  BJ_ClassLoaderForOrigin};
  return &glue;
}
