#pragma once
// The print spooler: printers, drivers and ports, device modes, printer DCs
// and print jobs.
//
// Printers are the entries of the system profile's "devices" section
// (name=driver,port[,port...]); the default printer is the "windows"
// section's device= entry (name,driver,port). Installing a printer writes
// those entries. A printer's own profile section (named as the printer) may
// set "Output" (PDF or PostScript), "Resolution", "Margin" (thousandths of
// an inch), "Papers", "Paper", "Orientation", "Color", "Duplex" and
// "Copies"; everything else comes from the defaults: 600 dpi, Letter (1),
// Legal (5), A4 (9) and custom sizes (256), margins of a quarter inch, one
// bin, colour, duplex and up to 999 copies.
//
// The driver decides what a job writes: PostScript for a driver installed
// with a PostScript driver file ("PSCRIPT5.DLL") or a driver name with
// "PostScript" or "PS" as a word in it, or a printer configured so; PDF
// otherwise. A job goes to the DOCINFO's output, else to its port: a port
// that names a file is that file, "FILE:" asks the print-to-file responder,
// and other ports write into the spool folder. Every job is logged.
//
// The device mode is the platform's wide record: 220 bytes in the field
// order below, then the driver's bytes (dmDriverExtra). Readers check
// dmSize and dmDriverExtra against the bytes they are given.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/gdi/vector.h"

namespace kvp {

using HWND = void*;

// dmFields bits.
constexpr std::uint32_t DM_ORIENTATION = 0x00000001;
constexpr std::uint32_t DM_PAPERSIZE = 0x00000002;
constexpr std::uint32_t DM_PAPERLENGTH = 0x00000004;
constexpr std::uint32_t DM_PAPERWIDTH = 0x00000008;
constexpr std::uint32_t DM_SCALE = 0x00000010;
constexpr std::uint32_t DM_COPIES = 0x00000100;
constexpr std::uint32_t DM_DEFAULTSOURCE = 0x00000200;
constexpr std::uint32_t DM_PRINTQUALITY = 0x00000400;
constexpr std::uint32_t DM_COLOR = 0x00000800;
constexpr std::uint32_t DM_DUPLEX = 0x00001000;
constexpr std::uint32_t DM_YRESOLUTION = 0x00002000;
constexpr std::uint32_t DM_TTOPTION = 0x00004000;
constexpr std::uint32_t DM_COLLATE = 0x00008000;
constexpr std::uint32_t DM_FORMNAME = 0x00010000;

// DocumentProperties modes.
constexpr std::uint32_t DM_OUT_BUFFER = 2;
constexpr std::uint32_t DM_IN_PROMPT = 4;
constexpr std::uint32_t DM_IN_BUFFER = 8;

constexpr std::int16_t DMORIENT_PORTRAIT = 1;
constexpr std::int16_t DMORIENT_LANDSCAPE = 2;
constexpr std::int16_t DMPAPER_LETTER = 1;
constexpr std::int16_t DMPAPER_LEGAL = 5;
constexpr std::int16_t DMPAPER_A4 = 9;
constexpr std::int16_t DMPAPER_USER = 256;
constexpr std::int16_t DMBIN_AUTO = 7;
constexpr std::int16_t DMCOLOR_MONOCHROME = 1;
constexpr std::int16_t DMCOLOR_COLOR = 2;
constexpr std::int16_t DMDUP_SIMPLEX = 1;
constexpr std::int16_t DMDUP_VERTICAL = 2;
constexpr std::int16_t DMDUP_HORIZONTAL = 3;
constexpr std::int16_t DMRES_DRAFT = -1;
constexpr std::int16_t DMRES_LOW = -2;
constexpr std::int16_t DMRES_MEDIUM = -3;
constexpr std::int16_t DMRES_HIGH = -4;
constexpr std::int16_t DMCOLLATE_FALSE = 0;
constexpr std::int16_t DMCOLLATE_TRUE = 1;

// DeviceCapabilities indexes.
constexpr std::uint16_t DC_FIELDS = 1;
constexpr std::uint16_t DC_PAPERS = 2;
constexpr std::uint16_t DC_PAPERSIZE = 3;
constexpr std::uint16_t DC_MINEXTENT = 4;
constexpr std::uint16_t DC_MAXEXTENT = 5;
constexpr std::uint16_t DC_BINS = 6;
constexpr std::uint16_t DC_DUPLEX = 7;
constexpr std::uint16_t DC_SIZE = 8;
constexpr std::uint16_t DC_EXTRA = 9;
constexpr std::uint16_t DC_VERSION = 10;
constexpr std::uint16_t DC_DRIVER = 11;
constexpr std::uint16_t DC_BINNAMES = 12;
constexpr std::uint16_t DC_ENUMRESOLUTIONS = 13;
constexpr std::uint16_t DC_FILEDEPENDENCIES = 14;
constexpr std::uint16_t DC_TRUETYPE = 15;
constexpr std::uint16_t DC_PAPERNAMES = 16;
constexpr std::uint16_t DC_ORIENTATION = 17;
constexpr std::uint16_t DC_COPIES = 18;
constexpr std::uint16_t DC_COLLATE = 22;
constexpr std::uint16_t DC_COLORDEVICE = 32;

// Escapes.
constexpr int QUERYESCSUPPORT = 8;
constexpr int GETPHYSPAGESIZE = 12;
constexpr int GETPRINTINGOFFSET = 13;
constexpr int PASSTHROUGH = 19;
// A filled rectangle on the page: a 20-byte record of x, y, width, height
// (32-bit), style (16-bit: 0 black, 1 white, 2 a grey of `pattern` percent)
// and pattern (16-bit).
constexpr int DRAWPATTERNRECT = 25;
constexpr int SP_APPABORT = -2;
constexpr int SP_USERABORT = -3;

// The device mode's fixed part, in the platform's field order.
struct DevMode {
  char16_t dmDeviceName[32];
  std::uint16_t dmSpecVersion;
  std::uint16_t dmDriverVersion;
  std::uint16_t dmSize;
  std::uint16_t dmDriverExtra;
  std::uint32_t dmFields;
  std::int16_t dmOrientation;
  std::int16_t dmPaperSize;
  std::int16_t dmPaperLength;  // tenths of a millimetre
  std::int16_t dmPaperWidth;
  std::int16_t dmScale;
  std::int16_t dmCopies;
  std::int16_t dmDefaultSource;
  std::int16_t dmPrintQuality;
  std::int16_t dmColor;
  std::int16_t dmDuplex;
  std::int16_t dmYResolution;
  std::int16_t dmTTOption;
  std::int16_t dmCollate;
  char16_t dmFormName[32];
  std::uint16_t dmLogPixels;
  std::uint32_t dmBitsPerPel;
  std::uint32_t dmPelsWidth;
  std::uint32_t dmPelsHeight;
  std::uint32_t dmNup;
  std::uint32_t dmDisplayFrequency;
  std::uint32_t dmICMMethod;
  std::uint32_t dmICMIntent;
  std::uint32_t dmMediaType;
  std::uint32_t dmDitherType;
  std::uint32_t dmReserved1;
  std::uint32_t dmReserved2;
  std::uint32_t dmPanningWidth;
  std::uint32_t dmPanningHeight;
};

// The abort procedure of a job: false cancels it.
using AbortProc = bool (*)(HDC hdc, int error);

namespace print {

constexpr std::size_t kDevModeSize = 220;
constexpr std::uint16_t kDriverExtra = 16;

// The device mode's bytes (fixed part and driver bytes), and back. decode
// refuses a block whose dmSize or dmDriverExtra run past size, or whose
// dmSize is below the part that holds dmFields.
KVP_API std::vector<std::uint8_t> encode_devmode(const DevMode& dm, const std::vector<std::uint8_t>& driverBytes);
KVP_API bool decode_devmode(const void* bytes, std::size_t size, DevMode* out, std::vector<std::uint8_t>* driverBytes);
// Copies into target the fields that source's dmFields name (and those bits).
KVP_API void merge_devmode(DevMode* target, const DevMode& source);

struct PrinterInfo {
  std::u16string name;
  std::u16string driver;
  std::vector<std::u16string> ports;
  bool postScript = false;
};

// The printers of the "devices" section, in its order.
KVP_API std::vector<PrinterInfo> enum_printers();
KVP_API std::optional<PrinterInfo> find_printer(std::u16string_view name);
// The "windows" section's device entry, as it stands (device,driver,port).
KVP_API std::u16string default_printer_entry();
KVP_API bool set_default_printer(std::u16string_view name);

struct DriverInfo {
  std::u16string name;
  std::u16string driverPath;
  std::u16string dataFile;
  std::u16string configFile;
};
struct PrinterRecord {
  std::u16string name;
  std::u16string port;
  std::u16string driver;
  std::u16string printProcessor;
};
// Installing: drivers first (a printer needs an installed driver, or one
// of the built-in PDF and PostScript drivers).
KVP_API bool add_printer_driver(const DriverInfo& driver);
KVP_API std::vector<DriverInfo> enum_printer_drivers();
KVP_API std::vector<std::u16string> enum_print_processors();  // "winprint"
KVP_API std::u16string printer_driver_directory();
KVP_API bool add_printer(const PrinterRecord& printer);
KVP_API bool delete_printer(std::u16string_view name);

// Open printers for document_properties.
using PrinterHandle = void*;
KVP_API PrinterHandle open_printer(const char16_t* name);
KVP_API bool close_printer(PrinterHandle printer);

// DocumentProperties: mode 0 gives the size of the printer's device mode;
// otherwise the printer's defaults, merged with input under DM_IN_BUFFER,
// shown to the prompt responder under DM_IN_PROMPT, written to output
// (outSize bytes) under DM_OUT_BUFFER. IDOK, IDCANCEL, or -1.
KVP_API std::int32_t document_properties(HWND owner, PrinterHandle printer, const char16_t* device, void* output,
                                         std::size_t outSize, const void* input, std::size_t inSize, std::uint32_t mode);
// The prompt of DM_IN_PROMPT: may change the device mode; false cancels.
using PropertiesResponder = std::function<bool(const std::u16string& printer, DevMode& dm)>;
KVP_API PropertiesResponder set_properties_responder(PropertiesResponder responder);

// DeviceCapabilities: the count (or value) asked for; with a null output the
// count only. -1 for an unknown printer or index.
KVP_API std::int32_t device_capabilities(const char16_t* device, const char16_t* port, std::uint16_t capability,
                                         void* output, const void* devMode, std::size_t devModeSize);

// A printer DC over a vector DC (an information context does no jobs).
// devMode (devModeSize bytes) may be null; a malformed one is refused.
KVP_API HDC create_printer_dc(const char16_t* driver, const char16_t* device, const char16_t* port,
                              const void* devMode, std::size_t devModeSize);
KVP_API HDC create_printer_ic(const char16_t* driver, const char16_t* device, const char16_t* port,
                              const void* devMode, std::size_t devModeSize);
// The device mode a printer DC works with now.
KVP_API bool printer_dc_devmode(HDC hdc, DevMode* out);
KVP_API bool is_printer_dc(HDC hdc);

// Jobs on printer DCs.
KVP_API int set_abort_proc(HDC hdc, AbortProc proc);
KVP_API int start_doc(HDC hdc, const gdi::DocInfo* info);
KVP_API int start_page(HDC hdc);
KVP_API int end_page(HDC hdc);
KVP_API int end_doc(HDC hdc);
KVP_API int abort_doc(HDC hdc);
// New settings for the pages that follow; refused inside a page.
KVP_API HDC reset_dc(HDC hdc, const void* devMode, std::size_t devModeSize);
// QUERYESCSUPPORT, GETPHYSPAGESIZE, GETPRINTINGOFFSET, DRAWPATTERNRECT and PASSTHROUGH (the
// input, a 16-bit count and the bytes, is appended to the job's raw spool
// file); other escapes are not supported (0).
KVP_API int escape(HDC hdc, int escape, int inSize, const void* input, void* output);
// Deletes a printer DC (ending an open job as aborted).
KVP_API bool delete_printer_dc(HDC hdc);

// "FILE:" asks this responder for the file (an empty answer cancels).
using PrintToFileResponder = std::function<std::u16string(const std::u16string& document)>;
KVP_API PrintToFileResponder set_print_to_file_responder(PrintToFileResponder responder);
// Where jobs on other ports are written (default: the temporary folder).
KVP_API void set_spool_folder(std::u16string folder);

struct JobRecord {
  std::u16string printer;
  std::u16string document;
  std::u16string file;     // the output
  std::u16string rawFile;  // pass-through bytes ("" when none came)
  bool postScript = false;
  int pages = 0;
  int copies = 1;
  DevMode devMode{};
  bool aborted = false;
  bool ended = false;
};
KVP_API std::vector<JobRecord> job_log();
KVP_API void clear_job_log();

}  // namespace print
}  // namespace kvp
