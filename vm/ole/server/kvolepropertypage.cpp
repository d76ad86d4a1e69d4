// The property page of the development environment.
#include "vm/ole/server/kvolepropertypage.h"

#include <cstring>
#include <new>

#include "base/memory/kvstg.h"
#include "platform/com/runtime.h"
#include "platform/kernel/kernel.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "vm/ole/auto/kvoleerr.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/server/kvoleserver.h"

namespace kvvm::ole {
namespace {

using kvp::HRESULT;

constexpr std::uint32_t kDialog = 1000;
constexpr std::uint32_t kTitle = 8009;

// Sets the focus to the first field when the dialog starts.
std::intptr_t KVOLE_PainterPropertyPageProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM, kvp::LPARAM) {
  if (message != kvp::WM_INITDIALOG) return 0;
  kvp::usr::set_focus(kvp::usr::get_dlg_item(dialog, 1));
  return 0;
}

class KVOLEPropertyPage final : public IPropertyPage {
 public:
  // The dialog is among the resources of the module that holds this code.
  explicit KVOLEPropertyPage(kvstg_context* storage)
      : m_storage(storage),
        m_module(kvp::kernel::module_of(reinterpret_cast<const void*>(&KVOLE_PainterPropertyPageProc))) {}

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    if (iid == kvp::IID_IUnknown || iid == IID_IPropertyPage) {
      *out = static_cast<IPropertyPage*>(this);
      AddRef();
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++m_refCount; }
  std::uint32_t Release() override {
    const std::uint32_t left = m_refCount ? --m_refCount : 0;
    if (left == 0) {
      if (m_dialog) kvp::usr::destroy_window(m_dialog);
      if (m_site) m_site->Release();
      kvstg_context* storage = m_storage;
      this->~KVOLEPropertyPage();
      kvstg_fee(storage, this);
      CreatedObjectCount(0);  // the class factory counted the page
    }
    return left;
  }
  HRESULT SetPageSite(IPropertyPageSite* site) override {
    if (!site) {
      if (m_site) m_site->Release();
      m_site = nullptr;
      return kvp::S_OK;
    }
    site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    kvp::LCID lcid = 0;
    if (kvp::SUCCEEDED(site->GetLocaleID(&lcid))) m_locale = lcid;
    // The page is as large as its dialog, made once under a hidden window
    // of its own (a child dialog needs a parent of this thread).
    kvp::HWND holder = kvp::usr::create_window(0, u"#32770", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    kvp::HWND measured = holder ? kvp::usr::create_dialog_param(static_cast<kvp::HINSTANCE>(m_module), kDialog, holder,
                                                                KVOLE_PainterPropertyPageProc, 0)
                                : nullptr;
    kvp::gdi::Rect r{};
    if (measured && kvp::usr::get_window_rect(measured, &r)) {
      m_width = r.right - r.left;
      m_height = r.bottom - r.top;
    }
    if (holder) kvp::usr::destroy_window(holder);
    return kvp::S_OK;
  }
  HRESULT Activate(kvp::HWND parent, const kvp::gdi::Rect* rect, std::int32_t) override {
    if (m_dialog) return kvp::E_UNEXPECTED;
    m_dialog = kvp::usr::create_dialog_param(static_cast<kvp::HINSTANCE>(m_module), kDialog, parent,
                                             KVOLE_PainterPropertyPageProc, 0);
    if (!m_dialog) return kvp::E_OUTOFMEMORY;
    return Move(rect);
  }
  HRESULT Deactivate() override {
    if (!m_dialog) return kvp::E_UNEXPECTED;
    kvp::usr::destroy_window(m_dialog);
    m_dialog = nullptr;
    return kvp::S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    kvp::IMalloc* allocator = nullptr;
    if (!info || kvp::FAILED(kvp::com::co_get_malloc(1, &allocator)) || !allocator) return kvp::E_FAIL;
    auto* title = static_cast<char16_t*>(allocator->Alloc(128));
    if (title) {
      std::memset(title, 0, 128);
      const char16_t* text = layer_string(kTitle);
      std::memcpy(title, text, std::min<std::size_t>(std::char_traits<char16_t>::length(text), 63) * 2);
    }
    allocator->Release();
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = kvp::gdi::Size{m_width, m_height};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return kvp::S_OK;
  }
  HRESULT SetObjects(std::uint32_t, kvp::IUnknown**) override { return kvp::S_OK; }
  HRESULT Show(std::uint32_t command) override {
    if (!m_dialog) return kvp::E_UNEXPECTED;
    kvp::usr::show_window(m_dialog, static_cast<std::int32_t>(command));
    if (command == kvp::SW_SHOWNORMAL || command == kvp::SW_SHOW) kvp::usr::set_focus(m_dialog);
    return kvp::S_OK;
  }
  HRESULT Move(const kvp::gdi::Rect* rect) override {
    if (m_dialog && rect)
      kvp::usr::move_window(m_dialog, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, true);
    return kvp::S_OK;
  }
  HRESULT IsPageDirty() override { return m_dirty ? kvp::S_OK : kvp::S_FALSE; }
  HRESULT Apply() override {
    m_dirty = false;
    return kvp::S_OK;
  }
  HRESULT Help(const char16_t*) override { return kvp::S_FALSE; }
  HRESULT TranslateAccelerator(kvp::usr::Message*) override { return kvp::E_NOTIMPL; }

  kvp::LCID Locale() const { return m_locale; }

 private:
  ~KVOLEPropertyPage() = default;

  std::uint32_t m_refCount = 0;
  kvstg_context* m_storage;
  kvp::HMODULE m_module;
  kvp::HWND m_dialog = nullptr;
  std::int32_t m_width = 300;
  std::int32_t m_height = 100;
  kvp::LCID m_locale = 0x400;
  IPropertyPageSite* m_site = nullptr;
  bool m_dirty = false;
};

}  // namespace

IPropertyPage* MakePropertyPage() {
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  void* block = app ? kvstg_alc(app->m_storage, sizeof(KVOLEPropertyPage), app->m_pool) : nullptr;
  if (!block) return nullptr;
  auto* page = new (block) KVOLEPropertyPage(app->m_storage);
  page->AddRef();
  return page;
}

}  // namespace kvvm::ole
