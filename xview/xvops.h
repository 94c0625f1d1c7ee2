// The document view's operation table.
#pragma once

struct ViewContextOps;

// The X front end's slot table, the same for every X context.
const ViewContextOps* fe_GetContextFuncTable();
