// The site's link for the links dialogs: its link container, the update of
// a link with the "Link Connection Invalid" box, and the update option a
// new link takes.
#include <string>

#include "platform/com/runtime.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/moniker.h"
#include "platform/ole/olelink.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroiscope.h"

using namespace kvvm::ole;
using kvvm::ole::detail::query;

namespace {

namespace usr = kvp::usr;

// The box and its buttons.
constexpr std::uint32_t kLinksInvalidDialog = 32241;
// links_invalid_proc ends the box with the pressed button's id, so these values are also what
// UpdateLinksDialog gets back as the user's choice.
constexpr std::uint32_t kOkButton = 1, kCancelButton = 2, kLinksButton = 2133;
// The edit dialog's record as the 32-bit layout gives its size.
constexpr std::uint32_t kEditLinksSize = 40;
// The site shows the dialogs a single link under this key. 0 is not usable as a key because
// GetNextLink uses it for both the start and the end of the enumeration.
constexpr std::uint32_t kSiteLink = 1;

// The function passes its own address, so the module found is the one this code is linked into,
// and the box's template is looked up there.
kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&own_module)); }

std::intptr_t links_invalid_proc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM) {
  if (message == kvp::WM_INITDIALOG) return 1;
  if (message != kvp::WM_COMMAND) return 0;
  // The low 16 bits of wParam hold the control's id and the high bits a notification code, so
  // 0x00010001 still gives button 1.
  const auto id = static_cast<std::uint32_t>(wParam & 0xFFFF);
  if (id != kOkButton && id != kCancelButton && id != kLinksButton) return 0;
  usr::end_dialog(dialog, id);
  return 1;
}

}  // namespace

// ---- The link container ----

kvp::IOleLink* KVROILINKCONTAINER::Link(std::uint32_t key) const {
  // Null for a foreign key, for a container without a site and for a site without a link. A
  // non-null answer therefore also proves m_site, which callers use without testing it again.
  return key == kSiteLink && m_site ? m_site->m_pOleLink : nullptr;
}

kvp::HRESULT KVROILINKCONTAINER::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  return m_site ? m_site->QueryInterface(iid, out) : kvp::E_NOINTERFACE;
}
// The container has no count of its own: a reference to it is a reference to the site, which keeps
// both alive together.
std::uint32_t KVROILINKCONTAINER::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROILINKCONTAINER::Release() { return m_site ? m_site->ComRelease() : 0; }

// The enumeration runs 0, 1, 0: the start value gives the one key, and that key or any other value
// ends it. The key is given even when the site holds no link; methods that go through Link then
// answer E_FAIL.
std::uint32_t KVROILINKCONTAINER::GetNextLink(std::uint32_t link) { return link == 0 ? kSiteLink : 0; }

kvp::HRESULT KVROILINKCONTAINER::SetLinkUpdateOptions(std::uint32_t link, std::uint32_t options) {
  kvp::IOleLink* l = Link(link);
  return l ? l->SetUpdateOptions(options) : kvp::E_FAIL;
}

kvp::HRESULT KVROILINKCONTAINER::GetLinkUpdateOptions(std::uint32_t link, std::uint32_t* options) {
  kvp::IOleLink* l = Link(link);
  return l ? l->GetUpdateOptions(options) : kvp::E_FAIL;
}

// The new source by its display name; validated, it must bind to an object.
kvp::HRESULT KVROILINKCONTAINER::SetLinkSource(std::uint32_t link, char16_t* displayName, std::uint32_t,
                                               std::uint32_t* eaten, std::int32_t validate) {
  kvp::IOleLink* l = Link(link);
  // Cleared before the first exit, so each failure reports 0 characters eaten.
  if (eaten) *eaten = 0;
  if (!l || !displayName) return kvp::E_FAIL;
  if (validate) {
    kvp::IBindCtx* context = nullptr;
    kvp::IMoniker* name = nullptr;
    std::uint32_t read = 0;
    kvp::HRESULT hr = kvp::ole::create_bind_ctx(0, &context);
    if (kvp::SUCCEEDED(hr)) hr = kvp::ole::mk_parse_display_name(context, displayName, &read, &name);
    void* bound = nullptr;
    // Parsing alone is not enough: the name must lead to an object that has IOleObject. The bound
    // object is only a probe and is released at once. The releases below run on success and
    // failure alike, each for what was actually obtained.
    if (kvp::SUCCEEDED(hr)) hr = name->BindToObject(context, nullptr, kvp::IID_IOleObject, &bound);
    if (bound) static_cast<kvp::IOleObject*>(bound)->Release();
    if (name) name->Release();
    if (context) context->Release();
    if (kvp::FAILED(hr)) return hr;
  }
  // Without validation the name reaches the link untested. On success the whole name counts as
  // eaten, whatever the parser read.
  const kvp::HRESULT hr = l->SetSourceDisplayName(displayName);
  if (kvp::SUCCEEDED(hr) && eaten) *eaten = static_cast<std::uint32_t>(std::u16string(displayName).size());
  return hr;
}

kvp::HRESULT KVROILINKCONTAINER::GetLinkSource(std::uint32_t link, char16_t** displayName,
                                               std::uint32_t* fileNameLength, char16_t** fullLinkType,
                                               char16_t** shortLinkType, std::int32_t* sourceAvailable,
                                               std::int32_t* selected) {
  // The strings are cleared first so that a caller can free them after any early failure.
  for (char16_t** out : {displayName, fullLinkType, shortLinkType})
    if (out) *out = nullptr;
  kvp::IOleLink* l = Link(link);
  if (!l || !m_site->m_pOleObject) return kvp::E_FAIL;
  char16_t* name = nullptr;
  if (kvp::FAILED(l->GetSourceDisplayName(&name)) || !name) return kvp::E_FAIL;
  // For "C:\a.xls!Sheet1!R1C1" the file length is 8. Without an exclamation mark find gives npos,
  // and the minimum turns that into the full length.
  const std::u16string text(name);
  // The file part ends where the first item begins.
  if (fileNameLength) *fileNameLength = static_cast<std::uint32_t>(std::min(text.find(u'!'), text.size()));
  // The caller takes over the string with displayName; when it did not ask for the name, the
  // string has to be freed here.
  if (displayName) *displayName = name;
  else kvp::com::co_task_mem_free(name);
  if (fullLinkType) m_site->m_pOleObject->GetUserType(kvp::USERCLASSTYPE_FULL, fullLinkType);
  if (shortLinkType) m_site->m_pOleObject->GetUserType(kvp::USERCLASSTYPE_SHORT, shortLinkType);
  kvp::IUnknown* source = nullptr;
  // The source counts as available only if the link is bound to a running object now; the
  // reference this yields is released below.
  if (sourceAvailable) *sourceAvailable = kvp::SUCCEEDED(l->GetBoundSource(&source)) && source ? 1 : 0;
  if (source) source->Release();
  if (selected) *selected = 0;
  return kvp::S_OK;
}

kvp::HRESULT KVROILINKCONTAINER::OpenLinkSource(std::uint32_t) {
  if (!m_site) return kvp::E_FAIL;
  KVROI_ActivateInfo request{};
  m_site->Activate(&request);
  return kvp::S_OK;
}

kvp::HRESULT KVROILINKCONTAINER::UpdateLink(std::uint32_t link, std::int32_t, std::int32_t) {
  if (!Link(link) || !m_site->m_pOleObject) return kvp::E_FAIL;
  // Only S_OK means up to date. S_FALSE and failures of the query both lead to an update.
  if (m_site->m_pOleObject->IsUpToDate() == kvp::S_OK) return kvp::S_OK;
  const kvp::HRESULT hr = m_site->m_pOleObject->Update();
  return kvp::FAILED(hr) ? hr : kvp::S_OK;
}

kvp::HRESULT KVROILINKCONTAINER::CancelLink(std::uint32_t link) {
  kvp::IOleLink* l = Link(link);
  // A null moniker with an empty class id takes the link's source away.
  return l ? l->SetSourceMoniker(nullptr, kvp::CLSID{}) : kvp::E_FAIL;
}

// ---- The site's operations ----

std::int32_t KVROICONTROL::UpdateLinksDialog() {
  if (!m_pOleObject || !m_pOleLink) return 0;
  kvp::HWND owner = nullptr;
  Window(&owner);
  const char16_t* caption = m_pContainerAppName ? m_pContainerAppName->TextOrEmpty() : u"";
  // A nonzero result ends the matter without a box; the box appears only when the update reports
  // zero.
  if (kvp::ole::ole_ui_update_links(&m_linkContainer, owner, caption, 1)) return 0;
  const std::intptr_t choice = usr::dialog_box_param(static_cast<kvp::HINSTANCE>(own_module()), kLinksInvalidDialog,
                                                     owner, links_invalid_proc, 0);
  // OK, Cancel and a box that could not be shown all stop here; only the links button goes on to
  // the edit dialog.
  if (choice != kLinksButton) return 0;
  kvp::ole::OLEUIEDITLINKS edit{};
  edit.cbStruct = kEditLinksSize;
  edit.dwFlags = kvp::ole::ELF_DISABLECANCELLINK;
  edit.hWndOwner = owner;
  edit.lpOleUILinkContainer = &m_linkContainer;
  kvp::ole::ole_ui_edit_links(&edit);
  return 0;
}

void KVROICONTROL::ApplyLinkUpdateOption() {
  // The link interface is fetched once and kept. An object that has none is no link, and the
  // site's link fields stay as they are.
  if (!m_pOleLink) m_pOleLink = query<kvp::IOleLink>(m_pOleObject, kvp::IID_IOleLink);
  if (!m_pOleLink) return;
  m_linkKind = 1;
  const std::uint32_t wanted = m_linkUpdateOptions ? kvp::OLEUPDATE_ONCALL : kvp::OLEUPDATE_ALWAYS;
  std::uint32_t current = 0;
  // The option is written only if it differs or cannot be read. A nonzero m_linkUpdateOptions asks
  // for updates on call, zero for automatic ones.
  if (kvp::FAILED(m_pOleLink->GetUpdateOptions(&current)) || current != wanted) m_pOleLink->SetUpdateOptions(wanted);
  // An automatic link is brought up to date right away, after its option is set; a link updated on
  // call waits for a request.
  if (wanted == kvp::OLEUPDATE_ALWAYS) UpdateLinksDialog();
}
