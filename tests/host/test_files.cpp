// The shell deletion, stage by stage.
#include <string>

#include "files/files.h"
#include "platform/os.h"
#include "sim_test.h"

namespace {

class FilesTest : public SimTest {};

struct StageCase {
  const char* name;
  void (*prepare)();
  const char* errorLine;  // after the "[DeleteItem]" line; nullptr: deleted, one line
  bool otherGone, lockedGone;  // what became of the tree's two files
  std::string path = "C:\\T";
  bool locale = true, com = true;  // OsSetJapaneseCtype and OsInitCom were called
};

const StageCase kStages[] = {
    {"deleted whole, with the shell's flags", [] {}, nullptr, true, true},
    {"not code page 932", [] {}, " mbstowcs ERROR : Ret=42,  LastError=0x", false, false,
     "C:\\T\x80\xff"},
    {"without the Japanese locale Japanese paths are refused", [] {}, " mbstowcs ERROR : Ret=42",
     false, false, "C:\\ミラネス", false},
    {"without COM nothing is deleted", [] {}, " CoCreateInstance ERROR : Ret=0x800401F0", false,
     false, "C:\\T", true, false},
    {"parse", [] { sim::ShellFail(sim::kParse, (HRESULT)0x80070002u, 2); },
     " SHCreateItemFromParsingName ERROR : Ret=0x80070002,  LastError=0x00000002", false, false},
    {"create", [] { sim::ShellFail(sim::kCreate, (HRESULT)0x80040154u, 0x7E); },
     " CoCreateInstance ERROR : Ret=0x80040154,  LastError=0x0000007E", false, false},
    {"flags", [] { sim::ShellFail(sim::kSetFlags, E_NOTIMPL, 0); },
     " IFileOperation::SetOperationFlags ERROR : Ret=0x80004001,  LastError=0x00000000", false,
     false},
    {"queue", [] { sim::ShellFail(sim::kDeleteItem, E_FAIL, 0x57); },
     " IFileOperation::DeleteItem ERROR : Ret=0x80004005,  LastError=0x00000057", false, false},
    {"perform", [] { sim::ShellFail(sim::kPerform, (HRESULT)0x80270000u, 0x20); },
     " IFileOperation::PerformOperations ERROR : Ret=0x80270000,  LastError=0x00000020", false,
     false},
    {"asking whether anything was aborted fails",
     [] { sim::ShellFail(sim::kAnyAborted, E_FAIL, 0x1F); },
     " IFileOperation::GetAnyOperationsAborted ERROR : Ret=0x80004005,  LastError=0x0000001F",
     true, true},
    // A skipped file keeps its folders; everything else of the tree is gone.
    {"a file in use was skipped", [] { sim::FsSetInUse("C:\\T\\sub\\locked.dll", true); },
     " IFileOperation::GetAnyOperationsAborted ERROR : Ret=0x800704C7,  LastError=0x", true, false},
};

TEST_F(FilesTest, EachStageWritesItsOwnErrorLineAndReleasesEverything) {
  for (const StageCase& c : kStages) {
    SCOPED_TRACE(c.name);
    sim::Reset();  // a fresh machine for each stage
    if (c.locale) OsSetJapaneseCtype();
    if (c.com) OsInitCom();
    InitLogFile();
    sim::FsAddFile(c.path + "\\sub\\locked.dll");
    sim::FsAddFile(c.path + "\\other.txt");
    c.prepare();
    EXPECT_EQ(DeleteItem(c.path.c_str()), c.errorLine ? 0 : 1);
    std::vector<std::string> lines = SplitLines(LogText());
    ASSERT_EQ(lines.size(), c.errorLine ? 2u : 1u);
    EXPECT_EQ(lines[0], "[DeleteItem] " + c.path);
    EXPECT_TRUE(!c.errorLine || lines[1].rfind(c.errorLine, 0) == 0) << lines.back();
    EXPECT_TRUE(c.errorLine || (sim::ShellOps().size() == 1 && sim::ShellOps()[0].flags == 0x214u &&
                                sim::ShellOps()[0].performed));
    EXPECT_EQ(sim::ShellObjectsAlive(), 0);
    EXPECT_EQ(!sim::FsExists(c.path + "\\other.txt"), c.otherGone);
    EXPECT_EQ(!sim::FsExists(c.path + "\\sub\\locked.dll"), c.lockedGone);
  }
}

}  // namespace
