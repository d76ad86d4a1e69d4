// The expression services of the shipped engine library. Reports call the
// global functions of an application through the shipped virtual machine
// (the library and its system types are written by the library builder, a
// kvvm session runs on them, and the engine compiles and evaluates calls of
// the application's functions with that session); they reach Describe, code
// tables and page numbers, also in the pages they print.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/memory/kvstg.h"
#include "base/print/testing/pdf_testing.h"
#include "base/print/testing/shipped_engine.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/typedef_group.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"

namespace {

namespace fs = std::filesystem;

std::u16string U16(const fs::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}
std::string Ascii(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += static_cast<char>(*t);
  return s;
}

// A global function group of one function with one argument.
kvbuild::Group function_group(const char16_t* name, const char16_t* argType, const char16_t* returns,
                              const std::string& assembly) {
  kvbuild::Group g;
  g.name = name;
  g.object_type = kvbuild::kObjFunction;
  kvbuild::Class& k = g.add_class(name, u"function_object");
  kvbuild::Routine r;
  r.name = name;
  kvbuild::Arg a;
  a.name = u"a0";
  a.type = argType;
  r.args = {a};
  r.global_function = true;
  r.return_type = returns;
  r.assembly = assembly;
  k.routines.push_back(r);
  return g;
}

class ScriptFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvp::testing::make_scratch_folder("kvevalsvc-");
    ASSERT_FALSE(dir_.empty());
    vm_ = U16(dir_ / "vm.kvd");
    lib_ = U16(dir_ / "app.kvd");
    Write(vm_, {kvbuild::system_type_group()});
    Write(lib_, {function_group(u"twice", u"double", u"double",
                                "SM_PUSH_LOCAL_VAR_DOUBLE local:a0\nSM_PUSH_LOCAL_VAR_DOUBLE local:a0\nSM_ADD_DOUBLE\n"
                                "SM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
                 function_group(u"echo", u"string", u"string",
                                "SM_PUSH_LOCAL_VAR local:a0\nSM_COPY_LVALUE_STRING 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n")});
    storage_ = kvstg_begin(0);
    s_ = ob_mgr_init_ex(nullptr, storage_, vm_.c_str());
    ASSERT_NE(s_, nullptr);
    const char16_t* list[] = {lib_.c_str()};
    ASSERT_GT(ob_set_liblist(s_, list, 1, 0), 0);
    ASSERT_EQ(ob_open_typedef_group(s_, vm_.c_str(), u"_typedef.grp", 0), 1);
    engine_.emplace();
  }
  void TearDown() override {
    if (parent_) kvp::usr::destroy_window(parent_);
    engine_.reset();
    if (s_) ob_mgr_terminate(s_);
    if (storage_) kvstg_end(storage_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::u16string& path, const std::vector<kvbuild::Group>& groups) {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    ASSERT_TRUE(w) << error;
    for (const kvbuild::Group& g : groups) {
      auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
      ASSERT_TRUE(built) << error;
      ASSERT_EQ(w->write_group(*built), 0);
    }
  }
  // The report of the definition in a window, with the session; none with
  // the compiler's error in *error.
  void* Open(const std::u16string& definition, std::string* error) {
    char16_t text[300] = {};
    RPInstance* r = engine_->compile(definition.c_str(), text, s_, 0);
    *error = Ascii(text);
    if (!r) return nullptr;
    if (!parent_) parent_ = ShippedEngine::Owner(u"kvevalsvcowner");
    return engine_->Window(parent_, r);
  }
  std::string Describe(void* window, const char16_t* request) {
    auto describe = engine_->get<char16_t* (*)(void*, const char16_t*)>("rpDescribe");
    auto release = engine_->get<void (*)(void*, void*)>("rpStgFree");
    char16_t* answer = describe(window, request);
    const std::string text = Ascii(answer);
    if (answer) release(window, answer);
    return text;
  }

  fs::path dir_;
  std::u16string vm_, lib_;
  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  std::optional<ShippedEngine> engine_;
  kvp::HWND parent_ = nullptr;
};

constexpr char16_t kTable[] =
    u"release 12;\ntable(column=(type=number name=x dbname=\"x\") column=(type=char(10) name=n dbname=\"n\") "
    u"retrieve=\"select x, n from t\")\n"
    u"rowpane(units=1)\ndetail(height=20)\n";

TEST_F(ScriptFunctions, ComputedFieldsCallTheApplicationsGlobalFunctions) {
  ASSERT_NE(engine_->library, nullptr) << dlerror();
  std::string error;
  void* window = Open(std::u16string(kTable) +
                          u"compute(band=detail x=\"0\" y=\"0\" height=\"16\" width=\"60\" name=c "
                          u"expression=\"twice(x) + 1\")\n"
                          u"data(1.25, \"Ann\", 4, \"Bo\",)\n",
                      &error);
  ASSERT_NE(window, nullptr) << error;
  EXPECT_EQ(Describe(window, u"evaluate(\"twice(x) + 1\", 1)"), "3.5");
  EXPECT_EQ(Describe(window, u"evaluate(\"twice(x) + 1\", 2)"), "9");
  EXPECT_EQ(Describe(window, u"evaluate(\"'<' + echo(n) + '>'\", 2)"), "<Bo>");
  EXPECT_EQ(Describe(window, u"evaluate(\"upper(echo(n + 'x'))\", 1)"), "ANNX");
}

// A name that is no function of the application, and a function whose
// parameters do not take the arguments, are the compiler's errors; the
// report is not made.
TEST_F(ScriptFunctions, FunctionsThatCannotBeCalledAreCompileErrors) {
  ASSERT_NE(engine_->library, nullptr) << dlerror();
  struct Case {
    const char16_t* expression;
    const char* error;
  } cases[] = {
      {u"nosuch(x)", "User function was not found."},
      {u"twice(n)", "argument"},
  };
  for (const Case& c : cases) {
    std::string error;
    void* window = Open(std::u16string(kTable) + u"compute(band=detail x=\"0\" y=\"0\" height=\"16\" width=\"60\" "
                                                 u"name=c expression=\"" + c.expression + u"\")\n",
                        &error);
    EXPECT_EQ(window, nullptr) << Ascii(c.expression);
    EXPECT_NE(error.find(c.error), std::string::npos) << Ascii(c.expression) << ": " << error;
  }
}

// The shipped library numbers the pages it prints: a report grouped with a
// new page and a page count of its own per group shows "page n of m" in
// its header, counted again in each group, and the absolute page.
TEST(PrintedPageNumbers, GroupHeadersCountTheirPagesAgainInEachGroup) {
  namespace fs = std::filesystem;
  const fs::path dir = kvp::testing::make_scratch_folder("kvlibpages-");
  ASSERT_FALSE(dir.empty());
  const std::u16string port = kvp::text::from_utf8((dir / "office.pdf").string());
  kvp::profile::set_profile_file(kvp::text::from_utf8((dir / "win.ini").string()));
  kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + port).c_str());
  kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + port).c_str());
  kvp::print::set_spool_folder(kvp::text::from_utf8(dir.string()));
  kvp::print::clear_job_log();
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto groups = engine.get<std::int16_t (*)(void*)>("rpGroupCalc");
  ASSERT_TRUE(engine.compile && engine.create && groups);
  // 60 rows in two groups of 30: a page holds the header and 19 rows.
  std::u16string data = u"data(";
  for (int i = 0; i < 60; ++i)
    data += u"\"row " + kvp::text::from_utf8(std::to_string(i + 1)) + u"\", \"" + (i < 30 ? u"A" : u"B") + u"\",";
  data += u")\n";
  const std::u16string definition =
      u"release 12;\ntable(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=g dbname=\"g\") "
      u"retrieve=\"select a, g from t\")\nrowpane(units=2)\ndetail(height=500)\n"
      u"group(level=1 by=(2) header.height=400 newpage=yes resetpagecount=yes)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"200\" width=\"2000\" name=a)\n"
      u"compute(band=header.1 x=\"0\" y=\"0\" height=\"200\" width=\"6000\" name=h "
      u"expression=\"'Group ' + g + ' page ' + string(page()) + ' of ' + string(pagecount()) + "
      u"' abs ' + string(pageabs())\")\n" + data;
  char16_t error[300] = {};
  RPInstance* r = engine.compile(definition.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibpagesowner");
  auto window = static_cast<kvp::HWND>(engine.Window(parent, r));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(groups(window), 0);
  EXPECT_EQ(kvp::usr::send_message(window, 1303, 0, 0), 0);
  const auto jobs = kvp::print::job_log();
  ASSERT_EQ(jobs.size(), 1u);
  const pdf_testing::Printed pdf = pdf_testing::ReadPdf(fs::path(kvp::text::to_utf8(jobs[0].file)), false);
  ASSERT_EQ(pdf.pages, 4);
  for (int page = 0; page < pdf.pages; ++page) {
    const std::string header = std::string("Group ") + (page < 2 ? "A" : "B") + " page " + std::to_string(page % 2 + 1) +
                               " of 2 abs " + std::to_string(page + 1);
    EXPECT_NE(pdf.texts[page].find(header), std::string::npos) << header << " on page " << page + 1 << ":\n"
                                                               << pdf.texts[page];
  }
  kvp::usr::destroy_window(parent);
  kvp::print::set_spool_folder(u"");
  kvp::profile::set_profile_file(u"");
  fs::remove_all(dir);
}


// The shipped library's reports answer DESCRIBE through the engine's
// Describe, LOOKUPDISPLAY through the column's code table, FONTHEIGHT from
// the objects' fonts, and the page functions from the laid-out rows.
TEST_F(ScriptFunctions, ReportFunctionsReachTheEngine) {
  ASSERT_NE(engine_->library, nullptr) << dlerror();
  std::string error;
  void* window = Open(u"release 12;\ntable(column=(type=char(10) name=n dbname=\"n\" values=\"Yes\tY/No\tN/\") "
                      u"retrieve=\"select n from t\")\nrowpane(units=1)\ndetail(height=20)\n"
                      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"40\" name=n "
                      u"font.height=\"-12\")\n"

                      u"data(\"Y\", \"N\", \"Q\",)\n",
                      &error);
  ASSERT_NE(window, nullptr) << error;
  struct Case {
    const char16_t* request;
    const char* answer;
  } cases[] = {
      {u"evaluate(\"describe('rowpane.units')\", 1)", "1"},
      {u"evaluate(\"describe('n.band')\", 1)", "detail"},
      {u"evaluate(\"lookupdisplay(n)\", 1)", "Yes"},
      {u"evaluate(\"lookupdisplay(n)\", 2)", "No"},
      {u"evaluate(\"lookupdisplay(n)\", 3)", "Q"},  // not in the table: the value itself
      {u"evaluate(\"page()\", 3)", "1"},
      {u"evaluate(\"pagecount()\", 1)", "1"},
      {u"evaluate(\"fontheight(n)\", 1)", "16"},  // 12 points at 96 pixels an inch
      {u"evaluate(\"fontheight(1)\", 1)", "15"},  // no object: the 15 pixels of the default
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(window, c.request), c.answer) << Ascii(c.request);
}

}  // namespace
