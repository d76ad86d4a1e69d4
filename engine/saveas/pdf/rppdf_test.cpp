// The PDF output: a report saved as PDF through the engine's PostScript
// printer and Ghostscript (read back with the poppler tools), the formatter
// way's steps through a recording Java bridge, the export.pdf statement, and
// one graph of a report saved from a copy in which everything else is
// invisible.
#include "engine/data/update/rpitem.h"
#include "engine/saveas/pdf/rppdfsaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/api/apiseams.h"
#include "engine/api/rpgraphhost.h"
#include "base/contracts/rpinterfaces.h"
#include "base/print/testing/pdf_testing.h"
#include "engine/control/rpprinter.h"
#include "engine/definition/rprequest.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/saveas/pdf/kvjavabridge.h"
#include "engine/saveas/pdf/rppdfexport.h"
#include "engine/saveas/rprenderer.h"
#include "engine/saveas/rpsaveasrequest.h"
#include "engine/saveas/xml/rpxmltemplates.h"
#include "platform/file/file.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"

namespace {

using namespace window_fixture;
namespace fs = std::filesystem;
using pdf_testing::U16;

// Two text columns in a detail band, in thousandths of an inch; extra
// statements after them.
std::u16string Report(const std::u16string& extra = u"") {
  return Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
             u"retrieve=\"select a, b from t\")\nrowpane(units=2)\ndetail(height=250 color=\"16777215\")\n"
             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"200\" width=\"2000\" name=a)\n"
             u"column(band=detail id=2 x=\"2100\" y=\"0\" height=\"200\" width=\"2000\" name=b)\n" +
             extra);
}

std::string Text(const std::u16string& s) { return kvp::text::to_utf8(s); }

// The printers of a profile of the test's own ("Office" makes PDF, the
// current printer); temporary files in the test's folder.
class PdfOutput : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallPrinter();
    rpInstallRenderer();
    // A graph object reads its values and texts through the report host
    // the library's entry installs.
    rpInstallGraphReportHost();
  }
  void SetUp() override {
    ReportWindowTest::SetUp();
    dir_ = kvp::testing::make_scratch_folder(std::string("kvpdf-") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-");
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ / "tmp");
    kvp::profile::set_profile_file(U16(dir_ / "win.ini"));
    kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + U16(dir_ / "office.pdf")).c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + U16(dir_ / "office.pdf")).c_str());
    kvp::file::set_temp_path(Windows(dir_ / "tmp"));
    kvp::print::set_spool_folder(U16(dir_));
    kvp::print::clear_job_log();
    rpPDFResetSeams();
  }
  void TearDown() override {
    rpPDFResetSeams();
    ReportWindowTest::TearDown();
    kvp::print::set_spool_folder(u"");
    kvp::file::set_temp_path(std::nullopt);
    kvp::profile::set_profile_file(u"");
    fs::remove_all(dir_);
  }
  static std::u16string Windows(const fs::path& p) { return kvp::file::from_host_path(p.string()).value_or(U16(p)); }
  static std::int32_t Save(RPInstance* r, const std::u16string& file, std::int32_t type = 19) {
    RPSaveAsBlock block{};
    for (std::size_t i = 0; i < file.size(); ++i) block.file[i] = file[i];
    block.type = type;
    return r->report->SaveAs(&block);
  }
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) out.push_back(e.path().filename().string());
    return out;
  }
  static std::string Describe(RPInstance* r, const char16_t* item) {
    char16_t* answer = Get_Describe(r, item);
    const std::string out = answer ? Text(answer) : "(none)";
    if (answer) kvstg_fee(r->storage, answer);
    return out;
  }
  // Modify's error text, "" when it succeeded.
  static std::string Modify(RPInstance* r, const std::u16string& request) {
    char16_t* error = rpModifyApply(r->report, request.c_str());
    const std::string out = error ? Text(error) : "";
    if (error) kvstg_fee(r->storage, error);
    return out;
  }
  fs::path dir_;
};

// ---------------------------------------------------------------- the PostScript way

TEST_F(PdfOutput, AReportWithoutExportPdfPrintsThroughTheEnginesOwnPrinter) {
  RPInstance* r = Open(Report(), 3);
  ASSERT_NE(r, nullptr);
  const fs::path pdf = dir_ / "rows.pdf";
  EXPECT_EQ(Save(r, Windows(pdf)), 1);
  const pdf_testing::Printed printed = pdf_testing::ReadPdf(pdf, true);
  ASSERT_EQ(printed.pages, 1);
  for (const char* row : {"row 1", "row 2", "row 3"}) EXPECT_NE(printed.texts[0].find(row), std::string::npos) << row;

  // The engine's printer is installed on FILE: with the driver of the code
  // page, and the job went through it as PostScript.
  const auto installed = kvp::print::find_printer(RP_PDF_PRINTER);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(Text(installed->driver), Text(rpPDFDriverFor(kvstg_ansi_codepage()).name));
  ASSERT_FALSE(installed->ports.empty());
  EXPECT_EQ(Text(installed->ports.front()), "FILE:");
  const auto jobs = kvp::print::job_log();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Text(jobs[0].printer), Text(RP_PDF_PRINTER));
  EXPECT_TRUE(jobs[0].postScript);
  // The instance's printer and print file are its own again, and the
  // PostScript file is gone.
  EXPECT_EQ(r->printerName, nullptr);
  EXPECT_EQ(r->printFileName, nullptr);
  EXPECT_TRUE(TemporaryFiles().empty());

  // A second save finds the printer installed.
  EXPECT_EQ(Save(r, Windows(dir_ / "again.pdf")), 1);
  EXPECT_EQ(kvp::print::job_log().size(), 2u);
}

TEST_F(PdfOutput, AWindowlessDataStoreIsPrintedFromACopyInAHiddenWindow) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Report().c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Text(error);
  ASSERT_EQ(r->report->Init(), 1);
  ASSERT_EQ(r->window, nullptr);
  for (const char16_t* row : {u"first stored", u"second stored"}) {
    const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, n - 1, 1, row);
  }
  EXPECT_EQ(Save(r, Windows(dir_ / "store.pdf")), 1);
  const std::string text = pdf_testing::ReadPdf(dir_ / "store.pdf", true).texts.at(0);
  EXPECT_NE(text.find("first stored"), std::string::npos) << text;
  EXPECT_NE(text.find("second stored"), std::string::npos) << text;
  EXPECT_EQ(r->printFileName, nullptr);
  EXPECT_EQ(r->printerName, nullptr);
  EXPECT_TRUE(TemporaryFiles().empty());
  r->report->Destroy();
}

TEST_F(PdfOutput, TheDriverAndItsPpdFollowTheAnsiCodePage) {
  const struct {
    std::uint32_t codePage;
    const char* driver;
    const char* ppd;
  } cases[] = {{932, "Acrobat Distiller J", "ADIST5J.PPD"},   {936, "Acrobat Distiller CS", "ADIST5CS.PPD"},
               {949, "Acrobat Distiller K", "ADIST5K.PPD"},   {950, "Acrobat Distiller CT", "ADIST5CT.PPD"},
               {1252, "Acrobat Distiller", "ADIST5.PPD"},     {65001, "Acrobat Distiller", "ADIST5.PPD"}};
  for (const auto& c : cases) {
    const RPPDFDriver d = rpPDFDriverFor(c.codePage);
    EXPECT_EQ(Text(d.name), c.driver) << c.codePage;
    EXPECT_EQ(Text(d.ppd), c.ppd) << c.codePage;
  }
  EXPECT_EQ(kvstg_ansi_codepage(), 1252u);  // the build's default code page
}

TEST_F(PdfOutput, ACustomPostScriptDefinitionPrintsThroughTheReportsOwnPrinter) {
  kvp::profile::write_profile_string(u"devices", u"Laser", (u"winspool," + U16(dir_ / "laser.ps")).c_str());
  kvp::profile::write_profile_string(u"Laser", u"Output", u"PostScript");
  RPInstance* r = Open(Report(u"export.pdf(method=0 distill.customPostScript=\"yes\")\n"), 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(RPPDFSaver(r->report).EnsurePostScriptPrinter(), 1);
  EXPECT_EQ(Modify(r, u"rowpane.print.printername='Laser'"), "");
  EXPECT_EQ(Save(r, Windows(dir_ / "own.pdf")), 1);
  EXPECT_NE(pdf_testing::ReadPdf(dir_ / "own.pdf", true).texts.at(0).find("row 2"), std::string::npos);
  EXPECT_FALSE(kvp::print::find_printer(RP_PDF_PRINTER).has_value()) << "the engine's printer is not set up";
  const auto jobs = kvp::print::job_log();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(Text(jobs[0].printer), "Laser");
}

TEST_F(PdfOutput, FailuresSaveNothingAndLeaveNoEmptyFile) {
  RPInstance* r = Open(Report(), 1);
  ASSERT_NE(r, nullptr);
  // A file that cannot be written fails before anything is printed.
  EXPECT_EQ(Save(r, Windows(dir_ / "missing" / "x.pdf")), -1);
  EXPECT_TRUE(kvp::print::job_log().empty());
  // No temporary name: the check's empty file is removed, nothing printed,
  // the instance's settings untouched.
  kvp::file::set_temp_path(Windows(dir_ / "gone"));
  EXPECT_EQ(Save(r, Windows(dir_ / "x.pdf")), -1);
  EXPECT_FALSE(fs::exists(dir_ / "x.pdf"));
  EXPECT_TRUE(kvp::print::job_log().empty());
  // A file that was there before a failed save stays.
  std::ofstream(dir_ / "kept.pdf") << "old";
  EXPECT_EQ(Save(r, Windows(dir_ / "kept.pdf")), -1);
  EXPECT_TRUE(fs::exists(dir_ / "kept.pdf"));
}

// ---------------------------------------------------------------- the formatter way

// A Java bridge that records every call as a line and fails the call whose
// line begins with `failAt`.
class RecordingBridge final : public IKVJavaBridge {
 public:
  std::vector<std::string> calls;
  std::string failAt;
  // The file name of the output stream, as given.
  std::string output;
  // Called once, when the driver is asked to run.
  std::function<void()> onRun;
  int released = 0;
  int objects = 0, freedObjects = 0, strings = 0, freedStrings = 0;

  kvp::HRESULT QueryInterface(kvp::REFIID, void**) override { return kvp::E_FAIL; }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return static_cast<std::uint32_t>(++released); }
  kvp::HRESULT Reserved3() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved4() override { return kvp::E_FAIL; }
  kvp::HRESULT GetLastErrorText(ISH_String** text) override {
    CreateString(u"org.apache.fop.apps.FOPException: no page", text);
    return kvp::S_OK;
  }
  kvp::HRESULT Reserved6() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved7() override { return kvp::E_FAIL; }
  kvp::HRESULT ReleaseObject(void*) override {
    ++freedObjects;
    return kvp::S_OK;
  }
  kvp::HRESULT ReleaseString(void*) override {
    ++freedStrings;
    return kvp::S_OK;
  }
  kvp::HRESULT ReleaseArray(void*) override { return Log("release array"); }
  kvp::HRESULT Reserved11() override { return kvp::E_FAIL; }
  kvp::HRESULT FindClass(void** cls, const char* name) override {
    *cls = Name(name);
    return Log(std::string("class ") + name);
  }
  kvp::HRESULT Reserved13() override { return kvp::E_FAIL; }
  kvp::HRESULT NewString(void** string, const char16_t* text) override {
    ++strings;
    *string = Name("\"" + Text(text) + "\"");
    return Log("string " + Text(text));
  }
  kvp::HRESULT Reserved15() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved16() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved17() override { return kvp::E_FAIL; }
  kvp::HRESULT NewObjectWith(void** object, void* cls, const char* signature, void* argument) override {
    const std::string line = "new " + Of(cls) + signature + " " + Of(argument);
    if (Of(cls) == "java/io/FileOutputStream" && Of(argument).size() > 2) {
      // The stream makes its file, empty, as the formatter's does.
      output = Of(argument).substr(1, Of(argument).size() - 2);
      if (const auto host = kvp::file::host_path(kvp::text::from_utf8(output))) std::ofstream(*host, std::ios::binary);
    }
    *object = Name("a " + Of(cls));
    ++objects;
    return Log(line);
  }
  kvp::HRESULT NewObject(void** object, void* cls) override {
    *object = Name("a " + Of(cls));
    ++objects;
    return Log("new " + Of(cls));
  }
  kvp::HRESULT Reserved20() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved21() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved22() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved23() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved24() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved25() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved26() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved27() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved28() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved29() override { return kvp::E_FAIL; }
  kvp::HRESULT CallVoidMethod(void*, void* object, const char* name, const char* signature, ...) override {
    std::string line = "call " + Of(object) + "." + name + signature;
    if (line == "call a org/apache/fop/apps/Driver.run()V" && onRun) {
      const std::function<void()> run = std::move(onRun);
      onRun = nullptr;
      run();
    }
    const std::string s(signature);
    va_list arguments;
    va_start(arguments, signature);
    if (s == "(I)V") line += " " + std::to_string(va_arg(arguments, std::int32_t));
    else if (s != "()V") line += " " + Of(va_arg(arguments, void*));
    va_end(arguments);
    return Log(line);
  }
  kvp::HRESULT Reserved31() override { return kvp::E_FAIL; }
  kvp::HRESULT CallObjectMethod(void** result, void*, void* object, const char* name, const char* signature) override {
    *result = Name("the starter");
    ++objects;
    return Log("call " + Of(object) + "." + name + signature);
  }
  kvp::HRESULT Reserved33() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved34() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved35() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved36() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved37() override { return kvp::E_FAIL; }
  kvp::HRESULT Reserved38() override { return kvp::E_FAIL; }
  kvp::HRESULT CallStaticObjectMethod(void** result, void* cls, const char* name, const char* signature,
                                      void* argument) override {
    *result = Name("an input source");
    ++objects;
    return Log("static " + Of(cls) + "." + name + signature + " " + Of(argument));
  }
  kvp::HRESULT CallStaticVoidMethod(void* cls, const char* name, const char* signature, void* argument) override {
    return Log("static " + Of(cls) + "." + name + signature + " " + Of(argument));
  }
  kvp::HRESULT GetStaticIntField(std::int32_t* value, void* cls, const char* name) override {
    *value = 7;
    return Log("field " + Of(cls) + "." + name);
  }
  kvp::HRESULT Reserved42() override { return kvp::E_FAIL; }
  kvp::HRESULT NewStringArray(void** array, std::int32_t count) override {
    *array = Name("an array");
    return Log("array " + std::to_string(count));
  }
  kvp::HRESULT SetStringArrayElement(void*, std::int32_t index, void* string) override {
    return Log("element " + std::to_string(index) + " " + Of(string));
  }

 private:
  kvp::HRESULT Log(const std::string& line) {
    calls.push_back(line);
    return !failAt.empty() && line.rfind(failAt, 0) == 0 ? kvp::E_FAIL : kvp::S_OK;
  }
  // Handles are indexes into the names, from 1.
  void* Name(const std::string& name) {
    names_.push_back(name);
    return reinterpret_cast<void*>(names_.size());
  }
  std::string Of(void* handle) const {
    const auto i = reinterpret_cast<std::uintptr_t>(handle);
    return i >= 1 && i <= names_.size() ? names_[i - 1] : "?";
  }
  std::vector<std::string> names_;
};

RecordingBridge* g_bridge = nullptr;
const char16_t* g_document = u"<?xml version=\"1.0\"?><fo:root/>";

class PdfThroughFormatter : public PdfOutput {
 protected:
  void SetUp() override {
    PdfOutput::SetUp();
    g_bridge = &bridge_;
    rpPDFSeams().createBridge = [](IKVJavaBridge** b) -> kvp::HRESULT {
      *b = g_bridge;
      return kvp::S_OK;
    };
    rpPDFSeams().generateXSLFO = [](RPInstance*, sh_stringbuffer* out) -> std::int32_t {
      sh_stringbuffer_appendstring(out, g_document);
      return 0;
    };
    ::unsetenv("KV_FOP_SUPPRESSLOG");
  }
  void TearDown() override {
    ::unsetenv("KV_FOP_SUPPRESSLOG");
    g_bridge = nullptr;
    PdfOutput::TearDown();
  }
  // The ".fo" files the runs handed to the bridge, as host paths.
  std::vector<fs::path> FoFiles() const {
    std::vector<fs::path> out;
    for (const std::string& c : bridge_.calls)
      if (c.rfind("string ", 0) == 0 && c.size() > 10 && c.compare(c.size() - 3, 3, ".fo") == 0)
        out.emplace_back(kvp::file::host_path(kvp::text::from_utf8(c.substr(7))).value_or(c.substr(7)));
    return out;
  }
  fs::path FoFile() const {
    const std::vector<fs::path> files = FoFiles();
    return files.empty() ? fs::path() : files[0];
  }
  RecordingBridge bridge_;
};

TEST_F(PdfThroughFormatter, TheDriverRunsItsStepsInOrderAndTheStarterWhenAskedTo) {
  RPInstance* r = Open(Report(u"export.pdf(method=1 xslfop.print=\"yes\")\n"), 2);
  ASSERT_NE(r, nullptr);
  ::setenv("KV_FOP_SUPPRESSLOG", "1", 1);
  const std::u16string pdf = Windows(dir_ / "out.pdf");
  EXPECT_EQ(Save(r, pdf), 2) << "the rows of the primary buffer";
  const fs::path fo = FoFile();
  ASSERT_FALSE(fo.empty());
  // In a folder of the save's own in the temporary folder.
  EXPECT_EQ(fo.parent_path().parent_path(), dir_ / "tmp");
  EXPECT_EQ(fo.parent_path().filename().string().rfind("rpe", 0), 0u);
  EXPECT_EQ(fo.filename().string().rfind("rpe", 0), 0u);
  const std::string foName = kvp::text::to_utf8(Windows(fo));
  const std::vector<std::string> expected = {
      "class org/apache/fop/apps/Driver",
      "new org/apache/fop/apps/Driver",
      "class org/apache/avalon/framework/logger/NullLogger",
      "new org/apache/avalon/framework/logger/NullLogger",
      "call a org/apache/fop/apps/Driver.setLogger(Lorg/apache/avalon/framework/logger/Logger;)V "
      "a org/apache/avalon/framework/logger/NullLogger",
      "class org/apache/fop/messaging/MessageHandler",
      "static org/apache/fop/messaging/MessageHandler.setScreenLogger(Lorg/apache/avalon/framework/logger/Logger;)V "
      "a org/apache/avalon/framework/logger/NullLogger",
      "field org/apache/fop/apps/Driver.RENDER_PDF",
      "call a org/apache/fop/apps/Driver.setRenderer(I)V 7",
      "class java/io/File",
      "string " + foName,
      "new java/io/File(Ljava/lang/String;) \"" + foName + "\"",
      "class org/apache/fop/apps/InputHandler",
      "static org/apache/fop/apps/InputHandler.fileInputSource(Ljava/io/File;)Lorg/xml/sax/InputSource; a java/io/File",
      "call a org/apache/fop/apps/Driver.setInputSource(Lorg/xml/sax/InputSource;)V an input source",
      "class java/io/FileOutputStream",
      "string " + bridge_.output,
      "new java/io/FileOutputStream(Ljava/lang/String;) \"" + bridge_.output + "\"",
      "call a org/apache/fop/apps/Driver.setOutputStream(Ljava/io/OutputStream;)V a java/io/FileOutputStream",
      "class org/apache/fop/apps/Options",
      "new org/apache/fop/apps/Options",
      "string \\fop-0.20.5\\conf\\userconfig.xml",
      "call a org/apache/fop/apps/Options.loadUserconfiguration(Ljava/lang/String;)V "
      "\"\\fop-0.20.5\\conf\\userconfig.xml\"",
      "call a org/apache/fop/apps/Driver.run()V",
      "call a java/io/FileOutputStream.close()V",
      "string -pdf",
      "array 2",
      "element 0 \"" + foName + "\"",
      "element 1 \"-pdf\"",
      "class org/apache/fop/apps/CommandLineOptions",
      "new org/apache/fop/apps/CommandLineOptions([Ljava/lang/String;) an array",
      "call a org/apache/fop/apps/CommandLineOptions.getStarter()Lorg/apache/fop/apps/Starter;",
      "class org/apache/fop/apps/Starter",
      "call the starter.run()V",
      "release array",
  };
  EXPECT_EQ(bridge_.calls, expected);
  // The formatter writes a file beside the target, which then replaces it.
  EXPECT_EQ(bridge_.output.rfind(Text(pdf) + ".", 0), 0u) << bridge_.output;
  EXPECT_TRUE(fs::exists(dir_ / "out.pdf"));
  // Every object and string made is released, then the bridge once; the
  // document is gone.
  EXPECT_EQ(bridge_.freedObjects, bridge_.objects);
  EXPECT_EQ(bridge_.freedStrings, bridge_.strings);
  EXPECT_EQ(bridge_.released, 1);
  EXPECT_FALSE(fs::exists(fo.parent_path()));
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(PdfThroughFormatter, TheLogSettingAndThePrintSwitchDecideTheOptionalSteps) {
  RPInstance* r = Open(Report(u"export.pdf(method=1)\n"), 1);
  ASSERT_NE(r, nullptr);
  const struct {
    const char* suppress;  // none: unset
    bool nullLogger;
  } cases[] = {{nullptr, false}, {"2", false}, {"1", true}};
  for (const auto& c : cases) {
    bridge_.calls.clear();
    if (c.suppress) ::setenv("KV_FOP_SUPPRESSLOG", c.suppress, 1);
    else ::unsetenv("KV_FOP_SUPPRESSLOG");
    EXPECT_EQ(Save(r, Windows(dir_ / "out.pdf")), 1);
    bool logger = false, starter = false;
    for (const std::string& line : bridge_.calls) {
      logger = logger || line.find("NullLogger") != std::string::npos;
      starter = starter || line.find("CommandLineOptions") != std::string::npos;
    }
    EXPECT_EQ(logger, c.nullLogger) << (c.suppress ? c.suppress : "unset");
    EXPECT_FALSE(starter) << "xslfop.print is off";
  }
}

TEST_F(PdfThroughFormatter, AFailureKeepsTheProcessorsTextAndLeavesNothingInTheTemporaryFolder) {
  RPInstance* r = Open(Report(u"export.pdf(method=1)\n"), 1);
  ASSERT_NE(r, nullptr);
  for (const char* failAt : {"new org/apache/fop/apps/Driver", "call a org/apache/fop/apps/Driver.run",
                             "call a java/io/FileOutputStream.close"}) {
    bridge_.calls.clear();
    bridge_.failAt = failAt;
    const std::vector<std::string> before = TemporaryFiles();
    EXPECT_EQ(Save(r, Windows(dir_ / "out.pdf")), -1) << failAt;
    EXPECT_EQ(bridge_.calls.back().rfind(failAt, 0), 0u) << "nothing runs after the failure";
    ASSERT_NE(r->lastErrorText, nullptr);
    EXPECT_EQ(Text(r->lastErrorText), "org.apache.fop.apps.FOPException: no page");
    EXPECT_EQ(TemporaryFiles(), before) << failAt;
    EXPECT_FALSE(fs::exists(FoFile())) << failAt;
  }
}

// A formatter that fails after it wrote part of its output leaves the old
// file as it was and nothing beside it.
TEST_F(PdfThroughFormatter, AFailureAfterPartOfTheOutputKeepsTheOldFile) {
  RPInstance* r = Open(Report(u"export.pdf(method=1)\n"), 1);
  ASSERT_NE(r, nullptr);
  std::ofstream(dir_ / "kept.pdf") << "old";
  bridge_.failAt = "call a org/apache/fop/apps/Driver.run";
  bridge_.onRun = [this] {
    if (const auto host = kvp::file::host_path(kvp::text::from_utf8(bridge_.output)))
      std::ofstream(*host, std::ios::binary) << "%PDF-1.4 part";
  };
  auto files = [this] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = files();
  EXPECT_EQ(Save(r, Windows(dir_ / "kept.pdf")), -1);
  std::stringstream kept;
  kept << std::ifstream(dir_ / "kept.pdf").rdbuf();
  EXPECT_EQ(kept.str(), "old");
  EXPECT_EQ(files(), before);
}

// Each save has a folder of its own, open to the user alone, which holds
// its document (UTF-16 little-endian without byte-order mark) while the
// processor runs; a second save while the first runs takes another.
TEST_F(PdfThroughFormatter, TwoSavesAtOnceUseTwoFoldersOfTheirOwn) {
  RPInstance* r = Open(Report(u"export.pdf(method=1)\n"), 1);
  ASSERT_NE(r, nullptr);
  std::string document;
  fs::perms access = fs::perms::unknown;
  std::int32_t inner = 0;
  bridge_.onRun = [&] {
    const fs::path fo = FoFile();
    access = fs::status(fo.parent_path()).permissions();
    std::ifstream in(fo, std::ios::binary);
    document.assign(std::istreambuf_iterator<char>(in), {});
    inner = Save(r, Windows(dir_ / "inner.pdf"));
  };
  EXPECT_EQ(Save(r, Windows(dir_ / "outer.pdf")), 1);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(document.substr(0, 4), std::string("<\0?\0", 4));
  EXPECT_EQ(document.size(), std::char_traits<char16_t>::length(g_document) * 2);
  EXPECT_EQ(access & fs::perms::all, fs::perms::owner_all);
  const std::vector<fs::path> files = FoFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].parent_path(), files[1].parent_path());
  EXPECT_EQ(files[0].parent_path().parent_path(), files[1].parent_path().parent_path());
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(PdfThroughFormatter, WithoutABridgeOrADocumentNothingIsSaved) {
  RPInstance* r = Open(Report(u"export.pdf(method=1)\n"), 1);
  ASSERT_NE(r, nullptr);
  // The shipped bridge call: no bridge library here, and the document goes.
  const auto fake = rpPDFSeams().generateXSLFO;
  rpPDFResetSeams();
  rpPDFSeams().generateXSLFO = fake;
  EXPECT_EQ(Save(r, Windows(dir_ / "out.pdf")), -1);
  EXPECT_TRUE(TemporaryFiles().empty());
  // No document: the bridge is not asked for.
  rpPDFResetSeams();
  rpPDFSeams().createBridge = [](IKVJavaBridge** b) -> kvp::HRESULT {
    *b = g_bridge;
    return kvp::S_OK;
  };
  rpPDFSeams().generateXSLFO = [](RPInstance*, sh_stringbuffer*) -> std::int32_t { return -1; };
  EXPECT_EQ(Save(r, Windows(dir_ / "out.pdf")), -1);
  EXPECT_TRUE(bridge_.calls.empty());
}

// ---------------------------------------------------------------- the export.pdf statement

TEST_F(PdfOutput, TheStatementIsDescribedModifiedAndWrittenBack) {
  RPInstance* r = Open(Report(u"export.pdf(method=1 xslfop.print=\"yes\")\n"), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Describe(r, u"rowpane.export.pdf.method"), "XSLFOP!");
  EXPECT_EQ(Describe(r, u"rowpane.export.pdf.xslfop.print"), "yes");
  EXPECT_EQ(Describe(r, u"rowpane.export.pdf.distill.customPostScript"), "?");

  const struct {
    const char16_t* request;
    bool ok;
    const char* method;  // Describe of method afterwards
  } methods[] = {{u"rowpane.export.pdf.method=distill!", true, "Distill!"},
                 {u"rowpane.export.pdf.method=XSLFOP!", true, "XSLFOP!"},
                 {u"rowpane.export.pdf.method=0", true, "Distill!"},
                 {u"rowpane.export.pdf.method='1'", true, "XSLFOP!"},
                 {u"rowpane.export.pdf.method=2", false, "XSLFOP!"},
                 {u"rowpane.export.pdf.method=print!", false, "XSLFOP!"},
                 {u"rowpane.export.pdf.nosuch=1", false, "XSLFOP!"}};
  for (const auto& m : methods) {
    EXPECT_EQ(Modify(r, m.request).empty(), m.ok) << Text(m.request);
    EXPECT_EQ(Describe(r, u"rowpane.export.pdf.method"), m.method) << Text(m.request);
  }
  // A value with an expression: the number before the tab and the
  // expression after it go into the list's properties.
  EXPECT_EQ(Modify(r, u"rowpane.export.pdf.xslfop.print='0\t1=1'"), "");
  CRP_ExportDataPDF* list = rpPDFGetExportList(r);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetXslfopPrint(), 0);
  ASSERT_NE(list->GetXslfopPrintExpression(), nullptr);
  const char16_t* expression = nullptr;
  list->GetXslfopPrintExpression()->GetText(&expression);
  EXPECT_EQ(Text(expression ? expression : u""), "1=1");
  EXPECT_EQ(rpPDFEvalSetting(r, list->XslfopPrintValue()), 1);

  // yes and no words are values; other words are not, and change nothing.
  EXPECT_EQ(Modify(r, u"rowpane.export.pdf.distill.customPostScript=yes"), "");
  EXPECT_EQ(rpPDFEvalSetting(r, list->CustomPostScriptValue()), 1);
  EXPECT_NE(Modify(r, u"rowpane.export.pdf.distill.customPostScript=maybe"), "");
  EXPECT_EQ(Describe(r, u"rowpane.export.pdf.distill.customPostScript"), "yes");
  EXPECT_EQ(Modify(r, u"rowpane.export.pdf.distill.customPostScript=no"), "");

  // Written back, and the clause compiles again to the same.
  const std::string syntax = Describe(r, u"rowpane.syntax");
  const std::string clause =
      "export.pdf(method=1 distill.customPostScript=\"no\" xslfop.print=\"0\t1=1\" )\r\n";
  ASSERT_NE(syntax.find(clause), std::string::npos) << syntax;
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* again = rpCompile((Report() + kvp::text::from_utf8(clause)).c_str(), error, nullptr, 0);
  ASSERT_NE(again, nullptr) << Text(error);
  EXPECT_EQ(Describe(again, u"rowpane.export.pdf.method"), "XSLFOP!");
  EXPECT_EQ(Describe(again, u"rowpane.export.pdf.xslfop.print"), "\"0\t1=1\"");
  rpFree(again);
}

TEST_F(PdfOutput, TheStatementStoresAnyMethodAndRefusesUnknownNames) {
  const struct {
    const char16_t* clause;
    const char* method;
    const char* written;  // the clause as written back; none: the compile fails
  } cases[] = {
      {u"export.pdf()", "Distill!", "export.pdf(method=0 )"},
      {u"export.pdf(method=1)", "XSLFOP!", "export.pdf(method=1 )"},
      {u"export.pdf(method=5)", "?", "export.pdf(method=5 )"},
      {u"export.pdf(distill.customPostScript=\"no\")", "Distill!",
       "export.pdf(method=0 distill.customPostScript=\"no\" )"},
      {u"export.pdf(nosuch=1)", nullptr, nullptr},
      {u"export.pdf(method 1)", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile((Report() + c.clause + u"\n").c_str(), error, nullptr, 0);
    if (!c.written) {
      EXPECT_EQ(r, nullptr) << Text(c.clause);
      if (r) rpFree(r);
      continue;
    }
    ASSERT_NE(r, nullptr) << Text(c.clause) << ": " << Text(error);
    EXPECT_EQ(Describe(r, u"rowpane.export.pdf.method"), c.method) << Text(c.clause);
    const std::string syntax = Describe(r, u"rowpane.syntax");
    EXPECT_NE(syntax.find(std::string(c.written) + "\r\n"), std::string::npos) << syntax;
    rpFree(r);
  }
  // Without the statement there is no list to describe.
  RPInstance* plain = rpCompile(Report().c_str(), nullptr, nullptr, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(rpPDFGetExportList(plain), nullptr);
  EXPECT_EQ(Describe(plain, u"rowpane.syntax").find("export.pdf"), std::string::npos);
  rpFree(plain);
}

// ---------------------------------------------------------------- one graph

TEST_F(PdfOutput, AGraphIsSavedFromACopyInWhichEveryOtherObjectIsInvisible) {
  RPInstance* r = Open(Report(u"text(band=detail x=\"0\" y=\"0\" height=\"200\" width=\"900\" text=\"Heading\" "
                              u"name=title)\n"),
                       2);
  ASSERT_NE(r, nullptr);
  // The source report prints its rows and text.
  EXPECT_EQ(Save(r, Windows(dir_ / "all.pdf")), 1);
  EXPECT_NE(pdf_testing::ReadPdf(dir_ / "all.pdf", true).texts.at(0).find("row 2"), std::string::npos);
  // Saved for a name that is no graph of it: nothing of it is visible.
  EXPECT_EQ(rpGraphSaveAsPdf(r, u"chart", Windows(dir_ / "graph.pdf").c_str()), 0);
  const pdf_testing::Printed graph = pdf_testing::ReadPdf(dir_ / "graph.pdf", true);
  ASSERT_GE(graph.pages, 1);
  for (const char* hidden : {"row 1", "row 2", "Heading"})
    EXPECT_EQ(graph.texts[0].find(hidden), std::string::npos) << hidden;
  // The report itself keeps its objects visible.
  EXPECT_EQ(Describe(r, u"title.visible"), "1");
  EXPECT_EQ(Describe(r, u"a.visible"), "1");
  // The seam of the graph functions reaches it.
  rpApiResetSeams();
  EXPECT_EQ(rpApiSeams().GraphSaveAsPdf(r, u"chart", Windows(dir_ / "seam.pdf").c_str()), 0);
  EXPECT_TRUE(fs::exists(dir_ / "seam.pdf"));
  // A file that cannot be written is reported.
  EXPECT_EQ(rpGraphSaveAsPdf(r, u"chart", Windows(dir_ / "missing" / "g.pdf").c_str()), -1);
}


// A graph as a page shows it at 72 pixels to the inch: its back colour
// fills the graph's box (400 x 300 pixels at 96 to the inch are 300 x 225
// points), the title's colour is above the bars' inside it, and the three
// bars of 30, 60 and 90 stand side by side on one base at heights 1 : 2 : 3.
void ExpectGraphDrawn(const fs::path& pdf) {
  SCOPED_TRACE(pdf.filename().string());
  const pdf_testing::Box back = pdf_testing::ColourBox(pdf, 1, 255, 255, 224);
  EXPECT_NEAR(back.width(), 300, 4);
  EXPECT_NEAR(back.height(), 225, 4);
  const pdf_testing::Box bars = pdf_testing::ColourBox(pdf, 1, 255, 0, 0);
  const pdf_testing::Box title = pdf_testing::ColourBox(pdf, 1, 0, 0, 255);
  ASSERT_GT(bars.width(), 0) << "no bars in their colour";
  ASSERT_GT(title.width(), 0) << "no title in its colour";
  for (const pdf_testing::Box* inside : {&bars, &title}) {
    EXPECT_GE(inside->left, back.left);
    EXPECT_LE(inside->right, back.right);
    EXPECT_GE(inside->top, back.top);
    EXPECT_LE(inside->bottom, back.bottom);
  }
  EXPECT_LT(title.bottom, bars.top) << "the title stands above the bars";
  EXPECT_GT(bars.height(), back.height() / 2);

  const pdf_testing::Raster page = pdf_testing::RasterPage(pdf, 1, "-r 72");
  ASSERT_GT(page.width, bars.right);
  const auto red = [&](int x, int y) {
    const unsigned char* p = page.at(x, y);
    return p[0] > 240 && p[1] < 16 && p[2] < 16;
  };
  // The bars along the row just above their base, and each one's height in
  // its middle.
  std::vector<int> heights;
  for (int x = bars.left, from = -1; x <= bars.right + 1; ++x) {
    const bool in = x <= bars.right && red(x, bars.bottom - 1);
    if (in && from < 0) from = x;
    if (in || from < 0) continue;
    const int middle = (from + x - 1) / 2;
    int top = bars.bottom;
    while (top > bars.top && red(middle, top - 1)) --top;
    heights.push_back(bars.bottom - top + 1);
    from = -1;
  }
  ASSERT_EQ(heights.size(), 3u);
  EXPECT_NEAR(heights[1], 2 * heights[0], 3);
  EXPECT_NEAR(heights[2], 3 * heights[0], 3);
  EXPECT_EQ(heights[2], bars.height());
}

// The graph in the report saved as PDF, and the graph saved alone as the
// script's graph function saves it: one page with the graph's back colour,
// bars and title where the graph stands and, alone, nothing of the report's
// other objects (a green heading, the rows' texts).
TEST_F(PdfOutput, TheGraphIsDrawnInItsColoursInTheReportAndAlone) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=region dbname=\"region\") "
                           u"column=(type=number name=amount dbname=\"amount\") retrieve=\"select region, amount from t\")\n"
                           u"rowpane(units=1)\nheader(height=40) detail(height=20) summary(height=320)\n"
                           u"text(band=header x=\"0\" y=\"0\" height=\"30\" width=\"300\" text=\"Heading\" color=\"32768\" "
                           u"font.height=\"-20\" name=heading)\n"
                           u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"18\" width=\"200\" name=region)\n"
                           u"graph(band=summary name=chart x=\"10\" y=\"10\" height=\"300\" width=\"400\" graphtype=\"7\" "
                           u"title=\"Sales\" title.dispattr.textcolor=\"16711680\" backcolor=\"14745599\" "
                           u"category=\"region\" values=\"amount\")\n"),
                       0);
  ASSERT_NE(r, nullptr);
  const struct {
    const char16_t* region;
    double amount;
  } rows[] = {{u"north", 30}, {u"south", 60}, {u"east", 90}};
  for (const auto& row : rows) {
    const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_GT(n, 0);
    tblSetItemString(r, n - 1, 1, row.region);
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, n, 2, &row.amount);
  }
  // The whole report shows the heading in green, the rows and the graph.
  ASSERT_EQ(Save(r, Windows(dir_ / "all.pdf")), 1);
  const pdf_testing::Box heading = pdf_testing::ColourBox(dir_ / "all.pdf", 1, 0, 128, 0);
  EXPECT_GT(heading.width(), 0);
  EXPECT_NE(pdf_testing::ReadPdf(dir_ / "all.pdf", true).texts.at(0).find("north"), std::string::npos);
  ExpectGraphDrawn(dir_ / "all.pdf");
  EXPECT_LT(heading.bottom, pdf_testing::ColourBox(dir_ / "all.pdf", 1, 255, 255, 224).top);

  ASSERT_EQ(rpGraphSaveAsPdf(r, u"chart", Windows(dir_ / "chart.pdf").c_str()), 0);
  const pdf_testing::Printed printed = pdf_testing::ReadPdf(dir_ / "chart.pdf", true);
  ASSERT_EQ(printed.pages, 1);
  for (const char* hidden : {"Heading", "north", "south", "east"})
    EXPECT_EQ(printed.texts[0].find(hidden), std::string::npos) << hidden;
  EXPECT_EQ(pdf_testing::ColourBox(dir_ / "chart.pdf", 1, 0, 128, 0).width(), 0) << "no green heading";
  ExpectGraphDrawn(dir_ / "chart.pdf");
  // Everything drawn lies in the graph's box.
  const pdf_testing::Raster page = pdf_testing::RasterPage(dir_ / "chart.pdf", 1, "-r 72");
  ASSERT_GT(page.width, 0);
  int left = page.width, top = page.height, right = -1, bottom = -1;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const unsigned char* p = page.at(x, y);
      if (p[0] > 240 && p[1] > 240 && p[2] > 240) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  ASSERT_GE(right, left);
  EXPECT_NEAR(right - left + 1, 300, 4);
  EXPECT_NEAR(bottom - top + 1, 225, 4);
}

}  // namespace
