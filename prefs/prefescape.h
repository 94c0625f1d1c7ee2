// Outside text placed into directory requests: a value inside a
// distinguished name (RFC 4514) and a value inside a search filter
// (RFC 4515), so that a name cannot change the request's meaning.
#pragma once

#include <string>

std::string PREF_EscapeDNValue(const std::string& value);
std::string PREF_EscapeFilterValue(const std::string& value);
