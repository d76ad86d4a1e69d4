// The OLE controls' built-ins over the data and names of the site's object.
#include "vm/ole/ctl/kvroisys.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/com/runtime.h"
#include "vm/ole/ctl/fnolectl.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/ottools.h"

namespace {

using namespace kvvm::sysfunc;

constexpr std::uint32_t kUnicodeText = 13;

KVROICONTROL* site_of(ob_this* s) {
  auto* control = static_cast<OB_OBJECT*>(s->currentInstance);
  return control ? FN_OleGetSite(s, control) : nullptr;
}

// The format argument: a number, or a name registered as a clipboard
// format; a null or empty name is CF_UNICODETEXT. False when there is no
// argument or it is of another type.
bool format_arg(ob_this* s, std::uint32_t* out) {
  bool isNull = false;
  const OT_DATA_NODE* r = any_arg(s, &isNull);
  if (!r) return false;
  if (r->type == OT_STRING) {
    const char16_t* name = isNull ? nullptr : text_of(s, r);
    *out = name && name[0] ? kvp::clip::register_clipboard_format(name) : kUnicodeText;
    return *out != 0;
  }
  if (isNull) return false;
  const auto word = static_cast<std::uint32_t>(r->value);
  switch (r->type) {
    case OT_INTEGER: *out = static_cast<std::uint32_t>(static_cast<std::int16_t>(word)); return true;
    case OT_UINT: *out = word & 0xFFFF; return true;
    case OT_BYTE: *out = word & 0xFF; return true;
    case OT_LONG:
    case OT_ULONG: *out = word; return true;
    default: return false;
  }
}

// getdata and setdata: the site and the format, then the operation on the
// rest of the arguments (0 when one is missing, else its integer value).
template <typename Op>
std::int32_t with_format(ob_this* s, std::uint32_t argCount, Op op) {
  KVROICONTROL* site = site_of(s);
  std::uint32_t format = 0;
  if (argCount < 2 || !site || !format_arg(s, &format)) return 0;
  const std::optional<std::int32_t> result = op(site, format);
  return result ? int_result(s, *result) : 0;
}

// The variable that takes the data read, which stays as it was on failure.
template <typename Read>
std::int32_t get_data(ob_this* s, std::uint32_t argCount, Read read) {
  return with_format(s, argCount, [&](KVROICONTROL* site, std::uint32_t format) -> std::optional<std::int32_t> {
    const Variable v = variable_arg(s);
    if (!v.arg) return std::nullopt;
    return read(site, format, v) ? 0 : -1;
  });
}

}  // namespace

std::int32_t kvvm::ole::return_site_property(ob_this* s, KVROICONTROL* site, SiteProperty which) {
  if (!site) return 0;
  switch (which) {
    case SiteProperty::ClassLongName:
    case SiteProperty::ClassShortName: {
      char16_t text[260] = {};
      if (site->ClassName(which == SiteProperty::ClassLongName, text, 259) != 0) return 0;
      return return_text(s, view(text)) ? 1 : 0;
    }
    case SiteProperty::LinkItem: return return_text(s, site->LinkItem()) ? 1 : 0;
    case SiteProperty::DocFileName: return return_text(s, site->GetDocFileName()) ? 1 : 0;
    case SiteProperty::ObjectData: {
      KVROI_BinaryInfo data{};
      if (KVROI_ControlGetBinary(site, &data) != 0) return 0;
      const bool returned = return_blob(s, data.data, data.count);
      KVROI_ControlFreeBinary(site, &data);
      return returned ? 1 : 0;
    }
  }
  return 0;
}

using kvvm::ole::return_site_property;
using kvvm::ole::SiteProperty;

extern "C" {

std::int32_t KVROI_ControlsysGetClassLongName(ob_this* s, std::uint32_t) {
  return return_site_property(s, site_of(s), SiteProperty::ClassLongName);
}
std::int32_t KVROI_ControlsysGetClassShortName(ob_this* s, std::uint32_t) {
  return return_site_property(s, site_of(s), SiteProperty::ClassShortName);
}

std::int32_t KVROI_ControlsysGetDataString(ob_this* s, std::uint32_t argCount) {
  return get_data(s, argCount, [s](KVROICONTROL* site, std::uint32_t format, const Variable& v) {
    std::u16string text;
    return site->GetDataString(format, &text) == 0 && assign_text(s, v, text);
  });
}

std::int32_t KVROI_ControlsysGetDataBinary(ob_this* s, std::uint32_t argCount) {
  return get_data(s, argCount, [s](KVROICONTROL* site, std::uint32_t format, const Variable& v) {
    std::vector<std::uint8_t> bytes;
    return site->GetDataBinary(format, &bytes) == 0 &&
           assign_bytes(s, v, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
}

std::int32_t KVROI_ControlsysSetDataString(ob_this* s, std::uint32_t argCount) {
  return with_format(s, argCount, [s](KVROICONTROL* site, std::uint32_t format) -> std::optional<std::int32_t> {
    bool isNull = false;
    const char16_t* text = string_arg(s, &isNull);
    if (isNull || !text) return std::nullopt;
    return site->SetDataString(format, view(text)) == 0 ? 0 : -1;
  });
}

std::int32_t KVROI_ControlsysSetDataBinary(ob_this* s, std::uint32_t argCount) {
  return with_format(s, argCount, [s](KVROICONTROL* site, std::uint32_t format) -> std::optional<std::int32_t> {
    bool isNull = false;
    const void* blob = blob_arg(s, &isNull);
    if (isNull || !blob) return std::nullopt;
    return site->SetDataBinary(format, ot_blob_bytes(blob), ot_blob_size(blob)) == 0 ? 0 : -1;
  });
}

std::int32_t KVROI_ControlsysGetNativePointer(ob_this* s, std::uint32_t argCount) {
  KVROICONTROL* site = site_of(s);
  const Variable v = site && argCount >= 1 ? variable_arg(s) : Variable{};
  if (!v.arg) return 0;
  kvp::IUnknown* unknown = nullptr;
  if (site->GetIUnknown(&unknown) != 0 || !unknown) return int_result(s, -1);
  // Scripts keep the pointer as a 32-bit number: a token holding the reference.
  const std::uint32_t token = kvp::com::token_of(unknown);
  unknown->Release();
  return int_result(s, assign_ulong(s, v, token) ? 0 : -1);
}

std::int32_t KVROI_ControlsysReleaseNativePointer(ob_this* s, std::uint32_t argCount) {
  KVROICONTROL* site = site_of(s);
  const Variable v = site && argCount >= 1 ? variable_arg(s) : Variable{};
  if (!v.arg) return 0;
  const std::uint32_t token = v.record && !ot_is_null(v.record) ? ot_get_ulong_value(s, v.record) : 0;
  if (!token || !kvp::com::release_token(token)) return int_result(s, -1);
  assign_ulong(s, v, 0);
  return int_result(s, 0);
}

std::int32_t KVROI_ControlsysGetLinkItem(ob_this* s, std::uint32_t) {
  return return_site_property(s, site_of(s), SiteProperty::LinkItem);
}

std::int32_t KVROI_ControlsysGetDocFileName(ob_this* s, std::uint32_t) {
  return return_site_property(s, site_of(s), SiteProperty::DocFileName);
}

std::int32_t KVROI_ControlsysGetObjectData(ob_this* s, std::uint32_t) {
  return return_site_property(s, site_of(s), SiteProperty::ObjectData);
}

std::int32_t KVROI_ControlsysSetObjectData(ob_this* s, std::uint32_t argCount) {
  KVROICONTROL* site = site_of(s);
  if (!site || argCount < 1) return 0;
  bool isNull = false;
  const void* blob = blob_arg(s, &isNull);
  if (isNull || !blob) return 0;
  return KVROI_ControlSetBinary(site, blob) == 0 ? 1 : 0;
}

std::int32_t KVROI_ControlsysUpdateLinksDialog(ob_this* s, std::uint32_t) {
  KVROICONTROL* site = site_of(s);
  if (!site) return 0;
  const std::int32_t status = site->UpdateLinksDialog();
  return int_result(s, status == 0 ? 0 : status == kvvm::ole::kNoObject ? -1 : -9);
}

}  // extern "C"
