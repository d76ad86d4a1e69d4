// The control record: clearing and filling by class, the readers shared by
// every kind (geometry, font, colours, drag attributes, pointer, icon name),
// refresh with the run-time block kept, and freeing.
#include "vm/window/fnfield.h"

#include <cstring>

#include "base/containers/shlist.h"
#include "base/controls/imagelist/imagelist.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/user/controls/controls.h"
#include "vm/objmgr/obarray.h"
#include "vm/values/otseams.h"
#include "vm/window/fnattr.h"
#include "vm/window/fncommon.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnreaders.h"
#include "vm/window/fnseams.h"

namespace kvvm::fn {

// ---- Attributes ----------------------------------------------------------------------------------

const void* Attrs::data(std::uint32_t f) const {
  // Null comes back both for an attribute marked null and for one whose value is zero, so callers
  // need a single test for "nothing to read".
  OT_DATA_NODE r{0, OT_STYLE_NULL, 0};
  ob_get_field(s_, o_, f, &r);
  if (ot_is_null(&r) || !r.value) return nullptr;
  return ot_get_valptr(s_, &r);
}

// A missing attribute reads as 0, which the caller can't tell from a stored 0. The bytes are
// copied with memcpy, so the data needs no particular alignment.
double Attrs::real(std::uint32_t f) const {
  const void* p = data(f);
  double v = 0;
  if (p) std::memcpy(&v, p, sizeof v);
  return v;
}

// Unlike data(), this takes the object pointer straight from the node and tests only the null
// mark.
OB_OBJECT* Attrs::inst(std::uint32_t f) const {
  OT_DATA_NODE r{0, OT_STYLE_NULL, 0};
  ob_get_field(s_, o_, f, &r);
  return ot_is_null(&r) ? nullptr : ot_ptr<OB_OBJECT>(&r);
}

// The node holds a pointer, not the time itself, so the value first goes into a block of session
// memory; t may be a local of the caller. If the allocation fails, the attribute keeps its old
// value.
void Attrs::set_time(std::uint32_t f, const SHTime& t) const {
  void* copy = kvvm::ot::alloc_block(s_, sizeof(SHTime));
  if (!copy) return;
  std::memcpy(copy, &t, sizeof t);
  const OT_DATA_NODE r{ot_word(copy), OT_STORE_POINTER, OT_DATETIME};
  ob_set_field(s_, o_, f, &r);
}

// ---- Blocks --------------------------------------------------------------------------------------

void* block(ob_this* s, std::uint32_t bytes) {
  // Callers rely on the zero fill: it ends copied strings and pointer arrays without a separate
  // write. A failed allocation gives null.
  void* p = kvstg_alc(s->storage, bytes, nullptr);
  if (p) std::memset(p, 0, bytes);
  return p;
}

// Null text gives an empty string, not null; null means that the allocation failed. The length
// counts char16_t units plus one for the end, so "abc" takes 8 bytes, the last two left zero by
// block(). The copy belongs to the caller, who frees it with release().
char16_t* copy_text(ob_this* s, const char16_t* text) {
  std::size_t n = 0;
  if (text) {
    while (text[n]) ++n;
  }
  auto* copy = static_cast<char16_t*>(block(s, static_cast<std::uint32_t>((n + 1) * sizeof(char16_t))));
  if (copy && n) std::memcpy(copy, text, n * sizeof(char16_t));
  return copy;
}

void release(ob_this* s, void* p) {
  if (p) kvstg_fee(s->storage, p);
}

namespace {

// The array of an array attribute and its element count (0 for none).
void* array_of(const Attrs& a, std::uint32_t f, std::uint32_t* count) {
  *count = 0;
  return ob_get_array_field(a.session(), a.object(), f, count);
}

const OT_DATA_NODE* element(const Attrs& a, void* array, std::uint32_t index) {
  return ob_array_index(a.session(), array, index, nullptr);
}

// Long types keep all 32 bits; any other type is taken as a signed 16-bit value, so a low word of
// 0xFFFF reads as -1. A missing element reads as 0.
std::int32_t element_int(const Attrs& a, void* array, std::uint32_t index) {
  const OT_DATA_NODE* e = element(a, array, index);
  if (!e) return 0;
  if (e->type == OT_LONG || e->type == OT_ULONG) return static_cast<std::int32_t>(static_cast<std::uint32_t>(e->value));
  return static_cast<std::int16_t>(e->value & 0xFFFF);
}

}  // namespace

// Builds a list of count + 1 pointers whose last slot stays null. Only the list is allocated here:
// the strings stay where the attribute keeps them, so the list is released as one block and its
// entries never are.
const char16_t** text_array(const Attrs& a, std::uint32_t f, bool dropSingleEmpty) {
  std::uint32_t count = 0;
  void* array = array_of(a, f, &count);
  if (!array || count == 0) return nullptr;
  auto** out = static_cast<const char16_t**>(block(a.session(), (count + 1) * sizeof(char16_t*)));
  if (!out) return nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Array elements are numbered from 1, the output from 0.
    const OT_DATA_NODE* e = element(a, array, i + 1);
    out[i] = e && !ot_is_null(e) && e->value ? static_cast<const char16_t*>(ot_get_valptr(a.session(), e)) : nullptr;
  }
  // With dropSingleEmpty, an array holding just one null or empty string counts as no list at all.
  // Two empty strings are still kept as a list of two.
  if (dropSingleEmpty && count == 1 && (!out[0] || !out[0][0])) {
    release(a.session(), out);
    return nullptr;
  }
  return out;
}

// The result carries no count; it ends with 32767 instead, so elements 4, 0, 7 become 4, 0, 7,
// 32767. Zero is thus an ordinary entry, and readers must stop at the end mark.
std::int32_t* index_array(const Attrs& a, std::uint32_t f) {
  std::uint32_t count = 0;
  void* array = array_of(a, f, &count);
  if (!array || count == 0) return nullptr;
  auto* out = static_cast<std::int32_t*>(block(a.session(), (count + 1) * sizeof(std::int32_t)));
  if (!out) return nullptr;
  for (std::uint32_t i = 0; i < count; ++i) out[i] = element_int(a, array, i + 1);
  out[count] = 32767;
  return out;
}

// Here the count comes first, unlike index_array: stops 10 and 20 become 2, 10, 20. The extra slot
// allocated is for that count.
std::int32_t* tab_stops(const Attrs& a, std::uint32_t f) {
  std::uint32_t count = 0;
  void* array = array_of(a, f, &count);
  if (!array || count == 0) return nullptr;
  auto* out = static_cast<std::int32_t*>(block(a.session(), (count + 1) * sizeof(std::int32_t)));
  if (!out) return nullptr;
  out[0] = static_cast<std::int32_t>(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i + 1] = element_int(a, array, i + 1);
  // A single stop of 0 means no tab stops, and gives the same null as an empty array.
  if (count == 1 && out[1] == 0) {
    release(a.session(), out);
    return nullptr;
  }
  return out;
}

// The classes with a reader and their kind codes.
namespace {

using Reader = void (*)(ob_this*, CTLDATA*);

// The kind is a coarser grouping than the class: several classes share one, such as 5 for both
// list boxes or 8 for the four drawn shapes.
struct ClassEntry {
  std::uint32_t classId;
  Reader reader;
  std::int32_t kind;
};

// These two adapters have exactly the Reader signature, so that the data store and row pane
// readers can stand in the table below.
void read_ds(ob_this* s, CTLDATA* r) { FN_FieldGetDS(s, r); }
void read_rp(ob_this* s, CTLDATA* r) { FN_FieldGetRP(s, r); }

// The order of rows has no effect, because lookup goes by class number. Each class may have one
// row only; with two, the later would replace the earlier in ByClass.
const ClassEntry kClasses[] = {
    {FN_CLASS_USEROBJECT, FN_FieldGetUserObj, 7},
    {FN_CLASS_WINDOW, FN_FieldGetWindow, 0},
    {FN_CLASS_ROWPANE, read_rp, 2},
    {FN_CLASS_DATASTORE, read_ds, 2},
    {FN_CLASS_PICTURE, FN_FieldGetPictureCtl, 1},
    {FN_CLASS_STATICTEXT, FN_FieldGetStaticText, 1},
    {FN_CLASS_CHECKBOX, FN_FieldGetCheckBox, 1},
    {FN_CLASS_COMMANDBUTTON, FN_FieldGetCommandButton, 1},
    {FN_CLASS_DROPDOWNLISTBOX, FN_FieldGetDropDownList, 3},
    {FN_CLASS_DROPDOWNPICTURELISTBOX, FN_FieldGetDropDownList, 3},
    {FN_CLASS_GRAPH, FN_FieldGetGraph, 1},
    {FN_CLASS_GROUPBOX, FN_FieldGetGroupBox, 0},
    {FN_CLASS_HPROGRESSBAR, FN_FieldGetHProgressBar, 14},
    {FN_CLASS_HSCROLLBAR, FN_FieldGetHScrollBar, 6},
    {FN_CLASS_HTRACKBAR, FN_FieldGetHTrackBar, 6},
    {FN_CLASS_LINE, FN_FieldGetLine, 8},
    {FN_CLASS_LISTBOX, FN_FieldGetListBox, 5},
    {FN_CLASS_PICTURELISTBOX, FN_FieldGetListBox, 5},
    {FN_CLASS_LISTVIEW, FN_FieldGetListView, 12},
    {FN_CLASS_MDICLIENT, FN_FieldGetMdiClient, 0},
    {FN_CLASS_MULTILINEEDIT, FN_FieldGetMultiLineEdit, 4},
    {FN_CLASS_OVAL, FN_FieldGetOval, 8},
    {FN_CLASS_OLECONTROL, FN_FieldGetOleControl, 9},
    {FN_CLASS_OLECUSTOMCONTROL, FN_FieldGetOleControl, 9},
    {FN_CLASS_RADIOBUTTON, FN_FieldGetRadioButton, 1},
    {FN_CLASS_RECTANGLE, FN_FieldGetRectangle, 8},
    {FN_CLASS_RICHTEXTEDIT, FN_FieldGetRichTextEdit, 11},
    {FN_CLASS_ROUNDRECTANGLE, FN_FieldGetRoundRectangle, 8},
    {FN_CLASS_SINGLELINEEDIT, FN_FieldGetSingleLineEdit, 4},
    {FN_CLASS_STATICHYPERLINK, FN_FieldGetStaticText, 1},
    {FN_CLASS_TAB, FN_FieldGetTab, 10},
    {FN_CLASS_TREEVIEW, FN_FieldGetTreeView, 13},
    {FN_CLASS_VPROGRESSBAR, FN_FieldGetVProgressBar, 14},
    {FN_CLASS_VSCROLLBAR, FN_FieldGetVScrollBar, 6},
    {FN_CLASS_VTRACKBAR, FN_FieldGetVTrackBar, 6},
    {FN_CLASS_EDITMASK, FN_FieldGetEditMask, 4},
    {FN_CLASS_PICTUREBUTTON, FN_FieldGetPictureButton, 1},
    {FN_CLASS_PICTUREHYPERLINK, FN_FieldGetPictureCtl, 1},
    {FN_CLASS_MONTHCALENDAR, FN_FieldGetMonthCalendar, 16},
    {FN_CLASS_ANIMATION, FN_FieldGetAnimation, 15},
    {FN_CLASS_INKEDIT, FN_FieldGetInkEdit, 18},
    {FN_CLASS_INKPICTURE, FN_FieldGetInkPicture, 19},
    {FN_CLASS_DATEPICKER, FN_FieldGetDatePicker, 17},
};

constexpr std::uint32_t kFirstClass = FN_CLASS_USEROBJECT;
// Covers class numbers 16512 to 16698. The ByClass constructor doesn't check its index, so a class
// added beyond that range needs a larger value here, and one below kFirstClass a lower start.
constexpr std::uint32_t kClassRange = 187;

// The table by class number less 16512.
struct ByClass {
  const ClassEntry* entry[kClassRange] = {};
  ByClass() {
    for (const ClassEntry& e : kClasses) entry[e.classId - kFirstClass] = &e;
  }
};
// The index is built on the first call and shared by all later ones. Numbers outside the range and
// gaps inside it both give null. The lower bound is tested first because the subtraction is
// unsigned and would wrap.
const ClassEntry* entry_of(std::uint32_t classId) {
  static const ByClass table;
  if (classId < kFirstClass || classId - kFirstClass >= kClassRange) return nullptr;
  return table.entry[classId - kFirstClass];
}

// The handle is taken by reference and zeroed, so releasing the same field again does nothing.
void delete_gdi(std::uintptr_t& handle) {
  if (handle) kvp::gdi::delete_object(reinterpret_cast<void*>(handle));
  handle = 0;
}
void destroy_image_list(std::uintptr_t& handle) {
  if (handle) KVImageList_Destroy(reinterpret_cast<HKVIMAGELIST>(handle));
  handle = 0;
}
// Accepts fields that point to const data too, hence the two casts, and clears the field so that
// no stale pointer stays in the record.
template <typename T>
void release_field(ob_this* s, T*& p) {
  release(s, const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}
// N isn't checked against the real block: it must cover the highest field the caller touches and
// fit what the class keeps there.
template <int N>
FN_RUN_BLOCK<N>* run_block(CTLDATA* r) {
  return static_cast<FN_RUN_BLOCK<N>*>(r->runData);
}

// What each kind keeps in its blocks.
void release_kind(ob_this* s, CTLDATA* r) {
  // Frees what hangs off createData and runData, not the blocks themselves, so it must run while
  // both are still in place. Either may be null; a refresh hides runData this way to keep the live
  // handles and image lists.
  switch (r->classId) {
    case FN_CLASS_DATASTORE:
      // The data store is the one class here whose text is released with the record. Text set by
      // read_common points into the attribute and must not be freed.
      release_field(s, r->text);
      break;
    case FN_CLASS_DROPDOWNLISTBOX:
    case FN_CLASS_DROPDOWNPICTURELISTBOX:
      if (auto* c = static_cast<FN_DROPDOWN_CREATE*>(r->createData)) {
        release_field(s, c->items);
        release_field(s, c->itemPictureIndex);
        release_field(s, c->pictureNames);
      }
      if (auto* run = run_block<9>(r)) {
        destroy_image_list(run->field[0]);
        // Fields 5 to 8 hold GDI objects; fields 1 to 4 are not released here.
        for (int i = 5; i < 9; ++i) delete_gdi(run->field[i]);
      }
      break;
    case FN_CLASS_ANIMATION:
      if (r->hwnd) {
        kvp::usr::send_message(r->hwnd, kvp::ACM_STOP, 0, 0);
        // ACM_OPEN with a null name closes the clip that the control has open.
        kvp::usr::send_message(r->hwnd, kvp::ACM_OPENW, 0, 0);
      }
      break;
    case FN_CLASS_LISTBOX:
    case FN_CLASS_PICTURELISTBOX:
      if (auto* c = static_cast<FN_LISTBOX_CREATE*>(r->createData)) {
        release_field(s, c->tabStops);
        release_field(s, c->items);
        release_field(s, c->itemPictureIndex);
        release_field(s, c->pictureNames);
      }
      if (auto* run = run_block<6>(r)) {
        destroy_image_list(run->field[0]);
        delete_gdi(run->field[4]);
        delete_gdi(run->field[5]);
      }
      break;
    case FN_CLASS_LISTVIEW:
      if (auto* c = static_cast<FN_LISTVIEW_CREATE*>(r->createData)) {
        release_field(s, c->items);
        release_field(s, c->itemPictureIndex);
        release_field(s, c->largePictureNames);
        release_field(s, c->smallPictureNames);
        release_field(s, c->statePictureNames);
      }
      break;
    case FN_CLASS_MONTHCALENDAR:
      if (auto* c = static_cast<FN_MONTHCAL_CREATE*>(r->createData); c && c->boldDates) {
        // The dates are separate blocks, so each is released before the list that leads to them is
        // deleted.
        for (void* e = shlist_get_first(c->boldDates); e; e = shlist_get_next(c->boldDates)) release(s, e);
        shlist_delete(c->boldDates);
        c->boldDates = nullptr;
      }
      break;
    case FN_CLASS_MULTILINEEDIT:
      if (auto* c = static_cast<FN_MLE_CREATE*>(r->createData)) release_field(s, c->tabStops);
      if (auto* run = run_block<2>(r)) {
        delete_gdi(run->field[0]);
        delete_gdi(run->field[1]);
      }
      break;
    case FN_CLASS_EDITMASK:
      if (auto* c = static_cast<FN_EDITMASK_CREATE*>(r->createData)) release_field(s, c->edit.tabStops);
      if (auto* run = run_block<2>(r)) {
        delete_gdi(run->field[0]);
        delete_gdi(run->field[1]);
      }
      break;
    case FN_CLASS_TREEVIEW:
      if (auto* c = static_cast<FN_TREEVIEW_CREATE*>(r->createData)) {
        release_field(s, c->pictureNames);
        release_field(s, c->statePictureNames);
      }
      if (auto* run = run_block<6>(r)) {
        // Fields 1 and 3 are storage blocks, unlike 4 and 5, which are image lists, so each pair
        // needs its own release call.
        release(s, reinterpret_cast<void*>(run->field[1]));
        release(s, reinterpret_cast<void*>(run->field[3]));
        run->field[1] = run->field[3] = 0;
        destroy_image_list(run->field[4]);
        destroy_image_list(run->field[5]);
      }
      break;
    case FN_CLASS_USEROBJECT: {
      auto* c = static_cast<FN_USEROBJ_CREATE*>(r->createData);
      auto* run = run_block<12>(r);
      // The meaning of the run fields depends on objectType: for 1, field 0 is a loaded library;
      // for 2, field 1 is a window. Testing the type first keeps one from being released as the
      // other.
      if (c && run && c->objectType == 1 && run->field[0]) {
        kvp::dl::free_library(reinterpret_cast<kvp::HMODULE>(run->field[0]));
        run->field[0] = 0;
      } else if (c && run && c->objectType == 2) {
        auto window = reinterpret_cast<kvp::HWND>(run->field[1]);
        // The window may already have gone, for instance along with its parent, so it is checked
        // before it is destroyed.
        if (window && kvp::usr::is_window(window)) kvp::usr::destroy_window(window);
        run->field[1] = run->field[2] = 0;
      }
      break;
    }
    case FN_CLASS_SINGLELINEEDIT:
    case FN_CLASS_CHECKBOX:
      if (auto* run = run_block<2>(r)) {
        delete_gdi(run->field[0]);
        delete_gdi(run->field[1]);
      }
      break;
    case FN_CLASS_RADIOBUTTON:
      if (auto* run = run_block<6>(r)) {
        delete_gdi(run->field[4]);
        delete_gdi(run->field[5]);
      }
      break;
    default:
      break;
  }
}

}  // namespace
}  // namespace kvvm::fn

using kvvm::fn::Attrs;

// An unknown class gives 0, which is also the kind of windows, group boxes and MDI clients. Use
// the overload below with another fallback to tell them apart.
std::int32_t FN_CtlKindOfClass(std::uint32_t classId) { return FN_CtlKindOfClass(classId, 0); }
std::int32_t FN_CtlKindOfClass(std::uint32_t classId, std::int32_t otherwise) {
  const kvvm::fn::ClassEntry* e = kvvm::fn::entry_of(classId);
  return e ? e->kind : otherwise;
}

std::int32_t FN_FieldGetRecord(ob_this* session, OB_OBJECT* object, std::uint32_t classId, CTLDATA* record) {
  if (!record) return 0;
  // Whatever the record held is overwritten without being freed, so a record already filled must
  // go through FN_FieldRecordFree first, or be reread with FN_FieldRecordRefresh.
  std::memset(record, 0, sizeof *record);
  record->object = object;
  // Only the low 16 bits of the class number count; flags above them are dropped before the
  // lookup.
  record->classId = classId & 0xFFFF;
  return FN_FieldGetByClass(session, record);
}

// Returns 1 when a reader was found and called. Readers return nothing, so 1 doesn't prove that
// every allocation in them succeeded.
std::int32_t FN_FieldGetByClass(ob_this* session, CTLDATA* record) {
  const kvvm::fn::ClassEntry* e = record ? kvvm::fn::entry_of(record->classId) : nullptr;
  if (!e || !session) return 0;
  e->reader(session, record);
  return 1;
}

std::int32_t FN_FieldRecordRefresh(ob_this* session, CTLDATA* record) {
  if (!record || !session) return 0;
  // Taking runData out of the record makes the free below skip its handles, image lists and
  // windows, which the existing control still uses. The creation data and class name are freed and
  // read afresh.
  void* saved = record->runData;
  record->runData = nullptr;
  FN_FieldRecordFree(session, record);
  record->className = nullptr;
  record->createData = nullptr;
  std::int32_t result = 0;
  if (record->classId == FN_CLASS_INKEDIT || record->classId == FN_CLASS_INKPICTURE) {
    // The ink classes get their run block back before the reader runs, so the reader works with
    // the old block in place.
    record->runData = saved;
    result = FN_FieldGetByClass(session, record);
  } else {
    result = FN_FieldGetByClass(session, record);
    // For the other classes, a run block made by the reader is dropped in favour of the saved one.
    // Without a saved block the new one stays.
    if (saved) {
      kvvm::fn::release(session, record->runData);
      record->runData = saved;
    }
  }
  return result;
}

void FN_FieldRecordFree(ob_this* session, CTLDATA* record) {
  if (!record || !session) return;
  // The order matters: the owner and class-specific steps run while the record's blocks are
  // intact, since release_kind finds its lists and handles through createData and runData.
  FN_OwnerFree(session, record);
  kvvm::fn::release_kind(session, record);
  kvvm::fn::release_field(session, record->className);
  kvvm::fn::release_field(session, record->createData);
  kvvm::fn::release_field(session, record->runData);
}

// ---- Shared readers ----------------------------------------------------------------------------

void FN_FieldGetGeometry(CTLDATA* r, ob_this* s, OB_OBJECT* o, std::uint32_t first) {
  const Attrs a(s, o);
  const auto& seam = kvvm::fn::seams();
  std::int32_t* pixels[4] = {&r->x, &r->y, &r->width, &r->height};
  for (std::uint32_t i = 0; i < 4; ++i) {
    // The four attributes are x, y, width and height in that order, so even positions are
    // horizontal. Codes 3 and 4 convert units to pixels across and down, 1 and 2 convert back.
    const std::int32_t units = a.i16(first + i);
    const bool horizontal = i % 2 == 0;
    *pixels[i] = seam.convert_units(units, horizontal ? 3 : 4);
    const std::int32_t back = seam.convert_units(*pixels[i], horizontal ? 1 : 2);
    // Rounding to whole pixels can lose units. If, say, 10 units became 2 pixels and those gave
    // back 9, the attribute is set to 9, so that it agrees with the size in use. Reading geometry
    // can therefore change the object.
    if (back != units) a.set16(first + i, static_cast<std::int16_t>(back));
  }
}

void kvvm::fn::read_font(kvp::gdi::LogFont* out, const Attrs& a, std::uint32_t first) {
  kvp::gdi::LogFont& f = *out;
  // The zero fill also ends the face name, of which at most 31 characters are copied, and makes
  // the bytewise comparison with kEmpty below valid.
  std::memset(&f, 0, sizeof f);
  f.lfHeight = a.i16(first);
  f.lfWeight = a.i16(first + 1);
  f.lfCharSet = static_cast<std::uint8_t>(a.i16(first + 2));
  const std::int16_t pitch = a.i16(first + 3);
  // Pitch takes the low bits and family the high four: pitch 2 with family 2 gives 0x22, a
  // variable-pitch Swiss font. Other pitches count as 0, and families outside 1 to 5 add nothing.
  std::uint8_t pf = pitch == 1 ? 1 : pitch == 2 ? 2 : 0;
  const std::int16_t family = a.i16(first + 4);
  if (family >= 1 && family <= 5) pf = static_cast<std::uint8_t>(pf + family * 0x10);
  f.lfPitchAndFamily = pf;
  if (const char16_t* face = a.text(first + 5)) {
    for (int i = 0; i < 31 && face[i]; ++i) f.lfFaceName[i] = face[i];
  }
  f.lfItalic = a.on(first + 6) ? 1 : 0;
  f.lfUnderline = a.on(first + 7) ? 1 : 0;
  static const kvp::gdi::LogFont kEmpty{};
  // With no font attribute set at all, only the height becomes -1 and the face stays empty. A font
  // that has some attribute but no face gets Tahoma with character set 0; the 7 characters copied
  // include the terminator.
  if (std::memcmp(&f, &kEmpty, sizeof f) == 0) {
    f.lfHeight = -1;
  } else if (f.lfFaceName[0] == 0) {
    f.lfCharSet = 0;
    std::memcpy(f.lfFaceName, u"Tahoma", 7 * sizeof(char16_t));
  }
}

void FN_FieldGetFont(CTLDATA* r, ob_this* s, OB_OBJECT* o, std::uint32_t first) {
  kvvm::fn::read_font(&r->font, Attrs(s, o), first);
}

void FN_FieldGetCalendarFont(std::uint32_t first, kvp::gdi::LogFont* font, ob_this* s, OB_OBJECT* o) {
  if (!font) return;
  const Attrs a(s, o);
  // A weight of 0 is stored back as 400, the normal weight, before the font is read. The font is
  // then never wholly empty, so a missing face leads to Tahoma, not to the height of -1.
  if (a.i16(first + 1) == 0) a.set16(first + 1, 400);
  kvvm::fn::read_font(font, a, first);
}

void FN_FieldGetColors(CTLDATA* r, ob_this* s, OB_OBJECT* o, std::uint32_t first) {
  const Attrs a(s, o);
  r->textColor = a.u32(first);
  r->backColor = a.u32(first + 1);
}

void FN_FieldGetDrag(CTLDATA* r, ob_this* s, OB_OBJECT* o, std::uint32_t first) {
  const Attrs a(s, o);
  const char16_t* icon = a.text(first);
  // A missing or empty icon name becomes a literal, so dragIconName is never null. As it may point
  // to a literal or into the attribute, it must not be freed.
  r->dragIconName = icon && icon[0] ? icon : u"none!";
  r->dragAuto = a.i16(first + 1);
  r->bringToTop = a.i16(first + 2);
}

void FN_FieldGetPointer(CTLDATA* r, ob_this* s, OB_OBJECT* o, std::uint32_t first) {
  const char16_t* pointer = Attrs(s, o).text(first);
  // An empty name is turned into null here, so later code has one case to test for no pointer.
  r->pointerName = pointer && pointer[0] ? pointer : nullptr;
}

const char16_t* FN_FieldGetIconName(ob_this* s, OB_OBJECT* o, std::uint32_t index) {
  const char16_t* icon = Attrs(s, o).text(index);
  return icon && icon[0] ? icon : u"appicon!";
}

// Reads what the control classes share. The attribute numbers written out are fixed for every
// caller: 1 tag, 2 visible, 6 to 9 geometry, 10 tab order, 11 to 13 drag. Those that vary come in
// c, where kNone skips the step and leaves the field as it was.
kvvm::fn::Attrs kvvm::fn::read_common(ob_this* s, CTLDATA* r, const Common& c) {
  const Attrs a(s, r->object);
  const auto& seam = seams();
  // The class name is copied because FN_FieldRecordFree releases it; a pointer to the caller's own
  // string would break there.
  r->className = c.windowClass ? copy_text(s, c.windowClass) : nullptr;
  FN_FieldGetGeometry(r, s, r->object, 6);
  if (c.font != kNone) FN_FieldGetFont(r, s, r->object, static_cast<std::uint32_t>(c.font));
  if (c.colors != kNone) FN_FieldGetColors(r, s, r->object, static_cast<std::uint32_t>(c.colors));
  FN_FieldGetDrag(r, s, r->object, 11);
  if (c.pointer != kNone) FN_FieldGetPointer(r, s, r->object, static_cast<std::uint32_t>(c.pointer));
  r->tabOrder = a.i16(10);
  if (c.text != kNone) r->text = const_cast<char16_t*>(a.text(static_cast<std::uint32_t>(c.text)));
  r->tag = a.text(1);
  r->style = c.style;
  r->exStyle = 0;
  if (a.on(2)) r->style |= 0x10000000;                                                 // WS_VISIBLE
  // A class without an enabled attribute is never marked disabled.
  if (c.enabled != kNone && !a.on(static_cast<std::uint32_t>(c.enabled))) r->style |= 0x08000000;  // WS_DISABLED
  if (c.border != kNone) {
    // The border style counts only while the border is on; otherwise the code is 0. Both style
    // calls run in either case, and they take the flags gathered so far, so they must come after
    // those are set.
    r->borderCode = a.on(static_cast<std::uint32_t>(c.border)) ? a.i16(static_cast<std::uint32_t>(c.borderStyle)) : 0;
    r->style = seam.kvc_style(r->style, r->borderCode);
    r->exStyle = seam.kvc_style_ex(r->exStyle, r->borderCode);
  }
  return a;
}
