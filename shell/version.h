#pragma once

// The version text other subsystems and peers compare against.
#define FE_VERSION_TEXT "4.73"

// One line: product, version, build date and maker.
const char* fe_VersionBanner();
