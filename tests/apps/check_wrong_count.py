"""A call whose argument count is not what was pushed, in byte code that the
builder's check never saw: wrong_count.kvdecl is built as it stands (its
object call of put passes 3 arguments), then the count word of that one
instruction in the library is made 2, as hand-made byte code might have it,
and the executable is written from that library. The run must end on the
unhandled-error road, exit 125 with a message naming put, under both run
loops, never with a signal.

  check_wrong_count.py SOURCE BIN_DIR SCRATCH
"""
import os
import re
import shutil
import subprocess
import sys


def main():
    source, bin_dir, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    library = os.path.join(scratch, "wrong_count.kvd")
    subprocess.run([os.path.join(bin_dir, "kvbuild"), "build", library, source], check=True,
                   stdout=subprocess.DEVNULL)
    data = bytearray(open(library, "rb").read())
    # SM_DOTFUNCCALL (44): the opcode word, the call constant (two words), the count 3, the flags 0.
    found = [m.start() for m in re.finditer(rb"\x2c\x00.{4}\x03\x00\x00\x00", bytes(data), re.S)]
    if len(found) != 1:
        sys.exit("expected one object call of 3 arguments in the library, found %d" % len(found))
    data[found[0] + 6] = 2
    open(library, "wb").write(data)
    exe = os.path.join(scratch, "wrong_count.exe")
    subprocess.run([os.path.join(bin_dir, "kvexe"), exe, library, "wrong_count"], check=True)
    for plain in ("0", "1"):
        env = dict(os.environ, LD_LIBRARY_PATH=bin_dir, KV_PLAIN_RUN_LOOP=plain)
        if plain == "0":
            env.pop("KV_PLAIN_RUN_LOOP")
        run = subprocess.run([exe], cwd=scratch, env=env, capture_output=True, timeout=60)
        text = (run.stdout + run.stderr).decode("utf-8", "replace")
        loop = "the plain run loop" if plain == "1" else "the translated run loop"
        if run.returncode != 125:
            sys.exit("%s: exit %d, expected 125\n%s" % (loop, run.returncode, text))
        if "Bad argument list for function/event: put" not in text:
            sys.exit("%s: the message does not name put\n%s" % (loop, text))
        print("%s: exit 125, %s" % (loop, [line for line in text.splitlines() if "put" in line][0]))


main()
