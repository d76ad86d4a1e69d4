"""What the script applications' checks share: the databases they run on and
a headless run of an application's executable.

A database is made afresh for each run and read back without the system
under test: a SQLite file through Python's sqlite3, a database of its own on
the PostgreSQL or the MariaDB server of the ODBC interface's test fixtures
through psql or the mariadb client.
The ODBC drivers are registered for the run only (ODBCSYSINI and ODBCINI in
the scratch folder).

Settings come from the environment: KV_APPS_BIN (the executables and
libraries), KV_APPS_SCRATCH (a folder of the test's own), the drivers
KV_SQLITE_ODBC_DRIVER, KV_PG_ODBC_DRIVER and KV_MARIA_ODBC_DRIVER, and
KV_PG_STATE and KV_MARIA_STATE (the server fixtures' state files).
"""
import csv
import importlib
import os
import shutil
import sqlite3
import subprocess
import sys
import time

BIN = os.environ.get("KV_APPS_BIN", "")
HERE = os.path.dirname(os.path.abspath(__file__))


def system_module(name):
    """The module NAME; when the Python on the path lacks it, the check runs
    again under the system's Python, which has the Debian package."""
    try:
        return importlib.import_module(name)
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise


def leaks_without_font_caches():
    """The sanitizer build checks the applications for leaks; the font
    libraries' caches, kept for the life of the process, are not counted
    (full stacks, so that the suppressions find them)."""
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0"
    os.environ["LSAN_OPTIONS"] = "suppressions=" + os.path.join(HERE, "..", "orders-app", "font_caches.supp")
SCRATCH = os.environ.get("KV_APPS_SCRATCH", "")


def read_state(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


class Sqlite:
    name = "sqlite"
    driver = "KvAppsSQLite"

    def __init__(self, scratch, driver=None, prefix=""):
        self.path = os.path.join(scratch, "app.sqlite")
        self.driver = driver or self.driver

    def __enter__(self):
        return self

    def __exit__(self, *_):
        return False

    def connect_string(self):
        return "DRIVER={%s};Database=%s" % (self.driver, self.path)

    def query(self, sql):
        db = sqlite3.connect(self.path)
        try:
            return [tuple(str(v) if v is not None else None for v in r) for r in db.execute(sql)]
        finally:
            db.close()


class Postgres:
    name = "postgres"
    driver = "KvAppsPostgreSQL"

    def __init__(self, scratch=None, driver=None, prefix="kvapps"):
        self.server = read_state(os.environ["KV_PG_STATE"])
        self.database = "%s_%d" % (prefix, os.getpid())
        self.driver = driver or self.driver
        self.env = dict(os.environ, PGPASSWORD=self.server["password"])

    def psql(self, database, *args, capture=False):
        return subprocess.run(
            [os.path.join(self.server["bin"], "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
             "-p", self.server["port"], "-U", self.server["user"], "-d", database] + list(args),
            env=self.env, capture_output=True, text=True, check=True).stdout

    def __enter__(self):
        self.psql("postgres", "-c", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0" % self.database)
        return self

    def __exit__(self, *_):
        self.psql("postgres", "-c", "DROP DATABASE IF EXISTS %s" % self.database)
        return False

    def connect_string(self):
        # The password goes through the settings file only, which the run removes.
        return ("DRIVER={%s};Servername=127.0.0.1;Port=%s;Database=%s;UID=%s;PWD=%s"
                % (self.driver, self.server["port"], self.database, self.server["user"], self.server["password"]))

    def query(self, sql):
        out = self.psql(self.database, "--csv", "-P", "null=<NULL>", "-c", sql)
        return [tuple(None if v == "<NULL>" else v for v in r) for r in list(csv.reader(out.splitlines()))[1:]]


class MariaDb:
    name = "mariadb"
    driver = "KvAppsMariaDB"

    def __init__(self, scratch=None, driver=None, prefix="kvapps"):
        self.server = read_state(os.environ["KV_MARIA_STATE"])
        self.database = "%s_%d" % (prefix, os.getpid())
        self.driver = driver or self.driver

    def client(self, *args):
        # The server's administrator over its socket, as the fixture made it.
        command = ["mariadb", "--no-defaults", "--socket=" + self.server["socket"], "-u", self.server["system"],
                   "--batch", "--raw", "--skip-column-names"] + list(args)
        if os.getuid() == 0 and self.server["system"] != "root":
            command = ["runuser", "-u", self.server["system"], "--"] + command
        return subprocess.run(command, capture_output=True, text=True, check=True).stdout

    def __enter__(self):
        self.client("-e", "CREATE DATABASE %s CHARACTER SET utf8mb4 COLLATE utf8mb4_bin" % self.database)
        return self

    def __exit__(self, *_):
        self.client("-e", "DROP DATABASE IF EXISTS %s" % self.database)
        return False

    def connect_string(self):
        return ("DRIVER={%s};Server=127.0.0.1;Port=%s;Database=%s;UID=%s;PWD=%s"
                % (self.driver, self.server["port"], self.database, self.server["user"], self.server["password"]))

    def query(self, sql):
        out = self.client(self.database, "-e", sql)
        return [tuple(None if v == "NULL" else v for v in line.split("\t")) for line in out.splitlines()]


DATABASES = {"sqlite": Sqlite, "postgres": Postgres, "mariadb": MariaDb}


def scratch_folder(mode):
    """The run's folder, made afresh."""
    scratch = os.path.join(SCRATCH, mode)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.join(scratch, "config"))
    return scratch


def run(app, scratch, database, timeout=240, files=None, printer=None, settings_database=None, sections=None):
    """Runs bin/APP.exe headless with a settings file naming the database:
    the exit status, the log's lines and the process's output. FILES adds
    entries to the settings' [files], SETTINGS_DATABASE to its [database],
    SECTIONS (a section's name: its entries) sections of their own;
    PRINTER, a path, makes the run's default printer a PDF printer that
    writes it."""
    with open(os.path.join(scratch, "odbcinst.ini"), "w") as f:
        for name, driver in ((Sqlite.driver, "KV_SQLITE_ODBC_DRIVER"), (Postgres.driver, "KV_PG_ODBC_DRIVER"),
                             (MariaDb.driver, "KV_MARIA_ODBC_DRIVER")):
            f.write("[%s]\nDriver=%s\n\n" % (name, os.environ[driver]))
    open(os.path.join(scratch, "odbc.ini"), "w").close()
    log = os.path.join(scratch, app + ".log")
    settings = os.path.join(scratch, app + ".ini")
    fd = os.open(settings, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write("[database]\ndbms=ODBC\ndbparm=ConnectString='%s'\n" % database.connect_string())
        for key, value in (settings_database or {}).items():
            f.write("%s=%s\n" % (key, value))
        f.write("[files]\nlog=%s\n" % log)
        for key, value in (files or {}).items():
            f.write("%s=%s\n" % (key, value))
        for section, entries in (sections or {}).items():
            f.write("[%s]\n" % section)
            for key, value in entries.items():
                f.write("%s=%s\n" % (key, value))
    if printer:
        profile = os.path.join(scratch, "config", "kyvanestrand")
        os.makedirs(profile, exist_ok=True)
        with open(os.path.join(profile, "win.ini"), "w") as f:
            f.write("[windows]\ndevice=Apps PDF,KvPDF,%s\n[devices]\nApps PDF=KvPDF,%s\n[Apps PDF]\nOutput=PDF\n"
                    % (printer, printer))
    env = dict(os.environ, ODBCSYSINI=scratch, ODBCINI=os.path.join(scratch, "odbc.ini"),
               XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               LD_LIBRARY_PATH=BIN + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else ""))
    try:
        done = subprocess.run([os.path.join(BIN, app + ".exe"), settings], env=env, capture_output=True, text=True,
                              timeout=timeout)
    finally:
        os.remove(settings)
    return done.returncode, read_log(log), done.stdout + done.stderr


def read_log(path):
    """The lines of an application's log (UTF-8 with a byte-order mark), none
    when it wrote none."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8-sig") as f:
        return f.read().splitlines()


def assert_log(test, log, expected, output=""):
    """Holds an application's log against its expected lines, one for one: a
    text must be the line, a compiled pattern must match it."""
    test.assertEqual(len(log), len(expected), "\n".join(log) + output)
    for got, want in zip(log, expected):
        if isinstance(want, str):
            test.assertEqual(got, want, "\n".join(log))
        else:
            test.assertRegex(got, want, "\n".join(log))


def input_env(scratch, runtime, **extra):
    """The environment of a run driven through the test input channel: the
    channel on, the run's own runtime and settings folders, the libraries of
    KV_APPS_BIN, and EXTRA."""
    here = os.path.dirname(os.path.abspath(__file__))
    return dict(os.environ, KVP_TEST_INPUT="1", XDG_RUNTIME_DIR=runtime,
                XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                LD_LIBRARY_PATH=BIN + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else ""),
                ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0",
                LSAN_OPTIONS="suppressions=" + os.path.join(here, "..", "orders-app", "font_caches.supp"), **extra)


def drive(command, scratch, env, log, title, sends):
    """Starts COMMAND in SCRATCH and, once its log says "ready", has
    bin/kvinput send each list of records of SENDS to its window of that
    TITLE: the senders' exit statuses, its own, its log and its output."""
    process = subprocess.Popen(command, env=env, cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        # The input goes once the application says its window is ready (the
        # window can be found as soon as it is made, before its controls).
        deadline = time.monotonic() + 30
        while process.poll() is None and time.monotonic() < deadline and "ready" not in read_log(log):
            time.sleep(0.05)
        sent = [subprocess.run([os.path.join(BIN, "kvinput"), "--wait", "30", title] + records, env=env,
                               capture_output=True, text=True, timeout=60).returncode for records in sends]
        output = process.communicate(timeout=60)[0].decode("utf-8", "replace")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return sent, process.returncode, read_log(log), output
