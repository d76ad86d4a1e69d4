// A stand-in for the application server's dispatcher library, loaded by the
// engine as "libzdispatch.dll": every call is logged, one line each, with
// the bound columns' contents at each row sent. zfake_log gives the log,
// zfake_reset clears it and sets whether the process counts as inside the
// server.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define ZFAKE_API extern "C" __attribute__((visibility("default")))

namespace {

// Holds the addresses given at the bind and copies none of the data. The buffers are read at each
// ZephSendData, so they must stay valid until the last row is sent.
struct Column {
  std::int32_t type = 0;
  const std::uint8_t* buffer = nullptr;
  std::int32_t size = 0;
  const std::int32_t* length = nullptr;
  const std::int16_t* indicator = nullptr;
};

std::string g_log;
std::int32_t g_inServer = 1;
// Column numbers start at 1, so slot 0 stays unused.
std::vector<Column> g_columns;

void line(const std::string& text) { g_log += text + "\n"; }

std::string narrow(const char16_t* text) {
  std::string out;
  // Units below 128 are kept and others become '?', which keeps the log plain. A null name gives
  // an empty text.
  for (; text && *text; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
  return out;
}

std::string value_of(const Column& c) {
  // The indicator is looked at first, because length and buffer need hold nothing of use for a
  // null.
  if (*c.indicator == -1) return "null";
  char text[64];
  switch (c.type) {
    // These types take their size from the bound length, while type 17 below reads up to a
    // terminator.
    case 0: case 2: return "'" + std::string(reinterpret_cast<const char*>(c.buffer), static_cast<std::size_t>(*c.length)) + "'";
    case 17: return "dec'" + std::string(reinterpret_cast<const char*>(c.buffer)) + "'";
    case 10: {
      double d;
      std::memcpy(&d, c.buffer, 8);
      std::snprintf(text, sizeof text, "%g", d);
      return text;
    }
    case 12: {
      // The eight bytes are a signed day followed by an unsigned time: day 5 with time 300 is
      // logged as "5,300". They are copied out, so the buffer needs no alignment.
      std::int32_t day;
      std::uint32_t time;
      std::memcpy(&day, c.buffer, 4);
      std::memcpy(&time, c.buffer + 4, 4);
      std::snprintf(text, sizeof text, "%d,%u", day, time);
      return text;
    }
    case 8: {
      std::int32_t n;
      std::memcpy(&n, c.buffer, 4);
      return std::to_string(n);
    }
    default: return "?";
  }
}

}  // namespace

ZFAKE_API const char* zfake_log() { return g_log.c_str(); }
ZFAKE_API void zfake_reset(std::int32_t inServer) {
  g_log.clear();
  g_columns.clear();
  g_inServer = inServer;
}

ZFAKE_API std::int32_t ZephInZephran() {
  line("in " + std::to_string(g_inServer));
  return g_inServer;
}
ZFAKE_API std::int32_t ZephBeginResults(std::int32_t columns) {
  line("begin " + std::to_string(columns));
  // Replaces all bindings of an earlier result. Three columns give four slots, of which 1 to 3 are
  // used.
  g_columns.assign(static_cast<std::size_t>(columns) + 1, Column{});
  return 1000;
}
ZFAKE_API std::int32_t ZephDescribeCol(std::int32_t column, std::int32_t zero, const char16_t* name, std::int32_t type,
                                       std::int32_t maxLength, std::int32_t precision, std::int32_t scale,
                                       std::int32_t one) {
  line("describe " + std::to_string(column) + " " + std::to_string(zero) + " " + narrow(name) + " " +
       std::to_string(type) + " " + std::to_string(maxLength) + " " + std::to_string(precision) + " " +
       std::to_string(scale) + " " + std::to_string(one));
  return 1000;
}
ZFAKE_API std::int32_t ZephBindCol(std::int32_t column, std::int32_t zero, std::int32_t type, void* buffer,
                                   std::int32_t size, std::int32_t* length, std::int16_t* indicator) {
  line("bind " + std::to_string(column) + " " + std::to_string(zero) + " " + std::to_string(type) + " " +
       std::to_string(size));
  // A column outside the announced count is logged but not kept.
  if (column > 0 && static_cast<std::size_t>(column) < g_columns.size())
    g_columns[static_cast<std::size_t>(column)] = {type, static_cast<const std::uint8_t*>(buffer), size, length, indicator};
  return 1000;
}
ZFAKE_API std::int32_t ZephSendData() {
  std::string text = "send";
  // Needs each announced column bound, since value_of reads its indicator. Two columns with the
  // text ab and a null give "send 'ab' null".
  for (std::size_t c = 1; c < g_columns.size(); ++c) text += " " + value_of(g_columns[c]);
  line(text);
  return 1000;
}
ZFAKE_API std::int32_t ZephEndResults(std::int32_t rows) {
  line("end " + std::to_string(rows));
  return 1000;
}
