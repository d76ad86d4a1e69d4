#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the system use.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # toolchain and build
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-dev  # the test and fuzz build: sanitizers and libFuzzer; the runtimes are only recommended by clang
  lld  # the linker of every build (cmake/KvBuild.cmake)
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  libsqlite3-dev  # the SQLite baseline of the library-file benchmark
  lua5.4 liblua5.4-dev  # the baseline interpreter of the run-loop benchmark
  libmimalloc-dev  # the second baseline of the heap benchmark
  python3  # writes the reference tables of the date and decimal tests, and runs the web-service tests' SOAP service
  # platform layer
  libicu-dev libcairo2-dev libfontconfig1-dev libfreetype-dev libpng-dev
  libgsf-1-dev libglib2.0-dev libffi-dev libjpeg-dev zlib1g-dev
  uuid-dev  # new identifiers of the COM runtime
  libtiff-dev  # the picture encoders and decoders of the drawing layer (with libpng, libjpeg and libgif)
  file  # names the format of a saved picture in the tests
  fonts-liberation fonts-dejavu-core
  # drawing: text through pango with the Liberation and DejaVu faces
  libpango1.0-dev libharfbuzz-dev libfontconfig-dev fonts-liberation2
  # database access
  unixodbc unixodbc-dev odbcinst libsqliteodbc sqlite3
  postgresql odbc-postgresql  # the ODBC tests start their own server
  mariadb-server odbc-mariadb  # and a MariaDB server of their own
  # payment client
  libcpprest-dev libssl-dev libboost-system-dev  # libssl-dev also signs the contexts of web pages (kvpane)
  python3-cryptography openssl  # the payment tests' local service and the certificates it makes for each run; openssl also makes the web-service tests' certificate
  # network services: the services database of the socket layer
  netbase
  # print conversion
  ghostscript
  # independent checkers used by the tests
  poppler-utils
  libomniorb4-dev omniorb  # an independent ORB: decodes the application server's stream (tests/orb_check) and its references (catior)
  omniidl  # the stubs and skeletons of the independent ORB's test programs (tests/orb_check, the application-server harness)
  unrtf  # reads back the RTF tables that OLE objects hand to word processors
  libwmf-bin  # wmf2svg: draws the Windows metafiles of the save-as tests as SVG
  fontconfig  # fc-match: which font file a face resolves to
  imagemagick giflib-tools libjpeg-turbo-progs  # picture fixtures and their decoding as oracles
  libgif-dev libjpeg62-turbo-dev  # the GIF and JPEG decode benchmark's baselines, the JPEG decoder
  locales  # locale sources: a test builds a locale whose decimal point is a comma
  python3-dbfread  # reads back the dBase tables of the save-as tests
  python3-dbf  # writes the dBase tables that the import tests read as files of another program
  python3-olefile python3-xlrd python3-openpyxl libgsf-bin  # read back the workbooks (the orders application's too) and compound files
  python3-pil  # reads the pixels of screen snapshots independently
  python3-tinycss2  # parses the generated style sheets as a browser's CSS tokenizer would
  nodejs  # reads the generated client script as a program and runs its library functions
  # the stand-in of the workbook export library
  libxlsxwriter-dev
  # the XML library's stand-in, and the checker its tests compare with
  libxerces-c-dev libxml2-utils
  libxml2-dev  # the XML save benchmark's baseline writer; the web-service runtime and proxy-generation libraries
  xsltproc  # runs the generated XSLT style sheets over their data documents
  fop  # formats the XSL-FO documents of the save-as tests to PDF (with the Java runtime it pulls in)
  chromium  # loads generated web pages headless: their scripts, layout and clicks
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
