// Interim: the directory store is not built yet. The real one keeps the
// roamed files as child entries of an LDAP profile entry; until then a
// "ldap" protocol makes no store, so roaming stays off for the run (as for
// any protocol without a transport) and nothing claims a transfer.
#include "prefs/roaming/lildap.h"

LIRemoteStorage* LI_NewLdapStorage(const char*, const char*, const char*) { return nullptr; }
void LI_FindProfilePointer(LIRemoteStorage*, LIPointerCallback, void*) {}
bool LI_PointerLookupRunning() { return false; }
