// The printer of a report: printer settings into a printer device, the
// print dialog, page ranges and the page margins in device pixels.
#include "engine/control/rpprinter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "base/print/printers.h"
#include "base/token/shtoken.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/util/rplayout.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/print/printdlg.h"
#include "platform/profile/profile.h"

namespace gdi = kvp::gdi;

namespace {

// The buffers below hold one unit more than this count and start zeroed, which leaves room for a
// terminator.
constexpr std::size_t kProfileUnits = 300;

std::u16string text_of(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

// Returns null when the storage gives no block. The result belongs to the instance's storage and
// goes back through kvstg_fee.
char16_t* pool_copy(RPInstance* r, const std::u16string& text) {
  auto* out = static_cast<char16_t*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t)), r->pool));
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = u'\0';
  return out;
}

// Frees the old text first, so the new one has to be a copy of its own, as a std::u16string is. A
// null text leaves the field null, while an empty string leaves a pointer to an empty text.
void replace_text(RPInstance* r, char16_t** field, const std::u16string* text) {
  if (*field) kvstg_fee(r->storage, *field);
  *field = text ? pool_copy(r, *text) : nullptr;
}

// The application's current printer: driver, device and port.
bool current_printer(std::u16string* driver, std::u16string* device, std::u16string* port) {
  char16_t buffer[kProfileUnits + 1] = {};
  char16_t *dr = nullptr, *de = nullptr, *po = nullptr;
  // A printer without a device name counts as none. A missing driver or port is accepted and
  // becomes an empty string.
  if (!PRP_GetPrinterInfoEx(&dr, &de, &po, buffer, static_cast<std::int32_t>(kProfileUnits)) || !de) return false;
  *driver = text_of(dr);
  *device = text_of(de);
  *port = text_of(po);
  return true;
}

// The "devices" entry of a printer: driver and port, false without one.
bool devices_entry(const std::u16string& printer, std::u16string* driver, std::u16string* port) {
  char16_t buffer[kProfileUnits + 1] = {};
  // An entry such as winspool,Ne01:,15,45 gives the driver winspool and the port Ne01:, and what
  // follows the second comma is dropped. The outputs are written only once the first comma is
  // found.
  kvp::profile::get_profile_string(u"devices", printer.c_str(), u"", buffer, kProfileUnits);
  const std::u16string entry(buffer);
  if (entry.empty()) return false;
  const std::size_t comma = entry.find(u',');
  if (comma == std::u16string::npos) return false;
  *driver = entry.substr(0, comma);
  std::u16string rest = entry.substr(comma + 1);
  const std::size_t next = rest.find(u',');
  *port = next == std::u16string::npos ? rest : rest.substr(0, next);
  return true;
}

// The application's current device-mode block and its size (none).
const kvp::DevMode* current_devmode(std::size_t* size) {
  // The driver's private bytes follow the public structure, so the size is the sum: 220 public and
  // 1000 extra bytes make 1220. Without a block the caller's size is left as it was.
  const auto* dm = static_cast<const kvp::DevMode*>(PRP_GetDevMode());
  if (!dm) return nullptr;
  *size = static_cast<std::size_t>(dm->dmSize) + dm->dmDriverExtra;
  return dm;
}

bool same_device(const kvp::DevMode* dm, const char16_t* device) {
  if (!dm || !device) return false;
  // Up to 29 characters the terminator is compared too, so Laser does not match Laser 2. Longer
  // names are compared on their first 30 characters, because dmDeviceName holds only a shortened
  // name.
  return std::char_traits<char16_t>::compare(dm->dmDeviceName, device,
                                             std::min<std::size_t>(30, std::char_traits<char16_t>::length(device) + 1)) == 0;
}

// Gives up one reference and frees the token with the last one. Null is accepted, and the token's
// text must be read before this call.
void release(kvstg_context* storage, sh_token* token) {
  if (token && --token->refs == 0) kvstg_fee(storage, token);
}

}  // namespace

RPPrinter::~RPPrinter() {
  if (rulerFont_) gdi::delete_object(rulerFont_);
  if (backImage_) osImageDestroy(static_cast<OS_IMAGE*>(backImage_));
}

// ---------------------------------------------------------------- the printer device

void RPPrinter::SetResolved(const std::u16string& driver, const std::u16string& device, const std::u16string& port) {
  // The three names describe one printer and are replaced together. The instance is not tested
  // here, so callers must have one.
  RPInstance* r = Instance();
  replace_text(r, &r->printDriver, &driver);
  replace_text(r, &r->printDevice, &device);
  replace_text(r, &r->printPort, &port);
}

void RPPrinter::DropResolved() {
  RPInstance* r = Instance();
  if (!r) return;
  replace_text(r, &r->printDriver, nullptr);
  replace_text(r, &r->printDevice, nullptr);
  replace_text(r, &r->printPort, nullptr);
}

// Fills printDriver, printDevice and printPort from the named printer or, without a name, from the
// application's current one. On failure the earlier three names stay untouched. CreatePrinterDC
// tests the instance before it calls this.
bool RPPrinter::ResolvePrinter() {
  RPInstance* r = Instance();
  std::u16string driver, device, port;
  if (!r->HasPrinterName()) {
    if (!current_printer(&driver, &device, &port)) return false;
  } else {
    device = r->printerName;
    if (!devices_entry(device, &driver, &port)) {
      // A named printer without a devices entry gives way to the current printer only with this
      // flag. The device name is then replaced too and may differ from printerName.
      if (!(r->printFlags & RP_PRINT_CANUSEDEFAULTPRINTER)) return false;
      if (!current_printer(&driver, &device, &port)) return false;
    }
  }
  // A file name in the port position sends the job's output to that file.
  if (r->printFileName && r->printFileName[0]) port = r->printFileName;
  SetResolved(driver, device, port);
  return true;
}

// Tries a device-mode block with the report's own settings first, if there are such settings. When
// that gives no context, it creates one from the application's block, or from the driver's
// defaults if that block is for another printer.
kvp::HDC RPPrinter::CreatePrinterDC(std::int32_t allowPrompt) {
  RPInstance* r = Instance();
  if (!r || !ResolvePrinter()) return nullptr;
  // Labels that are not on sheets need a block even without other settings, because BuildDevMode
  // works out their paper length from the rows.
  const bool label = r->IsProcessing(RP_STYLE_LABEL) && !r->labelSheet;
  const bool needed = r->printOrientation != 0 || label ||
                      (r->printCopies > 1 && !(r->optionFlags & RP_OPTION_PRINT_COLLATE)) || r->printDuplex != 0 ||
                      r->printPaperSize != 0 || r->printPaperSource != 0 || r->printColor != 0 ||
                      r->printQuality != 0 || r->printScale != 0 ||
                      ((r->optionFlags & RP_OPTION_PRINT_PROMPT) && allowPrompt);
  if (needed) {
    std::size_t size = 0;
    if (void* block = BuildDevMode(allowPrompt, nullptr, &size)) {
      auto* dm = static_cast<kvp::DevMode*>(block);
      // Set again after the driver has merged the block. A portrait choice in the driver's prompt
      // has by then changed printOrientation to 2, so it is not overridden here.
      if (r->printOrientation == 1) dm->dmOrientation = kvp::DMORIENT_LANDSCAPE;
      kvp::HDC dc = kvp::print::create_printer_dc(r->printDriver, r->printDevice, r->printPort, block, size);
      // The block is needed only while the context is created, and BuildDevMode left it to this
      // caller.
      kvstg_fee(r->storage, block);
      if (dc) return dc;
    }
  }
  std::size_t size = 0;
  const kvp::DevMode* current = current_devmode(&size);
  // A block of another printer carries private data that this driver cannot read, so it is not
  // passed on.
  if (!same_device(current, r->printDevice)) current = nullptr;
  return kvp::print::create_printer_dc(r->printDriver, r->printDevice, r->printPort, current, current ? size : 0);
}

// Builds the block in layers: the driver's defaults, the application's block of the same printer,
// then the report's settings, which the driver finally checks. The caller frees the result and, if
// asked for, the copy of the defaults. Null means that nothing is left to free.
void* RPPrinter::BuildDevMode(std::int32_t allowPrompt, void** defaults, std::size_t* sizeOut) {
  RPInstance* r = Instance();
  if (defaults) *defaults = nullptr;
  if (!r || !r->printDevice) return nullptr;
  kvp::print::PrinterHandle printer = kvp::print::open_printer(r->printDevice);
  if (!printer) return nullptr;
  auto* owner = static_cast<kvp::HWND>(r->window);
  // Without an output buffer and with mode 0 the driver returns the number of bytes it needs, its
  // private part included.
  std::int32_t size = kvp::print::document_properties(owner, printer, r->printDevice, nullptr, 0, nullptr, 0, 0);
  if (size < 0) size = kvp::print::document_properties(owner, printer, r->printDevice, nullptr, 0, nullptr, 0, 0);
  // Also catches a negative answer of the second try, before the value is used as an unsigned
  // size.
  if (size < static_cast<std::int32_t>(sizeof(kvp::DevMode))) {
    kvp::print::close_printer(printer);
    return nullptr;
  }
  const auto bytes = static_cast<std::uint32_t>(size);
  void* block = kvstg_alc(r->storage, bytes, r->pool);
  void* copy = defaults ? kvstg_alc(r->storage, bytes, r->pool) : nullptr;
  if (!block || (defaults && !copy)) {
    if (block) kvstg_fee(r->storage, block);
    if (copy) kvstg_fee(r->storage, copy);
    kvp::print::close_printer(printer);
    return nullptr;
  }
  std::memset(block, 0, bytes);
  kvp::print::document_properties(owner, printer, r->printDevice, block, bytes, nullptr, 0, kvp::DM_OUT_BUFFER);
  // Taken before anything is merged in, so that the copy holds the plain driver defaults.
  if (copy) std::memcpy(copy, block, bytes);
  auto* dm = static_cast<kvp::DevMode*>(block);
  // Both codes take the size from customPageLength and customPageWidth. They also skip the merge
  // of the application's block below.
  const bool custom = r->printPaperSize == 255 || r->printPaperSize == 256;
  // The application's block of the same printer, merged in.
  std::size_t currentSize = 0;
  const kvp::DevMode* current = current_devmode(&currentSize);
  if (current && same_device(current, r->printDevice) && !custom)
    kvp::print::document_properties(owner, printer, r->printDevice, block, bytes, current, currentSize,
                                    kvp::DM_IN_BUFFER | kvp::DM_OUT_BUFFER);
  // Cleared whole and then filled with at most 31 of its 32 characters, so a terminator remains.
  std::fill(std::begin(dm->dmDeviceName), std::end(dm->dmDeviceName), u'\0');
  const std::u16string name = r->HasPrinterName() ? std::u16string(r->printerName) : text_of(r->printDevice);
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 31), dm->dmDeviceName);

  // Collects just the members set from the report. It decides later whether the driver has to be
  // asked, and is then added to the bits the block already has.
  std::uint32_t fields = 0;
  if (r->IsProcessing(RP_STYLE_LABEL) && !r->labelSheet) {
    // The length covers the whole column of labels. With height 1000, spacing 100, 3 rows and
    // margins of 250, it is 1100 * 3 + 500 = 3800 report units, converted to the tenths of a
    // millimetre that a device mode uses.
    dm->dmPaperLength = static_cast<std::int16_t>(UnitsToTenthsMmY(
        (r->labelHeight + r->labelRowsSpacing) * r->labelRows + r->marginBottom + r->marginTop));
    fields |= kvp::DM_PAPERLENGTH;
  }
  if (r->printCopies > 1 && !(r->optionFlags & RP_OPTION_PRINT_COLLATE) && !r->IsProcessing(RP_STYLE_RICHTEXT)) {
    // The driver makes the copies only if it can make the full number. For 3 copies, a limit of 99
    // sets dmCopies and the flag; a limit of 1, or a failed query with -1, clears the flag and
    // leaves dmCopies alone.
    const std::int32_t most =
        kvp::print::device_capabilities(r->printDevice, r->printPort, kvp::DC_COPIES, nullptr, nullptr, 0);
    const bool driver = most >= r->printCopies;
    SetDriverCopies(driver);
    if (driver) {
      dm->dmCopies = r->printCopies;
      fields |= kvp::DM_COPIES;
    }
  }
  if (r->printDuplex != 0) {
    dm->dmDuplex = r->printDuplex == 2 ? kvp::DMDUP_HORIZONTAL
                   : r->printDuplex == 3 ? kvp::DMDUP_VERTICAL
                                         : kvp::DMDUP_SIMPLEX;
    fields |= kvp::DM_DUPLEX;
  }
  if (r->printPaperSize != 0) {
    dm->dmPaperSize = r->printPaperSize;
    fields |= kvp::DM_PAPERSIZE;
    // In a preview these paper codes take precedence over the label length noted above. The two
    // custom codes lie outside the range and set both bits again below.
    if ((r->stateFlags & RP_STATE_PRINT_PREVIEW) && r->printPaperSize >= 1 && r->printPaperSize <= 118)
      fields &= ~(kvp::DM_PAPERLENGTH | kvp::DM_PAPERWIDTH);
    if (r->printPaperSize == 256) {
      // Here the custom size counts in millimetres, so 297 becomes 2970 tenths. Code 255 takes the
      // same fields in report units and has to convert them.
      dm->dmPaperLength = static_cast<std::int16_t>(r->customPageLength * 10);
      dm->dmPaperWidth = static_cast<std::int16_t>(r->customPageWidth * 10);
      fields |= kvp::DM_PAPERLENGTH | kvp::DM_PAPERWIDTH;
    } else if (r->printPaperSize == 255) {
      dm->dmPaperSize = kvp::DMPAPER_USER;
      dm->dmPaperLength = static_cast<std::int16_t>(UnitsToTenthsMmY(r->customPageLength));
      dm->dmPaperWidth = static_cast<std::int16_t>(UnitsToTenthsMmX(r->customPageWidth));
      fields |= kvp::DM_PAPERLENGTH | kvp::DM_PAPERWIDTH;
    }
  }
  if (r->printPaperSource != 0) {
    dm->dmDefaultSource = r->printPaperSource;
    fields |= kvp::DM_DEFAULTSOURCE;
  }
  if (r->printColor == 1 || r->printColor == 2) {
    dm->dmColor = r->printColor == 1 ? kvp::DMCOLOR_COLOR : kvp::DMCOLOR_MONOCHROME;
    fields |= kvp::DM_COLOR;
  }
  if (r->printQuality != 0) {
    // Indexed by printQuality from 1 to 4. Entry 0 just fills the place, since 0 means no setting,
    // and values outside the range give high quality.
    static constexpr std::int16_t kQuality[] = {kvp::DMRES_HIGH, kvp::DMRES_HIGH, kvp::DMRES_MEDIUM, kvp::DMRES_LOW,
                                                kvp::DMRES_DRAFT};
    dm->dmPrintQuality = r->printQuality >= 1 && r->printQuality <= 4 ? kQuality[r->printQuality] : kvp::DMRES_HIGH;
    fields |= kvp::DM_PRINTQUALITY;
  }
  if (r->printScale != 0) {
    dm->dmScale = r->printScale;
    fields |= kvp::DM_SCALE;
  }
  // Value 3 sets no orientation here, because it asks for the driver's prompt below.
  if (r->printOrientation == 1 || r->printOrientation == 2) {
    dm->dmOrientation = r->printOrientation == 1 ? kvp::DMORIENT_LANDSCAPE : kvp::DMORIENT_PORTRAIT;
    fields |= kvp::DM_ORIENTATION;
  }
  // Added to the driver's own bits, so members it filled in stay valid.
  dm->dmFields |= fields;
  std::uint32_t mode = kvp::DM_IN_BUFFER | kvp::DM_OUT_BUFFER;
  // Orientation 3 opens the prompt without a look at RP_OPTION_NOUSERPROMPT, which holds back only
  // the prompt option in the next test.
  if (allowPrompt && r->printOrientation == 3) mode |= kvp::DM_IN_PROMPT;
  if (allowPrompt && (r->optionFlags & RP_OPTION_PRINT_PROMPT) && !(r->optionFlags & RP_OPTION_NOUSERPROMPT))
    mode |= kvp::DM_IN_PROMPT;
  bool keep = true;
  // With nothing to set and nothing to ask, no block is returned, and CreatePrinterDC goes on with
  // the application's block.
  if (!custom && fields == 0 && !(mode & kvp::DM_IN_PROMPT)) {
    keep = false;
  } else {
    // The driver reads the settings from this copy while it writes the merged result to block.
    void* input = kvstg_alc(r->storage, bytes, r->pool);
    if (input) std::memcpy(input, block, bytes);
    const std::int32_t answer = input ? kvp::print::document_properties(owner, printer, r->printDevice, block, bytes,
                                                                        input, bytes, mode)
                                      : -1;
    if (input) kvstg_fee(r->storage, input);
    // IDCANCEL is a user's answer only if the prompt was shown; without it just a negative result
    // is a failure.
    if (answer < 0 || (answer == kvp::IDCANCEL && (mode & kvp::DM_IN_PROMPT))) {
      keep = false;
    } else if ((mode & kvp::DM_IN_PROMPT) && dm->dmOrientation == kvp::DMORIENT_PORTRAIT) {
      r->printOrientation = 2;
    }
  }
  kvp::print::close_printer(printer);
  if (!keep) {
    kvstg_fee(r->storage, block);
    if (copy) kvstg_fee(r->storage, copy);
    return nullptr;
  }
  if (defaults) *defaults = copy;
  if (sizeOut) *sizeOut = bytes;
  return block;
}

void RPPrinter::SetDriverCopies(bool on) {
  // Records for the rest of the print job whether the driver makes the copies.
  if (RPInstance* r = Instance()) r->printFlags = on ? (r->printFlags | RP_PRINT_DRIVER_COPIES)
                                                     : (r->printFlags & ~RP_PRINT_DRIVER_COPIES);
}

std::int32_t RPPrinter::Cancel() {
  RPInstance* r = Instance();
  if (!r || !(r->stateFlags & RP_STATE_PRINTING)) return -1;
  // The stop is noted twice, in the state shared by the process and in this instance's flags.
  // Outside a print job neither is touched and the answer is -1.
  rpPrintState().cancel = 1;
  r->printFlags |= RP_PRINT_CANCEL;
  return 1;
}

// An inch has 254 tenths of a millimetre, so 96 pixels at 96 dpi give 96 * 254 / 96 = 254. The
// printing flag is off during the conversion and the whole flag word is put back afterwards. The
// 64-bit product keeps large lengths from overflowing, and the division drops the remainder.
std::int32_t RPPrinter::UnitsToTenthsMmX(std::int32_t length) {
  RPInstance* r = Instance();
  const std::int32_t dpi = r && r->dpiX > 0 ? r->dpiX : 96;
  const std::uint32_t kept = r ? r->stateFlags : 0;
  if (r) r->stateFlags &= ~RP_STATE_PRINTING;
  const std::int64_t pixels = rpUnitsToPixelsX(r, length);
  if (r) r->stateFlags = kept;
  return static_cast<std::int32_t>(pixels * 254 / dpi);
}

// The vertical twin of UnitsToTenthsMmX, with dpiY.
std::int32_t RPPrinter::UnitsToTenthsMmY(std::int32_t length) {
  RPInstance* r = Instance();
  const std::int32_t dpi = r && r->dpiY > 0 ? r->dpiY : 96;
  const std::uint32_t kept = r ? r->stateFlags : 0;
  if (r) r->stateFlags &= ~RP_STATE_PRINTING;
  const std::int64_t pixels = rpUnitsToPixelsY(r, length);
  if (r) r->stateFlags = kept;
  return static_cast<std::int32_t>(pixels * 254 / dpi);
}

// ---------------------------------------------------------------- the print dialog

kvp::HDC RPPrinter::RunPrintDialog() {
  RPInstance* r = Instance();
  if (!r) return nullptr;
  const bool richText = r->IsProcessing(RP_STYLE_RICHTEXT);
  char16_t printer[256] = {};
  PRP_DLGSETTINGS s{};
  s.range = 1;
  s.noPageNumbers = richText ? 1 : 0;
  s.noSelection = 1;
  s.collate = (r->optionFlags & RP_OPTION_PRINT_COLLATE) ? 1 : 0;
  s.copies = std::max<std::int16_t>(r->printCopies, 1);
  s.printerName = printer;
  // The dialog gets 0 for the prompt value 3, and its answer later replaces that value in the
  // instance.
  s.orientation = r->printOrientation == 3 ? 0 : r->printOrientation;
  s.color = r->printColor;
  s.duplex = r->printDuplex;
  s.paperSize = r->printPaperSize;
  s.paperSource = r->printPaperSource;
  s.scale = r->printScale;
  s.quality = r->printQuality;
  // Every Modify of the dialog keeps the syntax-modified mark.
  auto modify = [&](const std::u16string& request) {
    const std::uint32_t kept = r->stateFlags & RP_STATE_SYNTAX_MODIFIED;
    if (char16_t* error = rpModifyApply(report, request.c_str())) kvstg_fee(r->storage, error);
    // Puts back the mark as it was before the request, and touches the instance only while it is
    // still listed as live.
    if (rpLiveContains(r)) r->stateFlags = (r->stateFlags & ~RP_STATE_SYNTAX_MODIFIED) | kept;
  };
  if (!richText) {
    // Pages are counted in preview layout, so the preview is switched on for the query if it was
    // off, and off again afterwards. A preview that was already open stays.
    const bool wasPreview = (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0;
    if (!wasPreview) modify(u"rowpane.print.preview=yes");
    std::int32_t count = 0;
    if (char16_t* text = rpDescribeRequest(report, u"evaluate('pagecount()', 1)")) {
      // An exclamation mark at the start marks an error text and leaves the count at 0. Otherwise
      // the leading digits are read: 12 gives 1 * 10 + 2.
      if (text[0] != u'!') {
        for (const char16_t* c = text; *c >= u'0' && *c <= u'9'; ++c) count = count * 10 + (*c - u'0');
      }
      kvstg_fee(r->storage, text);
    }
    if (!wasPreview && rpLiveContains(r)) modify(u"rowpane.print.preview=no");
    // Without a count the page limits stay 0.
    if (count > 0) {
      s.minPage = s.fromPage = 1;
      s.maxPage = s.toPage = count;
    }
  }
  if (PRP_PrintDlg(static_cast<kvp::HWND>(r->window), &s) <= 0) return nullptr;
  // The report may have gone while the dialog was open. Its context would then have no owner, so
  // it is deleted before leaving.
  if (!rpLiveContains(r)) {
    if (s.dc) kvp::print::delete_printer_dc(s.dc);
    return nullptr;
  }
  if (!richText) {
    // Pages 3 to 7 become the range '3-7', and choice 1 clears the range. Other choices leave the
    // stored range as it is.
    if (s.range == 2) {
      modify(u"rowpane.print.page.range='" + std::u16string(kvp::text::from_utf8(std::to_string(s.fromPage))) + u"-" +
             std::u16string(kvp::text::from_utf8(std::to_string(s.toPage))) + u"'");
    } else if (s.range == 1) {
      modify(u"rowpane.print.page.range=''");
    }
  }
  // With this option on, CreatePrinterDC and BuildDevMode do not ask the driver for several
  // copies.
  r->optionFlags |= RP_OPTION_PRINT_COLLATE;
  r->printCopies = static_cast<std::int16_t>(s.copies & 0xFFFF);
  r->printOrientation = s.orientation;
  r->printColor = s.color;
  r->printDuplex = s.duplex;
  r->printPaperSize = s.paperSize;
  r->printPaperSource = s.paperSource;
  r->printScale = s.scale;
  r->printQuality = s.quality;
  const std::u16string chosen(printer);
  replace_text(r, &r->printerName, &chosen);
  std::u16string driver, port;
  // Without a devices entry the three resolved names become empty texts. CreatePrinterDC resolves
  // the printer again before it uses them.
  if (!devices_entry(chosen, &driver, &port)) {
    const std::u16string none;
    SetResolved(none, none, none);
  } else {
    SetResolved(driver, chosen, port);
  }
  // A file name from an earlier run must not redirect this job, so it goes before the new choice
  // is looked at.
  replace_text(r, &r->printFileName, nullptr);
  if (s.printToFile) {
    char16_t file[261] = {};
    static constexpr char16_t kFilter[] = u"All Files(*.*)\0*.*\0";
    kvp::OpenFileName ofn{};
    ofn.owner = static_cast<kvp::HWND>(r->window);
    ofn.filter = kFilter;
    ofn.file = file;
    ofn.max_file = 260;
    ofn.title = u"Print to file";
    ofn.flags = kvp::OFN_OVERWRITEPROMPT | kvp::OFN_HIDEREADONLY | kvp::OFN_NOCHANGEDIR | kvp::OFN_PATHMUSTEXIST |
                kvp::OFN_NOREADONLYRETURN;
    if (kvp::dlg::get_save_file_name(&ofn)) {
      std::u16string name(file);
      if (ofn.filter_index == 2 && name.size() < 251) name += u".prn";
      replace_text(r, &r->printFileName, &name);
    }
  }
  kvp::HDC dc = s.dc;
  if (s.severalCopies || (s.copies & 0xFFFF) > 1) {
    // The engine makes the copies: a context of the settings just stored.
    if (dc) kvp::print::delete_printer_dc(dc);
    dc = CreatePrinterDC(1);
  }
  return dc;
}

// ---------------------------------------------------------------- page ranges

std::int32_t rpParsePageRangeText(kvstg_context* storage, kvstg_pool* pool, const char16_t* text,
                                  std::vector<RPPageRange>* ranges) {
  // Reads numbers and spans separated by commas: 1,3-5 gives the ranges 1 to 1 and 3 to 5. An
  // empty text succeeds with no ranges, which rpPageSelected takes as no limit. On a syntax error
  // the answer is 0, and the ranges read up to there remain in the vector.
  ranges->clear();
  if (!text || !text[0]) return 1;
  sh_tokenizer* t = shtokenInit(storage, pool, text);
  if (!t) return 0;
  auto number = [&](std::int32_t* out) {
    sh_token* n = shtoken(t, SHTOKEN_INTEGER);
    if (!n) return false;
    std::int64_t v = 0;
    // Stops at INT32_MAX instead of wrapping. The 64-bit value has room for the multiplication
    // before the limit is applied.
    for (const char16_t* c = n->text; *c >= u'0' && *c <= u'9'; ++c) v = std::min<std::int64_t>(v * 10 + (*c - u'0'), INT32_MAX);
    *out = static_cast<std::int32_t>(v);
    release(storage, n);
    return true;
  };
  std::int32_t ok = 1;
  for (;;) {
    RPPageRange range{};
    if (!number(&range.from)) {
      ok = 0;
      break;
    }
    // A single page is a range that ends where it starts.
    range.to = range.from;
    if (sh_token* op = shtoken(t, SHTOKEN_OPERATOR)) {
      const bool dash = op->text[0] == u'-' && op->text[1] == u'\0';
      if (!dash) {
        // The operator may be the comma that the check after the range expects, so it goes back to
        // the tokenizer and is not released here.
        shtokenReject(t, op, SHTOKEN_OPERATOR);
      } else {
        release(storage, op);
        if (!number(&range.to)) {
          ok = 0;
          break;
        }
      }
    }
    // The bounds stay in the order typed. A range 7-3 is stored like that and matches no page in
    // rpPageSelected.
    ranges->push_back(range);
    // Tested before the comma is read, so a comma at the end leads to another round, finds no
    // number and fails.
    if (shtokenCheck(t, SHTOKEN_END)) break;
    sh_token* comma = shtoken(t, SHTOKEN_OPERATOR);
    // Worked out before the release, which may free the token.
    const bool isComma = comma && comma->text[0] == u',' && comma->text[1] == u'\0';
    release(storage, comma);
    if (!isComma) {
      ok = 0;
      break;
    }
  }
  shtokenEnd(t);
  return ok;
}

std::int32_t RPPrinter::ParsePageRanges(std::vector<RPPageRange>* ranges) {
  RPInstance* r = Instance();
  // No instance means no restriction, reported as success with an empty list.
  if (!r) {
    ranges->clear();
    return 1;
  }
  return rpParsePageRangeText(r->storage, r->pool, r->printPageRange, ranges);
}

// The ranges are tested first, then the parity: 1 keeps even pages and 2 keeps odd ones. With the
// range 3 to 6 and rangeInclude 1, pages 4 and 6 pass.
bool rpPageSelected(std::int32_t page, const std::vector<RPPageRange>& ranges, std::int16_t rangeInclude) {
  if (!ranges.empty() &&
      std::none_of(ranges.begin(), ranges.end(), [page](const RPPageRange& g) { return page >= g.from && page <= g.to; }))
    return false;
  if (rangeInclude == 1 && page % 2 != 0) return false;
  if (rangeInclude == 2 && page % 2 == 0) return false;
  return true;
}

// ---------------------------------------------------------------- page margins

void RPPrinter::ComputePageMargins(kvp::HDC dc, std::int32_t pageHeight, std::int32_t pageWidth) {
  RPInstance* r = Instance();
  if (!r) return;
  // Cleared first, so that a report without print margins leaves with zeros and not with those of
  // an earlier page.
  std::fill(std::begin(r->pixelMargin), std::end(r->pixelMargin), 0);
  if (r->noPrintMargins) return;
  const std::int16_t zoom = r->zoom;
  // The margins are converted with the zoom at 0, and the report's own value returns right after
  // the last conversion.
  r->zoom = 0;
  std::int32_t left = r->marginLeft ? rpUnitsToPixelsX(r, r->marginLeft) : 0;
  std::int32_t top = r->marginTop ? rpUnitsToPixelsY(r, r->marginTop) : 0;
  std::int32_t right = 0, bottom = 0;
  // A negative margin gives the size of the print area instead. On a page 800 pixels wide with
  // left 100 and an area of 500, the right margin is 800 - 100 - 500 = 200. The same holds for the
  // height below.
  if (r->marginRight > 0) right = rpUnitsToPixelsX(r, r->marginRight);
  else if (r->marginRight < 0) right = std::max(0, pageWidth - left - rpUnitsToPixelsX(r, -r->marginRight));
  if (r->marginBottom > 0) bottom = rpUnitsToPixelsY(r, r->marginBottom);
  else if (r->marginBottom < 0) bottom = std::max(0, pageHeight - top - rpUnitsToPixelsY(r, -r->marginBottom));
  r->zoom = zoom;
  if (dc) {
    // A printer's origin is the corner of its printable area, not of the sheet, so the unprintable
    // border already counts towards the margin. With a sheet of 5100, an offset of 100 and 4900
    // printable pixels, the right border is 100, and a left margin of 300 shrinks to 200.
    const std::int32_t offX = std::max(0, gdi::get_device_caps(dc, kvp::PHYSICALOFFSETX));
    const std::int32_t offY = std::max(0, gdi::get_device_caps(dc, kvp::PHYSICALOFFSETY));
    const std::int32_t borderRight = std::max(0, gdi::get_device_caps(dc, kvp::PHYSICALWIDTH) - offX -
                                                     gdi::get_device_caps(dc, kvp::HORZRES));
    const std::int32_t borderBottom = std::max(0, gdi::get_device_caps(dc, kvp::PHYSICALHEIGHT) - offY -
                                                      gdi::get_device_caps(dc, kvp::VERTRES));
    left = std::max(0, left - offX);
    top = std::max(0, top - offY);
    right = std::max(0, right - borderRight);
    bottom = std::max(0, bottom - borderBottom);
  }
  // Margins that leave no printable width (or height) give way in that
  // direction only: a page always keeps some room to print on.
  if (left + right >= pageWidth) left = right = 0;
  if (top + bottom >= pageHeight) top = bottom = 0;
  // The results are kept in 16 bits, so larger values stop at 32767 instead of turning negative.
  auto clamp16 = [](std::int32_t v) { return static_cast<std::int16_t>(std::min(v, 32767)); };
  r->pixelMargin[0] = clamp16(left);
  r->pixelMargin[1] = clamp16(top);
  r->pixelMargin[2] = clamp16(right);
  r->pixelMargin[3] = clamp16(bottom);
}

// The preview is tested before printing and starts from the page width: 800 with margins of 50 on
// both sides leaves 700. The margins are those ComputePageMargins stored, so it has to run first.
std::int32_t rpUsableClientWidth(RPInstance* r) {
  if (!r) return 0;
  if (r->stateFlags & RP_STATE_PRINT_PREVIEW) return r->previewPageWidth - r->pixelMargin[2] - r->pixelMargin[0];
  if (r->stateFlags & RP_STATE_PRINTING) return rpClientWidth(r) - r->pixelMargin[0];
  return rpClientWidth(r);
}

// ---------------------------------------------------------------- installation

RPPrintProcessState& rpPrintState() {
  // One state for the whole process, made at the first call. RPPrinter::Cancel sets its cancel
  // mark.
  static RPPrintProcessState state;
  return state;
}

// Gives null if the report's printer service is of another type.
RPPrinter* rpPrinterOf(const RPRowpane* report) { return dynamic_cast<RPPrinter*>(rpPrinterService(report)); }

namespace {

// The maker that was installed before this one, which gets the slots that make_printer does not
// serve.
RPRuntimeService* (*g_nextMaker)(RPRowpane*, RPServiceSlot) = nullptr;

RPRuntimeService* make_printer(RPRowpane* report, RPServiceSlot slot) {
  if (report && slot == RPServiceSlot::PrintContext) return new RPPrinter(report);
  return g_nextMaker ? g_nextMaker(report, slot) : nullptr;
}

}  // namespace

void rpInstallPrinter() {
  rpInstallPrinterPainter();
  rpInstallPrinterLayout();
  auto& maker = rpObjectHooks().createService;
  // A second installation must stop here. Otherwise make_printer would be saved as its own
  // successor and would call itself without end for a slot it does not serve.
  if (maker == make_printer) return;
  g_nextMaker = maker;
  maker = make_printer;
}
