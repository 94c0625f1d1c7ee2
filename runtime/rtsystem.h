// Blocking host lookups that are safe under the user-level threads, the
// environment, and host and system identification.
#pragma once

#include <netdb.h>

#include <cstddef>
#include <cstdint>

// Resolves under "dns-lock" with the clock signal held off and copies the
// entry into `buf` (name, alias pointers and aliases, address pointers and
// addresses; pointer arrays 8-aligned here). Null when the name is unknown,
// when `out` is null, or when `buf` is too small (then *err = -1).
struct hostent* PR_HostByName(const char* name, struct hostent* out, char* buf, size_t bufLen, int* err);
struct hostent* PR_HostByAddr(const void* addr, int addrLen, int type, struct hostent* out, char* buf, size_t bufLen,
                              int* err);

const char* PR_EnvGet(const char* name);
// `nameValue` ("name=value") becomes part of the environment; keep it alive.
int PR_EnvPut(char* nameValue);

enum RtSysInfo { RT_SI_HOSTNAME = 0, RT_SI_SYSNAME = 1, RT_SI_RELEASE = 2, RT_SI_ARCHITECTURE = 3 };
// Writes the text (the host name cut at its first ".") and returns its
// length; 0 for unknown kinds or failing system calls.
size_t PR_SystemInfo(int kind, char* buf, size_t size);
