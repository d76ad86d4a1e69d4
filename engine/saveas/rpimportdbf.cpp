// The dBase importer: the records of a dBase II or III table file, their
// fields handed out as texts (dates in the order of the short-date setting).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/saveas/rpimportdata.h"
#include "platform/file/file.h"
#include "platform/profile/profile.h"

// The file of one import: its descriptors and the current record.
struct RPDbfField {
  char name[12];
  char type;
  std::int32_t length;
  std::int32_t offset;  // in the record; byte 0 is the deletion mark
  std::int32_t decimals;
};

struct RPDbfFile {
  std::int32_t version = 0;
  kvp::HFILE file = kvp::INVALID_HANDLE_VALUE;
  std::vector<RPDbfField> fields;
  std::size_t current = 0;
  std::vector<std::uint8_t> record;
  std::int32_t dateOrder = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
};

namespace {

constexpr std::int32_t kShortRead = -7;
constexpr std::int32_t kNoFile = -5;
constexpr std::int32_t kUnknownVersion = -10;

bool read_exactly(kvp::HFILE f, void* buffer, std::uint32_t n) {
  std::uint32_t done = 0;
  return kvp::file::read_file(f, buffer, n, &done) && done == n;
}

std::uint16_t word_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void add_field(RPDbfFile* d, const std::uint8_t* name, std::uint8_t type, std::int32_t length, std::int32_t decimals) {
  RPDbfField f{};
  std::memcpy(f.name, name, 11);
  f.name[11] = 0;
  f.type = static_cast<char>(type);
  f.length = length;
  f.offset = d->fields.empty() ? 1 : d->fields.back().offset + d->fields.back().length;
  f.decimals = decimals;
  d->fields.push_back(f);
}

// A record that runs past its fields would be read out of bounds: the
// fields must fit the record length.
bool fields_fit(const RPDbfFile* d) {
  return d->fields.empty() || d->fields.back().offset + d->fields.back().length <= static_cast<std::int32_t>(d->record.size());
}

std::int32_t read_header2(RPDbfFile* d) {
  std::uint8_t head[7];
  if (!read_exactly(d->file, head, sizeof head)) return kShortRead;
  d->record.assign(word_at(head + 5), 0);
  std::uint8_t slots[32 * 16];
  if (!read_exactly(d->file, slots, sizeof slots)) return kShortRead;
  for (std::int32_t i = 0; i < 32; ++i) {
    const std::uint8_t* s = slots + i * 16;
    if (s[0] == 0x0D) break;
    add_field(d, s, s[11], s[12], s[15]);
  }
  std::uint8_t end;
  if (!read_exactly(d->file, &end, 1)) return kShortRead;
  return fields_fit(d) ? 0 : kShortRead;
}

std::int32_t read_header3(RPDbfFile* d) {
  std::uint8_t head[31];
  if (!read_exactly(d->file, head, sizeof head)) return kShortRead;
  const std::uint16_t headerLength = word_at(head + 7);
  d->record.assign(word_at(head + 9), 0);
  std::uint32_t consumed = 32;
  for (;;) {
    std::uint8_t first;
    if (!read_exactly(d->file, &first, 1)) return kShortRead;
    if (first == 0x0D) {
      consumed += 1;
      break;
    }
    std::uint8_t rest[32];
    rest[0] = first;
    if (!read_exactly(d->file, rest + 1, 31)) return kShortRead;
    consumed += 32;
    add_field(d, rest, rest[11], rest[16], rest[17]);
  }
  if (headerLength < consumed) return kShortRead;
  // A reserved area after the descriptors is skipped.
  std::uint32_t skip = headerLength - consumed;
  std::vector<std::uint8_t> piece(512);
  while (skip) {
    const std::uint32_t n = skip < piece.size() ? skip : static_cast<std::uint32_t>(piece.size());
    if (!read_exactly(d->file, piece.data(), n)) return kShortRead;
    skip -= n;
  }
  return fields_fit(d) ? 0 : kShortRead;
}

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0 || c == 0x3000; }

}  // namespace

RPImportDataDBF::RPImportDataDBF(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool,
                                 const RPImportRequest* request)
    : RPImportData(instance, storage, pool, request) {
  format = RP_IMPORT_FORMAT_DBASE;
}

RPImportDataDBF::~RPImportDataDBF() { Close(); }

std::int32_t RPImportDataDBF::Open() {
  if (startColumn > endColumn || startRow > endRow) return RP_IMPORT_BAD_ARGUMENT;
  auto d = std::make_unique<RPDbfFile>();
  d->dateOrder = kvp::profile::get_profile_int(u"intl", u"iDate", 0);
  const std::u16string_view name = source ? std::u16string_view(source) : std::u16string_view();
  d->file = name.empty() ? kvp::INVALID_HANDLE_VALUE
                         : kvp::file::create_file(name, kvp::GENERIC_READ, kvp::FILE_SHARE_READ,
                                                  kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
  if (d->file == kvp::INVALID_HANDLE_VALUE) return kNoFile;
  file_ = std::move(d);
  std::uint8_t version = 0;
  std::int32_t result = read_exactly(file_->file, &version, 1) ? 0 : kShortRead;
  if (result == 0) {
    if (version == 2) {
      file_->version = 2;
      result = read_header2(file_.get());
    } else if (version == 3 || version == 0x83) {
      file_->version = 3;
      result = read_header3(file_.get());
    } else {
      result = kUnknownVersion;
    }
  }
  if (result == 0) result = SkipToStartRow();
  if (result != 0) Close();
  return result;
}

std::int32_t RPImportDataDBF::Close() {
  if (file_ && file_->file != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(file_->file);
  file_.reset();
  return 0;
}

std::int32_t RPImportDataDBF::NextRow() {
  if (!file_) return RP_IMPORT_NO_ROWS;
  std::vector<std::uint8_t>& record = file_->record;
  for (;;) {
    std::uint32_t done = 0;
    if (record.empty()) return RP_IMPORT_NO_ROWS;
    if (!kvp::file::read_file(file_->file, record.data(), static_cast<std::uint32_t>(record.size()), &done))
      return kShortRead;
    if (done == 0) return RP_IMPORT_NO_ROWS;
    if (done == 1 && record[0] == 0x1A) return RP_IMPORT_NO_ROWS;
    if (done != record.size()) return kShortRead;
    if (record[0] != '*') break;  // a deleted record is passed over
  }
  file_->current = 0;
  return 0;
}

std::int32_t RPImportDataDBF::NextField(char16_t** text) {
  if (!file_) return RP_IMPORT_NO_SOURCE;
  std::u16string value;
  if (file_->current < file_->fields.size()) {
    const RPDbfField& f = file_->fields[file_->current];
    const char* bytes = reinterpret_cast<const char*>(file_->record.data()) + f.offset;
    switch (f.type) {
      case 'C':
      case 'L':
      case 'N': {
        const std::string ansi(bytes, static_cast<std::size_t>(f.length));
        std::u16string wide(ansi.size() + 1, u'\0');
        const std::uint32_t n = mbstowcs_force(wide.data(), ansi.c_str(), static_cast<std::uint32_t>(ansi.size()), nullptr);
        wide.resize(n < wide.size() ? n : wide.size() - 1);
        std::size_t a = 0, b = wide.size();
        while (a < b && is_space(wide[a])) ++a;
        while (b > a && is_space(wide[b - 1])) --b;
        value = wide.substr(a, b - a);
        break;
      }
      case 'D': {
        if (f.length < 8) break;
        std::u16string year(bytes, bytes + 4), month(bytes + 4, bytes + 6), day(bytes + 6, bytes + 8);
        if (year == u"    ") break;
        if (month == u"  ") month = u"01";
        if (day == u"  ") day = u"01";
        switch (file_->dateOrder) {
          case 1: value = day + u"/" + month + u"/" + year; break;
          case 2: value = year + u"/" + month + u"/" + day; break;
          default: value = month + u"/" + day + u"/" + year; break;
        }
        break;
      }
      default: break;
    }
    ++file_->current;
  }
  if (text) {
    *text = Copy(value.c_str(), value.size());
    if (!*text) return RP_IMPORT_NO_MEMORY;
  }
  return 0;
}

std::int32_t RPImportDataDBF::SkipToStartRow() {
  std::int32_t answer = NextRow();
  for (std::int32_t i = 1; i < startRow && answer == 0; ++i) answer = NextRow();
  return answer;
}
