// Internal to the font broker: two network-library calls that the library's
// headers do not declare yet. They are weak references, so the broker links
// without them; once the library defines them they are used.
#pragma once

// Gives files with these extensions (runs of letters and digits) the type;
// does nothing while the network library has no type table to set.
void FbSetTypeExtensions(const char* type, const char* extensions);
// True when a "file:" address names a file of this machine: the network
// library's answer when it has one, else an empty or "localhost" host.
bool FbMapsToLocalFile(const char* address);
