// Least form of the security check. The signed and encrypted display classes
// recognise a message wrapped in S/MIME by its Content-Type; until they
// exist no message is seen as wrapped, so no security stamp is written.
#include "mime/mimeobj.h"

bool MIME_IsSecurityWrapped(MimeHeaderSet*, bool) { return false; }
