// Reading syntax templates: 10^4 reads through the ODBC interface's
// per-connection section cache, against 10^4 reads of the same keys from
// the same ini file through the uncached profile reader. Prints the ratio
// cached / uncached (below 1 is faster), or "failed".
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"
#include "odbc/catalog/odbcat.h"
#include "platform/profile/profile.h"

namespace {

constexpr int kReads = 10000;
constexpr int kKeys = 40;

kvbench::SqliteFolder gDb;
std::string gIni;
bool gFailed = false;

std::u16string key(int i) { return kvbench::u16("Template" + std::to_string(i)); }
std::u16string value(int i) {
  return kvbench::u16("ALTER TABLE &TableOwner.&TableName ADD COLUMN ::Element" + std::to_string(i));
}

void setup() {
  gDb.make("kvbenchodbini");
  gIni = (gDb.dir / "kvodb120.ini").string();
  std::ofstream ini(gIni);
  ini << "[SQLite]\nKVSyntax=Syn\n[Syn]\n";
  for (int i = 0; i < kKeys; ++i)
    ini << "Template" << i << "=ALTER TABLE &TableOwner.&TableName ADD COLUMN ::Element" << i << "\n";
}

void BM_CachedTemplateReads(benchmark::State& state) {
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest r{};
  r.storage = ctx;
  std::u16string parm = u"ConnectString='" + gDb.connect + u"'";
  r.dbParm = parm.data();
  kvodb::login(&r);
  kvodb::Connection* c = kvodb::connection_of(&r);
  if (!c) {
    state.SkipWithError("no connection");
    gFailed = true;
    kvstg_end(ctx);
    return;
  }
  // The log-in may already have read options from the ini file beside the
  // library: point the connection at ours and forget what it cached.
  c->iniRead = true;
  c->iniHost = gIni;
  c->iniPath = kvbench::u16(gIni);
  c->sections.clear();
  c->dsnRead = c->versionedRead = c->syntaxRead = false;
  std::u16string v;
  for (auto _ : state) {
    for (int n = 0; n < kReads; ++n) {
      int i = n % kKeys;
      if (!kvodb::odb_get_syntax_option(&r, key(i).c_str(), &v, nullptr) || v != value(i)) gFailed = true;
    }
  }
  if (gFailed) state.SkipWithError("wrong value");
  kvodb::terminate(&r);
  kvstg_end(ctx);
}

void BM_ProfileReads(benchmark::State& state) {
  std::u16string file = kvbench::u16(gIni);
  char16_t buffer[513];
  for (auto _ : state) {
    for (int n = 0; n < kReads; ++n) {
      int i = n % kKeys;
      std::uint32_t got = kvp::profile::get_private_profile_string(u"Syn", key(i).c_str(), u"", buffer, 513,
                                                                   file.c_str());
      if (std::u16string(buffer, got) != value(i)) gFailed = true;
    }
  }
  if (gFailed) state.SkipWithError("wrong value");
}

BENCHMARK(BM_ProfileReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedTemplateReads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setup();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  auto p = reporter.pair("BM_CachedTemplateReads", "BM_ProfileReads");
  if (p && !gFailed)
    std::printf("\n10^4 template reads, cached / profile reader: %.4f\n", p.ratio());
  else
    std::printf("\n10^4 template reads, cached / profile reader: failed\n");
  if (gFailed) reporter.fail("template reads");
  // Goal: a cached read is a look-up where the profile reader parses the file: a quarter
  // of it at most.
  reporter.ratio_line("10^4 template reads, cached / profile reader", "BM_CachedTemplateReads", "BM_ProfileReads", 0.25);
  gDb.remove();
  return reporter.exit_code();
}
