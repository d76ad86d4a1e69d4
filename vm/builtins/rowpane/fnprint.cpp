// The print-job built-ins: a script opens a job, prints text by lines or at
// places in the fonts it defines, draws shapes and pictures, prints a
// window, the screen or a Rowpane into it, and closes or cancels it; it also
// reads, chooses and sets up the printer. The shared library's print layer
// does the work. Scripts hold job numbers that this file hands out, never
// the print layer's memory handles: a number that names no open job reaches
// the print layer as no job, which refuses it.
#include "base/seams/seams.h"
#include "vm/builtins/rowpane/fnprint.h"

#include <map>
#include <mutex>
#include <string>

#include "base/print/jobs.h"
#include "base/print/printers.h"
#include "base/render/ctldata.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/input.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rpprint.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

// Tested in the secureModeFlags of the outermost session; while it is set, every built-in here
// raises an error instead of working.
constexpr std::uint32_t kPrintRestriction = 0x40;
// The message number fnPrintCancel broadcasts to the Rowpane controls.
constexpr std::uint32_t kCancelRowpanePrint = 1351;
// PRP_GetPrinter is handed a buffer but no size, so this has to cover the longest text it writes,
// terminator included.
constexpr std::int32_t kPrinterUnits = 301;

// PRP_Start_Print can answer this as well as null, and fnPrintOpen takes both as no job.
PRP_HJOB const kFailedJob = reinterpret_cast<PRP_HJOB>(static_cast<std::intptr_t>(-1));

// The open jobs of the process by the numbers scripts hold.
class Jobs {
 public:
  // Numbers start at 1 and go up, so a closed job's number does not pass to the next one: open 1,
  // close it, and the next open gives 2. 0 is not handed out, which fnPrintCancel relies on.
  std::int32_t add(PRP_HJOB job) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (next_ <= 0) next_ = 1;
    const std::int32_t id = next_++;
    jobs_[id] = job;
    return id;
  }
  // The lock covers the lookup only. The handle returned is a plain copy, and the table does not
  // keep its job open.
  PRP_HJOB find(std::int32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
  }
  // Forgets the number and does not end the job; the callers do that through the print layer
  // first. An unknown number changes nothing.
  void remove(std::int32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.erase(id);
  }

 private:
  // Guards the map and the counter together, so that two jobs opened at once cannot get the same
  // number.
  std::mutex mutex_;
  std::map<std::int32_t, PRP_HJOB> jobs_;
  std::int32_t next_ = 1;
};
Jobs& jobs() {
  // Made on first use, so it does not depend on the order in which static objects are set up.
  static Jobs j;
  return j;
}

void d_broadcast(ob_this* s, std::uint32_t classId, std::uint32_t message, std::uintptr_t wParam,
                 std::intptr_t lParam) {
  FN_WndBroadcast(s, classId, message, wParam, lParam);
}
// Not null at any time: install_print_broadcast puts the default back when it is given null, so
// the call in fnPrintCancel needs no test.
PrintBroadcast g_broadcast = d_broadcast;
KV_SEAM_REGISTER_ONE(g_registration, "kvvm::rp::install_print_broadcast", "broadcast", g_broadcast == &d_broadcast,
                     KV_SEAM_REAL);

// Climbs to the session without a parent. The session passed in must not be null.
ob_this* root_of(ob_this* s) {
  while (s->parent) s = s->parent;
  return s;
}

// Raises 20569 naming the function when the session forbids printing.
bool refused(ob_this* s, const char16_t* name) {
  // The outermost session decides, whatever flags a nested one carries. On true the error is
  // already raised, and the built-ins return 0 without setting a result; otherwise they return 1.
  if (!(root_of(s)->secureModeFlags & kPrintRestriction)) return false;
  _rt_formatted_error(s, kErrSecured, name);
  return true;
}

// The next argument as a job: the print layer's handle, none for a number
// that names no open job.
PRP_HJOB job_arg(ob_this* s, bool* isNull, std::int32_t* id = nullptr) {
  // Reads the next argument, so it must be called in the script's argument order. Callers pass one
  // null flag through all their arguments and test it before they use the job.
  const std::int32_t n = long_arg(s, isNull);
  if (id) *id = n;
  return jobs().find(n);
}

// Stores the result in the session; the 1 returned is the built-in's own answer that a result was
// set, not the script's value.
std::int32_t int_result(ob_this* s, std::int32_t value, bool isNull) {
  set_int(s, value, isNull);
  return 1;
}

// The task's active window when it is one of the task's windows.
kvp::HWND owner_window(ob_this* s) {
  // The active window may belong to something other than this task, and a dialog must not be owned
  // by such a window. Null makes the setup built-ins give -1, while fnPrintOpen goes on without an
  // owner.
  kvp::HWND active = kvp::usr::get_active_window();
  return active && FN_WndListFind(s, active) ? active : nullptr;
}

// A shape with its numbered integers after the job: one or minus one.
template <std::size_t N, typename Draw>
std::int32_t shape(ob_this* s, const char16_t* name, Draw draw) {
  if (refused(s, name)) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  std::int32_t v[N] = {};
  // All N integers are read even after a null one, in script order. The shape is drawn only when
  // none was null.
  for (std::int32_t& x : v) x = int_arg(s, &isNull);
  return int_result(s, isNull ? -1 : one_or_minus(draw(job, v)), isNull);
}

// The image of a window (or the screen without one) at x, y; three
// arguments: the size of the window's client area (the screen's) in
// pixels, five: width and height in thousandths of an inch.
std::int32_t print_image(ob_this* s, std::uint32_t argc, const char16_t* name, bool ofReceiver) {
  if (refused(s, name)) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  // Declared one after the other, x is read before y. As arguments of a single call their order
  // would be unspecified and the two could swap.
  const std::int32_t x = int_arg(s, &isNull), y = int_arg(s, &isNull);
  std::int32_t width = 0, height = 0;
  if (argc >= 5) {
    width = int_arg(s, &isNull);
    height = int_arg(s, &isNull);
  }
  // A null argument makes the whole result null, and nothing is printed.
  if (isNull) return int_result(s, -1, true);
  kvp::HWND window = nullptr;
  if (ofReceiver) {
    const CTLDATA* record = receivers().record(s, receiver(s));
    // A receiver without a window gives -1; going on with a null window would print the screen
    // instead.
    if (!record || !record->hwnd) return int_result(s, -1, false);
    window = record->hwnd;
  }
  const bool pixels = argc < 5;
  if (pixels) {
    if (window) {
      kvp::gdi::Rect client{};
      kvp::usr::get_client_rect(window, &client);
      // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
      width = client.right;
      height = client.bottom;
    } else {
      width = kvp::gdi::get_system_metrics(kvp::SM_CXSCREEN);
      height = kvp::gdi::get_system_metrics(kvp::SM_CYSCREEN);
    }
  }
  // A null window stands for the screen. The last argument tells the print layer the unit of the
  // size: 1 for pixels, 0 for thousandths of an inch.
  return int_result(s, one_or_minus(PRP_Print_Screen(job, s, window, x, y, width, height, pixels ? 1 : 0)), false);
}

// Print's text form: (job, text), (job, tab, text), (job, text, tab),
// (job, tab, text, tab).
std::int32_t print_text_form(ob_this* s, std::uint32_t argc, OT_DATA_NODE* const* a) {
  const bool jobNull = !a[0] || ot_is_null(a[0]);
  if (jobNull) return int_result(s, -1, true);
  // A number that names no open job becomes a null handle here and is left for the print layer to
  // refuse.
  PRP_HJOB job = jobs().find(static_cast<std::int32_t>(ot_convert_to_long(s, a[0])));
  // -1 stands for a position that was not given.
  std::int32_t leading = -1, trailing = -1;
  OT_DATA_NODE* textArg = nullptr;
  OT_DATA_NODE* trailingArg = nullptr;
  bool isNull = !a[1] || ot_is_null(a[1]);
  // The type of the second argument picks the form. Print(1, 500, "a") has leading 500, text "a"
  // and trailing -1; Print(1, "a", 500) has leading -1 and trailing 500.
  if (a[1] && sf::is_number_type(a[1]->type)) {
    if (!isNull) leading = ot_convert_to_int(s, a[1]);
    textArg = argc > 2 ? a[2] : nullptr;
    trailingArg = argc > 3 ? a[3] : nullptr;
  } else {
    textArg = a[1];
    trailingArg = argc > 2 ? a[2] : nullptr;
  }
  // Any null among the arguments makes the result null and keeps the text from being printed.
  if (textArg && ot_is_null(textArg)) isNull = true;
  if (trailingArg) {
    if (ot_is_null(trailingArg)) isNull = true;
    else trailing = ot_convert_to_int(s, trailingArg);
  }
  const char16_t* text = textArg && !ot_is_null(textArg) ? sf::text_of(s, textArg) : nullptr;
  std::int32_t result = -1;
  if (!isNull && text) {
    std::int32_t answer = 0;
    // Only the form with a job and a text ends the line. The result tells of the text; the answer
    // for the line break is not looked at.
    if (argc == 2) {
      answer = PRP_Print_String(job, text);
      PRP_Print_String(job, u"\r\n");
    } else {
      // With a position given there is no line break, so the next print can go on in the same
      // line.
      answer = PRP_Print_Text(job, leading, text, trailing);
    }
    result = one_or_minus(answer);
  }
  return int_result(s, result, isNull);
}

}  // namespace

// Returns the function in force before, so that a caller can put it back later; null restores the
// default.
PrintBroadcast kvvm::rp::install_print_broadcast(PrintBroadcast broadcast) {
  const PrintBroadcast before = g_broadcast;
  g_broadcast = broadcast ? broadcast : d_broadcast;
  return before;
}

extern "C" {

std::int32_t fnPrintOpen(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"PrintOpen")) return 0;
  bool isNull = false;
  const char16_t* name = argc >= 1 ? sf::string_arg(s, &isNull) : nullptr;
  std::int32_t dialog = argc >= 2 ? word_arg(s, &isNull) : 0;
  // In a server context the dialog is left out, whatever the script asked for.
  if (server_context()) dialog = 0;
  std::int32_t result = -1;
  if (!isNull) {
    PRP_HJOB job = PRP_Start_Print(owner_window(s), name, dialog);
    // Only a job that really started gets a number. On failure the script receives -1, which names
    // no job in later calls.
    if (job && job != kFailedJob) result = jobs().add(job);
  }
  set_long(s, result, isNull);
  return 1;
}

std::int32_t fnPrintClose(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintClose")) return 0;
  bool isNull = false;
  std::int32_t id = 0;
  PRP_HJOB job = job_arg(s, &isNull, &id);
  if (isNull) return int_result(s, -1, true);
  const std::int32_t answer = PRP_End_Print(job);
  // The number is dropped even when ending the job failed, so a script cannot close the same job
  // twice. The number is kept beside the handle because the table is keyed by it.
  if (job) jobs().remove(id);
  return int_result(s, one_or_minus(answer), false);
}

std::int32_t fnPrintCancel(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"PrintCancel")) return 0;
  bool isNull = false;
  std::int32_t id = 0;
  // No job has the number 0, so without an argument this finds none and the call serves to stop
  // the prints of the Rowpane controls.
  PRP_HJOB job = argc ? job_arg(s, &isNull, &id) : jobs().find(0);
  if (isNull) return int_result(s, -1, true);
  // Every Rowpane control of the task stops a print of its own.
  g_broadcast(s, kClassRowpane, kCancelRowpanePrint, 0, 0);
  // The result tells of the job alone, not of what the controls did with the broadcast.
  const std::int32_t answer = PRP_Cancel_Print(job);
  if (job) jobs().remove(id);
  return int_result(s, one_or_minus(answer), false);
}

std::int32_t fnPrintPage(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintPage")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  return int_result(s, isNull ? -1 : one_or_minus(PRP_New_Page(job)), isNull);
}

std::int32_t fnPrint(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"Print")) return 0;
  // Arguments as evaluated values: a string second or third argument, or
  // fewer than three arguments, make the text form.
  const std::uint32_t base = s->argNext;
  OT_DATA_NODE* a[5] = {};
  // Evaluating moves the session on to its next argument. The position saved above lets the image
  // form read them again from the start.
  for (std::uint32_t i = 0; i < argc && i < 5; ++i) a[i] = ot_get_next_evaled_arg(s);
  // The type is tested, not the value, so a null string still chooses the text form. Print(job,
  // 100, 200) prints the receiver's image, Print(job, 100, "a") the text.
  const bool textForm = argc < 3 || (a[1] && a[1]->type == OT_STRING) || (a[2] && a[2]->type == OT_STRING);
  if (textForm) return argc < 2 ? int_result(s, -1, false) : print_text_form(s, argc, a);
  // print_image reads its arguments from the session, not from the array, so the position has to
  // go back first.
  s->argNext = base;
  return print_image(s, argc, u"Print", true);
}

std::int32_t fnPrintText(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"PrintText")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  const char16_t* text = sf::string_arg(s, &isNull);
  const std::int32_t x = int_arg(s, &isNull), y = int_arg(s, &isNull);
  // -1 stands for no font given.
  const std::int32_t font = argc >= 5 ? int_arg(s, &isNull) : -1;
  // A null argument gives a null result; a missing text without one gives -1.
  if (isNull || !text) return int_result(s, -1, isNull);
  return int_result(s, minus_if_negative(PRP_Draw_Text(job, text, x, y, font)), false);
}

std::int32_t fnPrintWidth(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintWidth")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  const char16_t* text = sf::string_arg(s, &isNull);
  if (isNull || !text) return int_result(s, -1, isNull);
  const std::int32_t width = PRP_Get_StringWidth(job, text);
  // Widths a 16-bit integer cannot hold give -1 rather than a wrong number: cut to 16 bits, 40000
  // would read as -25536.
  return int_result(s, width < 0 || width > 32767 ? -1 : width, false);
}

std::int32_t fnPrintX(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintX")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  return int_result(s, isNull ? -1 : minus_if_negative(PRP_Print_X(job)), isNull);
}

std::int32_t fnPrintY(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintY")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  return int_result(s, isNull ? -1 : minus_if_negative(PRP_Print_Y(job)), isNull);
}

std::int32_t fnPrintDefineFont(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintDefineFont")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  const std::int32_t number = int_arg(s, &isNull);
  const char16_t* face = sf::string_arg(s, &isNull);
  // The declarations from here on follow the script's argument order, since each call takes the
  // next argument. Moving one shifts the values of all that come after it.
  const std::int32_t height = int_arg(s, &isNull), weight = int_arg(s, &isNull);
  const std::int32_t pitch = word_arg(s, &isNull), family = word_arg(s, &isNull);
  const std::int32_t italic = word_arg(s, &isNull), underline = word_arg(s, &isNull);
  if (isNull || !face) return int_result(s, -1, isNull);
  return int_result(
      s, one_or_minus(PRP_Define_Font(job, number, face, height, weight, pitch, family, italic, underline)), false);
}

std::int32_t fnPrintSetFont(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintSetFont")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  const std::int32_t number = int_arg(s, &isNull);
  return int_result(s, isNull ? -1 : minus_if_negative(PRP_Set_Font(job, number)), isNull);
}

std::int32_t fnPrintSetSpacing(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintSetSpacing")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  const double factor = sf::double_arg(s, &isNull);
  // The factor is read as a double, so fractions such as 1.5 reach the print layer.
  return int_result(s, isNull ? -1 : one_or_minus(PRP_Set_LineSpace(job, factor)), isNull);
}

std::int32_t fnPrintLine(ob_this* s, std::uint32_t) {
  return shape<5>(s, u"PrintLine",
                  [](PRP_HJOB j, const std::int32_t* v) { return PRP_Draw_Line(j, v[0], v[1], v[2], v[3], v[4]); });
}

std::int32_t fnPrintRect(ob_this* s, std::uint32_t) {
  return shape<5>(s, u"PrintRect",
                  [](PRP_HJOB j, const std::int32_t* v) { return PRP_Draw_Rect(j, v[0], v[1], v[2], v[3], v[4]); });
}

std::int32_t fnPrintRoundRect(ob_this* s, std::uint32_t) {
  // Seven integers follow the job here, two more than for the other shapes; the count given to
  // shape must match the indexes used.
  return shape<7>(s, u"PrintRoundRect", [](PRP_HJOB j, const std::int32_t* v) {
    return PRP_Draw_RoundRect(j, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  });
}

std::int32_t fnPrintOval(ob_this* s, std::uint32_t) {
  return shape<5>(s, u"PrintOval",
                  [](PRP_HJOB j, const std::int32_t* v) { return PRP_Draw_Ellipse(j, v[0], v[1], v[2], v[3], v[4]); });
}

std::int32_t fnPrintBitmap(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintBitmap")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  const char16_t* file = sf::string_arg(s, &isNull);
  std::int32_t v[4] = {};
  // The four integers follow the file name in the argument list, so they can only be read after
  // it.
  for (std::int32_t& x : v) x = int_arg(s, &isNull);
  if (isNull || !file) return int_result(s, -1, isNull);
  return int_result(s, one_or_minus(PRP_Draw_Bitmap(job, file, s->storage, v[0], v[1], v[2], v[3])), false);
}

// Without a receiver the image is the screen's; the argument count chooses its size as it does for
// Print.
std::int32_t fnPrintScreen(ob_this* s, std::uint32_t argc) { return print_image(s, argc, u"PrintScreen", false); }

std::int32_t fnPrintSend(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"PrintSend")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  const char16_t* text = sf::string_arg(s, &isNull);
  // -1 stands for an argument that was not given.
  const std::int32_t zero = argc >= 3 ? int_arg(s, &isNull) : -1;
  if (isNull || !text) return int_result(s, -1, isNull);
  return int_result(s, one_or_minus(PRP_Send_To_Printer(job, text, zero)), false);
}

std::int32_t fnPrintRowpane(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintRowpane")) return 0;
  bool isNull = false;
  PRP_HJOB job = job_arg(s, &isNull);
  // The object has a null flag of its own, but either one makes the result null.
  bool objectNull = false;
  OB_OBJECT* rowpane = object_arg(s, &objectNull);
  if (isNull || objectNull) return int_result(s, -1, true);
  std::int32_t result = -1;
  kvp::HWND window = rowpane ? FN_RPGetHandle(s, rowpane) : nullptr;
  void* instance = rowpane ? receivers().underlying(s, rowpane) : nullptr;
  // A window or an underlying instance is enough. With neither the result stays -1 and the print
  // layer is not called; otherwise its answer goes to the script unchanged.
  if (window || instance) result = PRP_Print_Rowpane(job, window, instance);
  return int_result(s, result, false);
}

std::int32_t fnPrintSetup(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintSetup")) return 0;
  kvp::HWND owner = owner_window(s);
  // Without an owner window no dialog is opened and the result is -1.
  return int_result(s, owner ? PRP_PrinterSetup(owner) : -1, false);
}

std::int32_t fnSetupPrinter(ob_this* s, std::uint32_t) {
  if (refused(s, u"SetupPrint")) return 0;
  kvp::HWND owner = owner_window(s);
  return int_result(s, owner ? minus_if_negative(PRP_SetupPrinter(owner)) : -1, false);
}

std::int32_t fnSetPrinter(ob_this* s, std::uint32_t) {
  if (refused(s, u"SetPrinter")) return 0;
  bool isNull = false;
  const char16_t* printer = sf::string_arg(s, &isNull);
  // Unlike most built-ins here, a null name gives -1 and not a null result.
  if (isNull || !printer) return int_result(s, -1, false);
  const std::int32_t answer = PRP_SetPrinter(printer);
  // The print layer's 0 becomes 1 for the script; other answers pass as they are.
  return int_result(s, answer == 0 ? 1 : answer, false);
}

std::int32_t fnGetPrinter(ob_this* s, std::uint32_t) {
  if (refused(s, u"GetPrinter")) return 0;
  // Filled with zeros, so the script gets an empty text if the print layer writes nothing.
  std::u16string buffer(kPrinterUnits, u'\0');
  PRP_GetPrinter(buffer.data());
  sf::return_text(s, sf::view(buffer.c_str()));
  return 1;
}

std::int32_t fnGetPrinters(ob_this* s, std::uint32_t) {
  if (refused(s, u"GetPrinters")) return 0;
  const std::int32_t length = PRP_GetPrintersLen();
  // One unit more than the length, for the terminator; a negative length counts as 0.
  std::u16string buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
  // Told the length without the extra unit, which therefore stays zero and ends the text read
  // below.
  PRP_GetPrinters(buffer.data(), length);
  sf::return_text(s, sf::view(buffer.c_str()));
  return 1;
}

}  // extern "C"
