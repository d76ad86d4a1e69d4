// The 8-bit form of the extension session.
#include "vm/ext/kvfacade.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "platform/text/text.h"

namespace kvvm::ext {

namespace {
// The interface types its text places as char16_t for both text modes, so only the pointer type
// changes here; the bytes behind it are 8-bit and must not be read as UTF-16.
const char* as_narrow(const char16_t* text) { return reinterpret_cast<const char*>(text); }
const char16_t* as_slot(const char* text) { return reinterpret_cast<const char16_t*>(text); }
}  // namespace

// Converts in two passes: the first, without a buffer, measures; the second fills a block with one
// more byte for the terminator. For a three-byte text n is 3, the block 4 bytes and out[3] the
// zero. A text that cannot be converted gives an empty string; null means null input or no memory.
char* narrow_copy(const char16_t* text) {
  if (!text) return nullptr;
  std::int64_t n = kvp::text::to_multibyte(text, nullptr, 0);
  if (n < 0) n = 0;
  auto* out = static_cast<char*>(KvHeap_malloc(static_cast<std::uint32_t>(n + 1)));
  if (!out) return nullptr;
  if (n > 0 && kvp::text::to_multibyte(text, out, static_cast<std::size_t>(n) + 1) < 0) n = 0;
  out[n] = 0;
  return out;
}

CKV_SessionFacade::Texts::~Texts() {
  for (char16_t* t : made_) kvstg_fee(context_->storage, t);
}

const char16_t* CKV_SessionFacade::Texts::pass(const char16_t* narrow) {
  if (!narrow) return nullptr;
  const char* text = as_narrow(narrow);
  const std::size_t bytes = std::strlen(text);
  // Room is taken for one unit per input byte plus the terminator, whatever the character lengths:
  // 5 bytes of text take a block of 12.
  auto* wide = static_cast<char16_t*>(kvstg_alc(context_->storage, static_cast<std::uint32_t>((bytes + 1) * 2), nullptr));
  if (!wide) return nullptr;
  std::size_t failedAt = 0;
  kvp::text::from_multibyte(text, bytes, wide, bytes + 1, &failedAt);
  made_.push_back(wide);
  return wide;
}

// The UTF-16 source is left alone here, unlike in handed; the session takes over the 8-bit copy,
// so the caller does not free it.
const char16_t* CKV_SessionFacade::kept(const char16_t* wide) {
  char* copy = narrow_copy(wide);
  if (copy) s_->keep_narrow(copy);
  return as_slot(copy);
}

const char16_t* CKV_SessionFacade::handed(const char16_t* wide) {
  char* copy = narrow_copy(wide);
  // The UTF-16 text is freed even when its copy failed, which is why this stands before the null
  // check.
  if (wide) kvstg_fee(s_->context()->storage, const_cast<char16_t*>(wide));
  if (!copy) return nullptr;
  // Handed over in the context's pool, as the session's own texts are, so
  // that the release operations free it.
  const std::size_t n = std::strlen(copy) + 1;
  auto* block = static_cast<char*>(kvstg_alc(s_->context()->storage, static_cast<std::uint32_t>(n), nullptr));
  if (block) std::memcpy(block, copy, n);
  KvHeap_free(copy);
  return as_slot(block);
}

const char16_t* CKV_SessionFacade::GetClassName(KVClass cls) { return kept(s_->GetClassName(cls)); }
const char16_t* CKV_SessionFacade::GetFieldName(KVClass cls, std::uint16_t field) {
  return kept(s_->GetFieldName(cls, field));
}
const char16_t* CKV_SessionFacade::GetString(KVString handle) { return kept(s_->GetString(handle)); }
const char16_t* CKV_SessionFacade::GetEnumItemName(const char16_t* enumeration, std::int32_t value) {
  // Must outlive the whole return expression: the converted enumeration name is freed only after
  // kept has made its copy.
  Texts texts(s_->context());
  return kept(s_->GetEnumItemName(texts.pass(enumeration), value));
}
const char16_t* CKV_SessionFacade::DateToString(const SHTime* record) { return handed(s_->DateToString(record)); }
const char16_t* CKV_SessionFacade::TimeToString(const SHTime* record) { return handed(s_->TimeToString(record)); }
const char16_t* CKV_SessionFacade::DateTimeToString(const SHTime* record) {
  return handed(s_->DateTimeToString(record));
}
const char16_t* CKV_SessionFacade::DecimalToString(const SHDEC* record) { return handed(s_->DecimalToString(record)); }

void CKV_SessionFacade::Reserved280(std::int32_t) {
  // The UTF-16 form's slot takes a 32-bit word that cannot carry a text
  // here: kept texts are freed with the session.
}

std::int32_t CKV_SessionFacade::SetByteArrayItemWithInfo(KVArray array, const std::int32_t* index,
                                                         std::uint8_t value, const KVArrayInfo*) {
  return SetByteArrayItem(array, index, value);
}

CKV_SessionFacade* facade_of(ob_this* context) {
  if (!context) return nullptr;
  // A context keeps one facade: later calls return it before the session is looked up, and leave
  // the session's text mode as it is.
  if (auto* f = static_cast<CKV_SessionFacade*>(context->nativeExtFacade)) return f;
  CKV_Session* s = kvext_session_of(context);
  if (!s) return nullptr;
  auto* f = new CKV_SessionFacade(s);
  context->nativeExtFacade = f;
  s->set_text_is_wide(false);
  return f;
}

IKV_Session* session_for(CKV_Session* session, bool wide) {
  if (!session || wide) return session;
  // A session being destroyed makes no new 8-bit form.
  if (session->ending() && !session->context()->nativeExtFacade) return session;
  // Also reached while the session is ending if the facade already exists, so its users keep the
  // same object to the end.
  return facade_of(session->context());
}

}  // namespace kvvm::ext
