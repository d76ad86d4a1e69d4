#!/usr/bin/env python3
"""Tagged values of the distributed-object protocol, written from the wire
format alone: numbers big-endian, texts UTF-16 units (big-endian) counted
with their terminating zero, one tag byte before each value.

A value here is a tuple:
  ('s', code, payload)     a simple value; payload None for NULL,
                           () for void and the empty any
  ('enum', name, number)   an enumeration; name None for NULL
  ('array', element, bounded, style, bounds, items)
                           element: a simple code, or (tag, class name,
                           declared class) for 0x7A, 0x7C and 0x7E;
                           bounds: [(low, high), ...] of a bounded array
  ('struct', name, fields) a structure, sent without its name inside an
                           array of them
  ('ref', id, name, declared)
                           an object reference: the object's id, its class
                           and the declared class ('' for none)
  ('noinst',)              an object reference without an instance
  ('nullobj',)             a NULL object reference

Payloads: integers for the whole-number types, booleans (0 or 1) and
characters; the bit pattern for real and double; the 16-byte record in
memory order for decimal; a list of UTF-16 units for string; bytes for blob;
(microseconds, year - 1900, month 0-11, day, hour, minute, second) for the
date-time types.

show() gives the text both ends of the test print for a value. Run as

  dkv_values.py check VALUES EXPECTED
      decodes the values in the file VALUES one after the other and compares
      each with its line of EXPECTED; prints every difference, exit status 1
      when there is one;
  dkv_values.py make SEED COUNT VALUES EXPECTED
      writes COUNT random values (seeded) to VALUES and, per line of
      EXPECTED, what a receiver keeps of each (an objhandle arrives as an
      unsignedlong).

  dkv_values.py fixtures OUT
      writes, per line of OUT, the bytes of each value of FIXTURES in hex and
      its text.

Commands may be given in one run, separated by "--".
"""
import random
import struct
import sys

NULL = 0x80
REFERENCE, ARRAY, ENUM, RESERVED, STRUCTURE, NOINSTANCE, OBJECT = 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E

# Simple codes a value can be sent as, and their payload kinds.
VOID, INTEGER, LONG, REAL, DOUBLE, DECIMAL, STRING, BOOLEAN, ANY = 0, 1, 2, 3, 4, 5, 6, 7, 8
UINT, ULONG, BLOB, DATE, TIME, DATETIME, CHAR, OBJHANDLE = 9, 10, 11, 12, 13, 14, 18, 19
SENDABLE = (VOID, INTEGER, LONG, REAL, DOUBLE, DECIMAL, STRING, BOOLEAN, ANY, UINT, ULONG, BLOB, DATE, TIME,
            DATETIME, CHAR, OBJHANDLE)
NAMES = {VOID: 'void', INTEGER: 'integer', LONG: 'long', REAL: 'real', DOUBLE: 'double', DECIMAL: 'decimal',
         STRING: 'string', BOOLEAN: 'boolean', ANY: 'any', UINT: 'uint', ULONG: 'ulong', BLOB: 'blob',
         DATE: 'date', TIME: 'time', DATETIME: 'datetime', CHAR: 'char', OBJHANDLE: 'objhandle'}


class Malformed(Exception):
    pass


# ---------------------------------------------------------------- writing

def text_bytes(units):
    """A string: the count with the terminator, the units, the terminator."""
    if units is None:
        return struct.pack('>I', 0xFFFFFFFF)
    return struct.pack('>I', len(units) + 1) + b''.join(struct.pack('>H', u) for u in units) + b'\0\0'


def ascii_units(name):
    return [ord(c) for c in name]


def payload_bytes(code, p):
    if code in (VOID, ANY):
        return b''
    if code == INTEGER:
        return struct.pack('>h', p)
    if code == LONG:
        return struct.pack('>i', p)
    if code in (UINT, CHAR):
        return struct.pack('>H', p)
    if code in (ULONG, OBJHANDLE):
        return struct.pack('>I', p)
    if code == REAL:
        return struct.pack('>I', p)
    if code == DOUBLE:
        return struct.pack('>Q', p)
    if code == DECIMAL:
        # Eight 16-bit words in memory order, each sent big-endian.
        return bytes(p[i ^ 1] for i in range(16))
    if code == STRING:
        return text_bytes(p)
    if code == BOOLEAN:
        return bytes([1 if p else 0])
    if code == BLOB:
        return struct.pack('>I', len(p)) + p
    if code in (DATE, TIME, DATETIME):
        us, year, month, day, hour, minute, second = p
        return struct.pack('>IhBBBBB', us, year, month, day, hour, minute, second)
    raise ValueError(code)


def encode(v, nameless=False):
    kind = v[0]
    if kind == 's':
        _, code, p = v
        if p is None:
            return bytes([code | NULL])
        return bytes([code]) + payload_bytes(code, p)
    if kind == 'enum':
        _, name, number = v
        if name is None:
            return bytes([ENUM | NULL])
        return bytes([ENUM]) + text_bytes(ascii_units(name)) + struct.pack('>h', number)
    if kind == 'ref':
        _, number, name, declared = v
        # The boolean false and the sending session's number come first.
        return bytes([OBJECT, 0]) + struct.pack('>II', SESSION, number) + text_bytes(ascii_units(name)) + \
            text_bytes(ascii_units(declared))
    if kind == 'noinst':
        return bytes([NOINSTANCE])
    if kind == 'nullobj':
        return bytes([NOINSTANCE | NULL])
    if kind == 'struct':
        _, name, fields = v
        out = b'' if nameless else bytes([STRUCTURE]) + text_bytes(ascii_units(name))
        out += struct.pack('>I', len(fields))
        return out + b''.join(encode(f) for f in fields)
    if kind == 'array':
        _, element, bounded, style, bounds, items = v
        tag = element if isinstance(element, int) else element[0]
        out = bytes([ARRAY, tag | (NULL if bounded else 0)])
        if not isinstance(element, int):
            out += text_bytes(ascii_units(element[1])) + text_bytes(ascii_units(element[2]))
        out += struct.pack('>H', style)
        if bounded:
            out += struct.pack('>h', len(bounds))
            for low, high in bounds:
                out += struct.pack('>ii', low, high)
        out += struct.pack('>I', len(items))
        return out + b''.join(encode(i, nameless=tag == STRUCTURE) for i in items)
    raise ValueError(kind)


# ---------------------------------------------------------------- reading

class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise Malformed('short read at %d' % self.at)
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def text(self):
        n = self.unpack('>I')
        if n == 0xFFFFFFFF:
            return None
        units = [self.unpack('>H') for _ in range(n)]
        if not units or units[-1] != 0:
            raise Malformed('text without its terminator at %d' % self.at)
        return units[:-1]

    def name(self):
        units = self.text()
        return None if units is None else ''.join(chr(u) for u in units)


def decode_payload(r, code):
    if code in (VOID, ANY):
        return ()
    if code == INTEGER:
        return r.unpack('>h')
    if code == LONG:
        return r.unpack('>i')
    if code in (UINT, CHAR):
        return r.unpack('>H')
    if code in (ULONG, OBJHANDLE, REAL):
        return r.unpack('>I')
    if code == DOUBLE:
        return r.unpack('>Q')
    if code == DECIMAL:
        wire = r.take(16)
        return bytes(wire[i ^ 1] for i in range(16))
    if code == STRING:
        return r.text()
    if code == BOOLEAN:
        return 1 if r.take(1)[0] == 1 else 0
    if code == BLOB:
        return r.take(r.unpack('>I'))
    if code in (DATE, TIME, DATETIME):
        return struct.unpack('>IhBBBBB', r.take(11))
    raise Malformed('tag %d' % code)


def decode(r, nameless_class=None):
    if nameless_class is not None:
        count = r.unpack('>I')
        return ('struct', nameless_class, [decode(r) for _ in range(count)])
    tag = r.take(1)[0]
    null = tag & NULL != 0
    low = tag & 0x7F
    if low == ENUM:
        if null:
            return ('enum', None, None)
        name = r.name()
        return ('enum', name, r.unpack('>h'))
    if low == NOINSTANCE:
        return ('nullobj',) if null else ('noinst',)
    if low == OBJECT:
        r.take(1)
        r.unpack('>I')  # the sender's session: only traces show it
        number = r.unpack('>I')
        return ('ref', number, r.name(), r.name())
    if low == STRUCTURE:
        name = r.name()
        count = r.unpack('>I')
        return ('struct', name, [decode(r) for _ in range(count)])
    if low == ARRAY:
        element_tag = r.take(1)[0]
        bounded = element_tag & NULL != 0
        element_tag &= 0x7F
        if element_tag in (ENUM, STRUCTURE, OBJECT):
            element = (element_tag, r.name(), r.name())
        elif element_tag in SENDABLE:
            element = element_tag
        else:
            raise Malformed('element tag %d' % element_tag)
        style = r.unpack('>H')
        bounds = []
        if bounded:
            dims = r.unpack('>h')
            bounds = [(r.unpack('>i'), r.unpack('>i')) for _ in range(dims)]
        count = r.unpack('>I')
        structures = element_tag == STRUCTURE
        items = [decode(r, element[1] if structures else None) for _ in range(count)]
        return ('array', element, bounded, style, bounds, items)
    if low in (REFERENCE, RESERVED) or low not in SENDABLE:
        raise Malformed('tag %d' % tag)
    if null:
        return ('s', low, None)
    return ('s', low, decode_payload(r, low))


# ---------------------------------------------------------------- the common text

def hex_units(units):
    return ''.join('%04x' % u for u in units)


def show(v):
    kind = v[0]
    if kind == 's':
        _, code, p = v
        name = NAMES[code]
        if p is None:
            return name + ':null'
        if code in (VOID, ANY):
            return name
        if code in (INTEGER, LONG, UINT, ULONG, OBJHANDLE, BOOLEAN, CHAR):
            return '%s:%d' % (name, p)
        if code == REAL:
            return 'real:%08x' % p
        if code == DOUBLE:
            return 'double:%016x' % p
        if code == DECIMAL:
            return 'decimal:' + p.hex()
        if code == STRING:
            return 'string:' + hex_units(p)
        if code == BLOB:
            return 'blob:' + p.hex()
        return name + ':' + ','.join(str(x) for x in p)
    if kind == 'enum':
        return 'enum:null' if v[1] is None else 'enum(%s,%d)' % (v[1].lower(), v[2])
    if kind == 'ref':
        return 'ref(%d,%s,%s)' % (v[1], v[2].lower(), v[3].lower())
    if kind == 'noinst':
        return 'noinst'
    if kind == 'nullobj':
        return 'obj:null'
    if kind == 'struct':
        return 'struct(%s,[%s])' % (v[1].lower(), ' '.join(show(f) for f in v[2]))
    if kind == 'array':
        _, element, bounded, style, bounds, items = v
        what = NAMES[element] if isinstance(element, int) else '%02x:%s' % (element[0], element[1].lower())
        dims = ','.join('%d..%d' % b for b in bounds) if bounded else '-'
        return 'array(%s,%s,%04x,[%s])' % (what, dims, style, ' '.join(show(i) for i in items))
    raise ValueError(kind)


# ---------------------------------------------------------------- what a receiver keeps

def received(v):
    """The value as the receiver keeps it: an objhandle is an unsignedlong."""
    kind = v[0]
    if kind == 's' and v[1] == OBJHANDLE:
        return ('s', ULONG, v[2])
    if kind == 'array':
        _, element, bounded, style, bounds, items = v
        return ('array', element, bounded, style, bounds, [received(i) for i in items])
    if kind == 'struct':
        return ('struct', v[1], [received(f) for f in v[2]])
    return v


# ---------------------------------------------------------------- random values

# The receiver's types: the system's enumeration, and the structure class
# of the test (fields: the root's string and boolean, then integer, long,
# char, double).
ENUM_NAME = 'errorreturn'
STRUCT_NAME = 'u_q'
OBJECT_NAME = 'u_p'
SESSION = 5  # the number a sender gives its session


def random_units(rng):
    return [rng.choice((rng.randint(1, 0x7F), rng.randint(0x80, 0xD7FF), rng.randint(0xE000, 0xFFFD)))
            for _ in range(rng.randint(0, 12))]


def random_payload(rng, code):
    if code in (VOID, ANY):
        return ()
    if code == INTEGER:
        return rng.randint(-32768, 32767)
    if code == LONG:
        return rng.randint(-2 ** 31, 2 ** 31 - 1)
    if code == UINT:
        return rng.randint(0, 0xFFFF)
    if code in (ULONG, OBJHANDLE):
        return rng.randint(0, 0xFFFFFFFF)
    if code == CHAR:
        return rng.randint(1, 0xD7FF)
    if code == BOOLEAN:
        return rng.randint(0, 1)
    if code == REAL:
        return struct.unpack('>I', struct.pack('>f', rng.uniform(-1e6, 1e6)))[0]
    if code == DOUBLE:
        return struct.unpack('>Q', struct.pack('>d', rng.uniform(-1e12, 1e12)))[0]
    if code == DECIMAL:
        return bytes(rng.randint(0, 255) for _ in range(16))
    if code == STRING:
        return random_units(rng)
    if code == BLOB:
        return bytes(rng.randint(0, 255) for _ in range(rng.randint(0, 20)))
    return (rng.randint(0, 999999), rng.randint(0, 200), rng.randint(0, 11), rng.randint(1, 28), rng.randint(0, 23),
            rng.randint(0, 59), rng.randint(0, 59))


def random_simple(rng, code=None, nulls=True):
    if code is None:
        code = rng.choice(SENDABLE)
    if nulls and rng.random() < 0.15:
        return ('s', code, None)
    return ('s', code, random_payload(rng, code))


def random_enum(rng):
    return ('enum', None, None) if rng.random() < 0.2 else ('enum', ENUM_NAME, rng.randint(0, 6))


def random_struct(rng):
    # The root's two fields (a string and a boolean) travel as NULLs.
    fields = [('s', STRING, None), ('s', BOOLEAN, None), random_simple(rng, INTEGER), random_simple(rng, LONG),
              random_simple(rng, CHAR), random_simple(rng, DOUBLE)]
    return ('struct', STRUCT_NAME, fields)


# The element style word of an array of each kind, as an array's own items
# keep their values.
STYLES = {INTEGER: 0x0500, BOOLEAN: 0x0500, UINT: 0x0500, CHAR: 0x0500, REAL: 0x0900, LONG: 0x1D00, ULONG: 0x1D00}


def element_style(element):
    if isinstance(element, int):
        return STYLES.get(element, 0x0D00 if element != ANY else 0)
    return 0x0D00 if element[0] != ENUM else 0x0500


def random_array(rng, depth):
    choice = rng.random()
    bounded = rng.random() < 0.3
    if choice < 0.45:
        element = rng.choice([c for c in SENDABLE if c not in (VOID, OBJHANDLE, ANY)])
        make = lambda: random_simple(rng, element)
    elif choice < 0.7:
        element = ANY
        make = lambda: random_value(rng, depth + 1)
    elif choice < 0.8:
        element = (ENUM, ENUM_NAME, '')
        make = lambda: random_enum(rng)
    elif choice < 0.88:
        declared = rng.choice(('', OBJECT_NAME))
        element = (OBJECT, OBJECT_NAME, declared)
        make = lambda: random_object(rng, declared)
    else:
        element = (STRUCTURE, STRUCT_NAME, '')
        make = lambda: random_struct(rng)
    if bounded:
        bounds = []
        for _ in range(rng.randint(1, 2)):
            low = rng.randint(-3, 3)
            bounds.append((low, low + rng.randint(0, 2)))
        count = 1
        for low, high in bounds:
            count *= high - low + 1
    else:
        bounds, count = [], rng.randint(0, 4)
    return ('array', element, bounded, element_style(element), bounds, [make() for _ in range(count)])


def random_object(rng, declared=None):
    r = rng.random()
    if r < 0.15:
        return ('noinst',)
    if r < 0.3:
        return ('nullobj',)
    if declared is None:
        declared = rng.choice(('', OBJECT_NAME))
    return ('ref', rng.randint(0, 0xFFFFFFFF), OBJECT_NAME, declared)


def random_value(rng, depth=0):
    r = rng.random()
    if depth < 4 and r < 0.2:
        return random_array(rng, depth)
    if r < 0.3:
        return random_enum(rng)
    if r < 0.36:
        return random_struct(rng)
    if r < 0.41:
        return random_object(rng)
    return random_simple(rng)


# ---------------------------------------------------------------- fixed values

FIXTURES = [
    ('s', STRING, ascii_units('abc')),
    ('s', INTEGER, None),
    ('array', INTEGER, True, 0x0500, [(1, 2), (0, 1)], [('s', INTEGER, n) for n in (10, 11, 12, 13)]),
    ('enum', ENUM_NAME, 3),
]


# ---------------------------------------------------------------- commands

def check(values_path, expected_path):
    data = open(values_path, 'rb').read()
    expected = open(expected_path, encoding='ascii').read().splitlines()
    r = Reader(data)
    failures = 0
    for number, line in enumerate(expected):
        try:
            got = show(decode(r))
        except Malformed as e:
            print('value %d: %s' % (number, e))
            return 1
        if got != line:
            failures += 1
            if failures <= 20:
                print('value %d:\n  sent %s\n  read %s' % (number, line, got))
    if r.at != len(data):
        print('%d bytes left after %d values' % (len(data) - r.at, len(expected)))
        failures += 1
    print('checked %d values, %d differ' % (len(expected), failures))
    return 1 if failures else 0


def make(seed, count, values_path, expected_path):
    rng = random.Random(int(seed))
    with open(values_path, 'wb') as values, open(expected_path, 'w', encoding='ascii') as expected:
        for _ in range(int(count)):
            v = random_value(rng)
            values.write(encode(v))
            expected.write(show(received(v)) + '\n')
    return 0


def fixtures(out_path):
    with open(out_path, 'w', encoding='ascii') as out:
        for v in FIXTURES:
            out.write(encode(v).hex() + ' ' + show(v) + '\n')
    return 0


def main(argv):
    status = 0
    commands = [[]]
    for a in argv:
        if a == '--':
            commands.append([])
        else:
            commands[-1].append(a)
    for c in commands:
        if c and c[0] == 'check' and len(c) == 3:
            status |= check(c[1], c[2])
        elif c and c[0] == 'fixtures' and len(c) == 2:
            status |= fixtures(c[1])
        elif c and c[0] == 'make' and len(c) == 5:
            status |= make(c[1], c[2], c[3], c[4])
        else:
            print(__doc__)
            return 2
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
