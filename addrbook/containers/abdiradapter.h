// The directory scope of a mail search frame, searched by the address
// book's directory search: the frame's terms go to it, its results come
// back as the frame's results. The search library sits below the address
// book and reaches this through the maker installed here.
#pragma once

class msg_SearchAdapter;
class MSG_ScopeTerm;
class MSG_SearchTermArray;

// An adapter for the scope (its server record, or one made from the
// scope's server settings when it names none); null out of memory.
msg_SearchAdapter* AB_MakeDirectoryAdapter(MSG_ScopeTerm* scope, MSG_SearchTermArray* terms);
// Installs AB_MakeDirectoryAdapter as the search library's maker.
void AB_RegisterDirectoryAdapter();
