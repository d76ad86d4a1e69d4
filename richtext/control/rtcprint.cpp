// The control's print settings: the printer defaults it takes at creation.
#include <cstring>
#include <vector>

#include "base/print/printers.h"
#include "platform/print/spooler.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;

void rtc_print_init_spec(RTCInstance* r) {
  RTC_PrintSpec& s = r->printSetup;
  s.copies = 1;
  s.collate = 1;
  s.pageRange = nullptr;
  s.parity = 0;
  s.callerJob = 0;
  s.paperSize = 0;
  s.paperSource = 0;
  s.orientation = 0;
  s.further1 = 0;
  s.noProgress = 0;
  char16_t* driver = nullptr;
  char16_t* device = nullptr;
  char16_t* port = nullptr;
  char16_t buffer[300] = {};
  if (!PRP_GetPrinterInfo(&driver, &device, &port, buffer) || !device || !*device) return;
  print::PrinterHandle printer = print::open_printer(device);
  if (!printer) return;
  const std::int32_t size = print::document_properties(nullptr, printer, device, nullptr, 0, nullptr, 0, 0);
  if (size > 0) {
    std::vector<std::uint8_t> mode(static_cast<std::size_t>(size), 0);
    if (print::document_properties(nullptr, printer, device, mode.data(), mode.size(), nullptr, 0, 2) >= 0) {
      DevMode dm{};
      if (print::decode_devmode(mode.data(), mode.size(), &dm, nullptr)) {
        s.paperSize = dm.dmPaperSize;
        s.orientation = dm.dmOrientation == 1 ? 2 : dm.dmOrientation == 2 ? 1 : 0;
        rtc_pool_free(r, const_cast<char16_t*>(s.printerName));
        rtc_pool_free(r, const_cast<char16_t*>(s.port));
        s.printerName = rtc_pool_copy(r, device);
        s.port = rtc_pool_copy(r, port ? port : u"");
      }
    }
  }
  print::close_printer(printer);
}
