// The clipboard holder of a thread's OLE data and its format enumerator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/clipboard/clipboard.h"
#include "platform/com/runtime.h"
#include "platform/ole/testing/oleobject_stub.h"
#include "vm/ole/kvoleappdata.h"
#include "vm/ole/kvroiapp.h"

namespace {

using namespace kvp;

// An object copy: its data object and its embedding, with a user type name.
class FakeCopy final : public IDataObject, public kvp::testing::OleObjectStub {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
      *out = static_cast<IDataObject*>(this);
    } else if (iid == IID_IOleObject) {
      *out = static_cast<IOleObject*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // Both interfaces and AddRef share this one counter, so `refs` shows each reference taken,
    // whichever interface it came through.
    ++refs;
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs; }
  // Nothing is deleted at 0: the copies live on a test's stack, and a count of 0 only shows that
  // every reference was given back.
  std::uint32_t Release() override { return --refs; }
  HRESULT GetUserType(std::uint32_t form, char16_t** out) override {
    if (form != USERCLASSTYPE_FULL) return E_FAIL;
    // The block holds the terminator as well: 12 characters and the null make 13 units, so 26
    // bytes are allocated and copied.
    const std::u16string name = u"Test Drawing";
    *out = static_cast<char16_t*>(com::co_task_mem_alloc((name.size() + 1) * 2));
    std::memcpy(*out, name.c_str(), (name.size() + 1) * 2);
    return S_OK;
  }
  // The copy refuses every format itself, so data that a test gets out of the holder cannot have
  // come from this method.
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT QueryGetData(FORMATETC*) override { return S_FALSE; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, std::int32_t) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(std::uint32_t, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, std::uint32_t, IAdviseSink*, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  // PutOnClipboard takes this reference over on success instead of adding one, which is why the
  // count is still 1 after the offer and 0 once the holder lets go.
  int refs = 1;  // the caller's
};

// A storage holding one stream "Contents" with the given text.
IStorage* storage_with(const char* text) {
  IStorage* s = nullptr;
  if (FAILED(stg::create_memory_storage(STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &s))) return nullptr;
  IStream* stream = nullptr;
  s->CreateStream(u"Contents", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &stream);
  std::uint32_t written = 0;
  stream->Write(text, static_cast<std::uint32_t>(std::strlen(text)), &written);
  // The stream was opened share-exclusive, so it is closed before the storage goes to a caller who
  // may open "Contents" again.
  stream->Release();
  return s;
}

// The text is copied before the unlock because the pointer holds only while the block is locked. A
// block that cannot be locked reads as empty text.
std::u16string text_of(HGLOBAL block) {
  auto* t = static_cast<const char16_t*>(gmem::global_lock(block));
  std::u16string s = t ? t : u"";
  gmem::global_unlock(block);
  return s;
}

// Runs the body on a new thread between KVROI_Init and KVROI_Term, since the layer's state belongs
// to a thread. A failed ASSERT in the body returns from the body alone, so the layer is still
// stopped and the thread joined. The data pointer is not to be kept past the body.
template <class Body>
void on_layer(Body body) {
  std::thread t([&] {
    ASSERT_EQ(KVROI_Init(), 0u);
    body(KVOLEAPPLICATIONDATA::Current());
    KVROI_Term();
  });
  t.join();
}

TEST(OleClipboardHolder, AnEmptyHolderAnswersNothing) {
  on_layer([](KVOLEAPPLICATIONDATA* data) {
    KVOLECLIPHOLDER& h = data->m_clipHolder;
    // The variable starts as its own address, not null, so the null check below proves that the
    // failing call cleared it.
    void* out = &out;
    EXPECT_EQ(h.QueryInterface(IID_IDataObject, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(h.AddRef(), 0u);
    EXPECT_EQ(h.Release(), 0u);
    IEnumFORMATETC* e = nullptr;
    EXPECT_EQ(h.EnumFormatEtc(DATADIR_GET, &e), E_FAIL);
    EXPECT_EQ(h.SetData(nullptr, nullptr, 0), DV_E_FORMATETC);
    // The paste formats: embed source and embedded object in storages first.
    EXPECT_EQ(data->m_pasteFormats[0].cfFormat, clip::register_clipboard_format(u"Embed Source"));
    EXPECT_EQ(data->m_pasteFormats[0].tymed, TYMED_ISTORAGE);
    EXPECT_EQ(data->m_pasteFormats[4].cfFormat, CF_UNICODETEXT);
  });
}

TEST(OleClipboardHolder, OffersTheCopyAndItsFormats) {
  on_layer([](KVOLEAPPLICATIONDATA* data) {
    KVOLECLIPHOLDER& h = data->m_clipHolder;
    FakeCopy copy;
    IStorage* storage = storage_with("drawing");
    // No test code frees this block: the holder takes the descriptor over whether the offer
    // succeeds or fails.
    HGLOBAL descriptor = gmem::global_alloc(GHND, 16);
    ASSERT_EQ(h.PutOnClipboard(&copy, storage, descriptor, false), S_OK);
    EXPECT_EQ(copy.refs, 1);  // the clipboard's reference, mirrored by the holder
    IDataObject* current = nullptr;
    ASSERT_EQ(ole::ole_get_clipboard(&current), S_OK);
    EXPECT_EQ(current, static_cast<IDataObject*>(&h));
    current->Release();

    // Five formats without a link, and the enumerator's end answers E_FAIL.
    IEnumFORMATETC* e = nullptr;
    ASSERT_EQ(h.EnumFormatEtc(DATADIR_GET, &e), S_OK);
    FORMATETC f[8] = {};
    std::uint32_t fetched = 0;
    // Asking for 8 when 5 exist still answers S_OK, and `fetched` gives the true number. The
    // E_FAIL below comes from a call that already starts at the end.
    EXPECT_EQ(e->Next(8, f, &fetched), S_OK);
    EXPECT_EQ(fetched, 5u);
    EXPECT_EQ(f[0].cfFormat, clip::register_clipboard_format(u"Object Descriptor"));
    EXPECT_EQ(f[4].cfFormat, CF_UNICODETEXT);
    EXPECT_EQ(e->Next(1, f, &fetched), E_FAIL);
    EXPECT_EQ(fetched, 0u);
    e->Reset();
    // From position 0, skipping 5 of 5 lands exactly on the end, and that already counts as a
    // failure.
    EXPECT_EQ(e->Skip(5), E_FAIL);
    e->Release();
    EXPECT_EQ(h.EnumFormatEtc(DATADIR_SET, &e), E_FAIL);

    // The user type name as text, and the object's storage copied out.
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    ASSERT_EQ(h.GetData(&text, &m), S_OK);
    EXPECT_EQ(text_of(m.hGlobal), u"Test Drawing");
    // GetData hands the medium to the caller, so each successful call is paired with a release
    // before `m` is used again.
    ole::release_stg_medium(&m);
    FORMATETC embedded{static_cast<CLIPFORMAT>(clip::register_clipboard_format(u"Embedded Object")), nullptr,
                       DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
    ASSERT_EQ(h.GetData(&embedded, &m), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(m.pstg->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
    char bytes[16] = {};
    std::uint32_t read = 0;
    stream->Read(bytes, sizeof bytes, &read);
    EXPECT_EQ(std::string(bytes, read), "drawing");
    stream->Release();
    ole::release_stg_medium(&m);
    FORMATETC other{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // Unicode text is offered but plain CF_TEXT is not: the holder makes no conversion between
    // them.
    EXPECT_EQ(h.GetData(&other, &m), DV_E_FORMATETC);

    // A second copy empties the clipboard first: the first one is let go.
    FakeCopy second;
    // The last argument offers a link too, which raises the format count from 5 to 7. A null
    // descriptor is accepted.
    ASSERT_EQ(h.PutOnClipboard(&second, storage_with("link"), nullptr, true), S_OK);
    EXPECT_EQ(copy.refs, 0);
    EXPECT_EQ(second.refs, 1);
    ASSERT_EQ(h.EnumFormatEtc(DATADIR_GET, &e), S_OK);
    EXPECT_EQ(e->Next(8, f, &fetched), S_OK);
    EXPECT_EQ(fetched, 7u);  // with the link formats
    e->Release();

    // Emptying the clipboard lets the holder forget the copy.
    ole::ole_set_clipboard(nullptr);
    EXPECT_EQ(second.refs, 0);
    EXPECT_TRUE(h.IsEmpty());
  });
}

TEST(OleClipboardHolder, TheClipboardKeepsTheRenderedTextWhenTheThreadStops) {
  // Declared outside the thread's body so that it outlives KVROI_Term and its count can be read
  // afterwards.
  FakeCopy copy;
  on_layer([&](KVOLEAPPLICATIONDATA* data) {
    ASSERT_EQ(data->m_clipHolder.PutOnClipboard(&copy, storage_with("x"), nullptr, false), S_OK);
  });
  EXPECT_EQ(copy.refs, 0);
  IDataObject* current = nullptr;
  // The data object is gone with the thread, so the text is read from the plain clipboard below.
  // That block stays the clipboard's and is not freed here.
  EXPECT_EQ(ole::ole_get_clipboard(&current), E_FAIL);
  ASSERT_TRUE(clip::open_clipboard(nullptr));
  HGLOBAL text = clip::get_clipboard_data(CF_UNICODETEXT);
  EXPECT_EQ(text ? text_of(text) : u"", u"Test Drawing");
  clip::close_clipboard();
}

}  // namespace
