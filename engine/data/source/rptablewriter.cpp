// The whole-syntax writer writes the table statement through the data
// source's own writer while this module is linked.
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsynreport.h"

namespace {

void write_table(RPRequestContext* writer, RPRowpane* report) {
  if (report && report->table) report->table->WriteSyntax(writer);
}

[[maybe_unused]] const bool g_installed = (rpSetTableWriter(write_table), true);

}  // namespace
