// The window's crypto and pkcs11 objects: random bytes, signing a text,
// importing a PKCS #12 blob and logging out of every token; installing and
// removing PKCS #11 modules after asking the user. Arguments are checked
// here on the script thread; every security-library call, alert and
// question runs on the browser thread. Signing and importing ask through
// the security dialogs; where they cannot be shown the calls answer as a
// dialog window that cannot be made.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "docscript/lkevent.h"
#include "docscript/lkint.h"
#include "docscript/lkorigin.h"
#include "docscript/lkpkcs12blob.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/xp_context.h"
#include "security/ssl/cert.h"
#include "security/ssl/pkcs7.h"
#include "security/ssl/sslciph.h"
#include "security/token/p11wrap.h"
#include "security/token/secb64.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secoid.h"
#include "security/token/secrand.h"

struct LkCryptoData {
  SecRandomGenerator* random;
};

namespace {

constexpr int kCertUsageSigner = 4;

bool Fail(ScriptContext* cx, const char* message) {
  js_ReportFailure(cx, "%s", message);
  return false;
}

bool NewString(ScriptContext* cx, const char* text, ScriptValue* vp) {
  ScriptString* s = js_NewCopiedString(cx, text);
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

void FreeCrypto(LkCryptoData* c) {
  if (!c) return;
  if (c->random) SRAND_FreeGenerator(c->random, 1);
  delete c;
}

void FinalizeCrypto(ScriptContext* cx, ScriptObject* object) {
  FreeCrypto(static_cast<LkCryptoData*>(js_PrivateOf(cx, object)));
}

const ScriptClass kCryptoClass = lk_HostClass("Crypto", js_StubPropertyHook, js_StubPropertyHook, FinalizeCrypto);

const ScriptClass kPkcs11Class = lk_HostClass("Pkcs11", js_StubPropertyHook, js_StubPropertyHook, js_StubFinalizeHook);

LkCryptoData* ThisCrypto(ScriptContext* cx, ScriptObject* object, ScriptValue* argv) {
  return static_cast<LkCryptoData*>(js_PrivateIfInstance(cx, object, &kCryptoClass, argv));
}

// The window's decoder of the running script (crypto and pkcs11 are one
// object per window, so the running script's own window is asked).
LkDecoder* Running(ScriptContext* cx) { return static_cast<LkDecoder*>(js_ContextData(cx)); }

// Seeded from the process-wide generator, made first when no one has.
intptr_t NewChildGenerator(void*) {
  SRAND_EnsureGlobal();
  return reinterpret_cast<intptr_t>(SRAND_NewChildGenerator());
}

struct RandomRequest {
  SecRandomGenerator* generator;
  uint8_t* out;
  uint32_t count;
};

intptr_t Generate(void* argument) {
  auto* r = static_cast<RandomRequest*>(argument);
  return SRAND_GenerateBytes(r->generator, r->out, r->count);
}

bool Random(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  LkCryptoData* c = ThisCrypto(cx, object, argv);
  if (!c) return false;
  if (argc != 1) return Fail(cx, "incorrect number of arguments");
  if (!c->random) {
    c->random = reinterpret_cast<SecRandomGenerator*>(lk_RunOnBrowserThread(NewChildGenerator, nullptr));
    if (!c->random) return Fail(cx, "cannot create RNG context");
  }
  int32_t n = 0;
  if (!js_ValueAsInt32(cx, argv[0], &n)) return false;
  if (n <= 0) return Fail(cx, "length must be greater than zero");
  auto* bytes = static_cast<uint8_t*>(malloc(static_cast<size_t>(n)));
  if (!bytes) {
    js_ReportNoMemory(cx);
    return false;
  }
  RandomRequest r{c->random, bytes, static_cast<uint32_t>(n)};
  if (lk_RunOnBrowserThread(Generate, &r) != 0) {
    free(bytes);
    return Fail(cx, "random number generator failure");
  }
  // One character per byte, codes 0 to 255.
  auto* chars = static_cast<ScriptChar*>(malloc(static_cast<size_t>(n) * sizeof(ScriptChar)));
  if (!chars) {
    free(bytes);
    js_ReportNoMemory(cx);
    return false;
  }
  for (int32_t i = 0; i < n; ++i) chars[i] = bytes[i];
  SMEM_Wipe(bytes, static_cast<size_t>(n));
  free(bytes);
  ScriptString* s = js_NewCopiedChars(cx, chars, static_cast<size_t>(n));
  free(chars);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

// ---- signText ------------------------------------------------------------------------

// One signing: what the script gave, and the answer the dialog's reply
// leaves for the script thread.
struct SignRequest {
  ViewContext* context;  // where the nested level runs
  ViewContext* window;   // the window's top frame, the dialog's parent
  std::string site;
  std::string text;
  bool ask;
  std::vector<std::string> issuers;
  SecCertRing* certs;  // browser thread
  std::string result;
};

// The replies of open signing dialogs find their request by the dialog.
std::map<HtmlDialogState*, SignRequest*>& OpenSignDialogs() {
  static std::map<HtmlDialogState*, SignRequest*> open;
  return open;
}

// The site's host without its port, or one blank without an origin.
std::string SiteName(const char* origin) {
  if (!origin || !*origin || strcmp(origin, kLkUnknownOrigin) == 0) return " ";
  std::string s = origin;
  size_t from = s.find("://");
  from = from == std::string::npos ? 0 : from + 3;
  size_t to = s.find_first_of("/?#", from);
  std::string host = s.substr(from, to == std::string::npos ? std::string::npos : to - from);
  if (size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (size_t colon = host.find(':'); colon != std::string::npos) host.erase(colon);
  return host.empty() ? s : host;
}

std::string Escaped(const std::string& text) {
  std::string out;
  lk_AppendEscapedHtml(out, text.c_str(), true);
  return out;
}

// The signed-data of the text's SHA-1 digest with the certificate, DER
// then base64 without line feeds; empty on failure.
std::string SignedDigest(SecCertificate* cert, const std::string& text, ViewContext* window) {
  uint8_t digest[20];
  if (SDIGEST_OneShot(SHASH_SHA1, digest, reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<uint32_t>(text.size())) != 0)
    return {};
  SecDatum d = {0, digest, sizeof digest};
  SecPkcs7Info* info = SPKCS7_NewSigned(cert, kCertUsageSigner, SCERTDB_GetDefault(), SOID_SHA1, &d, nullptr, window);
  if (!info) return {};
  std::string out;
  if (SPKCS7_IncludeCertChain(info, 0) == 0 && SPKCS7_AddSigningTime(info) == 0) {
    if (SecDatum* der = SPKCS7_EncodeToItem(nullptr, nullptr, info, nullptr, nullptr, window)) {
      if (char* b64 = SB64_Encode(der->data, der->len)) {
        for (const char* c = b64; *c; ++c)
          if (*c != '\n' && *c != '\r') out += *c;
        free(b64);
      }
      SDATUM_Release(der, 1);
    }
  }
  SPKCS7_Release(info);
  return out;
}

const char* ReplyField(char** reply, int32_t count, const char* name) {
  for (int32_t i = 0; i + 1 < count; i += 2)
    if (reply[i] && strcmp(reply[i], name) == 0) return reply[i + 1];
  return nullptr;
}

intptr_t EndSigning(SignRequest* r) {
  if (r->certs) SCERT_FreeList(r->certs);
  r->certs = nullptr;
  lk_PostStopLevel(r->context, 0);
  return 0;
}

int32_t SignReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  auto found = OpenSignDialogs().find(state);
  if (found == OpenSignDialogs().end()) return 0;
  SignRequest* r = found->second;
  OpenSignDialogs().erase(found);
  if (button != kHtmlDialogOK) {
    r->result = "error:userCancel";
  } else {
    const char* chosen = r->ask ? ReplyField(reply, count, "certname") : nullptr;
    SecCertificate* cert = nullptr;
    for (SecCertRingNode* n = r->certs->next; n != reinterpret_cast<SecCertRingNode*>(r->certs); n = n->next) {
      if (!chosen || (n->cert->nickname && strcmp(n->cert->nickname, chosen) == 0)) {
        cert = n->cert;
        break;
      }
    }
    std::string signature = cert ? SignedDigest(cert, r->text, r->window) : std::string();
    r->result = signature.empty() ? "error:internalError" : signature;
  }
  EndSigning(r);
  return 0;
}

// Nested on the browser thread: the certificates, then the dialog; the
// level ends when the reply has the answer, or at once without a dialog.
intptr_t StartSigning(void* argument) {
  auto* r = static_cast<SignRequest*>(argument);
  SecCertDB* db = SCERTDB_GetDefault();
  std::vector<const char*> names;
  for (const std::string& i : r->issuers) names.push_back(i.c_str());
  r->certs = !db             ? nullptr
             : names.empty() ? SCERTDB_ListUserCerts(db, kCertUsageSigner, 1, 1, r->window)
                             : SCERTDB_ListUserCertsByIssuer(db, kCertUsageSigner, static_cast<int>(names.size()),
                                                             names.data(), r->window);
  if (!r->certs || r->certs->count == 0) {
    r->result = "error:noMatchingCert";
    return EndSigning(r);
  }
  static const HtmlDialogDescriptor kSign = {kHtmlDialogOK | kHtmlDialogCancel, SignReply, 550, 350};
  HtmlDialogTemplate* t = HDLG_NewTemplate(r->ask ? 17200 : 17161);
  HtmlDialogState* state = nullptr;
  if (t) {
    // What the user reads is what is signed: nothing in it is markup.
    HDLG_SetTemplateArg(t, 0, Escaped(r->site).c_str());
    HDLG_SetTemplateArg(t, 1, Escaped(r->text).c_str());
    if (r->ask) {
      std::string options;
      for (SecCertRingNode* n = r->certs->next; n != reinterpret_cast<SecCertRingNode*>(r->certs); n = n->next)
        options += "<OPTION>" + Escaped(n->cert->nickname ? n->cert->nickname : "");
      HDLG_SetTemplateArg(t, 2, options.c_str());
    }
    state = HDLG_Show(r->window, &kSign, 17160, t, r);
    HDLG_FreeTemplate(t);
  }
  if (!state) {
    r->result = "error:internalError";
    return EndSigning(r);
  }
  OpenSignDialogs()[state] = r;
  return 0;
}

bool SignText(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!ThisCrypto(cx, object, argv)) return false;
  LkDecoder* d = Running(cx);
  if (argc < 2) return Fail(cx, "incorrect number of arguments");
  if (!js_IsString(argv[0]) || !js_IsString(argv[1])) return Fail(cx, "value not a string");
  std::string option = js_StringBytesOrEmpty(js_ValueToString(argv[1]));
  bool ask = strcasecmp(option.c_str(), "ask") == 0;
  if (!ask && strcasecmp(option.c_str(), "auto") != 0) return Fail(cx, "caOption argument must be ask or auto");
  SignRequest r{};
  r.ask = ask;
  r.text = js_StringBytesOrEmpty(js_ValueToString(argv[0]));
  for (unsigned i = 2; i < argc; ++i) {
    ScriptString* s = js_ValueAsString(cx, argv[i]);
    if (!s) return false;
    r.issuers.emplace_back(js_StringBytesOrEmpty(s));
  }
  r.context = d ? d->context : nullptr;
  r.window = r.context ? XP_TopContext(r.context) : nullptr;
  if (!r.window) return Fail(cx, "cannot create dialog window");
  r.site = SiteName(lk_DecoderOrigin(d));
  lk_RunNestedOnBrowserThread(StartSigning, &r, r.context);
  if (r.result.empty()) return Fail(cx, "error processing dialog");
  return NewString(cx, r.result.c_str(), rval);
}

bool ImportPKCS12Blob(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!ThisCrypto(cx, object, argv)) return false;
  return lk_ImportPkcs12Blob(cx, Running(cx), argc, argv, rval);
}

intptr_t LogoutAll(void*) {
  P11W_LogoutAll();
  SSOCK_FlushSessionCache();
  return 0;
}

bool Logout(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  if (!ThisCrypto(cx, object, argv)) return false;
  if (argc != 0) return Fail(cx, "incorrect number of arguments");
  lk_RunOnBrowserThread(LogoutAll, nullptr);
  return true;
}

const ScriptFunctionSpec kCryptoFunctions[] = {
    {"random", Random, 0, 0, 0}, {"signText", SignText, 0, 0, 0}, {"importPKCS12Blob", ImportPKCS12Blob, 0, 0, 0},
    {"logout", Logout, 0, 0, 0}, {nullptr, nullptr, 0, 0, 0},
};

// ---- pkcs11 --------------------------------------------------------------------------------

bool Text(ScriptContext* cx, ScriptValue v, std::string* out) {
  ScriptString* s = js_ValueAsString(cx, v);
  if (!s) return false;
  *out = js_StringBytesOrEmpty(s);
  return true;
}

struct ModuleRequest {
  const char* name;
  const char* library;
  uint32_t mechanisms;
  uint32_t ciphers;
  int kind;
};

intptr_t AddModule(void* argument) {
  auto* r = static_cast<ModuleRequest*>(argument);
  return P11W_AddModule(r->name, r->library, P11W_PublicToInternalFlags(r->mechanisms), r->ciphers);
}

intptr_t DeleteModule(void* argument) {
  auto* r = static_cast<ModuleRequest*>(argument);
  return P11W_DeleteModule(r->name, &r->kind);
}

void Alert(ViewContext* context, const char* text) {
  if (context) lk_AskAlertOrConfirm(context, text, false);
}

bool Answer(ScriptValue* rval, int32_t code) {
  *rval = js_IntValue(code);
  return true;
}

bool AddModuleMethod(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (js_ObjClassRecord(object) != &kPkcs11Class) {
    js_PrivateIfInstance(cx, object, &kPkcs11Class, argv);
    return Answer(rval, -1);
  }
  if (argc != 4) return Answer(rval, -5);
  std::string name, library;
  int32_t mechanisms = 0, ciphers = 0;
  if (!Text(cx, argv[0], &name)) return Answer(rval, -11);
  if (!Text(cx, argv[1], &library)) return Answer(rval, -13);
  if (!js_ValueAsInt32(cx, argv[2], &mechanisms)) return Answer(rval, -15);
  if (!js_ValueAsInt32(cx, argv[3], &ciphers)) return Answer(rval, -17);
  LkDecoder* d = Running(cx);
  ViewContext* context = d ? d->context : nullptr;
  if (name.empty()) {
    Alert(context, "Invalid module name.");
    return Answer(rval, -6);
  }
  if (library.empty()) {
    Alert(context, "Invalid module path/filename");
    return Answer(rval, -7);
  }
  std::string question =
      "Are you sure you want to install this security module?\nModule Name: " + name + "\nFile: " + library;
  if (!context || !lk_AskAlertOrConfirm(context, question.c_str(), true)) return Answer(rval, -2);
  ModuleRequest r{name.c_str(), library.c_str(), static_cast<uint32_t>(mechanisms) & 0x780007FFu,
                  static_cast<uint32_t>(ciphers) & 1u, 0};
  intptr_t status = lk_RunOnBrowserThread(AddModule, &r);
  if (status == 0) {
    Alert(context, "A new security module has been installed");
    return Answer(rval, 3);
  }
  if (status == -2) return Answer(rval, -10);
  Alert(context, "Unable to add module");
  return Answer(rval, -5);
}

bool DeleteModuleMethod(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (js_ObjClassRecord(object) != &kPkcs11Class) {
    js_PrivateIfInstance(cx, object, &kPkcs11Class, argv);
    return Answer(rval, -1);
  }
  if (argc != 1) return Answer(rval, -5);
  std::string name;
  if (!Text(cx, argv[0], &name)) return Answer(rval, -11);
  LkDecoder* d = Running(cx);
  ViewContext* context = d ? d->context : nullptr;
  if (name.empty()) {
    Alert(context, "Invalid module name.");
    return Answer(rval, -6);
  }
  std::string question = "Are you sure you want to delete this security module?\nModule Name: " + name;
  if (!context || !lk_AskAlertOrConfirm(context, question.c_str(), true)) return Answer(rval, -2);
  ModuleRequest r{name.c_str(), nullptr, 0, 0, 0};
  if (lk_RunOnBrowserThread(DeleteModule, &r) != 0) {
    Alert(context, "Unable to delete module");
    return Answer(rval, -4);
  }
  if (r.kind != 0) {
    Alert(context, "Internal security module successfully deleted");
    return Answer(rval, 1);
  }
  Alert(context, "External security module successfully deleted");
  return Answer(rval, 2);
}

const ScriptFunctionSpec kPkcs11Functions[] = {
    {"addmodule", AddModuleMethod, 4, 0, 0},
    {"deletemodule", DeleteModuleMethod, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

bool Nothing(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) { return true; }

}  // namespace

ScriptObject* lk_CryptoObject(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return nullptr;
  if (decoder->crypto) return decoder->crypto;
  ScriptContext* cx = decoder->cx;
  ScriptObject* proto = js_SetUpClass(cx, decoder->window, nullptr, &kCryptoClass, Nothing, 0, nullptr,
                                      kCryptoFunctions, nullptr, nullptr);
  if (!proto) return nullptr;
  auto* data = new (std::nothrow) LkCryptoData{};
  if (!data || !js_AttachPrivate(cx, proto, data)) {
    delete data;
    return nullptr;
  }
  decoder->cryptoData = data;
  if (!js_PutNamedProperty(cx, decoder->window, "crypto", js_ObjectValue(proto), nullptr, nullptr,
                           SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY))
    return nullptr;
  decoder->crypto = proto;
  return proto;
}

ScriptObject* lk_Pkcs11Object(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return nullptr;
  if (decoder->pkcs11) return decoder->pkcs11;
  ScriptContext* cx = decoder->cx;
  ScriptObject* proto = js_SetUpClass(cx, decoder->window, nullptr, &kPkcs11Class, Nothing, 0, nullptr,
                                      kPkcs11Functions, nullptr, nullptr);
  if (!proto || !js_PutNamedProperty(cx, decoder->window, "pkcs11", js_ObjectValue(proto), nullptr, nullptr,
                                     SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY))
    return nullptr;
  decoder->pkcs11 = proto;
  return proto;
}

void lk_ForgetCrypto(LkDecoder* decoder) {
  if (!decoder) return;
  // The generator stays with the object, which frees it when it goes.
  decoder->cryptoData = nullptr;
  decoder->crypto = decoder->pkcs11 = nullptr;
}
