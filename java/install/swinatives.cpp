// The natives of the installer's Java classes. They run on Java's threads;
// everything that touches the program (files of the install folders, the
// registries, preferences, archives) runs on the browser thread through
// BJ_CallOnBrowser, while Java objects are read and made here. Archives and
// digest contexts handed to Java are ids into tables checked on every use.
#include <jni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "java/bjava.h"
#include "java/install/swiactions.h"
#include "java/install/swifolders.h"
#include "java/install/swiint.h"
#include "java/install/swinstall.h"
#include "java/install/swipatch.h"
#include "prefs/prefapi.h"
#include "prefs/registry/reg.h"
#include "prefs/registry/verreg.h"
#include "runtime/frontend/fearchive.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_base64.h"
#include "runtime/xp_context.h"
#include "script/jsapi.h"
#include "script/jsjava.h"
#include "security/ssl/cert.h"
#include "security/ssl/secname.h"
#include "security/token/sechash.h"

namespace {

constexpr const char* kException = "corvanis/softupdate/SoftUpdateException";

// ---- running on the browser thread -----------------------------------------------------

void* RunWork(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  // The argument is never null, so it serves as the sign that the work ran.
  return arg;
}
// False when the browser side could not run it.
bool OnBrowser(const std::function<void()>& work) {
  // The work's lambdas write to the caller's locals by reference, and f itself lives on this
  // stack, so this relies on the call coming back only after the work is done.
  std::function<void()> f = work;
  return BJ_CallOnBrowser(RunWork, &f) != nullptr;
}

// ---- Java values ------------------------------------------------------------------------

std::string Text(JNIEnv* j, jstring s, bool* present = nullptr) {
  // Through "present" a caller can tell a null Java string from an empty one; both give "" as
  // text.
  if (present) *present = s != nullptr;
  if (!s) return "";
  const char* bytes = j->GetStringUTFChars(s, nullptr);
  std::string out = bytes ? bytes : "";
  if (bytes) j->ReleaseStringUTFChars(s, bytes);
  return out;
}

// Text after a zero byte is lost, because the string is handed over as a C string.
jstring JavaText(JNIEnv* j, const std::string& s) { return j->NewStringUTF(s.c_str()); }

// A file that cannot be opened reads as empty, so a caller cannot tell the two apart from the
// result.
std::string ReadAll(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  char buffer[32768];
  for (size_t n; f && (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  if (f) fclose(f);
  return out;
}

// A path as a file address and back from its seventh character.
std::string NativeForm(const std::string& path) {
  if (path.compare(0, 7, "file://") == 0) return path.substr(7);
  if (path.compare(0, 5, "file:") == 0) return path.substr(5);
  return path;
}

std::string StringField(JNIEnv* j, jobject o, const char* name) {
  // A missing field leaves a pending NoSuchFieldError, which is cleared because most JNI calls may
  // not be made while one is pending. Missing, null and empty fields all give "".
  jclass c = j->GetObjectClass(o);
  jfieldID f = c ? j->GetFieldID(c, name, "Ljava/lang/String;") : nullptr;
  if (!f) {
    j->ExceptionClear();
    return "";
  }
  return Text(j, static_cast<jstring>(j->GetObjectField(o, f)));
}

// Gives null for a missing field, with the pending error cleared. Callers must test the id before
// they use it.
jfieldID IntField(JNIEnv* j, jobject o, const char* name) {
  jclass c = j->GetObjectClass(o);
  jfieldID f = c ? j->GetFieldID(c, name, "I") : nullptr;
  if (!f) j->ExceptionClear();
  return f;
}

// Throws SoftUpdateException(Strings.<message>(), code); no message for null.
void ThrowUpdate(JNIEnv* j, const char* message, int code) {
  // Throwing only marks the exception as pending and the native code runs on, so callers return
  // right after this call. When a class is not found, the lookup's own error stays pending
  // instead.
  jclass e = j->FindClass(kException);
  jclass strings = j->FindClass("corvanis/softupdate/Strings");
  if (!e || !strings) return;
  jstring text = nullptr;
  if (message) {
    jmethodID m = j->GetStaticMethodID(strings, message, "()Ljava/lang/String;");
    // When the message method is missing or throws, the exception is still made with its code and
    // a null text. The error has to be cleared before the constructor is looked up.
    text = m ? static_cast<jstring>(j->CallStaticObjectMethod(strings, m)) : nullptr;
    if (j->ExceptionCheck()) j->ExceptionClear();
  }
  jmethodID make = j->GetMethodID(e, "<init>", "(Ljava/lang/String;I)V");
  jobject thrown = make ? j->NewObject(e, make, text, code) : nullptr;
  if (thrown) j->Throw(static_cast<jthrowable>(thrown));
}

// ---- archives opened for installs -------------------------------------------------------

std::mutex g_lock;
// Java holds the number, in zigPtr, and not the pointer, so a stale or made-up number finds
// nothing instead of reaching freed memory. g_lock guards this table and the registry table
// further down.
std::map<int32_t, SignedArchive*> g_archives;
int32_t g_nextArchive = 0;

int32_t KeepArchive(SignedArchive* a) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Numbers run from 1 and after INT32_MAX start at 1 again, skipping those in use. 0 is not
  // handed out, since it stands for "no archive" in zigPtr.
  do g_nextArchive = g_nextArchive == INT32_MAX ? 1 : g_nextArchive + 1;
  while (g_archives.count(g_nextArchive));
  g_archives[g_nextArchive] = a;
  return g_nextArchive;
}
// The table keeps the archive: a caller may use the pointer but not close it.
SignedArchive* ArchiveOf(int32_t id) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto at = g_archives.find(id);
  return at == g_archives.end() ? nullptr : at->second;
}
// Finding and removing happen under one lock, so of two closers just one gets the archive and the
// other null. Who gets it must close it.
SignedArchive* TakeArchive(int32_t id) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto at = g_archives.find(id);
  if (at == g_archives.end()) return nullptr;
  SignedArchive* a = at->second;
  g_archives.erase(at);
  return a;
}

// Installers whose archive is open (global references, oldest first):
// registry changes made outside actions belong to the newest.
std::mutex g_openLock;
std::vector<jobject> g_openInstallers;

// The archive of the installer object (this of SoftwareUpdate, or an
// action's softUpdate): only an installer with an archive it verified may
// change anything.
SignedArchive* InstallerArchive(JNIEnv* j, jobject installer) {
  // Null for a null installer, for an object without the field and for a number no longer in the
  // table, so callers need a single test.
  jfieldID zig = installer ? IntField(j, installer, "zigPtr") : nullptr;
  return zig ? ArchiveOf(j->GetIntField(installer, zig)) : nullptr;
}

// A null result may be passed straight to MayChange, which refuses it.
jobject InstallerOf(JNIEnv* j, jobject action) {
  jclass c = j->GetObjectClass(action);
  jfieldID f = c ? j->GetFieldID(c, "softUpdate", "Lcorvanis/softupdate/SoftwareUpdate;") : nullptr;
  if (!f) {
    j->ExceptionClear();
    return nullptr;
  }
  return j->GetObjectField(action, f);
}

// The signer of the installer's script: its certificate's common name (the
// subject when it has none) and the certificate's bytes, which tell signers
// apart. Empty when the script has no signer.
struct Signer {
  std::string name, der;
};
Signer ScriptSigner(JNIEnv* j, jobject installer, SignedArchive* a) {
  std::string script = StringField(j, installer, "installerJarName");
  std::vector<std::string> found;
  OnBrowser([&] {
    // The certificates are copied during the call into "found", so nothing of the archive's is
    // kept afterwards.
    SARC_EntryCertificates(
        a, script.c_str(),
        [](const uint8_t* der, size_t length, void* closure) {
          static_cast<std::vector<std::string>*>(closure)->emplace_back(reinterpret_cast<const char*>(der), length);
        },
        &found);
  });
  Signer s;
  if (found.empty()) return s;
  // The first certificate reported stands for the signer; later ones are not looked at.
  s.der = found.front();
  // The datum points into s.der without a copy, so s.der must not change until the decoding is
  // done.
  SecDatum d{0, reinterpret_cast<uint8_t*>(s.der.data()), static_cast<uint32_t>(s.der.size())};
  if (SecCertificate* cert = SCERT_DecodeDer(&d, 1, nullptr)) {
    char* cn = SNAME_GetCommonName(&cert->subject);
    // The name is copied into s before the common name's buffer and the certificate are released
    // below.
    s.name = cn && *cn ? cn : cert->subjectText ? cert->subjectText : "";
    free(cn);
    SCERT_Release(cert);
  }
  // Also reached when the certificate cannot be decoded. The bytes are still set then, so such
  // signers are told apart by fingerprint.
  if (s.name.empty()) s.name = "an unnamed signer";
  return s;
}

// The name the signer's answers are kept under on the security pages: its
// name and its certificate's SHA-1 fingerprint, so that two certificates
// with one name never share an answer.
std::string SignerKeyName(const Signer& who) {
  uint8_t digest[SCRY_SHA1_LENGTH];
  // An empty key makes SignerGranted refuse, so a failed digest cannot lead to an answer shared
  // between signers.
  if (SCRY_Sha1Buffer(digest, reinterpret_cast<const uint8_t*>(who.der.data()),
                      static_cast<uint32_t>(who.der.size())) != 0)
    return "";
  std::string text = who.name + " (SHA-1 ";
  // Room for ":0A" and the closing zero. The first byte has no colon, so the key reads like "Name
  // (SHA-1 0A:FF:...)".
  char hex[4];
  for (size_t k = 0; k < sizeof digest; ++k) {
    snprintf(hex, sizeof hex, k ? ":%02X" : "%02X", digest[k]);
    text += hex;
  }
  return text + ")";
}

// Whether the user lets the installer's signer install: the privilege
// manager's answer kept for the signer under the "SoftwareInstall" target,
// else its request asked now. An installer remembers its own answer
// (installGrant: 1 granted, -1 refused) so that a refusal for this time is
// not asked again by every later change.
bool SignerGranted(JNIEnv* j, jobject installer, SignedArchive* a) {
  jfieldID mine = IntField(j, installer, "installGrant");
  if (!mine) return false;
  int kept = j->GetIntField(installer, mine);
  // 0 means not asked yet; after that the stored answer decides and the user is not asked again
  // for this installer.
  if (kept != 0) return kept > 0;
  Signer who = ScriptSigner(j, installer, a);
  std::string key = who.der.empty() ? "" : SignerKeyName(who);
  // A script without a signer is refused before anyone is asked, and the refusal is not stored.
  if (key.empty()) return false;
  jclass manager = j->FindClass("corvanis/security/PrivilegeManager");
  jmethodID ask =
      manager ? j->GetStaticMethodID(manager, "grantsSoftwareInstall", "(Ljava/lang/String;Ljava/lang/String;)Z")
              : nullptr;
  // The name is what can be shown, the key what tells signers apart; both go to the Java side.
  bool granted = ask && j->CallStaticBooleanMethod(manager, ask, JavaText(j, who.name), JavaText(j, key));
  // After an exception the call's return value means nothing, so it counts as refused, and that
  // refusal is stored like an answer.
  if (j->ExceptionCheck()) {
    j->ExceptionClear();
    granted = false;
  }
  j->SetIntField(installer, mine, granted ? 1 : -1);
  return granted;
}

// Before any change: the caller holds the file-write privilege on the
// stack (page code that is not granted it is refused), the action belongs
// to an installer whose archive verified, and the user granted its signer
// the right to install.
bool MayChange(JNIEnv* j, jobject installer) {
  // The order matters: the privilege is tested first and the user asked last, so code without the
  // privilege or without an open archive causes no question.
  jclass manager = j->FindClass("corvanis/security/PrivilegeManager");
  jmethodID check = manager ? j->GetStaticMethodID(manager, "isPrivilegeEnabled", "(Ljava/lang/String;)Z") : nullptr;
  jboolean granted = check ? j->CallStaticBooleanMethod(manager, check, j->NewStringUTF("UniversalFileWrite")) : false;
  if (j->ExceptionCheck()) {
    j->ExceptionClear();
    granted = false;
  }
  SignedArchive* a = granted ? InstallerArchive(j, installer) : nullptr;
  if (a && SignerGranted(j, installer, a)) return true;
  // Callers return at once on false; with the exception pending, Java does not see the value they
  // return.
  ThrowUpdate(j, "error_NoPrivilege", -1);
  return false;
}

// ---- Trigger --------------------------------------------------------------------------

bool UpdateEnabledPref() {
  // The preference counts as on when the read does not set it. Preferences belong to the browser
  // thread, so call this inside OnBrowser.
  bool on = true;
  PREF_ReadBool("autoupdate.enabled", &on);
  return on;
}

jboolean JNICALL UpdateEnabled(JNIEnv*, jclass) {
  bool on = true;
  OnBrowser([&] { on = UpdateEnabledPref(); });
  return on;
}

// True says that the install was started, not that it succeeded. A null address or the lack of a
// main window context gives false.
jboolean JNICALL StartSoftwareUpdate(JNIEnv* j, jclass, jstring address, jint flags) {
  bool present = false;
  std::string a = Text(j, address, &present);
  if (!present) return false;
  bool started = false;
  OnBrowser([&] {
    ViewContext* main = XP_SomeMainContext();
    started = main && SWI_StartInstall(main, a.c_str(), nullptr, nullptr, nullptr, flags);
  });
  return started;
}

// ---- SoftwareUpdate ---------------------------------------------------------------------

void JNICALL VerifyJSObject(JNIEnv* j, jobject, jobject request) {
  jfieldID f = request ? IntField(j, request, "internal") : nullptr;
  // "internal" is a number that the script side turns back into its object. 0, an unknown number
  // and an object of another class all end in the exception; success returns silently.
  int32_t id = f ? j->GetIntField(request, f) : 0;
  ScriptObject* o = id ? js_WrappedScriptObject(id) : nullptr;
  const ScriptClass* c = o ? js_ObjClassRecord(o) : nullptr;
  if (!c || !c->name || strcmp(c->name, "SoftUpdate") != 0) ThrowUpdate(j, "error_BadJSArgument", -1);
}

// Until KeepArchive has the archive, each way out below must close it itself. Afterwards
// CloseJARFile does, by way of zigPtr.
void JNICALL OpenJARFile(JNIEnv* j, jobject self) {
  bool on = true;
  OnBrowser([&] { on = UpdateEnabledPref(); });
  if (!on) return ThrowUpdate(j, "error_FreshloadDisabled", -1);
  std::string jar = StringField(j, self, "jarName");
  // Nothing is opened and no exception raised; an installer that had no archive is then refused
  // when it tries to change something.
  if (jar.empty()) return;
  SignedArchive* a = nullptr;
  int rc = 0;
  std::string script;
  int found = 0;
  OnBrowser([&] {
    rc = SARC_OpenVerify(0, jar.c_str(), nullptr, &a);
    if (rc != 0 || !a) return;
    char* value = nullptr;
    int32_t length = 0;
    found = SARC_Attribute(a, nullptr, "Install-Script", &value, &length);
    // The value is copied by its length, then its buffer is freed.
    if (found == 0 && value) script.assign(value, static_cast<size_t>(length));
    free(value);
  });
  // A failed check passes on its own code; an open that reports success but gives no archive is
  // reported as -1.
  if (rc != 0 || !a) return ThrowUpdate(j, rc ? "error_VerificationFailed" : "error_Unexpected", rc ? rc : -1);
  if (found != 0 || script.empty()) {
    OnBrowser([&] { SARC_CloseVerified(a); });
    return ThrowUpdate(j, "error_MissingInstaller", found);
  }
  jclass c = j->GetObjectClass(self);
  jfieldID name = j->GetFieldID(c, "installerJarName", "Ljava/lang/String;");
  jfieldID zig = j->GetFieldID(c, "zigPtr", "I");
  if (!name || !zig) {
    OnBrowser([&] { SARC_CloseVerified(a); });
    return;
  }
  // The script's name is kept because ScriptSigner later looks up the certificates of that very
  // entry.
  j->SetObjectField(self, name, JavaText(j, script));
  j->SetIntField(self, zig, KeepArchive(a));
  // The global reference keeps the object alive after its script ends, so swi_CloseOpenInstallers
  // can still close it. The newest goes last, where CallerIsInstaller looks.
  if (jobject kept = j->NewGlobalRef(self)) {
    std::lock_guard<std::mutex> hold(g_openLock);
    g_openInstallers.push_back(kept);
  }
}

// Calling it twice does no harm: the second time zigPtr is 0, TakeArchive finds nothing and the
// list has no entry left.
void JNICALL CloseJARFile(JNIEnv* j, jobject self) {
  jfieldID zig = IntField(j, self, "zigPtr");
  if (!zig) return;
  SignedArchive* a = TakeArchive(j->GetIntField(self, zig));
  if (a) OnBrowser([&] { SARC_CloseVerified(a); });
  j->SetIntField(self, zig, 0);
  jobject dropped = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_openLock);
    for (auto at = g_openInstallers.begin(); at != g_openInstallers.end(); ++at) {
      // Two JNI references to one object can differ in value, so they are compared with
      // IsSameObject and not with ==.
      if (j->IsSameObject(*at, self)) {
        dropped = *at;
        g_openInstallers.erase(at);
        break;
      }
    }
  }
  if (dropped) j->DeleteGlobalRef(dropped);
}

// Extracts the entry beside its final path (or in the private directory)
// and checks its bytes against the signed manifest.
jstring JNICALL ExtractJARFile(JNIEnv* j, jobject self, jstring entry, jstring finalPath) {
  // Returns the path of the extracted temporary file, not finalPath; putting it in place is left
  // to the action's completing step.
  SignedArchive* a = InstallerArchive(j, self);
  bool present = false;
  std::string name = Text(j, entry, &present);
  if (!present) return nullptr;
  if (!a) {
    ThrowUpdate(j, "error_ExtractFailed", -1);
    return nullptr;
  }
  bool hasFinal = false;
  std::string final = NativeForm(Text(j, finalPath, &hasFinal));
  std::string out;
  int rc = 0;
  OnBrowser([&] {
    std::string dir;
    if (hasFinal) {
      size_t slash = final.rfind('/');
      // The directory keeps its closing slash. A final path without a slash gives "" and so the
      // private directory.
      dir = slash == std::string::npos ? "" : final.substr(0, slash + 1);
      // Tested before a file is made, so a refused path leaves nothing behind.
      if (!dir.empty() && !SWI_PathInInstallFolders(final)) {
        rc = kOutsideFolders;
        return;
      }
      // A final directory still to be made: the private one meanwhile.
      struct stat st;
      // A temporary file next to its target can later be renamed into place without a copy across
      // file systems.
      if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) dir.clear();
    }
    out = swi_NewTemporaryFile(dir.empty() ? nullptr : dir.c_str(), nullptr);
    if (out.empty()) {
      rc = -207;
      return;
    }
    rc = SARC_ExtractEntry(a, name.c_str(), out.c_str());
    if (rc == 0) {
      // The bytes are read back from the disk, so what is checked is what was really written and
      // will be installed.
      std::string bytes = ReadAll(out);
      rc = SARC_VerifyEntry(a, name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Covers a failed extraction as well as a failed check, so no unverified file stays behind.
    if (rc != 0) unlink(out.c_str());
  });
  if (rc != 0) {
    // The code picks just the message; the exception carries rc itself in both cases.
    ThrowUpdate(j, rc == -7887 ? "error_NotEnoughDiskSpace" : "error_ExtractFailed", rc);
    return nullptr;
  }
  return JavaText(j, out);
}

struct Certificates {
  JNIEnv* j;
  std::vector<std::vector<uint8_t>> der;
};

jobjectArray JNICALL GetCertificates(JNIEnv* j, jobject, jint archive, jstring entry) {
  bool present = false;
  std::string name = Text(j, entry, &present);
  SignedArchive* a = ArchiveOf(archive);
  if (!present || !a) return nullptr;
  // The bytes are gathered on the browser thread and made into Java arrays afterwards here,
  // because a JNIEnv may be used only on its own thread.
  Certificates found{j, {}};
  OnBrowser([&] {
    SARC_EntryCertificates(
        a, name.c_str(),
        [](const uint8_t* der, size_t length, void* closure) {
          static_cast<Certificates*>(closure)->der.emplace_back(der, der + length);
        },
        &found);
  });
  // Object[] with one byte[] for each certificate, in the order reported; an entry without
  // certificates gives an empty array and not null.
  jobjectArray out = j->NewObjectArray(static_cast<jsize>(found.der.size()), j->FindClass("java/lang/Object"), nullptr);
  for (size_t i = 0; out && i < found.der.size(); ++i) {
    jbyteArray bytes = j->NewByteArray(static_cast<jsize>(found.der[i].size()));
    if (!bytes) return nullptr;
    j->SetByteArrayRegion(bytes, 0, static_cast<jsize>(found.der[i].size()),
                          reinterpret_cast<const jbyte*>(found.der[i].data()));
    j->SetObjectArrayElement(out, static_cast<jsize>(i), bytes);
  }
  return out;
}

void JNICALL Gestalt(JNIEnv* j, jobject, jstring) { ThrowUpdate(j, "error_ExtractFailed", -1); }

jobjectArray JNICALL ExtractDirEntries(JNIEnv* j, jobject self, jstring directory) {
  SignedArchive* a = InstallerArchive(j, self);
  bool present = false;
  std::string dir = Text(j, directory, &present);
  if (!a || !present) return nullptr;
  std::vector<std::string> names;
  std::string pattern = dir + "/*";
  OnBrowser([&] {
    SARC_ManifestNames(
        a, pattern.c_str(),
        [](const char* name, void* closure) { static_cast<std::vector<std::string>*>(closure)->push_back(name); },
        &names);
  });
  jobjectArray out = j->NewObjectArray(static_cast<jsize>(names.size()), j->FindClass("java/lang/String"), nullptr);
  for (size_t i = 0; out && i < names.size(); ++i)
    j->SetObjectArrayElement(out, static_cast<jsize>(i), JavaText(j, names[i].substr(dir.size() + 1)));
  return out;
}

jlong JNICALL DiskSpace(JNIEnv* j, jobject, jstring path) {
  bool present = false;
  std::string p = NativeForm(Text(j, path, &present));
  if (!present) return 0;
  int64_t room = swi_FreeSpace(p.c_str());
  // swi_FreeSpace reports -1 when the room is unknown; Java gets 0, so unknown looks like a full
  // disk.
  return room < 0 ? 0 : room;
}

jint JNICALL MakeDirectory(JNIEnv* j, jobject self, jstring path) {
  bool present = false;
  std::string p = NativeForm(Text(j, path, &present));
  if (!present) return -1;
  if (!MayChange(j, self)) return -1;
  int result = -1;
  OnBrowser([&] {
    // Leaves the result at -1, as does a browser side that could not run the work.
    if (!SWI_PathInInstallFolders(p)) return;
    std::string made;
    result = 0;
    // Makes the directories from the top down. For "/a/b" it stops at 2 and makes "/a", then at 4,
    // the end, and makes "/a/b"; starting at 1 skips the leading slash.
    for (size_t at = 1; at <= p.size() && result == 0; ++at) {
      if (at != p.size() && p[at] != '/') continue;
      made = p.substr(0, at);
      // A directory that is already there is no error, so the call can be repeated. The first
      // other error ends the loop.
      if (mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) result = -1;
    }
  });
  return result;
}

jstring JNICALL FileURLToNative(JNIEnv* j, jobject, jstring address) {
  bool present = false;
  std::string a = Text(j, address, &present);
  return present ? JavaText(j, NativeForm(a)) : nullptr;
}

// Reads a preference, so it belongs inside OnBrowser. Unset and empty names both reach Java as
// null.
std::string ProfileName() {
  char buffer[512];
  int size = sizeof buffer;
  if (PREF_ReadStringInto("profile.name", buffer, &size) != PREF_NOERROR) return "";
  return buffer;
}

jstring JNICALL NativeProfileName(JNIEnv* j, jobject) {
  std::string name;
  OnBrowser([&] { name = ProfileName(); });
  return name.empty() ? nullptr : JavaText(j, name);
}

jint JNICALL OpenProgress(JNIEnv*, jobject, jstring) { return 0; }
// This and the two below are bound to the progress dialog natives, which do nothing here. Without
// a bound function Java would raise UnsatisfiedLinkError on the call.
void JNICALL NoProgress(JNIEnv*, jobject) {}
void JNICALL NoProgressText(JNIEnv*, jobject, jstring) {}
void JNICALL NoProgressNumber(JNIEnv*, jobject, jint) {}

jboolean JNICALL UserWantsConfirm(JNIEnv*, jobject) {
  // No confirmation is asked for when the preference does not say so.
  bool on = false;
  OnBrowser([&] { PREF_ReadBool("autoupdate.confirm_install", &on); });
  return on;
}

// ---- FolderSpec ------------------------------------------------------------------------

jstring JNICALL GetDirectoryPath(JNIEnv* j, jobject, jstring folder) {
  bool present = false;
  std::string name = Text(j, folder, &present);
  if (!present) return nullptr;
  std::string path;
  OnBrowser([&] {
    int id = SWI_FolderId(name.c_str());
    // Id 7 has no case in SWI_FolderPath and is read from the profile; an unknown name has id -1.
    // A folder without a path here reaches Java as null.
    path = id == 7 ? SWI_CurrentUserFolder() : id > 0 ? SWI_FolderPath(id) : "";
  });
  return path.empty() ? nullptr : JavaText(j, path);
}

jstring JNICALL GetNativePath(JNIEnv* j, jobject, jstring path) {
  bool present = false;
  std::string p = Text(j, path, &present);
  return present ? JavaText(j, p) : nullptr;
}

struct Pick {
  std::string chosen;
  // Keeps a cancelled choice, where the chooser hands over null, apart from a chosen path.
  bool answered = false;
};

jstring JNICALL PickDefaultDirectory(JNIEnv* j, jobject self) {
  std::string package = StringField(j, self, "userPackageName");
  char prompt[200];
  // A long package name is cut so that the prompt fits its 200 bytes.
  snprintf(prompt, sizeof prompt, "Where would you like to install %s?", package.c_str());
  Pick pick;
  // The chooser is modal on the browser thread; this thread waits for the
  // browser call to return.
  OnBrowser([&] {
    ViewContext* main = XP_SomeMainContext();
    if (!main) return;
    // "pick" is on this stack and filled by the callback, which has to run before the chooser
    // returns. The callback owns the path and frees it after copying.
    FE_BrowseForFile(
        main, prompt, nullptr, false, true,
        [](ViewContext*, char* path, void* closure) {
          auto* p = static_cast<Pick*>(closure);
          p->chosen = path ? path : "";
          p->answered = path != nullptr;
          free(path);
        },
        &pick);
    if (pick.answered) {
      if (pick.chosen.empty() || pick.chosen.back() != '/') pick.chosen += '/';
      // The directory is allowed before Java learns its path, so the install's later writes into
      // it pass SWI_PathInInstallFolders.
      SWI_AddPickedDirectory(pick.chosen);
    }
  });
  return pick.answered ? JavaText(j, pick.chosen) : nullptr;
}

jboolean JNICALL IsJavaDir(JNIEnv* j, jobject self) {
  // folderID holds the folder's table name and not its number; an unknown name gives false.
  std::string id = StringField(j, self, "folderID");
  return SWI_FolderIsJava(id.c_str());
}

// ---- install actions -------------------------------------------------------------------

jint JNICALL DoesFileExist(JNIEnv* j, jobject, jstring path) {
  bool present = false;
  std::string p = NativeForm(Text(j, path, &present));
  if (!present) return 0;
  int r = SWI_DoesFileExist(p.c_str());
  if (r == kFileIsDirectory) ThrowUpdate(j, "error_FileIsDirectory", kFileIsDirectory);
  if (r == kFileReadOnly) ThrowUpdate(j, "error_FileReadOnly", kFileReadOnly);
  // For the two thrown codes Java does not see the value. Another negative status, which is not
  // thrown, is reported as an existing file.
  return r < 0 ? 1 : r;
}

jint JNICALL FileComplete(JNIEnv* j, jobject self) {
  // The privilege test calls Java and may ask the user, so it is done here, before the work moves
  // to the browser thread.
  if (!MayChange(j, InstallerOf(j, self))) return -1;
  std::string temp = NativeForm(StringField(j, self, "tempFile"));
  std::string final = NativeForm(StringField(j, self, "finalFile"));
  int r = -1;
  OnBrowser([&] { r = SWI_CompleteFile(temp.c_str(), final.c_str()); });
  return r;
}

void JNICALL DeleteTemp(JNIEnv* j, jobject self) {
  // Bound as the abort step of InstallFile and InstallExecute alike. It asks for no privilege; the
  // test of the name limits what can go, and a file that is gone already is ignored.
  std::string temp = NativeForm(StringField(j, self, "tempFile"));
  // Only the private files extractions made.
  if (!temp.empty() && temp.find("/zqinst") != std::string::npos) unlink(temp.c_str());
}

void JNICALL AddToClasspath(JNIEnv*, jobject, jstring) {}

void JNICALL ExecuteComplete(JNIEnv* j, jobject self) {
  if (!MayChange(j, InstallerOf(j, self))) return;
  std::string temp = NativeForm(StringField(j, self, "tempFile"));
  bool present = false;
  jclass c = j->GetObjectClass(self);
  jfieldID f = j->GetFieldID(c, "cmdline", "Ljava/lang/String;");
  // Read by hand and not with StringField, to learn whether the field is null. A null or empty
  // command line means there is nothing to run.
  std::string cmd = f ? Text(j, static_cast<jstring>(j->GetObjectField(self, f)), &present) : "";
  if (!present || cmd.empty()) return;
  // SWI_Execute waits for the program to end, so it is called on Java's thread and the browser
  // thread stays free meanwhile.
  int status = SWI_Execute(temp.c_str(), cmd.c_str());
  // The program's own exit status becomes the exception's code: a program ending with 3 raises an
  // exception with 3.
  if (status != 0) ThrowUpdate(j, "error_Unexpected", status);
}

// The status values are read from the Java class, so the numbers are defined in one place. A
// missing constant gives -1.
int DeleteConstant(JNIEnv* j, jobject self, const char* name) {
  jclass c = j->GetObjectClass(self);
  jfieldID f = c ? j->GetStaticFieldID(c, name, "I") : nullptr;
  if (!f) {
    j->ExceptionClear();
    return -1;
  }
  return j->GetStaticIntField(c, f);
}

// Looks but changes nothing, so it needs no privilege; DeleteComplete repeats the check when it
// deletes.
jint JNICALL DeleteStatus(JNIEnv* j, jobject self) {
  std::string path = NativeForm(StringField(j, self, "finalFile"));
  return SWI_DeleteStatus(path.c_str(), DeleteConstant(j, self, "FILE_DOES_NOT_EXIST"),
                          DeleteConstant(j, self, "FILE_READ_ONLY"), DeleteConstant(j, self, "FILE_IS_DIRECTORY"));
}

jint JNICALL DeleteComplete(JNIEnv* j, jobject self) {
  if (!MayChange(j, InstallerOf(j, self))) return -1;
  std::string path = NativeForm(StringField(j, self, "finalFile"));
  if (path.empty()) return -1;
  // Read before the browser call, since the Java class can only be reached from this thread.
  int a = DeleteConstant(j, self, "FILE_DOES_NOT_EXIST"), b = DeleteConstant(j, self, "FILE_READ_ONLY"),
      c = DeleteConstant(j, self, "FILE_IS_DIRECTORY");
  int r = -1;
  OnBrowser([&] { r = SWI_DeleteInstalledFile(path.c_str(), a, b, c); });
  return r;
}

jstring JNICALL PatchFile(JNIEnv* j, jobject self, jstring file, jstring patch) {
  if (!MayChange(j, InstallerOf(j, self))) return nullptr;
  std::string source = NativeForm(Text(j, file)), patchPath = NativeForm(Text(j, patch));
  std::string out;
  // The starting value stands when the path is refused or the browser side cannot run, so both end
  // in the exception below.
  int r = kPatchFileError;
  OnBrowser([&] {
    if (!SWI_PathInInstallFolders(source)) {
      // The patch is a temporary file; on this way out SWI_ApplyPatch does not get it, so it is
      // removed here.
      unlink(patchPath.c_str());
      return;
    }
    r = SWI_ApplyPatch(source.c_str(), patchPath.c_str(), &out);
  });
  if (r != kPatchOk) {
    // No message: Java tells the patch errors apart by the code.
    ThrowUpdate(j, nullptr, r);
    return nullptr;
  }
  return JavaText(j, out);
}

jint JNICALL PatchReplace(JNIEnv* j, jobject self, jstring target, jstring newFile) {
  if (!MayChange(j, InstallerOf(j, self))) return -1;
  bool a = false, b = false;
  std::string t = NativeForm(Text(j, target, &a)), n = NativeForm(Text(j, newFile, &b));
  // A null argument is refused here, because as an empty path it could not be told from a real one
  // later.
  if (!a || !b) return -1;
  int r = -1;
  OnBrowser([&] { r = SWI_ReplaceFile(t.c_str(), n.c_str()); });
  return r;
}

void JNICALL PatchDeleteFile(JNIEnv* j, jobject, jstring path) {
  std::string p = NativeForm(Text(j, path));
  // Just files whose path holds the patch marker may go, as DeleteTemp does with its own marker.
  if (p.find("/.zqpatch") != std::string::npos) unlink(p.c_str());
}

jint JNICALL UninstallComplete(JNIEnv* j, jobject self, jstring name) {
  if (!MayChange(j, InstallerOf(j, self))) return -1;
  std::string n = Text(j, name);
  // A null name also ends here, as Text makes it empty.
  if (n.empty()) return -1;
  int r = -1;
  OnBrowser([&] { r = SWI_UninstallPackage(n.c_str()); });
  return r;
}

// ---- VersionRegistry -----------------------------------------------------------------------

jstring JNICALL ComponentPath(JNIEnv* j, jclass, jstring name) {
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!present) return nullptr;
  char path[2048] = "";
  // The status starts as a failure, here and in the natives below, so a browser call that could
  // not run is not taken for success.
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_GetPath(n.c_str(), sizeof path, path); });
  return st == REGERR_OK ? JavaText(j, path) : nullptr;
}

jstring JNICALL DefaultDirectory(JNIEnv* j, jclass, jstring name) {
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!present) return nullptr;
  char path[2048] = "";
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_GetDefaultDirectory(n.c_str(), sizeof path, path); });
  return st == REGERR_OK ? JavaText(j, path) : nullptr;
}

// Registry changes made from Java, outside actions as well: the caller
// holds the file-write privilege on the stack, an install runs (its
// installer's archive open and verified), and the user granted that
// install's signer the right to install, as its actions ask.
bool CallerIsInstaller(JNIEnv* j) {
  // These natives are static and get no installer object, so the newest open one is used. Unlike
  // MayChange it throws nothing; callers return REGERR_READONLY.
  jclass manager = j->FindClass("corvanis/security/PrivilegeManager");
  jmethodID check = manager ? j->GetStaticMethodID(manager, "isPrivilegeEnabled", "(Ljava/lang/String;)Z") : nullptr;
  jboolean granted = check ? j->CallStaticBooleanMethod(manager, check, j->NewStringUTF("UniversalFileWrite")) : false;
  if (j->ExceptionCheck()) {
    j->ExceptionClear();
    granted = false;
  }
  if (!granted) return false;
  jobject installer = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_openLock);
    // The local reference is made under the lock, because CloseJARFile may delete the global one
    // as soon as it is off the list. The lock is released before SignerGranted, which calls Java
    // and may wait for the user.
    if (!g_openInstallers.empty()) installer = j->NewLocalRef(g_openInstallers.back());
  }
  SignedArchive* a = installer ? InstallerArchive(j, installer) : nullptr;
  bool ok = a && SignerGranted(j, installer, a);
  if (installer) j->DeleteLocalRef(installer);
  return ok;
}

jint JNICALL SetDefaultDirectory(JNIEnv* j, jclass, jstring name, jstring dir) {
  bool a = false, b = false;
  std::string n = Text(j, name, &a), d = Text(j, dir, &b);
  // Null arguments are turned away before the privilege test, so a faulty call does not make the
  // user answer a question.
  if (!a || !b) return REGERR_PARAM;
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_SetDefaultDirectory(n.c_str(), d.c_str()); });
  return st;
}

jobject JNICALL ComponentVersion(JNIEnv* j, jclass, jstring name) {
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!present) return nullptr;
  QRVersion v{};
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_GetVersion(n.c_str(), &v); });
  if (st != REGERR_OK) return nullptr;
  jclass c = j->FindClass("corvanis/softupdate/VersionInfo");
  jmethodID make = c ? j->GetMethodID(c, "<init>", "(IIIII)V") : nullptr;
  // The constructor takes the five parts as ints in this order, which its signature "(IIIII)V"
  // cannot check.
  return make ? j->NewObject(c, make, v.major, v.minor, v.release, v.build, v.check) : nullptr;
}

jint JNICALL InstallComponent(JNIEnv* j, jclass, jstring name, jstring path, jobject version) {
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!present) return REGERR_PARAM;
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  bool hasPath = false;
  std::string p = Text(j, path, &hasPath);
  std::string text;
  if (version) {
    jclass c = j->GetObjectClass(version);
    jmethodID toString = j->GetMethodID(c, "toString", "()Ljava/lang/String;");
    // The version is turned into text by its own toString, on this thread, before the browser
    // call. When that throws, the text is empty.
    text = toString ? Text(j, static_cast<jstring>(j->CallObjectMethod(version, toString))) : "";
    if (j->ExceptionCheck()) j->ExceptionClear();
  }
  RegStatus st = REGERR_FAIL;
  // A null path or version is handed on as null and not as "", so the registry can tell "not
  // given" from "empty".
  OnBrowser(
      [&] { st = QR_Install(n.c_str(), hasPath ? p.c_str() : nullptr, version ? text.c_str() : nullptr, false); });
  return st;
}

// One body for registry calls that take a name and give a status. It tests no privilege itself, so
// a call that changes the registry has to be wrapped as DeleteComponent does.
template <RegStatus (*Call)(const char*)>
jint JNICALL ByName(JNIEnv* j, jclass, jstring name) {
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!present) return REGERR_PARAM;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = Call(n.c_str()); });
  return st;
}

jint JNICALL DeleteComponent(JNIEnv* j, jclass c, jstring name) {
  // The test comes before the name is looked at, so even a null name gives REGERR_READONLY to a
  // caller without the right.
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  return ByName<QR_Remove>(j, c, name);
}

jint JNICALL CloseRegistry(JNIEnv*, jclass) {
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_Close(); });
  return st;
}

jint JNICALL SetRefCount(JNIEnv* j, jclass, jstring name, jint count) {
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!present) return REGERR_PARAM;
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_SetRefCount(n.c_str(), count); });
  return st;
}

jobject JNICALL GetRefCount(JNIEnv* j, jclass, jstring name) {
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!present) return nullptr;
  int count = 0;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_GetRefCount(n.c_str(), &count); });
  // The count comes back as an Integer object so that null can say "no count", apart from a real
  // count of 0.
  if (st != REGERR_OK) return nullptr;
  jclass c = j->FindClass("java/lang/Integer");
  jmethodID make = c ? j->GetMethodID(c, "<init>", "(I)V") : nullptr;
  return make ? j->NewObject(c, make, count) : nullptr;
}

jint JNICALL UninstallCreateNode(JNIEnv* j, jclass, jstring name, jstring user) {
  bool a = false, b = false;
  std::string n = Text(j, name, &a), u = Text(j, user, &b);
  if (!a || !b) return REGERR_PARAM;
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_UninstallCreateNode(n.c_str(), u.c_str()); });
  return st;
}

jstring JNICALL UninstallUserName(JNIEnv* j, jclass, jstring name) {
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!present) return nullptr;
  char user[512] = "";
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = QR_GetUninstallUserName(n.c_str(), user, sizeof user); });
  return st == REGERR_OK ? JavaText(j, user) : nullptr;
}

// "changes" is fixed where the native is bound: true for adding a file to the list, which then
// needs the installer's rights, false for looking one up.
template <RegStatus (*Call)(const char*, const char*), bool changes>
jint JNICALL NameAndFile(JNIEnv* j, jclass, jstring name, jstring file) {
  bool a = false, b = false;
  std::string n = Text(j, name, &a), f = Text(j, file, &b);
  if (!a || !b) return REGERR_PARAM;
  if (changes && !CallerIsInstaller(j)) return REGERR_READONLY;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = Call(n.c_str(), f.c_str()); });
  return st;
}

// ---- Registry, RegistryNode and the enumerators -----------------------------------------

std::map<int32_t, HREG> g_registries;
// Numbered in the same way as the archives and guarded by the same g_lock; 0 in hReg means not
// open.
int32_t g_nextRegistry = 0;

// Null for a number not in the table, as after RegClose. The handle stays the table's.
HREG RegistryOf(int32_t id) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto at = g_registries.find(id);
  return at == g_registries.end() ? nullptr : at->second;
}

// The handle of the object's "reg" (a Registry) or of a Registry itself.
HREG HandleOf(JNIEnv* j, jobject o, bool isRegistry) {
  // A Registry carries hReg itself; nodes and enumerators reach it through their "reg" field. Once
  // the registry is closed its hReg is 0, so nodes made earlier get null here and their calls
  // fail.
  jobject reg = o;
  if (!isRegistry) {
    jclass c = j->GetObjectClass(o);
    jfieldID f = j->GetFieldID(c, "reg", "Lcorvanis/softupdate/Registry;");
    if (!f) {
      j->ExceptionClear();
      return nullptr;
    }
    reg = j->GetObjectField(o, f);
  }
  jfieldID h = reg ? IntField(j, reg, "hReg") : nullptr;
  return h ? RegistryOf(j->GetIntField(reg, h)) : nullptr;
}

RegKey KeyOf(JNIEnv* j, jobject o) {
  // An object without the field gives key 0, with no error raised.
  jfieldID f = IntField(j, o, "key");
  return f ? static_cast<RegKey>(j->GetIntField(o, f)) : 0;
}

jint JNICALL RegOpen(JNIEnv* j, jobject self) {
  jfieldID h = IntField(j, self, "hReg");
  if (!h) return REGERR_PARAM;
  // A second open is refused, since it would overwrite hReg and leave the first handle in the
  // table with no way to close it.
  if (j->GetIntField(self, h) != 0) return REGERR_FAIL;
  std::string name = StringField(j, self, "regName");
  HREG reg = nullptr;
  RegStatus st = REGERR_FAIL;
  // An empty name is passed as null, the same argument the start-up and shutdown code opens with.
  OnBrowser([&] { st = REG_Open(name.empty() ? nullptr : name.c_str(), &reg); });
  if (st != REGERR_OK) return st;
  std::lock_guard<std::mutex> hold(g_lock);
  do g_nextRegistry = g_nextRegistry == INT32_MAX ? 1 : g_nextRegistry + 1;
  while (g_registries.count(g_nextRegistry));
  g_registries[g_nextRegistry] = reg;
  j->SetIntField(self, h, g_nextRegistry);
  return REGERR_OK;
}

jint JNICALL RegClose(JNIEnv* j, jobject self) {
  jfieldID h = IntField(j, self, "hReg");
  int32_t id = h ? j->GetIntField(self, h) : 0;
  HREG reg = RegistryOf(id);
  if (!reg) return REGERR_FAIL;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = REG_Close(reg); });
  // The number is given up only after a successful close; when it fails the registry stays usable
  // and the close can be tried again.
  if (st == REGERR_OK) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_registries.erase(id);
    j->SetIntField(self, h, 0);
  }
  return st;
}

jint JNICALL RegAddKey(JNIEnv* j, jobject self, jint root, jstring path) {
  HREG reg = HandleOf(j, self, true);
  bool present = false;
  std::string p = Text(j, path, &present);
  if (!reg || !present) return REGERR_PARAM;
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] {
    // The call wants a place for the new key, but Java gets just the status; RegGetKey fetches the
    // key when a node is needed.
    RegKey key = 0;
    st = REG_AddKey(reg, static_cast<RegKey>(root), p.c_str(), &key);
  });
  return st;
}

jint JNICALL RegDeleteKey(JNIEnv* j, jobject self, jint root, jstring path) {
  HREG reg = HandleOf(j, self, true);
  bool present = false;
  std::string p = Text(j, path, &present);
  if (!reg || !present) return REGERR_PARAM;
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = REG_DeleteKey(reg, static_cast<RegKey>(root), p.c_str()); });
  return st;
}

jobject JNICALL RegGetKey(JNIEnv* j, jobject self, jint root, jstring path, jstring target) {
  HREG reg = HandleOf(j, self, true);
  bool present = false;
  std::string p = Text(j, path, &present);
  // Starting with the parameter error lets a closed registry and a null path take the same way as
  // a failed lookup: the exception.
  RegStatus st = REGERR_PARAM;
  RegKey key = 0;
  if (reg && present) OnBrowser([&] { st = REG_GetKey(reg, static_cast<RegKey>(root), p.c_str(), &key); });
  if (st != REGERR_OK) {
    jclass e = j->FindClass("corvanis/softupdate/RegistryException");
    if (e) j->ThrowNew(e, "");
    return nullptr;
  }
  jclass c = j->FindClass("corvanis/softupdate/RegistryNode");
  jmethodID make = c ? j->GetMethodID(c, "<init>", "(Lcorvanis/softupdate/Registry;ILjava/lang/String;)V") : nullptr;
  // The node gets this Registry object and the key's number, from which HandleOf and KeyOf find
  // their way back later.
  return make ? j->NewObject(c, make, self, static_cast<jint>(key), target) : nullptr;
}

jstring JNICALL RegUserName(JNIEnv* j, jobject) {
  std::string name;
  OnBrowser([&] {
    char* value = nullptr;
    // The copy belongs to this code and is freed below; free accepts the null of a failed read.
    if (PREF_DefaultStringCopy("profile.name", &value) == PREF_NOERROR && value) name = value;
    free(value);
  });
  return name.empty() ? nullptr : JavaText(j, name);
}

// The common end of the four setters, which differ in how they build the bytes. It tests handle
// and name first, then the caller's rights, and reads the key before moving to the browser thread.
jint SetEntry(JNIEnv* j, jobject self, jstring name, uint16_t type, const std::vector<uint8_t>& bytes) {
  HREG reg = HandleOf(j, self, false);
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!reg || !present) return REGERR_PARAM;
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  RegKey key = KeyOf(j, self);
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] {
    // Strings are passed without a length, so their bytes must hold the closing zero; the other
    // types go with their exact size.
    st = type == REGTYPE_ENTRY_STRING_UTF
             ? REG_SetEntryString(reg, key, n.c_str(), reinterpret_cast<const char*>(bytes.data()))
             : REG_SetEntry(reg, key, n.c_str(), type, bytes.data(), static_cast<uint32_t>(bytes.size()));
  });
  return st;
}

jint JNICALL NodeSetString(JNIEnv* j, jobject self, jstring name, jstring value) {
  bool present = false;
  std::string v = Text(j, value, &present);
  if (!present) return REGERR_PARAM;
  // The + 1 takes in the closing zero: "abc" gives 4 bytes, and an empty text 1.
  return SetEntry(j, self, name, REGTYPE_ENTRY_STRING_UTF, std::vector<uint8_t>(v.c_str(), v.c_str() + v.size() + 1));
}

jint JNICALL NodeSetInts(JNIEnv* j, jobject self, jstring name, jintArray value) {
  if (!value) return REGERR_PARAM;
  jsize n = j->GetArrayLength(value);
  std::vector<jint> ints(static_cast<size_t>(n));
  j->GetIntArrayRegion(value, 0, n, ints.data());
  // 0x01020304 becomes 04 03 02 01. Shifting gives this order whatever the machine's own is, and
  // NodeGetEntry puts it together again the same way.
  std::vector<uint8_t> bytes;
  // Four bytes an element, little-endian as the file stores them.
  for (jint v : ints)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
  return SetEntry(j, self, name, REGTYPE_ENTRY_INT32_ARRAY, bytes);
}

jint JNICALL NodeSetBytes(JNIEnv* j, jobject self, jstring name, jbyteArray value) {
  if (!value) return REGERR_PARAM;
  jsize n = j->GetArrayLength(value);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  j->GetByteArrayRegion(value, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  return SetEntry(j, self, name, REGTYPE_ENTRY_BYTES, bytes);
}

jint JNICALL NodeSetFile(JNIEnv* j, jobject self, jstring name, jstring path) {
  bool present = false;
  std::string p = Text(j, path, &present);
  if (!present) return REGERR_PARAM;
  // The path is stored with its closing zero, which counts in the entry's size; NodeGetEntry cuts
  // it off again.
  return SetEntry(j, self, name, REGTYPE_ENTRY_FILE, std::vector<uint8_t>(p.c_str(), p.c_str() + p.size() + 1));
}

jint JNICALL NodeDeleteEntry(JNIEnv* j, jobject self, jstring name) {
  HREG reg = HandleOf(j, self, false);
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!reg || !present) return REGERR_PARAM;
  if (!CallerIsInstaller(j)) return REGERR_READONLY;
  RegKey key = KeyOf(j, self);
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = REG_DeleteEntry(reg, key, n.c_str()); });
  return st;
}

jint JNICALL NodeEntryType(JNIEnv* j, jobject self, jstring name) {
  HREG reg = HandleOf(j, self, false);
  bool present = false;
  std::string n = Text(j, name, &present);
  // Types and errors share one int: an error comes back negated, so Java can tell it from a type.
  if (!reg || !present) return -REGERR_PARAM;
  RegKey key = KeyOf(j, self);
  RegEntryInfo info{sizeof(RegEntryInfo), 0, 0};
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = REG_GetEntryInfo(reg, key, n.c_str(), &info); });
  return st == REGERR_OK ? info.entryType : -st;
}

jobject JNICALL NodeGetEntry(JNIEnv* j, jobject self, jstring name) {
  HREG reg = HandleOf(j, self, false);
  bool present = false;
  std::string n = Text(j, name, &present);
  if (!reg || !present) return nullptr;
  RegKey key = KeyOf(j, self);
  RegEntryInfo info{sizeof(RegEntryInfo), 0, 0};
  std::vector<uint8_t> bytes;
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] {
    // Size and value are read in one browser call, so no other work on that thread can change the
    // entry in between.
    st = REG_GetEntryInfo(reg, key, n.c_str(), &info);
    if (st != REGERR_OK) return;
    bytes.resize(info.valueLength);
    uint32_t length = info.valueLength;
    st = REG_GetEntry(reg, key, n.c_str(), bytes.data(), &length);
    // Cut to the length that the read reported, so no filler bytes reach Java.
    bytes.resize(length);
  });
  if (st != REGERR_OK) return nullptr;
  if (info.entryType == REGTYPE_ENTRY_STRING_UTF || info.entryType == REGTYPE_ENTRY_FILE) {
    std::string text(bytes.begin(), bytes.end());
    // Cuts off the closing zero that the setters stored. A value without one is taken whole.
    size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return JavaText(j, text);
  }
  if (info.entryType == REGTYPE_ENTRY_INT32_ARRAY) {
    // Bytes left over after the last full group of four are dropped: 10 bytes give 2 numbers.
    jsize count = static_cast<jsize>(bytes.size() / 4);
    jintArray out = j->NewIntArray(count);
    for (jsize i = 0; out && i < count; ++i) {
      const uint8_t* p = bytes.data() + 4 * i;
      // The bytes are widened to unsigned before shifting, so that a top byte of 0x80 or more does
      // not shift into the sign of an int.
      jint v = static_cast<jint>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
      j->SetIntArrayRegion(out, i, 1, &v);
    }
    return out;
  }
  // A type not handled above is returned as its raw bytes.
  jbyteArray out = j->NewByteArray(static_cast<jsize>(bytes.size()));
  if (out)
    j->SetByteArrayRegion(out, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  return out;
}

// The enumerators keep the registry's walk state; a step that does not
// advance leaves it where it was.
jstring Step(JNIEnv* j, jobject self, bool advance,
             const std::function<RegStatus(RegEnumState*, char*, uint32_t)>& next) {
  // Shared by the three enumerators: the position lives in the Java object's "state" field, and
  // "next" makes one step of the kind wanted. The end of the walk and an error both give null.
  jfieldID f = IntField(j, self, "state");
  if (!f) return nullptr;
  RegEnumState state = static_cast<RegEnumState>(j->GetIntField(self, f));
  char buffer[2048] = "";
  RegStatus st = REGERR_FAIL;
  OnBrowser([&] { st = next(&state, buffer, sizeof buffer); });
  if (st != REGERR_OK) return nullptr;
  // Without advancing, the new position is thrown away and the next call gives the same name
  // again, which lets Java look ahead.
  if (advance) j->SetIntField(self, f, static_cast<jint>(state));
  return JavaText(j, buffer);
}

jstring JNICALL KeysNext(JNIEnv* j, jobject self, jboolean advance) {
  HREG reg = HandleOf(j, self, false);
  if (!reg) return nullptr;
  RegKey key = KeyOf(j, self);
  jfieldID styleField = IntField(j, self, "style");
  // An enumerator without a "style" field walks with style 0.
  int style = styleField ? j->GetIntField(self, styleField) : 0;
  return Step(j, self, advance, [&](RegEnumState* state, char* buffer, uint32_t size) {
    return REG_EnumSubkeys(reg, key, state, buffer, size, style);
  });
}

jstring JNICALL EntriesNext(JNIEnv* j, jobject self, jboolean advance) {
  HREG reg = HandleOf(j, self, false);
  if (!reg) return nullptr;
  RegKey key = KeyOf(j, self);
  return Step(j, self, advance, [&](RegEnumState* state, char* buffer, uint32_t size) {
    // The call fills in the entry's details, but just the name goes back to Java.
    RegEntryInfo info{sizeof(RegEntryInfo), 0, 0};
    return REG_EnumEntries(reg, key, state, buffer, size, &info);
  });
}

jstring JNICALL VersionsNext(JNIEnv* j, jobject self) {
  std::string path = StringField(j, self, "path");
  // It moves on at each successful call and has no look-ahead. The registry is reached by path, so
  // no handle is needed.
  return Step(j, self, true, [&](RegEnumState* state, char* buffer, uint32_t size) {
    return QR_Enum(path.c_str(), state, buffer, size);
  });
}

// ---- JarTool ----------------------------------------------------------------------------

jstring JNICALL ListCerts(JNIEnv* j, jclass) { return j->NewStringUTF(""); }

jint JNICALL ValidateArchive(JNIEnv* j, jclass, jstring path) {
  bool present = false;
  std::string p = Text(j, path, &present);
  if (!present) return -1;
  int rc = 0;
  OnBrowser([&] {
    SignedArchive* a = nullptr;
    rc = SARC_OpenVerify(0, p.c_str(), nullptr, &a);
    // The archive is opened just for the check, so it is closed at once and does not enter the
    // table.
    if (a) SARC_CloseVerified(a);
  });
  // Only the low byte is returned: 0 stays 0 and -1 becomes 255.
  return rc & 0xff;
}

// The 512-byte state array holds the flattened context itself.
constexpr jsize kStateBytes = 512;

// Two numbers mean SHA-1 here, 2 and the library's own constant; 1 means MD5. The helpers below
// treat what is not SHA-1 as MD5, so the natives test KnownKind first.
bool Sha1Kind(int kind) { return kind == 2 || kind == SHASH_SHA1; }
bool KnownKind(int kind) { return kind == 1 || Sha1Kind(kind); }

jbyteArray StateArray(JNIEnv* j, const std::vector<uint8_t>& flat) {
  // A new array each time: the state that Java passed in is not altered, so an earlier one can be
  // continued again.
  jbyteArray out = j->NewByteArray(kStateBytes);
  if (out) j->SetByteArrayRegion(out, 0, static_cast<jsize>(flat.size()), reinterpret_cast<const jbyte*>(flat.data()));
  return out;
}

std::vector<uint8_t> Flatten(int kind, void* cx) {
  // The flatten calls are not told the buffer's size, so kStateBytes must stay large enough for
  // either context.
  std::vector<uint8_t> flat(kStateBytes, 0);
  if (Sha1Kind(kind)) SCRY_Sha1Flatten(static_cast<SSha1Context*>(cx), flat.data());
  else SCRY_Md5Flatten(static_cast<SMd5Context*>(cx), flat.data());
  return flat;
}

void* Resurrect(JNIEnv* j, int kind, jbyteArray state) {
  // Resurrecting takes a bare pointer, so an array of another length is refused before it is read.
  // The caller must Destroy the returned context.
  if (!state || j->GetArrayLength(state) != kStateBytes) return nullptr;
  std::vector<uint8_t> flat(kStateBytes);
  j->GetByteArrayRegion(state, 0, kStateBytes, reinterpret_cast<jbyte*>(flat.data()));
  if (Sha1Kind(kind)) return SCRY_Sha1Resurrect(flat.data());
  return SCRY_Md5Resurrect(flat.data());
}

// The pointer has lost its type, so the kind must be the one the context was made with.
void Destroy(int kind, void* cx) {
  if (Sha1Kind(kind)) SCRY_Sha1DestroyContext(static_cast<SSha1Context*>(cx), 1);
  else SCRY_Md5DestroyContext(static_cast<SMd5Context*>(cx), 1);
}

// Hashing goes NewHash, then Hash for each piece of data, then EndHash, always with the same kind.
// Between calls the context lives in the Java array alone, so an abandoned hash leaves no native
// memory behind.
jbyteArray JNICALL NewHash(JNIEnv* j, jclass, jint kind) {
  if (!KnownKind(kind)) return nullptr;
  void* cx = nullptr;
  if (Sha1Kind(kind)) {
    SSha1Context* s = SCRY_Sha1NewContext();
    if (s) SCRY_Sha1Begin(s);
    cx = s;
  } else {
    SMd5Context* m = SCRY_Md5NewContext();
    if (m) SCRY_Md5Begin(m);
    cx = m;
  }
  if (!cx) return nullptr;
  std::vector<uint8_t> flat = Flatten(kind, cx);
  // The context has served its purpose once flattened; Java gets the copy.
  Destroy(kind, cx);
  return StateArray(j, flat);
}

jbyteArray JNICALL Hash(JNIEnv* j, jclass, jint kind, jbyteArray state, jbyteArray data) {
  if (!KnownKind(kind) || !data) return nullptr;
  // A null or wrongly sized state gives null here, and nothing has been allocated yet that would
  // need freeing.
  void* cx = Resurrect(j, kind, state);
  if (!cx) return nullptr;
  jsize n = j->GetArrayLength(data);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  j->GetByteArrayRegion(data, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  if (Sha1Kind(kind)) SCRY_Sha1Update(static_cast<SSha1Context*>(cx), bytes.data(), static_cast<uint32_t>(n));
  else SCRY_Md5Update(static_cast<SMd5Context*>(cx), bytes.data(), static_cast<uint32_t>(n));
  std::vector<uint8_t> flat = Flatten(kind, cx);
  Destroy(kind, cx);
  return StateArray(j, flat);
}

jstring JNICALL EndHash(JNIEnv* j, jclass, jint kind, jbyteArray state) {
  if (!KnownKind(kind)) return nullptr;
  void* cx = Resurrect(j, kind, state);
  if (!cx) return nullptr;
  // 20 bytes hold either digest, SHA-1's 20 or MD5's 16; length says how many were written.
  uint8_t digest[20];
  uint32_t length = 0;
  if (Sha1Kind(kind)) SCRY_Sha1End(static_cast<SSha1Context*>(cx), digest, &length, sizeof digest);
  else SCRY_Md5End(static_cast<SMd5Context*>(cx), digest, &length, sizeof digest);
  Destroy(kind, cx);
  std::string text;
  // Three bytes become four characters. A SHA-1 digest takes six full groups and one of two bytes,
  // 28 characters; an MD5 digest takes five and one of a single byte, 24.
  for (uint32_t at = 0; at < length; at += 3) {
    char group[4];
    XP_Base64EncodeGroup(digest + at, length - at < 3 ? length - at : 3, group);
    // The group has no closing zero, so its length must be given.
    text.append(group, 4);
  }
  return JavaText(j, text);
}

jint JNICALL SignArchive(JNIEnv*, jclass, jstring a, jstring b, jstring c, jstring d) {
  if (!a || !b || !c || !d) return -1;
  // The low byte of the code, as ValidateArchive returns it: 45.
  return -7891 & 0xff;
}

// The cast drops the function's type, so the compiler cannot check it against the Java signature
// beside it in the table. A mismatch shows only at run time, so change the two together.
void* Fn(auto f) { return reinterpret_cast<void*>(f); }

struct Binding {
  // The class name with slashes, as FindClass wants it.
  const char* cls;
  std::vector<JNINativeMethod> methods;
};

}  // namespace

bool swi_BindNatives(JNIEnv_* j) {
  const char* S = "Ljava/lang/String;";
  // Spells out S as the String type: "(SI)Z" becomes "(Ljava/lang/String;I)Z". It replaces each
  // capital S, so a signature with one in a class name, such as JSObject, has to be written in
  // full and passed without this helper.
  auto sig = [&](std::string pattern) {
    std::string out;
    for (char c : pattern) out += c == 'S' ? std::string(S) : std::string(1, c);
    return out;
  };
  // Signatures are kept alive by this table for the calls below.
  std::vector<std::string> keep;
  auto M = [&](const char* name, const std::string& signature, void* fn) {
    keep.push_back(signature);
    // The method record points at the kept string and does not copy it, so "keep" must outlive the
    // registration below.
    return JNINativeMethod{const_cast<char*>(name), const_cast<char*>(keep.back().c_str()), fn};
  };
  // The pointers taken from "keep" hold only while it does not grow past this size, since growing
  // moves the strings. Raise the number if the table ever comes to more than 128 methods.
  keep.reserve(128);
  std::vector<Binding> bindings = {
      {"corvanis/softupdate/Trigger",
       {M("UpdateEnabled", "()Z", Fn(UpdateEnabled)), M("StartSoftwareUpdate", sig("(SI)Z"), Fn(StartSoftwareUpdate))}},
      {"corvanis/softupdate/SoftwareUpdate",
       {M("VerifyJSObject", "(Lcorvanis/javascript/JSObject;)V", Fn(VerifyJSObject)),
        M("OpenJARFile", "()V", Fn(OpenJARFile)), M("CloseJARFile", "()V", Fn(CloseJARFile)),
        M("NativeExtractJARFile", sig("(SS)S"), Fn(ExtractJARFile)),
        M("getCertificates", sig("(IS)[Ljava/lang/Object;"), Fn(GetCertificates)),
        M("NativeGestalt", sig("(S)V"), Fn(Gestalt)), M("ExtractDirEntries", sig("(S)[S"), Fn(ExtractDirEntries)),
        M("NativeDiskSpaceAvailable", sig("(S)J"), Fn(DiskSpace)),
        M("NativeMakeDirectory", sig("(S)I"), Fn(MakeDirectory)),
        M("NativeFileURLToNative", sig("(S)S"), Fn(FileURLToNative)),
        M("NativeProfileName", sig("()S"), Fn(NativeProfileName)),
        M("NativeOpenProgDlg", sig("(S)I"), Fn(OpenProgress)), M("NativeCloseProgDlg", "()V", Fn(NoProgress)),
        M("NativeSetProgDlgItem", sig("(S)V"), Fn(NoProgressText)),
        M("NativeSetProgDlgRange", "(I)V", Fn(NoProgressNumber)),
        M("NativeSetProgDlgThermo", "(I)V", Fn(NoProgressNumber)), M("UserWantsConfirm", "()Z", Fn(UserWantsConfirm))}},
      {"corvanis/softupdate/FolderSpec",
       {M("NativeGetDirectoryPath", sig("(S)S"), Fn(GetDirectoryPath)),
        M("GetNativePath", sig("(S)S"), Fn(GetNativePath)),
        M("NativePickDefaultDirectory", sig("()S"), Fn(PickDefaultDirectory)),
        M("NativeIsJavaDir", "()Z", Fn(IsJavaDir))}},
      {"corvanis/softupdate/InstallObject", {M("NativeDoesFileExist", sig("(S)I"), Fn(DoesFileExist))}},
      {"corvanis/softupdate/InstallFile",
       {M("NativeComplete", "()I", Fn(FileComplete)), M("NativeAbort", "()V", Fn(DeleteTemp)),
        M("AddToClasspath", sig("(S)V"), Fn(AddToClasspath))}},
      {"corvanis/softupdate/InstallExecute",
       {M("NativeComplete", "()V", Fn(ExecuteComplete)), M("NativeAbort", "()V", Fn(DeleteTemp))}},
      {"corvanis/softupdate/InstallDelete",
       {M("NativeCheckFileStatus", "()I", Fn(DeleteStatus)), M("NativeComplete", "()I", Fn(DeleteComplete))}},
      {"corvanis/softupdate/InstallPatch",
       {M("NativePatch", sig("(SS)S"), Fn(PatchFile)), M("NativeReplace", sig("(SS)I"), Fn(PatchReplace)),
        M("NativeDeleteFile", sig("(S)V"), Fn(PatchDeleteFile))}},
      {"corvanis/softupdate/UninstallObject", {M("NativeComplete", sig("(S)I"), Fn(UninstallComplete))}},
      {"corvanis/softupdate/VersionRegistry",
       {M("componentPath", sig("(S)S"), Fn(ComponentPath)), M("getDefaultDirectory", sig("(S)S"), Fn(DefaultDirectory)),
        M("setDefaultDirectory", sig("(SS)I"), Fn(SetDefaultDirectory)),
        M("componentVersion", sig("(S)Lcorvanis/softupdate/VersionInfo;"), Fn(ComponentVersion)),
        M("installComponent", sig("(SSLcorvanis/softupdate/VersionInfo;)I"), Fn(InstallComponent)),
        M("deleteComponent", sig("(S)I"), Fn(DeleteComponent)),
        M("validateComponent", sig("(S)I"), Fn(ByName<QR_VerifyComponentFile>)),
        M("inRegistry", sig("(S)I"), Fn(ByName<QR_InRegistry>)), M("close", "()I", Fn(CloseRegistry)),
        M("setRefCount", sig("(SI)I"), Fn(SetRefCount)),
        M("getRefCount", sig("(S)Ljava/lang/Integer;"), Fn(GetRefCount)),
        M("uninstallCreateNode", sig("(SS)I"), Fn(UninstallCreateNode)),
        M("getUninstallUserName", sig("(S)S"), Fn(UninstallUserName)),
        M("uninstallAddFileToList", sig("(SS)I"), Fn(NameAndFile<QR_UninstallAddFileToList, true>)),
        M("uninstallFileExistsInList", sig("(SS)I"), Fn(NameAndFile<QR_UninstallFileExistsInList, false>))}},
      {"corvanis/softupdate/Registry",
       {M("nOpen", "()I", Fn(RegOpen)), M("nClose", "()I", Fn(RegClose)), M("nAddKey", sig("(IS)I"), Fn(RegAddKey)),
        M("nDeleteKey", sig("(IS)I"), Fn(RegDeleteKey)),
        M("nGetKey", sig("(ISS)Lcorvanis/softupdate/RegistryNode;"), Fn(RegGetKey)),
        M("nUserName", sig("()S"), Fn(RegUserName))}},
      {"corvanis/softupdate/RegistryNode",
       {M("nDeleteEntry", sig("(S)I"), Fn(NodeDeleteEntry)), M("setEntryS", sig("(SS)I"), Fn(NodeSetString)),
        M("setEntryI", sig("(S[I)I"), Fn(NodeSetInts)), M("setEntryB", sig("(S[B)I"), Fn(NodeSetBytes)),
        M("setEntryF", sig("(SS)I"), Fn(NodeSetFile)), M("nGetEntryType", sig("(S)I"), Fn(NodeEntryType)),
        M("nGetEntry", sig("(S)Ljava/lang/Object;"), Fn(NodeGetEntry))}},
      {"corvanis/softupdate/RegKeyEnumerator", {M("regNext", sig("(Z)S"), Fn(KeysNext))}},
      {"corvanis/softupdate/RegEntryEnumerator", {M("regNext", sig("(Z)S"), Fn(EntriesNext))}},
      {"corvanis/softupdate/VerRegEnumerator", {M("regNext", sig("()S"), Fn(VersionsNext))}},
      {"corvanis/softupdate/JarTool",
       {M("nativeListCerts", sig("()S"), Fn(ListCerts)), M("nativeValidateArchive", sig("(S)I"), Fn(ValidateArchive)),
        M("nativeNewHash", "(I)[B", Fn(NewHash)), M("nativeHash", "(I[B[B)[B", Fn(Hash)),
        M("nativeEndHash", sig("(I[B)S"), Fn(EndHash)), M("nativeSignArchive", sig("(SSSS)I"), Fn(SignArchive))}},
  };
  // The first class that is missing or does not accept its methods ends the binding with false;
  // classes bound before it stay bound. The error is cleared so that the caller can go on using
  // Java.
  for (Binding& b : bindings) {
    jclass c = j->FindClass(b.cls);
    if (!c || j->RegisterNatives(c, b.methods.data(), static_cast<jint>(b.methods.size())) != 0) {
      j->ExceptionClear();
      return false;
    }
  }
  return true;
}

namespace {
bool BindOnJava(JRIEnv* env) { return swi_BindNatives(static_cast<JNIEnv*>(jri_JNIEnv(env))); }
}  // namespace

// Works on the Java thread, from the newest installer to the oldest, until the list is empty.
void swi_CloseOpenInstallers() {
  auto close = [](JRIEnv* env, void*) {
    auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
    for (;;) {
      jobject installer = nullptr;
      {
        std::lock_guard<std::mutex> hold(g_openLock);
        if (g_openInstallers.empty()) return;
        // The local reference keeps the object usable after the lock is released. The lock must be
        // free before CloseJARFile, which takes it itself; std::mutex may not be locked twice by
        // one thread.
        installer = j->NewLocalRef(g_openInstallers.back());
      }
      // Drops it from the list (or a stale entry when the object is gone).
      if (installer) {
        // Closes the archive and also takes the entry off the list, which is what brings the loop
        // to its end.
        CloseJARFile(j, installer);
        j->DeleteLocalRef(installer);
      }
      std::lock_guard<std::mutex> hold(g_openLock);
      if (!installer && !g_openInstallers.empty()) {
        j->DeleteGlobalRef(g_openInstallers.back());
        g_openInstallers.pop_back();
      }
    }
  };
  BJ_RunOnJava(close, nullptr);
}

// Hands the binding over to the Java integration, which does it on its own; SWI_EnsureNatives
// binds at once.
bool SWI_RegisterNatives() { return BJ_AddNativeBinder(BindOnJava); }

bool SWI_EnsureNatives() {
  SWI_RegisterNatives();
  if (BJ_StartJava() != BJ_JAVA_RUNNING) return false;
  // Stays false unless the binding ran and succeeded, so the result covers both a call that did
  // not run and a class that failed.
  bool bound = false;
  auto bind = [](JRIEnv* env, void* arg) { *static_cast<bool*>(arg) = BindOnJava(env); };
  return BJ_RunOnJava(bind, &bound) && bound;
}
