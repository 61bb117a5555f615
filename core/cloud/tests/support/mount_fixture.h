#pragma once
// A mapping disk mounted through FUSE in the test process, over box folders
// in a fresh temporary folder. Teardown always unmounts (lazily if needed).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/sanitizers.h"

#if LOCKVANE_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

#include "core/cloudfile/cloud_file.h"
#include "core/cloud/mapping_disk.h"
#include "platform/dokan/mount_folder.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"
#include "testsupport/temp_folder.h"

namespace lockvane::testing {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

struct BoxKey {
  std::uint8_t bytes[32];
  explicit BoxKey(std::uint8_t seed) {
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i);
  }
};

// What the cloud-file reader of the core makes of a stored file: its
// content, or nothing when it is no cloud file of this box.
inline bool decryptStored(const BoxKey& box, const fs::path& stored, std::vector<std::uint8_t>* content) {
  const auto bytes = readFile(stored);
  std::uint8_t fileKey[32];
  if (cloud::CheckCloudFileHeader(box.bytes, bytes.data(), bytes.size(), fileKey) != cloud::CloudHeaderCheck::kValid)
    return false;
  content->assign(bytes.begin() + cloud::kCloudFileHeaderSize, bytes.end());
  if (!content->empty()) {
    EXPECT_EQ(ApplyCloudKeystream(fileKey, 0, content->data(), static_cast<DWORD>(content->size())), 0);
  }
  return true;
}

// Writes a stored cloud file the way the core writes one.
inline void writeStored(const BoxKey& box, const fs::path& stored, std::vector<std::uint8_t> content) {
  std::uint8_t fileKey[32];
  ASSERT_TRUE(cloud::DrawCloudFileKey(fileKey));
  std::vector<std::uint8_t> bytes(cloud::kCloudFileHeaderSize, 0);
  ASSERT_EQ(CreateCloudFileHeader(box.bytes, fileKey, bytes.data()), 0);
  if (!content.empty()) {
    ASSERT_EQ(ApplyCloudKeystream(fileKey, 0, content.data(), static_cast<DWORD>(content.size())), 0);
  }
  bytes.insert(bytes.end(), content.begin(), content.end());
  writeFile(stored, bytes);
}

// The test process serves its own drive: if it dies while one of its threads
// waits on the drive, that thread can never finish and the process never
// ends. On a crash, abort the drive's connection first (needs fusectl at
// /sys/fs/fuse/connections) so the process can end.
namespace crashguard {
inline char g_abortPath[128];

inline void abortConnection() {
  if (g_abortPath[0] == '\0') return;
  const int fd = ::open(g_abortPath, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, "1", 1);
    ::close(fd);
  }
}

inline void onSignal(int sig) {
  abortConnection();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

inline void arm(const std::filesystem::path& mountPoint) {
  struct stat st {};
  if (::stat(mountPoint.c_str(), &st) != 0) return;
  std::snprintf(g_abortPath, sizeof g_abortPath, "/sys/fs/fuse/connections/%u/abort", minor(st.st_dev));
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, onSignal);
#if LOCKVANE_ASAN
  // The sanitizers end the process without a signal.
  __sanitizer_set_death_callback(abortConnection);
#endif
}
}  // namespace crashguard

class MountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.path().empty());
    m_top = m_folder.path();
    ASSERT_EQ(::setenv("LOCKVANE_MACHINE", (m_top / "machine").c_str(), 1), 0);
    fs::create_directories(m_top / "machine");
    fs::create_directories(m_top / "sync");
    m_drive = dokan::mountFolderFor('M');
  }

  void TearDown() override {
    for (const auto& name : m_mounted) lockvane::cloud::unmountBoxFolder(text::Utf8ToUtf16(name));
    {
      std::lock_guard<std::mutex> lock(g_mappingDiskLock);
      if (g_mappingDisk != nullptr) {
        UnmountMappingDisk();
        lockvane::cloud::releaseMappingDisk();
      }
    }
    ::umount2(m_drive.c_str(), MNT_DETACH);
  }

  static MappingDiskOptions optionsFor(char16_t letter) {
    MappingDiskOptions o{};
    o.mountPoint[0] = letter;
    o.mountPoint[1] = u':';
    return o;
  }

  // Creates sync/<name> and maps it as box <name> under key.
  DWORD mountBox(const std::string& name, const BoxKey& key) {
    fs::create_directories(boxFolder(name));
    const DWORD rc = lockvane::cloud::mountBoxFolder(optionsFor(u'M'), key.bytes, text::Utf8ToUtf16(name),
                                                     text::Utf8ToUtf16(boxFolder(name).string()));
    if (rc == ERROR_SUCCESS) {
      m_mounted.push_back(name);
      crashguard::arm(m_drive);
    }
    return rc;
  }

  DWORD unmountBox(const std::string& name) {
    std::erase(m_mounted, name);
    return lockvane::cloud::unmountBoxFolder(text::Utf8ToUtf16(name));
  }

  fs::path boxFolder(const std::string& name) const { return m_top / "sync" / name; }
  fs::path onDrive(const std::string& rel) const { return m_drive / rel; }

  TempFolder m_folder{"mapping"};
  fs::path m_top;
  fs::path m_drive;
  std::vector<std::string> m_mounted;
};

}  // namespace lockvane::testing
