// The second build as its hosts load it: without the virtual machine, with
// its own factories, and beside kvpane in one process with each library's
// calls staying inside it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "engine/definition/rpobject.h"
#include "base/contracts/bgr_records.h"
#include "engine/hostbuild/graphfuncs.h"
#include "engine/hostbuild/rpinkhost.h"
#include "engine/hostbuild/rptransfuncs.h"
#include "engine/instance/hosted_ink_testing.h"
#include "engine/styles/ole/shipped_ole_testing.h"
#include "vm/ole/site/kvroicontrol.h"

namespace {

using CompileFn = RPInstance* (*)(const char16_t*, char16_t*, ob_this*, std::int32_t);

bool loaded(const char* part) {
  struct Search {
    const char* part;
    bool found;
  } s{part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::string(info->dlpi_name).find(s->part) != std::string::npos) s->found = true;
        return 0;
      },
      &s);
  return s.found;
}

std::string library_of(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

TEST(SecondBuild, NeedsNoVirtualMachine) {
  std::string needed;
  if (FILE* p = popen("readelf -d '" KVPANEX_PATH "'", "r")) {
    char line[512];
    while (fgets(line, sizeof line, p)) needed += line;
    pclose(p);
  }
  ASSERT_NE(needed.find("libkvshared.so"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libkvvm"), std::string::npos) << needed;

  void* panex = dlopen(KVPANEX_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(panex, nullptr) << dlerror();
  EXPECT_FALSE(loaded("libkvvm")) << "a host loads kvpanex alone";
  for (const char* name : {"CreateGraphFunctions", "RP_CreateTransactionFunctions", "rpCompile"})
    EXPECT_NE(dlsym(panex, name), nullptr) << name;
  // The OLE container compiled into it neither exports the machine's names
  // nor refers to them.
  std::string symbols;
  if (FILE* p = popen("readelf --dyn-syms -W '" KVPANEX_PATH "'", "r")) {
    char line[1024];
    while (fgets(line, sizeof line, p)) symbols += line;
    pclose(p);
  }
  ASSERT_NE(symbols.find("rpCompile"), std::string::npos);
  std::istringstream lines(symbols);
  for (std::string line; std::getline(lines, line);) {
    const bool undefined = line.find(" UND ") != std::string::npos;
    if (!undefined) {
      EXPECT_EQ(line.find(" KVROI_"), std::string::npos) << line;
      EXPECT_EQ(line.find(" KVOLE_"), std::string::npos) << line;
    } else {
      for (const char* name : {" FN_", " ob_", " ot_", " rt_", " rtRoutine", " KVOLE_"})
        EXPECT_EQ(line.find(name), std::string::npos) << line;
      // The base library's own KVROI_ services are fine (kvpanex's own
      // dependencies define them); the machine's are not.
      const std::size_t at = line.find(" KVROI_");
      if (at != std::string::npos) {
        const std::string name = line.substr(at + 1, line.find_first_of(" @", at + 1) - at - 1);
        EXPECT_NE(dlsym(panex, name.c_str()), nullptr) << line;
      }
    }
  }

  // The graph engine of this build makes the graph from its definition,
  // and without one makes none.
  auto create = reinterpret_cast<std::int32_t (*)(IKV_GraphFunctions**)>(dlsym(panex, "CreateGraphFunctions"));
  IKV_GraphFunctions* g = nullptr;
  ASSERT_EQ(create(&g), 1);
  EXPECT_EQ(g->vtbl->Create(g, nullptr), nullptr);
  EXPECT_EQ(g->vtbl->IsCreated(g), 0);
  std::int32_t r = 0;
  EXPECT_EQ(g->vtbl->AddSeries(g, u"s", &r), -1);
  BGRDefinitionBlock d{};
  d.type = 6;
  d.width = 200;
  d.height = 100;
  d.title = u"Made by the engine";
  ASSERT_NE(g->vtbl->Create(g, &d), nullptr);
  EXPECT_EQ(g->vtbl->IsCreated(g), 1);
  EXPECT_EQ(std::u16string(g->vtbl->GetTitle(g)), u"Made by the engine");
  EXPECT_EQ(g->vtbl->AddSeries(g, u"s", &r), 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g->vtbl->Destroy(g), 1);

  auto transactions =
      reinterpret_cast<std::int32_t (*)(IRP_TransactionFunctions**)>(dlsym(panex, "RP_CreateTransactionFunctions"));
  IRP_TransactionFunctions* t = nullptr;
  ASSERT_EQ(transactions(&t), 1);
  RPTransactionInfo info{};
  info.dbms = u"NoSuchVendor";
  KvDbRequest* block = reinterpret_cast<KvDbRequest*>(1);
  EXPECT_EQ(t->vtbl->Connect(t, &info, &block), 1);
  EXPECT_EQ(block, nullptr) << "no interface library: no connection";
  EXPECT_NE(info.dbCode, 0) << "the real database layer answered";
  EXPECT_EQ(t->vtbl->Destroy(t), 1);
  dlclose(panex);
}

TEST(SecondBuild, BothBuildsInOneProcessEachRunTheirOwnCode) {
  void* pane = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(pane, nullptr) << dlerror();
  void* panex = dlopen(KVPANEX_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(panex, nullptr) << dlerror();
  EXPECT_EQ(dlsym(pane, "CreateGraphFunctions"), nullptr) << "the host interfaces are the second build's own";
  for (void* lib : {pane, panex}) {
    auto compile = reinterpret_cast<CompileFn>(dlsym(lib, "rpCompile"));
    ASSERT_NE(compile, nullptr);
    const std::string file = library_of(reinterpret_cast<void*>(compile));
    EXPECT_NE(file.find(lib == pane ? "libkvpane.so" : "libkvpanex.so"), std::string::npos) << file;
    char16_t error[256] = {};
    RPInstance* instance = compile(u"release 12;\ntable()", error, nullptr, 0);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->report, nullptr);
    // The report object was made by the library that compiled it.
    const void* vtable = *reinterpret_cast<void* const*>(instance->report);
    EXPECT_EQ(library_of(vtable), file);
    delete reinterpret_cast<RPObject*>(instance->report);
    kvstg_end(instance->storage);
  }
  dlclose(panex);
  dlclose(pane);
}

// The second build makes an ink column's control under its own hook: the
// container runs the build's procedure over the hosting's host object.
TEST(SecondBuild, InkColumnsHostTheirControlUnderTheBuildsOwnProcedure) {
  kvink::testing::FakeFactory<HostedInkEdit> controls;  // outlives its registration
  kvink::testing::ScopedClassRegistry registry;
  ASSERT_TRUE(registry.Serve(kvp::CLSID_InkEdit, u"InkEd.InkEdit", &controls));
  ShippedEngine engine(KVPANEX_PATH);
  ASSERT_NE(engine.library, nullptr) << dlerror();
  kvp::HWND parent = ShippedEngine::Owner(u"kvpanexinkowner");
  kvp::HWND box = HostedInkColumn(engine, parent, controls);
  ASSERT_NE(box, nullptr);
  EXPECT_NE(kvp::usr::get_prop(box, kRPInkHostProperty), nullptr);
  EXPECT_EQ(kvp::usr::get_prop(box, kRPInkOriginalProcProperty), nullptr);
  kvp::usr::destroy_window(parent);
}

// A painted OLE object of the second build gets its control from the OLE
// container compiled into it, without the virtual machine.
TEST(SecondBuild, APaintedOleObjectGetsASiteOfItsOwnContainer) {
  ShippedEngine engine(KVPANEX_PATH);
  ASSERT_NE(engine.library, nullptr) << dlerror();
  const PaintedOleObject painted = PaintOleObject(engine, u"kvpanexolepaintowner");
  RPOleDef* d = painted.def;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->controlCount, 1);
  ASSERT_NE(d->controls, nullptr);
  auto* site = static_cast<KVROICONTROL*>(d->controls[0]->control);
  ASSERT_NE(site, nullptr);
  const void* vtable = *reinterpret_cast<void* const*>(site);
  EXPECT_NE(library_of(vtable).find("libkvpanex.so"), std::string::npos) << "its own container made the site";
  // The engine hands the site its client site after the construction, so
  // no window was known to join.
  EXPECT_EQ(site->m_registration, 0);
  EXPECT_EQ(site->m_docWindow, nullptr);
  EXPECT_FALSE(loaded("libkvvm"));
  kvp::usr::destroy_window(painted.parent);
}

}  // namespace
