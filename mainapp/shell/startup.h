#pragma once
// The process frame's rules: one instance per machine, and only the service
// account ("SYSTEM", root here) may run the program.
#include <memory>
#include <string>

namespace lockvane::shell {

// The single-instance mutex: an exclusive lock on a file in the machine's run
// folder, held while the object lives.
class SingleInstance {
 public:
  // "<machine>/run/QM_Lockvane3_MAIN.lock".
  static std::string DefaultPath();
  explicit SingleInstance(const std::string& path);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when a process holds the lock at `path` (the advanced tool asks
  // whether the main program runs). Looking takes no lock, so it never
  // keeps a starting program from taking it.
  static bool IsHeld(const std::string& path);

  // True when another process holds the lock: this one must end (no window).
  bool alreadyRunning() const { return m_alreadyRunning; }
  // The process holding the lock as it wrote itself in, 0 when unknown.
  long holder() const { return m_holder; }
  // False when the lock file could not be made (the program goes on without
  // single-instance protection).
  bool held() const { return m_fd >= 0 && !m_alreadyRunning; }

 private:
  int m_fd = -1;
  bool m_alreadyRunning = false;
  long m_holder = 0;
};

// The account test of start-up: the name read into 32 units must be exactly
// "SYSTEM". A name of 32 characters or more fails.
bool IsServiceAccount();
bool IsServiceAccountName(const char* name, std::size_t bufferChars);

// The refusal shown when the account is wrong, with its caption "Error".
constexpr const char16_t* kWrongAccountText = u"You don't have permission to run this program.";
constexpr const char16_t* kWrongAccountCaption = u"Error";

}  // namespace lockvane::shell
