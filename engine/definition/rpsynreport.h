#pragma once
// The whole-syntax writer: the release line, the rowpane statement, then
// the bands, the table, the groups, the objects, the sparse names and the
// other definition objects, each written by its own object.
#include <cstdint>

#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"

// Appends the syntax of the whole report (RPRowpane::WriteSyntax).
void rpWriteReportSyntax(RPRequestContext* writer, RPRowpane* report);
// Enters the writer as the report object's WriteSyntax.
void rpInstallReportWriter();

// The table statement. The writer in place answers the statement of the
// report's table; the data source's own writer takes its place by
// rpSetTableWriter. Until then none is written.
using RPTableWriter = void (*)(RPRequestContext* writer, RPRowpane* report);
RPTableWriter rpSetTableWriter(RPTableWriter writer);  // answers the previous one; none restores the default
void rpWriteTableSyntax(RPRequestContext* writer, RPRowpane* report);
