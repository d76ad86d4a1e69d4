#!/usr/bin/env bash
# Runs the orders application in a scratch folder made afresh: the ODBC
# drivers registered for this run only, the database made from
# examples/orders/orders.sql (by kv_orders --create-only), the
# application's settings file written, then the executable, headless. The
# application's steps (its log) are printed; the exit status is the
# application's close code.
#
#   run_app.sh BIN_DIR SCRATCH [CONNECT [DEFINITION]]
#
# CONNECT, when not empty, is an ODBC connection string used in place of
# the SQLite database in SCRATCH, for example
#   "DRIVER={KvOrdersPostgreSQL};Servername=127.0.0.1;Port=5432;Database=shop;UID=me;PWD=secret"
# DEFINITION, when given, is the report definition the window takes in place
# of examples/orders/orders.krs.
# Files: SCRATCH/out/orders.csv, SCRATCH/out/orders.xlsx, the printed
# SCRATCH/out/orders.pdf (the run's default printer, a PDF printer of the
# system profile in SCRATCH/config), the window's printed picture
# SCRATCH/out/window.pdf (a second PDF printer) and the picture itself,
# SCRATCH/out/window.png, the log SCRATCH/orders_app.log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
orders=$(cd "$here/../orders" && pwd)
bin=$(cd "$1" && pwd)
scratch=$2
connect=${3:-}
definition=${4:-$orders/orders.krs}

# shellcheck source=../orders/scratch.sh
. "$orders/scratch.sh"
make_scratch "$scratch"
scratch=$(cd "$scratch" && pwd)
register_drivers "$scratch"

if [ -n "$connect" ]; then
  # Through the environment: the string may hold a password.
  export KV_ORDERS_CONNECT=$connect
  "$bin/kv_orders" --create-only --script "$orders/orders.sql" > "$scratch/create.log"
else
  unset KV_ORDERS_CONNECT
  connect="DRIVER={KvOrdersSQLite};Database=$scratch/orders.db"
  "$bin/kv_orders" --create-only --script "$orders/orders.sql" --database "$scratch/orders.db" > "$scratch/create.log"
fi
echo "step: created the database from $orders/orders.sql"

# The settings: readable by this user only, and removed after the run, as
# the connection string may hold a password.
settings=$scratch/orders_app.ini
# In the quoted value of ConnectString a quotation mark is doubled.
quoted=${connect//\'/\'\'}
(
  umask 077
  cat > "$settings" <<INI
[database]
dbms=ODBC
dbparm=ConnectString='$quoted'
[files]
log=$scratch/orders_app.log
definition=$definition
csv=$scratch/out/orders.csv
xlsx=$scratch/out/orders.xlsx
INI
)
# The default printer of this run writes a PDF file.
mkdir -p "$scratch/config/kyvanestrand"
cat > "$scratch/config/kyvanestrand/win.ini" <<INI
[windows]
device=Orders PDF,KvPDF,$scratch/out/orders.pdf
[devices]
Orders PDF=KvPDF,$scratch/out/orders.pdf
Orders window=KvPDF,$scratch/out/window.pdf
[Orders PDF]
Output=PDF
[Orders window]
Output=PDF
INI
rc=0
XDG_CONFIG_HOME=$scratch/config LD_LIBRARY_PATH=$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$bin/orders_app.exe" "$settings" || rc=$?
rm -f "$settings"
# The window's picture, printed into out/window.pdf, is written out as it was
# captured: the page's one image, pixel for pixel.
if [ -f "$scratch/out/window.pdf" ]; then
  pdfimages -png -f 1 -l 1 "$scratch/out/window.pdf" "$scratch/out/window-image"
  if [ -f "$scratch/out/window-image-000.png" ]; then
    mv "$scratch/out/window-image-000.png" "$scratch/out/window.png"
  fi
  rm -f "$scratch/out/window-image-"*.png
fi
if [ -f "$scratch/orders_app.log" ]; then
  # The log is UTF-8 with a byte-order mark.
  sed -e '1s/^\xEF\xBB\xBF//' -e 's/^/step: /' "$scratch/orders_app.log"
fi
echo "exit: $rc"
exit "$rc"
