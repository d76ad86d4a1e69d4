// Print jobs on the current printer or one chosen in the print dialog. The
// job's DC works in the high-English mapping mode (0.001 inch, y upward), so
// every y is negated on its way to the device.
#include "base/print/jobs.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/fill/osfill.h"
#include "base/install/install.h"
#include "base/libsession/libsession.h"
#include "base/memory/kvstg.h"
#include "base/print/printers.h"
#include "base/render/fonts.h"
#include "base/strings/kvtext.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/print/spooler.h"
#include "platform/user/input.h"

namespace {

constexpr int kTabs = 40;
// Callers number the fonts from 1 to 8, so font n is kept in fonts[n - 1].
constexpr int kFonts = 8;

// The job record, in movable global memory (zeroed at creation).
struct PrpJob {
  kvp::AbortProc abortProc;
  std::int32_t currentFont;  // 0 the default, 1 to 8
  // Measures of the current font, refreshed by select_current_font. Line feeds and the page-bottom
  // check use this copy, so changing the font without refreshing it would space lines by the old
  // height.
  kvp::gdi::TextMetric metrics;
  // A stock object in a job from PRP_Start_Print, or usually the same handle as fonts[7] in one
  // from PRP_StartPrint. It is not deleted through this field, because cleanup already deletes the
  // entries of fonts.
  kvp::HFONT defaultFont;
  // Widths from one stop to the next, not positions: three entries of 300 give stops at 300, 600
  // and 900.
  std::int32_t tabs[kTabs];
  std::int32_t lineSpacing;  // tenths of the text height
  std::int32_t mappingMode;
  kvp::HWND owner;
  // The output position in thousandths of an inch, with y growing down the page from 0. The sign
  // is turned only in the calls to the device.
  std::int32_t x, y;
  // Nonzero between start_page and end_page. ensure_page and end_open_page keep it in step with
  // the device.
  std::int32_t pageOpen;
  // Owned by the job. cleanup deletes it and sets it to null.
  kvp::HDC dc;
  std::int32_t pageHeight, pageWidth;
  // Owned by the job. An empty slot is null, and selecting its number gives the default font.
  kvp::HFONT fonts[kFonts];
  std::int32_t verticalTabLines;
  std::int32_t dialog;
  std::int32_t basic;  // a job of the older family
};

// PRP_Start_Print reports failure with this value, PRP_StartPrint with null. Locked refuses both,
// so a caller may pass either on without a check.
PRP_HJOB const kFailed = reinterpret_cast<PRP_HJOB>(static_cast<std::intptr_t>(-1));

// Locks the record for the duration of a call.
class Locked {
 public:
  // The flags and the size are checked before locking, so a freed handle or a block too small for
  // the record leaves job_ null. Callers must test the object before they use it.
  explicit Locked(PRP_HJOB h) : h_(h) {
    if (h && h != kFailed && !(kvp::gmem::global_flags(h) & kvp::GMEM_INVALID_HANDLE) &&
        kvp::gmem::global_size(h) >= sizeof(PrpJob))
      job_ = static_cast<PrpJob*>(kvp::gmem::global_lock(h));
  }
  // Unlocks only what the constructor locked. The functions that free the record close the scope
  // of their Locked first, so that the block is unlocked by then.
  ~Locked() {
    if (job_) kvp::gmem::global_unlock(h_);
  }
  PrpJob* operator->() const { return job_; }
  explicit operator bool() const { return job_ != nullptr; }
  PrpJob& operator*() const { return *job_; }

 private:
  PRP_HJOB h_;
  PrpJob* job_ = nullptr;
};

// ---- Seams -------------------------------------------------------------------------------------------

kvshared::print::PictureLoader g_loader = osImageCreate;
// Like the loader above, this is shared by all jobs in the process. Both are reached through
// pointers so that a replacement can be put in.
kvshared::print::ScreenCapture g_capture = osImageCreateWindow;

// The storage of a picture record: the caller's context, or else one of the
// call's own, ended with the call.
class RecordStorage {
 public:
  // own_ is set only when the caller gave no context. Creating one can fail, so users check get()
  // for null.
  explicit RecordStorage(kvstg_context* given) : context_(given) {
    if (!context_) context_ = own_ = kvstg_begin(4096);
  }
  // A caller's context is left open, because the caller goes on using it.
  ~RecordStorage() {
    if (own_) kvstg_end(own_);
  }
  // A copy would end the same context twice.
  RecordStorage(const RecordStorage&) = delete;
  RecordStorage& operator=(const RecordStorage&) = delete;
  kvstg_context* get() const { return context_; }

 private:
  kvstg_context* context_;
  kvstg_context* own_ = nullptr;
};

// ---- Helpers -------------------------------------------------------------------------------------------

// A face given to a font definition, with the character set that the font
// look-up reports for it (the printer's fonts first, the screen's without a
// printer); a face it does not find takes the default set.
void set_face(kvp::gdi::LogFont& lf, const char16_t* face) {
  const std::u16string f(face);
  // At most 31 characters are copied over the cleared field, so a zero stays behind even a cut
  // name.
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
  std::copy_n(f.data(), std::min<std::size_t>(f.size(), 31), lf.lfFaceName);
  shFontFace info{};
  lf.lfCharSet = shGetFontInfoByFaceName(face, 2, &info) ? info.charSet : kvp::DEFAULT_CHARSET;
}

// A number outside 1 to 8 or an empty slot falls back to the default font. The metrics are read
// again in the same step, since the selected font decides the line height.
void select_current_font(PrpJob& j) {
  kvp::HFONT f = (j.currentFont >= 1 && j.currentFont <= kFonts && j.fonts[j.currentFont - 1]) ? j.fonts[j.currentFont - 1]
                                                                                                : j.defaultFont;
  if (f) kvp::gdi::select_object(j.dc, f);
  kvp::gdi::get_text_metrics(j.dc, &j.metrics);
}

// A page starts when output comes.
void ensure_page(PrpJob& j) {
  // Pages are opened lazily, so a new page after the last output does not come out as an extra
  // blank sheet.
  if (j.pageOpen) return;
  kvp::print::start_page(j.dc);
  // Mapping mode and font are set again for each page, so that output does not depend on what
  // starting a page leaves in the DC.
  kvp::gdi::set_map_mode(j.dc, j.mappingMode);
  select_current_font(j);
  j.pageOpen = 1;
}

void end_open_page(PrpJob& j) {
  if (!j.pageOpen) return;
  kvp::print::end_page(j.dc);
  j.pageOpen = 0;
}

// Text that would cross the bottom goes on at the top of the next page.
void bottom_check(PrpJob& j) {
  // A line that just fits stays: with a page height of 11000 and a text height of 166, y = 10834
  // is kept and y = 10835 moves to the next page. In the newer family x is kept, so the text goes
  // on in the same column.
  if (j.pageHeight < j.metrics.tmHeight + j.y) {
    end_open_page(j);
    j.y = 0;
    if (j.basic) j.x = 0;  // the older family starts the new page at 0, 0
    ensure_page(j);
  }
}

// Measured with the font now selected in the DC, so text must be measured before another font is
// selected. A failed measurement counts as width 0.
std::int32_t width_of(PrpJob& j, const char16_t* s, int n) {
  kvp::gdi::Size sz{0, 0};
  kvp::gdi::get_text_extent_point32(j.dc, s, n, &sz);
  return sz.cx;
}

// Prints at the current position and moves x past the text. y does not change here.
void print_run(PrpJob& j, const std::u16string& run) {
  if (run.empty()) return;
  kvp::gdi::text_out(j.dc, j.x, -j.y, run.c_str(), static_cast<int>(run.size()));
  j.x += width_of(j, run.c_str(), static_cast<int>(run.size()));
}

// Printable characters are gathered into a run, which is printed when a control character, the
// length limit or the end of the text comes. The control characters then move the position. A null
// text prints nothing but still opens the page.
void print_string(PrpJob& j, const char16_t* text) {
  ensure_page(j);
  std::u16string run;
  const int tabs = j.basic ? 32 : kTabs;
  for (const char16_t* p = text; p && *p; ++p) {
    char16_t c = *p;
    if (c >= 0x20) {
      run.push_back(c);
      // The run has not been printed yet, so when this turns the page the whole run appears on the
      // new one.
      bottom_check(j);
      if (j.basic && run.size() >= 512) {  // the older family prints runs of at most 512
        print_run(j, run);
        run.clear();
      }
      continue;
    }
    // The run must be out before the control character acts: a tab depends on the x behind it, and
    // a line feed would otherwise move it down.
    print_run(j, run);
    run.clear();
    switch (c) {
      case 9: {
        std::int32_t sum = 0;
        for (int i = 0; i < tabs; ++i) {
          sum += j.tabs[i];
          // The next stop must lie beyond x. With widths of 300, x = 450 goes to 600, and x = 600
          // goes on to 900.
          if (sum > j.x) {
            j.x = sum;
            break;
          }
        }
        break;  // beyond all the widths it stays
      }
      case 10:
        // The two families round differently. With a text height of 166 and a spacing of 12, the
        // older one moves 16 * 12 = 192 and the newer one 12 * 166 / 10 = 199.
        j.y += j.basic ? (j.metrics.tmHeight / 10) * j.lineSpacing : j.lineSpacing * j.metrics.tmHeight / 10;
        break;
      // With 4 lines, a spacing of 12 and a text height of 166 this moves 4 * 12 * 166 / 10 = 796.
      case 11: j.y += j.verticalTabLines * j.lineSpacing * j.metrics.tmHeight / 10; break;
      case 12:
        if (j.basic) {  // a new page at once
          end_open_page(j);
          j.x = j.y = 0;
          ensure_page(j);
        } else {
          // Placed at the bottom edge, the position no longer has room for a line, so the
          // bottom_check after the switch turns the page. x is kept.
          j.y = j.pageHeight;
        }
        break;
      case 13: j.x = 0; break;
      // Other control characters print nothing, but they have already ended the run.
      default: break;
    }
    bottom_check(j);
  }
  print_run(j, run);
}

// Widths below 2 create no pen, and the shape is drawn with the one already in the DC. *old
// receives the pen to put back, and both values go to drop_pen after drawing.
kvp::HPEN pen_for(PrpJob& j, std::int32_t width, kvp::HGDIOBJ* old) {
  *old = nullptr;
  if (width < 2) return nullptr;
  kvp::HPEN pen = kvp::gdi::create_pen(kvp::PS_SOLID, width, 0);
  if (pen) *old = kvp::gdi::select_object(j.dc, pen);
  return pen;
}
// The old pen is selected first, because a GDI object should not be deleted while it is selected
// in a DC.
void drop_pen(PrpJob& j, kvp::HPEN pen, kvp::HGDIOBJ old) {
  if (!pen) return;
  kvp::gdi::select_object(j.dc, old);
  kvp::gdi::delete_object(pen);
}

// Shared by the functions that end or cancel a job. It releases what the record owns but not the
// record itself, which the caller frees once its lock is gone.
void cleanup(PRP_HJOB h, PrpJob& j) {
  // The DC goes first, since one of the fonts below may still be selected in it.
  if (j.dc) kvp::print::delete_printer_dc(j.dc);
  j.dc = nullptr;
  for (auto& f : j.fonts) {
    if (f) kvp::gdi::delete_object(f);
    f = nullptr;
  }
  // The owner was disabled when the job started and must be enabled again, or its user could not
  // return to it.
  if (j.owner) kvp::usr::enable_window(j.owner, true);
  (void)h;
}

// Turns the integer result of PRP_AbortProc into the bool that set_abort_proc's callback gives
// back.
bool abort_adapter(kvp::HDC hdc, int error) { return PRP_AbortProc(hdc, error) != 0; }

}  // namespace

namespace kvshared::print {
// Null puts the standard loader back.
void set_picture_loader(PictureLoader loader) { g_loader = loader ? loader : osImageCreate; }
void set_screen_capture(ScreenCapture capture) { g_capture = capture ? capture : osImageCreateWindow; }
}  // namespace kvshared::print

// Creates the record, gets a DC from the dialog or the current printer, starts the document and
// reads the page size. No page is opened yet; the first output does that. The returned handle must
// go to PRP_End_Print or PRP_Cancel_Print.
PRP_HJOB PRP_Start_Print(kvp::HWND owner, const char16_t* documentName, std::int32_t dialog) {
  PRP_HJOB h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_ZEROINIT, sizeof(PrpJob));
  if (!h) return kFailed;
  auto* j = static_cast<PrpJob*>(kvp::gmem::global_lock(h));
  new (j) PrpJob{};
  for (auto& t : j->tabs) t = 300;
  j->verticalTabLines = 4;
  j->mappingMode = kvp::MM_HIENGLISH;
  j->owner = owner;
  j->dialog = dialog;
  // Common way out for failures after the record exists. It enables the owner even if it was not
  // disabled yet, and unlocks the record before freeing it, so j must not be used afterwards.
  auto fail = [&] {
    if (j->dc) kvp::print::delete_printer_dc(j->dc);
    if (owner) kvp::usr::enable_window(owner, true);
    kvp::gmem::global_unlock(h);
    kvp::gmem::global_free(h);
    return kFailed;
  };
  if (dialog) {
    PRP_DLGSETTINGS s{};
    s.range = 1;
    s.noPageNumbers = 1;
    s.noSelection = 1;
    s.useDevModeCopies = 1;
    s.copies = 1;
    s.hidePrintToFile = 1;
    // A cancelled dialog ends here as well as one that gives no DC. From here on the job owns the
    // DC.
    if (PRP_PrintDlg(owner, &s) != 1 || !s.dc) return fail();
    j->dc = s.dc;
  } else {
    char16_t buf[300];
    char16_t *driver = nullptr, *device = nullptr, *port = nullptr;
    PRP_GetPrinterInfo(&driver, &device, &port, buf);
    if (!device || !device[0]) return fail();
    const void* dm = PRP_GetDevMode();
    std::size_t dmSize = 0;
    if (dm) {
      kvp::DevMode d{};
      const auto* p = static_cast<const std::uint8_t*>(dm);
      // In the wide DEVMODE the two little-endian words at 68 and 70 are the size of the public
      // part and of the driver's own data behind it. Their sum is the length of the whole block.
      dmSize = static_cast<std::size_t>(p[68] | (p[69] << 8)) + static_cast<std::size_t>(p[70] | (p[71] << 8));
      // Taken only when its device name is this device exactly.
      if (!kvp::print::decode_devmode(dm, dmSize, &d, nullptr) || std::u16string(d.dmDeviceName) != device) dm = nullptr;
    }
    // Without a usable device mode the DC is created with a null one and length 0.
    j->dc = kvp::print::create_printer_dc(driver, device, port, dm, dm ? dmSize : 0);
    if (!j->dc) return fail();
  }
  // The owner stays disabled while the job exists, and cleanup or fail enables it again.
  if (owner) kvp::usr::enable_window(owner, false);
  kvp::print::set_abort_proc(j->dc, abort_adapter);
  std::u16string doc = documentName && documentName[0] ? std::u16string(documentName) : u"Kyvanestrand";
  if (doc.size() > 80) doc.resize(80);
  kvp::gdi::DocInfo di{sizeof(kvp::gdi::DocInfo), doc.c_str(), nullptr, nullptr, 0};
  if (kvp::print::start_doc(j->dc, &di) <= 0) return fail();
  // Millimetres to thousandths of an inch, with the fraction cut off: 297 mm gives 11692.
  j->pageHeight = static_cast<std::int32_t>(kvp::gdi::get_device_caps(j->dc, kvp::VERTSIZE) * 39.37007874015748);
  j->pageWidth = static_cast<std::int32_t>(kvp::gdi::get_device_caps(j->dc, kvp::HORZSIZE) * 39.37007874015748);
  kvp::gdi::set_map_mode(j->dc, j->mappingMode);
  j->defaultFont = static_cast<kvp::HFONT>(kvp::gdi::get_stock_object(kvp::DEVICE_DEFAULT_FONT));
  kvp::gdi::select_object(j->dc, j->defaultFont);
  // The metrics are needed before the first page opens, for instance by PRP_Set_LineSpace.
  kvp::gdi::get_text_metrics(j->dc, &j->metrics);
  j->lineSpacing = 12;
  kvp::gmem::global_unlock(h);
  return h;
}

std::int32_t PRP_End_Print(PRP_HJOB h) {
  std::int32_t r = -1;
  {
    // The inner scope ends the lock before global_free below.
    Locked j(h);
    if (!j) return -1;
    if (!j->dc) return -1;
    // An open page must be closed before the document ends.
    end_open_page(*j);
    kvp::print::end_doc(j->dc);
    cleanup(h, *j);
    r = 0;
  }
  kvp::gmem::global_free(h);
  return r;
}

// Unlike PRP_End_Print this drops the document, so an open page is not ended first.
std::int32_t PRP_Cancel_Print(PRP_HJOB h) {
  {
    Locked j(h);
    if (!j || !j->dc) return -1;
    kvp::print::abort_doc(j->dc);
    cleanup(h, *j);
  }
  kvp::gmem::global_free(h);
  return 0;
}

std::int32_t PRP_New_Page(PRP_HJOB h) {
  Locked j(h);
  if (!j || !j->dc) return 0;
  // Opening the page first makes a call without any output produce a blank page. The following
  // page opens when output comes.
  ensure_page(*j);
  end_open_page(*j);
  j->x = j->y = 0;
  return 0;
}

std::int32_t PRP_Print_String(PRP_HJOB h, const char16_t* text) {
  Locked j(h);
  if (!j || !j->dc) return 0;
  print_string(*j, text);
  return 0;
}

std::int32_t PRP_Print_Text(PRP_HJOB h, std::int32_t x, const char16_t* text, std::int32_t nextX) {
  Locked j(h);
  if (!j || !j->dc) return 0;
  // x moves only to the right, so text that already reaches past the column is not printed over.
  j->x = std::max(j->x, x);
  print_string(*j, text);
  // A negative nextX ends the line: x returns to 0 and y moves down by one line, with a page turn
  // if needed.
  if (nextX < 0) print_string(*j, u"\r\n");
  else j->x = std::max(j->x, nextX);
  return 0;
}

// Prints at a fixed place without tabs, line feeds or a check of the page bottom. The position is
// moved there and x ends behind the text, so later running text continues from that point.
std::int32_t PRP_Draw_Text(PRP_HJOB h, const char16_t* text, std::int32_t x, std::int32_t y, std::int32_t font) {
  Locked j(h);
  if (!j || !j->dc) return 0;
  j->x = x;
  j->y = y;
  // A null text still sets the position, but opens no page.
  if (!text) return j->x;
  ensure_page(*j);
  kvp::HFONT use = nullptr;
  // An undefined font number leaves use null, and the text is printed in the current font.
  if (font == 0) use = j->defaultFont;
  else if (font >= 1 && font <= kFonts && j->fonts[font - 1]) use = j->fonts[font - 1];
  if (use) kvp::gdi::select_object(j->dc, use);
  std::u16string t;
  // Control characters are dropped, not acted upon.
  for (const char16_t* p = text; *p; ++p)
    if (*p >= 0x20) t.push_back(*p);
  kvp::gdi::text_out(j->dc, x, -y, t.c_str(), static_cast<int>(t.size()));
  j->x = x + width_of(*j, t.c_str(), static_cast<int>(t.size()));
  // Must follow the measurement above, which needs the font that the text was printed in.
  if (use) select_current_font(*j);
  return j->x;
}

// A job that cannot be locked also gives 0, the same as the left edge.
std::int32_t PRP_Print_X(PRP_HJOB h) {
  Locked j(h);
  return j ? j->x : 0;
}
std::int32_t PRP_Print_Y(PRP_HJOB h) {
  Locked j(h);
  return j ? j->y : 0;
}

// The new font starts from the one already in the slot, or else from the font selected in the DC,
// and the arguments replace parts of it. Zero height, weight, family or pitch and an empty face
// keep the old value, but italic and underline are set anew by each call. Returns n, or -1 with
// the slot unchanged.
std::int32_t PRP_Define_Font(PRP_HJOB h, std::int32_t n, const char16_t* face, std::int32_t height, std::int32_t weight,
                             std::int32_t pitch, std::int32_t family, std::int32_t italic, std::int32_t underline) {
  Locked j(h);
  if (!j || !j->dc || n < 1 || n > kFonts) return -1;
  kvp::gdi::LogFont lf{};
  kvp::HGDIOBJ from = j->fonts[n - 1] ? j->fonts[n - 1] : kvp::gdi::get_current_object(j->dc, kvp::OBJ_FONT);
  if (!from || !kvp::gdi::get_object(from, sizeof lf, &lf)) {
    // Without a definition to start from, the size and weight come from the current metrics.
    lf.lfHeight = j->metrics.tmHeight;
    lf.lfWeight = j->metrics.tmWeight;
  }
  if (face && face[0]) set_face(lf, face);
  if (height > 0) lf.lfHeight = height;
  else if (height < 0) lf.lfHeight = -(-height * 1000 / 72);
  if (weight > 0) lf.lfWeight = weight;
  // Family and pitch share one byte, family in the upper four bits: family 3 and pitch 1 give
  // 0x31. Each is replaced without touching the other half.
  if (family) lf.lfPitchAndFamily = static_cast<std::uint8_t>((lf.lfPitchAndFamily & 0x0F) | ((family & 0x0F) << 4));
  if (pitch) lf.lfPitchAndFamily = static_cast<std::uint8_t>((lf.lfPitchAndFamily & 0xF0) | (pitch & 0x0F));
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  // Through the system's font creation: its face substitutes and its 0 -> 1 rule.
  kvp::HFONT font = shCreateFontIndirect(&lf);
  if (!font) return -1;
  kvp::HFONT old = j->fonts[n - 1];
  j->fonts[n - 1] = font;
  // If the replaced slot was the current font, the DC still holds the old handle. Selecting again
  // releases it before it is deleted.
  select_current_font(*j);
  if (old) kvp::gdi::delete_object(old);
  return n;
}

std::int32_t PRP_Set_Font(PRP_HJOB h, std::int32_t n) {
  Locked j(h);
  if (!j || !j->dc) return 0;
  // An undefined number selects the default font and is stored as 0.
  j->currentFont = (n >= 1 && n <= kFonts && j->fonts[n - 1]) ? n : 0;
  select_current_font(*j);
  // The height of the newly selected font, so that the caller can work out its line positions.
  return j->metrics.tmHeight;
}

std::int32_t PRP_Set_LineSpace(PRP_HJOB h, double factor) {
  Locked j(h);
  if (!j || !j->dc) return -1;
  std::int32_t r = 0;
  // Written as a negation so that a NaN is refused too. A refused factor, or one whose line would
  // take more than half the page, gives the usual 1.2 and the result -1.
  if (!(factor > 0) || factor * j->metrics.tmHeight > j->pageHeight / 2.0) {
    factor = 1.2;
    r = -1;
  }
  // Kept in tenths, rounded: 1.25 becomes 13.
  j->lineSpacing = static_cast<std::int32_t>(std::lround(factor * 10));
  return r;
}

// Measures the text as one run in the selected font. Control characters are not interpreted, so a
// tab adds no jump to the next stop.
std::int32_t PRP_Get_StringWidth(PRP_HJOB h, const char16_t* text) {
  Locked j(h);
  if (!j || !j->dc || !text) return 0;
  return width_of(*j, text, static_cast<int>(std::char_traits<char16_t>::length(text)));
}

// The DC still belongs to the job, so the caller must not delete it or use it after the job has
// ended.
kvp::HDC PRP_GetDC(PRP_HJOB h) {
  Locked j(h);
  return j ? j->dc : nullptr;
}

// A shape drawn on the job's current page with one of its numbered pens:
// 0 when drawn, -1 without a job or device context or when the drawing fails.
template <class Draw>
std::int32_t draw_with_pen(PRP_HJOB h, std::int32_t pen, Draw draw) {
  Locked j(h);
  if (!j || !j->dc) return -1;
  // The page is opened before the pen is made and before the shape is drawn, so that the mapping
  // mode is set when the coordinates are used.
  ensure_page(*j);
  kvp::HGDIOBJ old;
  kvp::HPEN p = pen_for(*j, pen, &old);
  const bool ok = draw(j->dc);
  drop_pen(*j, p, old);
  return ok ? 0 : -1;
}

// The position and size are given downward from the top: y = 500 and ht = 200 reach the device as
// -500 and -700.
std::int32_t PRP_Draw_Rect(PRP_HJOB h, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t ht,
                           std::int32_t pen) {
  return draw_with_pen(h, pen, [&](kvp::HDC dc) { return kvp::gdi::rectangle(dc, x, -y, x + w, -(y + ht)); });
}

std::int32_t PRP_Draw_RoundRect(PRP_HJOB h, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t ht,
                                std::int32_t cw, std::int32_t ch, std::int32_t pen) {
  return draw_with_pen(h, pen, [&](kvp::HDC dc) { return kvp::gdi::round_rect(dc, x, -y, x + w, -(y + ht), cw, ch); });
}

std::int32_t PRP_Draw_Ellipse(PRP_HJOB h, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t ht,
                              std::int32_t pen) {
  return draw_with_pen(h, pen, [&](kvp::HDC dc) { return kvp::gdi::ellipse(dc, x, -y, x + w, -(y + ht)); });
}

std::int32_t PRP_Draw_Line(PRP_HJOB h, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                           std::int32_t pen) {
  return draw_with_pen(h, pen, [&](kvp::HDC dc) {
    // The line is not drawn when the move fails, and either failure gives -1.
    return kvp::gdi::move_to_ex(dc, x1, -y1, nullptr) && kvp::gdi::line_to(dc, x2, -y2);
  });
}

namespace {

void screen_dpi(std::int32_t* dpiX, std::int32_t* dpiY) {
  // A memory DC made from null is compatible with the screen, so it has the screen's resolution. A
  // value that is not positive is replaced by 96.
  kvp::HDC screen = kvp::gdi::create_compatible_dc(nullptr);
  *dpiX = kvp::gdi::get_device_caps(screen, kvp::LOGPIXELSX);
  *dpiY = kvp::gdi::get_device_caps(screen, kvp::LOGPIXELSY);
  kvp::gdi::delete_dc(screen);
  if (*dpiX <= 0) *dpiX = 96;
  if (*dpiY <= 0) *dpiY = 96;
}

// True for bits with a header of at least 40 bytes, the size of a BITMAPINFOHEADER. The height may
// be negative, which marks rows stored from the top down.
bool has_dib(const OS_IMAGE* image) {
  return image->bits && image->header && image->header->biSize >= 40 && image->header->biWidth > 0 &&
         image->header->biHeight != 0;
}

// Puts a picture record over a rectangle in thousandths of an inch; a width
// or height of 0 takes the picture's natural size. With stretch, the
// device-independent bits are stretched there colour on colour; otherwise,
// and for records without such bits, osImagePrint prints the record at the
// rectangle's size. True when something was put on the page.
bool place_image(PrpJob& j, OS_IMAGE* image, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t ht,
                 bool stretch) {
  // Without usable bits the record's own natural size counts. With them the header's does, using
  // the height without its sign.
  std::int32_t pw = image->naturalWidth, ph = image->naturalHeight;
  if (has_dib(image)) {
    pw = image->header->biWidth;
    ph = image->header->biHeight < 0 ? -image->header->biHeight : image->header->biHeight;
  }
  if (pw <= 0 || ph <= 0) return false;
  // One zero is enough for both sides to take the natural size, so a given width is dropped when
  // the height is 0.
  if (w == 0 || ht == 0) {
    std::int32_t dpiX, dpiY;
    screen_dpi(&dpiX, &dpiY);
    // Pixels to thousandths of an inch at the screen's resolution: 192 pixels at 96 dpi become
    // 2000. The product is formed in 64 bits so that it cannot overflow.
    w = static_cast<std::int32_t>(static_cast<std::int64_t>(pw) * 1000 / dpiX);
    ht = static_cast<std::int32_t>(static_cast<std::int64_t>(ph) * 1000 / dpiY);
  }
  ensure_page(j);
  kvp::gdi::Point pts[2] = {{x, -y}, {x + w, -(y + ht)}};
  // This needs the job's mapping mode, which ensure_page has just set if the page was new. After
  // it the corners are in device pixels, as the MM_TEXT mode below expects.
  kvp::gdi::lp_to_dp(j.dc, pts, 2);
  kvp::gdi::set_map_mode(j.dc, kvp::MM_TEXT);
  bool drawn;
  if (stretch && has_dib(image)) {
    kvp::gdi::set_stretch_blt_mode(j.dc, kvp::COLORONCOLOR);
    drawn = kvp::gdi::stretch_dib_bits(j.dc, pts[0].x, pts[0].y, pts[1].x - pts[0].x, pts[1].y - pts[0].y, 0, 0, pw,
                                       ph, image->bits, reinterpret_cast<const kvp::gdi::BitmapInfo*>(image->header),
                                       kvp::DIB_RGB_COLORS, kvp::SRCCOPY) > 0;
  } else {
    // osImagePrint gets its target size through the record, so these fields are overwritten. Both
    // callers destroy the record right afterwards.
    image->width = pts[1].x - pts[0].x;
    image->height = pts[1].y - pts[0].y;
    const std::int32_t printed = osImagePrint(image, j.dc, pts[0].x, pts[0].y);
    // Metafiles and alpha pictures do not report what they printed.
    drawn = printed != 0 || (!image->bits && image->kind != OSIMG_KIND_BITMAP);
  }
  // Later output counts in thousandths of an inch again, so the mode must be restored whether or
  // not the picture was drawn.
  kvp::gdi::set_map_mode(j.dc, j.mappingMode);
  return drawn;
}

}  // namespace

// Loads the picture, puts it on the page by stretching its bits where it has them, and destroys it
// again. Returns 0 when drawn, otherwise -1. The text position does not change.
std::int32_t PRP_Draw_Bitmap(PRP_HJOB h, const char16_t* file, void* storage, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t ht) {
  Locked j(h);
  if (!j || !j->dc || !file) return -1;
  // Declared before the picture, so a context of the call's own ends only after osImageDestroy has
  // run.
  RecordStorage context(static_cast<kvstg_context*>(storage));
  if (!context.get()) return -1;
  OS_IMAGE_PARMS parms{};
  parms.context = context.get();
  parms.name = file;
  OS_IMAGE* image = g_loader(&parms);
  if (!image) return -1;
  const bool drawn = place_image(*j, image, x, y, w, ht, true);
  osImageDestroy(image);
  return drawn ? 0 : -1;
}

// Captures the window as a picture and prints it through osImagePrint. Success is 1 here, unlike
// the 0 of PRP_Draw_Bitmap.
std::int32_t PRP_Print_Screen(PRP_HJOB h, void* session, kvp::HWND window, std::int32_t x, std::int32_t y,
                              std::int32_t w, std::int32_t ht, std::int32_t pixels) {
  Locked j(h);
  if (!j || !j->dc) return -1;
  if (pixels) {
    std::int32_t dpiX, dpiY;
    screen_dpi(&dpiX, &dpiY);
    // With pixels set, the size is converted at the screen's resolution: 480 pixels at 96 dpi
    // become 5000. A 0 stays 0 and still asks for the natural size. x and y are not converted.
    w = static_cast<std::int32_t>(static_cast<std::int64_t>(w) * 1000 / dpiX);
    ht = static_cast<std::int32_t>(static_cast<std::int64_t>(ht) * 1000 / dpiY);
  }
  // Pending messages first, so that the windows repaint.
  kvp::usr::Message m{};
  // The limit keeps a steady flow of messages from holding up the capture without end.
  for (int i = 0; i < 10000 && kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE); ++i) {
    kvp::usr::translate_message(&m);
    kvp::usr::dispatch_message(&m);
  }
  RecordStorage context(kvshared::libsession::session_storage(static_cast<ob_this*>(session)));
  if (!context.get()) return -1;
  OS_IMAGE_PARMS parms{};
  parms.context = context.get();
  OS_IMAGE* image = g_capture(&parms, window);
  if (!image) return -1;
  // A record without a bitmap counts as a failed capture, but is still destroyed below.
  const bool printed = image->bitmap && place_image(*j, image, x, y, w, ht, false);
  osImageDestroy(image);
  return printed ? 1 : -1;
}

// Hands the job's DC to the report engine, which prints either a window or, when that is null, a
// report object. Opening a page is not done here, and the job's position stays as it was.
std::int32_t PRP_Print_Rowpane(PRP_HJOB h, kvp::HWND reportWindow, void* reportObject) {
  Locked j(h);
  if (!j || !j->dc) return -1;
  // The engine library stays loaded after a successful call.
  kvp::HMODULE engine = kvp::dl::load_library(u"kvpane.dll");
  if (!engine) return -1;
  std::intptr_t r = -1;
  if (reportWindow) {
    using SendMessageFn = std::intptr_t (*)(kvp::HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM);
    // The entry point is looked up by name at run time. If it is missing, the library loaded above
    // is released again.
    auto fn = reinterpret_cast<SendMessageFn>(kvp::dl::get_proc_address(engine, "rpSendMessage"));
    if (!fn) {
      kvp::dl::free_library(engine);
      return -1;
    }
    r = fn(reportWindow, 1303, 0, reinterpret_cast<kvp::LPARAM>(j->dc));
  } else {
    using PrintObjectFn = std::intptr_t (*)(void*, std::intptr_t, kvp::HDC);
    auto fn = reinterpret_cast<PrintObjectFn>(kvp::dl::get_proc_address(engine, "rpPrintObject"));
    if (!fn) {
      kvp::dl::free_library(engine);
      return -1;
    }
    r = fn(reportObject, 0, j->dc);
  }
  // A negative answer is a failure and gives the library back, unlike the successful way out
  // below.
  if (r < 0) {
    kvp::dl::free_library(engine);
    return -1;
  }
  return 1;
}

// Sends bytes past GDI straight to the printer driver. The result is that of the escape call, or
// -1 when nothing was sent.
std::int32_t PRP_Send_To_Printer(PRP_HJOB h, const char16_t* text, std::int32_t separator) {
  Locked j(h);
  if (!j || !j->dc || !text) return -1;
  std::optional<std::string> bytes = kvshared::text::to_ansi(text);
  // The limit keeps the count together with its two-byte prefix within 16 bits.
  if (!bytes || bytes->empty() || bytes->size() > 32764) return -1;
  // The separator stands for zero bytes, which a zero-terminated text cannot carry itself. The
  // length was fixed by the conversion, so the zeros do not shorten the data.
  if (separator > 0)
    for (auto& c : *bytes)
      if (static_cast<unsigned char>(c) == static_cast<unsigned>(separator)) c = 0;
  std::vector<std::uint8_t> data(2 + bytes->size());
  // PASSTHROUGH data begins with a 16-bit byte count, low byte first: 300 bytes give 0x2C, 0x01.
  data[0] = static_cast<std::uint8_t>(bytes->size() & 0xFF);
  data[1] = static_cast<std::uint8_t>(bytes->size() >> 8);
  std::memcpy(data.data() + 2, bytes->data(), bytes->size());
  return kvp::print::escape(j->dc, kvp::PASSTHROUGH, static_cast<int>(data.size()), data.data(), nullptr);
}

std::int32_t PRP_AbortProc(kvp::HDC, std::int32_t) {
  kvp::usr::Message m{};
  // Handling messages here keeps the program's windows alive while it prints. The limit makes the
  // procedure return even if new messages keep coming.
  for (int i = 0; i < 10000 && kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE); ++i) {
    kvp::usr::translate_message(&m);
    kvp::usr::dispatch_message(&m);
  }
  // Nonzero tells the spooler to go on. Cancelling goes through PRP_Cancel_Print instead.
  return 1;
}

// ---- The older family ---------------------------------------------------------------------------

namespace {

// Guards the functions that rely on the older family's set-up. Those that merely forward to the
// newer ones accept jobs of both.
bool basic_job(const Locked& j) { return j && j->basic && j->dc; }

}  // namespace

// Works like PRP_Start_Print without the dialog, whose argument is ignored. It also takes a
// default font from the profile and opens the first page before returning. Failure gives null, not
// -1.
PRP_HJOB PRP_StartPrint(kvp::HWND owner, const char16_t* documentName, std::int32_t) {
  PRP_HJOB h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_ZEROINIT, sizeof(PrpJob));
  if (!h) return nullptr;
  auto* j = static_cast<PrpJob*>(kvp::gmem::global_lock(h));
  new (j) PrpJob{};
  j->basic = 1;
  for (int i = 0; i < 32; ++i) j->tabs[i] = 300;
  j->verticalTabLines = 4;
  j->mappingMode = kvp::MM_HIENGLISH;
  j->owner = owner;
  auto fail = [&]() -> PRP_HJOB {
    if (j->dc) kvp::print::delete_printer_dc(j->dc);
    if (owner) kvp::usr::enable_window(owner, true);
    kvp::gmem::global_unlock(h);
    kvp::gmem::global_free(h);
    return nullptr;
  };
  char16_t buf[300];
  char16_t *driver = nullptr, *device = nullptr, *port = nullptr;
  PRP_GetPrinterInfo(&driver, &device, &port, buf);
  if (!device || !device[0]) return fail();
  const void* dm = PRP_GetDevMode();
  std::size_t dmSize = 0;
  if (dm) {
    kvp::DevMode d{};
    const auto* p = static_cast<const std::uint8_t*>(dm);
    // The length is worked out from the block's own size words, as in PRP_Start_Print.
    dmSize = static_cast<std::size_t>(p[68] | (p[69] << 8)) + static_cast<std::size_t>(p[70] | (p[71] << 8));
    // Taken when its device name matches in its first 31 characters.
    std::u16string dev(device);
    if (!kvp::print::decode_devmode(dm, dmSize, &d, nullptr) || std::u16string(d.dmDeviceName) != dev.substr(0, 31))
      dm = nullptr;
  }
  j->dc = kvp::print::create_printer_dc(driver, device, port, dm, dm ? dmSize : 0);
  if (!j->dc) return fail();
  if (owner) kvp::usr::enable_window(owner, false);
  kvp::print::set_abort_proc(j->dc, abort_adapter);
  std::u16string doc = documentName && documentName[0] ? std::u16string(documentName) : u"Kyvanestrand";
  if (doc.size() > 79) doc.resize(79);
  kvp::gdi::DocInfo di{sizeof(kvp::gdi::DocInfo), doc.c_str(), nullptr, nullptr, 0};
  if (kvp::print::start_doc(j->dc, &di) <= 0) return fail();
  // Millimetres * 10000 / 254, kept in 16 bits.
  j->pageHeight = static_cast<std::int16_t>(kvp::gdi::get_device_caps(j->dc, kvp::VERTSIZE) * 10000 / 254);
  j->pageWidth = static_cast<std::int16_t>(kvp::gdi::get_device_caps(j->dc, kvp::HORZSIZE) * 10000 / 254);
  kvp::gdi::set_map_mode(j->dc, j->mappingMode);
  j->lineSpacing = 12;
  // The default font from the profile's "library" section, as font 8.
  char16_t face[64];
  OS_UtilGetProfStr(u"library", u"NormalFont", u"Courier 17cpi", face, 64);
  std::int32_t points = OS_UtilGetProfInt(u"library", u"NormalFontHeight", 8);
  std::int32_t italic = OS_UtilGetProfInt(u"library", u"NormalFontItalic", 0);
  std::int32_t bold = OS_UtilGetProfInt(u"library", u"NormalFontBold", 0);
  kvp::gdi::LogFont lf{};
  // Points to thousandths of an inch: the default of 8 gives -(8 * 1000 / 72) = -111. The negative
  // sign asks for the character height without internal leading.
  lf.lfHeight = -(points * 1000 / 72);
  lf.lfWeight = bold ? 700 : kvp::FW_NORMAL;
  lf.lfItalic = italic ? 1 : 0;
  set_face(lf, face);
  j->fonts[7] = shCreateFontIndirect(&lf);
  // If the font cannot be created, the device's stock font stands in and the current font is 0.
  // Otherwise defaultFont and fonts[7] are the same handle, with fonts[7] as the owner.
  j->defaultFont = j->fonts[7] ? j->fonts[7] : static_cast<kvp::HFONT>(kvp::gdi::get_stock_object(kvp::DEVICE_DEFAULT_FONT));
  j->currentFont = j->fonts[7] ? 8 : 0;
  // The first page starts at once.
  ensure_page(*j);
  kvp::gmem::global_unlock(h);
  return h;
}

std::int32_t PRP_EndPrint(PRP_HJOB h) {
  {
    Locked j(h);
    // A job of the newer family is refused here and stays as it was.
    if (!basic_job(j)) return -1;
    end_open_page(*j);
    kvp::print::end_doc(j->dc);
    cleanup(h, *j);
  }
  kvp::gmem::global_free(h);
  return 0;
}

std::int32_t PRP_CancelPrint(PRP_HJOB h) {
  {
    Locked j(h);
    if (!basic_job(j)) return -1;
    kvp::print::abort_doc(j->dc);
    cleanup(h, *j);
  }
  kvp::gmem::global_free(h);
  return 0;
}

std::int32_t PRP_NewPage(PRP_HJOB h) {
  Locked j(h);
  if (!basic_job(j)) return 0;
  ensure_page(*j);
  end_open_page(*j);
  j->x = j->y = 0;
  // The older family opens the new page at once, so even without further output it is printed when
  // the job ends.
  ensure_page(*j);
  return 0;
}

std::int32_t PRP_PrintString(PRP_HJOB h, const char16_t* text) { return PRP_Print_String(h, text); }

std::int32_t PRP_PrintText(PRP_HJOB h, std::int32_t x, const char16_t* text, std::int32_t nextX) {
  Locked j(h);
  if (!basic_job(j)) return 0;
  std::u16string t;
  // Control characters are removed before printing, so tabs and line ends within the text do not
  // move the position. PRP_PrintString does act on them.
  for (const char16_t* p = text; p && *p; ++p)
    if (*p >= 0x20) t.push_back(*p);
  j->x = std::max(j->x, x);
  print_string(*j, t.c_str());
  if (nextX < 0) print_string(*j, u"\r\n");
  else j->x = std::max(j->x, nextX);
  return 0;
}

std::int32_t PRP_DrawText(PRP_HJOB h, const char16_t* text, std::int32_t x, std::int32_t y, std::int32_t font) {
  return PRP_Draw_Text(h, text, x, y, font);
}
std::int32_t PRP_PrintX(PRP_HJOB h) { return PRP_Print_X(h); }
std::int32_t PRP_PrintY(PRP_HJOB h) { return PRP_Print_Y(h); }

// Differs from PRP_Define_Font in its arguments: a height of 0 is passed on and does not keep the
// old one, and pitch and family come combined in one value.
std::int32_t PRP_DefineFont(PRP_HJOB h, std::int32_t n, const char16_t* face, std::int32_t height, std::int32_t weight,
                            std::int32_t pitchAndFamily, std::int32_t more, std::int32_t italic, std::int32_t underline) {
  Locked j(h);
  if (!basic_job(j) || n < 1 || n > kFonts) return -1;
  kvp::gdi::LogFont lf{};
  kvp::HGDIOBJ from = j->fonts[n - 1] ? j->fonts[n - 1] : kvp::gdi::get_current_object(j->dc, kvp::OBJ_FONT);
  if (!from || !kvp::gdi::get_object(from, sizeof lf, &lf)) lf.lfHeight = j->metrics.tmHeight;
  if (face && face[0]) set_face(lf, face);
  if (height >= 0) lf.lfHeight = height;  // as given
  else lf.lfHeight = -(-height * 1000 / 72);
  if (weight > 0) lf.lfWeight = weight;
  // pitchAndFamily counts only when more is nonzero. The two are then joined bit by bit and
  // replace the whole byte.
  if (more) lf.lfPitchAndFamily = static_cast<std::uint8_t>(pitchAndFamily | more);
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  // Through the system's font creation: its face substitutes and its 0 -> 1 rule.
  kvp::HFONT font = shCreateFontIndirect(&lf);
  if (!font) return -1;
  kvp::HFONT old = j->fonts[n - 1];
  j->fonts[n - 1] = font;
  // Font 8 is also the default font, so the default must follow the replacement before the old
  // handle is deleted. Otherwise select_current_font could select a deleted font.
  if (n == 8 && j->defaultFont == old) j->defaultFont = font;
  select_current_font(*j);
  if (old) kvp::gdi::delete_object(old);
  return n;
}

std::int32_t PRP_SetFont(PRP_HJOB h, std::int32_t n) { return PRP_Set_Font(h, n); }

// The spacing is already in tenths, unlike the factor of PRP_Set_LineSpace.
std::int32_t PRP_SetLineSpace(PRP_HJOB h, std::int32_t spacing) {
  Locked j(h);
  if (!basic_job(j)) return -1;
  // Uses the same rounding as the older line feed. With a text height of 166 and a page of 11692,
  // 16 * 365 = 5840 is accepted and 16 * 366 = 5856 exceeds the half page of 5846.
  if ((j->metrics.tmHeight / 10) * spacing > j->pageHeight / 2) {
    j->lineSpacing = 12;
    return -1;
  }
  j->lineSpacing = spacing;
  return 0;
}

// Unknown selectors give 0, as does a job that cannot be locked.
std::int32_t PRP_GetValue(PRP_HJOB h, std::int32_t what) {
  Locked j(h);
  if (!j) return 0;
  switch (what) {
    case 0: return j->pageWidth;
    case 1: return j->pageHeight;
    case 2: return j->lineSpacing;
    case 3: return j->currentFont;
    default: return 0;
  }
}

std::int32_t PRP_GetStringWidth(PRP_HJOB h, const char16_t* text) { return PRP_Get_StringWidth(h, text); }

// The text does not matter: the result is the height of one line in the current font.
std::int32_t PRP_GetStringHeight(PRP_HJOB h, const char16_t*) {
  Locked j(h);
  return j && j->dc ? j->metrics.tmHeight : 0;
}

kvp::HDC PRP_Get_DC(PRP_HJOB h) { return PRP_GetDC(h); }

std::int32_t PRP_Tab(PRP_HJOB h, std::int32_t x) {
  Locked j(h);
  if (!j) return 0;
  // Moves only to the right. The result tells how far x was already past the target: from 500, a
  // tab to 300 stays at 500 and returns 200, while a real move returns 0.
  j->x = std::max(j->x, x);
  return j->x - x;
}

std::int32_t PRP_SetDefaultTab(PRP_HJOB h, std::int32_t width) {
  Locked j(h);
  if (!j || width < 0) return -1;
  // Fills the 32 entries that older jobs use and returns that number. The remaining entries of a
  // newer job keep their widths.
  for (int i = 0; i < 32; ++i) j->tabs[i] = width;
  return 32;
}

// Converts a length measured in parts of the owner's font into thousandths of an inch, across for
// axis 1 and down for axis 2. Other axes give -1.
std::int32_t PRP_ConvertKVU(PRP_HJOB h, std::uint32_t value, std::int32_t axis) {
  Locked j(h);
  if (!j || (axis != 1 && axis != 2)) return -1;
  // The owner window's display font.
  kvp::HFONT font = j->owner ? reinterpret_cast<kvp::HFONT>(kvp::usr::send_message(j->owner, kvp::WM_GETFONT, 0, 0))
                             : nullptr;
  kvp::HDC screen = kvp::gdi::create_compatible_dc(nullptr);
  // The font belongs to the window, so it is only borrowed for measuring and not deleted. Without
  // one, the DC's own font is measured.
  kvp::HGDIOBJ old = font ? kvp::gdi::select_object(screen, font) : nullptr;
  kvp::gdi::TextMetric tm{};
  kvp::gdi::get_text_metrics(screen, &tm);
  std::int32_t dpiX = kvp::gdi::get_device_caps(screen, kvp::LOGPIXELSX);
  std::int32_t dpiY = kvp::gdi::get_device_caps(screen, kvp::LOGPIXELSY);
  if (old) kvp::gdi::select_object(screen, old);
  kvp::gdi::delete_dc(screen);
  std::uint32_t v;
  if (axis == 1) {
    // A unit is 1/32 of the average character width. With a width of 8 pixels at 96 dpi, 32 units
    // are 8 pixels and then 8000 / 96 = 83.
    v = value * static_cast<std::uint32_t>(tm.tmAveCharWidth) / 32;
    v = v * 1000 / static_cast<std::uint32_t>(dpiX > 0 ? dpiX : 96);
  } else {
    // Down the page a unit is 1/64 of the text height: with 16 pixels at 96 dpi, 64 units give
    // 16000 / 96 = 166.
    v = value * static_cast<std::uint32_t>(tm.tmHeight) / 64;
    v = v * 1000 / static_cast<std::uint32_t>(dpiY > 0 ? dpiY : 96);
  }
  return static_cast<std::int16_t>(v);
}

std::int32_t PRP_SendToPrinter(PRP_HJOB h, const char16_t* text, std::int32_t separator) {
  // The result is dropped, so a caller of the older function cannot tell a failure. The drawing
  // functions below do the same.
  PRP_Send_To_Printer(h, text, separator);
  return 0;
}

// Takes the storage before the job, and unlike its neighbours passes the result on, so -1 reaches
// the caller.
std::int32_t PRP_DrawBitmap(void* storage, PRP_HJOB h, const char16_t* file, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t ht) {
  return PRP_Draw_Bitmap(h, file, storage, x, y, w, ht);
}

std::int32_t PRP_DrawRect(PRP_HJOB h, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t ht, std::int32_t pen) {
  PRP_Draw_Rect(h, x, y, w, ht, pen);
  return 0;
}
std::int32_t PRP_DrawRoundRect(PRP_HJOB h, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t ht,
                               std::int32_t cw, std::int32_t ch, std::int32_t pen) {
  PRP_Draw_RoundRect(h, x, y, w, ht, cw, ch, pen);
  return 0;
}
std::int32_t PRP_DrawEllipse(PRP_HJOB h, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t ht,
                             std::int32_t pen) {
  PRP_Draw_Ellipse(h, x, y, w, ht, pen);
  return 0;
}
std::int32_t PRP_DrawLine(PRP_HJOB h, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                          std::int32_t pen) {
  PRP_Draw_Line(h, x1, y1, x2, y2, pen);
  return 0;
}

// points holds count pairs of x and y, so 2 * count numbers are read. Fewer than two points draw
// nothing and open no page.
std::int32_t PRP_DrawPolyline(PRP_HJOB h, const std::int32_t* points, std::int32_t count, std::int32_t pen) {
  Locked j(h);
  if (!j || !j->dc || !points || count < 2) return 0;
  ensure_page(*j);
  std::vector<kvp::gdi::Point> pts(static_cast<std::size_t>(count));
  // The points are copied because y must be negated and the caller's array is constant.
  for (std::int32_t i = 0; i < count; ++i) pts[static_cast<std::size_t>(i)] = {points[2 * i], -points[2 * i + 1]};
  kvp::HGDIOBJ old;
  kvp::HPEN p = pen_for(*j, pen, &old);
  kvp::gdi::polyline(j->dc, pts.data(), count);
  drop_pen(*j, p, old);
  return 0;
}
