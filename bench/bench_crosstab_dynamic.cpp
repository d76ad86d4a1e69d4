// Three retrievals of a dynamic crosstab over 100 column groups of a SQLite
// table (each builds its result table and layout from the template again),
// against compiling once the static syntax that the same crosstab
// generates for those groups.
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpsynreport.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

constexpr int kGroups = 100;
constexpr int kRowKeys = 20;

kvp::HDC no_dc() { return nullptr; }

const char16_t kDefinition[] =
    u"release 12;\nrowpane(units=0 processing=4)\n"
    u"table(column=(type=char(8) name=r dbname=\"r\") column=(type=number name=c dbname=\"c\")"
    u" column=(type=number name=amount dbname=\"amount\") retrieve=\"select r, c, amount from sales\")\n"
    u"crosstab(crosstabonly = yes band = foreground columns = \"c\" rows = \"r\""
    u" values = \"sum(amount for crosstab)\")";

struct Crosstabs {
  kvbench::SqliteFolder folder;
  kvstg_context* ctx = nullptr;
  KvDbRequest* block = nullptr;
  RPInstance* definition = nullptr;  // fetches the rows for the generated reports
  RPInstance* dynamic = nullptr;
  std::u16string staticSyntax;  // of the static crosstab over the same groups

  Crosstabs() {
    folder.make("kvbench_xtdyn");
    ctx = kvstg_begin(0);
    block = folder.log_in_or_exit(ctx);
    DBI_Execute(block, 0, u"create table sales(r varchar(8), c integer, amount integer)");
    DBI_Execute(block, 0, u"begin");
    for (int r = 0; r < kRowKeys; ++r) {
      for (int c = 0; c < kGroups; ++c) {
        const std::string row = "insert into sales values('r" + std::to_string(r) + "', " + std::to_string(c) + ", " +
                                std::to_string(r * 7 + c) + ")";
        DBI_Execute(block, 0, kvbench::u16(row).c_str());
      }
    }
    DBI_Execute(block, 0, u"commit");
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    definition = rpCompile(kDefinition, error, nullptr, 0);
    if (!definition) return;
    definition->dataTable->transaction = block;
    definition->processing = 0;
    const bool fetched = tblRetrieve(definition, nullptr) == kGroups * kRowKeys;
    definition->processing = RP_STYLE_CROSSTAB;
    if (!fetched) return;
    RPInstance* made = nullptr;
    if (rpCrosstabDef(definition, &made) && made) {
      if (char16_t* text = rpDescribeRequest(made->report, u"rowpane.syntax")) {
        staticSyntax = text;
        kvstg_fee(made->storage, text);
      }
      made->report->Destroy();
    }
    if (rpCrosstabDefDynamic(definition, &dynamic) && dynamic) dynamic->dataTable->transaction = block;
  }
  ~Crosstabs() {
    if (dynamic && rpLiveContains(dynamic)) dynamic->report->Destroy();
    if (definition) rpFree(definition);
    if (block) DBI_Disconnect(block);
    kvstg_end(ctx);
    folder.remove();
  }
};

// Made on first use, ended by main before the process's own state goes.
Crosstabs* g_crosstabs = nullptr;
Crosstabs& crosstabs() {
  if (!g_crosstabs) g_crosstabs = new Crosstabs;
  return *g_crosstabs;
}

void BM_DynamicCrosstabThreeRetrievals(benchmark::State& state) {
  Crosstabs& x = crosstabs();
  if (!x.dynamic) {
    state.SkipWithError("no dynamic crosstab");
    return;
  }
  std::int32_t columns = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      if (tblRetrieve(x.dynamic, nullptr) != kRowKeys) {
        state.SkipWithError("the retrieval failed");
        return;
      }
    }
    columns = x.dynamic->dataTable->columnCount;
  }
  // the row column and one value column per group
  if (columns < 1 + 1 + kGroups) state.SkipWithError("the groups were not built");
}

void BM_CompileStaticSyntaxOnce(benchmark::State& state) {
  Crosstabs& x = crosstabs();
  if (x.staticSyntax.empty()) {
    state.SkipWithError("no static syntax");
    return;
  }
  std::int32_t columns = 0;
  for (auto _ : state) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(x.staticSyntax.c_str(), error, nullptr, 0);
    if (!r) {
      state.SkipWithError("the static syntax does not compile");
      return;
    }
    columns = r->dataTable->columnCount;
    rpFree(r);
  }
  if (columns < 1 + 1 + kGroups) state.SkipWithError("the static syntax lacks the groups");
}

BENCHMARK(BM_DynamicCrosstabThreeRetrievals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileStaticSyntaxOnce)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  rpInstallScroller();
  rpInstallLiveServices();
  rpSynSetScreenDC(no_dc);
  // The report syntax carries its table statement, as in the engine.
  rpSetTableWriter([](RPRequestContext* w, RPRowpane* report) {
    if (report && report->table) report->table->WriteSyntax(w);
  });
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: three retrievals each build the columns of the groups they find; five
  // compilations of the static syntax, the work a fixed report does once.
  reporter.ratio_line("dynamic crosstab, 100 groups, three retrievals / compiling its static syntax once",
                      "BM_DynamicCrosstabThreeRetrievals", "BM_CompileStaticSyntaxOnce", 5);
  delete g_crosstabs;
  return reporter.exit_code();
}
