// Method and field descriptions of a script class for component calls.
#include "vm/interp/rtcallinfo.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::rt {
namespace {

// The copy ends in a zero and belongs to the caller, who releases it with delete[]. Empty text
// still gives a one-character array, so null means only that memory ran out.
char16_t* copy_text(std::u16string_view t) {
  auto* c = new (std::nothrow) char16_t[t.size() + 1];
  if (!c) return nullptr;
  std::memcpy(c, t.data(), t.size() * sizeof(char16_t));
  c[t.size()] = 0;
  return c;
}

// Takes a half-built description too: deleting a null name or argument array does nothing, which
// the failure path of GetMethodDescription relies on.
void free_method(OB_METHOD_DESCRIPTION* d) {
  if (!d) return;
  delete[] d->name;
  delete[] d->args;
  delete d;
}

// The class reference a class-typed record carries: the class entry.
std::uintptr_t class_reference(ob_this* s, std::uint16_t groupId, std::uint16_t type) {
  OB_GROUP_DATA* g = ob_group_data(s, groupId);
  return g ? ot_word(ob_get_class_entry(s, &g, type)) : 0;
}

}  // namespace

std::u16string decode_signature(std::u16string_view in) {
  // A trailing "__N" (a number) is not part of the signature.
  std::u16string_view body = in;
  const std::size_t last = in.rfind(u"__");
  // A "__" at the very end has no digits after it and stays in the body, since it may close a
  // bracket: "_A8__" gives "[8]".
  if (last != std::u16string_view::npos && last + 2 < in.size()) {
    bool digits = true;
    for (std::size_t i = last + 2; i < in.size(); ++i) digits &= in[i] >= u'0' && in[i] <= u'9';
    if (digits) body = in.substr(0, last);
  }
  enum class Mode { Normal, Class, Bracket } mode = Mode::Normal;
  std::u16string out;
  for (std::size_t i = 0; i < body.size();) {
    const bool pair = body.compare(i, 2, u"__") == 0;
    switch (mode) {
      case Mode::Normal:
        if (body[i] == u'C') {
          mode = Mode::Class;
          out += u'C';
          ++i;
        } else if (body[i] == u'_') {
          // The underscore and the character after it open the bracket.
          mode = Mode::Bracket;
          out += u'[';
          // This may step past the end when the underscore is the last character; the loop
          // condition then ends the walk.
          i += 2;
        } else {
          out += body[i++];
        }
        break;
      case Mode::Class:
        // Only "__C" ends a class name. Other underscores are copied as part of the name, so
        // "Cn_a__CI" gives "Cn_a.I".
        if (body.compare(i, 3, u"__C") == 0) {
          out += u'.';
          mode = Mode::Normal;
          i += 3;
        } else {
          out += body[i++];
        }
        break;
      case Mode::Bracket:
        if (pair) {
          out += u']';
          mode = Mode::Normal;
          i += 2;
        } else {
          out += body[i++];
        }
        break;
    }
  }
  return out;
}

}  // namespace kvvm::rt

OBClassCallInfo::OBClassCallInfo() = default;
OBClassCallInfo::OBClassCallInfo(std::uint32_t classHandle, std::uint32_t owner)
    : classHandle_(classHandle), owner_(owner) {}

OBClassCallInfo::~OBClassCallInfo() {
  if (methods_) {
    // The map owns its descriptions, one for each text asked for, so they are freed before the map
    // itself.
    for (auto& m : *methods_) kvvm::rt::free_method(m.second);
    delete methods_;
  }
  // Field descriptions are owned by the array. The map only points into it, so nothing is freed
  // through the map.
  for (std::uint32_t i = 0; fieldArray_ && i < fieldCount_; ++i) {
    delete[] fieldArray_[i].name;
    delete fieldArray_[i].value;
  }
  delete fields_;
  delete[] fieldArray_;
  for (std::uint32_t i = 0; pairs_ && i < pairCount_; ++i) {
    // The pairs are released with free, unlike the rest of the object, so whatever fills them must
    // allocate with malloc or its kin.
    std::free(pairs_[i].name);
    std::free(pairs_[i].value);
  }
  std::free(pairs_);
}

kvp::HRESULT OBClassCallInfo::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown) {
    *out = static_cast<kvp::IUnknown*>(this);
    AddRef();
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

// The count starts at 0, not 1, so a creator must call AddRef before the first Release; without
// that the decrement would wrap around and the object would not be deleted.
std::uint32_t OBClassCallInfo::AddRef() { return ++refs_; }

std::uint32_t OBClassCallInfo::Release() {
  // The decremented value is kept in a local because the members are gone after the delete, and
  // because another thread may change the count in between.
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Descriptions are kept under the exact text asked for, so "f_go" and "f_go__IS" are two entries.
// The caller gets a borrowed pointer that stays good until the object is deleted and must not free
// it.
kvp::HRESULT OBClassCallInfo::GetMethodDescription(const char16_t* name, OB_SESSION_PROVIDER* sessions,
                                                   OB_OBJECT* instance, OB_METHOD_DESCRIPTION** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!name || !sessions || !instance) return kvp::E_FAIL;
  ob_this* s = sessions->session();
  if (!s) return kvp::E_FAIL;
  const std::u16string asked(name);
  if (methods_) {
    auto hit = methods_->find(asked);
    if (hit != methods_->end()) {
      *out = hit->second;
      return kvp::S_OK;
    }
  } else {
    std::uint16_t size = 0, functions = 0, events = 0;
    const RT_CALL_TARGET target{classHandle_, instance, 0, 0};
    rtRoutineCount(s, target, &size, &functions, &events);
    routineCount_ = size;
    // The routine count only sizes the table in advance; more entries than that still fit, since
    // the map grows.
    methods_ = new (std::nothrow) std::unordered_map<std::u16string, OB_METHOD_DESCRIPTION*>(routineCount_);
    if (!methods_) return kvp::E_OUTOFMEMORY;
  }
  OB_RUNTIME_CLASS* rc = nullptr;
  if (instance->getClassRef(&rc) < 0 || !rc || !rc->group) return kvp::E_FAIL;

  // The routine: by name and decoded signature, or by name alone.
  std::uint16_t vt = 0xFFFF;
  OB_GROUP_DATA* declaring = nullptr;
  OB_PROTO_ELEMENT* element = nullptr;
  std::int32_t found;
  // The first "__" separates the name, because the signature may hold more of them: "f_go__IS"
  // splits into "f_go" and "IS".
  const std::size_t split = asked.find(u"__");
  if (split != std::u16string::npos) {
    const std::u16string routine = asked.substr(0, split);
    const std::u16string signature = kvvm::rt::decode_signature(std::u16string_view(asked).substr(split + 2));
    std::int32_t status = 0;
    found = ob_method_srch_by_signature(s, rc->group, rc->classWord, routine.c_str(), signature.c_str(), &vt,
                                        &declaring, &element, &status, 0);
  } else {
    found = ob_method_srch_by_name(s, instance, name, &declaring, &element, 0);
    if (found >= 0) {
      std::uint32_t matches = 0;
      // The search above supplies the result code and the declaring group; this second lookup
      // supplies the routine number that the prototype is read with.
      if (ob_lookup_routine_by_name(s, instance, name, &vt, &matches, nullptr, nullptr, nullptr, nullptr) < 0)
        return kvp::E_FAIL;
    }
  }
  if (found < 0) return found;

  kvvm::rt::Prototype proto;
  kvvm::rt::RoutineEntry entry;
  const std::uint16_t gid = rc->group->groupId;
  if (!kvvm::rt::call_seams().prototype(s, gid, rc->classWord, vt, &proto) ||
      !kvvm::rt::call_seams().routine_entry(s, gid, rc->classWord, vt, &entry))
    return kvp::E_FAIL;
  // A variable argument list has no fixed number of records to describe. Nothing is stored, so
  // asking again repeats the search.
  if (proto.varArgs) return kvp::E_FAIL;
  auto* d = new (std::nothrow) OB_METHOD_DESCRIPTION{};
  if (!d) return kvp::E_OUTOFMEMORY;
  d->name = kvvm::rt::copy_text(asked);
  d->routine = vt;
  d->argCount = static_cast<std::uint32_t>(proto.params.size());
  d->returnType = entry.returnType;
  // The records start zeroed. A method without parameters has null args, which is why the check
  // below counts null as a failure only when argCount is not 0.
  d->args = d->argCount ? new (std::nothrow) OT_DATA_NODE[d->argCount]{} : nullptr;
  if (!d->name || (d->argCount && !d->args)) {
    kvvm::rt::free_method(d);
    return kvp::E_OUTOFMEMORY;
  }
  for (std::uint32_t i = 0; i < d->argCount; ++i) {
    const kvvm::rt::Parameter& p = proto.params[i];
    std::uint16_t style = p.array ? OT_STYLE_ARRAY : 0;
    style |= p.pass == 1 ? OT_STYLE_REFPKT : p.pass == 3 ? OT_STYLE_READONLY : 0;
    OT_DATA_NODE& a = d->args[i];
    a.type = p.type;
    if (!ot_is_simple(p.type)) {
      // A class: owned storage, with what kind of class it is.
      OB_GROUP_DATA* g = ob_group_data(s, p.groupId);
      // The indirection works on copies of the group and class word, so p.groupId and p.type are
      // still the original ones for the class reference below.
      std::uint16_t w = p.type;
      const OB_TYPE_DESCRIPTOR* td = g && ob_class_indirect(s, &g, &w) ? kvvm::ob::type_descriptor(g, w) : nullptr;
      std::uint16_t kind = 0;
      if (g && ob_is_type_enum(s, g, w)) {
        kind = 1;
      } else if (td && td->slot && (td->slot->word & OB_SLOT_AUTOINSTANTIATE)) {
        kind = 2;
      }
      // The kind sits one bit up in the style: 1, an enumeration, adds 2, and 2, an
      // autoinstantiated class, adds 4. An enumeration keeps value 0 and carries no class
      // reference.
      style |= static_cast<std::uint16_t>(OT_STORE_POINTER | (kind << 1));
      if (kind != 1) a.value = kvvm::rt::class_reference(s, p.groupId, p.type);
    }
    a.style = style;
  }
  (*methods_)[asked] = d;
  *out = d;
  return found;
}

// The first successful call builds the table for all fields, and later calls only look names up in
// it. The instance of that first call decides the class, so every later instance must be of the
// same class.
kvp::HRESULT OBClassCallInfo::GetFieldDescription(const char16_t* name, OB_SESSION_PROVIDER* sessions,
                                                  OB_OBJECT* instance, OB_FIELD_DESCRIPTION** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!name || !sessions || !instance) return kvp::E_FAIL;
  ob_this* s = sessions->session();
  if (!s) return kvp::E_FAIL;
  if (!fields_) {
    OB_RUNTIME_CLASS* rc = nullptr;
    if (instance->getClassRef(&rc) < 0 || !rc || !rc->group) return kvp::E_FAIL;
    std::uint32_t count = 0;
    std::int32_t status = 0;
    OB_FIELD_INFO* info = ob_get_type_field_info(s, rc->group, rc->classWord, &count, &status, 0);
    if (!info || !count) {
      if (info) ob_free_type_field_info(s, info);
      return kvp::E_FAIL;
    }
    fields_ = new (std::nothrow) std::unordered_map<std::u16string, OB_FIELD_DESCRIPTION*>(count);
    fieldArray_ = new (std::nothrow) OB_FIELD_DESCRIPTION[count]{};
    if (!fields_ || !fieldArray_) {
      delete fields_;
      fields_ = nullptr;
      ob_free_type_field_info(s, info);
      return kvp::E_OUTOFMEMORY;
    }
    fieldCount_ = count;
    for (std::uint32_t i = 0; i < count; ++i) {
      OB_FIELD_DESCRIPTION& f = fieldArray_[i];
      f.name = kvvm::rt::copy_text(info[i].name ? info[i].name : u"");
      f.one = 1;
      f.index = static_cast<std::uint16_t>(i);
      f.value = new (std::nothrow) OT_DATA_NODE(info[i].value);
      if (f.value && ot_is_array(f.value) && !ot_is_simple(f.value->type))
        f.value->value = kvvm::rt::class_reference(s, info[i].groupId, f.value->type);
      // The map points into the array, which is never resized, so the pointers hold. With
      // duplicate names the first field wins; a later one stays in the array but cannot be found
      // by name.
      if (f.name) fields_->emplace(f.name, &f);
    }
    ob_free_type_field_info(s, info);
  }
  // The name must match character for character; no case folding is done here.
  auto hit = fields_->find(name);
  if (hit == fields_->end()) return kvp::E_FAIL;
  *out = hit->second;
  return kvp::S_OK;
}
