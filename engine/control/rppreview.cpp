// The print preview of a report: the canvas geometry, the page with its
// rulers and margin marks, the band clips on the page and margin drags.
#include "engine/control/rpprinter.h"

std::int32_t RPPrinter::MarginHitTest(std::int32_t, std::int32_t, void**) { return 0; }
std::int32_t RPPrinter::ComputeMetrics(kvp::HDC) { return 0; }
std::int32_t RPPrinter::SetClip(kvp::HDC, const kvp::gdi::Rect*) { return 0; }
void RPPrinter::ComputePreviewMetrics() {}
