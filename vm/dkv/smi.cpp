/*
 * Carries request and reply messages between two ends of a link and gives each request to the
 * service its header names. A Connection sends through a driver chosen by name; frames the driver
 * receives come back to ProcessMessage, which queues a reply for the thread blocked in ReplyWaiter
 * or calls the Service in the slot of that id. A Listener makes a Connection of each link its
 * driver accepts and, given an idle timeout, closes idle ones from a watchdog thread. The
 * ServiceManager keeps the driver table and the factories that fill a new Connection's service
 * slots. Drivers report failures by writing the Error record of their connection or listener, so
 * callers clear it before a driver call and read it afterwards. Objects are reference counted, and
 * several steps drop a lock before calling out because the callee can come back on another thread.
 */
#include "vm/dkv/smi.h"

#include "vm/dkv/smiinternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "base/containers/shsort.h"
#include "platform/clock/clock.h"
#include "platform/dl/dl.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace kvvm::smi {
namespace detail {

// Folds the ASCII letters alone, so names that differ in the case of any other letter stay
// different.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Equal sizes are settled first, so that a's positions can index b. Two empty names match.
bool same_name(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// A string_view must not be built from a null pointer, so null becomes the empty view.
std::u16string_view view(const char16_t* text) { return text != nullptr ? std::u16string_view(text) : std::u16string_view(); }

// Run-time and detail messages of the transport's codes.
struct CodeEntry {
  std::uint32_t code;
  // The public error number is this id less 20500: 20556 is reported as 56.
  std::uint32_t message;
  // Zero means that the message stands alone; otherwise the detail text is filled first and
  // becomes the message's single argument.
  std::uint32_t detail;
};
constexpr CodeEntry kCodes[] = {
    {0x80042001u, 20550, 26001}, {0x80042003u, 20550, 26002}, {0x80042009u, 20550, 26008},
    {0x8004200au, 20550, 26003}, {0x8004200bu, 20550, 26004}, {0x8004200cu, 20550, 26005},
    {0x8004200eu, 20550, 26006}, {0x8004200fu, 20550, 26007}, {0x80042010u, 20550, 26009},
    {0x80042064u, 20550, 26010}, {0x80042065u, 20550, 26011}, {0x80042066u, 20550, 26012},
    {0x80042067u, 20550, 26013}, {0x80042068u, 20550, 26014}, {0x80042069u, 20550, 26015},
    {0x8004206au, 20550, 26016}, {0x80042011u, 20550, 26017}, {0x80042012u, 20550, 26018},
    {0x80042131u, 20550, 26019}, {0x80042132u, 20550, 26019}, {0x80042013u, 20550, 26020},
    {0x80042014u, 20550, 26021}, {0x80042015u, 20550, 26022}, {0x80042016u, 20550, 26023},
    {0x80042017u, 20592, 26024}, {0x80042018u, 20550, 26025}, {0x8004200du, 20552, 0},
    {0x80042005u, 20553, 0}, {0x80042006u, 20554, 0}, {0x80042008u, 20555, 0},
    {0x80042002u, 20556, 0}, {0x80042007u, 20557, 0}, {0x8004206bu, 20558, 0},
    {0x80042004u, 20562, 0}, {0x8004206cu, 20575, 0}, {0x8004206du, 20580, 0},
    {0x8004206eu, 20587, 0},
};

// The table holds unsigned codes while HRESULT is signed, hence the cast. Null means a code
// without texts, which callers treat as a general error.
const CodeEntry* find_code(HRESULT code) {
  for (const CodeEntry& e : kCodes)
    if (e.code == static_cast<std::uint32_t>(code)) return &e;
  return nullptr;
}

// Stands in when the string table yields nothing, so that a failed Error still has a text to show.
constexpr char16_t kNoMessage[] = u"<no message found>";

// Only its address matters: it lies in this module, which lets message_text find the module whose
// string table is to be read.
int g_module_tag_function() { return 0; }

// A message of this library's string table (160 units at most); false when
// it has none.
bool message_text(std::uint32_t id, std::u16string& out) {
  // Looked up once, on the first call; the language makes that initialisation thread-safe.
  static const kvp::HMODULE self = kvp::kernel::module_of(reinterpret_cast<const void*>(&g_module_tag_function));
  char16_t buffer[161] = {};
  // On failure out keeps its former content, so callers have to test the result and not the
  // string.
  if (kvp::res::load_string(self, id, buffer, 161) <= 0) return false;
  out = buffer;
  return true;
}

// Expands a printf-like format from typed arguments: flags, width, precision and size letters are
// parsed, then one argument is used for each conversion. Missing arguments count as empty text and
// surplus ones are ignored. For %04X and the value 31, zero becomes true, width 4, the digits are
// 1F, and padding gives 001F.
std::u16string fill(const std::u16string& format, const ErrorArg* first, const ErrorArg* last, std::size_t limit) {
  std::u16string out;
  const ErrorArg* next = first;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A percent sign at the very end has no conversion to read and is copied as it is.
    if (format[i] != u'%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    std::size_t j = i + 1;
    if (format[j] == u'%') {
      out += u'%';
      i = j;
      continue;
    }
    // The '-' and '#' flags are stepped over; '0' is the one remembered, for the padding below. It
    // is consumed here, so in %08X the width is read as 8.
    bool zero = false;
    while (j < format.size() && (format[j] == u'0' || format[j] == u'-' || format[j] == u'#')) zero |= format[j++] == u'0';
    std::size_t width = 0;
    while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') width = width * 10 + (format[j++] - u'0');
    // Used as the least number of digits of a numeric conversion: %.8x with 255 gives 000000ff.
    // Text and character conversions take no notice of it.
    std::size_t precision = 0;
    if (j < format.size() && format[j] == u'.') {
      ++j;
      while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') precision = precision * 10 + (format[j++] - u'0');
    }
    while (j < format.size() && (format[j] == u'l' || format[j] == u'h')) ++j;
    // The format ended inside a conversion; the unfinished part is left out of the result.
    if (j >= format.size()) break;
    const char16_t conversion = format[j];
    i = j;
    // The argument is taken before the conversion letter is looked at, so an unknown letter uses
    // one up too and prints it as an unsigned decimal.
    const ErrorArg arg = next != last ? *next++ : ErrorArg(u"");
    std::u16string filled;
    if (conversion == u's') {
      filled = arg.isText ? arg.text() : u"";
    } else if (conversion == u'c') {
      filled = std::u16string(1, static_cast<char16_t>(arg.number()));
    } else {
      // The longest 64-bit decimal has 20 digits, so 24 characters also hold a sign and the
      // terminator.
      char digits[24];
      // Signed conversions go through a 32-bit value: 0xFFFFFFFF is shown as -1, while the
      // unsigned forms use the wide value.
      if (conversion == u'd' || conversion == u'i')
        std::snprintf(digits, sizeof digits, "%d", static_cast<std::int32_t>(arg.number()));
      else
        std::snprintf(digits, sizeof digits, conversion == u'X' ? "%llX" : conversion == u'x' ? "%llx" : "%llu",
                      static_cast<unsigned long long>(arg.wide()));
      for (const char* p = digits; *p != 0; ++p) filled += static_cast<char16_t>(*p);
      if (filled.size() < precision) filled.insert(filled.begin(), precision - filled.size(), u'0');
    }
    if (filled.size() < width) filled.insert(filled.begin(), width - filled.size(), zero && conversion != u's' ? u'0' : u' ');
    out += filled;
  }
  // The cut is made on the finished text, so long arguments cannot push the result over the limit.
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace detail

using namespace detail;

// Success gives 0 and a code missing from the table gives the general 20550 - 20500 = 50;
// 0x80042002 maps to 20556 and so gives 56.
std::int32_t smi_error_number(HRESULT code) {
  if (code >= 0) return 0;
  const CodeEntry* e = find_code(code);
  return static_cast<std::int32_t>(e != nullptr ? e->message : 20550) - 20500;
}

// Replaces the whole record. The text is built in one of three ways: an unknown code is shown in
// the general message, a code with a detail has the arguments filled into that detail, and a code
// without one has them filled into the message itself. A success code leaves a cleared record that
// holds just the code, which is how callers reset it before a driver call.
void Error::Set(HRESULT code, const ErrorArg* args, std::size_t count) {
  const ErrorArg* last = args + count;
  Clear();
  code_ = code;
  if (code >= 0) return;
  const CodeEntry* e = find_code(code);
  std::uint32_t message = 20550;
  std::u16string format, detail;
  if (e == nullptr) {
    // Codes without texts of their own are shown as a general error.
    if (message_text(26006, format)) detail = fill(format, {static_cast<std::uint32_t>(code)});
    if (!detail.empty() && message_text(20550, format)) text_ = fill(format, {detail.c_str()});
  } else if (e->detail != 0) {
    message = e->message;
    // If the detail cannot be loaded the outer message is not tried either, and the text falls
    // back to kNoMessage.
    if (message_text(e->detail, format)) detail = fill(format, args, last);
    if (!detail.empty() && message_text(e->message, format)) text_ = fill(format, {detail.c_str()});
  } else {
    message = e->message;
    if (message_text(e->message, format)) text_ = fill(format, args, last);
  }
  // The error number set below is right even when no text was found.
  if (text_.empty()) text_ = kNoMessage;
  number_ = static_cast<std::int32_t>(message) - 20500;
}

// ---- property list ----

PropertyList::~PropertyList() {
  while (Entry* e = entries_.RemoveHead()) delete e;
}

// A linear search that ignores ASCII case. The entry still belongs to the list, and a null name is
// looked up as an empty one.
PropertyList::Entry* PropertyList::Find(const char16_t* name) const {
  for (auto* n = entries_.Head(); n != nullptr; n = n->next)
    if (same_name(n->item->name, view(name))) return n->item;
  return nullptr;
}

// The pointer leads into the entry and is good until that property is changed or removed. The
// fallback is handed back as given, null included.
const char16_t* PropertyList::GetProperty(const char16_t* name, const char16_t* fallback) const {
  const Entry* e = Find(name);
  return e != nullptr ? e->value.c_str() : fallback;
}

// Reads an optional sign and the leading digits and stops at the first other character: 12ab gives
// 12. Text without digits gives 0, since the fallback is for a missing property only.
std::int32_t PropertyList::GetPropertyInt(const char16_t* name, std::int32_t fallback) const {
  const Entry* e = Find(name);
  if (e == nullptr) return fallback;
  const char16_t* p = e->value.c_str();
  bool negative = false;
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  std::int64_t n = 0;
  // The mask keeps the sum to 32 bits, so long digit strings wrap instead of overflowing:
  // 4294967297 gives 1.
  for (; *p >= u'0' && *p <= u'9'; ++p) n = (n * 10 + (*p - u'0')) & 0xFFFFFFFF;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -n : n));
}

// A null value removes the property, and removing one that is absent succeeds. Setting an existing
// name replaces its value but keeps the spelling it was first stored with.
HRESULT PropertyList::SetProperty(const char16_t* name, const char16_t* value) {
  if (name == nullptr) return kvp::E_POINTER;
  for (auto* n = entries_.Head(); n != nullptr; n = n->next) {
    if (!same_name(n->item->name, name)) continue;
    if (value == nullptr) {
      // The list holds plain pointers, so the entry is deleted here in addition to unlinking its
      // node.
      delete n->item;
      entries_.Remove(n);
    } else {
      n->item->value = value;
    }
    return 0;
  }
  if (value == nullptr) return 0;
  auto* e = new Entry{name, value};
  // Until the list has taken the entry nobody else owns it, so a failed add deletes it.
  if (entries_.AddTail(e) == nullptr) {
    delete e;
    return SMI_E_OUTOFMEMORY;
  }
  return 0;
}


// Stores the text under its name and also each option found in it as a property of its own. The
// options of the previous text are removed first; otherwise one that the new text no longer
// mentions would stay in force.
HRESULT PropertyList::SetOptionList(const char16_t* name, const char16_t* value) {
  if (name == nullptr) return kvp::E_POINTER;
  if (const Entry* old = Find(name)) {
    // Copied because the callback removes properties while the text is being parsed, and the entry
    // that holds the text could be among them.
    const std::u16string previous = old->value;
    parse_options(previous, [this](const std::u16string& item, const std::u16string&, bool) {
      SetProperty(item.c_str(), nullptr);
      return true;
    });
  }
  SetProperty(name, value);
  // A null value ends here: the old options and the list itself have been removed.
  if (value == nullptr) return 0;
  const bool ok = parse_options(value, [this](const std::u16string& item, const std::u16string& itemValue, bool) {
    SetProperty(item.c_str(), itemValue.c_str());
    return true;
  });
  // A parse failure does not undo anything: the text and the options already handed over stay set.
  return ok ? 0 : kvp::E_FAIL;
}

// Collects the properties whose names begin with ORB, in any case, as pairs of option and value:
// orbTrace with the value 1 gives -ORBTrace, 1. Option names are copies owned by the array while
// values point into this list, so the array must be used before those properties change and then
// go to FreeArguments. With entries but none of that prefix, the count is 0 and the array must
// still be freed.
HRESULT PropertyList::GetOrbArguments(std::int32_t* count, const char16_t*** arguments) const {
  *count = 0;
  *arguments = nullptr;
  const std::int32_t n = entries_.GetCount();
  if (n == 0) return 0;
  // Two slots for each entry and two spare, all null at first: 3 entries give 8 slots. The null
  // after the last pair is what stops FreeArguments, also when a later copy fails.
  auto* array = new (std::nothrow) const char16_t*[2 * static_cast<std::size_t>(n) + 2]();
  if (array == nullptr) return SMI_E_OUTOFMEMORY;
  std::int32_t filled = 0;
  for (auto* node = entries_.Head(); node != nullptr; node = node->next) {
    const Entry* e = node->item;
    // Comparing the first three units through same_name accepts orb and Orb too; the option is
    // then written with ORB in capitals.
    if (e->name.size() < 3 || !same_name(std::u16string_view(e->name).substr(0, 3), u"ORB")) continue;
    const std::u16string option = u"-ORB" + e->name.substr(3);
    auto* copy = new (std::nothrow) char16_t[option.size() + 1];
    if (copy == nullptr) {
      FreeArguments(array);
      return SMI_E_OUTOFMEMORY;
    }
    std::memcpy(copy, option.c_str(), (option.size() + 1) * sizeof(char16_t));
    array[filled++] = copy;
    array[filled++] = e->value.c_str();
  }
  *count = filled;
  *arguments = array;
  return 0;
}

void PropertyList::Dump(Trace* trace) const {
  if (trace == nullptr) return;
  for (auto* node = entries_.Head(); node != nullptr; node = node->next) {
    const Entry* e = node->item;
    // The property is still listed, but its value is traced as empty text so that the password
    // stays out of the trace.
    const bool secret = same_name(e->name, u"__Password");
    trace->TraceMessage(TRACE_PROPERTIES, 26306, e->name.c_str(), secret ? u"" : e->value.c_str());
  }
}

void PropertyList::FreeArguments(const char16_t** arguments) {
  if (arguments == nullptr) return;
  // Steps over the values, which belong to the property list; only the option names were
  // allocated.
  for (const char16_t** p = arguments; *p != nullptr; p += 2) delete[] *p;
  delete[] arguments;
}

// ---- message ----

Message* Message::Create() {
  // The blob is made first, so a failed allocation of the message has just this one thing to give
  // back. The caller adds its own reference, as Connection::CreateMessage does.
  SH_IMI_BLOB* blob = shmi_CreateDataBlob();
  if (blob == nullptr) return nullptr;
  auto* m = new (std::nothrow) Message();
  if (m == nullptr) {
    blob->Release();
    return nullptr;
  }
  m->blob_ = blob;
  // Moves the write position past the room of the header, so that the body starts behind it.
  m->Rewind();
  return m;
}

Message::~Message() {
  if (blob_ != nullptr) blob_->Release();
}

std::uint32_t Message::GetSize() { return blob_->GetSize(); }
SH_IMI_BLOB_ITER* Message::GetBlobIterator() { return blob_->GetBlobIterator(); }
void Message::DoingBlockWrite() { blob_->DoingBlockWrite(); }
bool Message::IsBlockWrite() { return blob_->IsBlockWrite() != 0; }
std::uint8_t* Message::GetBlockPointer(std::uint32_t size) { return blob_->GetBlockPointer(size); }
std::uint8_t* Message::WriteRoom(std::uint32_t size) { return shmi_DataBlob_WriteRoom(blob_, size); }
std::uint32_t Message::Advance(std::uint32_t count) { return blob_->Advance(count); }
// The blob answers zero when it fails; asking for nothing counts as success whatever it answers.
HRESULT Message::Reserve(std::uint32_t count) { return blob_->Reserve(count) != 0 || count == 0 ? 0 : SMI_E_OUTOFMEMORY; }

// ProcessMessage refuses requests for which this is false; replies are passed on without the test.
bool Message::IsUnicode() {
  SH_IMI_BLOB_ITER* it = blob_->GetDataIterator();  // refreshes the flags from the bytes
  if (it != nullptr) it->Release();
  return blob_->IsWideChar() != 0;
}

HRESULT Message::Prepare(std::uint32_t initialSize) {
  HRESULT hr = Rewind();
  if (hr < 0) return hr;
  // Room for the bytes to come, taken into the length as they are written:
  // a driver fills it with a received frame, so it is not cleared first.
  return initialSize == 0 || shmi_DataBlob_KeepRoom(blob_, initialSize) != 0 ? 0 : SMI_E_OUTOFMEMORY;
}

// Puts the position at the start of the body. A received header that has not been read yet is
// parsed before the blob is reset, and a parse failure is returned, but the position is moved in
// either case.
HRESULT Message::Rewind() {
  HRESULT hr = 0;
  if (IsBlockWrite() && !headerValid_) hr = ParseIfDue();
  blob_->Reset();
  // Before any header was read or written the length is still 0, and the standard length is
  // assumed.
  blob_->Advance(headerLength_ != 0 ? headerLength_ : SMI_HEADER_LENGTH);
  return hr < 0 ? hr : 0;
}

// Reads the header of a message whose bytes came in as a block, once. The order is the one Init
// writes: length, six mark bytes, flags, service id, sequence, time stamp. A message built locally
// has its fields from Init and returns at once.
HRESULT Message::ParseIfDue() {
  if (headerValid_ || !IsBlockWrite()) return 0;
  SH_IMI_BLOB_ITER* it = blob_->GetDataIterator();
  if (it == nullptr) return SMI_E_OUTOFMEMORY;
  HRESULT hr = it->Reset();
  std::uint16_t length = 0;
  // Each step runs only while hr is good, so the first failure skips the rest and is the one
  // returned.
  if (hr >= 0) hr = it->GetUShort(&length);
  if (hr >= 0 && length != SMI_HEADER_LENGTH) hr = SMI_E_HEADERLENGTH;
  std::uint8_t magic[6] = {};
  for (int i = 0; hr >= 0 && i < 6; ++i) hr = it->GetByte(&magic[i]);
  if (hr >= 0 && std::memcmp(magic, "SMIMSG", 6) != 0) hr = SMI_E_MAGIC;
  std::uint8_t flags = 0, service = 0;
  std::uint32_t sequence = 0, stamp = 0;
  if (hr >= 0) hr = it->GetByte(&flags);
  if (hr >= 0) hr = it->GetByte(&service);
  if (hr >= 0) hr = it->GetULong(&sequence);
  if (hr >= 0) hr = it->GetULong(&stamp);
  it->Release();
  if (hr < 0) return hr;
  // The members are set only after the whole header was read, so a bad header leaves none of them
  // half changed.
  headerLength_ = length;
  // Bit 1 marks a reply, bit 2 the second flag, bit 4 that more replies follow: flags of 5 mean a
  // reply with more to come.
  reply_ = (flags & 1) != 0;
  second_ = (flags & 2) != 0;
  more_ = (flags & 4) != 0;
  serviceId_ = service;
  sequence_ = sequence;
  timeStamp_ = stamp;
  headerValid_ = true;
  return 0;
}

// Fills the header fields and writes them to the front of the blob in the order ParseIfDue reads
// them; a change in one needs the same change in the other.
HRESULT Message::Init(bool reply, std::uint8_t serviceId, std::int32_t second, std::uint32_t sequence,
                      std::int32_t more) {
  headerLength_ = SMI_HEADER_LENGTH;
  reply_ = reply;
  second_ = second != 0;
  more_ = more != 0;
  serviceId_ = serviceId;
  // Zero asks for a fresh number. A reply therefore has to pass the number of its request, as the
  // waiting side looks replies up by it.
  sequence_ = sequence != 0 ? sequence : sh_get_next_sequence_number();
  ServiceManager* manager = nullptr;
  smi_get_service_manager(&manager);
  timeStamp_ = manager->GetTime();
  // Set before the closing Rewind, so that the fields given here are kept and no header is parsed.
  headerValid_ = true;
  blob_->Reset();
  // The add functions answer zero on failure, and ok carries the first failure past all later
  // steps.
  std::uint32_t ok = shmi_DataBlob_addUShort(blob_, SMI_HEADER_LENGTH);
  for (const char* p = "SMIMSG"; ok != 0 && *p != 0; ++p) ok = shmi_DataBlob_addByte(blob_, static_cast<std::uint8_t>(*p));
  const std::uint8_t flags = static_cast<std::uint8_t>((reply_ ? 1 : 0) | (second_ ? 2 : 0) | (more_ ? 4 : 0));
  if (ok != 0) ok = shmi_DataBlob_addByte(blob_, flags);
  if (ok != 0) ok = shmi_DataBlob_addByte(blob_, serviceId_);
  if (ok != 0) ok = shmi_DataBlob_addULong(blob_, sequence_);
  if (ok != 0) ok = shmi_DataBlob_addULong(blob_, timeStamp_);
  if (ok == 0) return SMI_E_OUTOFMEMORY;
  return Rewind();
}

HRESULT Message::InitRequest(std::uint8_t serviceId, std::uint32_t sequence) {
  return Init(false, serviceId, 0, sequence, 0);
}

// The sequence is that of the request being answered, and more is nonzero for every reply but the
// last, since a reply with 0 closes the waiting record.
HRESULT Message::InitReply(std::uint8_t serviceId, std::int32_t second, std::uint32_t sequence, std::int32_t more) {
  return Init(true, serviceId, second, sequence, more);
}

HRESULT Message::addByte(std::uint8_t v) { return Written(shmi_DataBlob_addByte(blob_, v)); }
// Any nonzero value goes out as 1.
HRESULT Message::addBool(std::int32_t v) { return Written(shmi_DataBlob_addBool(blob_, v != 0 ? 1 : 0)); }
HRESULT Message::addUShort(std::uint16_t v) { return Written(shmi_DataBlob_addUShort(blob_, v)); }
HRESULT Message::addShort(std::int16_t v) { return Written(shmi_DataBlob_addShort(blob_, v)); }
HRESULT Message::addULong(std::uint32_t v) { return Written(shmi_DataBlob_addULong(blob_, v)); }
HRESULT Message::addLong(std::int32_t v) { return Written(shmi_DataBlob_addLong(blob_, v)); }
HRESULT Message::addFloat(float v) { return Written(shmi_DataBlob_addFloat(blob_, v)); }
HRESULT Message::addDouble(double v) { return Written(shmi_DataBlob_addDouble(blob_, v)); }
HRESULT Message::addChar(char16_t v) { return Written(shmi_DataBlob_addChar(blob_, v)); }
HRESULT Message::addString(const char16_t* text) { return Written(shmi_DataBlob_addString(blob_, text)); }
HRESULT Message::addDecimal(const SHDEC& v) { return Written(shmi_DataBlob_addDecimal(blob_, &v)); }
HRESULT Message::addShBlob(const shBinary* v) { return Written(shmi_DataBlob_addShBlob(blob_, v)); }
HRESULT Message::addDateTime(const SHTime& v) { return Written(shmi_DataBlob_addDateTime(blob_, &v)); }

// Outputs that are null are skipped. A message without a header gives zeros with SMI_E_NOHEADER,
// while a header that fails to parse leaves the outputs untouched, so callers should give them a
// value beforehand.
HRESULT Message::GetFlags(std::int32_t* reply, std::int32_t* second, std::int32_t* more) {
  HRESULT hr = ParseIfDue();
  if (hr < 0) return hr;
  if (!headerValid_) {
    if (reply != nullptr) *reply = 0;
    if (second != nullptr) *second = 0;
    if (more != nullptr) *more = 0;
    return SMI_E_NOHEADER;
  }
  if (reply != nullptr) *reply = reply_;
  if (second != nullptr) *second = second_;
  if (more != nullptr) *more = more_;
  return 0;
}

// Like the two getters below, gives 0 with SMI_E_NOHEADER when there is no header, and does not
// write the output at all when parsing fails.
HRESULT Message::GetServiceId(std::uint8_t* id) {
  HRESULT hr = ParseIfDue();
  if (hr < 0) return hr;
  *id = headerValid_ ? serviceId_ : 0;
  return headerValid_ ? 0 : SMI_E_NOHEADER;
}

HRESULT Message::GetSequenceNumber(std::uint32_t* number) {
  HRESULT hr = ParseIfDue();
  if (hr < 0) return hr;
  *number = headerValid_ ? sequence_ : 0;
  return headerValid_ ? 0 : SMI_E_NOHEADER;
}

HRESULT Message::GetTimeStamp(std::uint32_t* stamp) {
  HRESULT hr = ParseIfDue();
  if (hr < 0) return hr;
  *stamp = headerValid_ ? timeStamp_ : 0;
  return headerValid_ ? 0 : SMI_E_NOHEADER;
}

// Gives a reader that stands at the first byte of the body, with a reference for the caller. The
// header is parsed first, so a malformed message is refused before anything of its body can be
// read.
HRESULT Message::GetReader(MessageReader** reader) {
  *reader = nullptr;
  HRESULT hr = ParseIfDue();
  if (hr < 0) return hr;
  SH_IMI_BLOB_ITER* it = blob_->GetDataIterator();
  if (it == nullptr) return SMI_E_OUTOFMEMORY;
  it->Reset();
  const std::uint32_t length = headerLength_ != 0 ? headerLength_ : SMI_HEADER_LENGTH;
  if (it->Advance(length) < 0 && it->Advance(length - 1) >= 0) {
    // An empty body: no position past the header is one to move to, so the
    // header's last byte is read past and the reader stands at the end
    // (its reads fail instead of reading the header).
    std::uint8_t last = 0;
    it->GetByte(&last);
  }
  auto* r = new (std::nothrow) MessageReader(this, it, it->GetCurrentPosition());
  // With the reader made, the iterator is the reader's; only when there is no reader is it
  // released here.
  if (r == nullptr) {
    it->Release();
    return SMI_E_OUTOFMEMORY;
  }
  r->AddRef();
  *reader = r;
  return hr;
}

// ---- reply waiter ----

ReplyWaiter::~ReplyWaiter() {
  // Records that Wait has finished are no longer counted and hold nothing, so only those still
  // expected can have queued replies to release.
  for (std::int32_t i = 0; i < recordCount_; ++i) {
    Pending* p = records_.Peek(i);
    for (Queued* q = p->first; q != nullptr;) {
      Queued* next = q->next;
      q->message->Release();
      delete q;
      q = next;
    }
  }
}

// Opens a record for the replies of one request. It must come before the request is sent, or a
// quick reply would find no record. Records form a stack, and Wait serves just the top one.
HRESULT ReplyWaiter::Expect(std::uint32_t sequence) {
  std::lock_guard<std::mutex> hold(lock_);
  // The slot above the top may be left from a finished record, so it is overwritten as a whole
  // before it is counted.
  Pending* p = records_.At(recordCount_);
  if (p == nullptr) return SMI_E_OUTOFMEMORY;
  *p = Pending{sequence, false, nullptr, nullptr};
  ++recordCount_;
  return 0;
}

// Queues a reply behind those already waiting for the same sequence. Without a matching record the
// message is not kept, and SMI_S_NOTAWAITED says so.
HRESULT ReplyWaiter::AddReply(std::uint32_t sequence, std::int32_t more, Message* message) {
  HRESULT hr = SMI_S_NOTAWAITED;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Searched from the top, so the newest record wins if a sequence was expected twice.
    for (std::int32_t i = recordCount_ - 1; i >= 0; --i) {
      Pending* p = records_.Peek(i);
      if (p->sequence != sequence) continue;
      auto* q = new (std::nothrow) Queued{message, more, nullptr};
      if (q == nullptr) {
        hr = SMI_E_OUTOFMEMORY;
        break;
      }
      // The queue's own reference; the caller goes on to release the one it has.
      message->AddRef();
      (p->last != nullptr ? p->last->next : p->first) = q;
      p->last = q;
      hr = 0;
      break;
    }
  }
  // All waits share one condition variable, so every waiting thread is woken to see whether its
  // own record can go on.
  changed_.notify_all();
  return hr;
}

// Blocks until the record of this sequence is on top and has a reply or is cancelled. Nested
// requests therefore end in reverse order: with 7 expected and then 9, a wait for 7 takes nothing
// while the record of 9 lies above it.
HRESULT ReplyWaiter::Wait(std::uint32_t sequence, Message** message) {
  *message = nullptr;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    Pending* top = recordCount_ > 0 ? records_.Peek(recordCount_ - 1) : nullptr;
    if (top != nullptr && top->sequence == sequence && (top->first != nullptr || top->cancelled)) {
      Queued* q = top->first;
      // Replies that came in before the cancellation are still handed out; E_FAIL is given only
      // once the queue is empty.
      if (q == nullptr) {
        --recordCount_;
        return kvp::E_FAIL;
      }
      // The queue's reference goes to the caller together with the message.
      top->first = q->next;
      if (top->first == nullptr) top->last = nullptr;
      *message = q->message;
      // A reply with more to follow leaves the record on the stack, and the caller waits again
      // with the same sequence.
      if (q->more == 0) {
        // The remaining queued replies of a finished record are not awaited.
        for (Queued* r = top->first; r != nullptr;) {
          Queued* next = r->next;
          r->message->Release();
          delete r;
          r = next;
        }
        --recordCount_;
      }
      delete q;
      return 0;
    }
    changed_.wait(hold);
  }
}

// Ends the waits of all records present, so that no thread goes on waiting for a lost link. A
// record expected later starts uncancelled.
void ReplyWaiter::CancelAll() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (std::int32_t i = 0; i < recordCount_; ++i) records_.Peek(i)->cancelled = true;
  }
  changed_.notify_all();
}

// ---- connection ----

namespace {
constexpr kvp::GUID kConnectionId = {0x0643C2D0, 0xBF4A, 0x11D1, {0x97, 0xB1, 0x00, 0x80, 0x5F, 0x8A, 0x48, 0x32}};

const char16_t* outcome(HRESULT hr) { return hr >= 0 ? u"SUCCEEDED" : u"FAILED"; }
// A property that is not set is traced as empty text.
const char16_t* text_or_empty(const char16_t* text) { return text != nullptr ? text : u""; }

// What a driver's report records on the object it serves; false for a kind
// of the driver's own.
bool record_report(Error& error, std::int32_t kind, std::initializer_list<ErrorArg> args) {
  // The low 16 bits choose the kind. Kinds 1 to 5 become transport codes, 0 clears the record, and
  // anything else is left to the driver's own format.
  switch (kind & 0xFFFF) {
    case 0: error.Clear(); return true;
    case 1: error.Set(SMI_E_SERVERBUSY, args); return true;
    case 2: error.Set(SMI_E_NOSERVER, args); return true;
    case 3: error.Set(SMI_E_SHUTTINGDOWN, args); return true;
    case 4: error.Set(SMI_E_PARTIALSEND, args); return true;
    case 5: {
      // Two numbers as eight hexadecimal digits each: 10054 and 3 give (00002746) (00000003).
      const std::u16string text = fill(u"(%08X) (%08X)", args);
      error.Set(SMI_E_COMMS, {text.c_str()});
      return true;
    }
    default: return false;
  }
}

// A driver's own kind: its format filled with the arguments.
template <class Driver>
void record_driver_report(Error& error, Driver* driver, std::int32_t kind, std::initializer_list<ErrorArg> args) {
  char16_t format[161] = {};
  std::u16string text;
  // When the driver has no format for the kind, the error is still recorded, with an empty detail.
  if (driver != nullptr && driver->GetErrorFormat(kind & 0xFFFF, format, 160) > 0) text = fill(format, args);
  error.Set(SMI_E_COMMS, {text.c_str()});
}
}  // namespace

Connection::Connection(ServiceManager* manager)
    : id_(sh_get_next_sequence_number()), manager_(manager), waiter_(new ReplyWaiter()) {
  // A connection may outlive its creator's reference to the manager.
  manager_->AddRef();
  // The connection's own reference, given up in the destructor or when SetWaiter puts another in
  // its place.
  waiter_->AddRef();
  trace_ = Trace::Create();
  if (trace_ != nullptr) trace_->AddRef();
}

Connection::~Connection() {
  if (!closed_) Close();
  {
    // A driver's receiving thread that took the link when its peer went away
    // may still be inside Disconnect: the connection outlives that call.
    std::unique_lock<std::recursive_mutex> hold(lock_);
    disconnected_.wait(hold, [this] { return disconnecting_ == 0; });
  }
  if (driver_ != nullptr) driver_->Release();
  if (listener_ != nullptr) listener_->Release();
  waiter_->Release();
  if (trace_ != nullptr) trace_->Release();
  // The manager lists connections without a reference, so the entry must go before the memory
  // does. The reference to the manager is dropped last, as this call needs it.
  manager_->RemoveConnection(this);
  manager_->Release();
}

void Connection::CountChanged(bool added, std::uint32_t count) {
  if (trace_ != nullptr) trace_->CountLine(u"SMI_CONNECTION", this, added, count);
}

void Connection::TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<ErrorArg> args) {
  if (trace_ != nullptr && trace_->IsEnabled(classes)) trace_->TraceMessage(classes, id, args);
}

HRESULT Connection::QueryInterface(const kvp::GUID& id, void** out) {
  if (std::memcmp(&id, &kConnectionId, sizeof id) == 0) {
    AddRef();
    *out = this;
    return 0;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

// The new trace is referenced before the old one is released, so that setting the same one again
// cannot free it. The services in the slots are switched too; null turns tracing off.
HRESULT Connection::SetTrace(Trace* trace) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (trace != nullptr) trace->AddRef();
  if (trace_ != nullptr) trace_->Release();
  trace_ = trace;
  for (std::int32_t i = 0; i < services_.GetCount(); ++i)
    if (Service* s = *services_.Peek(i)) s->SetTrace(trace);
  return 0;
}

HRESULT Connection::SetTraceOptions(const char16_t* text) { return trace_ != nullptr ? trace_->SetOptions(text) : SMI_E_OUTOFMEMORY; }
const char16_t* Connection::GetTraceOptions() { return trace_ != nullptr ? trace_->GetOptions() : u""; }

// Makes the connection use the caller's error record and properties instead of its own, which take
// over again for null. Both are kept as plain pointers and must stay alive until replaced by
// another call or until the connection is gone.
HRESULT Connection::ShareState(std::uintptr_t context, Error* error, PropertyList* properties, Trace* trace) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ownError_.Clear();
  error_ = error != nullptr ? error : &ownError_;
  properties_ = properties != nullptr ? properties : &ownProperties_;
  SetTrace(trace);
  context_ = context;
  return 0;
}

// The record is copied whole under the lock, so a reader does not get the code of one error with
// the text of another.
void Connection::SetErrorInfo(const Error& error) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *error_ = error;
}

void Connection::GetErrorInfo(Error* error) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *error = *error_;
}

HRESULT Connection::AddChild(kvp::IUnknown* child) {
  if (child == nullptr) return kvp::E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (children_.AddTail(child) == nullptr) return SMI_E_OUTOFMEMORY;
  child->AddRef();
  return 0;
}

HRESULT Connection::RemoveChild(kvp::IUnknown* child) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto* node = children_.Find(child);
    // A child that is not listed has no reference here to give up, so a second removal does
    // nothing.
    if (node == nullptr) return 0;
    children_.Remove(node);
  }
  child->Release();
  return 0;
}

HRESULT Connection::RemoveAllChildren() {
  for (;;) {
    kvp::IUnknown* child;
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      // One child is taken in each round, so that children added or removed during a release are
      // noticed.
      child = children_.RemoveHead();
    }
    // Released outside the lock: a child may call back into the connection.
    if (child == nullptr) return 0;
    child->Release();
  }
}

// Replies go to the waiter that is current when they arrive, and records already expected are not
// moved to the new one. It should therefore be changed while no request is outstanding.
HRESULT Connection::SetWaiter(Waiter* waiter) {
  if (waiter == nullptr) return kvp::E_POINTER;
  waiter->AddRef();
  Waiter* old;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    old = waiter_;
    waiter_ = waiter;
  }
  old->Release();
  return 0;
}

const char16_t* Connection::GetProperty(const char16_t* name, const char16_t* fallback) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return properties_->GetProperty(name, fallback);
}
std::int32_t Connection::GetPropertyInt(const char16_t* name, std::int32_t fallback) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return properties_->GetPropertyInt(name, fallback);
}
HRESULT Connection::SetProperty(const char16_t* name, const char16_t* value) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return properties_->SetProperty(name, value);
}
HRESULT Connection::SetOptionList(const char16_t* name, const char16_t* value) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return properties_->SetOptionList(name, value);
}

void Connection::SetError(HRESULT code, std::initializer_list<ErrorArg> args) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  error_->Set(code, args);
  // Success codes only reset the record; failures are traced as well.
  if (code < 0) TraceLine(TRACE_ANY, 26308, {this, error_->Text().c_str(), code});
}
std::u16string Connection::GetErrorText() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return error_->Text();
}
HRESULT Connection::GetErrorCode() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return error_->Code();
}
std::int32_t Connection::GetErrorNumber() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return error_->Number();
}

void Connection::ReportError(std::int32_t kind, std::initializer_list<ErrorArg> args) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (record_report(*error_, kind, args))
    TraceLine(TRACE_ANY, 26308, {this, error_->Text().c_str(), kind});
  else
    record_driver_report(*error_, driver_, kind, args);
}

// IsIdle measures from this time and takes 0 to mean that there was no activity yet.
void Connection::Touch() { lastActivity_ = manager_->GetTime(); }

// Returns the message with one reference, which the caller has to release, or null when there is
// no memory.
Message* Connection::CreateMessage(std::uint32_t initialSize) {
  Message* m = Message::Create();
  if (m == nullptr) return nullptr;
  m->AddRef();
  if (m->Prepare(initialSize) < 0) {
    m->Release();
    return nullptr;
  }
  TraceLine(TRACE_SMICALLS, 26307, {this, m, initialSize});
  return m;
}

HRESULT Connection::CreateMessage(Message** message) {
  *message = CreateMessage(0u);
  return *message != nullptr ? 0 : SMI_E_OUTOFMEMORY;
}

// Hands a message to the driver. The lock is held throughout, so the error record read at the end
// belongs to this send and sends of several threads follow one another. It is recursive, because a
// driver may report errors, or even deliver the message, on this same thread.
HRESULT Connection::SendMessage(Message* message, bool synchronous) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::uint32_t sequence = 0;
  std::int32_t reply = 0;
  HRESULT hr = message->GetFlags(&reply, nullptr, nullptr);
  if (hr >= 0) hr = message->GetSequenceNumber(&sequence);
  const char16_t* kind = reply != 0 ? u"Reply " : u"";
  const char16_t* mode = synchronous ? u"Synchronous" : u"Asynchronous";
  TraceLine(TRACE_SMICALLS, 26309, {this, kind, message, sequence, mode, u"...", 0u});
  if (hr < 0) {
    SetError(hr);
  } else if (driver_ == nullptr) {
    SetError(SMI_E_NOTCONNECTED);
    hr = SMI_E_NOTCONNECTED;
  } else {
    // Expected before the driver sends, since the reply can arrive before Send returns; with the
    // Local driver it arrives inside Send. An asynchronous message has no record, and a reply to
    // it is not kept.
    hr = synchronous ? waiter_->Expect(sequence) : 0;
    if (hr >= 0) {
      // The driver reports through the error record and its return value is not used, so the
      // record must be clean beforehand.
      error_->Clear();
      driver_->Send(message);
      hr = error_->Code();
    }
  }
  Touch();
  TraceLine(TRACE_SMICALLS, 26309, {this, kind, message, sequence, mode, outcome(hr), hr});
  return hr;
}

// Waits without the connection's lock, because the receiving thread takes that lock in
// DeliverReply to hand the awaited reply over. The extra reference keeps the waiter alive if
// SetWaiter replaces it meanwhile.
HRESULT Connection::WaitForReply(std::uint32_t sequence, Message** message) {
  TraceLine(TRACE_SMICALLS, 26312, {this, sequence});
  Waiter* waiter;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    waiter = waiter_;
    waiter->AddRef();
  }
  const HRESULT hr = waiter->Wait(sequence, message);
  waiter->Release();
  TraceLine(TRACE_SMICALLS, 26313, {this, *message, sequence, outcome(hr), hr});
  return hr;
}

// Opens the link described by the connection's properties. The driver is stored, given its owner
// and sink, and only then told to connect, since frames can come in as soon as the link is up. On
// failure it is released, and a later Connect can try again.
HRESULT Connection::Connect() {
  const char16_t* driverName;
  ConnectRecord record{10, nullptr, nullptr};
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (driver_ != nullptr) {
      error_->Set(SMI_E_CONNECTED, {0x201u});
      return SMI_E_CONNECTED;
    }
    // These texts belong to the property list and are used after the lock is released, so the
    // three properties must not change until Connect returns.
    driverName = properties_->GetProperty(u"__DriverName", nullptr);
    record.location = properties_->GetProperty(u"__Location", nullptr);
    record.application = properties_->GetProperty(u"__ApplicationName", nullptr);
    TraceLine(TRACE_SMICALLS, 26315,
              {this, text_or_empty(record.location), text_or_empty(record.application), text_or_empty(driverName),
               u"...", 0u});
    if (trace_ != nullptr && trace_->IsEnabled(TRACE_PROPERTIES)) properties_->Dump(trace_);
  }
  DriverConnection* driver = nullptr;
  HRESULT hr = manager_->CreateDriverConnection(driverName, this, &driver);
  if (hr >= 0) {
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      driver_ = driver;
    }
    driver->SetOwner(this);
    driver->SetSink(this);
    // Clears older errors, so that the code read after the driver's Connect is its own.
    SetError(0);
    driver->Connect(&record);
    hr = GetErrorCode();
  }
  if (hr < 0) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (driver_ != nullptr) driver_->Release();
    driver_ = nullptr;
  }
  TraceLine(TRACE_SMICALLS, 26315,
            {this, text_or_empty(record.location), text_or_empty(record.application), text_or_empty(driverName),
             outcome(hr), hr});
  return hr;
}

HRESULT Connection::Disconnect() { return EndLink(true); }

// Ends the link once: the driver is taken out under the lock, and a second caller finds none and
// returns 0. From then on SendMessage answers SMI_E_NOTCONNECTED.
HRESULT Connection::EndLink(bool clearError) {
  TraceLine(TRACE_SMICALLS, 26316, {this, u"...", 0u});
  DriverConnection* driver;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    driver = driver_;
    driver_ = nullptr;
    if (driver != nullptr) {
      if (clearError) error_->Clear();
      // The destructor waits for this count to return to zero, so the connection stays while a
      // thread is inside the driver.
      ++disconnecting_;
    }
  }
  HRESULT hr = 0;
  if (driver != nullptr) {
    // Not under the lock: a driver may wait for its receiving thread, which
    // can need the lock to answer a request.
    driver->Disconnect();
    hr = GetErrorCode();
    driver->Release();
  }
  TraceLine(TRACE_SMICALLS, 26316, {this, outcome(hr), hr});
  if (driver != nullptr) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Must remain the last use of the connection here: once the count is zero and the lock free,
    // the destructor may finish on another thread. That is why the trace line comes earlier.
    --disconnecting_;
    disconnected_.notify_all();
  }
  return hr;
}

// Takes the driver from the connection first, so nothing more can be sent, and then waits for the
// peer to end the link.
HRESULT Connection::WaitForDisconnect() {
  TraceLine(TRACE_SMICALLS, 26317, {this, u"...", 0u});
  HRESULT hr = 0;
  DriverConnection* driver = nullptr;
  bool accepting = false;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    driver = driver_;
    driver_ = nullptr;
    // A reported loss clears accepting_, and then there is nothing left to wait for.
    accepting = accepting_;
    if (driver != nullptr) error_->Clear();
  }
  if (driver != nullptr) {
    // The wait runs outside the lock: the driver's receiving thread reports
    // the peer's close through this connection before the link ends.
    if (accepting) driver->WaitForDisconnect();
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      hr = error_->Code();
    }
    driver->Release();
  }
  TraceLine(TRACE_SMICALLS, 26317, {this, outcome(hr), hr});
  return hr;
}

// Lets the children go, ends the link and empties the service slots last, so a request that
// arrives while the link is ending still finds its service. closed_ keeps the destructor from
// doing it all again.
HRESULT Connection::Close() {
  RemoveAllChildren();
  Disconnect();
  for (std::int32_t i = 0; i < ServiceSlotCount(); ++i) SetServiceObject(i, nullptr);
  closed_ = true;
  return 0;
}

HRESULT Connection::CloseServices(const char16_t* requestId) {
  // Each service is held while it closes: the link may close on its
  // receiving thread meanwhile and let the services go.
  for (std::int32_t i = 0;; ++i) {
    Service* s = nullptr;
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      // The count is read again in each round under the lock, as slots can change between rounds.
      if (i >= services_.GetCount()) break;
      s = *services_.Peek(i);
      if (s != nullptr) s->AddRef();
    }
    if (s != nullptr) {
      s->Close(requestId);
      s->Release();
    }
  }
  return 0;
}

// Puts a service into the slot of its id, or clears the slot for null. The connection takes its
// own reference, so the caller keeps and releases its own.
HRESULT Connection::SetServiceObject(std::int32_t id, Service* service) {
  if (service != nullptr) service->AddRef();
  Service* old = nullptr;
  {
    // Under the lock: two closes at once (a web request's own on the
    // receiving thread, the listener's on another) let the old one go once.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Service** slot = services_.At(id);
    if (slot == nullptr) {
      if (service != nullptr) service->Release();
      return SMI_E_OUTOFMEMORY;
    }
    old = *slot;
    *slot = service;
  }
  // Released after the lock is free, because this may be the last reference and the service's end
  // may call back.
  if (old != nullptr) old->Release();
  return 0;
}

// The caller must release the result. The reference is taken under the lock, so clearing the slot
// at the same time cannot free the service first.
Service* Connection::HeldServiceObject(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Service** slot = services_.Peek(id);
  Service* service = slot != nullptr ? *slot : nullptr;
  if (service != nullptr) service->AddRef();
  return service;
}

std::int32_t Connection::ServiceSlotCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return services_.GetCount();
}

// Gives neither a lock nor a reference: use it only where the slot cannot be cleared meanwhile,
// and HeldServiceObject elsewhere.
Service* Connection::GetServiceObject(std::int32_t id) {
  Service** slot = services_.Peek(id);
  return slot != nullptr ? *slot : nullptr;
}

// Joins an accepted link to this connection, which takes references of its own to both arguments.
// Since the listener's is kept until the destructor, a listener stays alive as long as any of its
// connections. A set listener_ also marks this as the server side in OnConnectionLost.
HRESULT Connection::Attach(DriverConnection* driver, Listener* listener) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    driver->AddRef();
    if (driver_ != nullptr) driver_->Release();
    driver_ = driver;
    // New references are taken before old ones are dropped, so attaching the same object again
    // does no harm.
    if (listener != nullptr) listener->AddRef();
    if (listener_ != nullptr) listener_->Release();
    listener_ = listener;
  }
  if (listener != nullptr) SetTrace(listener->GetTrace());
  driver->SetOwner(this);
  driver->SetSink(this);
  return 0;
}

// From now on new requests are refused with SMI_E_SHUTTINGDOWN, but replies are still delivered,
// so calls already under way can finish.
void Connection::StopAccepting() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  accepting_ = false;
}

bool Connection::IsAccepting() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return accepting_;
}

// Gives a reply to the current waiter under its sequence number. The waiter is referenced and
// called outside this function's lock, like in WaitForReply.
HRESULT Connection::DeliverReply(Message* message, std::int32_t more) {
  std::uint32_t sequence = 0;
  message->GetSequenceNumber(&sequence);
  Waiter* waiter;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    waiter = waiter_;
    waiter->AddRef();
  }
  const HRESULT hr = waiter->AddReply(sequence, more, message);
  waiter->Release();
  return hr;
}

// The driver's receiving side ends up here for every message. Replies go straight to the waiter;
// the tests for wide text and for shutting down apply to requests only. A request that fails is
// answered with an error reply under its own sequence number, so the far side does not wait in
// vain.
HRESULT Connection::ProcessMessage(Message* message) {
  // A service may end the connection while it answers (a web request's
  // server end goes once its reply is sent): the connection stays until
  // this call is done with it.
  Hold();
  // Drops the hold on every way out; being declared first, it is destroyed after all the other
  // locals.
  struct Dropped {
    Connection* connection;
    ~Dropped() { connection->Drop(); }
  } dropped{this};
  // Arrival counts as activity, before any answer can reach the peer.
  Touch();
  std::int32_t reply = 0, second = 0, more = 0;
  std::uint8_t serviceId = 0;
  std::uint32_t sequence = 0;
  HRESULT hr = message->GetFlags(&reply, &second, &more);
  if (hr >= 0) hr = message->GetServiceId(&serviceId);
  if (hr >= 0) hr = message->GetSequenceNumber(&sequence);
  // Without a header there is no sequence number to answer under, so such a message gets no error
  // reply.
  const bool headerRead = hr >= 0;
  if (!headerRead) {
    SetError(SMI_E_BADHEADER, {static_cast<std::uint32_t>(hr), 0x401u});
    hr = SMI_E_BADHEADER;
  } else if (reply != 0) {
    hr = DeliverReply(message, more);
  } else if (!message->IsUnicode()) {
    SetError(SMI_E_ANSI);
    hr = SMI_E_ANSI;
  } else if (!IsAccepting()) {
    SetError(SMI_E_SHUTTINGDOWN);
    hr = SMI_E_SHUTTINGDOWN;
  } else if (Service* service = HeldServiceObject(serviceId)) {
    hr = service->ProcessRequest(this, message);
    service->Release();
    // The service may have recorded a fuller error itself; the bare code is set only when it has
    // not.
    if (hr < 0 && GetErrorCode() >= 0) SetError(hr);
  } else {
    // Nobody serves the id: the requester is answered with the error
    // instead of waiting until its link is lost.
    SetError(SMI_E_NOSERVICE, {static_cast<std::uint32_t>(serviceId), 0x402u});
    hr = SMI_E_NOSERVICE;
  }
  TraceLine(TRACE_SMICALLS, 26314,
            {this, reply != 0 ? u"reply" : u"request", message, static_cast<std::uint32_t>(serviceId), sequence,
             outcome(hr), hr});
  // Failed replies are not answered, or two ends could go on sending each other error replies.
  if (hr < 0 && headerRead && reply == 0) {
    // The requester learns of the failure through an error reply.
    Message* answer = CreateMessage(0u);
    if (answer != nullptr) {
      // The body is the error code followed by its text, and the special service id marks the
      // reply as an error.
      if (answer->InitReply(SMI_ERROR_SERVICE, 0, sequence, 0) >= 0 &&
          answer->addULong(static_cast<std::uint32_t>(GetErrorCode())) >= 0 &&
          answer->addString(GetErrorText().c_str()) >= 0) {
        // Sending clears the error record, so the error of the request is saved and put back
        // afterwards.
        Error kept;
        GetErrorInfo(&kept);
        SendMessage(answer, false);
        SetErrorInfo(kept);
      }
      answer->Release();
    }
    // Comes after the answer, which needs the link.
    if (hr == SMI_E_ANSI) Disconnect();
  }
  Touch();
  return hr;
}

// Called when the link is gone without a Close. New requests are refused first, then blocked waits
// are cancelled, then the services are told, and the driver goes last. The services are therefore
// told when no wait can be stuck any longer.
void Connection::OnConnectionLost() {
  StopAccepting();
  Waiter* waiter;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    waiter = waiter_;
    waiter->AddRef();
  }
  waiter->CancelAll();
  waiter->Release();
  // A connection made by a listener's accept has listener_ set; without one this is the side that
  // connected.
  const std::int32_t clientSide = listener_ == nullptr ? 1 : 0;
  // Each service is held while it hears of the loss: another thread's Close
  // may clear its slot and let it go meanwhile.
  for (std::int32_t i = 0; i < ServiceSlotCount(); ++i) {
    if (Service* s = HeldServiceObject(i)) {
      s->ConnectionLost(clientSide);
      s->Release();
    }
  }
  // The error record keeps what the loss did to the calls it ended.
  EndLink(false);
}

// Returns nonzero when the connection has been quiet for longer than timeout and every service in
// it agrees. Otherwise remaining says how long it may still rest: with a timeout of 30000 and
// 12000 elapsed it is 18000.
std::int32_t Connection::IsIdle(std::uint32_t timeout, std::uint32_t* remaining) {
  // A connection that never exchanged a message counts as idle for any time.
  const std::uint32_t last = lastActivity_.load();
  // The signed difference stays right when the 32-bit clock wraps: from 0xFFFFFFF0 to 0x10 it is
  // 32.
  const std::int64_t elapsed =
      last == 0 ? INT64_MAX : static_cast<std::int32_t>(manager_->GetTime() - last);
  if (elapsed > static_cast<std::int64_t>(timeout)) {
    *remaining = 0;
    std::int32_t answer = 1;
    // Held while asked, as in OnConnectionLost: the watchdog asks while the
    // connection may close on its receiving thread.
    for (std::int32_t i = 0; answer != 0 && i < ServiceSlotCount(); ++i) {
      if (Service* s = HeldServiceObject(i)) {
        answer = s->IsIdle(timeout);
        s->Release();
      }
    }
    // When a service says that it is busy the answer is 0 with remaining 0, so the watchdog asks
    // again after its shortest pause.
    return answer;
  }
  *remaining = timeout - static_cast<std::uint32_t>(elapsed);
  return 0;
}

// ---- listener ----

Listener::Listener(ServiceManager* manager) : id_(sh_get_next_sequence_number()), manager_(manager) {
  trace_ = Trace::Create();
  if (trace_ != nullptr) trace_->AddRef();
}

// Stops the watchdog and the driver before closing the connections, so that no new one arrives
// meanwhile.
Listener::~Listener() {
  StopListening();
  CloseAllConnections();
  if (driver_ != nullptr) {
    driver_->StopListening();
    // The driver may be kept alive by others, so it must lose its pointer to this listener before
    // the listener goes.
    driver_->SetSink(nullptr);
    driver_->Release();
  }
  if (trace_ != nullptr) trace_->Release();
}

void Listener::CountChanged(bool added, std::uint32_t count) {
  if (trace_ != nullptr) trace_->CountLine(u"SMI_LISTENER", this, added, count);
}

void Listener::TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<ErrorArg> args) {
  if (trace_ != nullptr && trace_->IsEnabled(classes)) trace_->TraceMessage(classes, id, args);
}

HRESULT Listener::SetTraceOptions(const char16_t* text) { return trace_ != nullptr ? trace_->SetOptions(text) : SMI_E_OUTOFMEMORY; }
const char16_t* Listener::GetTraceOptions() { return trace_ != nullptr ? trace_->GetOptions() : u""; }

std::uintptr_t Listener::GetUserData() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return userData_;
}

void Listener::SetUserData(std::uintptr_t value) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  userData_ = value;
}

// Holds the listener's lock for the cursor's whole life, so other threads can neither add nor
// remove connections during the walk. It must be destroyed on the thread that made it, as a mutex
// is unlocked by its owner.
Listener::Cursor::Cursor(Listener* listener) : listener_(listener), cursor_(listener->connections_) {
  listener_->lock_.lock();
}
Listener::Cursor::~Cursor() { listener_->lock_.unlock(); }
Connection* Listener::Cursor::First() { return cursor_.First(); }
Connection* Listener::Cursor::Next() { return cursor_.Next(); }

void Listener::SetError(HRESULT code, std::initializer_list<ErrorArg> args) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  error_.Set(code, args);
  if (code < 0) TraceLine(TRACE_ANY, 26318, {this, error_.Text().c_str(), code});
}
std::u16string Listener::GetErrorText() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return error_.Text();
}
HRESULT Listener::GetErrorCode() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return error_.Code();
}
void Listener::ReportError(std::int32_t kind, std::initializer_list<ErrorArg> args) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (record_report(error_, kind, args))
    TraceLine(TRACE_ANY, 26318, {this, error_.Text().c_str(), kind});
  else
    record_driver_report(error_, driver_, kind, args);
}

// Starts the driver named in the properties and, for a nonzero idleTimeout, the watchdog. A driver
// left by an earlier StopListening is used again. The driver's Listen runs without the lock, and
// its result is read from the error record.
HRESULT Listener::StartListening(std::uint32_t idleTimeout) {
  const char16_t* driverName;
  ConnectRecord record{10, nullptr, nullptr};
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (listening_) {
      // A listener that already listens keeps its driver and its watchdog; only the error is
      // recorded.
      error_.Set(static_cast<HRESULT>(0x8004200bu), {0x601u});
      return error_.Code();
    }
    driverName = properties_.GetProperty(u"__DriverName", nullptr);
    record.location = properties_.GetProperty(u"__Location", nullptr);
    record.application = properties_.GetProperty(u"__ApplicationName", nullptr);
    TraceLine(TRACE_SMICALLS, 26319,
              {this, text_or_empty(record.location), text_or_empty(record.application), text_or_empty(driverName),
               u"...", 0u});
    if (trace_ != nullptr && trace_->IsEnabled(TRACE_PROPERTIES)) properties_.Dump(trace_);
  }
  DriverListener* driver = driver_;
  HRESULT hr = 0;
  SetError(0);
  if (driver == nullptr) {
    hr = manager_->CreateDriverListener(driverName, this, &driver);
    if (hr >= 0) {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      driver_ = driver;
    }
  }
  if (hr >= 0) {
    // Cleared again right before Listen, so that the code read below can only come from it.
    SetError(0);
    driver->SetSink(this);
    driver->Listen(&record);
    hr = GetErrorCode();
  }
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (hr < 0 && driver_ != nullptr) {
    // A driver that could not listen is let go.
    driver_->SetSink(nullptr);
    driver_->Release();
    driver_ = nullptr;
  }
  TraceLine(TRACE_SMICALLS, 26319,
            {this, text_or_empty(record.location), text_or_empty(record.application), text_or_empty(driverName),
             outcome(hr), hr});
  listening_ = hr >= 0;
  if (listening_ && idleTimeout != 0) {
    idleTimeout_ = idleTimeout;
    watchdogRunning_ = true;
    watchdog_ = std::thread([this] {
      // The first check comes after the full timeout; later ones come when the next connection
      // could become idle.
      std::uint32_t wait = idleTimeout_;
      std::unique_lock<std::mutex> w(watchdogLock_);
      for (;;) {
        // Checks are at least ten seconds apart, however small the timeout is.
        if (wait < 10000) wait = 10000;
        // The predicate ends the pause early only for a stop; other wakes go back to waiting.
        watchdogWake_.wait_for(w, std::chrono::milliseconds(wait), [this] { return !watchdogRunning_; });
        if (!watchdogRunning_) return;
        // Released during the check, so that StopListening can set its flag while a long check is
        // running.
        w.unlock();
        wait = CheckIdleConnections();
        w.lock();
      }
    });
  }
  return hr;
}

bool Listener::WatchdogRunning() {
  std::lock_guard<std::mutex> w(watchdogLock_);
  return watchdogRunning_;
}

// Closes the services of idle connections and returns the milliseconds until the next check: the
// shortest remaining time, kept between idleTimeout_ and a floor of 10000. With a timeout of 60000
// and connections that have 45000 and 20000 left, it returns 20000.
std::uint32_t Listener::CheckIdleConnections() {
  std::unique_lock<std::recursive_mutex> hold(lock_);
  std::uint32_t wait = idleTimeout_;
  for (auto* n = connections_.Head(); n != nullptr; n = n->next) {
    Connection* c = n->item;
    std::uint32_t remaining = 0;
    if (c->IsIdle(idleTimeout_, &remaining) != 0) {
      // The reference keeps the address from being reused while the lock is open, so that the Find
      // below cannot mistake a new connection for this one.
      c->AddRef();
      // Closing can lead to RemoveConnection on another thread, which needs this lock.
      hold.unlock();
      c->CloseServices(nullptr);
      hold.lock();
      // The list may have changed while unlocked: go on after this
      // connection when it is still listed, else from the start.
      auto* again = connections_.Find(c);
      c->Release();
      if (again == nullptr) {
        n = connections_.Head();
        if (n == nullptr) break;
        continue;
      }
      n = again;
    } else if (remaining < wait) {
      wait = remaining;
    }
  }
  return wait < 10000 ? 10000 : wait;
}

// The caller gets a reference of its own, taken under the lock. When nothing is found the output
// is left as it was.
HRESULT Listener::FindConnection(std::uint32_t id, Connection** connection) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto* n = connections_.Head(); n != nullptr; n = n->next)
    if (n->item->GetId() == id) {
      n->item->AddRef();
      *connection = n->item;
      return 0;
    }
  return kvp::E_FAIL;
}

// Ends the watchdog, then the driver's listening. Connections already accepted go on, and the
// driver is kept for another StartListening.
HRESULT Listener::StopListening() {
  {
    // Changed under the watchdog's lock, so the change cannot fall between its test of the flag
    // and its going to sleep, where the wake would be lost.
    std::lock_guard<std::mutex> w(watchdogLock_);
    watchdogRunning_ = false;
  }
  watchdogWake_.notify_all();
  // Waits for a check that is under way. That check takes lock_, so the caller must not hold it,
  // and a thread cannot join itself, so this must not run on the watchdog's own thread.
  if (watchdog_.joinable()) watchdog_.join();
  DriverListener* driver = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!listening_ || driver_ == nullptr) return 0;
    TraceLine(TRACE_SMICALLS, 26320, {this, u"...", 0u});
    error_.Clear();
    driver = driver_;
  }
  // Not under the lock, as the driver's Listen: a driver that stops waits
  // for its accepting threads, which take the lock to list a connection,
  // and the in-process driver takes the process manager's lock, which its
  // connects hold while they offer their link.
  driver->StopListening();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  listening_ = false;
  const HRESULT hr = error_.Code();
  TraceLine(TRACE_SMICALLS, 26320, {this, outcome(hr), hr});
  return hr;
}

// The driver calls this for each link it gets; 1 takes the link and 0 refuses it, after which the
// driver has to undo its side. The reference from CreateConnection becomes the list's.
std::int32_t Listener::ConnectionAccepted(DriverConnection* driver) {
  Connection* connection = nullptr;
  HRESULT hr = manager_->CreateConnection(&connection);
  if (hr >= 0 && connection == nullptr) hr = SMI_E_OUTOFMEMORY;
  std::uint32_t opened = 0;  // the count as this connection left it, for the trace
  if (hr >= 0) {
    // Attached before it is listed, so whoever finds the connection in the list finds it with its
    // driver and listener.
    connection->Attach(driver, this);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (connections_.AddTail(connection) == nullptr) {
      connection->Release();
      connection = nullptr;
      hr = SMI_E_OUTOFMEMORY;
    } else {
      ++opened_;
    }
    opened = opened_;
  }
  if (hr >= 0) {
    statistics_.Enter();
    ++statistics_.counters[1];
    statistics_.Leave();
  }
  TraceLine(TRACE_SMICALLS, 26321,
            {this, connection != nullptr ? static_cast<const void*>(connection) : static_cast<const void*>(driver),
             opened, outcome(hr), hr});
  return hr >= 0 ? 1 : 0;
}

// Empties the list by closing the services of its first connection, again and again, since that
// normally takes the connection off the list. With A and B, A leaves and B becomes first; if B is
// still first in the next round, it is removed by force.
HRESULT Listener::CloseAllConnections() {
  TraceLine(TRACE_SMICALLS, 26323, {this, u"...", 0u});
  std::unique_lock<std::recursive_mutex> hold(lock_);
  // All are stopped beforehand, so that later ones take no new requests while earlier ones are
  // closing.
  for (auto* n = connections_.Head(); n != nullptr; n = n->next) n->item->StopAccepting();
  // Each connection's services end its link; one that is still listed in
  // the next round leaves the list (and its reference with it) as it is.
  Connection* previous = nullptr;
  while (auto* first = connections_.Head()) {
    Connection* c = first->item;
    // The same connection came up twice: closing its services did not remove it, and without this
    // step the loop would not end.
    if (c == previous) {
      connections_.Remove(first);
      // Releasing may run the connection's whole teardown, which is not to happen under this lock.
      hold.unlock();
      c->Release();
      hold.lock();
      previous = nullptr;
      continue;
    }
    previous = c;
    TraceLine(TRACE_SMICALLS, 26310, {this, c});
    c->AddRef();
    hold.unlock();
    c->CloseServices(nullptr);
    c->Release();
    hold.lock();
  }
  hold.unlock();
  TraceLine(TRACE_SMICALLS, 26323, {this, outcome(0), 0u});
  return 0;
}

// Drops the list's reference. Only the caller that finds the connection listed releases it, so
// repeated calls are harmless.
HRESULT Listener::RemoveConnection(Connection* connection) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto* node = connections_.Find(connection);
    if (node == nullptr) return 0;
    connections_.Remove(node);
  }
  connection->Release();
  return 0;
}

std::int32_t Listener::GetConnectionCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return connections_.GetCount();
}

// ---- drivers inside the virtual machine ----

namespace {

// "Local": every message sent is received by the same connection at once.
class LocalConnection final : public DriverConnection {
 public:
  std::int32_t GetErrorFormat(std::int32_t, char16_t*, std::int32_t) override { return 0; }
  HRESULT Connect(const ConnectRecord*) override { return 0; }
  HRESULT SetOwner(Connection* connection) override {
    owner_ = connection;
    return 0;
  }
  // The message is processed inside the send, on the sender's thread: a request is served and its
  // reply queued before this returns. Both directions use the same connection.
  HRESULT Send(Message* message) override {
    if (sink_ == nullptr) {
      if (owner_ != nullptr) owner_->SetError(SMI_E_NOTCONNECTED);
      return SMI_E_NOTCONNECTED;
    }
    // Delivery works on the same error record as the send, so the code from before is kept to be
    // put back.
    const HRESULT kept = owner_ != nullptr ? owner_->GetErrorCode() : 0;
    sink_->MessageReceived(message);
    // What the receiving side recorded is not a failure of the send.
    if (owner_ != nullptr) owner_->SetError(kept);
    return 0;
  }
  HRESULT SetSink(ConnectionSink* sink) override {
    sink_ = sink;
    return 0;
  }
  HRESULT Disconnect() override { return 0; }
  HRESULT WaitForDisconnect() override { return 0; }

 private:
  Connection* owner_ = nullptr;
  ConnectionSink* sink_ = nullptr;
};

DriverConnection* local_connection(Connection*) {
  auto* c = new (std::nothrow) LocalConnection();
  // The reference given here is the one the connection takes over and releases when the link ends.
  if (c != nullptr) c->AddRef();
  return c;
}


// "Loopback" and "Inproc": a client connection and a listener of the same
// process. Each end has a receiving thread; a send hands the frame to the
// other end and returns once that end's receiving thread has copied it.
class InprocConnection;

// Guards the peer links of every in-process end.
std::mutex& link_lock() {
  // One lock for all links, because a change touches both ends; separate locks could be taken in
  // opposite order by two ends that disconnect at once.
  static std::mutex lock;
  return lock;
}

class InprocListener;

// The in-process listener that takes connects: the one that listened last.
// Under the process manager's lock.
InprocListener* g_inproc_listener = nullptr;

// One for each listener: a listener let go late (its last server connection
// ending on its own thread) stops only itself, never a newer one.
class InprocListener final : public DriverListener {
 public:
  std::int32_t GetErrorFormat(std::int32_t, char16_t*, std::int32_t) override { return 0; }
  HRESULT SetSink(ListenerSink* sink) override {
    // Connect holds this lock while it offers a link, so the sink cannot be taken away in the
    // middle of an offer.
    std::lock_guard<ServiceManager> hold(manager());
    sink_ = sink;
    if (sink == nullptr) Leave();
    return 0;
  }
  HRESULT Listen(const ConnectRecord*) override {
    std::lock_guard<ServiceManager> hold(manager());
    listening_ = true;
    g_inproc_listener = this;
    return 0;
  }
  HRESULT StopListening() override {
    std::lock_guard<ServiceManager> hold(manager());
    Leave();
    return 0;
  }

  // Under the process manager's lock.
  ListenerSink* sink_ = nullptr;
  bool listening_ = false;

 private:
  ~InprocListener() override {
    // Leaves in any case, so that the global pointer does not outlast the listener it names.
    std::lock_guard<ServiceManager> hold(manager());
    Leave();
  }
  static ServiceManager& manager() {
    ServiceManager* m = nullptr;
    smi_get_service_manager(&m);
    return *m;
  }
  void Leave() {
    listening_ = false;
    if (g_inproc_listener == this) g_inproc_listener = nullptr;
  }
};

class InprocConnection final : public DriverConnection {
 public:
  std::int32_t GetErrorFormat(std::int32_t, char16_t*, std::int32_t) override { return 0; }
  HRESULT SetOwner(Connection* connection) override {
    owner_ = connection;
    return 0;
  }
  HRESULT SetSink(ConnectionSink* sink) override {
    std::lock_guard<std::mutex> hold(lock_);
    sink_ = sink;
    return 0;
  }
  HRESULT WaitForDisconnect() override { return 0; }

  // Makes a server end, links it with this one and offers it to the listening side. The manager's
  // lock is held from the look at the listener to the end, so the listener cannot stop in between.
  HRESULT Connect(const ConnectRecord*) override {
    {
      std::lock_guard<std::mutex> hold(link_lock());
      if (peer_ != nullptr) {
        Fail(SMI_E_CONNECTED, {0x301u});
        return SMI_E_CONNECTED;
      }
    }
    ServiceManager* m = nullptr;
    smi_get_service_manager(&m);
    std::lock_guard<ServiceManager> hold(*m);
    InprocListener* listener = g_inproc_listener;
    if (listener == nullptr || !listener->listening_ || listener->sink_ == nullptr) {
      if (owner_ != nullptr) owner_->ReportError(2, {u"Inproc"});
      return SMI_E_NOSERVER;
    }
    auto* server = new (std::nothrow) InprocConnection();
    if (server == nullptr) {
      Fail(SMI_E_OUTOFMEMORY, {u"message", 0x302u});
      return SMI_E_OUTOFMEMORY;
    }
    // Covers this function only; an accepting connection takes its own reference in Attach, and
    // the receiving thread takes another.
    server->AddRef();
    server->server_ = true;
    {
      std::lock_guard<std::mutex> links(link_lock());
      // The reference that the server end holds to this one. The link back to the server is a
      // plain pointer, so the two ends do not keep each other alive.
      AddRef();
      server->peer_ = this;
      peer_ = server;
    }
    // On refusal the link is undone on both ends, which also returns the reference taken above.
    if (listener->sink_->ConnectionAccepted(server) == 0) {
      server->Unlink();
      server->Release();
      Fail(kvp::E_FAIL);
      return kvp::E_FAIL;
    }
    // The server end starts first, so it can receive as soon as the client may send.
    server->Start();
    server->Release();
    Start();
    return 0;
  }

  HRESULT Send(Message* message) override {
    InprocConnection* peer;
    {
      std::lock_guard<std::mutex> hold(link_lock());
      peer = peer_;
      // Taken under the link lock, so that the peer stays until HandOver is done even if either
      // end disconnects meanwhile.
      if (peer != nullptr) peer->AddRef();
    }
    if (peer == nullptr) {
      Fail(SMI_E_NOTCONNECTED);
      return SMI_E_NOTCONNECTED;
    }
    const std::uint32_t size = message->GetSize();
    if (owner_ != nullptr) {
      if (Trace* t = owner_->GetTrace(); t != nullptr && t->IsEnabled(TRACE_SENDCOUNT))
        t->TraceMessage(TRACE_SENDCOUNT, 26302, size, kvp::kernel::current_thread_id());
      Statistics& st = owner_->GetStatistics();
      st.Enter();
      ++st.counters[6];
      ++st.counters[9];
      st.counters[11] += size;
      st.Leave();
    }
    peer->HandOver(message);
    peer->Release();
    return 0;
  }

  // Cuts both directions under the link lock, so a later Disconnect of the peer finds no link.
  // Then the peer is closed without waiting, and this end with waiting for its delivery.
  HRESULT Disconnect() override {
    InprocConnection* peer;
    bool peerHeldThis = false;
    {
      std::lock_guard<std::mutex> hold(link_lock());
      peer = peer_;
      peer_ = nullptr;
      if (peer != nullptr) {
        peer->AddRef();
        // The temporary reference was added just before, so dropping the link's cannot destroy the
        // peer here.
        if (server_) peer->Release();  // the link's reference, the temporary one stays
        if (peer->peer_ == this) {
          peer->peer_ = nullptr;
          // If the peer is the server end, it held a reference to this end; that is now this
          // call's to release, after the last use of the members.
          peerHeldThis = peer->server_;
        }
      }
    }
    if (peer != nullptr) {
      peer->Close(false);
      peer->Release();
    }
    Close(true);
    // The caller holds its own reference across the call.
    if (peerHeldThis) Release();
    return 0;
  }

 private:
  ~InprocConnection() override = default;

  void Fail(HRESULT code, std::initializer_list<ErrorArg> args = {}) {
    if (owner_ != nullptr) owner_->SetError(code, args);
  }

  // For the server end only: the release gives back the reference which that end alone holds.
  void Unlink() {
    std::lock_guard<std::mutex> hold(link_lock());
    if (peer_ != nullptr) {
      peer_->peer_ = nullptr;
      peer_->Release();
      peer_ = nullptr;
    }
  }

  void Start() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Until this runs the end counts as closed, and a message handed to it is dropped without
      // waiting.
      closed_ = false;
    }
    AddRef();  // the receiving thread's
    // The thread is detached and nobody joins it; its reference keeps the object until Receive has
    // finished.
    std::thread([this] { Receive(); }).detach();
  }

  // Marks the end closed and wakes its thread and a sender waiting on it; a
  // message handed over and not yet taken is dropped. An end closing itself
  // also waits until no message is being delivered to its connection, so
  // that the connection is not called once it has let go of the link.
  void Close(bool self) {
    std::unique_lock<std::mutex> hold(lock_);
    closed_ = true;
    // When the receiving thread closes its own end, for instance from a service it is calling, the
    // delivery cannot end until this returns, so waiting for it would block for good.
    const bool wait = self && std::this_thread::get_id() != thread_;
    hold.unlock();
    ready_.notify_all();
    taken_.notify_all();
    if (!wait) return;
    hold.lock();
    delivered_.wait(hold, [this] { return !delivering_; });
    // No delivery is running by now, and the thread will not start another because closed_ is set.
    sink_ = nullptr;
  }

  // On the sender's thread: the message becomes this end's pending one and
  // the sender waits until the receiving thread has copied it (or the end
  // has closed). Wakes are given once the lock is free, so that the woken
  // thread does not at once wait for it.
  void HandOver(Message* message) {
    std::unique_lock<std::mutex> hold(lock_);
    // Another sender's message may still be pending; there is room for one at a time.
    taken_.wait(hold, [this] { return pending_ == nullptr || closed_; });
    if (closed_) return;
    pending_ = message;
    hold.unlock();
    ready_.notify_one();
    hold.lock();
    // Compares with this message and not with null, as another sender may already have put its own
    // in the place.
    taken_.wait(hold, [this, message] { return pending_ != message || closed_; });
    // The end closed before the copy was made. The message is taken back, because the sender may
    // free it after this returns.
    if (pending_ == message) pending_ = nullptr;
  }

  // The body of the receiving thread: copies the pending message under the lock, lets the sender
  // go, then delivers the copy without the lock until the end is closed.
  void Receive() {
    std::unique_lock<std::mutex> hold(lock_);
    // Lets Close recognise that it was called from this thread.
    thread_ = std::this_thread::get_id();
    for (;;) {
      ready_.wait(hold, [this] { return pending_ != nullptr || closed_; });
      if (closed_) break;
      Message* copy = Copy(pending_);
      pending_ = nullptr;
      if (copy == nullptr) {
        // The message is dropped and the thread ends; the end counts as
        // closed from now on, so that no later sender waits for it.
        closed_ = true;
        hold.unlock();
        taken_.notify_all();
        hold.lock();
        break;
      }
      ConnectionSink* sink = sink_;
      // Set before the lock is released, so that a Close coming right after it sees the delivery
      // and waits.
      delivering_ = true;
      hold.unlock();
      // The copy is made, so the sender may return, and another may hand over the next message
      // while this one is being processed.
      taken_.notify_all();
      if (sink != nullptr) sink->MessageReceived(copy);
      copy->Release();
      hold.lock();
      delivering_ = false;
      // Only an end closing itself waits for the delivery to end.
      if (closed_) {
        hold.unlock();
        delivered_.notify_all();
        hold.lock();
      }
    }
    // The system may give the id to a new thread, which Close must not take for this one.
    thread_ = std::thread::id();
    // Unlocked before the release, which may destroy this object and the mutex with it.
    hold.unlock();
    Release();
  }

  // Under lock_.
  Message* Copy(Message* pending) {
    const std::uint32_t size = pending->GetSize();
    Statistics* st = owner_ != nullptr ? &owner_->GetStatistics() : nullptr;
    if (st != nullptr) {
      st->Enter();
      ++st->counters[7];
      ++st->counters[8];
      st->Leave();
    }
    Message* copy = sink_ != nullptr ? sink_->CreateMessage(size) : nullptr;
    if (copy == nullptr) {
      Fail(SMI_E_OUTOFMEMORY, {u"message", 0x302u});
      return nullptr;
    }
    // Marks the content as received bytes, which makes the message read its header from them when
    // it is first asked.
    copy->DoingBlockWrite();
    SH_IMI_BLOB_ITER* it = pending->GetBlobIterator();
    std::uint8_t* to = copy->WriteRoom(size);  // filled whole below
    if (it == nullptr || to == nullptr) {
      if (it != nullptr) it->Release();
      copy->Release();
      Fail(SMI_E_OUTOFMEMORY, {u"message", 0x302u});
      return nullptr;
    }
    std::memcpy(to, it->GetBlockPointer(), size);
    it->Release();
    copy->Advance(size);
    if (st != nullptr) {
      if (Trace* t = owner_->GetTrace(); t != nullptr && t->IsEnabled(TRACE_RECVCOUNT))
        t->TraceMessage(TRACE_RECVCOUNT, 26304, size, kvp::kernel::current_thread_id());
      st->Enter();
      st->counters[10] += size;
      st->Leave();
    }
    return copy;
  }

  Connection* owner_ = nullptr;
  ConnectionSink* sink_ = nullptr;
  // Of the two directions only the server's carries a reference.
  InprocConnection* peer_ = nullptr;  // guarded by link_lock()
  bool server_ = false;               // the server end holds a reference to its peer
  std::mutex lock_;
  std::condition_variable ready_;      // a message pending, or the end closed
  std::condition_variable taken_;      // the pending message copied, or the end closed
  std::condition_variable delivered_;  // a delivery done on a closed end
  Message* pending_ = nullptr;         // the peer's, with the peer's reference
  // Open only between Start and Close.
  bool closed_ = true;
  bool delivering_ = false;
  std::thread::id thread_;
};

DriverConnection* inproc_connection(Connection*) {
  auto* c = new (std::nothrow) InprocConnection();
  if (c != nullptr) c->AddRef();
  return c;
}

DriverListener* inproc_listener(Listener* listener) {
  auto* driver = new (std::nothrow) InprocListener();
  if (driver == nullptr) {
    listener->SetError(SMI_E_OUTOFMEMORY, {u"listener", 0x303u});
    return nullptr;
  }
  driver->AddRef();
  return driver;
}

}  // namespace

// ---- service manager ----

// The named-pipe driver (vm/dkv/npipe), present when linked.
[[gnu::weak]] DriverConnection* GetConnection_NPdriv(Connection* owner);
[[gnu::weak]] DriverListener* GetListener_NPdriv(Listener* owner);

ServiceManager::ServiceManager() {
  // Has no listener entry, so starting a listener with this name fails with SMI_E_LISTENERDRIVER.
  RegisterDriver(u"Local", local_connection, nullptr);
  // This name and the next share their functions and the one in-process listener, so a client
  // using either reaches a listener started under the other.
  RegisterDriver(u"Loopback", inproc_connection, inproc_listener);
  RegisterDriver(u"Inproc", inproc_connection, inproc_listener);
  RegisterDriver(u"Winsock", winsock_connection, winsock_listener);
  // A weak function that was not linked has a null address, so the driver is registered only when
  // both of its entries exist.
  if (&GetConnection_NPdriv != nullptr && &GetListener_NPdriv != nullptr)
    RegisterDriver(u"NamedPipes", GetConnection_NPdriv, GetListener_NPdriv);
}

ServiceManager::~ServiceManager() {
  while (DriverEntry* e = drivers_.RemoveHead()) {
    if (e->handle != nullptr) kvp::dl::free_library(static_cast<kvp::HMODULE>(e->handle));
    delete e;
  }
  while (Listener* l = listeners_.RemoveHead()) l->Release();
  // The list has no references to its connections, so there is nothing to release.
  connections_.RemoveAll();
  for (std::int32_t id = 0; id < services_.GetCount(); ++id)
    if (ServiceFactory* f = *services_.Peek(id)) f->Release();
}

ServiceManager* ServiceManager::CreateDetached() {
  auto* m = new ServiceManager();
  m->AddRef();
  return m;
}

// Adds a driver or replaces all the settings of one with the same name, built-in ones included.
// SMI_S_DRIVERREPLACED tells the caller which of the two happened.
HRESULT ServiceManager::RegisterDriverEntry(const char16_t* name, const char16_t* library, ConnectionEntry connection,
                                            ListenerEntry listener) {
  if (name == nullptr) return kvp::E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  DriverEntry* e = FindDriver(name);
  const bool replaced = e != nullptr;
  if (e == nullptr) {
    e = new DriverEntry{};
    if (drivers_.AddTail(e) == nullptr) {
      delete e;
      return SMI_E_OUTOFMEMORY;
    }
  }
  e->name = name;
  e->hasLibrary = library != nullptr;
  e->library = library != nullptr ? library : u"";
  e->handle = nullptr;
  e->connection = connection;
  e->listener = listener;
  return replaced ? SMI_S_DRIVERREPLACED : 0;
}

HRESULT ServiceManager::RegisterDriver(const char16_t* name, ConnectionEntry connection, ListenerEntry listener) {
  return RegisterDriverEntry(name, nullptr, connection, listener);
}

// The library is not loaded here but by Bind, when a connection or listener first needs the
// driver.
HRESULT ServiceManager::RegisterDriverLibrary(const char16_t* name, const char16_t* library) {
  return RegisterDriverEntry(name, library, nullptr, nullptr);
}

ServiceManager::DriverEntry* ServiceManager::FindDriver(const char16_t* name) {
  for (auto* n = drivers_.Head(); n != nullptr; n = n->next)
    if (same_name(n->item->name, view(name))) return n->item;
  return nullptr;
}

// Finds a driver and, for one with a library, looks up the wanted entry on first use. The two
// entries are looked up separately, so a library may offer just one of them. The result may still
// lack the entry, which the callers test.
ServiceManager::DriverEntry* ServiceManager::Bind(const char16_t* name, bool wantListener) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  DriverEntry* e = FindDriver(name);
  if (e == nullptr) {
    // "name@library" registers the driver with that library.
    const std::u16string_view whole = view(name);
    const std::size_t at = whole.find(u'@');
    // The split is at the first @ sign: abc@lib registers abc with the library lib. A name without
    // one that is not registered is unknown.
    if (at == std::u16string_view::npos) return nullptr;
    const std::u16string driver(whole.substr(0, at));
    const std::u16string library(whole.substr(at + 1));
    RegisterDriverLibrary(driver.c_str(), library.c_str());
    e = FindDriver(driver.c_str());
    if (e == nullptr) return nullptr;
  }
  const bool unset = wantListener ? e->listener == nullptr : e->connection == nullptr;
  if (unset && e->hasLibrary) {
    if (e->handle == nullptr) e->handle = kvp::dl::load_library(e->library);
    if (e->handle != nullptr) {
      // For a driver called abc the names are GetListener_abc and GetConnection_abc, spelled as it
      // was registered.
      const std::string symbol = (wantListener ? "GetListener_" : "GetConnection_") + kvp::text::to_utf8(e->name);
      // Leaves 49 UTF-8 bytes for the driver name in a connection symbol and 51 in a listener
      // symbol. A longer name keeps the entry unset.
      if (symbol.size() <= 63) {
        void* entry = kvp::dl::get_proc_address(static_cast<kvp::HMODULE>(e->handle), symbol);
        if (wantListener)
          e->listener = reinterpret_cast<ListenerEntry>(entry);
        else
          e->connection = reinterpret_cast<ConnectionEntry>(entry);
      }
    }
  }
  return e;
}

HRESULT ServiceManager::CreateDriverConnection(const char16_t* driver, Connection* connection,
                                               DriverConnection** out) {
  *out = nullptr;
  ConnectionEntry entry = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (driver != nullptr)
      if (DriverEntry* e = Bind(driver, false)) entry = e->connection;
  }
  // Covers a null name, an unknown driver and a library without the entry alike.
  if (entry == nullptr) {
    connection->SetError(SMI_E_DRIVERNAME, {driver, 0x101u});
    return SMI_E_DRIVERNAME;
  }
  *out = entry(connection);
  // The entry is called without the manager's lock, and null from it is a plain failure; any
  // reason is one it recorded itself.
  return *out != nullptr ? 0 : kvp::E_FAIL;
}

HRESULT ServiceManager::CreateDriverListener(const char16_t* driver, Listener* listener, DriverListener** out) {
  *out = nullptr;
  ListenerEntry entry = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (driver != nullptr)
      if (DriverEntry* e = Bind(driver, true)) entry = e->listener;
  }
  if (entry == nullptr) {
    listener->SetError(SMI_E_LISTENERDRIVER, {driver, 0x102u});
    return SMI_E_LISTENERDRIVER;
  }
  *out = entry(listener);
  return *out != nullptr ? 0 : kvp::E_FAIL;
}

HRESULT ServiceManager::RegisterService(std::int32_t id, ServiceFactory* factory) {
  // The service id is a single byte in the message header, hence the range.
  if (id < 0 || id > 255) return kvp::E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ServiceFactory** slot = services_.At(id);
  if (slot == nullptr) return SMI_E_OUTOFMEMORY;
  // The new factory is referenced before the old one is released, so registering the same one
  // again keeps it alive. Null clears the slot. Connections that already exist keep the services
  // they have.
  if (factory != nullptr) factory->AddRef();
  ServiceFactory* old = *slot;
  *slot = factory;
  if (old != nullptr) old->Release();
  return 0;
}

ServiceFactory* ServiceManager::GetService(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ServiceFactory** slot = services_.Peek(id);
  // Returned without a reference: it is good only while the factory stays registered.
  return slot != nullptr ? *slot : nullptr;
}

// Makes a connection with one service from each registered factory, in the slot of the same id.
// The single reference is the caller's; the manager's list takes none, and the connection removes
// itself when it is destroyed.
HRESULT ServiceManager::CreateConnection(Connection** out) {
  *out = nullptr;
  auto* connection = new (std::nothrow) Connection(this);
  if (connection == nullptr) return SMI_E_OUTOFMEMORY;
  connection->AddRef();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (std::int32_t id = 0; id < services_.GetCount(); ++id) {
    Service* service = nullptr;
    if (ServiceFactory* f = *services_.Peek(id)) f->CreateServiceObject(connection, &service);
    connection->SetServiceObject(id, service);
    // The slot has its own reference by now, so the one from the factory is given back.
    if (service != nullptr) service->Release();
  }
  connections_.AddTail(connection);
  *out = connection;
  return 0;
}

HRESULT ServiceManager::RemoveConnection(Connection* connection) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  connections_.Remove(connections_.Find(connection));
  return 0;
}

// The reference made here stays with the manager's list. The caller's pointer is only lent and
// ends with RemoveListener.
HRESULT ServiceManager::CreateListener(Listener** out) {
  *out = nullptr;
  auto* listener = new (std::nothrow) Listener(this);
  if (listener == nullptr) return SMI_E_OUTOFMEMORY;
  listener->AddRef();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (listeners_.AddTail(listener) == nullptr) {
    listener->Release();
    return SMI_E_OUTOFMEMORY;
  }
  *out = listener;
  return 0;
}

HRESULT ServiceManager::RemoveListener(Listener* listener) {
  Listener* found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Unlisted under the lock, so of two calls for the same listener only one goes on to end it.
    if (auto* n = listeners_.Find(listener)) {
      found = n->item;
      listeners_.Remove(n);
    }
  }
  if (found != nullptr) {
    // Its server connections hold references to it: end them first.
    found->StopListening();
    found->CloseAllConnections();
    found->Release();
  }
  return 0;
}

std::uint32_t ServiceManager::GetTime() {
  // The sum wraps at 32 bits, so two times are compared by their signed difference, as IsIdle
  // does.
  return kvp::clock::tick_count() + static_cast<std::uint32_t>(timeOffset_);
}

}  // namespace kvvm::smi

// Gives the manager shared by the whole process, made on first use. The caller gets no reference
// of its own and must not release it; the one from CreateDetached stays with the static.
extern "C" KVVM_API kvp::HRESULT smi_get_service_manager(kvvm::smi::ServiceManager** manager) {
  static std::atomic<kvvm::smi::ServiceManager*> process{nullptr};
  kvvm::smi::ServiceManager* current = process.load(std::memory_order_acquire);
  if (current == nullptr) {
    kvvm::smi::ServiceManager* made = kvvm::smi::ServiceManager::CreateDetached();
    // Several threads may each make a manager at first use. One exchange succeeds; for the others
    // it loads the winner into current, and they release their own.
    if (process.compare_exchange_strong(current, made, std::memory_order_acq_rel))
      current = made;
    else
      made->Release();
  }
  *manager = current;
  return 0;
}
