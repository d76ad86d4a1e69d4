// The default printer's paper sizes and sources for the print settings
// page, the size of a paper code, and the control's paper size.
#include <cstring>
#include <string>
#include <vector>

#include "base/print/printers.h"
#include "platform/print/spooler.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;

namespace {

constexpr std::uint32_t kDefaultText = 527, kFirstPaperText = 3659;

std::int32_t capability(const RTCDefaultPrinter& p, std::uint16_t what, void* out) {
  return print::device_capabilities(p.device, p.port, what, out, nullptr, 0);
}

}  // namespace

RTCDefaultPrinter::RTCDefaultPrinter() {
  found = PRP_GetPrinterInfo(&driver, &device, &port, buffer) && device && *device;
}

std::vector<RTCPaperEntry> RTC_PaperSizeList() {
  std::vector<RTCPaperEntry> list(1);
  list[0].name = rtc_string(kDefaultText).substr(0, 63);
  const RTCDefaultPrinter p;
  if (!p.found) return list;
  const std::int32_t n = capability(p, DC_PAPERS, nullptr);
  if (n <= 0) return list;
  std::vector<std::uint16_t> codes(static_cast<std::size_t>(n) + 1, 0);
  capability(p, DC_PAPERS, codes.data());
  for (std::int32_t k = 0; k < n; ++k) {
    const std::uint16_t code = codes[static_cast<std::size_t>(k)];
    if (code < 1 || code > 118) continue;
    const std::u16string name = rtc_string(kFirstPaperText + code).substr(0, 63);
    if (!name.empty()) list.push_back({name, static_cast<std::int16_t>(code)});
  }
  return list;
}

std::vector<RTCPaperEntry> RTC_PaperSourceList() {
  std::vector<RTCPaperEntry> list(1);
  list[0].name = rtc_string(kDefaultText).substr(0, 24);
  const RTCDefaultPrinter p;
  if (!p.found) return list;
  const std::int32_t n = capability(p, DC_BINS, nullptr);
  if (n <= 0) return list;
  std::vector<std::uint16_t> bins(static_cast<std::size_t>(n) + 1, 0);
  capability(p, DC_BINS, bins.data());
  const std::int32_t named = std::max(0, capability(p, DC_BINNAMES, nullptr));
  std::vector<char16_t> names(static_cast<std::size_t>(std::max(named, n)) * 24 + 1, 0);
  if (named > 0) capability(p, DC_BINNAMES, names.data());
  for (std::int32_t k = 0; k < n; ++k) {
    // a name of the full 24 units comes without its terminator
    const char16_t* at = names.data() + static_cast<std::size_t>(k) * 24;
    std::u16string name(at, 24);
    name.resize(std::char_traits<char16_t>::length(name.c_str()));
    list.push_back({name, static_cast<std::int16_t>(bins[static_cast<std::size_t>(k)])});
  }
  return list;
}

bool RTC_PaperDimensions(std::int16_t code, std::int32_t* width, std::int32_t* height) {
  *width = *height = 0;
  const RTCDefaultPrinter p;
  if (!p.found) return false;
  const std::int32_t n = capability(p, DC_PAPERS, nullptr);
  if (n <= 0) return false;
  std::vector<std::uint16_t> codes(static_cast<std::size_t>(n) + 1, 0);
  capability(p, DC_PAPERS, codes.data());
  std::int32_t at = -1;
  for (std::int32_t k = 0; k < n && at < 0; ++k)
    if (codes[static_cast<std::size_t>(k)] == static_cast<std::uint16_t>(code)) at = k;
  if (at < 0) return false;
  std::vector<std::int32_t> points((static_cast<std::size_t>(n) + 1) * 2, 0);
  if (capability(p, DC_PAPERSIZE, points.data()) <= at) return false;
  // tenths of a millimetre to twips
  *width = static_cast<std::int32_t>(points[static_cast<std::size_t>(at) * 2] * 10 * 0.566928 + 0.5);
  *height = static_cast<std::int32_t>(points[static_cast<std::size_t>(at) * 2 + 1] * 10 * 0.566928 + 0.5);
  return *width && *height;
}

RTC_API void RTC_SetPaperSize(HWND control, std::int32_t code, std::int32_t orientation) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return;
  std::int32_t width = 0, height = 0;
  if (code >= 0 && RTC_PaperDimensions(static_cast<std::int16_t>(code), &width, &height)) {
    r->textHost->SetPageWidth(width);
    r->textHost->SetPageHeight(height);
  }
  r->textHost->SetOrientation(orientation == 1 ? 1 : 0);
}
