// Script-function calls in expressions: through the virtual machine, or
// through the host's callback in the build without it.
#include <cstring>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/expr/rpevalimpl.h"

using namespace rpeval;

namespace {

// The arguments of a call as script values: type codes and value blocks of
// the instance's pool (none passes null), released by the holder.
class Arguments {
 public:
  Arguments(const RPExprCallNode* call, const RPExprContext* f) : f_(f) {
    RPInstance* r = f->instance;
    for (std::uint16_t i = 0; i < call->count; ++i) {
      const RPExprNode* a = call->arguments[i];
      void* block = nullptr;
      std::int16_t type = RP_SCRIPT_STRING;
      const auto put = [&](const void* v, std::uint32_t size) {
        block = kvstg_alc(r->storage, size, r->pool);
        if (block) std::memcpy(block, v, size);
      };
      switch (rpExprResultType(a)) {
        case RP_RESULT_STRING: {
          Text s(a, f);
          if (s) block = kvstg_strdup(r->storage, s.c_str(), r->pool);
          break;
        }
        case RP_RESULT_NUMBER: {
          type = RP_SCRIPT_DOUBLE;
          const double v = rpEvalDouble(a, f);
          if (v != RP_NULL_NUMBER) put(&v, sizeof v);
          break;
        }
        case RP_RESULT_BOOLEAN: {
          type = RP_SCRIPT_BOOLEAN;
          const std::int32_t v = rpEvalGeneric(a, f);
          put(&v, sizeof v);
          break;
        }
        case RP_RESULT_TIME: {
          type = RP_SCRIPT_TIME;
          SHTime v;
          rpEvalDateTime(&v, a, f);
          if (rpHasTime(v)) put(&v, sizeof v);
          break;
        }
        case RP_RESULT_DATE: {
          type = RP_SCRIPT_DATETIME;
          SHTime v;
          rpEvalDateTime(&v, a, f);
          if (rpHasTime(v) && rpHasDate(v)) put(&v, sizeof v);
          break;
        }
        case RP_RESULT_DECIMAL: {
          type = RP_SCRIPT_DECIMAL;
          SHDEC v;
          rpEvalDecimal(a, f, &v);
          if (!rpIsNullDecimal(v)) put(&v, sizeof v);
          break;
        }
        default:
          break;
      }
      types.push_back(type);
      values.push_back(block);
    }
  }
  ~Arguments() {
    for (void* v : values) {
      if (v) kvstg_fee(f_->instance->storage, v);
    }
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  std::vector<std::int16_t> types;
  std::vector<void*> values;

 private:
  const RPExprContext* f_;
};

// The evaluator's value of a returned node.
void read_result(const RPExprContext* f, std::int16_t kind, RPScriptNode* node, RPExprCallResult* out, bool host) {
  RPEvalServices& s = rpEvalServices();
  ob_this* session = f->instance->session;
  if (!node || (node->style & 1)) return;
  const auto pointer = [&]() -> const void* {
    return host ? reinterpret_cast<const void*>(node->value) : s.GetValPtr(session, node);
  };
  switch (kind) {
    case 183:
      if (node->type == RP_SCRIPT_STRING) {
        const auto* text = static_cast<const char16_t*>(pointer());
        if (!text) return;
        out->text =
            rpExprStringNew(f->instance, text, static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text)));
      } else if (node->type == RP_SCRIPT_CHARACTER) {
        const auto c = static_cast<char16_t>(node->value & 0xFFFF);
        out->text = rpExprStringNew(f->instance, &c, 1);
      } else {
        return;
      }
      out->isNull = out->text == nullptr;
      return;
    case 184:
    case 187: {
      const void* p = pointer();
      if (!p) return;
      std::memcpy(&out->time, p, sizeof out->time);
      if (kind == 187) out->time.year = SHTIME_NO_DATE;
      out->isNull = false;
      return;
    }
    case 186:
      out->boolean = static_cast<std::int16_t>(node->value & 0xFFFF);
      out->isNull = false;
      return;
    case 185:
      if (host) {
        if (node->type != RP_SCRIPT_DOUBLE) return;
        const void* p = pointer();
        if (!p) return;
        std::memcpy(&out->number, p, sizeof out->number);
      } else {
        out->number = s.GetDouble(session, node);
      }
      out->isNull = out->number == RP_NULL_NUMBER;
      return;
    case 337: {
      const SHDEC* d = host ? static_cast<const SHDEC*>(pointer()) : s.GetDecimal(session, node);
      if (!d) return;
      out->decimal = *d;
      out->isNull = rpIsNullDecimal(*d);
      return;
    }
    default:
      return;
  }
}

}  // namespace

RPScriptNode* rpCallScriptFunction(const RPExprCallNode* call, const RPExprContext* f, void** callInfo) {
  *callInfo = nullptr;
  if (!call || !f || !f->instance || !f->instance->session) return nullptr;
  RPEvalServices& s = rpEvalServices();
  ob_this* session = f->instance->session;
  RPScriptNode* result = nullptr;
  void* info = nullptr;
  {
    Arguments a(call, f);
    std::int16_t returns = 0;
    std::int32_t status = 0;
    info = s.FuncSearch(session, call->name, a.types.data(), static_cast<std::int32_t>(a.types.size()), &returns,
                        &status);
    if (status == 0 && info) result = s.FuncCall(session, info, a.values.data());
  }
  if (info && !result) {
    s.DelFuncCallInfo(session, info);
    return nullptr;
  }
  *callInfo = info;
  return result;
}

void rpFreeScriptResult(const RPExprContext* f, void* callInfo, RPScriptNode* value) {
  if (!f || !f->instance) return;
  RPEvalServices& s = rpEvalServices();
  if (value) s.FreeValPtr(f->instance->session, value);
  if (callInfo) s.DelFuncCallInfo(f->instance->session, callInfo);
}

std::int32_t rpCallHostFunction(const RPExprCallNode* call, const RPExprContext* f, RPScriptNode* out) {
  if (!call || !f || !f->instance) return 0;
  void* host = nullptr;
  RPHostFunctionCallback callback = rpEvalServices().HostCallback(f->instance, &host);
  if (!callback) return 0;
  Arguments a(call, f);
  *out = RPScriptNode{};
  return callback(host, call->name, static_cast<std::int32_t>(a.types.size()), a.types.data(), a.values.data(), out, 1);
}

bool RPEvalServices::CallFunction(const RPExprContext* f, const RPExprCallNode* call, RPExprCallResult* out) {
  *out = RPExprCallResult{};
  if (!f || !f->instance || !call) return false;
  if (UsesHostCallback()) {
    RPScriptNode node{};
    if (!rpCallHostFunction(call, f, &node)) return false;
    read_result(f, call->kind, &node, out, true);
    return true;
  }
  void* info = nullptr;
  RPScriptNode* node = rpCallScriptFunction(call, f, &info);
  if (!node) return false;
  read_result(f, call->kind, node, out, false);
  rpFreeScriptResult(f, info, node);
  return true;
}
