// The built-ins of the inkedit and inkpicture controls: each acts on the
// control's host through the shared library's wrapper.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/blob/kvblob.h"
#include "base/heap/kvheap.h"
#include "vm/builtins/controls/fncontrols.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/builtins/controls/fninkhost.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

using kvvm::ctl::Call;
namespace sf = kvvm::sysfunc;

namespace {

CKVInkEditHost* edit_host(Call& c) { return kvvm::ctl::ink_edit_host(c.record()); }
CKVInkPictureHost* picture_host(Call& c) { return kvvm::ctl::ink_picture_host(c.record()); }

// An ink edit operation without arguments: 1, -1 without a host.
template <typename Op>
std::int32_t edit_op(ob_this* s, Op op) {
  Call c(s);
  if (c.null()) return c.null_result();
  CKVInkEditHost* h = edit_host(c);
  if (!h) return c.integer_result(-1);
  op(*h);
  return c.integer_result(1);
}

// The picture format of the save functions (0, 2, 3, 4 pass; others JPEG),
// the persistence format (0 to 3, else 0) and compression (0 to 2, else 0).
CKVInkPicture::InkPictureFormat picture_format(std::int32_t v) {
  return v == 0 || v == 2 || v == 3 || v == 4 ? static_cast<CKVInkPicture::InkPictureFormat>(v) : CKVInkPicture::JPEG;
}
std::int32_t persistence(std::int32_t v) { return v >= 0 && v <= 3 ? v : 0; }
std::int32_t compression(std::int32_t v) { return v >= 0 && v <= 2 ? v : 0; }

std::int32_t one_or_minus(std::int32_t answer) { return answer ? 1 : -1; }

// A text of the host: a copy, "" without a host, null for a null receiver.
template <typename Host, typename Get>
std::int32_t host_text(ob_this* s, Host* (*find)(Call&), Get get) {
  Call c(s);
  if (c.null()) return c.null_result(OT_STRING);
  Host* h = find(c);
  const char16_t* text = h ? get(*h) : nullptr;
  return c.text_result(text ? std::u16string_view(text) : std::u16string_view());
}

// The blob-out forms: the variable must hold a non-null blob; the wrapper
// fills a new one, which the variable takes (a blob without data when the
// wrapper made none).
template <typename Save>
std::int32_t save_to_blob(Call& c, const sf::Variable& v, Save save) {
  if (c.null()) return c.null_result();
  if (!v.record || ot_is_null(v.record)) return c.null_result();
  CKVInkPictureHost* h = picture_host(c);
  if (!h || !sf::is_blob(v)) return c.integer_result(-1);
  shBinary* blob = nullptr;
  const std::int32_t answer = save(*h, &blob);
  sf::assign_bytes(c.session(), v,
                   blob ? std::string_view(reinterpret_cast<const char*>(shBinary_bytes(blob)), blob->count)
                        : std::string_view());
  if (blob) KvHeap_free(blob);
  return c.integer_result(one_or_minus(answer));
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- inkedit

std::int32_t fnInkEditClear(ob_this* s, std::uint32_t) {
  return edit_op(s, [](CKVInkEditHost& h) { h.Clear(); });
}
std::int32_t fnInkEditCopy(ob_this* s, std::uint32_t) {
  return edit_op(s, [](CKVInkEditHost& h) { h.Copy(); });
}
std::int32_t fnInkEditCut(ob_this* s, std::uint32_t) {
  return edit_op(s, [](CKVInkEditHost& h) { h.Cut(); });
}
std::int32_t fnInkEditPaste(ob_this* s, std::uint32_t) {
  return edit_op(s, [](CKVInkEditHost& h) { h.Paste(); });
}
std::int32_t fnInkEditRecognizeText(ob_this* s, std::uint32_t) {
  return edit_op(s, [](CKVInkEditHost& h) { h.Recognize(); });
}

std::int32_t fnInkEditPosition(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  CKVInkEditHost* h = edit_host(c);
  return c.integer_result(h ? h->get_SelStart() + 1 : -1);
}

std::int32_t fnInkEditReplaceText(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  if (c.null()) return c.null_result();
  CKVInkEditHost* h = edit_host(c);
  if (!h) return c.integer_result(-1);
  h->put_SelText(text);
  return c.integer_result(1);
}

std::int32_t fnInkEditSelectedLength(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  CKVInkEditHost* h = edit_host(c);
  return c.integer_result(h ? h->get_SelLength() : -1);
}

std::int32_t fnInkEditSelectedText(ob_this* s, std::uint32_t) {
  return host_text(s, edit_host, [](CKVInkEditHost& h) { return h.get_SelText(); });
}

std::int32_t fnInkEditSelectText(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::uint32_t start = c.ulong();
  std::uint32_t length = c.ulong();
  if (c.null()) return c.null_result(OT_LONG);
  CKVInkEditHost* h = edit_host(c);
  if (!h) return c.long_result(0);
  const char16_t* text = h->get_Text();
  const std::uint32_t n = text ? static_cast<std::uint32_t>(std::u16string_view(text).size()) : 0;
  if (start < 1 || start > n) {
    h->put_SelStart(0);
    h->put_SelLength(0);
    return c.long_result(0);
  }
  if (length > n - start + 1) length = n - start + 1;
  h->put_SelStart(static_cast<std::int32_t>(start - 1));
  h->put_SelLength(static_cast<std::int32_t>(length));
  return c.long_result(static_cast<std::int32_t>(length));
}

std::int32_t fnInkEditGetStatus(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  CKVInkEditHost* h = edit_host(c);
  const std::int32_t status = h ? h->get_Status() : 0;
  return c.integer_result(status >= 0 && status <= 2 ? status : 0);
}

// Completes with 0 when the receiver has a control record, else 1.
std::int32_t fnInkEditGetModified(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) {
    c.null_result(OT_BOOLEAN);
    return 1;
  }
  CTLDATA* r = c.record();
  CKVInkEditHost* h = edit_host(c);
  c.bool_result(h && h->GetModified() != 0);
  return r ? 0 : 1;
}

// Completes with 1 when the flag was applied, else 0; sets no return value.
std::int32_t fnInkEditSetModified(ob_this* s, std::uint32_t) {
  Call c(s);
  bool isNull = false;
  const std::int16_t flag = static_cast<std::int16_t>(sf::int_arg(s, &isNull));
  if (c.null() || isNull) return 0;
  CKVInkEditHost* h = edit_host(c);
  if (!h) return 0;
  h->SetModified(flag);
  return 1;
}

// ---------------------------------------------------------------- inkpicture

std::int32_t fnInkPictureLoadInk(ob_this* s, std::uint32_t) {
  Call c(s);
  CKVInkPictureHost* h = c.null() ? nullptr : picture_host(c);
  const char16_t* file = h ? c.text() : nullptr;
  if (c.null()) return c.null_result();
  return c.integer_result(h ? one_or_minus(h->LoadInk(file, 1)) : -1);
}

std::int32_t fnInkPictureLoadInkBlob(ob_this* s, std::uint32_t) {
  Call c(s);
  CKVInkPictureHost* h = c.null() ? nullptr : picture_host(c);
  bool isNull = false;
  const void* blob = h ? sf::blob_arg(s, &isNull) : nullptr;
  if (c.null() || isNull) return c.null_result();
  if (!h || !blob) return c.integer_result(-1);
  return c.integer_result(one_or_minus(h->LoadInk(const_cast<shBinary*>(static_cast<const shBinary*>(blob)), 1)));
}

std::int32_t fnInkPictureLoadPictureBlob(ob_this* s, std::uint32_t) {
  Call c(s);
  CKVInkPictureHost* h = c.null() ? nullptr : picture_host(c);
  bool isNull = false;
  const void* blob = h ? sf::blob_arg(s, &isNull) : nullptr;
  if (c.null() || isNull) return c.null_result();
  if (!h || !blob) return c.integer_result(-1);
  return c.integer_result(one_or_minus(h->LoadPicture(const_cast<shBinary*>(static_cast<const shBinary*>(blob)))));
}

std::int32_t fnInkPictureLoadPicture(ob_this* s, std::uint32_t) {
  Call c(s);
  CKVInkPictureHost* h = c.null() ? nullptr : picture_host(c);
  const char16_t* file = h ? c.text() : nullptr;
  if (c.null()) return c.null_result();
  return c.integer_result(h ? one_or_minus(h->LoadPicture(file)) : -1);
}

std::int32_t fnInkPictureSave(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const char16_t* file = c.text();
  const std::int32_t format = c.integer();
  const std::int32_t withInk = argc > 2 ? c.integer() : 1;
  if (c.null()) return c.null_result();
  CKVInkPictureHost* h = picture_host(c);
  if (!h) return c.integer_result(-1);
  return c.integer_result(one_or_minus(h->SavePicture(file, withInk, picture_format(format))));
}

std::int32_t fnInkPictureSaveBlob(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const sf::Variable v = c.variable();
  const std::int32_t format = c.integer();
  const std::int32_t withInk = argc > 2 ? c.integer() : 1;
  return save_to_blob(c, v, [&](CKVInkPictureHost& h, shBinary** blob) {
    return h.SavePicture(blob, withInk, picture_format(format));
  });
}

std::int32_t fnInkPictureSaveInk(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const char16_t* file = c.text();
  const std::int32_t format = argc > 1 ? persistence(c.integer()) : 0;
  const std::int32_t packing = argc > 2 ? compression(c.integer()) : 0;
  if (c.null()) return c.null_result();
  CKVInkPictureHost* h = picture_host(c);
  if (!h) return c.integer_result(-1);
  return c.integer_result(one_or_minus(h->SaveInk(file, format, packing)));
}

std::int32_t fnInkPictureSaveInkBlob(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const sf::Variable v = c.variable();
  const std::int32_t format = argc > 1 ? persistence(c.integer()) : 0;
  const std::int32_t packing = argc > 2 ? compression(c.integer()) : 0;
  return save_to_blob(c, v, [&](CKVInkPictureHost& h, shBinary** blob) { return h.SaveInk(blob, format, packing); });
}

std::int32_t fnInkPictureResetInk(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  CKVInkPictureHost* h = picture_host(c);
  if (!h) return c.integer_result(-1);
  h->ClearInk();
  return c.integer_result(1);
}

std::int32_t fnInkPictureResetPicture(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  CKVInkPictureHost* h = picture_host(c);
  if (!h) return c.integer_result(-1);
  return c.integer_result(one_or_minus(h->ClearPicture()));
}

std::int32_t fnInkPictureGetStatus(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  CKVInkPictureHost* h = picture_host(c);
  return c.integer_result(h && h->get_CollectingInk() ? 1 : 0);
}

std::int32_t fnInkPictureGetInkFilename(ob_this* s, std::uint32_t) {
  return host_text(s, picture_host, [](CKVInkPictureHost& h) { return h.get_InkFilename(); });
}

std::int32_t fnInkPictureGetPictureFilename(ob_this* s, std::uint32_t) {
  return host_text(s, picture_host, [](CKVInkPictureHost& h) { return h.get_PictureFilename(); });
}

}  // extern "C"
