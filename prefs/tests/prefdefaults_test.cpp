#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "preffixture.h"
#include "prefs/prefdefaults.h"

namespace {

using PrefDefaults = PrefModuleTest;

struct Sample {
  const char* name;
  int type;
  const char* value;  // text of the default
  uint8_t flags;      // of PREF_LOCAL and PREF_CONFIG
};

const Sample kSamples[] = {
    {"network.max_connections", PREF_INT, "4", 0},
    {"network.dnsTimout", PREF_INT, "5000", 0},
    {"network.use_async_dns", PREF_BOOL, "true", 0},
    {"network.online", PREF_BOOL, "true", PREF_LOCAL},
    {"network.proxy.type", PREF_INT, "3", 0},
    {"network.proxy.http", PREF_STRING, "", 0},
    {"network.proxy.http_port", PREF_INT, "0", 0},
    {"network.hosts.socks_serverport", PREF_INT, "1080", 0},
    {"network.hosts.smtp_server", PREF_STRING, "localhost", 0},
    {"network.hosts.pop_server", PREF_STRING, "pop", 0},
    {"browser.cache.memory_cache_size", PREF_INT, "3000", PREF_LOCAL},
    {"browser.cache.disk_cache_size", PREF_INT, "5000", PREF_LOCAL},
    {"browser.cache.directory", PREF_STRING, "~/.corvanis/cache", PREF_LOCAL},
    {"browser.history_file", PREF_STRING, "~/.corvanis/history.db", PREF_LOCAL},
    {"browser.anchor_color", PREF_STRING, "#0000EE", 0},
    {"browser.visited_color", PREF_STRING, "#551A8B", 0},
    {"browser.use_document_fonts", PREF_INT, "2", 0},
    {"intl.accept_charsets", PREF_STRING, "iso-8859-1,*,utf-8", 0},
    {"intl.mailcharset.cyrillic", PREF_STRING, "koi8-r", 0},
    {"helpers.global_mailcap_file", PREF_STRING, "/usr/local/lib/corvanis/mailcap", PREF_LOCAL},
    {"applications.telnet", PREF_STRING, "xterm -e telnet %h %p", 0},
    {"mail.directory", PREF_STRING, "~/zqmail/", PREF_LOCAL},
    {"news.default_fcc", PREF_STRING, "~/zqmail/Sent", PREF_LOCAL},
    {"mail.imap.max_chunk_size", PREF_INT, "81920", 0},
    {"mail.remember_password", PREF_BOOL, "false", 0},
    {"mail.pop_password", PREF_STRING, "", 0},
    {"mailnews.wraplength", PREF_INT, "72", 0},
    {"news.timeout", PREF_INT, "170", 0},
    {"news.directory", PREF_STRING, "~", PREF_LOCAL},
    {"images.dither", PREF_STRING, "auto", 0},
    {"autoadmin.timeout", PREF_INT, "30", PREF_CONFIG},
    {"autoadmin.failover_to_cached", PREF_BOOL, "true", PREF_CONFIG},
    {"autoadmin.cache_ldap_results", PREF_BOOL, "false", 0},
    {"li.enabled", PREF_BOOL, "false", PREF_LOCAL},
    {"li.server.ldap.timeoutms", PREF_INT, "480000", PREF_LOCAL},
    {"ldap_2.servers.hubvale.auth.password", PREF_STRING, "", 0},
    {"rvt.server.ldap.searchAuthPW", PREF_STRING, "", 0},
    {"taskbar.x", PREF_INT, "-1", 0},
    {"taskbar.title", PREF_STRING, " ", 0},
    {"menu.help.item_2.url", PREF_STRING, "", PREF_CONFIG},
    {"offline.download_mail", PREF_BOOL, "true", PREF_LOCAL},
    {"SpellChecker.DefaultLanguage", PREF_INT, "0", 0},
    {"security.enable_ssl3", PREF_BOOL, "true", 0},
};

class PrefDefaultSample : public PrefModuleTest, public ::testing::WithParamInterface<Sample> {};

TEST_P(PrefDefaultSample, TypeValueAndFlags) {
  const Sample& s = GetParam();
  ASSERT_EQ(PREF_GetType(s.name), s.type) << s.name;
  std::string got;
  if (s.type == PREF_STRING) {
    char* v = nullptr;
    ASSERT_EQ(PREF_ReadStringCopy(s.name, &v), 0);
    got = v;
    free(v);
  } else if (s.type == PREF_INT) {
    int32_t v = 0;
    ASSERT_EQ(PREF_ReadInt(s.name, &v), 0);
    got = std::to_string(v);
  } else {
    bool v = false;
    ASSERT_EQ(PREF_ReadBool(s.name, &v), 0);
    got = v ? "true" : "false";
  }
  EXPECT_EQ(got, s.value) << s.name;
  const PrefEntry* e = pref_Find(s.name);
  EXPECT_EQ(e->flags & (PREF_LOCAL | PREF_CONFIG | PREF_LOCKED | PREF_USERSET), s.flags) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Table, PrefDefaultSample, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return "n" + std::to_string(info.index); });

TEST_F(PrefDefaults, WholeListShape) {
  size_t count = 0;
  const PrefDefaultRow* rows = PREF_DefaultRows(&count);
  EXPECT_EQ(count, 912u);  // 908 listed names and four of the implementer's own
  std::set<std::string> names;
  std::map<std::string, int> perPrefix;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    std::string n = rows[i].name;
    perPrefix[n.substr(0, n.find('.') + 1)]++;
    EXPECT_EQ(PREF_GetType(rows[i].name), rows[i].type) << n;
    // No built-in secret: every password default is empty.
    if (n.find("password") != std::string::npos && rows[i].type == PREF_STRING) {
      EXPECT_STREQ(rows[i].text, "") << n;
    }
  }
  EXPECT_EQ(perPrefix["browser."], 89 + 2);  // with the rating service's two
  EXPECT_EQ(perPrefix["mail."], 179);
  EXPECT_EQ(perPrefix["editor."], 109);
  EXPECT_EQ(perPrefix["security."], 51);
  EXPECT_EQ(perPrefix["ldap_2."], 50);
  EXPECT_EQ(perPrefix["li."], 20);
  // The maker's own services have neutral addresses.
  for (const char* n : {"browser.startup.homepage", "network.search.url", "mail.htmldomains"}) {
    char* v = nullptr;
    ASSERT_EQ(PREF_ReadStringCopy(n, &v), 0) << n;
    EXPECT_STREQ(v, "") << n;
    free(v);
  }
}

TEST_F(PrefDefaults, NoLocksNoUserValuesAndNothingToSave) {
  EXPECT_EQ(PREF_HasLock("network.max_connections"), 0);
  EXPECT_EQ(PREF_HasLock("browser.startup.homepage"), 0);
  // A second init keeps the table and reads nothing.
  EXPECT_EQ(PREF_Init(nullptr), 1);
  int32_t v = 0;
  ASSERT_EQ(PREF_ReadDefaultInt("browser.cache.disk_cache_size", &v), 0);
  EXPECT_EQ(v, 5000);
}

TEST_F(PrefDefaults, MarkMachineLocalSetsTheListedNamesThatExist) {
  int n = 0;
  for (const char* const* p = kPrefMachineLocalNames; *p; ++p) ++n;
  EXPECT_EQ(n, 56);
  EXPECT_EQ(pref_Find("mail.threadpane.messagepane_height")->flags & PREF_LOCAL, 0);
  EXPECT_EQ(PREF_MarkMachineLocal(), 0);
  EXPECT_NE(pref_Find("mail.threadpane.messagepane_height")->flags & PREF_LOCAL, 0);
  EXPECT_NE(pref_Find("taskbar.x")->flags & PREF_LOCAL, 0);
  EXPECT_EQ(pref_Find("profile.name"), nullptr);  // absent names are not made
}

}  // namespace
