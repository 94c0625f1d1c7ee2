// Java's system properties: the table of names and values in the order they
// are put, the locale's language and region by the alias tables, and which
// names reach the machine as options.
#include "java/bjprops.h"

#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <ctime>

#include "runtime/rtsystem.h"

namespace {

struct BJ_LocaleAlias {
  const char* alias;
  const char* code;
};
#include "java/bjlocale_table.inc"

// Compares exactly and returns the first match, or null when no row has the alias. Callers pass
// lowercased text, so a table alias with a capital letter would never be found.
template <size_t N>
const char* Lookup(const BJ_LocaleAlias (&table)[N], const std::string& alias) {
  for (const BJ_LocaleAlias& a : table)
    if (alias == a.alias) return a.code;
  return nullptr;
}

}  // namespace

// Splits the name at its first underscore and looks each half up by itself. "fr_CA.ISO8859-1" is
// lowercased, then "fr" is sought among the languages and "ca" among the regions. A null or empty
// name gives "en" and no region.
void BJ_LocaleLanguageRegion(const char* locale, std::string* language, std::string* region) {
  *language = "en";
  region->clear();
  if (!locale || !*locale) return;
  std::string name(locale);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t underscore = name.find('_');
  std::string lang = name.substr(0, underscore);
  // A row with an empty code counts as no match, so the language stays "en". The region is still
  // looked up after that.
  if (const char* code = Lookup(kLanguageAliases, lang); code && *code) *language = code;
  if (underscore == std::string::npos) return;
  std::string alias = name.substr(underscore + 1);
  // Cuts the character set off the region; without a dot, find gives npos and substr keeps the
  // whole text.
  alias = alias.substr(0, alias.find('.'));
  if (alias.empty()) return;
  if (const char* code = Lookup(kRegionAliases, alias); code && *code) *region = code;
}

// Entries are only appended, so a name that also comes in through in.extra ends up in the table
// twice, the extra one later.
BJ_Properties BJ_SystemProperties(const BJ_PropertyInputs& in) {
  BJ_Properties p;
  auto put = [&p](const char* name, std::string value) { p.emplace_back(name, std::move(value)); };
  put("java.version", "1.1.5");
  put("java.vendor", "Corvanis Project");
  put("java.vendor.url", "http://corvanis.invalid/");
  put("java.class.version", "45.3");
  put("java.class.path", in.classPath);
  put("os.name", in.osName);
  put("os.version", in.osVersion);
  put("os.arch", in.osArch);
  put("java.compiler", "jit");
  put("java.debugger", in.envDebugger ? in.envDebugger : "vcafe -corvanis");
  put("java.debug.agent", in.envDebugAgent ? in.envDebugAgent : "symantec/tools/debug/Agent");
  put("file.separator", "/");
  put("path.separator", ":");
  put("line.separator", "\n");
  put("awt.font.symbol", "ZapfDingbats");
  // Only a null envUser falls through to "?"; a variable set to empty text is used as it is.
  put("user.name", !in.userName.empty() ? in.userName : in.envUser ? in.envUser : "?");
  put("user.home", !in.userHome.empty() ? in.userHome : in.envHome ? in.envHome : "/");
  put("user.dir", in.userDir);
  std::string language, region;
  BJ_LocaleLanguageRegion(in.lcCtype, &language, &region);
  if (in.lcCtype) put("user.lc_ctype", in.lcCtype);
  put("user.language", language);
  if (!region.empty()) put("user.region", region);
  // The locale's encoding needs all three: a locale, a known encoding and a non-empty Java name
  // for it. Otherwise it is "8859_1".
  put("file.encoding", in.lcCtype && in.encodingKnown && !in.javaEncoding.empty() ? in.javaEncoding : "8859_1");
  put("file.encoding.pkg", "sun.io");
  put("user.timezone", in.timeZone);
  put("awt.toolkit", "sun.awt.motif.MToolkit");
  put("awt.hosttoolkit", "sun.awt.motif.MAppletHostToolkit");
  put("awt.appletWarning", "Java Applet Window");
  put("awt.imagefetchers", "4");
  put("console.bufferlength", "32768");
  if (in.envProgramHome) put("vellumo.home", in.envProgramHome);
  if (in.envFontPropertyPath) put("java.font.property.path", in.envFontPropertyPath);
  for (const auto& [name, value] : in.extra) p.emplace_back(name, value);
  return p;
}

bool BJ_PropertyIsOption(const std::string& name) {
  // Java 17 decides its version, vendor, class format, system, separators,
  // working directory, encoding and window toolkit itself; those names as
  // options would lie to it or break it.
  static const char* const kTaken[] = {
      "java.debugger",     "java.debug.agent",       "awt.font.symbol",   "user.name",
      "user.home",         "user.lc_ctype",          "user.language",     "user.region",
      "file.encoding.pkg", "awt.appletWarning",      "awt.imagefetchers", "console.bufferlength",
      "vellumo.home",      "java.font.property.path"};
  for (const char* t : kTaken)
    if (name == t) return true;
  // Searching from position 0 makes this a prefix test: "corvanis.x" passes, "my.corvanis.x" does
  // not.
  return name.rfind("corvanis.", 0) == 0;
}

BJ_PropertyInputs BJ_CurrentPropertyInputs(const std::string& classPath, const std::string& userName,
                                           const std::string& userHome) {
  BJ_PropertyInputs in;
  in.classPath = classPath;
  char buffer[513];
  // Each call overwrites the shared buffer, so the text is copied out at once. A reported length
  // of 513 or more is cut to 512.
  auto info = [&buffer](int kind) {
    size_t n = PR_SystemInfo(kind, buffer, 513);
    return std::string(buffer, n < 513 ? n : 512);
  };
  in.osName = info(RT_SI_SYSNAME);
  in.osVersion = info(RT_SI_RELEASE);
  in.osArch = info(RT_SI_ARCHITECTURE);
  in.userName = userName;
  in.userHome = userHome;
  // When the path and its terminator don't fit in 512 bytes, getcwd returns null and userDir keeps
  // its initial value.
  if (getcwd(buffer, 512)) in.userDir = buffer;
  // The C library's character-type locale from the environment; "C" and
  // "POSIX" name no locale.
  const char* ctype = std::setlocale(LC_CTYPE, "");
  // Static because in.lcCtype points into it after the return; the copy also outlasts later
  // setlocale calls. Another call here that finds a named locale rewrites the text behind earlier
  // results.
  static std::string ctypeName;
  if (ctype && std::strcmp(ctype, "C") != 0 && std::strcmp(ctype, "POSIX") != 0) {
    ctypeName = ctype;
    in.lcCtype = ctypeName.c_str();
  }
  // Must come before tzname is read, since it fills that array from the environment. Entry 0 is
  // the standard-time abbreviation, even during daylight saving.
  tzset();
  in.timeZone = tzname[0] ? tzname[0] : "";
  in.envUser = PR_EnvGet("USER");
  in.envHome = PR_EnvGet("HOME");
  in.envDebugger = PR_EnvGet("CORVANIS_JAVA_DEBUGGER");
  in.envDebugAgent = PR_EnvGet("CORVANIS_JAVA_DEBUGAGENT");
  in.envProgramHome = PR_EnvGet("VELLUMO_HOME");
  in.envFontPropertyPath = PR_EnvGet("VELLUMO_JAVA_FONT_PROPERTY_PATH");
  return in;
}
