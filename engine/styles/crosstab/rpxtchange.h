#pragma once
// The crosstab style's answers to a report-level Modify of a crosstab's
// lists (crosstab.columns, crosstab.rows, crosstab.values) and of its
// dynamic form (crosstab.dynamic): the crosstab is defined again over its
// source rows (CrosstabRedefine), and the rest of the request goes to the
// new source. The library's entry installs them.
void rpInstallCrosstabChanges();
