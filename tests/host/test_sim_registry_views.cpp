// The simulated registry's ERROR_MORE_DATA buffer scribbling, which product
// tests rely on to catch reads of a buffer that was too small (Wine leaves the
// buffer as it was, so no Wine run can show it). Its enumeration order is held
// to Wine's by every Wine scenario's log, its registry views by every scenario
// of 64-bit Windows: a view bit the simulated registry ignored failed them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sim/sim.h"

namespace {

struct QueryCase {
  const char* stored;  // bytes as stored, REG_SZ
  size_t storedLen;
  DWORD bufferSize;
  LONG result;
};

const QueryCase kQueryCases[] = {
    {"C:\\TAVO", 8, 0, ERROR_MORE_DATA},
    {"C:\\TAVO", 8, 1, ERROR_MORE_DATA},
    {"C:\\TAVO", 8, 7, ERROR_MORE_DATA},  // all but the NUL would fit
    {"C:\\TAVO", 8, 8, ERROR_SUCCESS},
    {"C:\\TAVO", 8, 20, ERROR_SUCCESS},
    {"abc", 3, 3, ERROR_SUCCESS},  // stored without a NUL: none is added
};

TEST(SimRegistryViews, QueryScribblesOnATooSmallBuffer) {
  for (const QueryCase& c : kQueryCases) {
    SCOPED_TRACE(std::string(c.stored) + " into " + std::to_string(c.bufferSize));
    sim::Reset();
    sim::RegSetValue("SOFTWARE\\TAVO", "Path", REG_SZ, std::string(c.stored, c.storedLen));
    HKEY key = nullptr;
    ASSERT_EQ(OsRegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TAVO", KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    BYTE buf[32];
    std::memset(buf, 0x11, sizeof buf);
    DWORD size = c.bufferSize;
    DWORD type = REG_NONE;
    EXPECT_EQ(OsRegQueryValue(key, "PATH", &type, buf, &size), c.result);
    EXPECT_EQ(size, c.storedLen);
    EXPECT_EQ(sim::RegCalls().back().access, c.bufferSize);
    if (c.result == ERROR_MORE_DATA) {
      for (DWORD i = 0; i < c.bufferSize; ++i) EXPECT_EQ(buf[i], 0xCD) << "byte " << i;
    } else {
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
      EXPECT_EQ(std::memcmp(buf, c.stored, c.storedLen), 0);
    }
    // Nothing beyond the bytes the call was given or stored is touched.
    size_t touched = c.result == ERROR_MORE_DATA ? c.bufferSize : c.storedLen;
    for (size_t i = touched; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0x11) << "byte " << i;
    OsRegCloseKey(key);
  }
}

}  // namespace
