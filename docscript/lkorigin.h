// Origins and principals: what a script may read and change. An origin is
// an address reduced to scheme, host and port, path and query (or the text
// "[unknown origin]"); every compiled script and every window carries a
// counted principals record with one. The script objects call the checks
// here before a script touches another window's or document's properties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LkDecoder;
struct ScriptContext;
struct ScriptPrincipals;
struct URLRecord;
struct ViewContext;

inline constexpr const char* kLkUnknownOrigin = "[unknown origin]";

// Privilege targets by index; 7 means no privilege can help.
enum LkPrivilegeTarget : int {
  LK_BROWSER_READ = 0,       // "UniversalBrowserRead"
  LK_BROWSER_WRITE = 1,      // "UniversalBrowserWrite"
  LK_SEND_MAIL = 2,          // "UniversalSendMail"
  LK_FILE_READ = 3,          // "UniversalFileRead"
  LK_FILE_WRITE = 4,         // "UniversalFileWrite"
  LK_PREFERENCES_READ = 5,   // "UniversalPreferencesRead"
  LK_PREFERENCES_WRITE = 6,  // "UniversalPreferencesWrite"
  LK_NO_PRIVILEGE = 7,
};
// The privilege manager's name of a target index; null outside 0..6.
const char* lk_PrivilegeTargetName(int target);

// ---- Origin texts (new texts are the caller's, freed with free) -------------

// The address inside an internal "wysiwyg://N/" address, or null when the
// address is not long enough or has no "/" after the number.
const char* lk_StripWysiwyg(const char* address);
// lk_StripWysiwyg for wysiwyg: addresses, else the address itself.
const char* lk_StripWysiwygIfAny(const char* address);
// "file://X" becomes "file:X"; every other address is copied.
char* lk_CanonicalFileURL(const char* address);
// The origin of an address: scheme, host and port, path and query; user,
// password and fragment go (a message address without a host keeps all
// but its fragment). Empty texts, "[unknown origin]" and javascript:
// addresses give "[unknown origin]". Null only when memory is short.
char* lk_NormalizeOrigin(const char* text);
// The origin without its query, cut after its last "/" (unless that "/"
// follows another).
char* lk_CodebaseDirectory(const char* origin);
// Scheme and host[:port] of an address (wysiwyg stripped); null (reported
// to the engine when cx is given) when memory is short.
char* lk_OriginParts(ScriptContext* cx, const char* address);
// The same-origin rule: equal texts, or equal scheme and host[:port], or
// both local file: addresses; a mail or news message is only its own
// origin. False when either is null.
bool lk_SameOrigin(ScriptContext* cx, const char* a, const char* b);
// Whether the address (wysiwyg stripped) shows a mail or news message or
// folder: mailbox:, imap:, news: and snews: addresses.
bool lk_IsMessageAddress(const char* address);
// The origin a document.domain assignment of value makes of the origin, or
// null: *refused is set when the value is not the host or a suffix of it
// starting after a "." (the message is the caller's), and cleared when the
// origin is unknown or memory is short.
char* lk_NarrowedOrigin(const char* origin, const char* value, bool* refused);

// ---- Principals --------------------------------------------------------------

struct LkPrincipals;
// Principals of the normalised origin ("[unknown origin]" when none is
// given), not checked yet; the entry name (a script's signed-archive entry)
// is copied. With a record, the signed archive its address names (a local
// file, or its cached copy) is opened for the record's scripts to verify
// against. Null when memory is short.
LkPrincipals* lk_NewScriptPrincipals(URLRecord* record, const char* entryName, const char* origin);
void lk_DropScriptPrincipals(LkPrincipals* principals);
LkPrincipals* lk_HoldPrincipals(LkPrincipals* principals);
// The engine's destroy hook of a record (the last reference went).
void lk_DestroyPrincipals(ScriptContext* cx, ScriptPrincipals* principals);
// The engine's hook for a record's Java principal array (lk_JavaPrincipalsOf).
void* lk_EngineJavaPrincipals(ScriptContext* cx, ScriptPrincipals* principals);
// Whether frames of the record's scripts may hold privilege tables: only
// known principals can be granted anything.
bool lk_EngineGlobalPrivilegesEnabled(ScriptContext* cx, ScriptPrincipals* principals);
// The record as the engine's compile calls take it.
ScriptPrincipals* lk_EnginePrincipals(LkPrincipals* principals);
// The principals of the newest running script (not held), or null.
LkPrincipals* lk_RunningScriptPrincipals(ScriptContext* cx);
const char* lk_PrincipalsOrigin(LkPrincipals* principals);
// The origin the record had before document.domain first changed it, or null.
const char* lk_PrincipalsFirstOrigin(LkPrincipals* principals);
// The record that stands for no principals; never freed.
LkPrincipals* lk_NoPrincipals();
// Whether the origin is known (or Java principals exist).
bool lk_PrincipalsKnown(LkPrincipals* principals);
// 0 not checked, 1 not signed, 2 signed.
int32_t lk_PrincipalsSignedState(LkPrincipals* principals);
// Drops certificate principals: the record counts as unsigned from now on.
void lk_InvalidatePrincipals(LkPrincipals* principals);
// A new origin for the record (document.domain): the first origin is kept
// once; false (reported when cx is given) when memory is short.
bool lk_SetPrincipalsOrigin(ScriptContext* cx, LkPrincipals* principals, const char* text);
int32_t lk_PrincipalsCount(ScriptContext* cx, LkPrincipals* principals);
void lk_SetExternalCapture(ScriptContext* cx, LkPrincipals* principals, bool on);
bool lk_ExternalCaptureValid(ScriptContext* cx, LkPrincipals* principals);
// The same record, or the same signed state and the same signers.
bool lk_PrincipalsEqual(ScriptContext* cx, LkPrincipals* a, LkPrincipals* b);
const char* lk_PrincipalsEntryName(LkPrincipals* principals);
// Whether the record's source opened as a signed archive.
bool lk_PrincipalsHaveArchive(LkPrincipals* principals);
// The record's signer principals: each certificate of its verified entry by
// SHA-1 fingerprint ("AB:CD:...", as Java
// prints certificate principals), then its codebase directory; made on
// first use, kept until the record is invalidated or its origin changes.
const std::vector<std::string>* lk_SignerPrincipals(LkPrincipals* principals);
// Whether holder carries every signer of wanted (a codebase alone never
// does, unless both are the same record).
bool lk_PrincipalsSubsume(LkPrincipals* holder, LkPrincipals* wanted);
// Keeps the text a script had before translation (style sheets), so that
// the signed original is what gets verified.
bool lk_RecordTranslation(LkPrincipals* principals, const char* untranslated, const char* translated);
// A whole entry of the record's archive with a zero after it (free()) and
// its length, or null.
char* lk_ArchiveEntryText(LkPrincipals* principals, const char* name, int32_t* length);

// Principals of a Java principal array: the origin is its last codebase
// principal ("[unknown origin]" without one), the signers are all of them;
// signed unless the array is one codebase. An empty array reports "No
// principals found for Java caller"; null without Java or memory.
LkPrincipals* lk_PrincipalsFromJava(ScriptContext* cx, void* javaPrincipals);
// Principals of the Java caller at that depth of the calling Java thread's
// stack (0: the newest), or null.
LkPrincipals* lk_JavaCallerPrincipals(ScriptContext* cx, int32_t depth);

// The record's principals as a Java principal array (a global reference
// the record keeps), made on first use: a certificate principal for each
// signer, then the codebase. Null without Java or principals.
void* lk_JavaPrincipalsOf(ScriptContext* cx, LkPrincipals* principals);

// ---- Signed scripts -------------------------------------------------------------
// Whether the text is the archive's entry `name`, signed: the archive is the
// record's own or, for a script of the container's source, the container's.
// An archive error is reported unless the name was made up and the archive
// lacks it. Without Java, nothing verifies.
bool lk_VerifySignedScript(LkDecoder* decoder, LkPrincipals* container, LkPrincipals* principals, const char* name,
                           const char* text, size_t length, bool madeUp);
// The container keeps what both have: signers in common, and its origin
// only when the two are the same origin.
bool lk_IntersectPrincipals(LkDecoder* decoder, LkPrincipals* container, LkPrincipals* principals);
// The principals a script of the window runs with (a counted reference), or
// null when it must not run: the given ones verified (signed) and joined to
// the window's, or, unverified, made unsigned along with the window's.
LkPrincipals* lk_ScriptPrincipals(LkDecoder* decoder, LkPrincipals* given, const char* name, const char* text,
                                  size_t length);
// The second half of lk_ScriptPrincipals, once verification is known.
LkPrincipals* lk_SettleScriptPrincipals(LkDecoder* decoder, LkPrincipals* given, bool verified);
// Notes a script (once, held) that touched the window before it had an
// origin; null is ignored.
void lk_AddAccessor(LkDecoder* decoder, LkPrincipals* script);
bool lk_HasAccessors(LkDecoder* decoder);
// Checks every noted script against the window's new principals: a signed
// window needs the script's signers, an unsigned one the same origin. The
// first failure is reported with that script's origin; the list is emptied
// either way.
bool lk_CheckAccessors(LkDecoder* decoder, LkPrincipals* principals);
void lk_ForgetAccessors(LkDecoder* decoder);
// A signed container may be touched only by a script whose signers include
// all of its own; otherwise "script at '%s' is not signed by sufficient
// principals to access signed container" is reported. Unsigned containers
// pass (their check is the origin's).
bool lk_SignedContainerAccess(ScriptContext* cx, LkPrincipals* script, LkPrincipals* container);

// ---- Privileges ----------------------------------------------------------------
// The privilege manager lives on the Java side; without Java none is set and
// every target is refused. Tests install a double that grants named targets.
class LkPrivilegeManager {
 public:
  virtual ~LkPrivilegeManager() = default;
  // Whether the running script holds the target (by its name).
  virtual bool Grants(ScriptContext* cx, const char* target) = 0;
};
// Installs the manager (null: none); returns the one it replaces.
LkPrivilegeManager* lk_SetPrivilegeManager(LkPrivilegeManager* manager);
// The manager's verdict on a target index; false without one and for 7.
bool lk_CheckPrivilege(ScriptContext* cx, int target);
// Refused when the running script's principals are not known; otherwise the
// manager's verdict.
bool lk_HasPrivilege(ScriptContext* cx, LkPrincipals* running, int target);
// The running script of origin `running` may touch an object of origin
// `object`: the same origin, or a privilege for the target (never 7).
// Otherwise "access disallowed from scripts at %s to documents at another
// domain" is reported; a missing origin refuses without a message.
bool lk_CheckAccess(ScriptContext* cx, LkPrincipals* running, const char* object, int target);
// Mail, news, compose and address-book contexts (kinds 1 to 4) need the
// target's privilege; on refusal, when asked, "Cannot access property from
// non-browser context" is reported.
bool lk_CheckNonBrowserAccess(ScriptContext* cx, ViewContext* context, LkPrincipals* running, int target, bool report);
