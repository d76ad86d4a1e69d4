#pragma once
// How the data table reaches the node table of a tree report without
// knowing the tree style: the style installs the function that empties a
// report's node table, and the engine's instance services answer through
// it (no function: no report has a node table).
struct RPInstance;

using RPTreeNodeReset = void (*)(RPInstance* instance);
// Installs the function (none uninstalls); the previous one.
RPTreeNodeReset rpSetTreeNodeReset(RPTreeNodeReset reset);
