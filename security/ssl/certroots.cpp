// Built-in root certificates. The table of authorities comes with
// certificate verification; until then it is empty, so installing and
// updating add nothing and write no content version.
#include "security/ssl/cert.h"

int SCERTDB_InstallRoots(SecCertDB*) { return 0; }

int SCERTDB_UpdateRoots(SecCertDB*) { return 0; }
