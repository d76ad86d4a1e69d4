#pragma once
// The groups, header bands and sort keys of a re-defined dynamic crosstab,
// taken from its hidden source instance (the template) as copies the
// report owns: the template's band definitions keep their objects, and
// nothing of the report's points into them.
struct RPBandDef;
struct RPInstance;

// A new band definition of the instance with the band's attribute values
// (copies) and its fixed fields; it holds no objects and no run-time
// regions.
RPBandDef* CrosstabCopyBandDefinition(RPInstance* instance, const RPBandDef* band);
// The report's groups (objects and definitions) give way to copies of the
// template's, in ascending level order: by-expressions and sort entries
// copied and bound to the report, header and trailer bands copied.
void CrosstabCopyGroups(RPInstance* instance);
// The report's header bands (objects and definitions) give way to copies
// of the template's, in the order of their header numbers.
void CrosstabCopyHeaderBands(RPInstance* instance);
// When the template's table has sort keys, the report's table takes copies
// of them (expressions and order flags) in place of its own.
void CrosstabCopySortKeys(RPInstance* instance);
