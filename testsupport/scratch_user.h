#pragma once
// A throwaway system account for the length of a test (root only), with a
// home folder of its own when one is asked for, removed afterwards.
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "testsupport/shell.h"

namespace lockvane::testing {

class ScratchUser {
 public:
  // `home`: the account's home folder, made and given to it; empty for none.
  // Each one is a new account, also within one test process: a process of
  // an earlier one still running must not keep its name (and home) alive.
  explicit ScratchUser(const std::string& prefix, const std::string& home = {})
      : m_name(prefix + std::to_string(getpid()) + nextSuffix()), m_home(home) {
    RunShell("userdel --force " + m_name + " >/dev/null 2>&1");
    const int added = RunShell("useradd --system --no-create-home --shell /usr/sbin/nologin" +
                              (home.empty() ? std::string() : " --home-dir '" + home + "'") + " " + m_name + " 2>&1");
    passwd* entry = added == 0 ? getpwnam(m_name.c_str()) : nullptr;
    if (entry != nullptr && (home.empty() || home == entry->pw_dir)) {
      m_uid = entry->pw_uid;
      m_gid = entry->pw_gid;
    }
    if (made() && !home.empty()) {
      std::error_code error;
      std::filesystem::create_directories(home, error);
      if (::chown(home.c_str(), m_uid, m_gid) != 0 || ::chmod(home.c_str(), 0700) != 0) m_uid = 0;
    }
  }
  ~ScratchUser() {
    // Even while a process the test started in it is still ending.
    RunShell("userdel --force " + m_name + " 2>&1");
    if (!m_home.empty()) {
      std::error_code error;
      std::filesystem::remove_all(m_home, error);
    }
  }
  ScratchUser(const ScratchUser&) = delete;
  ScratchUser& operator=(const ScratchUser&) = delete;

  bool made() const { return m_uid != 0; }
  const std::string& name() const { return m_name; }
  uid_t uid() const { return m_uid; }
  gid_t gid() const { return m_gid; }

  // Runs `work` with this account's ids on a thread of its own: the raw
  // system calls change that thread's ids only. Its result, or -1 when the
  // ids could not be taken.
  int run(const std::function<int()>& work) const {
    int result = -1;
    std::thread([&] {
      if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, m_gid, m_gid, m_gid) != 0 ||
          syscall(SYS_setresuid, m_uid, m_uid, m_uid) != 0)
        return;
      result = work();
    }).join();
    return result;
  }

 private:
  static std::string nextSuffix() {
    static std::atomic<int> made{0};
    const int n = made++;
    return n == 0 ? std::string() : "x" + std::to_string(n);
  }

  std::string m_name;
  std::string m_home;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
};

}  // namespace lockvane::testing
