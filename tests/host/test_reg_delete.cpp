// The key probe and the recursive deletion: order, masks, views, failures.
#include <string>
#include <vector>

#include "registry/reg_key.h"
#include "sim_test.h"

namespace {

class RegDeleteTest : public SimTest {};

// The machine and view of a deletion, and where the key physically lies.
struct ViewCase {
  const char* name;
  WORD arch;
  REGSAM view;
  const char* keyPath;   // as the caller passes it
  const char* physical;  // where that reaches
};

const ViewCase kViews[] = {
    {"32-bit Windows, view 0", PROCESSOR_ARCHITECTURE_INTEL, 0, "SOFTWARE\\TAVO",
     "SOFTWARE\\TAVO"},
    {"64-bit view", PROCESSOR_ARCHITECTURE_AMD64, KEY_WOW64_64KEY, "SOFTWARE\\TAVO",
     "SOFTWARE\\TAVO"},
    {"32-bit view on 64-bit Windows", PROCESSOR_ARCHITECTURE_AMD64, KEY_WOW64_32KEY,
     "SOFTWARE\\Wow6432Node\\TAVO", "SOFTWARE\\Wow6432Node\\TAVO"},
};

// DeleteRegKey on SOFTWARE\TAVO in the 64-bit view.
LONG DeleteTavo() {
  return DeleteRegKey(HKEY_LOCAL_MACHINE, TAVO_HKLM_NAME, "SOFTWARE\\TAVO", KEY_WOW64_64KEY);
}

// TAVO { A { A1, a2 }, B }: children before parents, in enumeration order.
void PlantTree(const std::string& top) {
  sim::RegAddKey(top + "\\A\\A1");
  sim::RegAddKey(top + "\\A\\a2");
  sim::RegAddKey(top + "\\B");
  sim::RegSetString(top, "InstallPath", "C:\\TAVO");
}

TEST_F(RegDeleteTest, TreeInEveryView) {
  for (const ViewCase& c : kViews) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    sim::SetArchitecture(c.arch, PROCESSOR_ARCHITECTURE_INTEL, true);
    InitLogFile();
    PlantTree(c.physical);
    // The other view's copy must survive.
    const std::string other = c.view == KEY_WOW64_32KEY ? "SOFTWARE\\TAVO" : "SOFTWARE\\Wow6432Node\\TAVO";
    if (c.arch == PROCESSOR_ARCHITECTURE_AMD64) sim::RegAddKey(other + "\\Version");

    EXPECT_EQ(DeleteRegKey(HKEY_LOCAL_MACHINE, TAVO_HKLM_NAME, c.keyPath, c.view), 0);
    const std::string top = std::string("HKEY_LOCAL_MACHINE\\") + c.keyPath;
    EXPECT_EQ(LogText(), "[DeleteRegKey] " + top + "\\A\\A1\r\n" +
                             "[DeleteRegKey] " + top + "\\A\\a2\r\n" +
                             "[DeleteRegKey] " + top + "\\A\r\n" +
                             "[DeleteRegKey] " + top + "\\B\r\n" +
                             "[DeleteRegKey] " + top + "\r\n");
    EXPECT_FALSE(sim::RegKeyExists(c.physical));
    if (c.arch == PROCESSOR_ARCHITECTURE_AMD64) {
      EXPECT_TRUE(sim::RegKeyExists(other + "\\Version"));
    }

    // Children are opened to be enumerated and deleted, never only to read;
    // the views of the deletions show in which keys went.
    for (const sim::RegCall& call : sim::RegCalls()) {
      EXPECT_TRUE(call.op != "open" || call.access == (c.view | 0x000Au)) << call.path;
    }
  }
}

#define DELETED(key) "[DeleteRegKey] HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVO" key "\r\n"

// A failure on the way through PlantTree's tree: the result, the whole log,
// the keys that must still be there and those that must be gone.
struct FailureCase {
  const char* name;
  void (*prepare)();
  LONG result;
  const char* log;
  std::vector<std::string> left, gone = {};
};

const FailureCase kFailures[] = {
    // The LastError shown is the failed open's, not what writing the
    // "[OpenRegKey]" line left behind (an existing log file: 183).
    {"a refused open in the middle keeps what was not reached",
     [] {
       WriteLog("%s", "");
       sim::RegAddKey("SOFTWARE\\TAVO\\C");
       sim::RegFailOpen("SOFTWARE\\TAVO\\B", ERROR_ACCESS_DENIED, 0x00000005);
     },
     ERROR_ACCESS_DENIED,
     DELETED("\\A\\A1") DELETED("\\A\\a2") DELETED("\\A")
     "[OpenRegKey] HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVO\\B\r\n"
     " ERROR: Ret=5, LastError=0x00000005\r\n",
     {"SOFTWARE\\TAVO\\B", "SOFTWARE\\TAVO\\C"},
     {"SOFTWARE\\TAVO\\A"}},
    {"a failed delete travels up unchanged",
     [] { sim::RegFailDelete("SOFTWARE\\TAVO\\A\\a2", 1018, 0x3F2); }, 1018,
     DELETED("\\A\\A1") DELETED("\\A\\a2") " ERROR: Ret=1018, LastError=0x000003F2\r\n",
     {"SOFTWARE\\TAVO\\A\\a2", "SOFTWARE\\TAVO\\B"}},
    {"an enumeration failure ends the loop and the delete reports it",
     [] { sim::RegFailEnum("SOFTWARE\\TAVO\\A", ERROR_ACCESS_DENIED); }, ERROR_ACCESS_DENIED,
     DELETED("\\A") " ERROR: Ret=5, LastError=0x00000000\r\n", {"SOFTWARE\\TAVO\\A\\A1"}},
    // A child whose delete reports success but that is still there would be
    // handed out again for ever: the loop stops, and the parent's delete fails.
    {"a child still there after its delete ends the loop",
     [] { sim::RegFailDelete("SOFTWARE\\TAVO\\B", ERROR_SUCCESS); }, ERROR_ACCESS_DENIED,
     DELETED("\\A\\A1") DELETED("\\A\\a2") DELETED("\\A") DELETED("\\B") DELETED("")
     " ERROR: Ret=5, LastError=0x000000B7\r\n",
     {"SOFTWARE\\TAVO\\B"}},
};

TEST_F(RegDeleteTest, FailuresStopWhereTheyHappen) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InitLogFile();
    PlantTree("SOFTWARE\\TAVO");
    c.prepare();
    EXPECT_EQ(DeleteTavo(), c.result);
    EXPECT_EQ(LogText(), c.log);
    for (const std::string& key : c.left) EXPECT_TRUE(sim::RegKeyExists(key)) << key;
    for (const std::string& key : c.gone) EXPECT_FALSE(sim::RegKeyExists(key)) << key;
  }
}

// Display names of exactly 259 bytes are shown whole; longer ones are cut
// between characters to at most 256 bytes and end in "...".
TEST_F(RegDeleteTest, DisplayNamesAtExactlyFullBuffers) {
  const std::string parent = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVO\\";  // 33 bytes
  const std::string k222(222, 'k');
  const struct {
    const char* name;
    std::string child;
    std::string shown;
  } kCases[] = {
      {"259 bytes", std::string(226, 'k'), parent + std::string(226, 'k')},
      {"260 bytes", std::string(227, 'k'), parent + std::string(223, 'k') + "..."},
      {"a two-byte character across the cut", k222 + "鍵kkk", parent + k222 + "..."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InitLogFile();
    sim::RegAddKey("SOFTWARE\\TAVO\\" + c.child);
    EXPECT_EQ(DeleteTavo(), 0);
    EXPECT_EQ(LogText(), "[DeleteRegKey] " + c.shown + "\r\n"
                         "[DeleteRegKey] HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVO\r\n");
  }
}

}  // namespace
