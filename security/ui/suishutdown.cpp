// Security shutdown: what the start-up opened closes again when the program
// ends. The least form: the certificate and key databases close, so that
// their files are whole and their records go, and the token layer lets go
// of the key database's table first.
#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/token/tokendb.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suistartup.h"

void SUI_Shutdown() {
  // What start-up left for later is made now (the closes below would make
  // the certificate and key files too; the module record has no handle).
  SUI_WriteNewDatabaseFiles();
  // The closed handle stays the default: a certificate let go after this
  // still finds its lock.
  SCERTDB_Close(SCERTDB_GetDefault());
  P11W_SetTokenDatabase(nullptr);
  if (SecKeyDB* keys = SKEYDB_GetDefault()) SKEYDB_Close(keys);
  SUI_ForgetSessionCertificates();
}
