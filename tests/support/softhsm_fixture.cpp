/*
 * Writes a softhsm2 configuration under dir and has softhsm2-util initialise a token in the folder
 * it names. SOFTHSM2_CONF stays set after the call, so programs started later by this process use
 * the same token folder.
 */
#include "tests/support/softhsm_fixture.h"

#include "tests/support/testsupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace cvtest {

bool SoftHsmInitToken(const std::string& dir, const std::string& label, const std::string& pin,
                      const std::string& soPin, std::string* error) {
  std::string util = FindProgram("softhsm2-util");
  if (util.empty() || access(kSoftHsmLibrary, R_OK) != 0) {
    if (error) *error = MissingProgram("softhsm2-util", "softhsm2");
    return false;
  }
  std::filesystem::create_directories(dir + "/tokens");
  if (!WriteFile(dir + "/softhsm2.conf", "directories.tokendir = " + dir + "/tokens\nobjectstore.backend = file\n")) {
    if (error) *error = "cannot write " + dir + "/softhsm2.conf";
    return false;
  }
  // Must come before the command, which inherits the environment.
  setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
  std::string out;
  // With --free the utility picks an uninitialised slot, so no slot number is needed.
  int rc = RunCommand({util, "--init-token", "--free", "--label", label, "--pin", pin, "--so-pin", soPin}, &out);
  if (rc != 0) {
    if (error) *error = "softhsm2-util --init-token failed: " + out;
    return false;
  }
  return true;
}

}  // namespace cvtest
