#pragma once
// The per-retrieval build of a dynamic crosstab: a new result table with one
// set of value columns per column group found in the data, and a new layout
// cloned from the hidden source instance (the template): its fixed leading
// objects once, its repeating objects once per column group, its totals
// once.
#include <cstdint>

#include "engine/styles/crosstab/rpxtmodel.h"

struct RPObjectDef;

// Builds the result table and the layout of the instance from the computed
// build (calculation mode, headers from the data) and makes the result its
// current table. 0 when built, 1 without a hidden source instance (nothing
// changed).
std::int32_t CrosstabBuildDynamicColumns(RPInstance* instance, CrosstabBuild* build);

// Removes the objects the previous build generated (every object of the
// kinds that are cloned, in every band of the report; the others stay) and the data of the previous calculation.
void CrossTabCleanupDynamic(RPInstance* instance, CrosstabBuild* build);

// Whether objects of the kind are cloned from the template (and so removed
// by the clean-up): every kind but table blobs, crosstabs, OLE objects,
// group boxes and ink pictures.
bool CrosstabClonesKind(std::int16_t kind);

// A copy of a template object (of the hidden source instance, or of the
// report itself) in the report's band that corresponds to the template's,
// every attribute value the clone's own; named after the template, made
// unique from the occurrence on when it is at least 1. None for a kind that
// is not cloned or a band without counterpart.
RPObjectDef* CrosstabCloneObject(RPInstance* instance, const RPObjectDef* templ, std::uint32_t occurrence);
