// Proxy auto-configuration.
//
// The fetched script is evaluated with the "ProxyConfig" object as its
// scope; that object's parent is a global made here with the standard
// classes and the built-in functions, never the preference global, so a
// script from the network cannot reach user_pref, lockPref, putenv or
// getenv. The saved copy of the last good script goes to a new file that is
// synced and renamed over the old one, readable by the user only.
//
// Failover: every distinct choice of any answer has a record. A failed
// choice is skipped until 30 minutes times its retries have passed; when
// nothing is usable the user may connect directly for 20 minutes times the
// overrides granted.
#include "net/netpac.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "net/netautoadmin.h"
#include "net/neterror.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/rtsystem.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"
#include "script/jsapi.h"

namespace {

// Finds the proxy for an address by running a fetched script, and keeps track of which proxies
// work. NET_LoadProxyAutoConfig starts the fetch, the converter's stream collects the text and
// Evaluate runs it; NET_PACLoadDone then takes up the load that was held back. After that
// NET_FindProxyForURL gets a list such as "PROXY a:8080; DIRECT" from the script, and
// NET_ChooseProxy picks an entry, treating the choice passed in as failed. They all share the one
// State behind S(), whose loading and loaded flags decide which calls are answered.
enum { kProxy = 2, kSocks = 3 };

// One choice, known by its kind and exact text, with its failure history. A time of zero means
// that the event is not on record.
struct ProxyRecord {
  int kind;
  std::string text;
  uint32_t address = 0;  // network order
  uint16_t port = 0;
  // Used for SOCKS only: once true, address and port are reused without another look-up.
  bool resolved = false;
  // Retries granted so far. Each one adds 30 minutes to the next wait, and a recovery does not set
  // the count back.
  int retries = 0;
  // Set only when a failed choice is tried again; its next failure puts it back to zero.
  time_t lastChosen = 0;
  time_t lastFailure = 0;
  // Zero while the choice is in good standing, which is what NET_ChooseProxy tests before using it
  // freely.
  time_t firstFailure = 0;
};

// The load that had to wait for the script, kept with everything needed to start it again or to
// end it through its exit routine.
struct HeldLoad {
  URLRecord* record = nullptr;
  OutputFormat format = 0;
  ViewContext* context = nullptr;
  NetExitRoutine exit = nullptr;
};

struct State {
  // Once false, NET_ChooseProxy no longer offers a direct connection of its own and SaveCopy
  // writes nothing. Only NET_ResetProxyAutoConfig sets it back.
  bool failoverAllowed = true;
  std::string scriptAddress;
  std::string scriptText;
  bool haveText = false;
  // True while a fetch is under way. The converter accepts a script only then, and NET_PACLoadDone
  // takes a value still true as a sign that no script arrived.
  bool loading = false;
  // Set when a script evaluates without error; without it or a central configuration, the script
  // is not asked for proxies.
  bool loaded = false;
  bool haveHeld = false;
  HeldLoad held;
  // End of the current period of direct connections; zero when none is in force.
  time_t directUntil = 0;
  int directOverrides = 0;
  std::vector<std::string> badKeywords;
  std::list<ProxyRecord> records;  // stable addresses: proxyHost points into them
  std::string lastName, lastAddress;
  std::string myAddress;
  // Set before the first attempt, so a failed look-up is remembered too and not repeated for every
  // call.
  bool myAddressTried = false;
  ScriptContext* cx = nullptr;
  ScriptValue global = SCRIPT_NULL;  // pinned
  ScriptValue config = SCRIPT_NULL;  // pinned
  time_t (*clock)() = nullptr;
};

State& S() {
  static State s;
  return s;
}

time_t Now() {
  State& s = S();
  // Retry waits and the script's date functions both read this clock, so one set through
  // NET_SetPACClock moves them together.
  return s.clock ? s.clock() : time(nullptr);
}

// ---- Messages -------------------------------------------------------------------

std::string Format(const char* text, const char* arg) {
  std::string out;
  // Only the first %s is replaced, by plain copying, so percent signs inside an address come
  // through unchanged. A null argument is shown as "-".
  const char* p = strstr(text, "%s");
  if (!p) return text;
  out.assign(text, p);
  out += arg ? arg : "-";
  out += p + 2;
  return out;
}

void Alert(ViewContext* cx, const char* text, const char* arg = nullptr) {
  FE_ShowAlert(cx, Format(text, arg).c_str());
}

bool Ask(ViewContext* cx, const char* text, const char* arg = nullptr) {
  // A context that cannot ask counts as the answer no.
  if (!cx || !cx->ops || !cx->ops->askConfirm) return false;
  return cx->ops->askConfirm(cx, Format(text, arg).c_str()) != 0;
}

// ---- The script objects --------------------------------------------------------

const ScriptClass kGlobalClass = {
    "ProxyConfigGlobal",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const ScriptClass kProxyConfigClass = {
    "ProxyConfig",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const ScriptClass kBindingsClass = {
    "bindings",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const ScriptPropertySpec kProxyConfigProperties[] = {
    {"secondary", 0, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"bindings", 1, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Fails for a missing argument and for any value that is not already a string; numbers are not
// converted.
bool StringArg(unsigned argc, ScriptValue* argv, unsigned i, std::string* out) {
  if (i >= argc || !js_IsString(argv[i])) return false;
  ScriptString* str = js_ValueToString(argv[i]);
  const char* bytes = js_StringBytes(str);
  if (!bytes) return false;
  // The copy stops at the first NUL or at the string's character count, whichever comes first.
  out->assign(bytes, strnlen(bytes, js_StringCharCount(str)));
  return true;
}

bool NumberArg(ScriptValue v, int* out) {
  if (js_IsInt(v)) {
    *out = js_ValueToInt(v);
    return true;
  }
  if (js_IsDouble(v)) {
    double d = js_ValueToDouble(v);
    // Tested before the cast, because converting an out-of-range double to int is undefined. NaN
    // fails the test as well, and 12.7 becomes 12.
    if (!(d > -1e9 && d < 1e9)) return false;
    *out = static_cast<int>(d);
    return true;
  }
  return false;
}

// Resolves a name to an IPv4 address in network order. The call waits for the look-up, which runs
// between raising and lowering the look-up guard, and the name is cut to 64 characters first.
bool Lookup(const std::string& name, uint32_t* address) {
  struct hostent entry;
  char buffer[2048];
  int err = 0;
  NET_RaiseLookupGuard();
  struct hostent* h = PR_HostByName(name.substr(0, 64).c_str(), &entry, buffer, sizeof buffer, &err);
  NET_LowerLookupGuard();
  if (!h || h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0]) return false;
  memcpy(address, h->h_addr_list[0], 4);
  return true;
}

bool DigitsAndDots(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

// The dotted form of a name, through the one-entry cache; empty on failure.
std::string Dotted(const std::string& name) {
  State& s = S();
  // Text made only of digits and dots is returned as it stands, without a look-up or a check that
  // it is a full address.
  if (DigitsAndDots(name)) return name;
  if (!s.lastName.empty() && name == s.lastName) return s.lastAddress;
  uint32_t a;
  if (!Lookup(name, &a)) return "";
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, text, sizeof text);
  // The key is cut exactly as Lookup cuts the name, so the cached address belongs to the text that
  // was really asked for. Failures are not cached.
  s.lastName = name.substr(0, 64);
  s.lastAddress = text;
  return text;
}

// Four bytes of a dotted text; fewer parts repeat the last one.
void DottedBytes(const std::string& text, unsigned char out[4]) {
  // "10.1" gives 10, 1, 1, 1, and an empty text gives four zeros.
  int parts = 0;
  size_t start = 0;
  unsigned char last = 0;
  // The test allows start to equal the size, so a trailing dot reads as one more part of 0: "10."
  // gives 10, 0, 0, 0.
  while (parts < 4 && start <= text.size()) {
    size_t dot = text.find('.', start);
    std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    last = static_cast<unsigned char>(atoi(part.c_str()));
    out[parts++] = last;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  while (parts < 4) out[parts++] = last;
}

bool ReturnString(ScriptContext* cx, const std::string& text, ScriptValue* rval) {
  // An empty text stands for "no result" and reaches the script as null. Returning false is kept
  // for a string that could not be made.
  if (text.empty()) {
    *rval = SCRIPT_NULL;
    return true;
  }
  ScriptString* str = js_NewCopiedString(cx, text.c_str());
  if (!str) return false;
  *rval = js_StringValue(str);
  return true;
}

bool IsPlainHostName(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string host;
  *rval = js_BoolValue(StringArg(argc, argv, 0, &host) && host.find('.') == std::string::npos);
  return true;
}

bool DnsDomainLevels(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string host;
  int n = 0;
  if (StringArg(argc, argv, 0, &host))
    for (char c : host) n += c == '.';
  *rval = js_IntValue(n);
  return true;
}

bool DnsDomainIs(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string host, domain;
  bool yes = StringArg(argc, argv, 0, &host) && StringArg(argc, argv, 1, &domain) && host.size() >= domain.size() &&
             strcasecmp(host.c_str() + host.size() - domain.size(), domain.c_str()) == 0;
  *rval = js_BoolValue(yes);
  return true;
}

bool LocalHostOrDomainIs(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string host, full;
  bool yes = false;
  if (StringArg(argc, argv, 0, &host) && StringArg(argc, argv, 1, &full)) {
    size_t dot = full.find('.');
    if (host.find('.') != std::string::npos || dot == std::string::npos)
      yes = strcasecmp(host.c_str(), full.c_str()) == 0;
    else yes = strncasecmp(host.c_str(), full.c_str(), dot) == 0;
  }
  *rval = js_BoolValue(yes);
  return true;
}

bool IsResolvable(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string host;
  uint32_t a;
  *rval = js_BoolValue(StringArg(argc, argv, 0, &host) && Lookup(host, &a));
  return true;
}

bool DnsResolve(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string host;
  *rval = SCRIPT_NULL;
  // An argument that is not a string leaves the result null but lets the script go on.
  if (!StringArg(argc, argv, 0, &host)) return true;
  return ReturnString(cx, Dotted(host), rval);
}

bool MyIpAddress(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  State& s = S();
  if (!s.myAddressTried) {
    s.myAddressTried = true;
    char name[100];
    if (gethostname(name, sizeof name) == 0) {
      // gethostname need not end a name that it had to cut, so the terminator is written here.
      name[sizeof name - 1] = 0;
      s.myAddress = Dotted(name);
    }
  }
  return ReturnString(cx, s.myAddress, rval);
}

bool IsInNet(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string host, pattern, mask;
  *rval = SCRIPT_FALSE;
  if (!StringArg(argc, argv, 0, &host) || !StringArg(argc, argv, 1, &pattern) || !StringArg(argc, argv, 2, &mask))
    return true;
  std::string dotted = Dotted(host);
  // A host that cannot be resolved is in no net.
  if (dotted.empty()) return true;
  unsigned char h[4], p[4], m[4];
  DottedBytes(dotted, h);
  DottedBytes(pattern, p);
  DottedBytes(mask, m);
  bool yes = true;
  for (int i = 0; i < 4; ++i) yes = yes && (h[i] & m[i]) == (p[i] & m[i]);
  *rval = js_BoolValue(yes);
  return true;
}

bool ShExpMatch(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string text, pattern;
  // The pattern is checked for validity before it is used, and XP_ShellMatch reports a match as 0.
  // The script reaches this function as regExpMatch too.
  bool yes = StringArg(argc, argv, 0, &text) && StringArg(argc, argv, 1, &pattern) &&
             XP_ShellPatternCheck(pattern.c_str()) != XP_SHEXP_INVALID &&
             XP_ShellMatch(text.c_str(), pattern.c_str(), true) == 0;
  *rval = js_BoolValue(yes);
  return true;
}

// The broken-down time now, in UTC when the last argument is "GMT" (which is
// then dropped).
struct tm Today(unsigned* argc, ScriptValue* argv) {
  bool gmt = false;
  if (*argc > 0) {
    std::string last;
    if (StringArg(*argc, argv, *argc - 1, &last) && strcasecmp(last.c_str(), "GMT") == 0) {
      gmt = true;
      // The caller's own count is lowered, so the range functions count only real values from here
      // on.
      --*argc;
    }
  }
  time_t now = Now();
  struct tm t;
  if (gmt) gmtime_r(&now, &t);
  else localtime_r(&now, &t);
  return t;
}

int IndexIn(const char* table, const std::string& word) {
  if (word.size() < 3) return -1;
  // The table is a run of three-letter names and the loop ends at its terminating NUL. Only three
  // letters are compared, ignoring case, so "Monday" finds MON at index 1.
  for (int i = 0; table[3 * i]; ++i)
    if (strncasecmp(table + 3 * i, word.c_str(), 3) == 0) return i;
  return -1;
}

bool WeekdayRange(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  struct tm t = Today(&argc, argv);
  *rval = SCRIPT_FALSE;
  std::string a, b;
  if (argc < 1 || !StringArg(argc, argv, 0, &a)) return true;
  int wd1 = IndexIn("SUNMONTUEWEDTHUFRISAT", a);
  if (wd1 < 0) return true;
  if (argc == 1) {
    *rval = js_BoolValue(t.tm_wday == wd1);
    return true;
  }
  if (!StringArg(argc, argv, 1, &b)) return true;
  int wd2 = IndexIn("SUNMONTUEWEDTHUFRISAT", b);
  if (wd2 < 0) return true;
  // A range whose end comes first wraps over the week's end: FRI to MON is 5 to 1, so days 5, 6, 0
  // and 1 match.
  int d = t.tm_wday;
  *rval = js_BoolValue(wd1 <= wd2 ? (d >= wd1 && d <= wd2) : (d >= wd1 || d <= wd2));
  return true;
}

// A date of which any part may be absent, marked by -1. Months count from 0 and years are written
// in full.
struct DatePart {
  int day = -1, month = -1, year = -1;
  int Count() const { return (day >= 0) + (month >= 0) + (year >= 0); }
};

// One value: 0 day, 1 month, 2 year; -1 unreadable.
int ReadDateValue(unsigned argc, ScriptValue* argv, unsigned i, DatePart* into) {
  std::string text;
  int n;
  if (StringArg(argc, argv, i, &text)) {
    int m = IndexIn("JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC", text);
    if (m < 0) return -1;
    into->month = m;
    return 1;
  }
  if (i < argc && NumberArg(argv[i], &n)) {
    // Numbers above 1900 are years and all others are days, so 1900 itself is read as a day.
    if (n > 1900) {
      into->year = n;
      return 2;
    }
    into->day = n;
    return 0;
  }
  return -1;
}

// Turns the parts present in kinds into one number that keeps dates in order. It is not a day
// count: each month takes 31 and each year 12 * 31 = 372. 10 FEB without a year gives 31 * 1 + 10
// = 41.
int DateNumber(const DatePart& p, const DatePart& kinds) {
  int n = 0;
  if (kinds.day >= 0) n += p.day;
  if (kinds.month >= 0) n += 31 * p.month;
  if (kinds.year >= 0) n += 372 * (p.year - 1900);
  return n;
}

bool DateRange(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  struct tm t = Today(&argc, argv);
  *rval = SCRIPT_FALSE;
  if (argc < 1 || argc > 6) return true;
  DatePart today;
  today.day = t.tm_mday;
  today.month = t.tm_mon;
  today.year = t.tm_year + 1900;
  int kinds[6];
  DatePart all;
  for (unsigned i = 0; i < argc; ++i) {
    DatePart one;
    kinds[i] = ReadDateValue(argc, argv, i, &one);
    // One unreadable value makes the whole call false.
    if (kinds[i] < 0) return true;
  }
  // One value, three values, or two of different kinds (15, "MAR") describe a single date. Two of
  // the same kind (1, 15) are a range.
  bool single = argc == 1 || argc == 3 || (argc == 2 && kinds[0] != kinds[1]);
  if (single) {
    for (unsigned i = 0; i < argc; ++i) ReadDateValue(argc, argv, i, &all);
    // Parts that were not given match any date.
    bool yes = (all.day < 0 || all.day == today.day) && (all.month < 0 || all.month == today.month) &&
               (all.year < 0 || all.year == today.year);
    *rval = js_BoolValue(yes);
    return true;
  }
  if (argc % 2) return true;
  DatePart first, second;
  // The first half of the values describes the start and the second half the end.
  unsigned half = argc / 2;
  for (unsigned i = 0; i < half; ++i) ReadDateValue(argc, argv, i, &first);
  for (unsigned i = half; i < argc; ++i) ReadDateValue(argc, argv, i, &second);
  if (first.Count() != second.Count()) return true;
  // All three numbers use the parts named by the start, so today is compared on the same scale.
  int from = DateNumber(first, first), to = DateNumber(second, first), now = DateNumber(today, first);
  // Without a year the range may wrap over the new year. DEC to FEB gives 341 to 31: January (0)
  // matches and March (62) does not. With a year, a reversed range matches nothing.
  bool yes = first.year < 0 && from > to ? (now >= from || now <= to) : (now >= from && now <= to);
  *rval = js_BoolValue(yes);
  return true;
}

// With four or six values the start and end are times of day, compared as
// such; an end before the start wraps past midnight.
bool TimeRange(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  struct tm t = Today(&argc, argv);
  *rval = SCRIPT_FALSE;
  int v[6];
  // Three and five values fit none of the forms. Today has already dropped a final "GMT", so (8,
  // 17, "GMT") counts as two.
  if (argc < 1 || argc > 6 || argc == 3 || argc == 5) return true;
  for (unsigned i = 0; i < argc; ++i)
    if (!NumberArg(argv[i], &v[i])) return true;
  bool yes = false;
  if (argc == 1) {
    yes = t.tm_hour == v[0];
  } else if (argc == 2) {
    // Whole hours are compared and both ends are included, so 9 to 17 holds from 9:00:00 to
    // 17:59:59.
    yes = t.tm_hour >= v[0] && t.tm_hour <= v[1];
  } else {
    int now = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    int from, to;
    if (argc == 4) {
      from = v[0] * 3600 + v[1] * 60;
      // The added 59 seconds include the whole last minute: 8:30 to 17:00 runs from 30600 to
      // 61259.
      to = v[2] * 3600 + v[3] * 60 + 59;
    } else {
      from = v[0] * 3600 + v[1] * 60 + v[2];
      to = v[3] * 3600 + v[4] * 60 + v[5];
    }
    yes = from <= to ? (now >= from && now <= to) : (now >= from || now <= to);
  }
  *rval = js_BoolValue(yes);
  return true;
}

// The functions a script can call, ended by a null row. They are added to the script's global and
// again to each ProxyConfig object.
const ScriptFunctionSpec kBuiltins[] = {
    {"isPlainHostName", IsPlainHostName, 1, 0, 0},
    {"dnsDomainLevels", DnsDomainLevels, 1, 0, 0},
    {"dnsDomainIs", DnsDomainIs, 2, 0, 0},
    {"localHostOrDomainIs", LocalHostOrDomainIs, 2, 0, 0},
    {"isResolvable", IsResolvable, 1, 0, 0},
    {"dnsResolve", DnsResolve, 1, 0, 0},
    {"myIpAddress", MyIpAddress, 0, 0, 0},
    {"isInNet", IsInNet, 3, 0, 0},
    {"shExpMatch", ShExpMatch, 2, 0, 0},
    {"regExpMatch", ShExpMatch, 2, 0, 0},
    {"weekdayRange", WeekdayRange, 3, 0, 0},
    {"dateRange", DateRange, 7, 0, 0},
    {"timeRange", TimeRange, 7, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

ScriptContext* Context() {
  ScriptContext* cx = nullptr;
  if (PREF_ConfigContext(&cx) != 1) return nullptr;
  return cx;
}

// The script's own global, made once per preference context.
ScriptObject* PACGlobal(ScriptContext* cx) {
  State& s = S();
  // The global is reused only for the context it was made in, since script objects cannot serve
  // another one.
  if (s.cx == cx && s.global != SCRIPT_NULL) return js_ValueToObject(s.global);
  if (s.cx && s.cx != cx) {
    // The preference context was replaced; its roots went with it.
    s.global = s.config = SCRIPT_NULL;
  }
  s.cx = cx;
  // Made while the context has no global, so that neither its parent nor
  // its standard classes' prototypes are the preference engine's.
  ScriptObject* prefGlobal = js_ContextGlobal(cx);
  js_SetContextGlobal(cx, nullptr);
  ScriptObject* g = js_CreateObject(cx, &kGlobalClass, nullptr, nullptr);
  bool made = g && js_InstallStandardClasses(cx, g);
  // Restored before the result is looked at, so a failure also leaves the preference engine with
  // its own global.
  js_SetContextGlobal(cx, prefGlobal);
  if (!made) return nullptr;
  s.global = js_ObjectValue(g);
  // The address of the State member is pinned, not the value, which works because the State lives
  // as long as the program.
  if (!js_PinRoot(cx, &s.global) || !js_AddFunctionTable(cx, g, kBuiltins)) {
    js_UnpinRoot(cx, &s.global);
    s.global = SCRIPT_NULL;
    return nullptr;
  }
  // Pinned while still null; each ProxyConfig object stored here later is then covered without
  // further calls.
  js_PinRoot(cx, &s.config);
  return g;
}

// While the script runs, the context's global is the script's own: what the
// engine finds through the context (prototypes of new objects, the last
// resort of name look-ups) is then the script's world too.
class ScriptWorld {
 public:
  // Saves the global it finds and puts the given one in its place until the object goes out of
  // scope. Callers keep that scope down to the evaluation itself.
  ScriptWorld(ScriptContext* cx, ScriptObject* global) : cx_(cx), saved_(js_ContextGlobal(cx)) {
    js_SetContextGlobal(cx, global);
  }
  ~ScriptWorld() { js_SetContextGlobal(cx_, saved_); }
  // A copy would put the saved global back a second time, possibly in the middle of another
  // evaluation.
  ScriptWorld(const ScriptWorld&) = delete;
  ScriptWorld& operator=(const ScriptWorld&) = delete;

 private:
  ScriptContext* cx_;
  ScriptObject* saved_;
};

// ---- The saved copy ----------------------------------------------------------------

std::string SavedCopyPath() {
  char* p = XP_FileTypePath(nullptr, XPFile_ProxyConfig);
  std::string path = p ? p : "";
  // The path is a new string from XP_FileTypePath. An empty result means there is no place for the
  // copy.
  free(p);
  return path;
}

// Writes the script just evaluated for use in a later session. A failure is silent and leaves the
// older copy in place, because only a complete new file is renamed over it.
void SaveCopy() {
  State& s = S();
  if (!s.failoverAllowed || s.scriptText.empty()) return;
  std::string path = SavedCopyPath();
  if (path.empty()) return;
  std::string temp = path + ".new";
  // O_EXCL refuses an existing file, so one left behind by an interrupted save has to go first.
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char* p = s.scriptText.data();
  size_t left = s.scriptText.size();
  bool ok = true;
  while (left && ok) {
    ssize_t w = write(fd, p, left);
    // A write broken off by a signal is repeated; any other failure, or a write of zero bytes,
    // ends the loop.
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) {
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  // The data is synced before the rename, so the new name is not put on a file whose contents may
  // not have reached the disk.
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even after a failed write; its own failure also spoils the
  // save.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

bool HaveSavedCopy() {
  std::string path = SavedCopyPath();
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ReadSavedCopy() {
  State& s = S();
  // The old text is dropped before anything can fail, so after a failed read haveText is false and
  // no stale script is evaluated.
  s.scriptText.clear();
  s.haveText = false;
  std::string path = SavedCopyPath();
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t n = st.st_size > 0 ? fread(text.data(), 1, text.size(), f) : 0;
  fclose(f);
  if (n < 1) return;
  // Cut to what was really read, in case the file became shorter after stat.
  text.resize(n);
  s.scriptText = text;
  s.haveText = true;
}

// ---- Evaluation ------------------------------------------------------------------

enum { kFresh = 0, kSaved = 1, kSavedAfterFailure = 2 };

// Runs the script text held in the State, or falls back to the saved copy. mode tells where the
// text came from: kFresh from the fetch, kSaved from the copy after an earlier pass,
// kSavedAfterFailure from the copy because the fetch failed. Switching to the saved copy inside
// the loop sets kSaved and starts another pass.
void Evaluate(ViewContext* context, int mode) {
  State& s = S();
  for (;;) {
    // A pass in mode kSaved follows an earlier one that has already made the ProxyConfig object,
    // so it is not made again.
    if (mode != kSaved) {
      s.loading = false;
      if (!NET_InitProxyConfigObject()) return;
    }
    if (s.haveText) {
      ScriptContext* cx = Context();
      ScriptValue result = SCRIPT_VOID;
      bool ok = false;
      // The stored objects are used only if they belong to the current preference context.
      if (cx && s.config != SCRIPT_NULL && s.cx == cx) {
        ScriptWorld world(cx, js_ValueToObject(s.global));
        // ProxyConfig is the scope, so the functions that the script defines land there, where
        // NET_FindProxyForURL calls them later.
        ok = js_EvalSourceBytes(cx, js_ValueToObject(s.config), s.scriptText.data(), s.scriptText.size(),
                                s.scriptAddress.c_str(), 0, &result);
      }
      if (ok) {
        s.loaded = true;
        // Only a freshly fetched script that ran without error replaces the saved copy.
        if (mode == kFresh) SaveCopy();
        return;
      }
      if (mode != kFresh) {
        Alert(context, "The backup proxy automatic configuration file had errors.\n\nNo proxies will be used.");
      } else if (!HaveSavedCopy()) {
        Alert(context, "The proxy automatic configuration file has errors:\n\n        %s\n\nNo proxies will be used.",
              s.scriptAddress.c_str());
      } else if (Ask(context,
                     "The automatic configuration file has errors:\n\n        %s\n\nUse the configuration from the "
                     "previous session instead?",
                     s.scriptAddress.c_str())) {
        ReadSavedCopy();
        mode = kSaved;
        continue;
      }
      s.loaded = false;
      return;
    }
    // From here on there was no text at all. With failover locked the saved copy is not offered
    // either.
    if (!s.failoverAllowed) {
      Alert(context,
            "No proxy automatic configuration file was received.\n\nCannot fail over to using no proxies since your "
            "autoconfig url\nis locked.\nSee your local system administrator for help.");
      s.loaded = false;
      return;
    }
    // After a failed fetch NET_PACLoadDone has already put the question, so it is not asked twice.
    if (mode != kSavedAfterFailure) {
      if (!HaveSavedCopy()) {
        Alert(context, "No proxy automatic configuration file was received.\n\nNo proxies will be used.");
        return;
      }
      if (!Ask(context,
               "The automatic configuration file is empty:\n\n    %s\n\nUse the configuration from the previous "
               "session instead?",
               s.scriptAddress.c_str())) {
        s.loaded = false;
        return;
      }
    }
    ReadSavedCopy();
    if (!s.haveText) {
      s.loaded = false;
      return;
    }
    mode = kSaved;
  }
}

// ---- The stream ------------------------------------------------------------------

struct LoaderData {
  ViewContext* context;
};

// The text is only collected in memory, so any amount is accepted.
unsigned LoaderReady(void*) { return static_cast<unsigned>(INT_MAX); }

int LoaderPut(void*, const char* bytes, int32_t length) {
  State& s = S();
  if (length > 0) s.scriptText.append(bytes, static_cast<size_t>(length));
  // A load that delivers no bytes leaves this false, and Evaluate then treats the script as
  // missing.
  s.haveText = !s.scriptText.empty();
  return 0;
}

// Evaluate clears loading for a fresh script, which tells NET_PACLoadDone that the outcome has
// been dealt with.
void LoaderComplete(void* data) {
  auto* d = static_cast<LoaderData*>(data);
  Evaluate(d->context, kFresh);
  delete d;
}

void LoaderAbort(void* data, int) {
  auto* d = static_cast<LoaderData*>(data);
  // Cleared so that NET_PACLoadDone does not report the same failure again. A script evaluated
  // earlier stays loaded.
  S().loading = false;
  Alert(d->context, "Automatic configuration load was cancelled.\n\nWe will default to the standard configuration.");
  delete d;
}

// The script's own record is released here; its outcome was handled by the
// pre-exit routine.
void ScriptLoadExit(URLRecord* record, int32_t, ViewContext*) { NET_ReleaseURLRecord(record); }

ProxyRecord* FindRecord(int kind, const std::string& text) {
  for (ProxyRecord& r : S().records)
    if (r.kind == kind && r.text == text) return &r;
  return nullptr;
}

// Gives out a record's choice; false when a SOCKS host cannot be resolved.
bool UseRecord(ProxyRecord* r, const char** proxyHost, uint32_t* socksAddress, uint16_t* socksPort) {
  if (r->kind == kProxy) {
    *proxyHost = r->text.c_str();
    return true;
  }
  // A SOCKS entry is "host" or "host:port", with 1080 as the default port. "s:1081" gives host s
  // and port 1081.
  if (!r->resolved) {
    std::string host = r->text;
    uint16_t port = 1080;
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
      port = static_cast<uint16_t>(atoi(host.c_str() + colon + 1));
      host.resize(colon);
    }
    uint32_t a = 0;
    if (!host.empty() && isdigit(static_cast<unsigned char>(host[0]))) {
      in_addr in;
      if (inet_aton(host.c_str(), &in) == 0) return false;
      a = in.s_addr;
    } else if (!Lookup(host, &a)) {
      return false;
    }
    r->address = a;
    r->port = port;
    // Set only after success, so a host that failed to resolve is looked up again next time.
    r->resolved = true;
  }
  *socksAddress = r->address;
  *socksPort = r->port;
  return true;
}

void GrantOverride(time_t now) {
  State& s = S();
  // The first override lasts 1200 seconds (20 minutes), the second 2400 and the third 3600.
  s.directUntil = now + 1200 * static_cast<time_t>(s.directOverrides + 1);
  s.directOverrides++;
}

}  // namespace

// Returns a new string that the caller frees, or null for a number outside 0 to 8. The position in
// the table is the method number.
char* NET_MethodName(int method) {
  static const char* const kNames[] = {"GET",   "POST", "HEAD",  "PUT",          "DELETE",
                                       "MKDIR", "MOVE", "INDEX", "GETPROPERTIES"};
  if (method < 0 || method > 8) return nullptr;
  return strdup(kNames[method]);
}

bool NET_InitProxyConfigObject() {
  State& s = S();
  ScriptContext* cx = Context();
  if (!cx) return false;
  ScriptObject* g = PACGlobal(cx);
  if (!g) return false;
  // A new object each time, so nothing that an earlier script defined on the old one remains in
  // the scope.
  ScriptObject* config = js_CreateObject(cx, &kProxyConfigClass, nullptr, g);
  if (!config) return false;
  // Stored in the pinned member before the calls below, which can allocate, so the collector
  // cannot take the object meanwhile.
  s.config = js_ObjectValue(config);
  if (!js_DefineByName(cx, g, "ProxyConfig", s.config, nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr) ||
      !js_AddPropertyTable(cx, config, kProxyConfigProperties) || !js_AddFunctionTable(cx, config, kBuiltins) ||
      !js_AddChildObject(cx, config, "bindings", &kBindingsClass, nullptr, SCRIPT_PROP_ENUMERATE)) {
    // A half-built object is given up; the null value makes the evaluation and the look-ups refuse
    // to run.
    s.config = SCRIPT_NULL;
    return false;
  }
  return true;
}

void NET_LockPACFailover() { S().failoverAllowed = false; }
bool NET_PACFailoverLocked() { return !S().failoverAllowed; }
// The pointer leads into the State and holds only until the script text changes.
const char* NET_PACText() { return S().haveText ? S().scriptText.c_str() : nullptr; }
void NET_SetPACClock(time_t (*clock)()) { S().clock = clock; }

void NET_ResetProxyAutoConfig() {
  State& s = S();
  // The script's world goes too: pinned, it would outlive the preference
  // context's close and be lost with everything it reaches.
  if (s.cx && s.cx == Context()) {
    js_UnpinRoot(s.cx, &s.global);
    js_UnpinRoot(s.cx, &s.config);
  }
  s.cx = nullptr;
  s.global = s.config = SCRIPT_NULL;
  s.failoverAllowed = true;
  s.scriptAddress.clear();
  s.scriptText.clear();
  s.haveText = s.loading = s.loaded = s.haveHeld = false;
  s.held = HeldLoad{};
  s.directUntil = 0;
  s.directOverrides = 0;
  s.badKeywords.clear();
  // Host pointers handed out by NET_ChooseProxy point into these records and must not be used
  // after this.
  s.records.clear();
  s.lastName.clear();
  s.lastAddress.clear();
  s.myAddress.clear();
  s.myAddressTried = false;
}

// Starts the fetch of the script. With an exit routine, the given load is held and NET_PACLoadDone
// starts or ends it later. A return of -1 leaves that load to the caller.
int NET_LoadProxyAutoConfig(const char* scriptAddress, URLRecord* heldRecord, int32_t format, ViewContext* context,
                            NetExitRoutine exitRoutine) {
  State& s = S();
  if (!scriptAddress) return -1;
  s.scriptAddress = scriptAddress;
  URLRecord* r = NET_AllocURLRecord(scriptAddress, 3);
  if (!r) return -1;
  if (exitRoutine) {
    s.held = HeldLoad{heldRecord, format, context, exitRoutine};
    s.haveHeld = true;
    r->preExitRoutine = NET_PACLoadDone;
  }
  // Set before the load begins, because the fetch can finish inside the call and the converter
  // refuses a script while this is false.
  s.loading = true;
  int status = NET_BeginURLLoad(r, FO_PRESENT, context, ScriptLoadExit);
  if (status == -1 && exitRoutine) {
    // -1 tells the engine to go on with the held load itself. A fetch that
    // ended at once has already run it again; one that never started has
    // not, and is no longer held.
    if (!s.haveHeld) return 0;
    s.haveHeld = false;
    s.held = HeldLoad{};
    s.loading = false;
  }
  return status;
}

// Makes the stream that collects the script. A script that arrives while no fetch is under way is
// refused with a warning, so a page cannot replace the configuration by sending one.
NetStream* NET_ProxyAutoConfigConverter(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  State& s = S();
  if (!s.loading) {
    Alert(context,
          "Warning:\n\nServer sent an unrequested proxy automatic\nconfiguration file to Corvanis:\n\n        "
          "%s\n\nConfiguration file will be ignored.",
          record ? record->address : nullptr);
    return nullptr;
  }
  NET_PostProgressText(context, "Receiving proxy auto-configuration file...");
  // The previous text goes before the new one arrives, since LoaderPut only appends.
  s.scriptText.clear();
  s.haveText = false;
  auto* d = new (std::nothrow) LoaderData{context};
  if (!d) return nullptr;
  NetStream* stream =
      NET_MakeStream("ProxyAutoConfigLoader", LoaderPut, LoaderComplete, LoaderAbort, LoaderReady, d, context);
  if (!stream) delete d;
  return stream;
}

// Runs when the fetch has ended, before the script's record is released. It first deals with a
// fetch that delivered no script, then takes up the held load.
void NET_PACLoadDone(URLRecord*, int status, ViewContext* context) {
  State& s = S();
  // Still true only if no loader stream completed or aborted: the load failed, or its type led to
  // another converter.
  if (s.loading) {
    bool saved = HaveSavedCopy();
    if (!s.failoverAllowed) {
      Alert(context,
            "The proxy automatic configuration file could not be loaded.\n\nCannot fail over to using no proxies "
            "since your autoconfig url\nis locked.\nSee your local system administrator for help.");
    } else if (!saved) {
      // A negative status means that the load failed. Otherwise something did arrive, but not as a
      // proxy script.
      if (status < 0)
        Alert(context,
              "The proxy automatic configuration file could not be loaded.\n\nCheck the proxy automatic "
              "configuration URL in preferences.\n\nNo proxies will be used.");
      else
        Alert(context,
              "The proxy automatic configuration file is not of the correct type:\n\n        %s\n\nExpected the "
              "MIME type of application/x-zq-proxy-autoconfig.\n\nNo proxies will be used.",
              s.scriptAddress.c_str());
    } else if (status == NET_INTERRUPTED) {
      NET_SetProxyScriptLoaded(false);
    } else {
      bool yes =
          status >= 0
              ? Ask(context,
                    "The automatic configuration file is not of the correct type:\n\n        %s\n\nExpected MIME type "
                    "of application/x-javascript-config or application/x-zq-proxy-autoconfig.\n\nUse the "
                    "configuration from the previous session instead?",
                    s.scriptAddress.c_str())
              : Ask(context,
                    "The automatic configuration file could not be loaded.\n\nUse the configuration from the previous "
                    "session instead?");
      if (yes) {
        ReadSavedCopy();
        Evaluate(context, kSavedAfterFailure);
      }
    }
    // Cleared before the held load runs, because NET_FindProxyForURL does not ask the script while
    // this is set.
    s.loading = false;
  }
  if (!s.haveHeld) return;
  // Copied and cleared before the load starts, as starting it can lead back here.
  // NET_LoadProxyAutoConfig also reads haveHeld to learn whether the load has been taken up.
  HeldLoad held = s.held;
  s.haveHeld = false;
  s.held = HeldLoad{};
  // The held load ends exactly once: a stopped fetch stops it too; otherwise
  // it runs again, with the script's proxies or, when there is no usable
  // script, directly (or refused while failover is locked).
  if (status == NET_INTERRUPTED && !s.loaded) {
    NET_RunExitRoutine(held.exit, held.record, NET_INTERRUPTED, held.format, held.context);
    return;
  }
  NET_BeginURLLoad(held.record, held.format, held.context, held.exit);
}

// Builds a call of FindProxyForURL as script text, evaluates it and returns the answer as a new
// string that the caller frees. Null means that there is no answer from a script.
char* NET_FindProxyForURL(ViewContext*, URLRecord* record) {
  State& s = S();
  bool central = NET_AutoAdminProxyActive();
  // Failover is locked and there is no script: the empty string is a list that NET_ChooseProxy
  // turns down.
  if (!s.failoverAllowed && !s.loading && !s.loaded && !central) return strdup("");
  if (!central && (!record || !record->address || !s.loaded || s.loading)) return nullptr;
  if (!record || !record->address) return nullptr;

  std::string decoded = record->address;
  int decodedLength = NET_DecodePercent(decoded.data());
  // The decoded length is applied only if it lies within the string; otherwise the text keeps its
  // size.
  if (decodedLength >= 0 && static_cast<size_t>(decodedLength) <= decoded.size()) decoded.resize(decodedLength);
  std::string address;
  // The address goes into a quoted script string, where a bare quote, backslash or line break
  // would end the literal or change it, so each is written as an escape.
  for (char c : decoded) {
    switch (c) {
      case '\0': address += "\\0"; break;
      case '\n': address += "\\n"; break;
      case '\r': address += "\\r"; break;
      case '"': address += "\\\""; break;
      case '\\': address += "\\\\"; break;
      default: address += c;
    }
  }
  std::string host;
  size_t scheme = address.find("://");
  if (scheme != std::string::npos) {
    host = address.substr(scheme + 3);
    host = host.substr(0, host.find('/'));
    size_t at = host.find('@');
    if (at != std::string::npos) host = host.substr(at + 1);
    host = host.substr(0, host.find(':'));
  }
  char* method = NET_MethodName(record->method);
  // The central configuration is called through ProxyConfig in the preference global; a fetched
  // script is called by its bare name, with its own object as the scope.
  std::string expression = std::string(central ? "ProxyConfig.FindProxyForURL(\"" : "FindProxyForURL(\"") + address +
                           "\",\"" + host + "\",\"" + (method ? method : "") + "\")";
  free(method);

  ScriptContext* cx = Context();
  if (!cx) return nullptr;
  ScriptObject* scope = nullptr;
  ScriptObject* world = nullptr;
  if (central) {
    if (PREF_ConfigGlobal(&scope) != 1) return nullptr;
    world = scope;
  } else {
    if (s.config == SCRIPT_NULL || s.cx != cx) return nullptr;
    scope = js_ValueToObject(s.config);
    world = js_ValueToObject(s.global);
  }
  ScriptValue result = SCRIPT_VOID;
  // The result is a local variable that the collector does not know of, so it is pinned; it has to
  // be unpinned before the function returns.
  js_PinRoot(cx, &result);
  char* answer = nullptr;
  NET_RaiseLookupGuard();
  bool ok;
  {
    ScriptWorld swap(cx, world);
    ok = js_EvalSourceBytes(cx, scope, expression.data(), expression.size(), "proxy", 0, &result);
  }
  NET_LowerLookupGuard();
  if (ok && js_IsString(result)) {
    const char* bytes = js_StringBytes(js_ValueToString(result));
    // Copied because the bytes belong to the script string, which is no longer held once the root
    // is removed. An empty answer is returned as null.
    if (bytes && *bytes) answer = strdup(bytes);
  }
  js_UnpinRoot(cx, &result);
  return answer;
}

// Picks the next usable entry of a list. On entry the three outputs hold the choice that just
// failed, or null and zeros for a first request. On return true they hold the new choice, and all
// empty means a direct connection; false means that nothing may be used.
bool NET_ChooseProxy(ViewContext* cx, const char* list, const char** proxyHost, uint32_t* socksAddress,
                     uint16_t* socksPort) {
  if (!list || !*list || !proxyHost || !socksAddress || !socksPort) return false;
  State& s = S();
  time_t now = Now();

  ProxyRecord* failed = nullptr;
  // The failed choice is matched here, before the outputs are cleared. A SOCKS choice is known
  // only by its address and port.
  if (*proxyHost || *socksAddress) {
    for (ProxyRecord& r : s.records) {
      if ((*proxyHost && r.kind == kProxy && r.text == *proxyHost) ||
          (!*proxyHost && r.kind == kSocks && r.resolved && r.address == *socksAddress && r.port == *socksPort)) {
        failed = &r;
        break;
      }
    }
    if (failed) {
      if (failed->firstFailure == 0) failed->firstFailure = now;
      failed->lastFailure = now;
      // Without this, a retry that failed would later look like one that had lasted more than 30
      // seconds.
      failed->lastChosen = 0;
    }
  }
  *proxyHost = nullptr;
  *socksAddress = 0;
  *socksPort = 0;

  ProxyRecord* candidate = nullptr;
  int proxies = 0, socks = 0;
  std::string text = list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t semi = text.find(';', start);
    std::string entry = text.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    // One past the end stops the loop after the last entry.
    start = semi == std::string::npos ? text.size() + 1 : semi + 1;
    size_t b = entry.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) continue;
    entry = entry.substr(b);
    size_t e = entry.find_first_of(" \t\r\n");
    std::string keyword = entry.substr(0, e);
    std::string host;
    if (e != std::string::npos) {
      size_t h = entry.find_first_not_of(" \t\r\n", e);
      if (h != std::string::npos) host = entry.substr(h);
      size_t last = host.find_last_not_of(" \t\r\n");
      host = last == std::string::npos ? "" : host.substr(0, last + 1);
    }
    // The outputs are still empty, which means a direct connection. Entries after DIRECT are never
    // looked at.
    if (strcasecmp(keyword.c_str(), "DIRECT") == 0) return true;
    int kind = strcasecmp(keyword.c_str(), "PROXY") == 0   ? kProxy
               : strcasecmp(keyword.c_str(), "SOCKS") == 0 ? kSocks
                                                           : 0;
    if (kind && !host.empty()) {
      (kind == kProxy ? proxies : socks)++;
      host = host.substr(0, 64);
      ProxyRecord* r = FindRecord(kind, host);
      if (!r) {
        s.records.push_back(ProxyRecord{});
        r = &s.records.back();
        r->kind = kind;
        r->text = host;
      }
      // A retry more than 30 seconds ago with no failure reported since counts as a recovery, and
      // the choice is in good standing again.
      if (r->firstFailure && r->lastChosen && now - r->lastChosen > 30) {
        r->firstFailure = 0;
        r->lastChosen = 0;
      }
      if (r->firstFailure == 0) {
        if (UseRecord(r, proxyHost, socksAddress, socksPort)) return true;
        // A SOCKS host that cannot be resolved is passed over without being marked as failed.
        continue;
      }
      // The wait runs from the last failure: 30 minutes with no retry so far, 60 after one, 90
      // after two.
      if (now - r->lastFailure > 1800 * static_cast<time_t>(r->retries + 1)) {
        if (UseRecord(r, proxyHost, socksAddress, socksPort)) {
          r->retries++;
          r->lastChosen = now;
          return true;
        }
        continue;
      }
      // Among the choices still waiting, the one that failed longest ago is kept for the end, but
      // not the one that failed just now.
      if (r != failed && (!candidate || r->lastFailure < candidate->lastFailure)) candidate = r;
      continue;
    }
    // A PROXY or SOCKS without a host is skipped and not reported as a bad keyword.
    if (kind) continue;
    bool known = false;
    for (const std::string& k : s.badKeywords) known = known || strcasecmp(k.c_str(), keyword.c_str()) == 0;
    // Each keyword is reported once, and at most three are reported until the next reset.
    if (!known && s.badKeywords.size() <= 2) {
      s.badKeywords.push_back(keyword);
      Alert(cx, "Bad keyword in proxy automatic configuration: %s.", keyword.c_str());
    }
  }

  bool saidYes = false;
  // No entry was usable. During an agreed period of direct connections the answer is direct
  // without a question; after it the user is asked whether to go back to the proxies.
  if (s.failoverAllowed && s.directUntil) {
    if (now < s.directUntil) return true;
    const char* question = !socks     ? "Try connecting to the proxy again?"
                           : !proxies ? "Try connecting to SOCKS again?"
                                      : "Try connecting to proxy / SOCKS again?";
    if (!Ask(cx, question)) {
      // Answering no starts a new and longer period of direct connections.
      GrantOverride(now);
      return true;
    }
    s.directUntil = 0;
    saidYes = true;
  }
  if (candidate) {
    // A candidate that failed over 300 seconds ago is retried unasked. Between 26 and 300 seconds
    // the user is asked, unless it is already on a retry. A more recent failure gets no question:
    // after 100 seconds the user is asked, after 20 not.
    bool retry = saidYes || now - candidate->lastFailure > 300;
    if (!retry && candidate->lastChosen == 0 && now - candidate->lastFailure > 25) {
      const char* question;
      if (!socks)
        question = proxies == 1 ? "Proxy server is unavailable.\n\nTry connecting to proxy %s again?"
                                : "All proxy servers are unavailable.\n\nTry connecting to %s again?";
      else
        question = !proxies ? "SOCKS is unavailable.  Try connecting to SOCKS %s again?"
                            : "SOCKS and proxies are unavailable.  Try\nconnecting to %s again?";
      retry = Ask(cx, question, candidate->text.c_str());
    }
    if (retry && UseRecord(candidate, proxyHost, socksAddress, socksPort)) {
      candidate->lastChosen = now;
      candidate->retries++;
      return true;
    }
  }
  // With failover locked, a direct connection is not offered and the request fails.
  if (!s.failoverAllowed) return false;
  const char* question;
  if (s.directOverrides == 0)
    question = !socks     ? "All proxies are unavailable. Do you wish to temporarily\noverride proxies by connecting "
                            "directly until proxies\nare available again?"
               : !proxies ? "SOCKS is unavailable. Do you wish to temporarily\noverride SOCKS by connecting "
                            "directly until SOCKS\nare available again?"
                          : "Both proxies and SOCKS are unavailable. Do you wish to\ntemporarily override them by "
                            "connecting directly until they\nare available again?";
  else
    question = !socks ? "All proxies are still down.\nContinue with direct connections?"
                      : "SOCKS is still down.\n\nContinue with direct connections?";
  // A no, or a context that cannot ask, refuses the load; a yes starts a period of direct
  // connections.
  if (!Ask(cx, question)) return false;
  GrantOverride(now);
  return true;
}

// The HTTP module's ask after a proxy could not be reached: the next choice
// of the same answer; "" means connect directly, null nothing usable.
const char* NET_NextProxyFromList(ConnectionEntry* e) {
  if (!e || !e->proxyAnswer) return nullptr;
  // The current host goes in as the failed choice. A local copy is used, so e->proxyHost keeps its
  // value when nothing is found.
  const char* proxy = e->proxyHost;
  if (!NET_ChooseProxy(e->context, e->proxyAnswer, &proxy, &e->socksHost, &e->socksPort)) return nullptr;
  e->proxyHost = proxy;
  // A SOCKS choice also returns "", so the caller has to look at e->socksHost to tell it from a
  // direct connection.
  return proxy ? proxy : "";
}
