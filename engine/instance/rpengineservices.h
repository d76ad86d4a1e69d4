#pragma once
// The engine services of live instances (RPEngineServices): the grid's
// column list, editors, aggregates and label copies after a Modify, and the
// instance of a report window.
struct RPInstance;

// Installs them (the definition layer then finds the instance of a report
// window through rpInstanceOfWindow).
void rpInstallLiveServices();

// How the live engine builds a crosstab's data again after a Modify of its
// template (the crosstab style installs the rebuilder): from the source rows
// the crosstab saved. Without a rebuilder nothing is rebuilt and the Modify
// says so.
using RPCrosstabRebuilder = bool (*)(RPInstance* crosstab);
// Installs the rebuilder; gives the previous one.
RPCrosstabRebuilder rpSetCrosstabRebuilder(RPCrosstabRebuilder rebuilder);
