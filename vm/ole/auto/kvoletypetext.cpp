// The script type names of type descriptions, as declarations and lists of
// members show them.
#include <string>
#include <vector>

#include "platform/ole/ole.h"
#include "vm/ole/auto/kvoleconv.h"

namespace kvvm::ole {
namespace {

using namespace kvp;

// The empty results matter to base_text, which shows a pointer to such a type as "Pointer". VT_PTR
// and VT_USERDEFINED don't reach this table, because base_text resolves them first.
const char16_t* base_name(VARTYPE vt) {
  switch (vt) {
    case 0: return u"Empty";
    case 1:
    case 12: return u"any";
    case 2:
    case 22: return u"int";
    case 3:
    case 10: return u"long";
    case 4: return u"real";
    case 5: return u"double";
    case 6: return u"currency";
    case 7: return u"datetime";
    case 8: return u"string";
    case 9: return u"OleObject";
    case 11: return u"boolean";
    case 16:
    case 17: return u"byte";
    case 18:
    case 23: return u"unsigned char";
    case 19: return u"unsigned long";
    case 20: return u"signed 64 bit integer";
    case 21: return u"unsigned 64 bit integer";
    case 25: return u"HRESULT";
    case 30: return u"LPSTR";
    case 31: return u"LPWSTR";
    case 64: return u"filetime";
    case 65: return u"blob";
    case 72: return u"ClSID";
    case 24:
    case 27:
    case 28: return u"";
    default: return vt >= 66 && vt <= 71 ? u"" : u"IUnknown";
  }
}

// The names of an enumeration type's items, in declaration order.
void enumerator_names(ITypeInfo* info, const TYPEATTR& attr, std::vector<std::u16string>* out) {
  for (std::uint32_t i = 0; i < attr.cVars; ++i) {
    VARDESC* v = nullptr;
    // An item that can't be read still adds an empty string, so each variable adds one entry and
    // positions keep matching the declaration order.
    if (FAILED(info->GetVarDesc(i, &v)) || !v) {
      out->emplace_back();
      continue;
    }
    BSTR name = nullptr;
    std::uint32_t got = 0;
    if (SUCCEEDED(info->GetNames(v->memid, &name, 1, &got)) && got && name) {
      out->emplace_back(name, kvp::ole::sys_string_len(name));
      kvp::ole::sys_free_string(name);
    } else {
      out->emplace_back();
    }
    info->ReleaseVarDesc(v);
  }
}

// Follows pointers and aliases down to a named type. A reference to another type only has meaning
// within the ITypeInfo that holds it, so an alias is continued with ref as the new owner.
std::u16string base_text(ITypeInfo* owner, const TYPEDESC& t, std::vector<std::u16string>* enums, int depth) {
  // The mask drops the VT_ARRAY and VT_BYREF bits, which TypeDescText reads from the full value:
  // 0x2003 becomes 3, "long".
  const VARTYPE vt = static_cast<VARTYPE>(t.vt & 0xFFF);
  // Pointer and alias steps each add one, so a chain that refers back to itself ends here.
  if (depth > 8) return u"IUnknown";
  if (vt == VT_PTR) {
    if (!t.lptdesc) return u"Pointer";
    const std::u16string inner = base_text(owner, *t.lptdesc, enums, depth + 1);
    if (inner == u"byte") return u"string";
    // Void has an empty name, so this test has to come before the fallback to "Pointer".
    if ((t.lptdesc->vt & 0xFFF) == VT_VOID) return u"long";
    return inner.empty() ? u"Pointer" : inner;
  }
  if (vt == VT_USERDEFINED) {
    ITypeInfo* ref = nullptr;
    if (!owner || FAILED(owner->GetRefTypeInfo(t.hreftype, &ref)) || !ref) return u"UserDefined";
    TYPEATTR* attr = nullptr;
    std::u16string text = u"UserDefined";
    if (SUCCEEDED(ref->GetTypeAttr(&attr)) && attr) {
      switch (attr->typekind) {
        case TKIND_ENUM:
          text = u"int";
          if (enums) enumerator_names(ref, *attr, enums);
          break;
        case TKIND_RECORD:
        case TKIND_INTERFACE:
        case TKIND_DISPATCH:
        case TKIND_COCLASS: text = u"OleObject"; break;
        case TKIND_ALIAS: text = base_text(ref, attr->tdescAlias, enums, depth + 1); break;
        default: break;
      }
      // The attributes belong to ref and must be given back before ref is released.
      ref->ReleaseTypeAttr(attr);
    }
    ref->Release();
    return text;
  }
  return base_name(vt);
}

}  // namespace

std::u16string TypeDescText(ITypeInfo* owner, const TYPEDESC& type, std::uint16_t flags,
                            std::vector<std::u16string>* enumNames) {
  std::u16string text;
  // The by-reference bit counts only when there are no parameter flags: 0x4003 with flags 0 gives
  // "REF long", but with PARAMFLAG_FIN just "long".
  if ((flags & PARAMFLAG_FOUT) || (flags == 0 && (type.vt & VT_BYREF))) text = u"REF ";
  text += base_text(owner, type, enumNames, 0);
  if (type.vt & VT_ARRAY) text += u"[]";
  return text;
}

}  // namespace kvvm::ole
