// The network library's calls into scripting. On their own: a binary that
// runs scripting without the network library's script addresses (the
// fuzz drivers, with their doubles) does not pull them in.
#include "docscript/lkscript.h"
#include "net/netscript.h"

void lk_InstallNetScriptOps() {
  NET_InstallScriptOps({lk_NewScriptPrincipals, lk_PostScriptEvaluation, lk_WindowDecoder, lk_DecoderDocumentStream,
                        lk_ReleaseDecoder, lk_PostDocumentStream, lk_PostScriptSource, lk_PostScriptSourceAbort,
                        lk_TryLockScripting, lk_CancelLockCallback, lk_UnlockScripting, lk_PostDocumentEvent,
                        lk_NewSourceStream, lk_PostHelpEvent});
  NET_SetDebuggerStreamHook(lk_DebuggerStreamFor);
}
