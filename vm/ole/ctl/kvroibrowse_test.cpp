// The class browser over a registry of the test's own: the test automation
// server registered as an insertable object, a control and a programmable
// object (with its type library), a class without a type library that
// carries the system's own automation entries, and one whose type library
// is missing.
#include "vm/ole/ctl/kvroibrowse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/com/runtime.h"
#include "platform/com/testing/kvtestauto.h"
#include "platform/dl/dl.h"
#include "platform/file/scratch_drive.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "vm/ole/ctl/ctl_testing.h"
#include "vm/ole/ctl/kvroitoolbox.h"
#include "vm/ole/kvroiapp.h"

namespace {

using namespace kvp;
using Texts = std::vector<std::u16string>;

// The class of the test automation server. Its type library supplies the functions, events and
// properties that the tests expect.
constexpr const char16_t* kAuto = u"{CCCC1299-CCCC-1000-8000-080009AC61A9}";
constexpr const char16_t* kPlain = u"{00000000-0000-0000-0000-0000000000B1}";
constexpr const char16_t* kDisplay = u"KvTest automation object";
constexpr const char16_t* kLost = u"{00000000-0000-0000-0000-0000000000B2}";

// Each test gets a registry, a loaded server and two empty trees of its own. Nothing is loaded
// into the trees here, so a test begins with KVROI_FindListLoadTree.
class ClassBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the server registers itself, so that its keys land in the test's registry
    // folder.
    drive_.use_for_registry();
    drive_.put("server.dll", "x");
    ASSERT_EQ(com::co_initialize(nullptr), S_OK);
    module_ = dl::load_library(u"kvtestauto.dll");
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dl::get_proc_address(module_, "DllRegisterServer"))(), S_OK);
    const std::u16string key = std::u16string(u"CLSID\\") + kAuto;
    // Puts a fixed path in place of the one the server registered, so that the "InProcServer32"
    // line can be compared exactly.
    value(key + u"\\InProcServer32", u"C:\\server.dll");
    // One key for each root, which makes the same class appear under all three.
    for (const char16_t* group : {u"\\Insertable", u"\\Control", u"\\Programmable"}) value(key + group, u"");
    // Also an OLE 1 server under its programmatic id: still listed once.
    value(u"KvTest.Auto.1\\protocol\\StdFileEditing\\server", u"C:\\server.dll");
    cls(kPlain, u"Plain Object");
    // The two entries cover both forms of a line: "ClassName = n_plain" with a value and "Empty"
    // without one.
    value(std::u16string(u"CLSID\\") + kPlain + u"\\Kyvanestrand\\ClassName", u"n_plain");
    value(std::u16string(u"CLSID\\") + kPlain + u"\\Kyvanestrand\\Empty", u"");
    void* cachedPicture = KVROI_GetBitmapInfo(KVROI_DEFAULT_CONTROL_PICTURE, nullptr);
    ASSERT_NE(cachedPicture, nullptr);
    // Stores a picture in the cache for this class alone, so the first source that class_picture
    // asks has an answer here and none for the class with the lost library.
    ASSERT_EQ(KVROI_SaveBMPInfoToRegistry(kPlain, cachedPicture), 0);
    KvHeap_free(cachedPicture);
    cls(kLost, u"Lost Library");
    // The key is there but names a library that isn't registered. The class therefore starts with
    // all four categories and loses three when it is filled.
    value(std::u16string(u"CLSID\\") + kLost + u"\\TypeLib", u"{00000000-0000-0000-0000-0000000000FF}");
    parent_ = usr::create_window(0, u"#32770", u"browser", WS_OVERLAPPEDWINDOW, 0, 0, 400, 400, nullptr, nullptr,
                                 nullptr, nullptr);
    tree_ = usr::create_window(0, u"KVTreeView32_100", u"", WS_CHILD | TVS_HASBUTTONS, 0, 0, 300, 300, parent_, nullptr,
                               nullptr, nullptr);
    second_ = usr::create_window(0, u"KVTreeView32_100", u"", WS_CHILD, 0, 0, 300, 300, parent_, nullptr, nullptr,
                                 nullptr);
    ASSERT_TRUE(tree_ && second_);
  }
  void TearDown() override {
    // Runs before the windows are destroyed, since the records are found through the tree's items.
    KVROI_TreeViewCleanup(tree_, 0);
    if (parent_) usr::destroy_window(parent_);
    // Ends the layer that the load may have started. The limit of four keeps a layer that never
    // lets go from hanging the test.
    for (int i = 0; i < 4 && KVROI_GetThreadData(); ++i) KVROI_Term();
    if (module_) dl::free_library(module_);
    com::co_uninitialize();
    reg::set_registry_folder(u"");
  }
  static void value(const std::u16string& path, const std::u16string& text) {
    kvvm::ole::testing::set_class_value(path, text);
  }
  // Registers a class under the programmable root only, so the other two roots keep the automation
  // server as their single entry.
  static void cls(const char16_t* id, const char16_t* display) {
    const std::u16string key = std::u16string(u"CLSID\\") + id;
    value(key, display);
    value(key + u"\\Programmable", u"");
    value(key + u"\\InProcServer32", u"C:\\server.dll");
  }

  HTREEITEM next(HTREEITEM item, std::uint32_t how) {
    return reinterpret_cast<HTREEITEM>(usr::send_message(tree_, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
  }
  std::u16string text(HTREEITEM item) {
    char16_t buffer[256] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = buffer;
    it.cchTextMax = 255;
    usr::send_message(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return buffer;
  }
  // A null parent stands for the top level, which is how the tests list the roots.
  Texts children(HTREEITEM parent) {
    Texts out;
    for (HTREEITEM c = next(parent, parent ? TVGN_CHILD : TVGN_ROOT); c; c = next(c, TVGN_NEXT)) out.push_back(text(c));
    return out;
  }
  // A missing child is reported without ending the test and gives null, and a null parent in the
  // next call means the roots.
  HTREEITEM child(HTREEITEM parent, const std::u16string& name) {
    for (HTREEITEM c = next(parent, parent ? TVGN_CHILD : TVGN_ROOT); c; c = next(c, TVGN_NEXT))
      if (text(c) == name) return c;
    ADD_FAILURE() << "no child " << std::string(name.begin(), name.end());
    return nullptr;
  }
  // The tree's expanding notification, as the tree's owner passes it on.
  void expand(HTREEITEM item) {
    NMTREEVIEWW n{};
    n.hdr.hwndFrom = tree_;
    n.hdr.code = TVN_ITEMEXPANDINGW;
    n.action = TVE_EXPAND;
    n.itemNew.hItem = item;
    TVITEMW it{};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    usr::send_message(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    n.itemNew.lParam = it.lParam;
    KVROI_TreeViewExpand(tree_, 0, &n);
  }
  std::u16string paste(HTREEITEM item) {
    usr::send_message(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    const char16_t* t = KVROI_TreeViewGetPasteText(tree_, 0);
    return t ? t : u"<none>";
  }
  // The item is given no record, so emptying the second tree also has to cope with items that have
  // none.
  void put_in_second() {
    TVINSERTSTRUCTW is{};
    is.hParent = TVI_ROOT;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT;
    is.item.pszText = const_cast<char16_t*>(u"old");
    usr::send_message(second_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is));
  }
  std::int32_t picture(HTREEITEM item) {
    TVITEMW it{};
    it.mask = TVIF_IMAGE | TVIF_HANDLE;
    it.hItem = item;
    usr::send_message(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return it.iImage;
  }
  LRESULT count(HWND tree) { return usr::send_message(tree, TVM_GETCOUNT, 0, 0); }

  kvp::testing::ScratchDrive drive_;
  HMODULE module_ = nullptr;
  HWND parent_ = nullptr, tree_ = nullptr, second_ = nullptr;
};

TEST_F(ClassBrowser, RootsHoldEachClassOnceWithItsCategories) {
  put_in_second();
  // The second tree holds one item at this point, and the load has to clear it even though it only
  // builds the first.
  ASSERT_EQ(KVROI_FindListLoadTree(tree_, second_, 0, nullptr), 0u);
  EXPECT_NE(KVROI_GetThreadData(), nullptr) << "the layer was started for the tree";
  EXPECT_EQ(count(second_), 0);
  EXPECT_EQ(children(nullptr), (Texts{u"Insertable Objects", u"OLE Custom Controls", u"Programmable Objects"}));

  HTREEITEM insertable = child(nullptr, u"Insertable Objects");
  expand(insertable);
  EXPECT_EQ(children(insertable), Texts{kDisplay}) << "found by class id and by programmatic id, listed once";
  const LRESULT loaded = count(tree_);
  expand(insertable);
  // The item count stays the same because the first expansion set the loaded bit. A second fill
  // would have added the class again.
  EXPECT_EQ(count(tree_), loaded) << "a loaded node is not loaded again";

  HTREEITEM programmable = child(nullptr, u"Programmable Objects");
  expand(programmable);
  EXPECT_EQ(children(programmable), (Texts{kDisplay, u"Lost Library", u"Plain Object"})) << "sorted by text";
  // The ten fixed pictures take the indexes 0 to 9, so a picture added for a class starts at 10.
  EXPECT_GE(picture(child(programmable, u"Plain Object")), 10) << "its cached toolbox picture";
  EXPECT_EQ(picture(child(programmable, u"Lost Library")), 2) << "the root's picture";
  // The order of insertion, not of the alphabet: sorting a root leaves the categories below its
  // classes alone.
  EXPECT_EQ(children(child(programmable, kDisplay)),
            (Texts{u"Class Information", u"Properties", u"Events", u"Functions"}));
  EXPECT_EQ(children(child(programmable, u"Plain Object")), Texts{u"Class Information"}) << "no type library";
  HTREEITEM lost = child(programmable, u"Lost Library");
  // Before the class is expanded, the TypeLib key alone is enough for all four categories.
  EXPECT_EQ(children(lost).size(), 4u);
  expand(lost);
  EXPECT_EQ(children(lost), Texts{u"Class Information"}) << "categories that received no member are removed";
}

TEST_F(ClassBrowser, AClassShowsItsMembersAndRegistryEntries) {
  ASSERT_EQ(KVROI_FindListLoadTree(tree_, nullptr, 0, nullptr), 0u);
  HTREEITEM controls = child(nullptr, u"OLE Custom Controls");
  expand(controls);
  HTREEITEM automation = child(controls, kDisplay);
  expand(automation);
  const Texts functions = children(child(automation, u"Functions"));
  ASSERT_FALSE(functions.empty());
  // The line begins with its return type but is placed by the name "Add".
  EXPECT_EQ(functions.front(), u"long Add(long a, long b)") << "sorted by member name";
  // These names come from the browser's string table and are handed to the enumeration as
  // exclusions. No line may contain one, not even as part of a longer name.
  for (const std::u16string& line : functions)
    for (const char16_t* hidden : {u"QueryInterface", u"AddRef", u"Release", u"Invoke", u"GetIDsOfNames", u"GetTypeInfo"})
      EXPECT_EQ(line.find(hidden), std::u16string::npos) << std::string(line.begin(), line.end());
  EXPECT_EQ(children(child(automation, u"Events")), (Texts{u"Changed(string value)", u"Clicked(long x, long y)"}));
  // An enumeration-typed variable of a dispatched interface carries its names.
  HTREEITEM properties = child(automation, u"Properties");
  // Ordered by BorderStyle, Caption and Value. The types in front play no part.
  EXPECT_EQ(children(properties), (Texts{u"int BorderStyle", u"string Caption", u"string Value"}));
  // The names of the enumeration lie one level below the property, so they do not mix with the
  // properties themselves.
  EXPECT_EQ(children(child(properties, u"int BorderStyle")), (Texts{u"enum 0 -- Flat", u"enum 1 -- Raised"}));

  HTREEITEM info = child(automation, u"Class Information");
  const Texts lines = children(info);
  ASSERT_FALSE(lines.empty());
  // Lines of this category are not sorted, so the class id, inserted first, stays first.
  EXPECT_EQ(lines.front(), std::u16string(u"GUID = ") + kAuto);
  auto has = [&](const std::u16string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has(u"InProcServer32 = C:\\server.dll"));
  EXPECT_TRUE(has(u"VersionIndependentProgID = KvTest.Auto"));
  EXPECT_TRUE(has(u"Control")) << "an empty default value adds nothing";
  // The subkey "TypeLib" gets " - GUID" added to its text, and the library's file follows as a
  // child of that line.
  HTREEITEM typeLib = child(info, u"TypeLib - GUID = {CCCC1296-CCCC-1000-8000-080009AC61A9}");
  const Texts file = children(typeLib);
  ASSERT_EQ(file.size(), 1u);
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // beginning of the line. The path after it depends on where the server was loaded from.
  EXPECT_EQ(file[0].rfind(u"TypeLib = ", 0), 0u);
  EXPECT_NE(file[0].find(u"kvtestauto.tlb"), std::u16string::npos);

  HTREEITEM programmable = child(nullptr, u"Programmable Objects");
  expand(programmable);
  HTREEITEM plain = child(programmable, u"Plain Object");
  expand(plain);
  HTREEITEM own = child(child(plain, u"Class Information"), u"Kyvanestrand");
  EXPECT_EQ(children(own), (Texts{u"ClassName = n_plain", u"Empty"}));
}

TEST_F(ClassBrowser, TheSelectedNodeGivesTheTextToPaste) {
  ASSERT_EQ(KVROI_FindListLoadTree(tree_, nullptr, 0, nullptr), 0u);
  // Each row names a path through the tree and the text expected at its end. Together the rows
  // cover roots, a class, a category, members of each sort and a line of "Class Information".
  struct Case {
    const char16_t* root;
    const char16_t* category;  // null: the class itself; "": the root
    const char16_t* member;    // null: the category
    const char16_t* text;
  };
  const Case cases[] = {
      {u"OLE Custom Controls", u"Functions", u"long Add(long a, long b)", u"OLECustomControl.object.Add(long a, long b)"},
      {u"OLE Custom Controls", u"Events", u"Changed(string value)", u"OLECustomControl.Changed(string value)"},
      {u"OLE Custom Controls", u"Properties", u"string Value", u"OLECustomControl.object.Value"},
      {u"Insertable Objects", u"Functions", u"long Add(long a, long b)", u"OLEControl.object.Add(long a, long b)"},
      {u"Programmable Objects", u"Functions", u"long Add(long a, long b)", u"OLEObject.Add(long a, long b)"},
      {u"Insertable Objects", u"Functions", nullptr, u"OLEControl.object"},
      {u"OLE Custom Controls", u"Class Information", u"Control", u"OLECustomControl.object"},
      {u"Insertable Objects", u"", nullptr, u"OLEControl"},
      {u"Programmable Objects", nullptr, nullptr, u"KvTest.Auto"},
  };
  for (const Case& c : cases) {
    HTREEITEM root = child(nullptr, c.root);
    // Several rows share a root or a class. Expanding it again changes nothing, so the rows do not
    // depend on each other.
    expand(root);
    HTREEITEM node = root;
    // An empty category stops at the root and a null one at the class. The category is not
    // expanded, because its lines arrived when the class was filled.
    if (!c.category || *c.category) {
      node = child(root, kDisplay);
      expand(node);
      if (c.category) node = child(node, c.category);
      if (c.member) node = child(node, c.member);
    }
    EXPECT_EQ(paste(node), c.text);
  }
  KVROI_TreeViewFreePasteText();
}

TEST_F(ClassBrowser, AFindRequestOpensItsRootAtTheClass) {
  // 0x200 + 0x2 = 0x202. The browser uses only the kind bits of it to choose the root.
  KVROI_BrowseFind find{KVROI_BROWSE_CONTROL | 0x2, {}};
  // The length leaves out the terminator, but the structure was zeroed, so a zero follows the 38
  // characters of the class id.
  std::char_traits<char16_t>::copy(find.clsid, kAuto, std::char_traits<char16_t>::length(kAuto));
  ASSERT_EQ(KVROI_FindListLoadTree(tree_, nullptr, 0, &find), 0u);
  EXPECT_EQ(children(nullptr), Texts{u"OLE Custom Controls"}) << "only the wanted root";
  // No expansion is sent in this test: filling, opening and selecting are all done by the load.
  HTREEITEM selected = next(nullptr, TVGN_CARET);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(text(selected), kDisplay);
  EXPECT_FALSE(children(child(selected, u"Functions")).empty()) << "the class was expanded";
}

TEST_F(ClassBrowser, AfterCleanupNothingAnswersUntilTheNextLoad) {
  ASSERT_EQ(KVROI_FindListLoadTree(tree_, nullptr, 0, nullptr), 0u);
  HTREEITEM controls = child(nullptr, u"OLE Custom Controls");
  // The root has not been expanded yet, so any children found below could only come from a fill
  // after the cleanup.
  KVROI_TreeViewCleanup(tree_, 0);
  expand(controls);
  EXPECT_TRUE(children(controls).empty());
  EXPECT_EQ(paste(controls), u"<none>");

  put_in_second();
  // A keep flag other than 0 empties both trees and builds nothing, hence the special answer and
  // the two counts of zero.
  EXPECT_EQ(KVROI_FindListLoadTree(tree_, second_, 1, nullptr), 0xF055FF9Du);
  EXPECT_EQ(count(tree_), 0);
  EXPECT_EQ(count(second_), 0);
  // A load with a keep flag of 0 lifts the cancel mark, and the expansion after it has to fill the
  // root again.
  ASSERT_EQ(KVROI_FindListLoadTree(tree_, nullptr, 0, nullptr), 0u);
  controls = child(nullptr, u"OLE Custom Controls");
  expand(controls);
  EXPECT_EQ(children(controls), Texts{kDisplay});
  // A second load frees the records of the first.
  ASSERT_EQ(KVROI_FindListLoadTree(tree_, nullptr, 0, nullptr), 0u);
  // Only the three roots: the class and the categories of the filled root are gone with the
  // earlier load.
  EXPECT_EQ(count(tree_), 3);
}

}  // namespace
