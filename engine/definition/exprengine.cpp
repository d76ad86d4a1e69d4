/*
 * Passes the definition layer's expression calls on to the one engine installed at the time,
 * through a single pointer shared by the whole process. With none installed the calls answer null,
 * 0 or false, or do nothing, so callers have to handle those results. Nodes and contexts are not
 * tied to the engine that made them: a later free goes to whichever engine is installed then, so
 * an engine should be replaced only once its nodes are gone or when the next one can free them.
 */
#include "engine/definition/exprengine.h"

#include "base/seams/seams.h"

namespace {
// Not owned: replacing the engine never deletes it, so it must outlive its installation.
RPExprEngine* g_engine = nullptr;
KV_SEAM_REGISTER_ONE(g_exprEngineRegistration, "rpSetExprEngine", "exprEngine", g_engine == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

RPExprEngine* rpSetExprEngine(RPExprEngine* engine) {
  RPExprEngine* previous = g_engine;
  g_engine = engine;
  return previous;
}

RPAttrValue* rpExprCompile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind,
                           std::int16_t valueForm, char16_t* errorRecord) {
  // Cleared before the engine is looked up, because with none installed nothing else would write
  // the record and the caller would read old text beside the null result.
  if (errorRecord) errorRecord[0] = 0;
  return g_engine ? g_engine->Compile(env, text, kind, valueForm, errorRecord) : nullptr;
}

RPAttrValue* rpExprNewNode(RPExprCompileContext* env, std::int16_t kind, const char16_t* text) {
  return g_engine ? g_engine->NewNode(env, kind, text) : nullptr;
}

void rpExprFree(RPInstance* instance, RPAttrValue* node) {
  if (node && g_engine) g_engine->Free(instance, node);
}

// The node is passed on unchecked, so a null one is left to the engine.
std::uint32_t rpExprNodeSize(const RPAttrValue* node) { return g_engine ? g_engine->NodeSize(node) : 0; }

char16_t* rpGenObjectName(RPInstance* instance, RPObjectDef* definition, std::uint32_t* counter) {
  return g_engine ? g_engine->GenObjectName(instance, definition, counter) : nullptr;
}

char16_t* rpSqlSetWhere(RPInstance* instance, const char16_t* select) {
  return g_engine ? g_engine->SqlSetWhere(instance, select) : nullptr;
}

char16_t* rpSqlSetOrderBy(RPInstance* instance, const char16_t* select) {
  return g_engine ? g_engine->SqlSetOrderBy(instance, select) : nullptr;
}

RPExprCompileContext* rpExprCreateTableContext(RPInstance* instance, RPDataTable* table, RPArgumentList* arguments) {
  return g_engine ? g_engine->CreateContext(instance, table, arguments) : nullptr;
}

void rpExprFreeContext(RPInstance* instance, RPExprCompileContext* env) {
  if (env && g_engine) g_engine->FreeContext(instance, env);
}

void rpExprSetColumnCount(RPExprCompileContext* env, std::uint16_t count) {
  if (env && g_engine) g_engine->SetColumnCount(env, count);
}

void rpExprSetNameTable(RPExprCompileContext* env, shhash* names) {
  if (env && g_engine) g_engine->SetNameTable(env, names);
}

// Both outputs are set first, so they hold string type 1 and width 255 even without a context or
// an engine; neither pointer may be null.
void rpExprLastResult(RPExprCompileContext* env, std::uint8_t* dataType, std::int32_t* width) {
  *dataType = 1;
  *width = 255;
  if (env && g_engine) g_engine->LastResult(env, dataType, width);
}

char16_t* rpExprValueTextOf(RPInstance* instance, RPAttrValue* value) {
  return g_engine ? g_engine->ValueText(instance, value) : nullptr;
}

bool rpExprHasAggregates(const RPAttrValue* value) { return g_engine && value && g_engine->HasAggregates(value); }

void rpExprJoinAggregates(RPInstance* instance, RPAttrValue* value) {
  if (g_engine && value) g_engine->JoinAggregates(instance, value);
}

shhash* rpExprNameTable(const RPExprCompileContext* env) { return g_engine && env ? g_engine->NameTable(env) : nullptr; }
