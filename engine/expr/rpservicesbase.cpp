// The steps of the base engine services (engine/definition/rpservices.h)
// that run the expression engine's dependency lists and refresh and the
// hit test's cursor: they live with the code they run.
#include "engine/definition/rpservices.h"

#include "engine/expr/rpdepend.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/util/rphittest.h"

void RPEngineServices::BindObject(RPInstance* instance, RPObjectDef* definition) {
  rpBuildAttrDependencies(instance, definition);
}

void RPEngineServices::UnregisterDependencies(RPInstance* instance, RPObjectDef* definition) {
  rpRemoveAttrDependencies(instance, definition);
}

void RPEngineServices::RegisterDependencies(RPInstance* instance, RPObjectDef* definition) {
  rpBuildAttrDependencies(instance, definition);
}

void RPEngineServices::RefreshGob(RPInstance* instance, RPObjectDef* definition) {
  rpEvalObjectAttributes(instance, definition, -1, 1);
}

void RPEngineServices::ChooseCursor(RPInstance* instance) { rpRefreshCursor(instance); }
