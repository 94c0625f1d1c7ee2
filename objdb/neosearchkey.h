// Internal to the object database: shortcuts of the tree search for the
// kit's own look-ups.
#pragma once

#include "objdb/neonode.h"

// What root->findExact does with a CNeoIDSelect for id: the leaf holding
// the entry of that id (its index in *index), or null.
CNeoNode* NeoFindExactID(CNeoNode* root, NeoID id, int16_t* index);
