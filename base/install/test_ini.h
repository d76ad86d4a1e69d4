#pragma once
// For tests that change settings of the runtime's initialisation file: an
// ini file of this test process alone. (Without it writes go beside the test
// program, which parallel runs of the same program share.)
#include <optional>

#include "base/install/host.h"
#include "base/install/install.h"
#include "platform/file/scratch_drive.h"

namespace kvshared::install::testing {

class OwnIniFile {
 public:
  OwnIniFile() {
    reset_process_values();
    set_executable_path(u"C:\\app\\app.exe");
    drive_.mkdir("app");
    FDCC_Create_Registry_Entry(u"InitPath", nullptr);
  }
  ~OwnIniFile() {
    set_executable_path(std::nullopt);
    reset_process_values();
  }
  OwnIniFile(const OwnIniFile&) = delete;
  OwnIniFile& operator=(const OwnIniFile&) = delete;

 private:
  kvp::testing::ScratchDrive drive_;
};

}  // namespace kvshared::install::testing
