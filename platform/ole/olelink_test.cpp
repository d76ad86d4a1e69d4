// Links to files and their items, the OLE 1 class test, the headless Paste
// Special dialog and the drag loop.
#include "platform/ole/olelink.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/runtime.h"
#include "platform/file/scratch_drive.h"
#include "platform/ole/moniker.h"
#include "platform/ole/testing/fake_transfer.h"
#include "platform/ole/testing/testdrawing.h"
#include "platform/registry/registry.h"
#include "platform/user/menu/menu.h"
#include "platform/user/user.h"

namespace {

using namespace kvp;

// The caller owns the reference that comes back. Null stands both for a null object and for a
// refused interface, as the HRESULT is dropped here.
template <class T>
T* query(IUnknown* o, REFIID iid) {
  T* f = nullptr;
  if (o) o->QueryInterface(iid, reinterpret_cast<void**>(&f));
  return f;
}

std::u16string display_name(IOleLink* link) {
  char16_t* name = nullptr;
  if (FAILED(link->GetSourceDisplayName(&name)) || !name) return u"<none>";
  std::u16string text(name);
  com::co_task_mem_free(name);
  return text;
}

// The text of the drawing a link is bound to.
std::u16string bound_text(IUnknown* object) {
  // The two markers tell the failures apart: "<no link>" means the object has no IOleLink,
  // "<unbound>" that the link has no source at the moment. The helper does not call BindToSource,
  // so a test can use it to see that a link is unbound.
  IOleLink* link = query<IOleLink>(object, IID_IOleLink);
  if (!link) return u"<no link>";
  IUnknown* source = nullptr;
  const HRESULT hr = link->GetBoundSource(&source);
  // The link is released before the result is looked at, so the early return below leaves no
  // reference behind.
  link->Release();
  if (FAILED(hr) || !source) return u"<unbound>";
  std::u16string text = kvp::testing::test_drawing_text(source);
  source->Release();
  return text;
}

// Each test gets COM, a registry on its own scratch drive and the registered drawing class.
// Several tests end by checking that no drawing is alive, so a forgotten Release shows up as a
// failure there.
class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry has to point at the scratch drive before the class is registered, so that
    // whatever the registration writes lands there.
    drive_.use_for_registry();
    ASSERT_EQ(com::co_initialize(nullptr), S_OK);
    kvp::testing::register_test_drawing();
  }
  // The class is revoked while COM is still initialised, and the registry leaves the scratch drive
  // last, while drive_ still exists.
  void TearDown() override {
    kvp::testing::revoke_test_drawing();
    com::co_uninitialize();
    reg::set_registry_folder(u"");
  }
  // A compound file holding a drawing with the text.
  static void save_drawing(const char16_t* file, const std::u16string& text) {
    // STGM_CREATE replaces a file of the same name, which lets a test save a new drawing over the
    // source of a link that is already bound.
    IStorage* s = nullptr;
    ASSERT_EQ(stg::create_docfile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, &s), S_OK);
    void* made = nullptr;
    ASSERT_EQ(ole::ole_create(kvp::testing::CLSID_TestDrawing, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, s,
                              &made),
              S_OK);
    auto* object = static_cast<IOleObject*>(made);
    kvp::testing::set_test_drawing_text(object, text);
    IPersistStorage* persist = query<IPersistStorage>(object, IID_IPersistStorage);
    // This is an EXPECT, so a failed save is reported and the releases below still run. The 1 says
    // that the storage is the one the object was created on.
    EXPECT_EQ(ole::ole_save(persist, s, 1), S_OK);
    persist->Release();
    // The content has been saved by now, so closing asks for no other save. Close does not give
    // back the reference from ole_create; the Release after it does.
    object->Close(OLECLOSE_NOSAVE);
    object->Release();
    s->Commit(STGC_DEFAULT);
    // The file was opened with STGM_SHARE_EXCLUSIVE, so this reference has to go before a link can
    // open the file.
    s->Release();
  }
  // The caller owns the storage. ASSERT_EQ needs a function that returns void, so a failure is
  // only reported here and the caller then gets null.
  static IStorage* memory_storage() {
    IStorage* s = nullptr;
    EXPECT_EQ(stg::create_memory_storage(STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &s), S_OK);
    return s;
  }
  kvp::testing::ScratchDrive drive_;
};

TEST_F(Links, ALinkBindsToItsFilesObjectAndIsStoredByItsSourcesName) {
  save_drawing(u"C:\\source.stg", u"original");
  IStorage* storage = memory_storage();
  void* made = nullptr;
  ASSERT_EQ(ole::ole_create_link_to_file(u"C:\\source.stg", nullptr, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                                         storage, &made),
            S_OK);
  auto* link = static_cast<IOleObject*>(made);
  CLSID clsid{};
  // The link answers with the class of its source, while the storage it was made in carries
  // CLSID_StdOleLink. The two checks of clsid keep these apart.
  EXPECT_EQ(link->GetUserClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kvp::testing::CLSID_TestDrawing);
  EXPECT_EQ(bound_text(link), u"original");
  EXPECT_EQ(ole::read_class_stg(storage, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_StdOleLink);

  // The source changes; an update of the link reads it again.
  save_drawing(u"C:\\source.stg", u"changed");
  // Rewriting the file does not touch the object that is already loaded, so the old text stays
  // until Update is called.
  EXPECT_EQ(bound_text(link), u"original");
  IOleLink* face = query<IOleLink>(link, IID_IOleLink);
  EXPECT_EQ(face->Update(nullptr), S_OK);
  EXPECT_EQ(bound_text(link), u"changed");
  // The option is set before the save because the loaded link is checked for it further down.
  EXPECT_EQ(face->SetUpdateOptions(OLEUPDATE_ONCALL), S_OK);
  EXPECT_EQ(ole::ole_save(query<IPersistStorage>(link, IID_IPersistStorage), storage, 1), S_OK);
  link->Release();  // the query above holds one more
  face->Release();
  link->Release();

  // Loading the storage makes the link again, bound to its source.
  made = nullptr;
  // No path is passed here, so the source's name and the update option can only come from what the
  // save wrote into the storage.
  ASSERT_EQ(ole::ole_load(storage, IID_IOleLink, nullptr, &made), S_OK);
  auto* loaded = static_cast<IOleLink*>(made);
  EXPECT_EQ(display_name(loaded), u"C:\\source.stg");
  std::uint32_t options = 0;
  EXPECT_EQ(loaded->GetUpdateOptions(&options), S_OK);
  EXPECT_EQ(options, OLEUPDATE_ONCALL);
  EXPECT_EQ(bound_text(loaded), u"changed");
  loaded->Release();
  storage->Release();
  // Zero shows that neither the first link nor the loaded one still holds a drawing after its last
  // Release.
  EXPECT_EQ(kvp::testing::test_drawing_log().alive, 0);
}

TEST_F(Links, SourcesThatCannotBeHadAreRefusedByTheirReason) {
  save_drawing(u"C:\\source.stg", u"x");
  IStorage* storage = memory_storage();
  // Only source.stg has been saved, so the first row fails on the file and the second on the item
  // of a file that does exist.
  struct Case {
    const char16_t* file;
    const char16_t* item;
    HRESULT expected;
  } cases[] = {
      {u"C:\\missing.stg", nullptr, STG_E_FILENOTFOUND},
      {u"C:\\source.stg", u"Sheet1", OLE_E_CANT_BINDTOSOURCE},  // the drawing has no items
      {u"", nullptr, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // The pointer starts as a value that is not null, so the null checked below must have been
    // written by the failing call itself.
    void* made = reinterpret_cast<void*>(1);
    EXPECT_EQ(ole::ole_create_link_to_file(c.file, c.item, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage,
                                           &made),
              c.expected);
    EXPECT_EQ(made, nullptr);
  }
  storage->Release();
  EXPECT_EQ(kvp::testing::test_drawing_log().alive, 0);
}

// A link binds its source through the source's moniker: the file's object
// loads itself from the file (IPersistFile), and a moniker set on the link
// moves it to the object that moniker names.
TEST_F(Links, ALinksSourceIsTheObjectItsMonikerNames) {
  save_drawing(u"C:\\first.stg", u"first");
  save_drawing(u"C:\\second.stg", u"second");
  void* made = nullptr;
  // The storage argument is null here: a link can be made, bound and moved to another source
  // without a place to save it.
  ASSERT_EQ(ole::ole_create_link_to_file(u"C:\\first.stg", nullptr, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                                         nullptr, &made),
            S_OK);
  auto* link = static_cast<IUnknown*>(made);
  IOleLink* face = query<IOleLink>(link, IID_IOleLink);
  IUnknown* source = nullptr;
  // Creating the link has already bound it, so its source can be had without a call of
  // BindToSource.
  ASSERT_EQ(face->GetBoundSource(&source), S_OK);
  IPersistFile* file = query<IPersistFile>(source, IID_IPersistFile);
  ASSERT_NE(file, nullptr);
  char16_t* current = nullptr;
  ASSERT_EQ(file->GetCurFile(&current), S_OK);
  EXPECT_EQ(std::u16string(current), u"C:\\first.stg") << "loaded from the file itself";
  com::co_task_mem_free(current);
  file->Release();
  source->Release();

  IUnknown* named = nullptr;
  // The moniker comes back as an IUnknown, so IMoniker is asked for separately and both pointers
  // need their own Release.
  ASSERT_EQ(face->GetSourceMoniker(&named), S_OK);
  IMoniker* moniker = query<IMoniker>(named, IID_IMoniker);
  char16_t* text = nullptr;
  ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"C:\\first.stg");
  com::co_task_mem_free(text);
  moniker->Release();
  named->Release();

  IMoniker* other = nullptr;
  ASSERT_EQ(ole::create_file_moniker(u"C:\\second.stg", &other), S_OK);
  ASSERT_EQ(face->SetSourceMoniker(other, kvp::testing::CLSID_TestDrawing), S_OK);
  // The test gives up its moniker at once; the name and the bind below still work, so the link
  // does not depend on this reference.
  other->Release();
  EXPECT_EQ(display_name(face), u"C:\\second.stg");
  // SetSourceMoniker lets go of the old source but binds no new one. The name has changed already,
  // while the text can be had only after BindToSource.
  EXPECT_EQ(bound_text(link), u"<unbound>");
  ASSERT_EQ(face->BindToSource(0, nullptr), S_OK);
  EXPECT_EQ(bound_text(link), u"second");
  // The link itself lives on after a null moniker and still answers calls, but a bind no longer
  // gives S_OK.
  EXPECT_EQ(face->SetSourceMoniker(nullptr, CLSID{}), S_OK) << "cancelled";
  EXPECT_EQ(display_name(face), u"");
  EXPECT_NE(face->BindToSource(0, nullptr), S_OK);
  face->Release();
  link->Release();
  EXPECT_EQ(kvp::testing::test_drawing_log().alive, 0);
}

TEST_F(Links, ADataObjectThatOffersALinkSourceBecomesALink) {
  save_drawing(u"C:\\source.stg", u"offered");
  auto* offered = new kvp::testing::LinkSourceData(u"C:\\source.stg");
  auto* plain = new kvp::testing::LinkSourceData(u"");
  EXPECT_EQ(ole::ole_query_link_from_data(offered), S_OK);
  // S_FALSE is a success code that SUCCEEDED accepts, so a caller has to compare the answer with
  // S_OK.
  EXPECT_EQ(ole::ole_query_link_from_data(plain), S_FALSE);
  IStorage* storage = memory_storage();
  void* made = nullptr;
  ASSERT_EQ(ole::ole_create_link_from_data(offered, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage, &made),
            S_OK);
  EXPECT_EQ(bound_text(static_cast<IUnknown*>(made)), u"offered");
  static_cast<IOleObject*>(made)->Release();
  // What the query reported as S_FALSE is an error once a link is asked for. The pointer from the
  // first call was released above, so nothing is lost when made is passed again.
  EXPECT_EQ(ole::ole_create_link_from_data(plain, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage, &made),
            DV_E_FORMATETC);
  storage->Release();
  offered->Release();
  plain->Release();
}

TEST_F(Links, AClassIsAnOleOneServerWhenItsRegistrationSaysSo) {
  // The class is asked about before and after the registration, which shows that the answer
  // follows the registration and not the class id alone.
  EXPECT_FALSE(ole::co_is_ole1_class(kvp::testing::CLSID_TestDrawing));
  ASSERT_TRUE(ole::register_ole1_class(kvp::testing::CLSID_TestDrawing));
  EXPECT_TRUE(ole::co_is_ole1_class(kvp::testing::CLSID_TestDrawing));
}

// ---- The verb menu ----

std::u16string menu_text(HMENU menu, std::uint32_t position) {
  // The buffer starts zeroed, so it reads as an empty string if the call writes nothing.
  char16_t buffer[128] = {};
  usr::get_menu_string(menu, position, buffer, 128, MF_BYPOSITION);
  return buffer;
}

// The object's verbs (the drawing's own, or those its class registers)
// replace the menu's item: several as a submenu, one as an item; no
// object leaves the disabled "&Object".
TEST_F(Links, TheVerbMenuHoldsTheObjectsVerbsByTheirIds) {
  void* made = nullptr;
  ASSERT_EQ(com::co_create_instance(kvp::testing::CLSID_TestDrawing, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    &made),
            S_OK);
  auto* drawing = static_cast<IOleObject*>(made);
  HMENU menu = usr::create_popup_menu();
  usr::append_menu(menu, MF_STRING, 1, u"Cut");
  // The calls below all pass position 1. Each removes what stands there and inserts one item, so
  // the count stays 2 and "Cut" keeps position 0.
  usr::append_menu(menu, MF_STRING, 2, u"placeholder");
  HMENU verbs = nullptr;
  ASSERT_TRUE(ole::ole_ui_add_verb_menu(drawing, u"Drawing", menu, 1, 100, 199, &verbs));
  ASSERT_NE(verbs, nullptr);
  EXPECT_EQ(usr::get_menu_item_count(menu), 2);
  EXPECT_EQ(usr::get_sub_menu(menu, 1), verbs);
  EXPECT_EQ(menu_text(menu, 1), u"Drawing &Object");
  ASSERT_EQ(usr::get_menu_item_count(verbs), 2) << "the hide verb (-3) is left out";
  for (std::uint32_t i = 0; i < 2; ++i) {
    // An id is the first id plus the verb's number, so the verbs 0 and 1 get 100 and 101.
    EXPECT_EQ(usr::get_menu_item_id(verbs, static_cast<std::int32_t>(i)), 100 + i);
    EXPECT_EQ(menu_text(verbs, i), kvp::testing::kTestDrawingVerbs[i]);
  }
  // Ids past the last are left out: one verb is an item of its own.
  ASSERT_TRUE(ole::ole_ui_add_verb_menu(drawing, u"Drawing", menu, 1, 100, 100, &verbs));
  EXPECT_EQ(verbs, nullptr);
  EXPECT_EQ(usr::get_menu_item_id(menu, 1), 100u);
  EXPECT_EQ(menu_text(menu, 1), u"Edit Drawing &Object");
  // An unbound link has no verbs of its own: its class's registered ones.
  save_drawing(u"C:\\source.stg", u"x");
  ASSERT_EQ(ole::ole_create_link_to_file(u"C:\\source.stg", nullptr, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                                         nullptr, &made),
            S_OK);
  auto* link = static_cast<IOleObject*>(made);
  // Closing unbinds the link. It still reports the drawing's class id, and that is the key under
  // which the registered verbs are found.
  link->Close(OLECLOSE_NOSAVE);
  HKEY key = HKEY_NULL;
  const std::u16string path = u"CLSID\\" + guid_to_string(kvp::testing::CLSID_TestDrawing) + u"\\Verb\\0";
  // The last part of the path is the verb's number, here 0, and so it decides the id in the menu.
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), 0);
  const std::u16string play = u"&Play,0,2";
  // The size is in bytes and counts the terminator: "&Play,0,2" has 9 characters, so (9 + 1) * 2
  // gives 20.
  reg::set_value(key, nullptr, REG_SZ, play.c_str(), static_cast<std::uint32_t>((play.size() + 1) * 2));
  reg::close_key(key);
  ASSERT_TRUE(ole::ole_ui_add_verb_menu(link, u"Drawing", menu, 1, 100, 199, &verbs));
  EXPECT_EQ(menu_text(menu, 1), u"Play Drawing &Object");
  link->Release();
  // No object: the disabled item.
  EXPECT_FALSE(ole::ole_ui_add_verb_menu(nullptr, nullptr, menu, 1, 100, 199, &verbs));
  EXPECT_EQ(menu_text(menu, 1), u"&Object");
  EXPECT_NE(usr::get_menu_state(menu, 1, MF_BYPOSITION) & MF_GRAYED, 0u);
  // The disabled item takes the place of the removed one, so a later call can pass the same
  // position again.
  EXPECT_EQ(usr::get_menu_item_count(menu), 2);
  usr::destroy_menu(menu);
  drawing->Release();
}

// ---- The links dialogs ----

// Three links: an automatic one that updates, an automatic one whose source
// is gone and one updated on call; the calls are logged.
class ThreeLinks final : public IOleUILinkContainer {
 public:
  // Entries stand in call order. An update also records its errorMessage argument, as in
  // "UpdateLink 1 1".
  std::vector<std::string> calls;
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The container lives on the test's stack, so the counts are fixed and Release must not delete
  // it.
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  // Links are numbered from 1, and 0 is both the start and the end of the walk: 0 gives 1, 2 gives
  // 3 and 3 gives 0.
  std::uint32_t GetNextLink(std::uint32_t link) override { return link < 3 ? link + 1 : 0; }
  HRESULT SetLinkUpdateOptions(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT GetLinkUpdateOptions(std::uint32_t link, std::uint32_t* options) override {
    *options = link == 3 ? OLEUPDATE_ONCALL : OLEUPDATE_ALWAYS;
    return S_OK;
  }
  HRESULT SetLinkSource(std::uint32_t, char16_t*, std::uint32_t, std::uint32_t*, std::int32_t) override {
    return E_NOTIMPL;
  }
  HRESULT GetLinkSource(std::uint32_t link, char16_t** name, std::uint32_t* fileLength, char16_t** full,
                        char16_t** shortType, std::int32_t* available, std::int32_t* selected) override {
    // Adding the number to the character 0 works for one digit, which is enough here: link 2 gives
    // "C:\\link2.stg". The name is put in task memory because the dialog code frees it with
    // co_task_mem_free.
    const std::u16string text = u"C:\\link" + std::u16string(1, static_cast<char16_t>(u'0' + link)) + u".stg";
    *name = static_cast<char16_t*>(com::co_task_mem_alloc((text.size() + 1) * sizeof(char16_t)));
    // The + 1 copies the terminator as well, while fileLength counts the characters without it.
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *name);
    *fileLength = static_cast<std::uint32_t>(text.size());
    *full = *shortType = nullptr;
    *available = link != 2;
    *selected = 0;
    return S_OK;
  }
  HRESULT OpenLinkSource(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT UpdateLink(std::uint32_t link, std::int32_t errorMessage, std::int32_t) override {
    // The call is logged before the result is chosen, so the failed update of link 2 appears in
    // the list too.
    calls.push_back("UpdateLink " + std::to_string(link) + " " + std::to_string(errorMessage));
    return link == 2 ? OLE_E_CANT_BINDTOSOURCE : S_OK;
  }
  HRESULT CancelLink(std::uint32_t link) override {
    calls.push_back("CancelLink " + std::to_string(link));
    return S_OK;
  }
};

TEST(LinksDialogs, TheUpdateDialogUpdatesTheAutomaticLinksAndTellsOfFailures) {
  ole::clear_links_dialog_log();
  ThreeLinks links;
  EXPECT_FALSE(ole::ole_ui_update_links(&links, nullptr, u"Orders", 3)) << "link 2's source is gone";
  EXPECT_EQ(links.calls, (std::vector<std::string>{"UpdateLink 1 1", "UpdateLink 2 1"})) << "link 3 waits for a call";
  const auto log = ole::links_dialog_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].editLinks);
  EXPECT_EQ(log[0].caption, u"Orders");
  EXPECT_EQ(log[0].count, 3);
  EXPECT_EQ(log[0].failed, 1);
  // A null container is refused even though no link has failed. The log variable is a copy taken
  // earlier, so it does not show this call.
  EXPECT_FALSE(ole::ole_ui_update_links(nullptr, nullptr, u"", 1));
}

TEST(LinksDialogs, TheEditDialogIsAnsweredByItsResponder) {
  ole::clear_links_dialog_log();
  ThreeLinks links;
  ole::OLEUIEDITLINKS request{};
  // The dialog takes 40 as the size of the 32-bit record, whatever sizeof gives in this build.
  request.cbStruct = 40;
  request.dwFlags = ole::ELF_DISABLECANCELLINK;
  request.lpOleUILinkContainer = &links;
  // The unanswered dialog is logged as well. It becomes entry 0, and the answered one below is
  // therefore log[1].
  EXPECT_EQ(ole::ole_ui_edit_links(&request), ole::OLEUI_CANCEL) << "no one answers";
  // The responder plays the user: it changes links through the container, and its true becomes
  // OLEUI_OK. The record counts 3 links, so the one cancelled is link 3.
  ole::set_edit_links_responder([](const ole::LinksDialogRecord& record, IOleUILinkContainer* container) {
    EXPECT_EQ(record.flags, ole::ELF_DISABLECANCELLINK);
    container->CancelLink(record.count);  // the user's change
    return true;
  });
  EXPECT_EQ(ole::ole_ui_edit_links(&request), ole::OLEUI_OK);
  EXPECT_EQ(links.calls, (std::vector<std::string>{"CancelLink 3"}));
  const auto log = ole::links_dialog_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].editLinks);
  EXPECT_EQ(log[1].links, (std::vector<std::u16string>{u"C:\\link1.stg", u"C:\\link2.stg", u"C:\\link3.stg"}));
  // The responder is global and would answer the edit dialogs of later tests if it stayed.
  ole::set_edit_links_responder({});

  // Each row breaks one thing and leaves the other valid, so the expected code can come only from
  // that check.
  struct Case {
    std::uint32_t size;
    IOleUILinkContainer* container;
    std::uint32_t expected;
  } cases[] = {{0, &links, ole::OLEUI_ERR_STRUCTUREINVALID}, {40, nullptr, ole::OLEUI_ELERR_LINKCNTRNULL}};
  for (const Case& c : cases) {
    request.cbStruct = c.size;
    request.lpOleUILinkContainer = c.container;
    EXPECT_EQ(ole::ole_ui_edit_links(&request), c.expected);
  }
  EXPECT_EQ(ole::ole_ui_edit_links(nullptr), ole::OLEUI_ERR_STRUCTURENULL);
  EXPECT_EQ(ole::links_dialog_log().size(), 2u) << "refused requests show nothing";
}

// ---- Paste Special ----

class PasteSpecial : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registering a format name again gives the same number, so an entry matches a data object
    // that offers the format under that name.
    const auto link = static_cast<CLIPFORMAT>(clip::register_clipboard_format(u"Link Source"));
    const auto embedded = static_cast<CLIPFORMAT>(clip::register_clipboard_format(u"Embedded Object"));
    // The order matters, as the tests speak of entries by index: 0 asks for an embedding in a
    // storage, which the data object cannot give, and 1 for a link source in global memory, which
    // it can.
    entries_[0] = {{embedded, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE}, u"%s", u"%s", ole::OLEUIPASTE_PASTE, 0};
    entries_[1] = {{link, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, u"%s", u"%s",
                   ole::OLEUIPASTE_PASTE | ole::OLEUIPASTE_LINKANYTYPE, 0};
    request_.cbStruct = 84;
    request_.dwFlags = ole::PSF_SELECTPASTE;
    // The request points at members of the fixture, so data_ and entries_ have to outlive each
    // dialog call.
    request_.lpSrcDataObj = data_;
    request_.arrPasteEntries = entries_;
    request_.cPasteEntries = 2;
  }
  void TearDown() override {
    // The responder is global, and one test installs a lambda that captures by reference, so it
    // must be gone before the next test runs.
    ole::set_paste_special_responder({});
    data_->Release();
  }
  kvp::testing::LinkSourceData* data_ = new kvp::testing::LinkSourceData(u"C:\\source.stg");
  ole::OLEUIPASTEENTRY entries_[2]{};
  ole::OLEUIPASTESPECIAL request_{};
};

TEST_F(PasteSpecial, WithoutAnAnswerTheDialogIsCancelled) {
  EXPECT_EQ(ole::ole_ui_paste_special(&request_), ole::OLEUI_CANCEL);
  // Entries count from 0, so -1 says that none was chosen.
  EXPECT_EQ(request_.nSelectedIndex, -1);
  const auto log = ole::paste_special_log();
  // The log is not cleared here, so the test looks at the last record and does not count on its
  // being the first.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().offered, std::vector<std::int32_t>{1}) << "only the link source is on offer";
  EXPECT_TRUE(log.back().canLink);
}

TEST_F(PasteSpecial, TheChoiceMustBeAnEntryOnOffer) {
  // Accepting is not enough. Index 0 exists but is not on offer, 5 lies past the two entries, and
  // the last row names a good entry without accepting it.
  struct Case {
    ole::PasteSpecialAnswer answer;
    std::uint32_t expected;
  } cases[] = {
      {{true, 1, true, nullptr}, ole::OLEUI_OK},
      {{true, 1, false, nullptr}, ole::OLEUI_OK},
      {{true, 0, false, nullptr}, ole::OLEUI_CANCEL},  // the data object cannot give an embedding
      {{true, 5, false, nullptr}, ole::OLEUI_CANCEL},
      {{false, 1, false, nullptr}, ole::OLEUI_CANCEL},
  };
  for (const Case& c : cases) {
    // Each pass replaces the responder of the row before, so a row is answered by its own lambda.
    ole::set_paste_special_responder([&](const ole::PasteSpecialRecord&) { return c.answer; });
    EXPECT_EQ(ole::ole_ui_paste_special(&request_), c.expected) << c.answer.index;
    if (c.expected == ole::OLEUI_OK) {
      EXPECT_EQ(request_.nSelectedIndex, c.answer.index);
      EXPECT_EQ(request_.fLink, c.answer.link ? 1 : 0);
    }
  }
  // The responder of the last row is still installed and would lead to OLEUI_CANCEL, so the error
  // shows that the size is checked first.
  request_.cbStruct = 12;
  EXPECT_EQ(ole::ole_ui_paste_special(&request_), ole::OLEUI_ERR_STRUCTUREINVALID);
}

// ---- Drag and drop ----

class RecordingDropSource final : public IDropSource {
 public:
  RecordingDropSource() = default;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IDropSource, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT QueryContinueDrag(std::int32_t escape, std::uint32_t keys) override {
    // Escape comes first and cancels even with the button up. After that only the left button
    // counts: while it is held the drag goes on, and keys of MK_CONTROL alone mean a drop.
    if (escape) return DRAGDROP_S_CANCEL;
    return keys & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT GiveFeedback(std::uint32_t effect) override {
    feedback.push_back(effect);
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }
  // Effects are kept in the order they were reported, so back() is the latest one. The object
  // deletes itself on its last Release, so this can be read only while the test holds its
  // reference.
  std::vector<std::uint32_t> feedback;

 private:
  RefCount refs_;
};

LRESULT plain_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return usr::def_window_proc(w, m, wp, lp); }

TEST(DragAndDrop, ADragDropsOnTheTargetOfTheWindowOrItsAncestor) {
  usr::WindowClass wc{};
  wc.proc = plain_proc;
  wc.className = u"KVDragTestWindow";
  usr::register_class(wc);
  HWND top = usr::create_window(0, u"KVDragTestWindow", u"", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                nullptr);
  // The child has no target of its own, so a drop on it has to go up to the one registered for
  // top.
  HWND child = usr::create_window(0, u"KVDragTestWindow", u"", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, top, nullptr,
                                  nullptr, nullptr);
  // This window has no parent and starts at x 300, while top ends at 200, so no target can be
  // found for it.
  HWND elsewhere = usr::create_window(0, u"KVDragTestWindow", u"", WS_VISIBLE, 300, 0, 50, 50, nullptr, nullptr,
                                      nullptr, nullptr);
  // The target takes copies only. Of an allowed copy or move the copy remains, and of an allowed
  // move nothing does.
  auto* copies = new kvp::testing::RecordingDropTarget(DROPEFFECT_COPY);
  ASSERT_EQ(ole::register_drag_drop(top, copies), S_OK);
  EXPECT_EQ(ole::register_drag_drop(top, copies), DRAGDROP_E_ALREADYREGISTERED);
  auto* data = new kvp::testing::LinkSourceData(u"x");
  auto* source = new RecordingDropSource;
  // The start value 99 is none of the effects checked below, so DROPEFFECT_NONE must have been
  // written by the call.
  std::uint32_t effect = 99;

  // No responder: nobody moved the mouse, the drag is cancelled.
  EXPECT_EQ(ole::do_drag_drop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, DROPEFFECT_NONE);

  // MK_CONTROL without MK_LBUTTON means that the left button is up, so the source's
  // QueryContinueDrag answers with a drop.
  ole::set_drag_responder([&](std::uint32_t) { return ole::DragAnswer{false, child, {20, 20}, MK_CONTROL}; });
  EXPECT_EQ(ole::do_drag_drop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(copies->calls, (std::vector<std::string>{"DragEnter", "DragOver", "Drop"}));
  EXPECT_EQ(copies->dropKeys, MK_CONTROL);
  EXPECT_EQ(copies->dropped, data);
  EXPECT_EQ(source->feedback.back(), DROPEFFECT_COPY);

  // A target that takes none of the allowed effects hears DragLeave.
  copies->calls.clear();
  // The button is up as before and the source still says drop, but a move is not among the
  // target's effects, so the drag ends as cancelled.
  EXPECT_EQ(ole::do_drag_drop(data, source, DROPEFFECT_MOVE, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(copies->calls, (std::vector<std::string>{"DragEnter", "DragOver", "DragLeave"}));

  // Escape, and a window without a target anywhere above it.
  ole::set_drag_responder([](std::uint32_t) { return ole::DragAnswer{}; });
  EXPECT_EQ(ole::do_drag_drop(data, source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  ole::set_drag_responder([&](std::uint32_t) { return ole::DragAnswer{false, elsewhere, {310, 10}, 0}; });
  EXPECT_EQ(ole::do_drag_drop(data, source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
  EXPECT_EQ(source->feedback.back(), DROPEFFECT_NONE);

  // The lambda above captures locals by reference, so it has to be removed before the test
  // returns.
  ole::set_drag_responder({});
  // The target is revoked while the window still exists. The second call shows that the
  // registration is gone.
  EXPECT_EQ(ole::revoke_drag_drop(top), S_OK);
  EXPECT_EQ(ole::revoke_drag_drop(top), DRAGDROP_E_NOTREGISTERED);
  copies->Release();
  source->Release();
  data->Release();
  // Destroying top destroys its child as well, so the child needs no call of its own.
  usr::destroy_window(top);
  usr::destroy_window(elsewhere);
}

}  // namespace
