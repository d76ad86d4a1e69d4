#pragma once
// Data transfer fakes for the tests of links, Paste Special and drag and
// drop: a data object that offers "Link Source" for a display name, and a
// drop target that records its calls and answers a given effect.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/ole/olelink.h"

namespace kvp::testing {

class LinkSourceData final : public IDataObject {
 public:
  explicit LinkSourceData(std::u16string name) : name_(std::move(name)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IDataObject, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = ole::link_source_block(name_.c_str());
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* f) override {
    const auto link = static_cast<CLIPFORMAT>(clip::register_clipboard_format(u"Link Source"));
    return f && f->cfFormat == link && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, std::int32_t) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(std::uint32_t, IEnumFORMATETC** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DAdvise(FORMATETC*, std::uint32_t, IAdviseSink*, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  RefCount refs_;
  std::u16string name_;
};

// Answers `effect` to DragEnter, DragOver and Drop; keeps the calls and the
// keys of the drop, and a reference to the data object it was dropped.
class RecordingDropTarget final : public IDropTarget {
 public:
  explicit RecordingDropTarget(std::uint32_t effect) : effect_(effect) {}
  ~RecordingDropTarget() {
    if (dropped) dropped->Release();
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IDropTarget, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT DragEnter(IDataObject*, std::uint32_t, gdi::Point, std::uint32_t* effect) override {
    calls.push_back("DragEnter");
    *effect &= effect_;
    return S_OK;
  }
  HRESULT DragOver(std::uint32_t, gdi::Point, std::uint32_t* effect) override {
    calls.push_back("DragOver");
    *effect &= effect_;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls.push_back("DragLeave");
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, std::uint32_t keys, gdi::Point, std::uint32_t* effect) override {
    calls.push_back("Drop");
    dropKeys = keys;
    if (data) data->AddRef();
    if (dropped) dropped->Release();
    dropped = data;
    *effect &= effect_;
    return S_OK;
  }

  std::vector<std::string> calls;
  std::uint32_t dropKeys = 0;
  IDataObject* dropped = nullptr;

 private:
  RefCount refs_;
  std::uint32_t effect_;
};

}  // namespace kvp::testing
