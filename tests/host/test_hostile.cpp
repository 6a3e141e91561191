// Hostile machine states: whatever the registry, the file system, the
// environment or the dialogs hold, a run must pass the invariants the fuzzer
// checks after every run (tests/fuzz/fuzz_checks.cpp): no crash, every
// handle closed, dialogs and log lines of their fixed shapes, nothing deleted
// that no Yes stood for. A log that cannot be written and a failing clock are
// the log's own tests' (test_log.cpp), paths not in code page 932 the shell
// deletion's (test_files.cpp), version numbers of other sizes and types the
// reader's (test_readers.cpp).
#include <string>
#include <vector>

#include "sim_test.h"
#include "tests/fuzz/fuzz_run.h"
#include "tests/machines/machine_file.h"

namespace {


struct HostileCase {
  const char* name;
  bool is64;
  void (*plant)();
  void (*expect)();  // case-specific outcome, after the run
  std::vector<std::string> logged = {};  // texts the log must hold
  std::vector<int> answers = {};  // empty: OK, then Yes to everything
};

void Full64() { machine::PlantFile("full.machine", true); }
const std::string kLong(257, 'L'), kP256 = "C:\\" + std::string(256, 'P');

std::vector<HostileCase> Cases() {
  return {
      // Values of the wrong type are never taken as text or numbers.
      {"values of the wrong type", true,
       [] {
         sim::FsAddFolder("C:\\");
         sim::RegSetValue(kEntry, "InstallLocation", REG_DWORD, std::string("C:\\\0", 4));
         sim::RegSetValue(kEntry, "DisplayName", REG_BINARY, "TAVO");
         sim::RegSetValue(kManage, "InstallPath", REG_MULTI_SZ, std::string("C:\\\0\0", 5));
         sim::RegSetValue(kJre, "CurrentVersion", REG_QWORD, std::string("1.8\0\0\0\0\0", 8));
       },
       [] {
         EXPECT_TRUE(sim::FsExists("C:\\Program Files"));
         EXPECT_FALSE(SimTest::Logged("[ExistsFolder] C:\\\r\n"));
       }},
      {"texts without NUL, of exactly the field width, and one byte over", true,
       [] {
         sim::RegSetValue(kEntry, "DisplayName", REG_SZ, std::string(32, 'N'));
         sim::RegSetValue(kEntry, "DisplayVersion", REG_SZ, std::string(16, 'V'));
         sim::RegSetValue(kEntry, "InstallDate", REG_SZ, std::string(15, 'D'));
         sim::RegSetValue(kEntry, "InstallLocation", REG_SZ, "C:\\" + kLong);
         sim::RegSetString(kWowEntry, "InstallLocation", "C:\\" + kLong);
         sim::RegSetString(kManage, "InstallPath", kP256);
         sim::FsAddFolder(kP256);
       },
       // The 259-byte path that fits was offered and deleted; the others were not.
       [] { EXPECT_FALSE(sim::FsExists(kP256)); }, {"[GetRegValue] InstallDate=DDDDDDDDDDDDDDD\r\n"}},
      {"a key tree 512 levels deep", true,
       [] {
         std::string path = kManage;
         for (int i = 0; i < 511; ++i) path += "\\d";
         sim::RegAddKey(path);
       },
       [] { EXPECT_FALSE(sim::RegKeyExists(kManage)); }},
      {"a key 5,000 subkeys wide", true,
       [] { for (int i = 0; i < 5000; ++i) sim::RegAddKey(kManage + "\\w" + std::to_string(i)); },
       [] { EXPECT_FALSE(sim::RegKeyExists(kManage)); }},
      {"subkey names with % conversions", true,
       [] {
         sim::RegAddKey(kManage + "\\%s%n%d%08X\\%%n");
         sim::RegAddKey(kProviderParent + kProviders[0] + "\\%s%s%s%s");
       },
       [] { EXPECT_FALSE(sim::RegKeyExists(kManage)); },
       {"[DeleteRegKey] HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVO\\%s%n%d%08X\\%%n\r\n"}},
      {"paths with a trailing backslash and of 259 bytes", true,
       [] {
         sim::RegSetString(kEntry, "InstallLocation", "C:\\" + std::string(255, 'T') + "\\");  // 259 bytes
         sim::FsAddFile("C:\\" + std::string(255, 'T') + "\\x.dll");
       },
       [] { EXPECT_FALSE(sim::FsExists("C:\\" + std::string(255, 'T'))); }},
      {"message boxes that fail after the start", true, Full64, nullptr,
       {"[ConfirmDeleteItem] MessageBoxA ERROR"}, {IDOK}},
      {"every failure injected on a full install", true,
       [] {
         Full64();
         sim::RegFailOpen(kEntry, ERROR_ACCESS_DENIED, 5);
         sim::RegFailEnum(kManage, 1018);
         sim::RegFailDelete(kProviderParent + kProviders[0], ERROR_ACCESS_DENIED, 5);
         sim::ShellFail(sim::kPerform, (HRESULT)0x80070020u, 32);
       },
       [] { EXPECT_TRUE(sim::FsExists("C:\\Program Files\\TAVO")); }},
  };
}

class HostileTest : public SimTest {};

TEST_F(HostileTest, EveryMachineStateEndsSafely) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    if (!c.is64) machine::Make32BitWindows();
    c.plant();
    std::vector<int> answers = c.answers.empty() ? Answering(IDYES) : c.answers;
    EXPECT_EQ(fuzz::CheckRun(fuzz::RunPlanted(answers)), std::vector<std::string>());
    if (c.expect) c.expect();
    for (const std::string& text : c.logged) EXPECT_TRUE(Logged(text)) << text;
  }
}

}  // namespace
