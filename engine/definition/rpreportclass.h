#pragma once
// The report class of the crosstab style, installed by the style's module:
// rpCreateRowpaneObject makes its report objects through the maker, and a
// plain RPCrosstabRP (whose style hooks do nothing) without one.
class RPRowpane;
struct RPInstance;

using RPCrosstabReportMaker = RPRowpane* (*)(RPInstance* instance);
// Installs the maker (none: the plain class); gives the previous one.
RPCrosstabReportMaker rpSetCrosstabReportMaker(RPCrosstabReportMaker maker);

// The label style's report class the same way (a plain RPLabelRP without
// one makes no label copies).
using RPLabelReportMaker = RPRowpane* (*)(RPInstance* instance);
RPLabelReportMaker rpSetLabelReportMaker(RPLabelReportMaker maker);

// The rich-text style's report class the same way (a plain RPRichTextRP
// without one prepares its bands like any report).
using RPRichTextReportMaker = RPRowpane* (*)(RPInstance* instance);
RPRichTextReportMaker rpSetRichTextReportMaker(RPRichTextReportMaker maker);
