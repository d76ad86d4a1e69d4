// The links dialogs, headless: the update dialog does its work without a
// progress window, the edit dialog is answered by the installed responder.
#include <mutex>

#include "platform/com/runtime.h"
#include "platform/ole/olelink.h"

namespace kvp::ole {
namespace {

// The size of the edit dialog's record as callers of the 32-bit layout give it.
constexpr std::uint32_t kEditLinksSize32 = 40;

std::mutex g_lock;
EditLinksResponder& edit_responder() {
  static auto* r = new EditLinksResponder;
  return *r;
}
std::vector<LinksDialogRecord>& dialog_log() {
  static auto* log = new std::vector<LinksDialogRecord>;
  return *log;
}

void log_record(const LinksDialogRecord& record) {
  std::lock_guard hold(g_lock);
  dialog_log().push_back(record);
}

std::u16string display_name(IOleUILinkContainer* container, std::uint32_t link) {
  char16_t *name = nullptr, *full = nullptr, *shortType = nullptr;
  std::uint32_t fileLength = 0;
  std::int32_t available = 0, selected = 0;
  std::u16string text;
  if (SUCCEEDED(container->GetLinkSource(link, &name, &fileLength, &full, &shortType, &available, &selected)) && name)
    text = name;
  for (char16_t* t : {name, full, shortType}) com::co_task_mem_free(t);
  return text;
}

}  // namespace

bool ole_ui_update_links(IOleUILinkContainer* container, HWND owner, const char16_t* caption, std::int32_t count) {
  LinksDialogRecord record;
  record.owner = owner;
  record.caption = caption ? caption : u"";
  record.count = count;
  if (!container) {
    log_record(record);
    return false;
  }
  for (std::uint32_t link = container->GetNextLink(0); link; link = container->GetNextLink(link)) {
    std::uint32_t options = 0;
    if (FAILED(container->GetLinkUpdateOptions(link, &options)) || options != OLEUPDATE_ALWAYS) continue;
    if (FAILED(container->UpdateLink(link, 1, 0))) ++record.failed;
  }
  log_record(record);
  return record.failed == 0;
}

std::uint32_t ole_ui_edit_links(OLEUIEDITLINKS* request) {
  if (!request) return OLEUI_ERR_STRUCTURENULL;
  if (request->cbStruct != sizeof(OLEUIEDITLINKS) && request->cbStruct != kEditLinksSize32)
    return OLEUI_ERR_STRUCTUREINVALID;
  IOleUILinkContainer* container = request->lpOleUILinkContainer;
  if (!container) return OLEUI_ELERR_LINKCNTRNULL;
  LinksDialogRecord record;
  record.editLinks = true;
  record.owner = request->hWndOwner;
  record.caption = request->lpszCaption ? request->lpszCaption : u"";
  record.flags = request->dwFlags;
  for (std::uint32_t link = container->GetNextLink(0); link; link = container->GetNextLink(link))
    record.links.push_back(display_name(container, link));
  record.count = static_cast<std::int32_t>(record.links.size());
  EditLinksResponder responder;
  {
    std::lock_guard hold(g_lock);
    dialog_log().push_back(record);
    responder = edit_responder();
  }
  return responder && responder(record, container) ? OLEUI_OK : OLEUI_CANCEL;
}

EditLinksResponder set_edit_links_responder(EditLinksResponder responder) {
  std::lock_guard hold(g_lock);
  EditLinksResponder old = std::move(edit_responder());
  edit_responder() = std::move(responder);
  return old;
}

std::vector<LinksDialogRecord> links_dialog_log() {
  std::lock_guard hold(g_lock);
  return dialog_log();
}

void clear_links_dialog_log() {
  std::lock_guard hold(g_lock);
  dialog_log().clear();
}

}  // namespace kvp::ole
