// Instance services: columns and objects found by name, the owner's event
// masks.
#include <string>

#include "base/containers/shhash.h"
#include "base/memory/kvstg.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/util/rpgobvalues.h"
#include "engine/instance/rpinstance.h"

namespace {

// The longest name an instance knows; longer names are never found.
constexpr std::size_t kNameLimit = 390;
constexpr std::int16_t kFirstComputeNumber = 1001;

bool remember_compute(RPInstance* r, std::int16_t number, RPGob* object) {
  const std::int32_t index = number - kFirstComputeNumber;
  if (index < 0) return false;
  if (index >= r->computeCount) {
    const std::int32_t count = index + 1;
    auto* grown = static_cast<RPGob**>(kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPGob*) * count), r->pool));
    if (!grown) return false;
    for (std::int32_t i = 0; i < count; ++i) grown[i] = i < r->computeCount ? r->computeTable[i] : nullptr;
    if (r->computeTable) kvstg_fee(r->storage, r->computeTable);
    r->computeTable = grown;
    r->computeCount = count;
  }
  r->computeTable[index] = object;
  return true;
}

}  // namespace

std::int32_t RPRowpane::GetColumnNumber(const char16_t* name) {
  RPInstance* r = instance;
  if (!r || !name) return -5;
  std::u16string key(name);
  if (const std::size_t tab = key.find(u'\t'); tab != std::u16string::npos) key.resize(tab);
  if (key.empty() || key.size() > kNameLimit) return 0;
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  RPExprCompileContext* env = r->exprContext;
  if (env && env->columnHash) {
    if (auto* column = static_cast<RPExprColumnEntry*>(shhash_search(env->columnHash, key.c_str())))
      return column->number;
  }
  RPGob* object = FindObjectByName(key.c_str());
  RPObjectDef* d = object ? object->definition : nullptr;
  if (!d) return 0;
  if (d->kind == RP_GOB_COMPUTE) {
    const std::int16_t number = static_cast<RPComputeDef*>(d)->number;
    if (number < kFirstComputeNumber || !remember_compute(r, number, object)) return 0;
    return number;
  }
  return rpGobColumnNumber(d);
}

void RPRowpane::SetEventFlags(std::uint32_t first, std::uint32_t second) {
  if (!instance) return;
  instance->eventFlags[0] = first;
  instance->eventFlags[1] = second;
}
