// The current printer (device,driver,port, at most 300 units), the job
// device mode, the printer list, the "Printer Setup" dialog and the mapping
// of a script's print settings to the print dialog and back.
#include "base/print/printers.h"

#include "base/render/winutil.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/print/printdlg.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/res/resources.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"

namespace {

using kvp::DevMode;
namespace print = kvp::print;

constexpr std::size_t kPrinterUnits = 300;
constexpr std::int32_t kListId = 100;
constexpr std::int32_t kSetupId = 101;

std::u16string g_current;           // the current printer
kvp::HGLOBAL g_jobDevMode = nullptr;  // the job device mode, kept locked
void* g_jobDevModeData = nullptr;

kvp::HMODULE self() {
  static int anchor;
  return kvp::kernel::module_of(&anchor);
}

std::u16string text(std::uint32_t id, const char16_t* fallback) {
  bool found = false;
  std::u16string_view s = kvp::res::find_string(self(), id, &found);
  return found ? std::u16string(s) : std::u16string(fallback);
}
std::u16string on() { return text(900, u" on "); }
std::u16string devices() { return text(901, u"devices"); }
std::u16string windows() { return text(903, u"windows"); }
std::u16string device_key() { return text(904, u"device"); }

std::u16string profile_value(const std::u16string& section, const std::u16string& key, std::uint32_t units) {
  std::vector<char16_t> buf(units + 1, 0);
  std::uint32_t n = kvp::profile::get_profile_string(section.c_str(), key.c_str(), u"", buf.data(), units + 1);
  return std::u16string(buf.data(), n);
}

std::u16string upper(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

void ensure_current() {
  if (g_current.empty()) g_current = profile_value(windows(), device_key(), kPrinterUnits - 1);
}

void copy_out(char16_t* dest, const std::u16string& s, std::size_t units) {
  if (!dest || units == 0) return;
  std::size_t n = std::min(s.size(), units - 1);
  std::copy_n(s.data(), n, dest);
  dest[n] = 0;
}

std::u16string device_of_current() {
  ensure_current();
  return g_current.substr(0, g_current.find(u','));
}

// The device name a device mode belongs to.
std::u16string devmode_device(const void* dm) {
  DevMode d{};
  if (!dm || !print::decode_devmode(dm, print::kDevModeSize, &d, nullptr)) {
    // A shorter record: the name alone.
    const auto* p = static_cast<const std::uint8_t*>(dm);
    std::u16string n;
    for (int i = 0; p && i < 32; ++i) {
      char16_t c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
      if (!c) break;
      n.push_back(c);
    }
    return n;
  }
  return d.dmDeviceName;
}

// The job device mode is dropped when another device is chosen: compared in
// its first 31 characters, or in as many as the name has.
bool belongs_to(const void* dm, const std::u16string& device) {
  if (!dm) return false;
  std::u16string name = upper(devmode_device(dm));
  std::u16string dev = upper(device.substr(0, std::min<std::size_t>(device.size(), 31)));
  return name == dev;
}

void drop_job_devmode_unless(const std::u16string& device) {
  if (g_jobDevModeData && !belongs_to(g_jobDevModeData, device)) PRP_SetDevMode(nullptr);
}

std::size_t devmode_length(const void* dm) {
  const auto* p = static_cast<const std::uint8_t*>(dm);
  std::size_t size = p[68] | (p[69] << 8), extra = p[70] | (p[71] << 8);
  return size + extra;
}

// The driver's properties dialog for a printer, starting from the job
// device mode when it is this printer's; after OK the result becomes the job
// device mode. 1 after OK, 0 after Cancel, -1 when the printer cannot be opened.
std::int32_t properties(kvp::HWND owner, const std::u16string& device) {
  print::PrinterHandle h = print::open_printer(device.c_str());
  if (!h) return -1;
  std::int32_t size = print::document_properties(owner, h, nullptr, nullptr, 0, nullptr, 0, 0);
  std::int32_t r = -1;
  if (size > 0) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    std::uint32_t mode = kvp::DM_IN_PROMPT | kvp::DM_OUT_BUFFER;
    const void* in = nullptr;
    std::size_t inSize = 0;
    if (g_jobDevModeData && belongs_to(g_jobDevModeData, device)) {
      in = g_jobDevModeData;
      inSize = kvp::gmem::global_size(g_jobDevMode);
      mode |= kvp::DM_IN_BUFFER;
    }
    std::int32_t answer = print::document_properties(owner, h, nullptr, out.data(), out.size(), in, inSize, mode);
    if (answer == kvp::IDOK) {
      PRP_SetDevMode(out.data());
      r = 1;
    } else {
      r = answer == kvp::IDCANCEL ? 0 : -1;
    }
  }
  print::close_printer(h);
  return r;
}

std::u16string list_text(kvp::HWND list, kvp::LRESULT i) {
  kvp::LRESULT n = kvp::usr::send_message(list, kvp::LB_GETTEXTLEN, static_cast<kvp::WPARAM>(i), 0);
  if (n < 0) return {};
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  kvp::usr::send_message(list, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(s.data()));
  s.resize(static_cast<std::size_t>(n));
  return s;
}

}  // namespace


char16_t* PRP_GetPrinterAsIs(char16_t* dest) {
  ensure_current();
  copy_out(dest, g_current, kPrinterUnits);
  return dest;
}

char16_t* PRP_GetPrinter(char16_t* dest) {
  ensure_current();
  std::u16string s = g_current;
  // The two commas become tabs.
  for (int k = 0, at = 0; k < 2; ++k) {
    std::size_t c = s.find(u',', static_cast<std::size_t>(at));
    if (c == std::u16string::npos) break;
    s[c] = u'\t';
    at = static_cast<int>(c) + 1;
  }
  copy_out(dest, s, kPrinterUnits);
  return dest;
}

void PRP_SetPrinterAsIs(const char16_t* t) {
  std::u16string s = t ? t : u"";
  if (s.size() > kPrinterUnits - 1) s.resize(kPrinterUnits - 1);
  g_current = s;
}

std::int32_t PRP_SetPrinter(const char16_t* t) {
  if (!t) return -1;
  std::u16string s(t);
  std::size_t tab = s.find(u'\t');
  std::u16string device = s.substr(0, tab);
  std::u16string entry = profile_value(devices(), device, 259);
  if (device.empty() || entry.empty()) return -1;
  std::u16string next;
  if (tab != std::u16string::npos) {
    std::size_t tab2 = s.find(u'\t', tab + 1);
    if (tab2 == std::u16string::npos) return -1;
    std::u16string driver = s.substr(tab + 1, tab2 - tab - 1);
    std::u16string port = s.substr(tab2 + 1);
    kvp::HDC dc = print::create_printer_ic(driver.c_str(), device.c_str(), port.c_str(), nullptr, 0);
    if (!dc) return -1;
    print::delete_printer_dc(dc);
    next = device + u"," + driver + u"," + port;
  } else {
    next = device + u"," + entry;
  }
  PRP_SetPrinterAsIs(next.c_str());
  return 0;
}

std::int32_t PRP_GetPrintersLen() {
  return static_cast<std::int32_t>(print::enum_printers().size() * 260 + 1);
}

std::int32_t PRP_GetPrinters(char16_t* dest, std::int32_t) {
  if (!dest) return -1;
  std::u16string out;
  std::int32_t count = 0;
  for (const auto& p : print::enum_printers()) {
    ++count;
    std::u16string entry = profile_value(devices(), p.name, 259);
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= entry.size(); ++i) {
      if (i == entry.size() || entry[i] == u',') {
        parts.push_back(entry.substr(start, i - start));
        start = i + 1;
      }
    }
    for (std::size_t k = 1; k < parts.size(); ++k) out += p.name + u"\t" + parts[0] + u"\t" + parts[k] + u"\r\n";
  }
  if (out.size() >= 2) out.resize(out.size() - 2);  // no CR LF after the last line
  // The caller sized the destination by PRP_GetPrintersLen.
  std::size_t cap = static_cast<std::size_t>(PRP_GetPrintersLen());
  copy_out(dest, out, cap);
  return count;
}

std::int32_t PRP_GetPrinterInfoEx(char16_t** driver, char16_t** device, char16_t** port, char16_t* buffer,
                                  std::int32_t size) {
  if (!buffer || size <= 0) return 0;
  ensure_current();
  std::u16string s = g_current.empty() ? profile_value(windows(), device_key(), kPrinterUnits - 1) : g_current;
  copy_out(buffer, s, static_cast<std::size_t>(size));
  std::size_t len = std::min(s.size(), static_cast<std::size_t>(size) - 1);
  // Split at the commas in the buffer.
  char16_t* parts[3] = {buffer, nullptr, nullptr};
  int found = 1;
  for (std::size_t i = 0; i < len && found < 3; ++i) {
    if (buffer[i] == u',') {
      buffer[i] = 0;
      parts[found++] = buffer + i + 1;
    }
  }
  if (device) *device = parts[0];
  if (driver) *driver = parts[1];
  if (port) *port = parts[2];
  return (found == 3 && parts[0][0] && parts[1][0] && parts[2][0]) ? 1 : 0;
}

std::int32_t PRP_GetPrinterInfo(char16_t** driver, char16_t** device, char16_t** port, char16_t* buffer) {
  return PRP_GetPrinterInfoEx(driver, device, port, buffer, static_cast<std::int32_t>(kPrinterUnits));
}

void* PRP_GetDevMode() { return g_jobDevModeData; }

void* PRP_SetDevMode(const void* dm) {
  if (g_jobDevMode) {
    kvp::gmem::global_unlock(g_jobDevMode);
    kvp::gmem::global_free(g_jobDevMode);
    g_jobDevMode = nullptr;
    g_jobDevModeData = nullptr;
  }
  if (!dm) return nullptr;
  std::size_t length = devmode_length(dm);
  // A block of global memory tells how far the record may go.
  if (kvp::HGLOBAL from = kvp::gmem::global_handle(dm)) {
    if (length > kvp::gmem::global_size(from)) return nullptr;
  }
  if (!print::decode_devmode(dm, length, nullptr, nullptr)) return nullptr;
  g_jobDevMode = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, length);
  if (!g_jobDevMode) return nullptr;
  g_jobDevModeData = kvp::gmem::global_lock(g_jobDevMode);
  std::memcpy(g_jobDevModeData, dm, length);
  return g_jobDevModeData;
}

std::int32_t PRP_SetupPrinter(kvp::HWND owner) { return properties(owner, device_of_current()); }

std::intptr_t PRP_PrtSetDlgProc(kvp::HWND dlg, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM) {
  using namespace kvp::usr;
  kvp::HWND list = get_dlg_item(dlg, kListId);
  switch (msg) {
    case kvp::WM_INITDIALOG: {
      shCenterWindow(dlg);
      ensure_current();
      std::u16string cur = g_current;
      std::u16string curDevice = cur.substr(0, cur.find(u','));
      std::u16string curPort = cur.rfind(u',') != std::u16string::npos ? cur.substr(cur.rfind(u',') + 1) : u"";
      std::u16string want = curDevice + on() + curPort;
      std::int32_t widest = 0;
      kvp::HFONT font = reinterpret_cast<kvp::HFONT>(send_message(list, kvp::WM_GETFONT, 0, 0));
      kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
      kvp::HGDIOBJ old = font ? kvp::gdi::select_object(dc, font) : nullptr;
      for (const auto& p : print::enum_printers()) {
        for (const auto& port : p.ports) {
          std::u16string line = p.name + on() + port;
          kvp::LRESULT i = send_message(list, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(line.c_str()));
          kvp::gdi::Size sz{0, 0};
          kvp::gdi::get_text_extent_point32(dc, line.c_str(), static_cast<int>(line.size()), &sz);
          widest = std::max(widest, sz.cx);
          if (upper(line) == upper(want)) send_message(list, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(i), 0);
        }
      }
      if (old) kvp::gdi::select_object(dc, old);
      kvp::gdi::delete_dc(dc);
      send_message(list, kvp::LB_SETHORIZONTALEXTENT, static_cast<kvp::WPARAM>(widest), 0);
      return 1;
    }
    case kvp::WM_COMMAND: {
      std::int32_t id = kvp::loword(wp);
      if (kvp::hiword(wp) != kvp::BN_CLICKED && id != kListId) return 0;
      std::u16string line = list_text(list, send_message(list, kvp::LB_GETCURSEL, 0, 0));
      std::size_t at = line.rfind(on());
      std::u16string device = at == std::u16string::npos ? line : line.substr(0, at);
      std::u16string port = at == std::u16string::npos ? u"" : line.substr(at + on().size());
      if (id == kvp::IDOK) {
        if (!line.empty()) {
          std::u16string entry = profile_value(devices(), device, 259);
          std::u16string driver = entry.substr(0, entry.find(u','));
          std::u16string next = device + u"," + driver + u"," + port;
          PRP_SetPrinterAsIs(next.c_str());
          drop_job_devmode_unless(device);
        }
        end_dialog(dlg, 1);
        return 1;
      }
      if (id == kvp::IDCANCEL) {
        end_dialog(dlg, 0);
        return 1;
      }
      if (id == kSetupId && !device.empty()) {
        properties(dlg, device);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

std::int32_t PRP_PrinterSetup(kvp::HWND owner) {
  std::intptr_t r = kvp::usr::dialog_box_param(self(), 1001, owner, PRP_PrtSetDlgProc, 0);
  return r == 1 ? 1 : -1;
}

namespace {

std::int16_t quality_to_device(std::int16_t q) {
  switch (q) {
    case 1: return kvp::DMRES_HIGH;
    case 2: return kvp::DMRES_MEDIUM;
    case 3: return kvp::DMRES_LOW;
    case 4: return kvp::DMRES_DRAFT;
    default: return q;
  }
}
std::int16_t quality_from_device(std::int16_t q) {
  switch (q) {
    case kvp::DMRES_HIGH: return 1;
    case kvp::DMRES_MEDIUM: return 2;
    case kvp::DMRES_LOW: return 3;
    case kvp::DMRES_DRAFT: return 4;
    default: return q > 0 ? q : 0;
  }
}

bool read_block(kvp::HGLOBAL h, DevMode* dm) {
  const void* p = kvp::gmem::global_lock(h);
  bool ok = p && print::decode_devmode(p, kvp::gmem::global_size(h), dm, nullptr);
  kvp::gmem::global_unlock(h);
  return ok;
}

kvp::HGLOBAL block_of(const DevMode& dm) {
  std::vector<std::uint8_t> b = print::encode_devmode(dm, std::vector<std::uint8_t>(print::kDriverExtra, 0));
  kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, b.size());
  if (!h) return nullptr;
  std::memcpy(kvp::gmem::global_lock(h), b.data(), b.size());
  kvp::gmem::global_unlock(h);
  return h;
}

}  // namespace

kvp::HGLOBAL PRP_GetPrinterDevMode(const char16_t* printer) {
  if (!printer || !printer[0]) return nullptr;
  print::PrinterHandle h = print::open_printer(printer);
  if (!h) return nullptr;
  kvp::HGLOBAL block = nullptr;
  const std::int32_t size = print::document_properties(nullptr, h, printer, nullptr, 0, nullptr, 0, 0);
  if (size > 0) {
    block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_ZEROINIT, static_cast<std::size_t>(size));
    void* p = block ? kvp::gmem::global_lock(block) : nullptr;
    if (!p) {
      if (block) kvp::gmem::global_free(block);
      block = nullptr;
    } else {
      const bool ok = print::document_properties(nullptr, h, printer, p, static_cast<std::size_t>(size), nullptr, 0,
                                                 kvp::DM_OUT_BUFFER) == kvp::IDOK;
      kvp::gmem::global_unlock(block);
      if (!ok) {
        kvp::gmem::global_free(block);
        block = nullptr;
      }
    }
  }
  print::close_printer(h);
  return block;
}

kvp::HGLOBAL PrinterDevModeOf(const char16_t* printer) { return PRP_GetPrinterDevMode(printer); }

std::int32_t PRP_PrintDlg(kvp::HWND owner, PRP_DLGSETTINGS* s) {
  if (!s) return 0;
  // 1. The default printer without showing anything.
  kvp::PrintDlg pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.Flags = kvp::PD_RETURNDEFAULT;
  if (!print::print_dlg(&pd)) return 0;
  std::u16string defDevice;
  print::read_devnames(pd.hDevNames, nullptr, &defDevice, nullptr);
  ensure_current();
  std::u16string curDevice = device_of_current();
  if (!curDevice.empty() && upper(curDevice) != upper(defDevice)) {
    // The current printer's device mode and device names replace the default's.
    if (kvp::HGLOBAL dm = PRP_GetPrinterDevMode(curDevice.c_str())) {
      kvp::gmem::global_free(pd.hDevMode);
      pd.hDevMode = dm;
    }
    std::u16string cur = g_current;
    std::size_t c1 = cur.find(u','), c2 = c1 == std::u16string::npos ? c1 : cur.find(u',', c1 + 1);
    std::u16string driver = c1 == std::u16string::npos ? u"" : cur.substr(c1 + 1, c2 == std::u16string::npos ? std::u16string::npos : c2 - c1 - 1);
    std::u16string port = c2 == std::u16string::npos ? u"" : cur.substr(c2 + 1);
    kvp::gmem::global_free(pd.hDevNames);
    pd.hDevNames = print::make_devnames(driver, curDevice, port, false);
  }
  // 2. The settings into the dialog's record and device mode.
  pd.Flags = kvp::PD_RETURNDC;
  if (s->range == 3) pd.Flags |= kvp::PD_SELECTION;
  if (s->range == 2) pd.Flags |= kvp::PD_PAGENUMS;
  if (s->noPageNumbers) pd.Flags |= kvp::PD_NOPAGENUMS;
  if (s->noSelection) pd.Flags |= kvp::PD_NOSELECTION;
  if (s->useDevModeCopies) pd.Flags |= kvp::PD_USEDEVMODECOPIESANDCOLLATE;
  if (s->collate) pd.Flags |= kvp::PD_COLLATE;
  if (s->printToFile) pd.Flags |= kvp::PD_PRINTTOFILE;
  if (s->disablePrintToFile) pd.Flags |= kvp::PD_DISABLEPRINTTOFILE;
  if (s->hidePrintToFile) pd.Flags |= kvp::PD_HIDEPRINTTOFILE;
  std::int32_t from = static_cast<std::int16_t>(s->fromPage & 0xFFFF), to = static_cast<std::int16_t>(s->toPage & 0xFFFF);
  std::int32_t minPage = static_cast<std::uint16_t>(s->minPage & 0xFFFF), maxPage = static_cast<std::uint16_t>(s->maxPage & 0xFFFF);
  // 3. A page range: 0 means the minimum or the maximum.
  if (s->range == 2) {
    if (to == 0) to = maxPage;
    if (from == 0) from = minPage;
    if (to > maxPage) return -2;
    if (from < minPage) return -3;
    if (from <= 0 || to <= 0) return -4;
  }
  pd.nFromPage = static_cast<std::uint16_t>(from);
  pd.nToPage = static_cast<std::uint16_t>(to);
  pd.nMinPage = static_cast<std::uint16_t>(minPage);
  pd.nMaxPage = static_cast<std::uint16_t>(maxPage);
  pd.nCopies = static_cast<std::uint16_t>(s->copies & 0xFFFF);
  DevMode dm{};
  if (pd.hDevMode && read_block(pd.hDevMode, &dm)) {
    dm.dmCopies = static_cast<std::int16_t>(s->copies & 0xFFFF);
    dm.dmCollate = s->collate ? kvp::DMCOLLATE_TRUE : kvp::DMCOLLATE_FALSE;
    if (s->orientation) dm.dmOrientation = s->orientation == 1 ? kvp::DMORIENT_LANDSCAPE : kvp::DMORIENT_PORTRAIT;
    if (s->color) dm.dmColor = s->color == 1 ? kvp::DMCOLOR_COLOR : kvp::DMCOLOR_MONOCHROME;
    if (s->duplex) dm.dmDuplex = s->duplex == 2 ? kvp::DMDUP_HORIZONTAL : (s->duplex == 3 ? kvp::DMDUP_VERTICAL : kvp::DMDUP_SIMPLEX);
    if (s->paperSize) dm.dmPaperSize = s->paperSize;
    if (s->paperSource) dm.dmDefaultSource = s->paperSource;
    if (s->scale) dm.dmScale = s->scale;
    if (s->quality) dm.dmPrintQuality = quality_to_device(s->quality);
    dm.dmFields |= kvp::DM_COPIES | kvp::DM_COLLATE | kvp::DM_ORIENTATION | kvp::DM_COLOR | kvp::DM_DUPLEX |
                   kvp::DM_SCALE | kvp::DM_PRINTQUALITY | (s->paperSize ? kvp::DM_PAPERSIZE : 0) |
                   (s->paperSource ? kvp::DM_DEFAULTSOURCE : 0);
    kvp::gmem::global_free(pd.hDevMode);
    pd.hDevMode = block_of(dm);
  }
  // 4. The dialog.
  if (!print::print_dlg(&pd)) {
    if (pd.hDevMode) kvp::gmem::global_free(pd.hDevMode);
    if (pd.hDevNames) kvp::gmem::global_free(pd.hDevNames);
    return 0;
  }
  // 5. Back into the settings.
  s->dc = pd.hDC;
  s->range = (pd.Flags & kvp::PD_PAGENUMS) ? 2 : ((pd.Flags & kvp::PD_SELECTION) ? 3 : 1);
  s->noPageNumbers = (pd.Flags & kvp::PD_NOPAGENUMS) ? 1 : 0;
  s->noSelection = (pd.Flags & kvp::PD_NOSELECTION) ? 1 : 0;
  s->useDevModeCopies = (pd.Flags & kvp::PD_USEDEVMODECOPIESANDCOLLATE) ? 1 : 0;
  s->collate = (pd.Flags & kvp::PD_COLLATE) ? 1 : 0;
  s->printToFile = (pd.Flags & kvp::PD_PRINTTOFILE) ? 1 : 0;
  s->fromPage = pd.nFromPage;
  s->toPage = pd.nToPage;
  s->minPage = pd.nMinPage;
  s->maxPage = pd.nMaxPage;
  s->copies = (pd.Flags & kvp::PD_USEDEVMODECOPIESANDCOLLATE) ? 1 : pd.nCopies;
  DevMode back{};
  bool haveDm = pd.hDevMode && read_block(pd.hDevMode, &back);
  std::u16string namesDevice;
  print::read_devnames(pd.hDevNames, nullptr, &namesDevice, nullptr);
  if (haveDm) {
    std::u16string name = back.dmDeviceName;
    if (upper(name) != upper(namesDevice.substr(0, 31)) && !namesDevice.empty()) name = namesDevice;
    if (s->printerName) copy_out(s->printerName, name, 256);
    s->orientation = back.dmOrientation == kvp::DMORIENT_LANDSCAPE ? 1 : 2;
    s->color = back.dmColor == kvp::DMCOLOR_COLOR ? 1 : 2;
    s->duplex = back.dmDuplex == kvp::DMDUP_HORIZONTAL ? 2 : (back.dmDuplex == kvp::DMDUP_VERTICAL ? 3 : 1);
    s->paperSize = back.dmPaperSize;
    s->paperSource = back.dmDefaultSource;
    s->scale = back.dmScale;
    s->quality = quality_from_device(back.dmPrintQuality);
    // Copies the dialog left to the device mode.
    if (!(pd.Flags & kvp::PD_USEDEVMODECOPIESANDCOLLATE) && back.dmCopies > 1 && pd.nCopies <= 1) {
      s->copies = back.dmCopies;
      s->collate = back.dmCollate == kvp::DMCOLLATE_TRUE ? 1 : 0;
    }
    if (pd.Flags & kvp::PD_USEDEVMODECOPIESANDCOLLATE) s->severalCopies = back.dmCopies > 1 ? 1 : 0;
  } else if (s->printerName) {
    copy_out(s->printerName, namesDevice, 256);
  }
  if ((s->copies & 0xFFFF) > 1) s->severalCopies = 1;
  else if (!(pd.Flags & kvp::PD_USEDEVMODECOPIESANDCOLLATE)) s->severalCopies = 0;
  if (pd.hDevMode) kvp::gmem::global_free(pd.hDevMode);
  if (pd.hDevNames) kvp::gmem::global_free(pd.hDevNames);
  return 1;
}
