// The independent ORB's view of the application server's request stream:
// decodes, with omniORB's CDR memory streams, the bytes that the runtime's
// writers produced, and encodes the values it decoded again for the
// runtime's readers.
//
//   orb_check IN OUT
//
// IN holds one case a line: its name, its layout and its bytes in hex,
// separated by tabs. The layout names the CDR values in order:
//   s short, S unsigned short, l long, L unsigned long, q long long,
//   f float, d double, b boolean, o octet, t string (UTF-8, no conversion),
//   O octets (a sequence of octets), c character (an octet count and its
//   UTF-8 bytes), I an object reference (an IOR), R the server's tabular
//   result set,
//   {...} a structure of the values inside, [N:X] N values X (no count),
//   <X> a sequence of X (a count, then the values).
// OUT gets a line per case: its name, the values as decoded and the bytes
// omniORB wrote for them, in hex. The values are shown space-separated:
// integers in decimal, floating point with %.9g or %.17g, texts, octets and
// characters as "x" and the hex of their bytes, structures in { }, arrays
// in [ ], sequences as "<" count values ">", result sets as "R(" ... ")",
// references as "I(" type id, then "iiop(" version host port key ")" for
// each IIOP profile ")".
// A case whose bytes do not decode to the whole of its layout is a failure:
// the program says which and exits with 1.
#include <omniORB4/CORBA.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A decoded value: a primitive (its kind's letter, a number or bytes) or
// a composite of items.
struct Value {
  char kind = 0;
  std::int64_t integer = 0;
  std::uint64_t unsignedValue = 0;
  double real = 0;
  std::string bytes;
  std::vector<Value> items;
  std::shared_ptr<IOP::IOR> ior;  // of 'I'
};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string unhex(const std::string& text) {
  if (text.size() % 2 != 0) throw Failure("odd count of hex digits");
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// ---- Layouts -------------------------------------------------------------------

struct Layout {
  char kind = 0;  // a primitive's letter, '{', '[', '<' or 'R'
  std::uint32_t count = 0;  // of '['
  std::vector<Layout> items;
};

Layout leaf(char kind) {
  Layout l;
  l.kind = kind;
  return l;
}

Layout parse_one(const std::string& text, std::size_t* at);

std::vector<Layout> parse_until(const std::string& text, std::size_t* at, char end) {
  std::vector<Layout> items;
  while (*at < text.size() && text[*at] != end) items.push_back(parse_one(text, at));
  if (*at >= text.size()) throw Failure("layout not closed");
  ++*at;
  return items;
}

Layout parse_one(const std::string& text, std::size_t* at) {
  Layout l;
  l.kind = text[(*at)++];
  switch (l.kind) {
    case '{': l.items = parse_until(text, at, '}'); break;
    case '<':
      l.items = parse_until(text, at, '>');
      if (l.items.size() != 1) throw Failure("a sequence holds one layout");
      break;
    case '[': {
      const std::size_t colon = text.find(':', *at);
      if (colon == std::string::npos) throw Failure("bounded array without its count");
      l.count = static_cast<std::uint32_t>(std::stoul(text.substr(*at, colon - *at)));
      *at = colon + 1;
      l.items = parse_until(text, at, ']');
      if (l.items.size() != 1) throw Failure("an array holds one layout");
      break;
    }
    default:
      if (std::strchr("sSlLqfdbotOcIR", l.kind) == nullptr) throw Failure(std::string("unknown layout ") + l.kind);
  }
  return l;
}

// ---- Decoding with omniORB -------------------------------------------------------

std::string read_octets(cdrStream& s) {
  CORBA::ULong n = 0;
  n <<= s;
  if (!s.checkInputOverrun(1, n)) throw Failure("octets beyond the bytes");
  std::string bytes(n, '\0');
  if (n > 0) s.get_octet_array(reinterpret_cast<CORBA::Octet*>(bytes.data()), static_cast<int>(n));
  return bytes;
}

Value decode(cdrStream& s, const Layout& l);

// The values of a column of the server's tabular results: the sequence
// that its SQL type selects.
Layout column_data(CORBA::Long sqlType) {
  Layout item;
  switch (sqlType) {
    case -7: case -6: item.kind = 'o'; break;                       // bit, tinyint
    case 5: item.kind = 's'; break;                                 // smallint
    case 4: item.kind = 'l'; break;                                 // integer
    case 7: item.kind = 'f'; break;                                 // real
    case 6: case 8: case 91: case 92: item.kind = 'd'; break;       // float, double, date, time
    case 1: case 12: case -1: item.kind = 't'; break;               // char, varchar, longvarchar
    case -2: case -3: case -4: case 2: case 3: case -5: item.kind = 'O'; break;  // binaries, decimals
    case 93: item.kind = '{'; item.items = {leaf('d'), leaf('d')}; break;    // timestamp
    default: return Layout{};                                       // nothing is carried
  }
  Layout seq;
  seq.kind = '<';
  seq.items = {item};
  return seq;
}

Value decode_result_set(cdrStream& s) {
  Value v;
  v.kind = 'R';
  v.items.push_back(decode(s, leaf('L')));  // rows
  CORBA::ULong columns = 0;
  columns <<= s;
  if (!s.checkInputOverrun(1, columns)) throw Failure("columns beyond the bytes");
  for (CORBA::ULong c = 0; c < columns; ++c) {
    Value col;
    col.kind = '{';
    for (char k : {'l', 'l', 'l', 't', 't', 'l'}) col.items.push_back(decode(s, leaf(k)));
    const Layout data = column_data(static_cast<CORBA::Long>(col.items.back().integer));
    if (data.kind != 0) col.items.push_back(decode(s, data));
    Layout nulls;
    nulls.kind = '<';
    nulls.items = {leaf('b')};
    col.items.push_back(decode(s, nulls));
    v.items.push_back(std::move(col));
  }
  return v;
}

Value decode(cdrStream& s, const Layout& l) {
  Value v;
  v.kind = l.kind;
  switch (l.kind) {
    case 's': { CORBA::Short x; x <<= s; v.integer = x; break; }
    case 'S': { CORBA::UShort x; x <<= s; v.unsignedValue = x; break; }
    case 'l': { CORBA::Long x; x <<= s; v.integer = x; break; }
    case 'L': { CORBA::ULong x; x <<= s; v.unsignedValue = x; break; }
    case 'q': { CORBA::LongLong x; x <<= s; v.integer = x; break; }
    case 'f': { CORBA::Float x; x <<= s; v.real = x; break; }
    case 'd': { CORBA::Double x; x <<= s; v.real = x; break; }
    case 'b': v.unsignedValue = s.unmarshalBoolean() ? 1 : 0; break;
    case 'o': v.unsignedValue = s.unmarshalOctet(); break;
    case 't': {
      CORBA::String_var text = s.unmarshalRawString();
      v.bytes = text.in();
      break;
    }
    case 'O': v.bytes = read_octets(s); break;
    case 'c': {
      const CORBA::Octet n = s.unmarshalOctet();
      if (n > 4) throw Failure("a character of more than 4 bytes");
      v.bytes.assign(n, '\0');
      if (n > 0) s.get_octet_array(reinterpret_cast<CORBA::Octet*>(v.bytes.data()), n);
      break;
    }
    case 'I':
      v.ior = std::make_shared<IOP::IOR>();
      *v.ior <<= s;
      break;
    case 'R': return decode_result_set(s);
    case '{':
      for (const Layout& item : l.items) v.items.push_back(decode(s, item));
      break;
    case '[':
      for (std::uint32_t i = 0; i < l.count; ++i) v.items.push_back(decode(s, l.items[0]));
      break;
    case '<': {
      CORBA::ULong n = 0;
      n <<= s;
      if (!s.checkInputOverrun(1, n)) throw Failure("a count beyond the bytes");
      for (CORBA::ULong i = 0; i < n; ++i) v.items.push_back(decode(s, l.items[0]));
      break;
    }
  }
  return v;
}

// ---- Encoding with omniORB and showing ----------------------------------------------

void encode(cdrStream& s, const Value& v) {
  switch (v.kind) {
    case 's': static_cast<CORBA::Short>(v.integer) >>= s; break;
    case 'S': static_cast<CORBA::UShort>(v.unsignedValue) >>= s; break;
    case 'l': static_cast<CORBA::Long>(v.integer) >>= s; break;
    case 'L': static_cast<CORBA::ULong>(v.unsignedValue) >>= s; break;
    case 'q': static_cast<CORBA::LongLong>(v.integer) >>= s; break;
    case 'f': static_cast<CORBA::Float>(v.real) >>= s; break;
    case 'd': static_cast<CORBA::Double>(v.real) >>= s; break;
    case 'b': s.marshalBoolean(v.unsignedValue != 0); break;
    case 'o': s.marshalOctet(static_cast<CORBA::Octet>(v.unsignedValue)); break;
    case 't': s.marshalRawString(v.bytes.c_str()); break;
    case 'O':
      static_cast<CORBA::ULong>(v.bytes.size()) >>= s;
      if (!v.bytes.empty())
        s.put_octet_array(reinterpret_cast<const CORBA::Octet*>(v.bytes.data()), static_cast<int>(v.bytes.size()));
      break;
    case 'c':
      s.marshalOctet(static_cast<CORBA::Octet>(v.bytes.size()));
      if (!v.bytes.empty())
        s.put_octet_array(reinterpret_cast<const CORBA::Octet*>(v.bytes.data()), static_cast<int>(v.bytes.size()));
      break;
    case 'I':
      // The id without code-set conversion (the stream has no ORB's), then
      // the profiles as they came.
      s.marshalRawString(v.ior->type_id.in());
      v.ior->profiles.length() >>= s;
      for (CORBA::ULong i = 0; i < v.ior->profiles.length(); ++i) v.ior->profiles[i] >>= s;
      break;
    case 'R':
      encode(s, v.items[0]);
      static_cast<CORBA::ULong>(v.items.size() - 1) >>= s;
      for (std::size_t i = 1; i < v.items.size(); ++i) encode(s, v.items[i]);
      break;
    case '<':
      static_cast<CORBA::ULong>(v.items.size()) >>= s;
      for (const Value& item : v.items) encode(s, item);
      break;
    default:
      for (const Value& item : v.items) encode(s, item);
  }
}

void show(std::ostream& out, const Value& v) {
  char number[64];
  switch (v.kind) {
    case 's': case 'l': case 'q': out << v.integer; break;
    case 'S': case 'L': case 'b': case 'o': out << v.unsignedValue; break;
    case 'f': std::snprintf(number, sizeof number, "%.9g", v.real); out << number; break;
    case 'd': std::snprintf(number, sizeof number, "%.17g", v.real); out << number; break;
    case 't': case 'O': case 'c': out << 'x' << hex(v.bytes); break;
    case 'I': {
      out << "I(x" << hex(std::string(v.ior->type_id.in()));
      for (CORBA::ULong i = 0; i < v.ior->profiles.length(); ++i) {
        const IOP::TaggedProfile& p = v.ior->profiles[i];
        if (p.tag != IOP::TAG_INTERNET_IOP) {
          out << " tag" << p.tag;
          continue;
        }
        IIOP::ProfileBody body;
        IIOP::unmarshalProfile(p, body);
        const std::string key(reinterpret_cast<const char*>(body.object_key.get_buffer()), body.object_key.length());
        out << " iiop(" << int(body.version.major) << '.' << int(body.version.minor) << " x"
            << hex(std::string(body.address.host.in())) << ' ' << body.address.port << " x" << hex(key) << ')';
      }
      out << ')';
      break;
    }
    case 'R': case '{': case '[': case '<': {
      const char* open = v.kind == 'R' ? "R(" : v.kind == '{' ? "{" : v.kind == '[' ? "[" : "<";
      const char* close = v.kind == 'R' ? ")" : v.kind == '{' ? "}" : v.kind == '[' ? "]" : ">";
      out << open;
      if (v.kind == '<') out << v.items.size();
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0 || v.kind == '<') out << ' ';
        show(out, v.items[i]);
      }
      out << close;
      break;
    }
  }
}

// One case: the values shown and omniORB's bytes for them.
std::string check(const std::string& layoutText, const std::string& bytes) {
  std::vector<Layout> layout;
  std::size_t at = 0;
  while (at < layoutText.size()) layout.push_back(parse_one(layoutText, &at));
  // The stream reads from an aligned copy: CDR aligns from its start.
  std::vector<std::uint64_t> aligned(bytes.size() / 8 + 1);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  cdrMemoryStream in(aligned.data(), bytes.size());
  in.setByteSwapFlag(0);  // the runtime writes big-endian
  std::vector<Value> values;
  try {
    for (const Layout& l : layout) values.push_back(decode(in, l));
  } catch (const CORBA::SystemException& e) {
    throw Failure(std::string("omniORB: ") + e._name());
  }
  if (in.checkInputOverrun(1, 1)) throw Failure("bytes left after the layout");
  cdrMemoryStream out;
  out.setByteSwapFlag(0);
  std::ostringstream shown;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) shown << ' ';
    show(shown, values[i]);
    encode(out, values[i]);
  }
  const std::string written(static_cast<const char*>(out.bufPtr()), out.bufSize());
  return shown.str() + "\t" + hex(written);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: orb_check IN OUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ofstream out(argv[2]);
  if (!in || !out) {
    std::cerr << "orb_check: cannot open the files\n";
    return 2;
  }
  int failed = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    const std::string name = line.substr(0, a);
    try {
      if (a == std::string::npos || b == std::string::npos) throw Failure("not name, layout and bytes");
      const std::string result = check(line.substr(a + 1, b - a - 1), unhex(line.substr(b + 1)));
      out << name << '\t' << result << '\n';
    } catch (const Failure& e) {
      std::cerr << "orb_check: " << name << ": " << e.what() << '\n';
      out << name << "\tfailed: " << e.what() << '\n';
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
