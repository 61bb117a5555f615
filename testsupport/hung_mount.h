#pragma once
// A file system that never answers, mounted on a folder as a person's FUSE
// mount with allow_other shows (root only): whoever looks into it waits until
// the mount goes. It stands for what a person may mount in their own folders.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace lockvane::testing {

class HungMount {
 public:
  HungMount(const std::string& folder, uid_t owner, gid_t group) : m_folder(folder) {
    m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (m_fd < 0) return;
    const std::string options = "fd=" + std::to_string(m_fd) + ",rootmode=40000,user_id=" + std::to_string(owner) +
                                ",group_id=" + std::to_string(group) + ",allow_other";
    m_mounted = ::mount("lvhung", folder.c_str(), "fuse.lvhung", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~HungMount() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    // Closing the device ends every request still waiting on the mount.
    if (m_fd >= 0) ::close(m_fd);
  }
  HungMount(const HungMount&) = delete;
  HungMount& operator=(const HungMount&) = delete;

  bool mounted() const { return m_mounted; }

 private:
  std::string m_folder;
  int m_fd = -1;
  bool m_mounted = false;
};

}  // namespace lockvane::testing
