// A softhsm2 token for one test: its own configuration and token folder
// under the test's directory (SOFTHSM2_CONF points there for the process),
// one initialised token with the label and PINs.
#pragma once

#include <string>

namespace cvtest {

// The softhsm2 PKCS #11 library the tests load.
inline constexpr const char* kSoftHsmLibrary = "/usr/lib/softhsm/libsofthsm2.so";

// Prepares dir and initialises a token; false (with the reason in *error)
// when softhsm2 is missing or the token cannot be made.
bool SoftHsmInitToken(const std::string& dir, const std::string& label, const std::string& pin,
                      const std::string& soPin, std::string* error);

}  // namespace cvtest
