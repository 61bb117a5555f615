#pragma once
// A test fixture with a fresh temporary folder per test whose "machine"
// subfolder is the simulated machine, and writing bytes to a file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "testsupport/hex.h"
#include "testsupport/shell.h"
#include "testsupport/temp_folder.h"

namespace lockvane::test {

using lockvane::testing::TempFolder;

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.path().empty());
    m_dir = m_folder.path();
    ::setenv("LOCKVANE_MACHINE", (m_dir / "machine").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("LOCKVANE_MACHINE"); }

  TempFolder m_folder{"lv-core"};
  std::filesystem::path m_dir;
};

using lockvane::testing::FromHex;
using lockvane::testing::ShellOutput;
using lockvane::testing::ToHex;

inline bool HaveOpenssl() { return !ShellOutput("openssl version 2>/dev/null").empty(); }

inline void WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace lockvane::test
