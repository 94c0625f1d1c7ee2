// The version registry: which software components are installed, where and
// at which version, kept in the client registry below "Version Registry". A
// component path beginning "/" is taken below that key; a relative one below
// the key of the current installation of the program. Uninstall records live
// below "Private Arenas". Every call opens the version registry first.
#pragma once

#include <cstdint>

#include "prefs/registry/reg.h"

// Room for five words; the registry fills the first four.
struct QRVersion {
  int32_t major, minor, release, build, check;
};

RegStatus QR_SetProgramDirectory(const char* directory);
RegStatus QR_Open();
RegStatus QR_Close();
RegStatus QR_GetVersion(const char* component, QRVersion* out);
RegStatus QR_GetPath(const char* component, uint32_t size, char* buffer);
RegStatus QR_SetDefaultDirectory(const char* component, const char* directory);
RegStatus QR_GetDefaultDirectory(const char* component, uint32_t size, char* buffer);
RegStatus QR_Install(const char* component, const char* path, const char* version, bool isDirectory);
RegStatus QR_Remove(const char* component);
RegStatus QR_Enum(const char* component, RegEnumState* state, char* buffer, uint32_t size);
RegStatus QR_InRegistry(const char* component);
RegStatus QR_VerifyComponentFile(const char* component);
RegStatus QR_SetRefCount(const char* component, int count);
RegStatus QR_GetRefCount(const char* component, int* count);
RegStatus QR_Pack(void* object, RegPackProgress progress);

RegStatus QR_UninstallCreateNode(const char* package, const char* userName);
RegStatus QR_GetUninstallUserName(const char* package, char* buffer, uint32_t size);
RegStatus QR_UninstallAddFileToList(const char* package, const char* file);
RegStatus QR_UninstallFileExistsInList(const char* package, const char* file);
RegStatus QR_UninstallEnumSharedFiles(const char* package, RegEnumState* state, char* buffer, uint32_t size);
RegStatus QR_UninstallDeleteFileFromList(const char* package, const char* file);
RegStatus QR_UninstallDeleteSharedFilesKey(const char* package);
RegStatus QR_UninstallDestroy(const char* package);
RegStatus QR_EnumUninstall(RegEnumState* state, char* userName, uint32_t userSize, char* package, uint32_t packageSize,
                           bool shared);

// The name of the current installation's key ("" while closed).
const char* QR_CurrentInstallation();
