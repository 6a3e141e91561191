// The installation record readers on absent, empty and odd keys.
#include <string>

#include "registry/install_info.h"
#include "registry/java_home.h"
#include "sim_test.h"

namespace {

class ReaderTest : public SimTest {};

InstallInfo Scribbled() {
  InstallInfo info;
  memset(&info, 0x7f, sizeof info);
  return info;
}

#define U "(不明)"  // a field not read

struct ValueCase {
  const char* name;
  void (*plant)();
  int pathFound;
  const char* installPath = U;
  const char* programName = U;
  const char* version = U;
  const char* installDate = U;
  const char* openFails = nullptr;  // the line after the open's when the key does not open
};

const ValueCase kValues[] = {
    {"absent entry leaves the defaults", [] {}, 0, U, U, U, U, " Not Found\r\n"},
    {"an entry that refuses the open is reported with its code",
     [] {
       sim::RegAddKey(kEntry);
       sim::RegFailOpen(kEntry, ERROR_ACCESS_DENIED, 0x1234);
     },
     0, U, U, U, U, " ERROR: Ret=5, LastError=0x00001234\r\n"},
    {"empty key", [] { sim::RegAddKey(kEntry); }, 0},
    {"plain strings",
     [] {
       sim::RegSetString(kEntry, "DisplayName", "TAVO利用者ソフト");
       sim::RegSetString(kEntry, "InstallLocation", "C:\\Program Files\\TAVO\\");
     },
     1, "C:\\Program Files\\TAVO\\", "TAVO利用者ソフト"},
    {"empty InstallLocation is a path that was read",
     [] { sim::RegSetString(kEntry, "InstallLocation", ""); }, 1, ""},
    {"stored without its NUL",
     [] {
       sim::RegSetValue(kEntry, "DisplayName", REG_SZ, "Name");
       sim::RegSetValue(kEntry, "InstallLocation", REG_EXPAND_SZ, "%ProgramFiles%\\T");
     },
     1, "%ProgramFiles%\\T", "Name"},
    {"31 bytes and NUL fill the name exactly",
     [] { sim::RegSetString(kEntry, "DisplayName", std::string(31, 'n')); }, 0, U,
     "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
    {"32 bytes without NUL fill the field: not the whole value",
     [] { sim::RegSetValue(kEntry, "DisplayName", REG_SZ, std::string(32, 'n')); }, 0},
    {"a path one byte too long fails, whatever the read left",
     [] { sim::RegSetString(kEntry, "InstallLocation", "C:\\" + std::string(257, 'p')); }, 0},
    {"a DWORD that looks like C:\\ is no path",
     [] { sim::RegSetValue(kEntry, "InstallLocation", REG_DWORD, std::string("C:\\\0", 4)); }, 0},
    {"binary path bytes are no path",
     [] { sim::RegSetValue(kEntry, "InstallLocation", REG_BINARY, "C:\\Windows"); }, 0},
    {"only InstallLocation marks the path found",
     [] {
       sim::RegSetString(kEntry, "DisplayName", "TAVO");
       sim::RegSetString(kEntry, "DisplayVersion", "5.1.0");
       sim::RegSetString(kEntry, "InstallDate", "20240401");
     },
     0, U, "TAVO", "5.1.0", "20240401"},
    {"the text ends at the first NUL",
     [] { sim::RegSetValue(kEntry, "InstallLocation", REG_SZ, std::string("C:\\A\0C:\\B\0", 10)); },
     1, "C:\\A"},
};

TEST_F(ReaderTest, UninstallValues) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InitLogFile();
    c.plant();
    InstallInfo info = Scribbled();
    GetUninstallInfo(kEntry.c_str(), KEY_WOW64_64KEY, &info);
    EXPECT_EQ(info.keyFound, c.openFails ? 0 : 1);
    EXPECT_EQ(info.pathFound, c.pathFound);
    EXPECT_STREQ(info.programName, c.programName);
    EXPECT_STREQ(info.installPath, c.installPath);
    EXPECT_STREQ(info.version, c.version);
    EXPECT_STREQ(info.installDate, c.installDate);
    std::string expected = "[OpenRegKey] HKEY_LOCAL_MACHINE\\" + kEntry + "\r\n";
    expected += c.openFails ? c.openFails
                            : "[GetRegValue] DisplayName=" + std::string(c.programName) + "\r\n" +
                                  "[GetRegValue] DisplayVersion=" + c.version + "\r\n" +
                                  "[GetRegValue] InstallLocation=" + c.installPath + "\r\n" +
                                  "[GetRegValue] InstallDate=" + c.installDate + "\r\n";
    EXPECT_EQ(LogText(), expected);
  }
}

struct VersionCase {
  const char* name;
  void (*plant)();
  const char* major;  // the three numbers as logged
  const char* minor;
  const char* revision;
  const char* version;
};

const char kVersionKey[] = "SOFTWARE\\TAVO\\Version";

// The three numbers as DWORD values; a negative one is left out.
void Numbers(long long major, long long minor, long long revision) {
  if (major >= 0) sim::RegSetDword(kVersionKey, "Major", (DWORD)major);
  if (minor >= 0) sim::RegSetDword(kVersionKey, "Minor", (DWORD)minor);
  if (revision >= 0) sim::RegSetDword(kVersionKey, "Revision", (DWORD)revision);
}

const VersionCase kVersions[] = {
    {"1 2 3", [] { Numbers(1, 2, 3); }, "1", "02", "003", "1.02.003"},
    {"widths are minimums", [] { Numbers(1, 123, 3); }, "1", "123", "003", "1.123.003"},
    {"65535 counts as not read", [] { Numbers(65535, 2, 3); }, "65535", "02", "003", U},
    {"revision missing", [] { Numbers(1, 2, -1); }, "1", "02", U, U},
    {"minor missing", [] { Numbers(1, -1, 3); }, "1", U, "003", U},
    {"numbers of other sizes and types are not read",
     [] {
       sim::RegSetValue(kVersionKey, "Major", REG_QWORD, std::string("\1\0\0\0\0\0\0\0", 8));
       sim::RegSetValue(kVersionKey, "Minor", REG_DWORD, std::string("\2\0", 2));
       sim::RegSetString(kVersionKey, "Revision", "123");
     },
     U, U, U, U},
    {"a version text over 15 bytes is not cut", [] { Numbers(2000000000, 2000000000, 7); },
     "2000000000", "2000000000", "007", U},
    {"16 bytes do not fit", [] { Numbers(123456789, 12, 123); }, "123456789", "12", "123", U},
    {"exactly 15 bytes fit", [] { Numbers(12345, 12345, 123); }, "12345", "12345", "123",
     "12345.12345.123"},
};

TEST_F(ReaderTest, ManagementVersion) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InitLogFile();
    sim::RegSetString(kManage, "InstallPath", "C:\\TAVO");
    c.plant();
    InstallInfo info = Scribbled();
    strcpy(info.installDate, "20240401");
    GetManageInfo(kManage.c_str(), KEY_WOW64_64KEY, &info);
    EXPECT_EQ(info.keyFound, 1);
    EXPECT_EQ(info.pathFound, 1);
    EXPECT_STREQ(info.programName, "TAVO利用者ソフト");
    EXPECT_STREQ(info.installPath, "C:\\TAVO");
    EXPECT_STREQ(info.version, c.version);
    EXPECT_STREQ(info.installDate, "20240401");  // not the management key's
    EXPECT_EQ(LogText(), std::string("[OpenRegKey] HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVO\r\n"
                                     "[GetRegValue] InstallPath=C:\\TAVO\r\n"
                                     "[OpenRegKey] HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVO\\Version\r\n"
                                     "[GetRegValue] Major=") +
                             c.major + "\r\n[GetRegValue] Minor=" + c.minor +
                             "\r\n[GetRegValue] Revision=" + c.revision + "\r\n");
  }
}

// An absent key is the empty machine's golden run; what it leaves in the
// record only a reader's caller sees.
TEST_F(ReaderTest, AbsentManagementKeyLeavesNoPath) {
  InstallInfo info = Scribbled();
  GetManageInfo(kManage.c_str(), KEY_WOW64_64KEY, &info);
  EXPECT_EQ(info.keyFound, 0);
  EXPECT_STREQ(info.installPath, U);
}

class JavaHomeTest : public SimTest {};

// The lookup's own buffers at exactly full and one byte over: a version key
// path of 259 bytes is opened, one of 260 would be cut and is refused; a
// home folder of 259 bytes is read, one of 260 is not.
TEST_F(JavaHomeTest, VersionKeyAndHomeAtFullBuffers) {
  const std::string key = "SOFTWARE\\" + std::string(200, 'j') + "\\" + std::string(38, 'r');
  const std::string open = "[OpenRegKey] HKEY_LOCAL_MACHINE\\" + key;
  const struct {
    const char* name;
    std::string version;
    std::string home;
    int result;
    std::string tail;  // the lines after "[GetRegValue] CurrentVersion=<version>"
  } kCases[] = {
      {"version key of 259 bytes", "1.8.0_4011", "C:\\Java", 1,
       open + "\\1.8.0_4011\r\n[GetRegValue] JavaHome=C:\\Java\r\n"},
      {"version key of 260 bytes", "1.8.0_40111", "C:\\Java", 0,
       open + "\\1.8.0_40111\r\n ERROR: Path Too Long\r\n"},
      {"home of 259 bytes", "1.8", "C:\\" + std::string(256, 'h'), 1,
       open + "\\1.8\r\n[GetRegValue] JavaHome=C:\\" + std::string(256, 'h') + "\r\n"},
      {"home of 260 bytes", "1.8", "C:\\" + std::string(257, 'h'), 0,
       open + "\\1.8\r\n[GetRegValue] JavaHome\r\n ERROR: Ret=234, LastError=0x000000B7\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InitLogFile();
    sim::RegSetString(key, "CurrentVersion", c.version);
    sim::RegSetString(key + "\\" + c.version, "JavaHome", c.home);
    char home[kJavaHomeSize + 8];
    memset(home, 'Z', sizeof home);
    EXPECT_EQ(GetJavaHome(key.c_str(), KEY_WOW64_64KEY, home), c.result);
    if (c.result) {
      EXPECT_EQ(std::string(home), c.home);
    }
    EXPECT_EQ(std::string(home + kJavaHomeSize, 8), std::string(8, 'Z'));
    EXPECT_EQ(LogText(), open + "\r\n[GetRegValue] CurrentVersion=" + c.version + "\r\n" + c.tail);
  }
}

}  // namespace
