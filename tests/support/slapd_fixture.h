// Starts Debian's slapd for one test: mdb back end, state under a temporary
// folder, a free loopback port, entries loaded with slapadd before start,
// optionally the sort and virtual-list-view overlay; stopped by pid.
#pragma once

#include "tests/support/testsupport.h"

#include <string>

namespace ldtest {

class Slapd {
 public:
  struct Config {
    std::string suffix = "dc=example,dc=com";
    std::string ldif;           // entries loaded before start
    bool sort_and_vlv = false;  // loads and stacks the sssvlv overlay
    std::string extra;          // more lines for the database section
    std::string schema;         // attribute types and object classes of the test
    std::string debug = "0";    // slapd's -d level ("256": one line per operation)
    std::string global;         // lines before the database section ("rootDSE ...")
    // A second database (its own suffix, rootdn "cn=Manager,<suffix>" and
    // entries), e.g. a change log.
    std::string second_suffix;
    std::string second_ldif;
  };

  // False with error() set when slapd is missing or does not come up.
  bool Start(const Config& cfg);
  void Stop() { proc_.Stop(); }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url() const { return "ldap://" + host(); }
  const std::string& error() const { return error_; }
  // What slapd wrote to its log so far.
  std::string log() const;
  const std::string& dir() const { return dir_.path(); }
  static const char* kRootDn;
  static const char* kRootPw;

 private:
  cvtest::TempDir dir_{"slapd"};
  cvtest::Process proc_;
  int port_ = -1;
  std::string error_;
};

// The configuration line that includes a schema file, quoted so that a
// checkout whose path holds blanks (or quotes) reads the same.
std::string IncludeLine(const std::string& path);

// A small tree under dc=example,dc=com: people with names in several
// languages, and n more numbered people for paging.
std::string PeopleLdif(int numbered = 0);

}  // namespace ldtest
