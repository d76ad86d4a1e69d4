"""The README's minimal application, as a new user meets it: the text of
hello.kvdecl and the commands of the section "Writing an application" are
copied as they stand into an empty folder, the commands run there with
KV_BIN the build's bin folder, and the log must hold the window's line.

  check_readme_app.py README BIN_DIR SCRATCH
"""
import os
import re
import shutil
import subprocess
import sys


def main():
    readme, bin_dir, scratch = sys.argv[1:4]
    text = open(readme, encoding="utf-8").read()
    section = text.split("\n## Writing an application\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```(\w+)\n(.*?)```", section, re.S)
    source = [b for kind, b in blocks if kind == "text"]
    commands = [b for kind, b in blocks if kind == "sh"]
    if len(source) != 1 or len(commands) != 1:
        sys.exit("the section has %d application texts and %d command blocks, not one of each"
                 % (len(source), len(commands)))
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    with open(os.path.join(scratch, "hello.kvdecl"), "w", encoding="utf-8") as f:
        f.write(source[0])
    env = dict(os.environ, KV_BIN=bin_dir)
    run = subprocess.run(["bash", "-euo", "pipefail", "-c", commands[0]], cwd=scratch, env=env,
                         capture_output=True, timeout=120)
    out = run.stdout.decode("utf-8", "replace")
    if run.returncode != 0:
        sys.exit("the README's commands ended with %d\n%s%s" % (run.returncode, out,
                                                               run.stderr.decode("utf-8", "replace")))
    if "hello from the window" not in out:
        sys.exit("the log does not hold the window's line:\n" + out)
    print("the README's application ran and wrote: " + out.strip().lstrip("\ufeff"))


main()
