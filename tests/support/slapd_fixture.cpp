/*
 * Writes a slapd configuration and LDIF files into the fixture's temporary folder, fills the
 * databases offline with slapadd, then runs the server and waits until its port accepts
 * connections. Start takes these steps in order and gives up at the first that cannot be done,
 * leaving the reason in error_. PeopleLdif and IncludeLine build text that a test can pass in
 * Config as entries and as configuration lines.
 */
#include "tests/support/slapd_fixture.h"

#include <unistd.h>

#include <cstdio>

namespace ldtest {

const char* Slapd::kRootDn = "cn=Manager,dc=example,dc=com";
const char* Slapd::kRootPw = "secret";

bool Slapd::Start(const Config& cfg) {
  std::string slapd = cvtest::FindProgram("slapd");
  std::string slapadd = cvtest::FindProgram("slapadd");
  if (slapd.empty() || slapadd.empty()) {
    error_ = cvtest::MissingProgram("slapd", "slapd");
    return false;
  }
  if (dir_.path().empty()) {
    error_ = "no temporary folder";
    return false;
  }
  const std::string d = dir_.path();
  // Order matters in slapd.conf: lines before the first "database" are global, and later ones
  // belong to the database above them. So cfg.extra configures the main database only, and sssvlv
  // is loaded as a module before it is stacked as an overlay. The caller's text is pasted in
  // unchanged, so each non-empty piece must end with a newline.
  std::string conf =
      "include /etc/ldap/schema/core.schema\n"
      "include /etc/ldap/schema/cosine.schema\n"
      "include /etc/ldap/schema/inetorgperson.schema\n" +
      cfg.schema + "pidfile " + d +
      "/slapd.pid\n"
      "modulepath /usr/lib/ldap\n"
      "moduleload back_mdb\n" +
      std::string(cfg.sort_and_vlv ? "moduleload sssvlv\n" : "") + "sizelimit unlimited\n" + cfg.global +
      "database mdb\n"
      "maxsize 104857600\n"
      "suffix \"" +
      cfg.suffix +
      "\"\n"
      "rootdn \"cn=Manager," +
      cfg.suffix +
      "\"\n"
      "rootpw " +
      kRootPw +
      "\n"
      "directory " +
      d +
      "/db\n"
      "index objectClass eq\n"
      "index cn,mail,uid eq,sub\n" +
      cfg.extra + (cfg.sort_and_vlv ? "overlay sssvlv\n" : "") +
      (cfg.second_suffix.empty()
           ? std::string()
           : "database mdb\nmaxsize 10485760\nsuffix \"" + cfg.second_suffix + "\"\nrootdn \"cn=Manager," +
                 cfg.second_suffix + "\"\nrootpw " + kRootPw + "\ndirectory " + d + "/db2\nindex objectClass eq\n");
  // The .keep files exist only to make WriteFile create db and db2, since the mdb back end does
  // not create its own directory.
  if (!cvtest::WriteFile(d + "/slapd.conf", conf) || !cvtest::WriteFile(d + "/db/.keep", "") ||
      !cvtest::WriteFile(d + "/db2/.keep", "") || !cvtest::WriteFile(d + "/second.ldif", cfg.second_ldif) ||
      !cvtest::WriteFile(d + "/tree.ldif", cfg.ldif)) {
    error_ = "cannot write the configuration under " + d;
    return false;
  }
  ::unlink((d + "/db/.keep").c_str());
  ::unlink((d + "/db2/.keep").c_str());
  if (!cfg.second_ldif.empty()) {
    std::string out;
    // The suffix given with -b selects the second database; without it slapadd fills the first
    // one.
    int rc = cvtest::RunCommand(
        {slapadd, "-q", "-f", d + "/slapd.conf", "-b", cfg.second_suffix, "-l", d + "/second.ldif"}, &out);
    if (rc != 0) {
      error_ = "slapadd of the second database failed (" + std::to_string(rc) + "): " + out;
      return false;
    }
  }
  if (!cfg.ldif.empty()) {
    std::string out;
    int rc = cvtest::RunCommand({slapadd, "-q", "-f", d + "/slapd.conf", "-l", d + "/tree.ldif"}, &out);
    if (rc != 0) {
      error_ = "slapadd failed (" + std::to_string(rc) + "): " + out;
      return false;
    }
  }
  // Each attempt takes a new port, in case the server cannot bind the last one, and waits up to
  // ten seconds. The -d option, even at level 0, keeps slapd in the foreground, so proc_ holds the
  // server itself.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = cvtest::FreePort();
    std::string listen = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
    // Running as root needs no -u: the server keeps the caller's identity.
    if (!proc_.Start({slapd, "-f", d + "/slapd.conf", "-h", listen, "-d", cfg.debug}, d + "/slapd.log")) continue;
    if (cvtest::WaitForPort(port_, 10000)) return true;
    proc_.Stop();
  }
  // The log is opened for appending, so it shows the output of all three attempts.
  error_ = "slapd did not start: " + cvtest::ReadFile(d + "/slapd.log");
  return false;
}

std::string PeopleLdif(int numbered) {
  std::string l =
      "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
      "dn: ou=People,dc=example,dc=com\nobjectClass: organizationalUnit\nou: People\n\n"
      "dn: cn=Babs Jensen,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Babs Jensen\n"
      "cn;lang-en: Babs\ncn;lang-en-US: Babs US\ncn;lang-fr: Barbara\nsn: Jensen\nmail: babs@example.com\n"
      "description: plain\ndescription;lang-de: schlicht\n\n"
      "dn: cn=Kurt Zorn,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Kurt Zorn\nsn: Zorn\n"
      "mail: kurt@example.com\n\n";
  for (int i = 0; i < numbered; ++i) {
    char name[32];
    snprintf(name, sizeof name, "Person %03d", i);
    l += "dn: cn=" + std::string(name) + ",ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: " + name +
         "\nsn: P" + std::to_string(i) + "\nmail: p" + std::to_string(i) + "@example.com\n\n";
  }
  return l;
}

std::string Slapd::log() const { return cvtest::ReadFile(dir_.path() + "/slapd.log"); }

std::string IncludeLine(const std::string& path) {
  std::string line = "include \"";
  for (char c : path) {
    // A path /a"b gives include "/a\"b".
    if (c == '"' || c == '\\') line += '\\';
    line += c;
  }
  return line + "\"\n";
}

}  // namespace ldtest
