#pragma once
// The report host of the graph engine: the report items that graph values
// and texts read and write, and the hidden report control (the expression
// anchor) that evaluates a graph's texts, both over the engine's own
// window exports.

// Puts the engine's item and anchor operations in place of the graph
// engine's defaults (which fail every call).
void rpInstallGraphReportHost();
