// The readers of windows, user objects, Rowpane controls and data stores,
// the menu-item readers, the blank-menu check of windows and the text
// attributes of the application object.
#include <cmath>
#include <cstring>
#include <string>

#include "base/image/osimage.h"
#include "base/render/menu/menurenderer.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/windowdc.h"
#include "vm/objmgr/obcollect.h"
#include "vm/values/otseams.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnreaders.h"
#include "vm/window/fnseams.h"

using kvvm::fn::Attrs;
using kvvm::fn::set_bits;

namespace {

// One mask for three extended styles, so a single attribute turns the whole right-to-left layout
// on; windows and Rowpane controls share it.
constexpr std::uint32_t kRightToLeftEx = 0x7000;  // WS_EX_RIGHT, WS_EX_RTLREADING, WS_EX_LEFTSCROLLBAR

// The text as the record keeps it: not owned, pointing into the object.
char16_t* field_text(const Attrs& a, std::uint32_t f) { return const_cast<char16_t*>(a.text(f)); }

// A null text counts as having no characters, so callers may test an attribute that was never
// filled.
bool has_char(const char16_t* s, char16_t c) {
  for (; s && *s; ++s) {
    if (*s == c) return true;
  }
  return false;
}
// Case-sensitive search anywhere in the text, not only at its end; a null text contains nothing.
bool contains(const char16_t* s, std::u16string_view part) {
  return s && std::u16string_view(s).find(part) != std::u16string_view::npos;
}
// The extension after the last "." in lower case; empty when there is none.
std::u16string extension(const char16_t* name) {
  // The name must not be null here, since the view measures it at once. "Logo.PNG" gives "png",
  // while "logo" and "logo." both give an empty text.
  const std::u16string_view v(name);
  const std::size_t dot = v.rfind(u'.');
  std::u16string e(dot == std::u16string_view::npos ? std::u16string_view() : v.substr(dot + 1));
  for (char16_t& c : e) {
    // Only the letters A to Z are folded, by adding 32, so the result does not depend on a locale.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return e;
}

// Builds the number byte by byte, low byte first, so the pointer needs no alignment: the bytes
// 0x34 0x12 give 0x1234.
std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32_at(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted by 24 as
  // a signed int would not fit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The picture key of a menu record.
std::uintptr_t picture_key(const rtmen* m) {
  // The id wins when it is not zero, otherwise the key serves. Going through 32 unsigned bits
  // keeps a negative key from being sign-extended where pointers have 64 bits: -1 becomes
  // 0xFFFFFFFF.
  return m->id ? m->id : static_cast<std::uintptr_t>(static_cast<std::uint32_t>(m->key));
}

}  // namespace

// ---- Windows ---------------------------------------------------------------------------------------

void FN_FieldGetWindow(ob_this* s, CTLDATA* r) {
  // Fills the record from the window's numbered attributes. The style is composed in steps: the
  // live window's bits, the attributes' bits, then the clipping and type bits. The numbers index
  // the object's fields, so each must match the field layout of the window class.
  const Attrs a(s, r->object);
  const auto& seam = kvvm::fn::seams();
  FN_FieldGetGeometry(r, s, r->object, 6);
  FN_FieldGetPointer(r, s, r->object, 27);
  r->text = field_text(a, 12);
  r->tag = a.text(1);
  r->bringToTop = a.i16(32);
  // An existing window's current style is the starting point; with no window, or a handle that is
  // no longer one, it starts from 0. The handle is tested before its style is asked for.
  r->style = r->hwnd && kvp::usr::is_window(r->hwnd)
                 ? static_cast<std::uint32_t>(kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE))
                 : 0;
  set_bits(r->style, 0x10000000, a.on(2));    // WS_VISIBLE
  // The attribute says enabled while the style bit says disabled, hence the negation.
  set_bits(r->style, 0x08000000, !a.on(10));  // WS_DISABLED
  set_bits(r->style, 0x00C00000, a.on(11));   // WS_CAPTION
  set_bits(r->exStyle, kRightToLeftEx, a.on(39));
  set_bits(r->style, 0x00080000, a.on(15));  // WS_SYSMENU
  set_bits(r->style, 0x00020000, a.on(16));  // WS_MINIMIZEBOX
  set_bits(r->style, 0x00010000, a.on(17));  // WS_MAXIMIZEBOX
  set_bits(r->style, 0x00100000, a.on(18));  // WS_HSCROLL
  set_bits(r->style, 0x00200000, a.on(19));  // WS_VSCROLL
  set_bits(r->style, 0x00040000, a.on(20));  // WS_THICKFRAME
  // This bit is also one of the two that make up WS_CAPTION above, so the two calls are not
  // independent of each other.
  set_bits(r->style, 0x00800000, a.on(21));  // WS_BORDER
  set_bits(r->exStyle, 0x00000200, a.on(41));  // WS_EX_CLIENTEDGE
  // 0x188 combines WS_EX_WINDOWEDGE, WS_EX_TOOLWINDOW and WS_EX_TOPMOST, so this attribute also
  // makes the window topmost.
  set_bits(r->exStyle, 0x00000188, a.on(42));  // WS_EX_PALETTEWINDOW
  set_bits(r->exStyle, 0x00000400, a.on(43));  // WS_EX_CONTEXTHELP
  r->backColor = a.u32(25);
  auto* c = kvvm::fn::block_of<FN_WINDOW_CREATE>(s);
  r->createData = c;
  r->runData = kvvm::fn::block_of<FN_WINDOW_RUN>(s);
  r->style |= 0x06000000;  // WS_CLIPSIBLINGS, WS_CLIPCHILDREN
  // The type decides both the style and the window class. Type 1 adds the child bit and uses
  // FNWND3120; types 2 and 3 add the popup bit and use FNWNS3120; other values add neither bit and
  // use FNWND3120.
  const std::int16_t type = a.i16(22);
  if (type == 1) r->style |= 0x40000000;               // WS_CHILD
  if (type == 2 || type == 3) r->style |= 0x80000000;  // WS_POPUP
  r->className = kvvm::fn::copy_text(s, type == 2 || type == 3 ? u"FNWNS3120" : u"FNWND3120");
  // Without a create block only these creation values are left out; the rest of the record is
  // still filled.
  if (c) {
    c->menuName = a.text(13);
    c->windowType = type;
    c->windowState = a.i16(23);
    c->iconName = FN_FieldGetIconName(s, r->object, 26);
    c->unitsPerLine = a.i16(28);
    c->linesPerPage = a.i16(29);
    c->unitsPerColumn = a.i16(30);
    c->columnsPerPage = a.i16(31);
    c->toolbarVisible = a.i16(33);
    c->toolbarAlignment = a.i16(34);
    c->toolbarX = a.i16(35);
    c->toolbarY = a.i16(36);
    c->toolbarWidth = a.i16(37);
    c->toolbarHeight = a.i16(38);
    c->center = a.i16(44);
  }
  // The seam gives 1 when bit 1 (value 2) is set in the flag byte of the object's class and 0
  // otherwise, as the class flag test checks.
  r->classFlag = seam.class_flag(s, r->object);
}

// ---- User objects ----------------------------------------------------------------------------------

void FN_FieldGetUserObj(ob_this* s, CTLDATA* r) {
  // Works like the window reader, but the object's type picks the starting style, the window class
  // name and which create fields are filled. The border is applied through the seam once the other
  // style bits are in place.
  const Attrs a(s, r->object);
  const auto& seam = kvvm::fn::seams();
  FN_FieldGetGeometry(r, s, r->object, 6);
  FN_FieldGetDrag(r, s, r->object, 11);
  FN_FieldGetPointer(r, s, r->object, 21);
  r->tabOrder = a.i16(10);
  r->tag = a.text(1);
  const std::int16_t type = a.i16(18);
  // Type 0 starts from a fixed child style with both clipping bits. Type 2 adds the style stored
  // in attribute 25 to its own fixed bits, and any other type takes the stored style alone. A
  // stored 0x00000003 thus gives 0x44010003 for type 2 and 0x00000003 for type 1.
  if (type == 0) {
    r->style = 0x46000000;
  } else if (type == 2) {
    r->style = 0x44010000 | a.u32(25);
  } else {
    r->style = a.u32(25);
  }
  if (a.on(2)) r->style |= 0x10000000;
  if (!a.on(14)) r->style |= 0x08000000;
  set_bits(r->style, 0x00100000, a.on(15));
  set_bits(r->style, 0x00200000, a.on(16));
  // The border style in attribute 30 counts only while the border flag is on. The code is kept in
  // the record because the two seam calls below, and later border handling, work from it.
  r->borderCode = a.on(17) ? a.i16(30) : 0;
  r->style = seam.kvc_style(r->style, r->borderCode);
  r->exStyle = seam.kvc_style_ex(r->exStyle, r->borderCode);
  r->backColor = a.u32(20);
  auto* c = kvvm::fn::block_of<FN_USEROBJ_CREATE>(s);
  r->createData = c;
  const char16_t* className = u"FNUDO3120";
  if (c) {
    c->objectType = type;
    // Type 0 has scrolling units and the built-in window class; other types name their own class
    // and library. The fields of the other case are not written here.
    if (type == 0) {
      c->unitsPerLine = a.i16(26);
      c->linesPerPage = a.i16(27);
      c->unitsPerColumn = a.i16(28);
      c->columnsPerPage = a.i16(29);
    } else {
      c->className = a.text(22);
      c->libraryName = a.text(23);
      className = c->className;
    }
    c->tabTextColor = a.u32(31);
    c->tabBackColor = a.u32(32);
    c->pictureName = a.text(33);
    c->pictureMaskColor = a.u32(34);
    c->kyvTipText = a.text(35);
  }
  r->text = field_text(a, 24);
  // Copied last, because the name may have been replaced by the one from the create block. Without
  // a create block the built-in name stays, whatever the type.
  r->className = kvvm::fn::copy_text(s, className);
  r->runData = kvvm::fn::block_of<FN_USEROBJ_RUN>(s);
}

// ---- Rowpane controls and data stores ----------------------------------------------------------------

std::int32_t FN_FieldGetRP(ob_this* s, CTLDATA* r) {
  // Null arguments give 0; otherwise the result is 1, even when no create block was obtained. The
  // style starts from a constant, so bits from an earlier use of the record do not survive.
  if (!s || !r) return 0;
  const Attrs a(s, r->object);
  const auto& seam = kvvm::fn::seams();
  r->className = kvvm::fn::copy_text(s, u"kvrp120");
  FN_FieldGetGeometry(r, s, r->object, 6);
  FN_FieldGetDrag(r, s, r->object, 11);
  r->tabOrder = a.i16(10);
  r->text = field_text(a, 16);
  r->tag = a.text(1);
  r->style = 0x46000000;
  r->exStyle = 0;
  if (a.on(2)) r->style |= 0x10000000;
  if (!a.on(14)) r->style |= 0x08000000;
  if (a.on(15)) r->style |= 0x00C00000;
  if (a.on(19)) r->style |= 0x00080000;
  if (a.on(20)) r->style |= 0x00020000;
  if (a.on(21)) r->style |= 0x00010000;
  if (a.on(22)) r->style |= 0x00100000;
  if (a.on(23)) r->style |= 0x00200000;
  // Attribute 24 takes precedence and forces code 3. With it off, attribute 25 decides between no
  // border (0) and the style in attribute 29: 24 off, 25 on and 29 equal to 5 gives 5.
  r->borderCode = a.on(24) ? 3 : !a.on(25) ? 0 : a.i16(29);
  r->style = seam.kvc_style(r->style, r->borderCode);
  r->exStyle = seam.kvc_style_ex(r->exStyle, r->borderCode);
  // These low bits are added after the border seam has worked on the style, so the seam does not
  // see them. Moving them above it would change its input.
  if (a.on(27)) r->style |= 0x0001;
  if (a.on(28)) r->style |= 0x0002;
  if (a.on(31)) {
    r->style |= 0x0800;
    r->exStyle |= kRightToLeftEx;
  }
  auto* c = kvvm::fn::block_of<FN_RP_CREATE>(s);
  r->createData = c;
  if (c) {
    c->dataObjectName = a.text(17);
    c->toolbarActivation = a.i16(18);
    c->iconName = FN_FieldGetIconName(s, r->object, 26);
  }
  return 1;
}

// A data store shares the window class name and create block type of a Rowpane control, but its
// data object name sits in attribute 1, not 17. It reads no geometry and does not set the visible
// bit 0x10000000.
std::int32_t FN_FieldGetDS(ob_this* s, CTLDATA* r) {
  if (!s || !r) return 0;
  const Attrs a(s, r->object);
  r->className = kvvm::fn::copy_text(s, u"kvrp120");
  r->style = 0x46000400;
  auto* c = kvvm::fn::block_of<FN_RP_CREATE>(s);
  r->createData = c;
  if (c) c->dataObjectName = a.text(1);
  r->text = kvvm::fn::copy_text(s, u"");
  return 1;
}

// ---- Exported record fillers -------------------------------------------------------------------------

extern "C" {

// The caller chooses the class id here, while the two functions below fix it for user objects and
// windows. All three leave the work and the result to FN_FieldGetRecord.
std::int32_t FN_FieldGetCtl(ob_this* s, OB_OBJECT* o, std::uint32_t classId, CTLDATA* r) {
  return FN_FieldGetRecord(s, o, classId, r);
}
std::int32_t FN_FieldGetUO(ob_this* s, OB_OBJECT* o, CTLDATA* r) {
  return FN_FieldGetRecord(s, o, FN_CLASS_USEROBJECT, r);
}
std::int32_t FN_FieldGetWN(ob_this* s, OB_OBJECT* o, CTLDATA* r) {
  return FN_FieldGetRecord(s, o, FN_CLASS_WINDOW, r);
}

// Gives null unless the task has an active application with an object. The text belongs to that
// object, so the caller must not free it.
const char16_t* FN_FieldGetAppString(ob_this* s, std::uint32_t index) {
  const FnTaskState* state = kvvm::fn::task_state(s);
  if (!state || !state->appActive || !state->appObject) return nullptr;
  return Attrs(s, state->appObject).text(index);
}

// ---- Menu items -------------------------------------------------------------------------------------

void FN_FieldGetMN(ob_this* s, OB_OBJECT* menu, rtmen* m, std::int32_t withRenderer) {
  // Reads one menu level: its own attributes, an optional renderer, then the list of its items.
  // Bits are only added to the flags, so the caller decides what they start from.
  if (!s || !menu || !m) return;
  const Attrs a(s, menu);
  const auto& seam = kvvm::fn::seams();
  m->text = const_cast<char16_t*>(a.text(3));
  m->visible = a.i16(2);
  m->shortcut = a.i16(7);
  m->tag = a.text(1);
  if (!a.on(4)) {
    m->flags |= 0x0001;
    m->enabled = 0;
  } else {
    m->enabled = 1;
  }
  if (a.on(5)) m->flags |= 0x0008;
  if (a.on(6)) m->flags |= 0x1000;
  // A renderer is made only when the caller asks for one and attribute 23 is 1.
  // FN_FieldGetEnhancedMN does nothing for a record without one.
  if (withRenderer && a.i16(23) == 1) {
    KVContempMenuRenderer* renderer = seam.new_menu_renderer();
    m->renderer = renderer;
    if (renderer) {
      renderer->SetOBThis(s);
      renderer->SetShowTitleBar(a.i16(38));
      renderer->SetTitleBarColor(seam.color_to_rgb(a.u32(36)), a.i16(41));
      renderer->SetTitleFontFamily(u"Arial");
      renderer->SetTitleBarWidth(17);
      renderer->SetFontFamily(a.text(32) ? a.text(32) : u"");
      // The size may be stored as a negative number, so -9 gives 9 points. Widening to 32 bits
      // first lets even -32768 be negated.
      renderer->SetFontPointSize(std::abs(static_cast<std::int32_t>(a.i16(27))));
      // The stored weight is a number while the renderer wants a flag: 700 counts as bold, 400
      // does not.
      renderer->SetFontBold(a.i16(28) >= 700 ? 1 : 0);
      renderer->SetFontItalic(a.i16(33));
      renderer->SetFontUnderline(a.i16(34));
      renderer->SetTextColor(seam.color_to_rgb(a.u32(24)));
      renderer->SetTextBKColor(seam.color_to_rgb(a.u32(25)));
      renderer->SetHighlightColor(seam.color_to_rgb(a.u32(26)), 1);
      renderer->SetShowBitmaps(a.i16(39));
      renderer->SetBitmapWidth(16);
      renderer->SetBitmapBKGradient(a.i16(48));
      renderer->SetBitmapBKColor(seam.color_to_rgb(a.u32(37)), 1);
    }
  }
  std::uint32_t count = 0;
  void* items = ob_get_array_field(s, menu, 8, &count);
  // One slot more than the count is requested, so an empty menu still asks for a block of nonzero
  // size.
  auto** list = static_cast<OB_OBJECT**>(kvvm::fn::block(s, (count + 1) * sizeof(OB_OBJECT*)));
  m->items = list;
  for (std::uint32_t i = 0; list && i < count; ++i) {
    // Array positions start at 1 and list positions at 0. A missing or null element leaves a null
    // entry, so the list keeps the positions of the array.
    const OT_DATA_NODE* e = ob_array_index(s, items, i + 1, nullptr);
    list[i] = e && !ot_is_null(e) ? ot_ptr<OB_OBJECT>(e) : nullptr;
  }
  if (count > 0) m->flags |= 0x0010;
}

}  // extern "C"

// Chooses one image from an icon file: the smallest size first, then the deepest colours the
// screen can show. With 32x32 at 4 bits, 16x16 at 4 and 16x16 at 8 on a 32-bit screen, it ends on
// the third entry.
bool FN_IconDirChoose(const std::uint8_t* file, std::uint32_t size, std::int32_t screenBits, FN_ICON_CHOICE* out) {
  if (!file || size < 6 || !out) return false;
  const std::uint32_t declared = u16_at(file + 4);
  // Only the entries that the file holds, each with its bytes inside it.
  const std::uint32_t fits = (size - 6) / 16;
  // The count in the file is capped by what the buffer can hold after its 6-byte header: 38 bytes
  // leave room for (38 - 6) / 16 = 2 entries, even if the header declares 10.
  const std::uint32_t count = declared < fits ? declared : fits;
  bool found = false;
  std::int32_t bestSize = 0;
  std::int32_t bestDepth = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = file + 6 + 16 * i;
    const std::uint32_t bytes = u32_at(e + 8);
    const std::uint32_t offset = u32_at(e + 12);
    // The offset is compared first, so the subtraction cannot wrap below zero; adding offset and
    // bytes instead could overflow. Entries that are empty or reach past the end are skipped.
    if (offset > size || bytes > size - offset || bytes == 0) continue;
    const std::int32_t width = e[0];
    const std::int32_t height = e[1];
    // The first usable entry is taken whatever its depth, so there is a result even when every
    // image is deeper than the screen.
    if (!found) {
      found = true;
      bestSize = width < height ? width : height;
      *out = FN_ICON_CHOICE{offset, bytes, bestSize};
    }
    // A smaller size starts the search for the deepest colours again.
    if (width < bestSize) {
      bestSize = width;
      bestDepth = 0;
      *out = FN_ICON_CHOICE{offset, bytes, bestSize};
    }
    if (height < bestSize) {
      bestSize = height;
      bestDepth = 0;
      *out = FN_ICON_CHOICE{offset, bytes, bestSize};
    }
    if (width == bestSize || height == bestSize) {
      std::int32_t bits = u16_at(e + 6);
      if (bits == 0) {
        const std::int32_t colours = e[2];
        // When the entry gives no bit depth, it is derived from the colour count: 16 colours give
        // 4 bits, and a count of 0 is taken as 8 bits.
        bits = colours == 0 ? 8 : static_cast<std::int32_t>(std::log(colours) / std::log(2.0));
      }
      // The strict comparison keeps the earlier of two entries with equal depth.
      if (bits > bestDepth && bits <= screenBits) {
        bestDepth = bits;
        *out = FN_ICON_CHOICE{offset, bytes, bestSize};
      }
    }
  }
  // Runs even when nothing was found; the size is then 0 and the return value tells the caller not
  // to use the choice.
  out->size = bestSize;
  return found;
}

namespace {

// Reads the icon file itself and gives the renderer the entry that fits best.
void add_icon_from_file(ob_this* s, KVBaseMenuRenderer* renderer, const char16_t* name, std::uintptr_t key) {
  const auto& seam = kvvm::fn::seams();
  // The file is looked for in the application's libraries.
  const FnTaskState* state = kvvm::fn::task_state(s);
  // Without a task state or a library list there is nowhere to look, and the item gets no picture.
  if (!state || !state->libraryNames) return;
  std::int32_t size = 0;
  auto* bytes = static_cast<std::uint8_t*>(
      seam.load_icon_file(s, const_cast<const char16_t**>(state->libraryNames), name, &size));
  if (!bytes) return;
  FN_ICON_CHOICE choice{};
  // The sign is checked before the cast, since a negative size would turn into a huge unsigned
  // one.
  if (size > 0 && FN_IconDirChoose(bytes, static_cast<std::uint32_t>(size), seam.screen_bits_per_pixel(), &choice)) {
    kvp::HICON icon = kvp::gdi::create_icon_from_resource_ex(bytes + choice.offset, choice.bytes, true, 0x30000,
                                                             choice.size, choice.size, 0);
    if (icon) {
      // The handle made here is destroyed here, after the renderer has been given it.
      renderer->AddBitmap(icon, key);
      kvp::gdi::destroy_icon(icon);
    }
  }
  // The file's bytes are released last, because the icon is created from a pointer into them.
  kvvm::fn::release(s, bytes);
}

}  // namespace

// Adds an item's picture to its own renderer and passes its title to the parent's. The form of the
// name picks the way of loading: a "!" means a built-in name, otherwise the extension decides.
extern "C" void FN_FieldGetEnhancedMN(ob_this* s, OB_OBJECT* item, rtmen* m) {
  if (!s || !item || !m || !m->renderer) return;
  const Attrs a(s, item);
  if (a.i16(23) != 1) return;
  const auto& seam = kvvm::fn::seams();
  KVBaseMenuRenderer* renderer = m->renderer;
  m->animation = a.i16(40);
  const std::uintptr_t key = picture_key(m);
  m->pictureTransparent = -1;
  const char16_t* name = a.text(22);
  if (has_char(name, u'!')) {
    // A bitmap id is tried before an icon id. Icon ids from 32512 to 32517 go to the renderer as
    // numbers; any other icon is loaded, added and given back.
    if (const std::uint32_t bitmap = seam.res_get_bitmap_id(name)) {
      renderer->AddBitmap(kvvm::fn::module_handle(), bitmap, key);
    } else if (const std::uint32_t icon = seam.res_get_icon_id(name)) {
      if (icon >= 32512 && icon <= 32517) {
        renderer->AddBitmap(icon, key);
      } else if (kvp::HICON loaded = seam.res_list_add_icon(s, name)) {
        renderer->AddBitmap(loaded, key);
        seam.res_destroy(s, loaded);
      }
    }
    m->pictureTransparent = -1;
  } else if (name && name[0]) {
    const std::u16string ext = extension(name);
    if (contains(name, u".gif")) {
      OS_IMAGE_PARMS p{};
      p.context = s->storage;
      p.hdc = kvp::gdi::get_dc(nullptr);
      p.name = name;
      const FnTaskState* state = kvvm::fn::task_state(s);
      p.libraries = state ? const_cast<const char16_t**>(state->libraryNames) : nullptr;
      p.session = s;
      if (OS_IMAGE* image = osImageCreate(&p)) {
        m->pictureTransparent = static_cast<std::int32_t>(image->colour);
        renderer->AddBitmap(image->bitmap, image->palette, key, image->colour);
        osImageDestroy(image);
      }
      // The screen's device context is released whether or not the image could be created.
      kvp::gdi::release_dc(nullptr, p.hdc);
    } else if (!has_char(name, u'.') || ext.empty()) {
      std::int32_t found = 0;
      renderer->AddBitmap(name, key, &found);
    } else if (ext == u"bmp" || ext == u"jpg" || ext == u"jpeg" || ext == u"rle" || ext == u"emf" || ext == u"wmf") {
      if (kvp::HBITMAP bitmap = seam.res_create_bitmap(s, name)) {
        renderer->AddBitmap(bitmap, nullptr, key, kvp::CLR_INVALID);
      }
    } else if (ext == u"png") {
      if (kvp::HBITMAP bitmap = seam.res_create_bitmap(s, name)) {
        const kvp::COLORREF bg = seam.background_color(bitmap);
        // Exchanges the lowest and third bytes, which hold red and blue in a COLORREF, and keeps
        // the other two: 0x00112233 becomes 0x00332211.
        const kvp::COLORREF swapped = (bg & 0xFF00FF00u) | ((bg & 0xFF) << 16) | ((bg >> 16) & 0xFF);
        m->pictureTransparent = static_cast<std::int32_t>(swapped);
        renderer->AddBitmap(bitmap, nullptr, key, swapped);
      }
    } else {
      std::int32_t found = 0;
      // Three attempts in order: the renderer by name, then for ".ico" names a loaded icon, and
      // last the file's own entries. Each runs only if the one before failed, and a loaded icon is
      // given back on both outcomes.
      if (!renderer->AddBitmap(name, key, &found) && contains(name, u".ico")) {
        kvp::HICON icon = seam.res_list_add_icon(s, name);
        if (!icon || !renderer->AddBitmap(icon, key)) {
          if (icon) seam.res_destroy(s, icon);
          add_icon_from_file(s, renderer, name, key);
        } else {
          seam.res_destroy(s, icon);
        }
      }
    }
  }
  const char16_t* title = a.text(35);
  if (title && title[0] && m->parent && m->parent->renderer) {
    // The cast is not checked at run time, so the parent's renderer must be a
    // KVContempMenuRenderer, the type FN_FieldGetMN stores.
    static_cast<KVContempMenuRenderer*>(m->parent->renderer)->SetTitleBarText(title);
  }
}

// Returns the window's menu only if its name holds something other than spaces. For a null or
// blank name, such as "  ", it destroys the menu, stores an empty name and a null menu, and
// returns null.
OB_OBJECT* FN_WndCheckMenuName(ob_this* s, OB_OBJECT* window) {
  if (!s || !window) return nullptr;
  const Attrs a(s, window);
  OB_OBJECT* menu = a.inst(14);
  if (!menu) return nullptr;
  const char16_t* name = a.text(13);
  std::u16string_view v(name ? name : u"");
  while (!v.empty() && v.front() == u' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == u' ') v.remove_suffix(1);
  if (!v.empty()) return menu;
  // The field still refers to the destroyed instance until the steps below set it to null, so
  // nothing in between should follow it.
  ob_destroy_rtinst(s, menu);
  auto* empty = static_cast<char16_t*>(kvvm::ot::alloc_block(s, sizeof(char16_t)));
  if (empty) {
    empty[0] = 0;
    const OT_DATA_NODE text{ot_word(empty), OT_STORE_POINTER, OT_STRING};
    ob_set_field(s, window, 13, &text);
  }
  OT_DATA_NODE none{0, 0, 0};
  // The field is read back first so that its null replacement keeps the rest of the node, such as
  // its type; only the value and the null bit change.
  ob_get_field(s, window, 14, &none);
  none.value = 0;
  none.style = static_cast<std::uint16_t>(none.style | OT_STYLE_NULL);
  ob_set_field(s, window, 14, &none);
  return nullptr;
}
