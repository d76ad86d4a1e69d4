// Host program and product folders; install location, user values, the ini
// file and the profile functions. Registry and win.ini lie in a temporary
// folder, the files on a scratch drive; the process stands in for a deployed
// application C:\app\app.exe unless a test says otherwise.
#include "base/install/install.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/install/host.h"
#include "base/locale/test_settings.h"
#include "platform/dl/dl.h"
#include "platform/file/scratch_drive.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

namespace kvshared::install {
namespace {

constexpr const char16_t* kKey = u"Software\\Halcyra\\Kyvanestrand\\12.0";

std::string loaded_library() {
  return kvp::dl::module_file(kvp::kernel::module_of(reinterpret_cast<const void*>(&kvp::dl::loaded_module)));
}

void set_string(kvp::HKEY root, const char16_t* key, const char16_t* name, std::u16string_view value,
                bool terminated = true) {
  kvp::HKEY h{};
  ASSERT_EQ(kvp::reg::create_key(root, key, 0, kvp::KEY_ALL_ACCESS, &h), kvp::ERROR_SUCCESS);
  const std::u16string v(value);
  ASSERT_EQ(kvp::reg::set_value(h, name, kvp::REG_SZ, v.c_str(),
                                static_cast<std::uint32_t>((v.size() + (terminated ? 1 : 0)) * 2)),
            kvp::ERROR_SUCCESS);
  kvp::reg::close_key(h);
}

std::u16string get_entry(const char16_t* name) {
  char16_t buf[260] = {};
  FDCC_Get_Registry_Entry(name, buf, 260, nullptr);
  return buf;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_values();
    set_executable_path(u"C:\\app\\app.exe");
    drive.mkdir("app");
    FDCC_Create_Registry_Entry(u"InitPath", nullptr);
  }
  void TearDown() override {
    kvp::dl::clear_library_doubles();
    set_executable_path(std::nullopt);
    reset_process_values();
  }
  // A loaded module stands in for a host program of that name.
  void host_is(const char16_t* program) { kvp::dl::set_library_double(program, loaded_library()); }

  std::u16string ini(bool forWriting) {
    char16_t buf[260];
    return UtilIniFile(buf, 260, forWriting ? 1 : 0);
  }
  std::u16string prof(const char16_t* key) {
    char16_t buf[64] = {};
    OS_UtilGetProfStr(u"s", key, u"", buf, 64);
    return buf;
  }

  kvp::testing::ScratchDrive drive;
};

TEST_F(InstallTest, TheHostProgramDecidesTheShortNameAndTheProduct) {
  struct Case {
    const char16_t* program;
    const char16_t* shortName;
    const char16_t* product;
  };
  const Case cases[] = {
      {nullptr, u"kv", u"Kyvanestrand"},          {u"qv120.exe", u"qv", u"Quillmark"},
      {u"vz120.exe", u"qv", u"Quillmark"},        {u"rp120.exe", u"rp", u"RowpaneDesigner"},
      {u"eclipse.exe", u"zeridurivuzi", u""},     {u"javaw.exe", u"zeridurivuzi", u""},
      {u"rizazi.exe", u"rp", u"RowpaneDesigner"},
  };
  for (const Case& c : cases) {
    kvp::dl::clear_library_doubles();
    if (c.program) host_is(c.program);
    std::u16string shortName;
    const kvp::HMODULE module = host_program_name(&shortName);
    EXPECT_EQ(shortName, c.shortName);
    EXPECT_EQ(module != nullptr, c.program != nullptr);
    EXPECT_EQ(host_product_name(), c.product);
  }
  // The first in order wins.
  host_is(u"kv120.exe");
  EXPECT_EQ(host_short_name(), u"kv");
  // The main program counts with and without ".exe".
  kvp::dl::clear_library_doubles();
  for (const char16_t* self : {u"C:\\x\\KV120.EXE", u"C:\\x\\kv120"}) {
    set_executable_path(self);
    EXPECT_NE(host_program_name(nullptr), nullptr);
    EXPECT_EQ(host_folder(), u"C:\\x");
  }
  EXPECT_EQ(product_name_of(u"zeridurivuzi"), std::nullopt);
  EXPECT_EQ(product_name_of(u"QV"), u"Quillmark");
}

TEST_F(InstallTest, OnlyOtherProgramsUseTheSharedIniRules) {
  struct Case {
    std::u16string program;
    std::int32_t uses;
  };
  const Case cases[] = {
      {u"C:\\x\\app.exe", 1},     {u"C:\\x\\javaw.exe", 0},  {u"C:\\x\\eclipse", 0},
      {u"C:\\x\\kvshell.exe", 0}, {u"C:\\x\\KV120.exe", 0},  {u"C:\\x\\qv120", 0},
      {u"C:\\x\\hy120.exe", 0},   {u"C:\\x\\kv120x.exe", 1}, {u"C:\\" + std::u16string(260, u'a'), 0},
  };
  for (const Case& c : cases) {
    set_executable_path(c.program);
    EXPECT_EQ(host_uses_shared_ini(), c.uses) << std::string(c.program.begin(), c.program.end());
  }
}

TEST_F(InstallTest, SpecialFoldersWithTheProductFolder) {
  const char* old = getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", (drive.host() + "/conf").c_str(), 1);
  drive.mkdir("conf");
  char16_t buf[260];
  EXPECT_EQ(FDCC_Get_CSIDL_Path(0x1A, buf, 260, 0, 0), 7);
  EXPECT_EQ(std::u16string(buf), u"C:\\conf");
  EXPECT_EQ(FDCC_Get_CSIDL_Path(0x1A, buf, 260, 1, 0), 0) << "the product folder is not there yet";
  const std::u16string own = u"C:\\conf\\Halcyra\\Kyvanestrand 12.0";
  EXPECT_EQ(FDCC_Get_CSIDL_Path(0x1A, buf, 260, 1, 1), static_cast<std::int32_t>(own.size()));
  EXPECT_EQ(std::u16string(buf), own);
  EXPECT_TRUE(drive.exists("conf/Halcyra/Kyvanestrand 12.0"));
  // A host without a product of its own gets the version folder alone.
  host_is(u"eclipse.exe");
  EXPECT_EQ(FDCC_Get_CSIDL_Path(0x1A, buf, 260, 1, 1), 20);
  EXPECT_EQ(std::u16string(buf), u"C:\\conf\\Halcyra\\12.0");
  // No buffer, or a folder not known here.
  buf[0] = u'z';
  EXPECT_EQ(FDCC_Get_CSIDL_Path(0x1A, buf, 0, 0, 0), 0);
  EXPECT_EQ(buf[0], u'z');
  EXPECT_EQ(FDCC_Get_CSIDL_Path(0x26, buf, 260, 0, 1), 0);
  EXPECT_EQ(FDCC_Get_CSIDL_Path(0x1A, nullptr, 260, 0, 0), 0);
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(InstallTest, TheInstallLocationByMode) {
  char16_t buf[64];
  EXPECT_EQ(FDCC_Get_Install_Location(buf, 64, 0), 0) << "nothing stored";
  set_string(kvp::HKEY_LOCAL_MACHINE, kKey, u"Location", u"C:\\Prog\\");
  set_string(kvp::HKEY_LOCAL_MACHINE, u"Software\\Halcyra\\Kyvanestrand\\12.0\\Shared", u"Location", u"D:\\Sh");
  struct Case {
    std::int32_t mode;
    std::int32_t capacity;
    std::u16string_view text;
  };
  const Case cases[] = {
      {0, 64, u"C:\\Prog"},
      {1, 64, u"C:\\Prog\\Kyvanestrand 12.0"},
      {2, 64, u"D:\\Sh\\Kyvanestrand"},
      {3, 64, u"C:\\Prog\\"},
      {-1, 64, u"C:\\Prog\\"},
      {1, 12, u"C:\\Prog\\Kyv"},  // cut to the capacity
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FDCC_Get_Install_Location(buf, c.capacity, c.mode), static_cast<std::int32_t>(c.text.size())) << c.mode;
    EXPECT_EQ(std::u16string_view(buf), c.text) << c.mode;
  }
  // A value stored without its terminator comes back as it is.
  set_string(kvp::HKEY_LOCAL_MACHINE, kKey, u"Location", u"C:\\Prog\\", false);
  EXPECT_EQ(FDCC_Get_Install_Location(buf, 8, 0), 8);
  EXPECT_EQ(std::u16string_view(buf, 8), u"C:\\Prog\\");
  EXPECT_EQ(FDCC_Get_Install_Location(nullptr, 64, 0), 0);
}

TEST_F(InstallTest, UserValuesOfTheProductKey) {
  char16_t buf[8];
  EXPECT_EQ(FDCC_Create_Registry_Entry(u"Theme", u"dark"), 1);
  EXPECT_EQ(FDCC_Get_Registry_Entry(u"Theme", buf, 8, nullptr), 4);
  EXPECT_EQ(std::u16string(buf), u"dark");
  EXPECT_EQ(FDCC_Get_Registry_Entry(u"Theme", buf, 3, nullptr), 0) << "does not fit";
  EXPECT_EQ(FDCC_Create_Registry_Entry(u"Theme", u""), 1) << "deleted";
  EXPECT_EQ(FDCC_Create_Registry_Entry(u"Theme", nullptr), 0) << "nothing left to delete";
  EXPECT_EQ(FDCC_Get_Registry_Entry(u"Theme", buf, 8, nullptr), 0);
  // The first call that computes the key may name the product.
  reset_process_values();
  set_string(kvp::HKEY_CURRENT_USER, u"Software\\Halcyra\\RowpaneDesigner\\3.0", u"Theme", u"rp");
  EXPECT_EQ(FDCC_Get_Registry_Entry(u"Theme", buf, 8, u"RowpaneDesigner"), 2);
  EXPECT_EQ(FDCC_Get_Registry_Entry(u"Theme", buf, 8, u"Kyvanestrand"), 2) << "the key is kept";
}

TEST_F(InstallTest, ADeployedApplicationReadsTheIniBesideItAndWritesToInitPath) {
  drive.put("app/kv.ini", "[s]\nk=beside\n");
  drive.put("conf/kv.ini", "[s]\nk=conf\n");
  ASSERT_EQ(FDCC_Create_Registry_Entry(u"InitPath", u"C:\\conf"), 1);
  EXPECT_EQ(ini(false), u"C:\\app\\kv.ini");
  EXPECT_EQ(prof(u"k"), u"beside");
  EXPECT_EQ(ini(true), u"C:\\conf\\kv.ini");
  EXPECT_EQ(OS_UtilPutProfStr(u"s", u"w", u"written"), 1);
  EXPECT_NE(drive.read("conf/kv.ini").find("w=written"), std::string::npos);
  EXPECT_EQ(prof(u"k"), u"beside") << "reads still go beside the program";
  // Without the InitPath folder's file a write goes beside the program, and
  // the user's InitPath stays.
  std::filesystem::remove(drive.host() + "/conf/kv.ini");
  EXPECT_EQ(OS_UtilPutProfStr(u"s", u"w", u"again"), 1);
  EXPECT_NE(drive.read("app/kv.ini").find("w=again"), std::string::npos);
  EXPECT_FALSE(drive.exists("conf/kv.ini"));
  EXPECT_EQ(get_entry(u"InitPath"), u"C:\\conf");
  // Without a file beside it, the program reads the InitPath folder's.
  std::filesystem::remove(drive.host() + "/app/kv.ini");
  drive.put("conf/kv.ini", "[s]\nk=conf\n[kv]\nn=42\n");
  EXPECT_EQ(prof(u"k"), u"conf");
  EXPECT_EQ(OS_UtilGetProfInt(u"kv", u"n", 0), 42);
  // The maker's own tools never read beside themselves.
  drive.put("app/kv.ini", "[s]\nk=beside\n");
  set_executable_path(u"C:\\app\\kv120.exe");
  EXPECT_EQ(prof(u"k"), u"conf");
}

TEST_F(InstallTest, TheIniFolderComesFromInitPathTheProfileOrTheProgram) {
  char16_t buf[260];
  EXPECT_EQ(std::u16string(OS_UtilGetInitPath(buf, 260, nullptr)), u"C:\\app\\");
  kvp::profile::write_profile_string(u"Kyvanestrand", u"InitPath", u"C:\\old");
  EXPECT_EQ(std::u16string(OS_UtilGetInitPath(buf, 260, nullptr)), u"C:\\old\\");
  kvp::profile::write_profile_string(u"Kyvanestrand", u"InitPath120", u"D:");
  EXPECT_EQ(std::u16string(OS_UtilGetInitPath(buf, 260, u"kv.ini")), u"D:kv.ini");
  FDCC_Create_Registry_Entry(u"InitPath", u"C:\\conf\\");
  EXPECT_EQ(std::u16string(OS_UtilGetInitPath(buf, 260, u"kv.ini")), u"C:\\conf\\kv.ini");
  EXPECT_EQ(std::u16string(OS_UtilGetInitPath(buf, 16, u"kv.ini")), u"kv.ini") << "the name alone when both do not fit";
  kvp::profile::write_profile_string(u"Kyvanestrand", nullptr, nullptr);
}

TEST_F(InstallTest, PuttingInitPathChecksTheNewFolder) {
  FDCC_Create_Registry_Entry(u"InitPath", u"C:\\before");
  drive.mkdir("empty");
  EXPECT_EQ(OS_UtilPutInitPath(u"C:\\empty"), 0) << "no ini file there";
  EXPECT_EQ(get_entry(u"InitPath"), u"C:\\before");
  drive.put("conf/kv.ini", "[s]\nk=conf\n");
  EXPECT_EQ(OS_UtilPutInitPath(u"  C:\\conf  "), 1);
  EXPECT_EQ(get_entry(u"InitPath"), u"C:\\conf");
  EXPECT_NE(drive.read("conf/kv.ini").find("TestIni=Kyvstudio1"), std::string::npos);
  EXPECT_EQ(ini(true), u"C:\\conf\\kv.ini");
  EXPECT_EQ(OS_UtilPutInitPath(u"   "), 1) << "an empty folder deletes the value";
  EXPECT_EQ(get_entry(u"InitPath"), u"");
}

TEST_F(InstallTest, TheSharedIniFileAndItsFallbacks) {
  char16_t buf[4];
  EXPECT_EQ(OS_NetworkSharedProfileAccessible(), 0);
  EXPECT_EQ(OS_NetworkGetProfStr(u"s", u"k", u"abcdef", buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(OS_NetworkGetProfStr(u"s", u"k", nullptr, buf, 4), 0);
  EXPECT_EQ(std::u16string(buf), u"");
  EXPECT_EQ(OS_NetworkGetProfInt(u"s", u"n", 7), 7);
  EXPECT_EQ(OS_NetworkPutProfStr(u"s", u"k", u"v"), 0);

  drive.put("app/kv.ini", "[kv]\nsharedIni=C:\\net\\shared.ini\n");
  drive.put("net/shared.ini", "[s]\nk=shared\nn=5\n");
  EXPECT_EQ(OS_NetworkSharedProfileAccessible(), 17);
  char16_t big[32];
  EXPECT_EQ(OS_NetworkGetProfStr(u"s", u"k", u"abcdef", big, 32), 6);
  EXPECT_EQ(std::u16string(big), u"shared");
  EXPECT_EQ(OS_NetworkGetProfInt(u"s", u"n", 7), 5);
  EXPECT_EQ(OS_NetworkPutProfStr(u"s", u"w", u"v"), 1);
  EXPECT_NE(drive.read("net/shared.ini").find("w=v"), std::string::npos);
}

TEST_F(InstallTest, AnInstalledIniFileServesEveryProfileCall) {
  drive.put("inst/my.ini", "[s]\nk=installed\n");
  drive.put("app/kv.ini", "[s]\nk=beside\n");
  EXPECT_EQ(FDCC_New_INI_Installed(u"C:\\inst\\my.ini"), 1);
  EXPECT_EQ(ini(false), u"C:\\inst\\my.ini");
  EXPECT_EQ(prof(u"k"), u"installed");
  EXPECT_EQ(OS_UtilPutProfStr(u"s", u"w", u"1"), 1);
  EXPECT_NE(drive.read("inst/my.ini").find("w=1"), std::string::npos);
  // A Java host keeps its ini file beside kvshared.
  reset_process_values();
  host_is(u"javaw.exe");
  const std::u16string path = ini(true);
  EXPECT_EQ(path.substr(path.size() - 17), u"\\zeridurivuzi.ini");
}

}  // namespace
}  // namespace kvshared::install
