// The OLE class browser tree and its dialog.
#include "vm/ole/ctl/kvroibrowse.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/memory/kvstg.h"
#include "platform/com/classobj.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "base/heap/kvheap.h"
#include "vm/ole/ctl/kvoleclsenum.h"
#include "vm/ole/ctl/kvroitoolbox.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/kvroiobj.h"
#include "vm/ole/server/kvolesyntax.h"
#include "vm/ole/site/kvroiscope.h"

namespace reg = kvp::reg;
namespace usr = kvp::usr;

namespace {

using kvp::HWND;
using kvvm::ole::RegistryText;

// What the roots and categories are called and the names never listed as
// members (the string table of the browser).
enum : std::uint32_t {
  // The values run on from 32350, so Class Information is 32353 and Functions 32356. The order
  // must match the string table, since text_of loads each one by its number.
  kTextInsertable = 32350,
  kTextControls,
  kTextProgrammable,
  kTextClassInfo,
  kTextProperties,
  kTextEvents,
  kTextFunctions,
  kFirstExcludedName = 32360,  // seven names of IUnknown and IDispatch
};
// fill_class asks for kFirstExcludedName + i with i from 0 to 6, so the strings 32360 to 32366
// have to stay together in the table.
constexpr std::uint32_t kExcludedNames = 7;

// The pictures of the image list, in order: the three roots, the four
// categories, members.
constexpr std::uint16_t kPictures[] = {32331, 32330, 32332, 32334, 32333, 32335, 32338, 32339, 32340, 32341};
// These are positions in kPictures, not resource ids. Positions 0 to 2 belong to the roots and are
// chosen by root_picture. A picture put in ahead of these shifts the numbers, and class pictures
// are added after the whole array.
constexpr std::int32_t kPictureFunctions = 3, kPictureEvents = 4, kPictureProperties = 5, kPictureClassInfo = 6,
                       kPictureMember = 7;
constexpr std::uint32_t kNotLoadedReload = 0xF055FF9Du;
constexpr std::int32_t kCancelled = 99;
// Upper limit, in characters, of the programmatic id that class_prog_id gives as paste text.
constexpr std::size_t kProgIdChars = 40;

// One instance serves the whole process, so two trees open at the same time would share the image
// list, the paste text and the flags below.
struct BrowserState {
  HKVIMAGELIST images = nullptr;
  // Set as the last step of a load with a keep flag of 0. Until then KVROI_TreeViewExpand returns
  // at once, so notifications that arrive while the roots are being built cause no second fill.
  bool loaded = false;
  // Held while a node is being filled. An expansion that comes in meanwhile still selects its item
  // but starts no nested fill, which would overwrite the fill fields below.
  bool busy = false;
  // Zero while the tree is in use. Cleanup sets it to kCancelled, and a load with a keep flag of 0
  // sets it back. The code only compares it with zero.
  std::int32_t cancel = 0;
  // Owned here and allocated by KVROI_AllocAppMem. Callers get this very pointer, so it ends with
  // the next request, a release or a cleanup.
  char16_t* pasteText = nullptr;
  bool finding = false;
  KVROI_BrowseFind find{};
  // While a root fills: the tree, the root, its kind and the class of the
  // find request once inserted.
  HWND tree = nullptr;
  // class_consumer gets no context of its own for these, so fill_root has to set the tree, the
  // parent and the kind before it starts an enumeration.
  HTREEITEM fillParent = nullptr;
  std::uint32_t fillKind = 0;
  HTREEITEM found = nullptr;
};

// The state is built on the first call. Its address also serves own_module as a place known to lie
// inside this module.
BrowserState& state() {
  static BrowserState s;
  return s;
}

// Finds the module that contains this code, so strings, bitmaps and the dialog template are loaded
// from there even when another executable is the host.
kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&state)); }

// A string that is missing or empty comes back as an empty text, not as an error, so an item or an
// exclusion built from it would simply have no text.
std::u16string text_of(std::uint32_t id) {
  char16_t buffer[256] = {};
  return kvp::res::load_string(own_module(), id, buffer, 256) > 0 ? std::u16string(buffer) : std::u16string();
}

// ---- Items ----

KVROI_BrowseItem* record_of(HWND tree, HTREEITEM item) {
  TVITEMW it{};
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = item;
  if (!usr::send_message(tree, TVM_GETITEMW, 0, reinterpret_cast<kvp::LPARAM>(&it))) return nullptr;
  return reinterpret_cast<KVROI_BrowseItem*>(it.lParam);
}

std::u16string item_text(HWND tree, HTREEITEM item) {
  char16_t buffer[256] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT | TVIF_HANDLE;
  it.hItem = item;
  it.pszText = buffer;
  // One less than the zero-filled buffer, which leaves the last character as a terminator whatever
  // the tree writes.
  it.cchTextMax = 255;
  if (!usr::send_message(tree, TVM_GETITEMW, 0, reinterpret_cast<kvp::LPARAM>(&it))) return {};
  return buffer;
}

// For TVGN_ROOT and TVGN_CARET the item is not used, which is why callers pass null with them.
HTREEITEM next_item(HWND tree, HTREEITEM item, std::uint32_t how) {
  return reinterpret_cast<HTREEITEM>(usr::send_message(tree, TVM_GETNEXTITEM, how, reinterpret_cast<kvp::LPARAM>(item)));
}

// Makes one block that holds the flags and the text behind them. The structure already contains
// one character, and that pays for the terminator, so only text.size() further characters are
// added. The caller owns the block until an item carries it.
KVROI_BrowseItem* make_record(std::uint32_t flags, std::u16string_view text) {
  void* block = nullptr;
  // Bytes are rounded up to whole characters: 9 bytes become (9 + 1) / 2 = 5 characters, where
  // plain division would give 4 and lose a byte.
  const auto bytes = static_cast<std::uint32_t>(sizeof(KVROI_BrowseItem) + text.size() * sizeof(char16_t));
  // The layer's allocator counts characters.
  if (KVROI_AllocAppMem(&block, (bytes + 1) / 2, u"browse item") != 0 || !block) return nullptr;
  auto* record = static_cast<KVROI_BrowseItem*>(block);
  record->flags = flags;
  std::memcpy(record->text, text.data(), text.size() * sizeof(char16_t));
  record->text[text.size()] = 0;
  return record;
}

// A new last child; null when its record or the item cannot be made.
HTREEITEM insert(HWND tree, HTREEITEM parent, const std::u16string& text, std::uint32_t flags,
                 std::u16string_view recordText, std::int32_t picture, bool children) {
  KVROI_BrowseItem* record = make_record(flags, recordText);
  if (!record) return nullptr;
  TVINSERTSTRUCTW is{};
  is.hParent = parent;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  is.item.pszText = const_cast<char16_t*>(text.c_str());
  is.item.iImage = is.item.iSelectedImage = picture;
  // A child count of 1 makes the tree draw an expand button on an item that has no children yet.
  // Without it the user could not expand the node, and the fill on first expansion would never
  // start.
  is.item.cChildren = children ? 1 : 0;
  is.item.lParam = reinterpret_cast<kvp::LPARAM>(record);
  auto* made = reinterpret_cast<HTREEITEM>(usr::send_message(tree, TVM_INSERTITEMW, 0, reinterpret_cast<kvp::LPARAM>(&is)));
  // Once the item exists it carries the record and free_records releases it later. When the
  // insertion fails nothing else refers to the record, so it is released here.
  if (!made) {
    void* block = record;
    KVROI_FreeAppMem(&block);
  }
  return made;
}

// Frees the records of the item and everything below it, and clears them
// from the items so that nothing reads a freed record.
void free_records(HWND tree, HTREEITEM item) {
  for (; item; item = next_item(tree, item, TVGN_NEXT)) {
    free_records(tree, next_item(tree, item, TVGN_CHILD));
    if (KVROI_BrowseItem* record = record_of(tree, item)) {
      // The parameter in this zeroed structure is null. Storing it before the block is released
      // means a later pass over the same items finds no record and cannot release one twice.
      TVITEMW it{};
      it.mask = TVIF_PARAM | TVIF_HANDLE;
      it.hItem = item;
      usr::send_message(tree, TVM_SETITEMW, 0, reinterpret_cast<kvp::LPARAM>(&it));
      void* block = record;
      KVROI_FreeAppMem(&block);
    }
  }
}

void free_tree(HWND tree) {
  if (tree) free_records(tree, next_item(tree, nullptr, TVGN_ROOT));
}

// The records have to go first: once the items are deleted, nothing leads to their records any
// more. A null window is accepted, as for a second tree that was not given.
void delete_all(HWND tree) {
  if (!tree) return;
  free_tree(tree);
  usr::send_message(tree, TVM_DELETEITEM, 0, reinterpret_cast<kvp::LPARAM>(TVI_ROOT));
}

void free_paste_text() {
  if (state().pasteText) {
    void* block = state().pasteText;
    KVROI_FreeAppMem(&block);
    state().pasteText = nullptr;
  }
}

// The class identity of a registry record: the class id text up to its
// '}', or the programmatic id.
std::u16string identity_of(const char16_t* text) {
  std::u16string id = text ? text : u"";
  const std::size_t close = id.find(u'}');
  if (!id.empty() && id[0] == u'{' && close != std::u16string::npos) id.resize(close + 1);
  return id;
}

// Tests insertable first, then control, and gives 2 for whatever is left. The results are the
// first three positions of kPictures.
std::int32_t root_picture(std::uint32_t kind) {
  return kind & KVROI_BROWSE_INSERTABLE ? 0 : kind & KVROI_BROWSE_CONTROL ? 1 : 2;
}

// ---- Roots ----

// The class's toolbox picture (the cached one, else the one its registry
// entry names) added to the image list: its index, or the root's picture.
std::int32_t class_picture(const std::u16string& identity, std::uint32_t kind) {
  // The same 20 by 19 as the image list that KVROI_FindListLoadTree creates.
  kvp::gdi::Rect place{0, 0, 20, 19};
  kvp::HBITMAP picture = nullptr;
  // A cached picture wins. The ToolboxBitmap32 entry is read only when there is none, and in that
  // case the loader fills the bitmap and the rectangle itself.
  void* block = KVROI_GetBMPInfoFromRegistry(identity.c_str());
  if (block) {
    picture = KVROI_MakeToolboxPicture(block, &place, 0xC0C0C0);
  } else {
    std::u16string entry;
    if (RegistryText(kvp::HKEY_CLASSES_ROOT, (u"CLSID\\" + identity + u"\\ToolboxBitmap32").c_str(), nullptr, &entry) &&
        !entry.empty())
      block = KVROI_LoadToolboxEntry(entry.c_str(), &picture, &place);
  }
  if (block) KvHeap_free(block);
  std::int32_t index = -1;
  if (picture) {
    // With no image list, or when adding fails, the index stays -1 and the class shows its root's
    // picture instead. The bitmap is deleted in either case, as the list keeps its own copy.
    index = state().images ? KVImageList_AddMasked(state().images, picture, 0xC0C0C0) : -1;
    kvp::gdi::delete_object(picture);
  }
  return index >= 0 ? index : root_picture(kind);
}

// Called by the enumeration once per class. It returns 0 even when the insertion failed, so one
// class that cannot be shown doesn't turn into an error code for the enumeration.
std::int32_t class_consumer(HWND, KVOLE_ClassRecord* record) {
  BrowserState& b = state();
  const std::u16string identity = identity_of(record->identity);
  HTREEITEM item = insert(b.tree, b.fillParent, record->displayName ? record->displayName : u"", b.fillKind, identity,
                          class_picture(identity, b.fillKind), true);
  // The kind is compared as well as the identity, because the same class can be listed under
  // several roots. Only the handle is noted here: the class has no categories yet, so fill_root
  // opens it later.
  if (item && b.finding && (b.find.flags & b.fillKind) && kvp::res::same_name(identity, b.find.clsid)) b.found = item;
  return 0;
}

// Only asks whether the TypeLib key can be read, not whether the library exists. A class whose
// library is missing therefore gets the member categories at first, and fill_class removes those
// that stay empty.
bool has_type_library(const std::u16string& identity) {
  std::u16string value;
  return RegistryText(kvp::HKEY_CLASSES_ROOT, (u"CLSID\\" + identity + u"\\TypeLib").c_str(), nullptr, &value);
}

void fill_class(HWND tree, HTREEITEM item, KVROI_BrowseItem* record);

// Works in a fixed order: insert the classes, sort them, give each its categories, then open the
// class that was asked for. The callers set the busy flag around it and mark the root as loaded
// afterwards.
void fill_root(HWND tree, HTREEITEM root, KVROI_BrowseItem* record) {
  kvvm::ole::detail::WaitCursor wait;
  BrowserState& b = state();
  b.tree = tree;
  b.fillParent = root;
  b.fillKind = record->flags & KVROI_BROWSE_KINDS;
  b.found = nullptr;
  KVOLE_EnumContext context{};
  context.consumer = class_consumer;
  if (b.fillKind == KVROI_BROWSE_INSERTABLE) {
    // Insertable objects are looked up twice, by class id and by programmatic id. The first pass
    // collects its class ids here and the second receives them, so a class registered both ways
    // appears once.
    KVOLECLSIDITERATOR listed;
    KVOLE_EnumClassesByClsid(&context, 0, nullptr, &listed, KVOLE_GROUP_INSERTABLE);
    KVOLE_EnumClassesByProgId(&context, listed.Count(), listed.CLSIDs(), nullptr);
  } else {
    KVOLE_EnumClassesByClsid(&context, 0, nullptr, nullptr,
                             b.fillKind == KVROI_BROWSE_CONTROL ? KVOLE_GROUP_CONTROLS : KVOLE_GROUP_PROGRAMMABLE);
  }
  HTREEITEM first = next_item(tree, root, TVGN_CHILD);
  // Sorting comes before the categories are inserted and touches only the root's direct children.
  // The categories keep their order of insertion: information, properties, events, functions.
  if (first) usr::send_message(tree, TVM_SORTCHILDREN, 0, reinterpret_cast<kvp::LPARAM>(root));
  struct Category {
    std::uint32_t text, bit;
    std::int32_t picture;
  };
  static constexpr Category kInfo{kTextClassInfo, KVROI_BROWSE_CLASSINFO, kPictureClassInfo};
  static constexpr Category kMembers[] = {{kTextProperties, KVROI_BROWSE_PROPERTIES, kPictureProperties},
                                          {kTextEvents, KVROI_BROWSE_EVENTS, kPictureEvents},
                                          {kTextFunctions, KVROI_BROWSE_FUNCTIONS, kPictureFunctions}};
  for (HTREEITEM cls = next_item(tree, root, TVGN_CHILD); cls; cls = next_item(tree, cls, TVGN_NEXT)) {
    KVROI_BrowseItem* own = record_of(tree, cls);
    if (!own) continue;
    const std::u16string identity = own->text;
    // Categories are born with the loaded bit because their lines come from filling the class.
    // Expanding a category thus starts no fill, while the class item itself has no loaded bit yet.
    const std::uint32_t base = b.fillKind | KVROI_BROWSE_LOADED;
    if (!insert(tree, cls, text_of(kInfo.text), kInfo.bit | base, identity, kInfo.picture, true)) break;
    // Without a type library there are no members to list, so such a class gets "Class
    // Information" alone.
    if (!has_type_library(identity)) continue;
    for (const Category& c : kMembers)
      if (!insert(tree, cls, text_of(c.text), c.bit | base, identity, c.picture, true)) break;
  }
  if (HTREEITEM found = b.found) {
    b.found = nullptr;
    if (KVROI_BrowseItem* own = record_of(tree, found)) {
      // The fill and the loaded mark come before the expansion below. The class then has its lines
      // when it opens, and expanding it again later does not insert them a second time.
      fill_class(tree, found, own);
      own->flags |= KVROI_BROWSE_LOADED;
    }
    usr::send_message(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<kvp::LPARAM>(found));
    usr::send_message(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<kvp::LPARAM>(found));
  }
  b.fillParent = nullptr;
}

// ---- Classes ----

// One category that the enumeration of members fills.
struct MemberFill {
  HWND tree;
  // Kept as an integer because the enumeration reaches it through nest.parentSlot and can point it
  // at another item. In that way the names of an enumeration end up below the property they belong
  // to.
  std::intptr_t parent;  // the item the next line goes under
  KVOLESYNTAXNEST nest;
  std::uint32_t flags;
  std::u16string inserted;  // a tab before each line inserted
};

// Where the member's name begins in a declaration line: before '(' for a
// function or event, before '[' or after the last blank for a property.
std::size_t name_start(std::u16string_view line, std::size_t* length) {
  std::size_t end = line.find(u'(');
  if (end == std::u16string_view::npos) end = line.find(u'[');
  if (end == std::u16string_view::npos) end = line.size();
  while (end > 0 && line[end - 1] == u' ') --end;
  const std::size_t blank = line.substr(0, end).find_last_of(u' ');
  const std::size_t start = blank == std::u16string_view::npos ? 0 : blank + 1;
  *length = end - start;
  return start;
}

// Receives one declaration line at a time. A null text or a line already inserted returns 0 and
// the enumeration goes on, while an item that cannot be made returns -1.
std::int32_t member_consumer(const char16_t* text, void* context) {
  auto* fill = static_cast<MemberFill*>(context);
  if (!text) return 0;
  const std::u16string line = text;
  if (fill->inserted.find(u"\t" + line) != std::u16string::npos) return 0;
  std::size_t length = 0;
  const std::size_t start = name_start(line, &length);
  // The item shows the whole line, but its record holds just the name. That record text is what
  // compare_names sorts by.
  HTREEITEM item = insert(fill->tree, reinterpret_cast<HTREEITEM>(fill->parent), line,
                          fill->flags | KVROI_BROWSE_MEMBER | KVROI_BROWSE_LOADED, std::u16string_view(line).substr(start, length),
                          kPictureMember, false);
  if (!item) return -1;
  fill->inserted += u"\t" + line;
  // Leaves the new item's handle for the enumeration, which can make it the parent of the lines
  // that follow.
  fill->nest.lastAdded = reinterpret_cast<std::intptr_t>(item);
  return 0;
}

// Compares the record texts, folding only A to Z, so "Add" and "add" are equal. The loop ends at
// the first difference or at a shared end. The terminator is the smallest value, so "Add" sorts
// before "AddRef".
std::int32_t compare_names(kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM) {
  const auto* x = reinterpret_cast<const KVROI_BrowseItem*>(a);
  const auto* y = reinterpret_cast<const KVROI_BrowseItem*>(b);
  const char16_t* p = x ? x->text : u"";
  const char16_t* q = y ? y->text : u"";
  for (;; ++p, ++q) {
    char16_t c = *p, d = *q;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (d >= u'A' && d <= u'Z') d = static_cast<char16_t>(d + 32);
    if (c != d || !c) return c < d ? -1 : c > d ? 1 : 0;
  }
}

// The lines of "Class Information": the class id, the class key's subkeys
// with their default values, the type library's file under "TypeLib" and
// the entries of the system's own automation classes.
void fill_class_information(HWND tree, HTREEITEM category, std::uint32_t flags, const std::u16string& identity) {
  flags |= KVROI_BROWSE_MEMBER | KVROI_BROWSE_LOADED;
  auto line = [&](HTREEITEM parent, const std::u16string& text) {
    return insert(tree, parent, text, flags, text, kPictureMember, false);
  };
  // This line needs no registry access, so a class known only by its programmatic id, or one whose
  // key cannot be opened, still shows its identity and nothing else.
  if (!line(category, u"GUID = " + identity)) return;
  kvp::HKEY cls{};
  if (reg::open_key(kvp::HKEY_CLASSES_ROOT, (u"CLSID\\" + identity).c_str(), 0, kvp::KEY_READ, &cls) != 0) return;
  for (std::uint32_t index = 0;; ++index) {
    char16_t name[257] = {};
    // Set afresh in every round, because the call takes the buffer's size through the same
    // variable in which it reports the length.
    std::uint32_t chars = 257;
    const auto status = reg::enum_key(cls, index, name, &chars);
    if (status == kvp::ERROR_MORE_DATA) continue;
    if (status != 0) break;
    const std::u16string sub = name;
    std::u16string value;
    std::u16string text = sub;
    const bool typeLib = sub == u"TypeLib";
    if (typeLib) text += u" - GUID";
    // A subkey with an empty or unreadable default value is listed by its name alone, "Control"
    // for example. One with a value reads "InProcServer32 = C:\server.dll".
    if (RegistryText(cls, name, nullptr, &value) && !value.empty()) text += u" = " + value;
    HTREEITEM item = line(category, text);
    if (!item) break;
    if (typeLib) {
      kvstg_context* storage = kvstg_begin(0);
      // The path is copied out of the storage's string. The inner block ends that string's life
      // before kvstg_end gives up the storage it was made from.
      std::u16string path;
      {
        SCPPSTRING file(storage, kvstg_new_pool(storage));
        // The call frees the class id text.
        const kvp::BSTR id = kvp::ole::sys_alloc_string_len(identity.c_str(), static_cast<std::uint32_t>(identity.size()));
        if (id && KVOLE_GetTypeLibPathOfClass(id, &file) == 0 && !file.IsEmpty()) path = file.Text();
      }
      kvstg_end(storage);
      if (!path.empty()) line(item, u"TypeLib = " + path);
    } else if (sub == u"Kyvanestrand") {
      kvp::HKEY own{};
      if (reg::open_key(cls, name, 0, kvp::KEY_READ, &own) != 0) continue;
      for (std::uint32_t k = 0;; ++k) {
        char16_t entry[257] = {};
        std::uint32_t n = 257;
        const auto st = reg::enum_key(own, k, entry, &n);
        if (st == kvp::ERROR_MORE_DATA) continue;
        if (st != 0) break;
        std::u16string entryText = entry, entryValue;
        if (RegistryText(own, entry, nullptr, &entryValue) && !entryValue.empty()) entryText += u" = " + entryValue;
        if (!line(item, entryText)) break;
      }
      reg::close_key(own);
    }
  }
  reg::close_key(cls);
}

// Fills all categories of one class in a single pass, which is why they carry the loaded bit from
// the start. The class's own record is not needed: each category record holds the identity and the
// kind.
void fill_class(HWND tree, HTREEITEM cls, KVROI_BrowseItem*) {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  std::vector<SCPPSTRING> names;
  // The exclusion list stores addresses of elements of this vector. Without the reservation a
  // growing vector would move its strings and leave those addresses dangling.
  names.reserve(kExcludedNames);
  std::vector<SCPPSTRING*> exclusions;
  for (std::uint32_t i = 0; i < kExcludedNames; ++i) {
    names.emplace_back(storage, pool);
    names.back().Assign(text_of(kFirstExcludedName + i).c_str());
    exclusions.push_back(&names.back());
  }
  // The list is handed over without a count, so a null pointer marks its end.
  exclusions.push_back(nullptr);
  for (HTREEITEM category = next_item(tree, cls, TVGN_CHILD); category;) {
    // Read in advance, since the category may be deleted further down and could no longer be asked
    // for its sibling.
    HTREEITEM next = next_item(tree, category, TVGN_NEXT);
    KVROI_BrowseItem* record = record_of(tree, category);
    if (!record) {
      category = next;
      continue;
    }
    // Keeps the kind and category bits, which the lines inherit. For events under the control root
    // this is 0x200 + 0x020 = 0x220.
    const std::uint32_t flags = record->flags & ~(KVROI_BROWSE_LOADED | KVROI_BROWSE_MEMBER);
    const std::u16string identity = record->text;
    if (flags & KVROI_BROWSE_CLASSINFO) {
      fill_class_information(tree, category, flags, identity);
    } else {
      MemberFill fill{tree, reinterpret_cast<std::intptr_t>(category), {}, flags, {}};
      fill.nest.parentSlot = &fill.parent;
      KVOLEENUMSYNTAX request{};
      request.kind = flags & KVROI_BROWSE_FUNCTIONS ? 0 : flags & KVROI_BROWSE_EVENTS ? 1 : 2;
      request.consumer = member_consumer;
      request.context = &fill;
      request.exclusions = exclusions.data();
      request.nest = &fill.nest;
      KVOLE_EnumClassSyntax(identity.c_str(), &request);
      // Whether the category has children decides its fate, not the enumeration's result. That
      // also covers a type library that could not be loaded.
      if (next_item(tree, category, TVGN_CHILD)) {
        TVSORTCB sort{category, compare_names, 0};
        usr::send_message(tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<kvp::LPARAM>(&sort));
      } else {
        // Deleting an item does not release its record, so the record goes first, as in
        // delete_all.
        void* block = record;
        KVROI_FreeAppMem(&block);
        usr::send_message(tree, TVM_DELETEITEM, 0, reinterpret_cast<kvp::LPARAM>(category));
      }
    }
    category = next;
  }
  // The strings belong to the storage and must be gone before it ends.
  names.clear();
  kvstg_end(storage);
}

// Roots are known by their own bit, classes by having a kind bit and nothing else. Categories and
// members carry further bits, match neither test and are left alone.
void fill_children(HWND tree, HTREEITEM item, KVROI_BrowseItem* record) {
  const std::uint32_t flags = record->flags & ~KVROI_BROWSE_LOADED;
  if (flags & KVROI_BROWSE_ROOT)
    fill_root(tree, item, record);
  else if (flags == KVROI_BROWSE_INSERTABLE || flags == KVROI_BROWSE_CONTROL || flags == KVROI_BROWSE_PROGRAMMABLE)
    fill_class(tree, item, record);
}

// ---- Paste text ----

std::u16string class_prog_id(const std::u16string& identity) {
  std::u16string progId;
  kvp::CLSID id{};
  if (!identity.empty() && identity[0] != u'{') {
    if (kvp::FAILED(kvp::com::clsid_from_prog_id(identity.c_str(), &id))) progId = identity;
  } else if (kvp::FAILED(kvp::com::clsid_from_string(identity.c_str(), &id))) {
    return u"ProgID";
  }
  if (progId.empty() &&
      !RegistryText(kvp::HKEY_CLASSES_ROOT, (u"CLSID\\" + kvp::guid_to_string(id) + u"\\VersionIndependentProgID").c_str(),
                    nullptr, &progId))
    progId.clear();
  if (progId.empty() && kvp::FAILED(kvp::com::prog_id_from_clsid(id, &progId))) progId.clear();
  if (progId.empty()) return u"ProgID";
  return progId.substr(0, kProgIdChars);
}

std::u16string paste_text(const std::u16string& line, const KVROI_BrowseItem* record) {
  const std::uint32_t flags = record->flags;
  const std::uint32_t kind = flags & KVROI_BROWSE_KINDS;
  // With the loaded bit removed, only a class item equals its bare kind. A root has the root bit
  // and a category its own bit, so both go on to the text built below.
  if ((flags & ~KVROI_BROWSE_LOADED) == kind && (kind == KVROI_BROWSE_INSERTABLE || kind == KVROI_BROWSE_CONTROL ||
                                                 kind == KVROI_BROWSE_PROGRAMMABLE))
    return class_prog_id(record->text);
  std::u16string text = kind & KVROI_BROWSE_INSERTABLE ? u"OLEControl"
                        : kind & KVROI_BROWSE_CONTROL  ? u"OLECustomControl"
                                                       : u"OLEObject";
  // Roots, events and everything under the programmable root go without ".object". A function of a
  // control gives "OLECustomControl.object.Add(long a, long b)", an event
  // "OLECustomControl.Changed(string value)" and a function of a programmable object
  // "OLEObject.Add(long a, long b)".
  if (!(flags & (KVROI_BROWSE_ROOT | KVROI_BROWSE_EVENTS | KVROI_BROWSE_PROGRAMMABLE))) text += u".object";
  if ((flags & KVROI_BROWSE_MEMBER) && !(flags & KVROI_BROWSE_CLASSINFO)) {
    std::size_t length = 0;
    std::size_t start = name_start(line, &length);
    while (start < line.size() && line[start] == u' ') ++start;
    // Takes the line from the name to its end, so the return type is dropped and the parameters
    // stay. Lines of "Class Information" add nothing.
    text += u"." + line.substr(start);
  }
  return text;
}

// ---- The dialog ----

std::intptr_t browser_proc(HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  HWND tree = usr::get_dlg_item(dialog, KVROI_BROWSER_TREE);
  switch (message) {
    case kvp::WM_INITDIALOG:
      // The parameter is the find request that KVROI_BrowseClasses passed on, or null for all
      // three roots.
      KVROI_FindListLoadTree(tree, nullptr, 0, reinterpret_cast<const KVROI_BrowseFind*>(lParam));
      return 1;
    case kvp::WM_DESTROY:
      // The dialog gets this message before its child windows are destroyed, so the tree can still
      // be asked for the records to release.
      KVROI_TreeViewCleanup(tree, 0);
      return 0;
    case kvp::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const kvp::NmHdr*>(lParam);
      if (header && header->hwndFrom == tree && header->code == TVN_ITEMEXPANDINGW)
        KVROI_TreeViewExpand(tree, 0, reinterpret_cast<const NMTREEVIEWW*>(lParam));
      // For the expanding notification a zero answer lets the tree go on and open the node, which
      // by now has its children.
      return 0;
    }
    case kvp::WM_COMMAND:
      if ((wParam & 0xFFFF) == kvp::IDOK) {
        usr::end_dialog(dialog, kvp::IDOK);
        return 1;
      }
      if ((wParam & 0xFFFF) == KVROI_BROWSER_SHOWPASTE) {
        if (const char16_t* text = KVROI_TreeViewGetPasteText(tree, 0)) kvp::usr::message_box(tree, text, u"", 0);
        KVROI_TreeViewFreePasteText();
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

// The tree is emptied before anything can fail, so the old records are released on every path. A
// failed start of the layer empties the second window too and returns before the browser state is
// touched.
std::uint32_t KVROI_FindListLoadTree(HWND tree, HWND second, std::int32_t keep, const KVROI_BrowseFind* find) {
  delete_all(tree);
  if (!KVROI_GetThreadData()) {
    const std::uint32_t started = KVROI_Init();
    if (started != 0) {
      delete_all(second);
      return started;
    }
  }
  BrowserState& b = state();
  if (keep == 0) {
    // Closes the tree to expansions until the roots stand, and lifts the mark left by an earlier
    // cleanup.
    b.loaded = false;
    b.cancel = 0;
    if (b.images) KVImageList_Destroy(b.images), b.images = nullptr;
    // Built anew so that the class pictures of the last load do not pile up. It starts with room
    // for the ten fixed pictures and grows by four as classes bring their own.
    b.images = KVImageList_Create(20, 19, ILC_COLOR24 | ILC_MASK, 10, 4);
    for (std::uint16_t id : kPictures) {
      kvp::HBITMAP picture = kvp::gdi::load_bitmap(own_module(), kvp::gdi::make_int_resource(id));
      if (!picture) continue;
      KVImageList_AddMasked(b.images, picture, 0xFF00FF);
      kvp::gdi::delete_object(picture);
    }
    // The tree only refers to the list and does not own it, so this code destroys it, here on the
    // next load or in the cleanup.
    usr::send_message(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<kvp::LPARAM>(b.images));
    b.finding = find != nullptr;
    if (find) b.find = *find;
    // A request limits the roots to its kind: flags of 0x202 & 0x700 leave 0x200, the control root
    // alone. Without a request all three are made.
    const std::uint32_t kinds = find ? (find->flags & KVROI_BROWSE_KINDS) : KVROI_BROWSE_KINDS;
    struct Root {
      std::uint32_t kind, text;
    };
    static constexpr Root kRoots[] = {{KVROI_BROWSE_INSERTABLE, kTextInsertable},
                                      {KVROI_BROWSE_CONTROL, kTextControls},
                                      {KVROI_BROWSE_PROGRAMMABLE, kTextProgrammable}};
    for (const Root& r : kRoots) {
      if (!(kinds & r.kind)) continue;
      HTREEITEM root = insert(tree, TVI_ROOT, text_of(r.text), r.kind | KVROI_BROWSE_ROOT, u"", root_picture(r.kind), true);
      // Without a request a root stays unfilled until the user expands it, so the registry is not
      // searched at this point.
      if (!root || !find) continue;
      // The wanted root opens at once, at the class when it is there.
      if (KVROI_BrowseItem* record = record_of(tree, root)) {
        b.busy = true;
        fill_root(tree, root, record);
        b.busy = false;
        record->flags |= KVROI_BROWSE_LOADED;
      }
      usr::send_message(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<kvp::LPARAM>(root));
    }
    // The request applies to this load only. Roots filled later must not look for its class and
    // jump to it.
    b.finding = false;
    b.find = {};
    b.loaded = true;
  }
  delete_all(second);
  return keep == 0 ? 0 : kNotLoadedReload;
}

// Expects the tree's expanding notification. A node is filled only when it opens, has a record
// without the loaded bit, nothing was cancelled and no other fill is running. The node is selected
// in any case, also when it closes.
void KVROI_TreeViewExpand(HWND tree, std::int32_t, const NMTREEVIEWW* notification) {
  BrowserState& b = state();
  if (!b.loaded || !notification) return;
  HTREEITEM item = notification->itemNew.hItem;
  auto* record = reinterpret_cast<KVROI_BrowseItem*>(notification->itemNew.lParam);
  // The notification may come without the item's parameter, and then the tree is asked for it.
  if (!record) record = record_of(tree, item);
  if ((notification->action & TVE_EXPAND) && record && !(record->flags & KVROI_BROWSE_LOADED) && b.cancel == 0 &&
      !b.busy) {
    b.busy = true;
    fill_children(tree, item, record);
    b.busy = false;
    // Set even when the fill found nothing, so an empty node is not searched again. The record is
    // still valid here, because a fill releases records of categories only, never that of the node
    // being filled.
    record->flags |= KVROI_BROWSE_LOADED;
  }
  usr::send_message(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<kvp::LPARAM>(item));
}

// Releases the previous text first, so a pointer from an earlier call is dead even when this call
// answers null. Null means the tree was cleaned up, nothing with a record is selected, or memory
// ran out.
const char16_t* KVROI_TreeViewGetPasteText(HWND tree, std::int32_t) {
  free_paste_text();
  BrowserState& b = state();
  if (b.cancel != 0) return nullptr;
  HTREEITEM selected = next_item(tree, nullptr, TVGN_CARET);
  KVROI_BrowseItem* record = selected ? record_of(tree, selected) : nullptr;
  if (!record) return nullptr;
  const std::u16string text = paste_text(item_text(tree, selected), record);
  void* block = nullptr;
  if (KVROI_AllocAppMem(&block, static_cast<std::uint32_t>(text.size() + 1), u"paste text") != 0 || !block)
    return nullptr;
  std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  b.pasteText = static_cast<char16_t*>(block);
  return b.pasteText;
}

void KVROI_TreeViewFreePasteText(void) { free_paste_text(); }

// Call this while the tree window still exists, because the records are reached through its items.
// The items stay but no longer have records, and the cancel mark keeps them from being filled
// until the next load.
void KVROI_TreeViewCleanup(HWND tree, std::int32_t) {
  free_tree(tree);
  BrowserState& b = state();
  b.cancel = kCancelled;
  if (b.images) KVImageList_Destroy(b.images), b.images = nullptr;
  free_paste_text();
}

void KVROI_TreeViewPrintIt(std::int32_t, std::int32_t) {}

}  // extern "C"

namespace kvvm::ole {

// The dialog is modal, so the request has to stay valid only until this call returns.
std::intptr_t KVROI_BrowseClasses(HWND owner, const KVROI_BrowseFind* find) {
  return usr::dialog_box_param(static_cast<kvp::HINSTANCE>(own_module()), KVROI_BROWSER_DIALOG, owner, browser_proc,
                               reinterpret_cast<kvp::LPARAM>(find));
}

}  // namespace kvvm::ole
