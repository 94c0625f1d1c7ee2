// crypto.importPKCS12Blob: a page hands the program a base64 PKCS #12 blob
// and its certificates and keys go onto a token the user picks, after the
// token's and the data's passwords. Only the crypto object calls it.
#pragma once

#include "script/jsapi.h"

struct LkDecoder;

// The method's body once `this` is known to be the crypto object: checks
// the arguments on the script thread, asks and imports on the browser
// thread. *rval is the result text; true only for "success" (every other
// outcome ends the running script).
bool lk_ImportPkcs12Blob(ScriptContext* cx, LkDecoder* decoder, unsigned argc, ScriptValue* argv, ScriptValue* rval);
