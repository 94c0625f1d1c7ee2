// The editor's answers about addresses as files: the name a saved copy takes
// and the local file an address stands for. Defined with the editor core
// that calls them, since they need nothing of the windows.
#pragma once

// The name a file saved from the address gets: its last path part without
// query or fragment (the whole address when that is empty); a new string,
// null when memory is short.
char* FE_EditorFileNameOfURL(const char* address);
// 1 when the address maps to an existing regular local file. The path is
// handed out (caller frees) when asked for, whether the file exists or not.
int FE_EditorLocalFileOfURL(const char* address, char** localPath);
// The name a file being replaced is kept under until its save ends: the
// local path of the address with "~" appended; null for an address that is
// no local file. The editor windows' backup name (the shell installs it).
char* EditBackupFileName(const char* address);
