// The print dialog, DEVNAMES blocks and the plain choosers.
#include "platform/print/printdlg.h"

#include <cstring>
#include <mutex>

#include "platform/ui/msgbox.h"

namespace kvp::print {

namespace {

// Guards every global below. It is not recursive, so set_error must not be called while it is
// held. Responders are copied under it and called after its release, which lets them call back
// into this module.
std::mutex g_lock;
PrintDialogResponder g_responder;
std::vector<PrintDialogRecord> g_log;
std::uint32_t g_error = 0;
ChooserResponders g_choosers;

// The error is one value for the whole process, not one for each thread: a later dialog or chooser
// call on any thread replaces it.
void set_error(std::uint32_t e) {
  std::lock_guard<std::mutex> g(g_lock);
  g_error = e;
}

// The caller owns the returned block. A movable block is reached only through its lock, so the
// copy is made between lock and unlock.
HGLOBAL block_of(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL h = gmem::global_alloc(GMEM_MOVEABLE, bytes.size());
  if (!h) return nullptr;
  void* p = gmem::global_lock(h);
  std::memcpy(p, bytes.data(), bytes.size());
  gmem::global_unlock(h);
  return h;
}

// The device mode held in a global block; false when it is malformed.
bool devmode_of(HGLOBAL h, DevMode* out) {
  // The decode happens before the unlock because the pointer holds only while the block is locked.
  // The block's size bounds what decode_devmode may read.
  std::size_t size = gmem::global_size(h);
  const void* p = gmem::global_lock(h);
  bool ok = p && decode_devmode(p, size, out, nullptr);
  gmem::global_unlock(h);
  return ok;
}

// Folds only a to z, so names that differ in the case of an accented letter count as different.
std::u16string upper(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

}  // namespace

HGLOBAL make_devnames(std::u16string_view driver, std::u16string_view device, std::u16string_view output,
                      bool isDefault) {
  // Each offset is the vector's length at the moment its text is added, so it counts 16-bit units
  // from the block's start. With drv, Dev and LPT1: the offsets are 4, 8 and 12, and the block has
  // 18 units or 36 bytes.
  std::vector<char16_t> units(4, 0);
  units[0] = static_cast<char16_t>(units.size());
  units.insert(units.end(), driver.begin(), driver.end());
  units.push_back(0);
  units[1] = static_cast<char16_t>(units.size());
  units.insert(units.end(), device.begin(), device.end());
  units.push_back(0);
  units[2] = static_cast<char16_t>(units.size());
  units.insert(units.end(), output.begin(), output.end());
  units.push_back(0);
  units[3] = isDefault ? 1 : 0;
  HGLOBAL h = gmem::global_alloc(GMEM_MOVEABLE, units.size() * 2);
  if (!h) return nullptr;
  auto* p = static_cast<std::uint8_t*>(gmem::global_lock(h));
  for (std::size_t i = 0; i < units.size(); ++i) {
    p[2 * i] = static_cast<std::uint8_t>(units[i]);
    p[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  gmem::global_unlock(h);
  return h;
}

bool read_devnames(HGLOBAL block, std::u16string* driver, std::u16string* device, std::u16string* output) {
  if (!block) return false;
  // Halving drops an odd last byte, so unit() below never reads half a unit.
  std::size_t units = gmem::global_size(block) / 2;
  const auto* p = static_cast<const std::uint8_t*>(gmem::global_lock(block));
  if (!p || units < 4) {
    gmem::global_unlock(block);
    return false;
  }
  auto unit = [p](std::size_t i) { return static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)); };
  auto text = [&](std::size_t at, std::u16string* out) {
    // An offset below 4 would point into the header itself, and one at or past the end has no text
    // to read.
    if (at < 4 || at >= units) return false;
    std::u16string s;
    for (std::size_t i = at; i < units; ++i) {
      char16_t c = unit(i);
      if (!c) {
        if (out) *out = s;
        return true;
      }
      s.push_back(c);
    }
    return false;  // no terminator inside the block
  };
  // The texts are read in order and the first bad one stops the rest, so on false an earlier
  // output may already be filled. Null outputs are allowed; their texts are still checked.
  bool ok = text(unit(0), driver) && text(unit(1), device) && text(unit(2), output);
  gmem::global_unlock(block);
  return ok;
}

PrintDialogResponder set_print_dialog_responder(PrintDialogResponder responder) {
  std::lock_guard<std::mutex> g(g_lock);
  // The swap hands back the previous responder, so a caller can put it back later.
  std::swap(g_responder, responder);
  return responder;
}

std::vector<PrintDialogRecord> print_dialog_log() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_log;
}

void clear_print_dialog_log() {
  std::lock_guard<std::mutex> g(g_lock);
  g_log.clear();
}

std::uint32_t comm_dlg_extended_error() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_error;
}

// Works in stages: find the printer, build its default device mode, merge the caller's, ask the
// responder, apply the answer, and only then replace the caller's blocks. A return of 0 before
// that last stage leaves hDevMode and hDevNames as they were.
std::int32_t print_dlg(PrintDlg* pd) {
  set_error(0);
  if (!pd) {
    set_error(CDERR_INITIALIZATION);
    return 0;
  }
  std::u16string def = default_printer_entry();
  // The entry reads name,driver,port, so the name ends at the first comma. Without a comma find
  // gives npos and the whole text is the name.
  std::u16string defName = def.substr(0, def.find(u','));

  if (pd->Flags & PD_RETURNDEFAULT) {
    // Both blocks must come in null here, because this path creates them and would otherwise
    // overwrite handles the caller still owns.
    if (pd->hDevMode || pd->hDevNames) {
      set_error(PDERR_RETDEFFAILURE);
      return 0;
    }
    auto p = find_printer(defName);
    if (defName.empty() || !p) {
      set_error(PDERR_NODEFAULTPRN);
      return 0;
    }
    std::vector<std::uint8_t> dm(kDevModeSize + kDriverExtra);
    if (document_properties(nullptr, nullptr, p->name.c_str(), dm.data(), dm.size(), nullptr, 0, DM_OUT_BUFFER) != IDOK) {
      set_error(PDERR_RETDEFFAILURE);
      return 0;
    }
    pd->hDevMode = block_of(dm);
    pd->hDevNames = make_devnames(p->driver, p->name, p->ports.empty() ? u"" : p->ports.front(), true);
    if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) {
      pd->hDC = (pd->Flags & PD_RETURNIC)
                    ? create_printer_ic(p->driver.c_str(), p->name.c_str(), nullptr, dm.data(), dm.size())
                    : create_printer_dc(p->driver.c_str(), p->name.c_str(), nullptr, dm.data(), dm.size());
    }
    return 1;
  }

  // The printer: the device names' device, else the default.
  std::u16string device = defName;
  if (pd->hDevNames) {
    std::u16string dn;
    if (!read_devnames(pd->hDevNames, nullptr, &dn, nullptr)) {
      set_error(CDERR_INITIALIZATION);
      return 0;
    }
    if (!dn.empty()) device = dn;
  }
  auto printer = find_printer(device);
  if (!printer) {
    // An empty name means there was neither a device name nor a default printer; a name that is
    // set but not found gets its own error.
    set_error(device.empty() ? PDERR_NODEFAULTPRN : PDERR_PRINTERNOTFOUND);
    return 0;
  }
  std::vector<std::uint8_t> base(kDevModeSize + kDriverExtra);
  document_properties(nullptr, nullptr, printer->name.c_str(), base.data(), base.size(), nullptr, 0, DM_OUT_BUFFER);
  DevMode dm{};
  decode_devmode(base.data(), base.size(), &dm, nullptr);
  // The caller's mode is laid over the printer's defaults, so fields it does not flag in dmFields
  // keep the printer's values.
  if (pd->hDevMode) {
    DevMode in{};
    if (!devmode_of(pd->hDevMode, &in)) {
      set_error(CDERR_INITIALIZATION);
      return 0;
    }
    // A device mode of another printer gives way to this printer's.
    if (upper(std::u16string(in.dmDeviceName)) == upper(printer->name.substr(0, 31))) merge_devmode(&dm, in);
  }
  PrintDialogRecord rec;
  rec.setup = (pd->Flags & PD_PRINTSETUP) != 0;
  rec.printer = printer->name;
  rec.flags = pd->Flags;
  rec.fromPage = pd->nFromPage;
  rec.toPage = pd->nToPage;
  rec.minPage = pd->nMinPage;
  rec.maxPage = pd->nMaxPage;
  rec.copies = pd->nCopies ? pd->nCopies : 1;
  rec.devMode = dm;
  PrintDialogResponder responder;
  {
    std::lock_guard<std::mutex> g(g_lock);
    responder = g_responder;
    // The log holds at most 1000 records and drops the oldest. The record goes in before the
    // responder is asked, so cancelled dialogs are logged too.
    if (g_log.size() >= 1000) g_log.erase(g_log.begin());
    g_log.push_back(rec);
  }
  PrintDialogAnswer a;
  // Without a responder the answer keeps its starting value, ok false, which is a cancel.
  if (responder) a = responder(rec);
  if (!a.ok) return 0;
  if (!a.printer.empty() && upper(a.printer) != upper(printer->name)) {
    auto other = find_printer(a.printer);
    if (!other) {
      set_error(PDERR_PRINTERNOTFOUND);
      return 0;
    }
    printer = other;
    // Another printer starts again from its own defaults; settings merged from the caller's mode
    // are not carried over.
    document_properties(nullptr, nullptr, printer->name.c_str(), base.data(), base.size(), nullptr, 0, DM_OUT_BUFFER);
    decode_devmode(base.data(), base.size(), &dm, nullptr);
  }
  if (a.devMode) {
    DevMode changed = *a.devMode;
    // The answer's mode replaces everything except the name and the two sizes, which must go on
    // describing the chosen printer.
    std::copy_n(dm.dmDeviceName, 32, changed.dmDeviceName);
    changed.dmSize = dm.dmSize;
    changed.dmDriverExtra = dm.dmDriverExtra;
    dm = changed;
  }
  if (!rec.setup) {
    // The page range the user gave must lie within the minimum and maximum.
    std::uint16_t from = a.fromPage, to = a.toPage;
    if (a.range == PD_PAGENUMS && (from > to || from < pd->nMinPage || to > pd->nMaxPage)) {
      set_error(CDERR_GENERALCODES);
      return 0;
    }
    pd->Flags &= ~(PD_PAGENUMS | PD_SELECTION | PD_COLLATE | PD_PRINTTOFILE);
    // PD_ALLPAGES is 0, so for that range both bits simply stay cleared.
    pd->Flags |= a.range & (PD_PAGENUMS | PD_SELECTION);
    if (a.range == PD_PAGENUMS) {
      pd->nFromPage = from;
      pd->nToPage = to;
    }
    if (a.toFile && !(pd->Flags & PD_DISABLEPRINTTOFILE)) pd->Flags |= PD_PRINTTOFILE;
    std::uint16_t copies = a.copies ? a.copies : 1;
    // Copies are told in one place only, so that they are not multiplied: for 3 copies either
    // dmCopies is 3 and nCopies 1, or nCopies is 3 and dmCopies 1.
    if (pd->Flags & PD_USEDEVMODECOPIES) {
      dm.dmCopies = static_cast<std::int16_t>(copies);
      dm.dmCollate = a.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
      dm.dmFields |= DM_COPIES | DM_COLLATE;
      pd->nCopies = 1;
    } else {
      pd->nCopies = copies;
      if (a.collate) pd->Flags |= PD_COLLATE;
      dm.dmCopies = 1;
    }
  }
  std::vector<std::uint8_t> bytes = encode_devmode(dm, std::vector<std::uint8_t>(kDriverExtra, 0));
  // All checks on the answer have passed, so the caller's old blocks are freed and new ones take
  // their place. The caller owns the new blocks, and its old handle values are no longer valid.
  if (pd->hDevMode) gmem::global_free(pd->hDevMode);
  if (pd->hDevNames) gmem::global_free(pd->hDevNames);
  pd->hDevMode = block_of(bytes);
  // FILE: is the port that start_doc in the spooler recognises; it then asks the print-to-file
  // responder for the output name.
  std::u16string port = (pd->Flags & PD_PRINTTOFILE) ? u"FILE:" : (printer->ports.empty() ? u"" : printer->ports.front());
  pd->hDevNames = make_devnames(printer->driver, printer->name, port, upper(printer->name) == upper(defName));
  pd->hDC = nullptr;
  if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) {
    pd->hDC = (pd->Flags & PD_RETURNIC)
                  ? create_printer_ic(printer->driver.c_str(), printer->name.c_str(), port.c_str(), bytes.data(), bytes.size())
                  : create_printer_dc(printer->driver.c_str(), printer->name.c_str(), port.c_str(), bytes.data(), bytes.size());
    if (!pd->hDC) {
      set_error(PDERR_CREATEICFAILURE);
      return 0;
    }
  }
  return 1;
}

void set_chooser_responders(ChooserResponders responders) {
  std::lock_guard<std::mutex> g(g_lock);
  // Replaces all three choosers at once; one left empty in the argument cancels from now on.
  g_choosers = std::move(responders);
}

std::optional<COLORREF> choose_color(HWND, COLORREF initial) {
  decltype(g_choosers.color) r;
  {
    std::lock_guard<std::mutex> g(g_lock);
    r = g_choosers.color;
  }
  // Cleared outside the block above because set_error takes g_lock itself.
  set_error(0);
  return r ? r(initial) : std::nullopt;
}

std::optional<gdi::LogFont> choose_font(HWND, const gdi::LogFont& initial) {
  decltype(g_choosers.font) r;
  {
    std::lock_guard<std::mutex> g(g_lock);
    r = g_choosers.font;
  }
  set_error(0);
  return r ? r(initial) : std::nullopt;
}

std::int32_t choose_color_w(ChooseColorRecord* record) {
  if (!record || record->lStructSize != sizeof(ChooseColorRecord)) {
    set_error(CDERR_STRUCTSIZE);
    return 0;
  }
  // Without CC_RGBINIT the chooser starts from 0, which is black, whatever rgbResult holds.
  const COLORREF initial = (record->Flags & CC_RGBINIT) ? record->rgbResult : 0;
  const std::optional<COLORREF> chosen = choose_color(record->hwndOwner, initial);
  // On a cancel the record is left untouched and the extended error is the 0 set by choose_color.
  if (!chosen) return 0;
  record->rgbResult = *chosen;
  return 1;
}

std::int32_t choose_font_w(ChooseFontRecord* record) {
  if (!record || record->lStructSize != sizeof(ChooseFontRecord)) {
    set_error(CDERR_STRUCTSIZE);
    return 0;
  }
  if (!record->lpLogFont) {
    set_error(CDERR_INITIALIZATION);
    return 0;
  }
  const gdi::LogFont initial = (record->Flags & CF_INITTOLOGFONTSTRUCT) ? *record->lpLogFont : gdi::LogFont{};
  const std::optional<gdi::LogFont> chosen = choose_font(record->hwndOwner, initial);
  if (!chosen) return 0;
  *record->lpLogFont = *chosen;
  // The height in tenths of a point at the screen's 96 dots an inch.
  const std::int32_t height = chosen->lfHeight < 0 ? -chosen->lfHeight : chosen->lfHeight;
  // A height of 16 or -16 gives 120, that is 12 points. The division drops the remainder, so 13
  // gives 97.
  record->iPointSize = height * 720 / 96;
  return 1;
}

std::optional<std::u16string> browse_for_folder(HWND, std::u16string_view title) {
  decltype(g_choosers.folder) r;
  {
    std::lock_guard<std::mutex> g(g_lock);
    r = g_choosers.folder;
  }
  return r ? r(title) : std::nullopt;
}

}  // namespace kvp::print
