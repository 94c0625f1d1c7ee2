// Internal to the object database: shortcuts of the tree search for the
// kit's own look-ups.
#pragma once

#include "objdb/neonode.h"

// What root->findExact does with a CNeoIDSelect for id: the leaf holding
// the entry of that id (its index in *index), or null.
CNeoNode* NeoFindExactID(CNeoNode* root, NeoID id, int16_t* index);

// The search insertByKey makes for object with the key select of the index
// class's hook, for the hooks whose select can live on the stack: true with
// the node (null: none) and index found; false when the hook must be asked.
// The node context is the caller's.
bool NeoSearchForInsert(CNeoNode* root, CNeoMetaClass* indexMeta, CNeoPersist* object, CNeoNode** node, int16_t* index);
