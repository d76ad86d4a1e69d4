#pragma once
// Parts of the column clones a dynamic crosstab makes per column group.

struct RPInstance;
struct RPColumnDef;

// The clone takes the template column's edit-style word and a copy of its
// edit-style record (texts and expressions copied), whose shape the style
// gives; a style without a record leaves none.
void CrosstabCopyEditStyle(RPInstance* instance, RPColumnDef* clone, const RPColumnDef* templ);
