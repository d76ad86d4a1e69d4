/*
 * Turns a report into a PDF file and keeps every intermediate file in a private folder that is
 * removed when the save ends. Save reads the report's export settings and goes either through an
 * XSL-FO file and Java objects driven over a bridge, or through a printed PostScript file and a
 * converter. The second way first makes sure that a printer exists, then lends the instance its
 * file and printer names while it prints. Saving one graph hides the other objects in a copy of
 * the report and sends that copy through the same Save. Calls to the bridge and the XSL-FO
 * generator pass through a replaceable table of functions.
 */
#include "engine/saveas/pdf/rppdfsaver.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "base/memory/kvstg.h"
#include "base/print/ps2pdf.h"
#include "base/runtime_env/runtime_env.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/instance/rpinstance.h"
#include "engine/saveas/fo/rpxslfodoc.h"
#include "engine/saveas/pdf/kvjavabridge.h"
#include "engine/saveas/pdf/rppdfexport.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "engine/saveas/xml/rpxmltemplates.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/text/text.h"
#include "platform/user/user.h"

namespace {

namespace file = kvp::file;
namespace print = kvp::print;

// The control's print message of a rich-text report.
constexpr std::uint32_t kRichTextPrint = 1303;
// KV_ConvertPS2PDF: show the wait cursor, delete the PostScript file.
constexpr std::uint32_t kConvertFlags = 3;

kvp::HRESULT create_bridge(IKVJavaBridge** bridge) {
  void* made = nullptr;
  const kvp::HRESULT hr = KV_CreateJavaVM(&made, 0);
  *bridge = hr >= 0 ? static_cast<IKVJavaBridge*>(made) : nullptr;
  // A success code that comes with no object is turned into E_FAIL, so a result of zero or more
  // guarantees a usable pointer. A failure code is passed on unchanged.
  return *bridge ? hr : (hr < 0 ? hr : kvp::E_FAIL);
}
std::int32_t generate_xslfo(RPInstance* instance, sh_stringbuffer* output) { return rpGenerateXSLFO(instance, output); }

// The struct's members and these initialisers are expanded from the same list, so an entry added
// there takes the same position in both. This constant stays untouched while g_pdfSeams may be
// changed, which is what lets the reset copy it back.
const RPPDFSeams kPdfDefaults = {RP_PDF_SEAMS(KV_SEAM_DEFAULT)};
RPPDFSeams g_pdfSeams = kPdfDefaults;
KV_SEAM_REGISTER(g_pdfRegistration, "rpPDFSeams", RP_PDF_SEAMS, g_pdfSeams, kPdfDefaults);

// The settings of the report's export.pdf definition.
struct Settings {
  // These initial values are what a report without an export list gets: the distill way, the
  // engine's printer and no extra starter run.
  std::int32_t method = RP_PDF_DISTILL;
  std::int32_t customPostScript = 0;
  std::int32_t xslfopPrint = 0;
};

// A null report is accepted and leads to the lookup with a null instance. Whenever the lookup
// yields no list, the defaults of Settings are returned.
Settings settings_of(RPRowpane* report) {
  Settings s;
  RPInstance* r = report ? report->instance : nullptr;
  CRP_ExportDataPDF* list = rpPDFGetExportList(r);
  if (!list) return s;
  s.method = list->GetMethod();
  s.customPostScript = rpPDFEvalSetting(r, list->CustomPostScriptValue());
  s.xslfopPrint = rpPDFEvalSetting(r, list->XslfopPrintValue());
  return s;
}

// The temporary files of one save live in a folder of the save's own in the
// temporary folder, made at once with a name nobody else holds ("rpe" and
// six random characters) and open to the user alone, so that no other
// process can take or read a name in between; the folder goes with
// everything in it when the save ends, whatever its end.
class SaveFolder {
 public:
  SaveFolder() {
    std::u16string temp = file::temp_path();
    if (temp.size() > 259) temp.resize(259);
    const std::optional<std::string> host = temp.empty() ? std::nullopt : file::host_path(temp);
    if (!host || host->empty()) return;
    std::string pattern = *host;
    if (pattern.back() != '/') pattern += '/';
    pattern += "rpeXXXXXX";
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real name afterwards. On failure both names stay empty and File answers "".
    if (!::mkdtemp(pattern.data())) return;
    host_ = pattern;
    // The host name is kept even when it has no Windows form. File then answers "", but the
    // destructor can still remove the folder.
    const std::optional<std::u16string> windows = file::from_host_path(host_);
    if (windows) name_ = *windows;
  }
  ~SaveFolder() {
    // The error code overload is used so that a failed removal does not throw out of the
    // destructor.
    std::error_code ignored;
    if (!host_.empty()) std::filesystem::remove_all(host_, ignored);
  }
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;

  // The file of the extension in the folder, named as the folder is; ""
  // when no folder could be made.
  std::u16string File(const char16_t* extension) const {
    if (name_.empty()) return {};
    const std::size_t separator = name_.find_last_of(u"\\/");
    // The last part of the folder's name is used twice: for a folder C:\tmp\rpeAb12Cd and the
    // extension "fo" the result is C:\tmp\rpeAb12Cd\rpeAb12Cd.fo.
    return name_ + u"\\" + name_.substr(separator == std::u16string::npos ? 0 : separator + 1) + u"." + extension;
  }

 private:
  std::string host_;
  std::u16string name_;
};

// Cuts at the last separator of either kind and drops it: C:\app\engine.dll gives C:\app. A bare
// file name gives "".
std::u16string folder_of(std::u16string path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator);
}

// The HRESULT of the calling thread's last error.
kvp::HRESULT last_error_result() {
  const std::uint32_t error = file::last_error();
  // A value with the top bit set is already an HRESULT and passes through. A plain code is put
  // into the Win32 facility: error 5 becomes 0x80070005, which is negative and so reads as a
  // failure to the callers.
  if (static_cast<std::int32_t>(error) <= 0) return static_cast<kvp::HRESULT>(error);
  return static_cast<kvp::HRESULT>(0x80070000u | (error & 0xFFFFu));
}

// The XSL-FO text written to a new file as UTF-16 little-endian, without
// byte-order mark or terminator. False (and no file) when it cannot be.
bool write_fo(const std::u16string& name, const sh_stringbuffer& text) {
  // CREATE_NEW refuses a name that already exists, so a file found there is neither overwritten
  // nor deleted by the error path below.
  const kvp::HFILE f = file::create_file(name, kvp::GENERIC_WRITE, 0, kvp::CREATE_NEW, kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return false;
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(text.length) * 2);
  // The bytes are split by hand, which makes the order independent of the machine: the unit 0x20AC
  // is written as AC and then 20.
  for (std::uint32_t i = 0; i < text.length; ++i) {
    bytes.push_back(static_cast<unsigned char>(text.text[i] & 0xFF));
    bytes.push_back(static_cast<unsigned char>(text.text[i] >> 8));
  }
  std::uint32_t done = 0;
  // An empty text skips the write and counts as written. Otherwise a short write, where fewer
  // bytes arrive than were asked for, is a failure even if the call itself succeeded.
  const bool written = bytes.empty() ||
                       (file::write_file(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) &&
                        done == bytes.size());
  const bool flushed = written && file::flush_file_buffers(f);
  // The handle is closed whatever the write and the flush answered, and before the delete below. A
  // failed close also fails the whole write.
  const bool closed = file::close_handle(f);
  if (written && flushed && closed) return true;
  file::delete_file(name);
  return false;
}

// The calls of one formatter run. Each answers false when the bridge
// reports a failure; the objects and strings whose slots were handed to
// Own are released when the run ends.
class JavaRun {
 public:
  explicit JavaRun(IKVJavaBridge* bridge) : bridge_(bridge) {}
  ~JavaRun() {
    for (void** o : objects_)
      if (*o) bridge_->ReleaseObject(*o);
    for (void** s : strings_)
      if (*s) bridge_->ReleaseString(*s);
  }
  JavaRun(const JavaRun&) = delete;
  JavaRun& operator=(const JavaRun&) = delete;

  // Takes the addresses of the slots, not their values, so a slot can be registered while it is
  // still null and filled later. The destructor reads each slot at the end and skips those that
  // were never filled. The slots must therefore outlive this object.
  void Own(std::initializer_list<void**> objects) { objects_.insert(objects_.end(), objects); }
  void OwnString(void** string) { strings_.push_back(string); }

  bool Find(void** cls, const char* name) { return bridge_->FindClass(cls, name) >= 0; }
  bool New(void** object, void* cls) { return bridge_->NewObject(object, cls) >= 0; }
  bool NewWith(void** object, void* cls, const char* signature, void* argument) {
    return bridge_->NewObjectWith(object, cls, signature, argument) >= 0;
  }
  bool String(void** string, const char16_t* text) { return bridge_->NewString(string, text) >= 0; }
  bool Call(void* cls, void* object, const char* name, const char* signature) {
    return bridge_->CallVoidMethod(cls, object, name, signature) >= 0;
  }
  bool CallWith(void* cls, void* object, const char* name, const char* signature, void* argument) {
    return bridge_->CallVoidMethod(cls, object, name, signature, argument) >= 0;
  }
  bool CallWithNumber(void* cls, void* object, const char* name, const char* signature, std::int32_t argument) {
    return bridge_->CallVoidMethod(cls, object, name, signature, argument) >= 0;
  }
  bool CallForObject(void** result, void* cls, void* object, const char* name, const char* signature) {
    return bridge_->CallObjectMethod(result, cls, object, name, signature) >= 0;
  }
  bool Static(void* cls, const char* name, const char* signature, void* argument) {
    return bridge_->CallStaticVoidMethod(cls, name, signature, argument) >= 0;
  }
  bool StaticForObject(void** result, void* cls, const char* name, const char* signature, void* argument) {
    return bridge_->CallStaticObjectMethod(result, cls, name, signature, argument) >= 0;
  }
  bool StaticInt(std::int32_t* value, void* cls, const char* name) {
    return bridge_->GetStaticIntField(value, cls, name) >= 0;
  }
  IKVJavaBridge* bridge() const { return bridge_; }

 private:
  IKVJavaBridge* bridge_;
  std::vector<void**> objects_;
  std::vector<void**> strings_;
};

// The null logger of the driver and the message handler; its failures
// count for nothing.
void quiet_loggers(JavaRun& j, void* driverClass, void* driver, void** logger) {
  void *loggerClass = nullptr, *handlerClass = nullptr;
  static constexpr char kLogger[] = "(Lorg/apache/avalon/framework/logger/Logger;)V";
  if (j.Find(&loggerClass, "org/apache/avalon/framework/logger/NullLogger") && j.New(logger, loggerClass) &&
      j.CallWith(driverClass, driver, "setLogger", kLogger, *logger) &&
      j.Find(&handlerClass, "org/apache/fop/messaging/MessageHandler"))
    j.Static(handlerClass, "setScreenLogger", kLogger, *logger);
}

// FOP's command-line starter on the ".fo" file with "-pdf".
bool run_starter(JavaRun& j, void* foName) {
  IKVJavaBridge* b = j.bridge();
  void *pdfSwitch = nullptr, *array = nullptr, *optionsClass = nullptr, *options = nullptr, *starter = nullptr,
       *starterClass = nullptr;
  // Builds the argument list { foName, "-pdf" }, makes the options object from it, asks that for
  // its starter and runs it. The && chain leaves the later slots null after a failure.
  const bool ok = j.String(&pdfSwitch, u"-pdf") && b->NewStringArray(&array, 2) >= 0 &&
                  b->SetStringArrayElement(array, 0, foName) >= 0 && b->SetStringArrayElement(array, 1, pdfSwitch) >= 0 &&
                  j.Find(&optionsClass, "org/apache/fop/apps/CommandLineOptions") &&
                  j.NewWith(&options, optionsClass, "([Ljava/lang/String;)", array) &&
                  j.CallForObject(&starter, optionsClass, options, "getStarter", "()Lorg/apache/fop/apps/Starter;") &&
                  j.Find(&starterClass, "org/apache/fop/apps/Starter") && j.Call(starterClass, starter, "run", "()V");
  // Each object is released if it was made, whether or not the chain got to its end. foName is
  // left alone because it belongs to run_driver.
  if (pdfSwitch) b->ReleaseString(pdfSwitch);
  if (array) b->ReleaseArray(array);
  if (options) b->ReleaseObject(options);
  if (starter) b->ReleaseObject(starter);
  return ok;
}

// The folder of the loaded bridge library ("" when it is not loaded).
std::u16string bridge_folder() {
  const kvp::HMODULE bridge = kvp::dl::loaded_module(u"kvjvm120.dll");
  if (!bridge) return {};
  const std::string host = kvp::dl::module_file(bridge);
  // When the host path has no Windows form, its UTF-8 text is used as it is; folder_of copes with
  // both because it accepts either separator.
  std::u16string folder = folder_of(file::from_host_path(host).value_or(kvp::text::from_utf8(host)));
  if (folder.size() > 261) folder.resize(261);
  return folder;
}

// The driver's steps up to its run, then the stream's close and the
// starter, stopping at the first failure: 2 when every step ran, 1 when the
// driver ran and a later step failed, 0 when a step up to the run failed.
int run_driver(IKVJavaBridge* bridge, const std::u16string& fo, const char16_t* pdf, bool quiet, bool starter) {
  void *driverClass = nullptr, *driver = nullptr, *logger = nullptr, *fileClass = nullptr, *foName = nullptr;
  void *foFile = nullptr, *handlerClass = nullptr, *source = nullptr, *streamClass = nullptr, *stream = nullptr;
  void *optionsClass = nullptr, *options = nullptr, *text = nullptr;
  JavaRun j(bridge);  // ends before the slots it releases
  // Registered before anything is created, so that each early return below releases exactly what
  // exists by then. The text slot is left out because it is used for two strings in turn, each
  // released by hand right after its call.
  j.Own({&driver, &logger, &foFile, &source, &stream, &options});
  j.OwnString(&foName);
  if (!j.Find(&driverClass, "org/apache/fop/apps/Driver") || !j.New(&driver, driverClass)) return 0;
  if (quiet) quiet_loggers(j, driverClass, driver, &logger);
  std::int32_t renderer = 0;
  // The renderer's number is read from the Driver class itself instead of being written here as a
  // constant.
  if (!j.StaticInt(&renderer, driverClass, "RENDER_PDF") ||
      !j.CallWithNumber(driverClass, driver, "setRenderer", "(I)V", renderer))
    return 0;
  if (!j.Find(&fileClass, "java/io/File") || !j.String(&foName, fo.c_str()) ||
      !j.NewWith(&foFile, fileClass, "(Ljava/lang/String;)", foName))
    return 0;
  if (!j.Find(&handlerClass, "org/apache/fop/apps/InputHandler") ||
      !j.StaticForObject(&source, handlerClass, "fileInputSource", "(Ljava/io/File;)Lorg/xml/sax/InputSource;",
                         foFile) ||
      !j.CallWith(driverClass, driver, "setInputSource", "(Lorg/xml/sax/InputSource;)V", source))
    return 0;
  if (!j.Find(&streamClass, "java/io/FileOutputStream") || !j.String(&text, pdf)) return 0;
  const bool opened = j.NewWith(&stream, streamClass, "(Ljava/lang/String;)", text);
  // Released before the result is tested, so the string does not leak when the stream could not be
  // opened.
  j.bridge()->ReleaseString(text);
  if (!opened || !j.CallWith(driverClass, driver, "setOutputStream", "(Ljava/io/OutputStream;)V", stream)) return 0;
  if (!j.Find(&optionsClass, "org/apache/fop/apps/Options") || !j.New(&options, optionsClass)) return 0;
  const std::u16string configuration = bridge_folder() + u"\\fop-0.20.5\\conf\\userconfig.xml";
  if (!j.String(&text, configuration.c_str())) return 0;
  const bool loaded = j.CallWith(optionsClass, options, "loadUserconfiguration", "(Ljava/lang/String;)V", text);
  j.bridge()->ReleaseString(text);
  if (!loaded || !j.Call(driverClass, driver, "run", "()V")) return 0;
  // The close is a step of its own because the output may not be complete on disk until the stream
  // is closed. A failure here gives 1, which SaveThroughFOP treats as a failed save just like 0.
  if (!j.Call(streamClass, stream, "close", "()V")) return 1;
  if (starter && !run_starter(j, foName)) return 1;
  return 2;
}

// The old text is freed from and the new one allocated in the storage of the receiving instance,
// so the two instances never share a string. A null text clears the field.
void copy_text(RPInstance* to, char16_t** field, const char16_t* text) {
  if (*field) kvstg_fee(to->storage, *field);
  *field = text ? kvstg_strdup(to->storage, text, to->pool) : nullptr;
}

// The report's own print: the control's print message for a rich-text
// report with a window, else the report object's print; a report without a
// window (a data store) prints from a copy in a hidden window, as printing
// lays pages out in a window.
std::int32_t print_report(RPRowpane* report) {
  RPInstance* r = report->instance;
  if (r->processing == RP_STYLE_RICHTEXT && r->window)
    return static_cast<std::int32_t>(
        kvp::usr::send_message(static_cast<kvp::HWND>(r->window), kRichTextPrint, 0, 0));
  if (r->window) return report->Print(0, nullptr);
  RPHiddenReportCopy hidden(r);
  if (!hidden.copy) return -1;
  // The caller has put the output file and perhaps the printer into r for this print. They are
  // handed to the copy, since it is the copy that prints.
  copy_text(hidden.copy, &hidden.copy->printFileName, r->printFileName);
  copy_text(hidden.copy, &hidden.copy->printerName, r->printerName);
  return hidden.copy->report->Print(0, nullptr);
}

// A setting text of the instance swapped for the time of the print.
class SwappedText {
 public:
  SwappedText(RPInstance* r, char16_t** field, const std::u16string& text) : r_(r), field_(field), old_(*field) {
    mine_ = kvstg_strdup(r->storage, text.c_str(), r->pool);
    *field_ = mine_;
  }
  ~SwappedText() {
    // If the instance died during the print, field_ points into memory that is gone, and the old
    // text must not be touched either.
    if (!rpLiveContains(r_)) return;
    // Frees whatever the field holds now, unless it is the old text itself, which is about to be
    // put back and must survive.
    if (*field_ && *field_ != old_) kvstg_fee(r_->storage, *field_);
    *field_ = old_;
  }
  SwappedText(const SwappedText&) = delete;
  SwappedText& operator=(const SwappedText&) = delete;

 private:
  RPInstance* r_;
  char16_t** field_;
  char16_t* old_;
  char16_t* mine_;
};

}  // namespace

RPPDFSeams& rpPDFSeams() {
  RPPDFSeams& seams = g_pdfSeams;
  return seams;
}

void rpPDFResetSeams() { g_pdfSeams = kPdfDefaults; }

// The returned pointers refer to string literals and stay valid for the life of the program. A
// code page not listed, such as 1252, gets the general driver.
RPPDFDriver rpPDFDriverFor(std::uint32_t codePage) {
  switch (codePage) {
    case 936: return {u"Acrobat Distiller CS", u"ADIST5CS.PPD"};
    case 950: return {u"Acrobat Distiller CT", u"ADIST5CT.PPD"};
    case 932: return {u"Acrobat Distiller J", u"ADIST5J.PPD"};
    case 949: return {u"Acrobat Distiller K", u"ADIST5K.PPD"};
    default: return {u"Acrobat Distiller", u"ADIST5.PPD"};
  }
}

std::int32_t RPPDFSaver::Save(const char16_t* pdf) {
  // A null report yields the default method and so ends in SaveThroughPostScript, which answers -1
  // for it.
  return settings_of(report).method == RP_PDF_XSLFOP ? SaveThroughFOP(pdf) : SaveThroughPostScript(pdf);
}

std::int32_t RPPDFSaver::SaveThroughFOP(const char16_t* pdf) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || !pdf) return -1;
  const Settings settings = settings_of(report);
  sh_stringbuffer text{};
  // A document that spilled into a file is not one that can be handed on.
  if (rpPDFSeams().generateXSLFO(r, &text) < 0 || !text.text || text.spillFile) {
    sh_stringbuffer_delete(&text);
    return -1;
  }
  const SaveFolder folder;
  const std::u16string fo = folder.File(u"fo");
  const bool written = !fo.empty() && write_fo(fo, text);
  // The buffer is no longer needed once the file is written, and releasing it before the test
  // covers both outcomes.
  sh_stringbuffer_delete(&text);
  if (!written) return -1;

  const char* suppress = kvp::kernel::get_env8("KV_FOP_SUPPRESSLOG");
  // Only the number 1 silences the log: "1" does, while "0", "2", "yes" or an unset variable leave
  // it on.
  const long quiet = suppress ? std::strtol(suppress, nullptr, 10) : 0;
  IKVJavaBridge* bridge = nullptr;
  if (rpPDFSeams().createBridge(&bridge) < 0 || !bridge) {
    file::delete_file(fo);
    return -1;
  }

  // All objects and strings of the run are released inside run_driver, so the bridge is still
  // alive for that and for the error query below.
  const int reached = run_driver(bridge, fo, pdf, quiet == 1, settings.xslfopPrint != 0);
  const bool ok = reached == 2;
  std::int32_t result = -1;
  if (ok) {
    // Success is any value from 0 up: a report without a data table answers 0, not -1.
    result = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  } else {
    ISH_String* failure = nullptr;
    const char16_t* message = nullptr;
    // The message is obtained through the failure object, so it is handed on before that object is
    // released. It stays null when the bridge has no text to give.
    if (bridge->GetLastErrorText(&failure) >= 0 && failure) failure->GetText(&message);
    rpXMLKeepErrorText(r, message);
    if (failure) failure->Release();
  }
  bridge->Release();
  // The document holds the report's data: it goes whatever the end.
  file::delete_file(fo);
  return result;
}

std::int32_t RPPDFSaver::SaveThroughPostScript(const char16_t* pdf) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || !pdf) return -1;
  const std::int32_t printer = EnsurePostScriptPrinter();
  if (printer < 0) return -1;
  // A file that cannot be written fails before anything is printed.
  const bool existed = file::file_attributes(pdf) != kvp::INVALID_FILE_ATTRIBUTES;
  // OPEN_ALWAYS creates a missing file but does not truncate an existing one, so an earlier PDF
  // keeps its content if the print fails later. Whether it existed has to be asked before this
  // call.
  const kvp::HFILE f = file::create_file(pdf, kvp::GENERIC_WRITE, 0, kvp::OPEN_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return -1;
  file::close_handle(f);
  auto failed = [&] {
    // The empty file of the check is not left behind as if it were a PDF.
    if (!existed) file::delete_file(pdf);
    return -1;
  };
  const SaveFolder folder;
  const std::u16string ps = folder.File(u"ps");
  if (ps.empty()) return failed();

  std::int32_t result = -1;
  {
    // The inner block ends the swap before the PostScript file is deleted and the result returned,
    // so the instance has its own names back by then.
    SwappedText output(r, &r->printFileName, ps);
    std::optional<SwappedText> device;
    // With the answer 1 the report's own printer name stays in place; with 0 the engine's printer
    // is lent for this print. The optional ends together with the block and restores the name.
    if (printer == 0) device.emplace(r, &r->printerName, std::u16string(RP_PDF_PRINTER));
    const std::int32_t printed = print_report(report);
    // The instance is checked again because it may be gone after printing. From here on that path
    // uses just the file names, and the destructors of the swapped texts make the same check.
    if (!rpLiveContains(r)) {
      file::delete_file(ps);
      return failed();
    }
    if (printed >= 0) {
      result = KV_ConvertPS2PDF(ps.c_str(), pdf, kConvertFlags);
      // Every converter failure is folded into -1, the one failure value that callers of the save
      // are told of.
      if (result < -1) result = -1;
    }
  }
  file::delete_file(ps);
  return result < 0 ? failed() : result;
}

std::int32_t RPPDFSaver::EnsurePostScriptPrinter() {
  CRP_ExportDataPDF* list = rpPDFGetExportList(report ? report->instance : nullptr);
  if (list && rpPDFEvalSetting(report->instance, list->CustomPostScriptValue()) != 0) return 1;
  // Opening the printer is the test for its presence. When it opens, the handle is closed at once
  // and the whole installation below is skipped.
  if (print::PrinterHandle open = print::open_printer(RP_PDF_PRINTER)) {
    print::close_printer(open);
    return 0;
  }
  // The engine library is found through the address of one of its own functions, so the drivers
  // folder is looked for beside that library and not beside the program that loaded it.
  const std::u16string module =
      kvp::kernel::module_path(kvp::kernel::module_of(reinterpret_cast<const void*>(&rpGraphSaveAsPdf)));
  if (module.empty()) return kvp::E_FAIL;
  const std::u16string engine = folder_of(file::from_host_path(kvp::text::to_utf8(module)).value_or(module));
  // The low byte of the version value is the major version; below 5 the installation is refused.
  if ((kvp::kernel::get_version() & 0xFF) < 5) return kvp::E_FAIL;
  const std::u16string drivers = print::printer_driver_directory();
  if (drivers.empty()) return kvp::E_FAIL;
  const RPPDFDriver driver = rpPDFDriverFor(kvstg_ansi_codepage());
  for (const char16_t* name : {u"PSCRIPT5.DLL", u"PS5UI.DLL", u"PSCRIPT.NTF", u"PSCRIPT.HLP", driver.ppd})
    file::copy_file(engine + u"\\drivers\\" + name, drivers + u"\\" + name, true);  // a copy that fails is no failure
  // The paths name the system's driver directory, the target of the copies above, and not the
  // engine's folder. So files already present there serve even when a copy failed.
  print::DriverInfo info{driver.name, drivers + u"\\PSCRIPT5.DLL", drivers + u"\\" + driver.ppd,
                         drivers + u"\\PS5UI.DLL"};
  if (!print::add_printer_driver(info)) return last_error_result();
  const std::vector<std::u16string> processors = print::enum_print_processors();
  if (processors.empty()) return kvp::E_FAIL;
  // The first processor is the fallback. A name equal to "winprint" without regard to case
  // replaces it, so a list of "other" and "WinPrint" selects "WinPrint".
  std::u16string processor = processors.front();
  for (const std::u16string& p : processors)
    if (kvp::text::lstrcmpi(p.c_str(), u"winprint") == 0) processor = p;
  if (!print::add_printer({RP_PDF_PRINTER, u"FILE:", driver.name, processor})) return kvp::E_FAIL;
  return 0;
}

// ---------------------------------------------------------------- one graph

namespace {

struct Names {
  const char16_t* graph;
  std::vector<std::u16string> hidden;
};

std::int32_t collect_hidden(RPInstance*, RPObjectDef* o, void* user) {
  auto* names = static_cast<Names*>(user);
  // An object without a name cannot be addressed in a request of the form name.property=value, so
  // it is passed over.
  if (!o->name || !o->name[0]) return 0;
  // Both kind and name must match for an object to be spared. A column that bears the graph's name
  // is still collected. The name comparison is case sensitive.
  if (o->kind == RP_GOB_GRAPH && std::u16string(o->name) == names->graph) return 0;
  names->hidden.emplace_back(o->name);
  return 0;
}

}  // namespace

std::int32_t rpGraphSaveAsPdf(RPInstance* instance, const char16_t* graph, const char16_t* pdf) {
  if (!rpLiveContains(instance) || !instance->report || !graph || !pdf) return -1;
  RPHiddenReportCopy hidden(instance);
  if (!hidden.copy) return -1;
  Names names{graph, {}};
  // The names are gathered first and the changes applied afterwards, so the definition is not
  // modified while it is being walked.
  rpForEachObject(hidden.copy, &names, collect_hidden, 0);
  for (const std::u16string& name : names.hidden) {
    const std::u16string request = name + u".visible=0";
    // An object called title is hidden by the request "title.visible=0". An error text returned
    // for a request is freed, and the loop goes on with the next name.
    if (char16_t* error = rpModifyApply(hidden.copy->report, request.c_str())) kvstg_fee(hidden.copy->storage, error);
  }
  return RPPDFSaver(hidden.copy->report).Save(pdf) >= 0 ? 0 : -1;
}

RPHiddenReportCopy::RPHiddenReportCopy(RPInstance* source) {
  namespace usr = kvp::usr;
  std::uint8_t* state = nullptr;
  std::int32_t size = 0;
  if (!source->report || source->report->GetFullState(&state, &size) < 0 || !state) return;
  RPInstance* made = nullptr;
  RPRowpane::LoadFromMemoryStorage(source, state, size, nullptr, &made);
  // The state is freed once the copy has been loaded, before the result is tested, so it is
  // released on both outcomes.
  kvstg_fee(source->storage, state);
  if (!made) return;
  auto* own = static_cast<kvp::HWND>(source->window);
  // This size is used for a report without a window; otherwise the client area of the source's
  // window replaces it.
  kvp::gdi::Rect area{0, 0, 800, 600};
  if (own) usr::get_client_rect(own, &area);
  // The hidden window gets the same parent as the source's window. The desktop window stands in
  // when there is no such window or it has no parent.
  kvp::HWND parent = own ? usr::get_parent(own) : nullptr;
  if (!parent) parent = usr::get_desktop_window();
  auto* window = static_cast<kvp::HWND>(rpCreateWindowEx(0, nullptr, u"", 0, 0, 0, area.right - area.left,
                                                         area.bottom - area.top, parent, 0, rpModule().module, made));
  if (!window || !rpLiveContains(made) || !made->report) {
    if (window) usr::destroy_window(window);
    else rpFree(made);
    return;
  }
  window_ = window;
  made->notifyFunc = source->notifyFunc;
  made->notifyUserData = source->notifyUserData;
  // Set last, after every check has passed, so a copy that is not null implies a live instance
  // with a report and a window.
  copy = made;
}

RPHiddenReportCopy::~RPHiddenReportCopy() {
  // Destroying the window is the whole cleanup: the copy belongs to it and is not freed separately
  // here. A copy that could not be made leaves window_ null and nothing to do.
  if (window_) kvp::usr::destroy_window(static_cast<kvp::HWND>(window_));
}

