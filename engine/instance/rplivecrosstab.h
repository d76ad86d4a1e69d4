#pragma once
// How the live engine builds a crosstab's data again after a Modify of its
// template (the crosstab style installs the rebuilder): from the source rows
// the crosstab saved. Without a rebuilder nothing is rebuilt and the Modify
// says so.
struct RPInstance;

using RPCrosstabRebuilder = bool (*)(RPInstance* crosstab);
// Installs the rebuilder; gives the previous one.
RPCrosstabRebuilder rpSetCrosstabRebuilder(RPCrosstabRebuilder rebuilder);
