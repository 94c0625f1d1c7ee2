// SecurityConfig. A Certificate object holds only a copy of its DER; every
// property read finds the certificate in the default database again, so a
// script never keeps a record alive or sees one that was deleted.
#include "security/ui/suiconfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "script/jsapi.h"
#include "script/jsdate.h"
#include "security/ssl/cert.h"
#include "security/token/secerr.h"

namespace {

constexpr int kIssuerUsage = 9;

enum IndexKind : intptr_t { kByNickname = 1, kByEmail = 3, kByName = 5 };

// The private record of a Certificate object.
struct ConfigCert {
  std::vector<uint8_t> der;
};

bool IndexGet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
bool IndexEnumerate(ScriptContext* cx, ScriptObject* obj);
void FinalizeCert(ScriptContext* cx, ScriptObject* obj);

// A class record with the engine's stubs but for the hooks given.
constexpr ScriptClass HostClass(const char* name, uint32_t flags, ScriptPropertyOp get, ScriptEnumerateOp enumerate,
                                ScriptFinalizeOp finalize) {
  // Filled by position, so the hooks passed in must keep the slots they have here.
  return {name,
          flags,
          js_StubPropertyHook,
          js_StubPropertyHook,
          get,
          js_StubPropertyHook,
          enumerate,
          js_StubResolveHook,
          js_StubConvertHook,
          finalize,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
}

const ScriptClass kConfigClass =
    HostClass("SecurityConfig", 0, js_StubPropertyHook, js_StubEnumerateHook, js_StubFinalizeHook);
// The private slot holds a small number, not a pointer, so this class keeps the stub finalizer;
// FinalizeCert would try to delete that number.
const ScriptClass kIndexClass =
    HostClass("CertificateIndex", SCRIPT_CLASS_HAS_PRIVATE, IndexGet, IndexEnumerate, js_StubFinalizeHook);
const ScriptClass kCertClass =
    HostClass("Certificate", SCRIPT_CLASS_HAS_PRIVATE, js_StubPropertyHook, js_StubEnumerateHook, FinalizeCert);

// Null until SUI_DefineSecurityConfig sets up the class as its last step. NewCertObject gives it
// to each object as the prototype that carries the properties.
ScriptObject* g_certProto = nullptr;

// Frees the DER copy along with its object. For an object that never got a record the slot is
// null, and delete does nothing.
void FinalizeCert(ScriptContext* cx, ScriptObject* obj) { delete static_cast<ConfigCert*>(js_PrivateOf(cx, obj)); }

// A new Certificate object for the certificate, or null.
ScriptObject* NewCertObject(ScriptContext* cx, SecCertificate* cert) {
  if (!cert || !cert->derCert.data) return nullptr;
  ScriptObject* obj = js_CreateObject(cx, &kCertClass, g_certProto, nullptr);
  if (!obj) return nullptr;
  auto* record = new (std::nothrow) ConfigCert;
  if (!record) return nullptr;
  record->der.assign(cert->derCert.data, cert->derCert.data + cert->derCert.len);
  // The record belongs to the object only once this succeeds; until then it has to be deleted
  // here. The bytes were copied, so the caller may release cert as soon as it has the object.
  if (!js_AttachPrivate(cx, obj, record)) {
    delete record;
    return nullptr;
  }
  return obj;
}

// Returns true even when no object could be made: *vp then keeps its value, and the script gets no
// error. The caller still owns its reference to cert.
bool SetCertValue(ScriptContext* cx, SecCertificate* cert, ScriptValue* vp) {
  ScriptObject* obj = NewCertObject(cx, cert);
  if (obj) *vp = js_ObjectValue(obj);
  return true;
}

// The database's certificate for a Certificate object (a new reference),
// or null.
SecCertificate* FindCert(ScriptContext* cx, ScriptObject* obj) {
  SecCertDB* db = SCERTDB_GetDefault();
  // A script can pass in any object, so the class record is compared before the private slot is
  // read as a ConfigCert.
  if (!db || !obj || js_ObjClassRecord(obj) != &kCertClass) return nullptr;
  auto* record = static_cast<ConfigCert*>(js_PrivateOf(cx, obj));
  if (!record || record->der.empty()) return nullptr;
  SecDatum item{};
  item.data = record->der.data();
  item.len = uint32_t(record->der.size());
  return SCERTDB_LookupByDer(db, &item);
}

bool SetText(ScriptContext* cx, const char* text, ScriptValue* vp) {
  // A missing text is not an error: *vp stays as it came and the read succeeds. Only a string that
  // cannot be made returns false.
  if (!text) return true;
  ScriptString* s = js_NewCopiedString(cx, text);
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

bool SetDate(ScriptContext* cx, int64_t micros, ScriptValue* vp) {
  time_t seconds = time_t(micros / 1000000);
  tm fields{};
  // Local fields, so that the Date holds the instant itself.
  if (!localtime_r(&seconds, &fields)) return true;
  // tm counts years from 1900, so 101 becomes 2001. Its months already run from 0 to 11, as a
  // script Date's do, and pass through unchanged.
  ScriptObject* date = js_MakeDateObject(cx, fields.tm_year + 1900, fields.tm_mon, fields.tm_mday, fields.tm_hour,
                                         fields.tm_min, fields.tm_sec);
  if (date) *vp = js_ObjectValue(date);
  return true;
}

// The property ids of kCertProperties. CertGet gets them back as the integer id it switches on, so
// the table and the switch must both use these names.
enum CertProperty : int8_t {
  kNickname,
  kEmailAddr,
  kDn,
  kTrust,
  kIsPerm,
  kNotBefore,
  kNotAfter,
  kSerialNumber,
  kIssuerName,
  kIssuer,
  kSubjectNext,
  kSubjectPrev,
};

bool CertGet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id)) return true;
  // One lookup serves one read and is released at the end. The cases therefore set ok and break; a
  // return inside the switch would leak the reference.
  SecCertificate* cert = FindCert(cx, obj);
  if (!cert) return true;
  bool ok = true;
  switch (js_ValueToInt(id)) {
    case kNickname: ok = SetText(cx, cert->nickname, vp); break;
    case kEmailAddr: ok = SetText(cx, cert->emailAddress, vp); break;
    case kDn: ok = SetText(cx, cert->subjectText, vp); break;
    case kTrust: {
      SecTrustWords trust{};
      // When no trust can be read, the property keeps the value it came with.
      if (SCERT_GetTrust(cert, &trust) == 0) {
        char* text = SCERTDB_EncodeTrustText(&trust);
        ok = SetText(cx, text, vp);
        SMEM_Free(text);
      }
      break;
    }
    case kIsPerm: *vp = js_BoolValue(cert->permanent != 0); break;
    case kNotBefore:
    case kNotAfter: {
      int64_t notBefore = 0, notAfter = 0;
      if (SCERT_GetValidity(cert, &notBefore, &notAfter) == 0)
        ok = SetDate(cx, js_ValueToInt(id) == kNotBefore ? notBefore : notAfter, vp);
      break;
    }
    case kSerialNumber: {
      char* text = SCERT_HexText(&cert->serialNumber, 1);
      ok = SetText(cx, text, vp);
      SMEM_Free(text);
      break;
    }
    case kIssuerName: ok = SetText(cx, cert->issuerText, vp); break;
    case kIssuer:
    case kSubjectNext:
    case kSubjectPrev: {
      int which = js_ValueToInt(id);
      // Each read makes a new Certificate object, so two reads of the same issuer are different
      // objects when a script compares them. When no such certificate exists, NewCertObject gets
      // null and the property is left unset.
      SecCertificate* other = which == kIssuer        ? SCERT_FindIssuer(cert, SCERT_Now(), kIssuerUsage)
                              : which == kSubjectNext ? SCERT_NextOfSubject(cert)
                                                      : SCERT_PreviousOfSubject(cert);
      ok = SetCertValue(cx, other, vp);
      SCERT_Release(other);
      break;
    }
    default: break;
  }
  SCERT_Release(cert);
  return ok;
}

constexpr uint8_t kReadOnly = SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT;
const ScriptPropertySpec kCertProperties[] = {
    {"nickname", kNickname, kReadOnly, CertGet, nullptr},
    {"emailAddr", kEmailAddr, kReadOnly, CertGet, nullptr},
    {"dn", kDn, kReadOnly, CertGet, nullptr},
    {"trust", kTrust, kReadOnly, CertGet, nullptr},
    {"isPerm", kIsPerm, kReadOnly, CertGet, nullptr},
    {"notBefore", kNotBefore, kReadOnly, CertGet, nullptr},
    {"notAfter", kNotAfter, kReadOnly, CertGet, nullptr},
    {"serialNumber", kSerialNumber, kReadOnly, CertGet, nullptr},
    {"issuerName", kIssuerName, kReadOnly, CertGet, nullptr},
    {"issuer", kIssuer, kReadOnly, CertGet, nullptr},
    {"subjectNext", kSubjectNext, kReadOnly, CertGet, nullptr},
    {"subjectPrev", kSubjectPrev, kReadOnly, CertGet, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// new Certificate(), new Certificate(text).
bool CertConstruct(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // Leaves a blank Certificate: it has no record, so FindCert returns null and its properties give
  // no values.
  if (argc == 0) return true;
  ScriptString* text = js_ValueAsString(cx, argv[0]);
  if (!text) return false;
  const char* bytes = js_StringBytesOrEmpty(text);
  SecCertificate* decoded = SCERT_FromBase64(bytes);
  SecCertDB* db = SCERTDB_GetDefault();
  // The decoded certificate only carries the DER into the default database; the object is made
  // from the database's own record. Without a database the constructor fails just as it does for
  // bad text.
  SecCertificate* cert = decoded && db ? SCERTDB_ImportTempCert(db, &decoded->derCert, nullptr, 0, 1) : nullptr;
  SCERT_Release(decoded);
  if (!cert) {
    // Reported as a script error, unlike the arguments that addCert and deleteCert refuse, which
    // only make them answer false.
    js_ReportFailure(cx, "%s", "Certificate: the text is no certificate");
    return false;
  }
  // This object goes out through *rval in place of obj, which gets no record.
  ScriptObject* made = NewCertObject(cx, cert);
  SCERT_Release(cert);
  if (!made) return false;
  (void)obj;
  *rval = js_ObjectValue(made);
  return true;
}

// ---- the index objects ----

SecCertificate* LookUp(intptr_t kind, const char* key) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db || !key || !*key) return nullptr;
  switch (kind) {
    case kByNickname: return SCERTDB_LookupByNickname(db, key);
    case kByEmail: return SCERTDB_LookupByEmail(db, key);
    case kByName: return SCERTDB_LookupByName(db, key);
    default: return nullptr;
  }
}

intptr_t IndexKindOf(ScriptContext* cx, ScriptObject* obj) {
  // Undoes the shift made in SUI_DefineSecurityConfig: kByEmail, 3, is stored as 6 and read back
  // as 3. An empty slot gives 0, for which LookUp finds nothing.
  return reinterpret_cast<intptr_t>(js_PrivateOf(cx, obj)) >> 1;
}

bool IndexGet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  // Serves reads such as certDB.nickname["Work ID"]. Integer ids, and names that no certificate
  // has, leave *vp as it came and are not errors.
  if (!js_IsString(id)) return true;
  intptr_t kind = IndexKindOf(cx, obj);
  SecCertificate* cert = LookUp(kind, js_StringBytesOrEmpty(js_ValueToString(id)));
  if (!cert) return true;
  bool ok = SetCertValue(cx, cert, vp);
  SCERT_Release(cert);
  return ok;
}

struct EnumerateArg {
  ScriptContext* cx;
  ScriptObject* index;
  intptr_t kind;
};

// Prepares an index for a script's for-in loop: it puts a property on the index object for each
// certificate that has a name of the index's kind, with a new Certificate object as the value.
bool IndexEnumerate(ScriptContext* cx, ScriptObject* obj) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db) return true;
  EnumerateArg arg{cx, obj, IndexKindOf(cx, obj)};
  SCERTDB_ForEachCert(
      db,
      [](SecCertificate* cert, void* data) {
        auto* a = static_cast<EnumerateArg*>(data);
        const char* name = a->kind == kByNickname ? cert->nickname
                           : a->kind == kByEmail  ? cert->emailAddress
                                                  : cert->subjectText;
        // Returning 0 lets the walk go on, so a certificate without this kind of name is just
        // skipped, as is one whose object cannot be made.
        if (!name || !*name) return 0;
        if (ScriptObject* value = NewCertObject(a->cx, cert))
          js_PutNamedProperty(a->cx, a->index, name, js_ObjectValue(value), nullptr, nullptr, SCRIPT_PROP_ENUMERATE);
        return 0;
      },
      &arg);
  return true;
}

// ---- the functions ----

bool PrintString(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (argc < 1) return true;
  ScriptString* text = js_ValueAsString(cx, argv[0]);
  if (!text) return false;
  fputs(js_StringBytesOrEmpty(text), stdout);
  // Flushed at once, so the text does not sit in the buffer while the script goes on.
  fflush(stdout);
  *rval = js_StringValue(text);
  return true;
}

// The script function's own return stays true because false would mean that the script failed; the
// yes or no goes out through *rval.
bool Answer(ScriptValue* rval, bool value) {
  *rval = js_BoolValue(value);
  return true;
}

// The nickname the certificate's subject already has in the database, or
// the empty text.
std::string SubjectNickname(SecCertificate* cert) {
  // The certificate's own nickname wins, otherwise the first one found in its subject's list. The
  // walk does not stop there, so the test for an empty result keeps a later nickname from
  // replacing it.
  if (cert->nickname && *cert->nickname) return cert->nickname;
  std::string found;
  SCERTDB_ForEachSubjectCert(
      cert->db, &cert->derSubject,
      [](SecCertificate* c, void* data) {
        auto* out = static_cast<std::string*>(data);
        if (out->empty() && c->nickname && *c->nickname) *out = c->nickname;
        return 0;
      },
      &found);
  return found;
}

bool AddCert(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // Null counts as an object in the script engine, so it needs its own test before
  // js_ValueToObject.
  if (argc < 2 || argc > 3 || !js_IsObject(argv[0]) || js_IsNull(argv[0])) return Answer(rval, false);
  for (unsigned i = 1; i < argc; i++)
    if (!js_IsString(argv[i])) return Answer(rval, false);
  SecCertificate* cert = FindCert(cx, js_ValueToObject(argv[0]));
  if (!cert) return Answer(rval, false);
  SecTrustWords trust{};
  // Decoded before anything else is tried, so a bad trust text answers false with nothing written.
  bool ok = SCERTDB_DecodeTrustText(js_StringBytesOrEmpty(js_ValueToString(argv[1])), &trust) == 0;
  std::string nickname = argc == 3 ? js_StringBytesOrEmpty(js_ValueToString(argv[2])) : "";
  // Without a nickname the subject's own must be there already.
  if (ok && nickname.empty()) {
    nickname = SubjectNickname(cert);
    ok = !nickname.empty();
  }
  // Only a temporary certificate is written. One that is already permanent keeps its nickname and
  // trust, and the answer is still true.
  if (ok && !cert->permanent) ok = SCERTDB_MakePermanent(cert, nickname.c_str(), &trust) == 0;
  SCERT_Release(cert);
  return Answer(rval, ok);
}

bool DeleteCert(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (argc < 1 || argc > 2 || !js_IsObject(argv[0]) || js_IsNull(argv[0])) return Answer(rval, false);
  if (argc == 2 && !js_IsBoolean(argv[1])) return Answer(rval, false);
  // Without the second argument only the given certificate is deleted; with true, those that share
  // its subject go as well.
  bool all = argc == 2 && js_ValueToBool(argv[1]);
  SecCertificate* cert = FindCert(cx, js_ValueToObject(argv[0]));
  if (!cert) return Answer(rval, false);
  if (all) {
    // Collected first: deleting changes the subject's list being walked.
    std::vector<SecCertificate*> subjects;
    SCERTDB_ForEachSubjectCert(
        cert->db, &cert->derSubject,
        [](SecCertificate* c, void* data) {
          static_cast<std::vector<SecCertificate*>*>(data)->push_back(SCERT_AddRef(c));
          return 0;
        },
        &subjects);
    // Each entry has its own reference, so a record stays valid until its turn, whatever the
    // earlier deletions did to the subject's list.
    for (SecCertificate* c : subjects) {
      SCERTDB_DeletePermanent(c);
      SCERT_Release(c);
    }
  } else {
    SCERTDB_DeletePermanent(cert);
  }
  SCERT_Release(cert);
  return Answer(rval, true);
}

const ScriptFunctionSpec kConfigFunctions[] = {{"printString", PrintString, 1, 0, 0}, {nullptr, nullptr, 0, 0, 0}};
const ScriptFunctionSpec kCertDBFunctions[] = {
    {"addCert", AddCert, 2, 0, 0}, {"deleteCert", DeleteCert, 2, 0, 0}, {nullptr, nullptr, 0, 0, 0}};

bool Eval(ScriptContext* cx, ScriptObject* global, const char* source, ScriptValue* result) {
  return js_EvalSourceBytes(cx, global, source, strlen(source), "SecurityConfig", 1, result);
}

}  // namespace

// Builds from the outside in: SecurityConfig on the global object, certDB on that, then the three
// indexes on certDB. A failure returns 0 at once and leaves in place what was already added.
int SUI_DefineSecurityConfig() {
  ScriptContext* cx = nullptr;
  ScriptObject* global = nullptr;
  if (!PREF_ConfigContext(&cx) || !PREF_ConfigGlobal(&global) || !cx || !global) return 0;
  ScriptObject* config = js_AddChildObject(cx, global, "SecurityConfig", &kConfigClass, nullptr, 0);
  if (!config || !js_AddFunctionTable(cx, config, kConfigFunctions)) return 0;
  ScriptObject* certDB = js_AddChildObject(cx, config, "certDB", &kConfigClass, nullptr, 0);
  if (!certDB || !js_AddFunctionTable(cx, certDB, kCertDBFunctions)) return 0;
  static const struct {
    const char* name;
    intptr_t kind;
  } kIndexes[] = {{"nickname", kByNickname}, {"email", kByEmail}, {"dn", kByName}};
  for (const auto& index : kIndexes) {
    ScriptObject* obj = js_AddChildObject(cx, certDB, index.name, &kIndexClass, nullptr, 0);
    // Private slots keep even values only: the kind goes in shifted.
    if (!obj || !js_AttachPrivate(cx, obj, reinterpret_cast<void*>(index.kind << 1))) return 0;
  }
  g_certProto =
      js_SetUpClass(cx, global, nullptr, &kCertClass, CertConstruct, 1, kCertProperties, nullptr, nullptr, nullptr);
  return g_certProto ? 1 : 0;
}

int SUI_RunInitSecurityConfig() {
  ScriptContext* cx = nullptr;
  ScriptObject* global = nullptr;
  if (!PREF_ConfigContext(&cx) || !PREF_ConfigGlobal(&global) || !cx || !global) return 0;
  ScriptValue result = SCRIPT_VOID;
  // typeof gives "undefined" when the configuration sets no initSecurityConfig. Any text other
  // than "function" returns 0, and the call is not made.
  if (Eval(cx, global, "typeof(SecurityConfig.initSecurityConfig);", &result) && js_IsString(result) &&
      strcmp(js_StringBytesOrEmpty(js_ValueToString(result)), "function") != 0)
    return 0;
  Eval(cx, global, "SecurityConfig.initSecurityConfig()", &result);
  // Says that the call was made, not that the script function succeeded.
  return 1;
}

// SUI_DefineSecurityConfig must have run before, since the evaluated text names SecurityConfig.
// The result is dropped because a configuration need not define the function.
void SUI_PostStartup() { SUI_RunInitSecurityConfig(); }
