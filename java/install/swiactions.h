// The file work of install actions, as the installer classes' natives do
// it: putting an extracted file in place, deleting, replacing, running the
// package's own program, and releasing registered components. Every path
// that is written, run or removed must lie inside the install folders
// (java/install/swifolders.h); a path outside is refused with nothing
// touched.
#pragma once

#include <string>
#include <vector>

// 0 no such file; 1 an owner-writable plain file; kFileIsDirectory or
// kFileReadOnly for an owner-writable directory or a file the owner cannot
// write.
enum : int { kFileReadOnly = -215, kFileIsDirectory = -216, kOutsideFolders = -217 };
int SWI_DoesFileExist(const char* path);

// Moves the extracted file to its final path (making missing directories,
// replacing a file there, copying when a rename cannot be done): 0 or -1.
int SWI_CompleteFile(const char* tempFile, const char* finalFile);

// The delete action's status of the path: 0 deletable, else the matching
// one of the three values given.
int SWI_DeleteStatus(const char* path, int doesNotExist, int readOnly, int isDirectory);
// Deletes an owner-writable plain file: the deletion's result (0, -1), or
// the status above.
int SWI_DeleteInstalledFile(const char* path, int doesNotExist, int readOnly, int isDirectory);

// Puts newFile at target (replacing a file there): 0, or -1.
int SWI_ReplaceFile(const char* target, const char* newFile);

// Runs the action's own extracted program with the command line's other
// words as arguments, without a shell, and waits: the exit status (0
// success), or -1 when the command does not start with that file or it
// cannot be run.
int SWI_Execute(const char* tempFile, const char* commandLine);
// The command line's words: blanks separate, double quotes group, a
// backslash takes the next character as it is.
bool SWI_SplitCommandLine(const char* commandLine, std::vector<std::string>* words);

// Releases a registered component: a reference count of 2 or more goes down
// by one; otherwise the component's entry goes, and its file when it is an
// owner-writable plain file inside the install folders.
int SWI_ReleaseComponent(const std::string& component);
// Uninstalls a package: its components, its shared files, its lists and its
// uninstall node; the last removal's status, -1 for an empty name.
int SWI_UninstallPackage(const char* registeredName);
