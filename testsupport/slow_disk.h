#pragma once
// A folder on a disk that is slow to make writes last, as a disk busy with
// another program's writes is: a small ext4 file system mounted on the folder,
// on a loop device whose backing file a helper process (lv_slow_disk) serves
// through FUSE, where every flush of the disk (an fsync in the folder, the
// journal's commits) takes the delay set. While the delay is set, a writer
// keeps the disk busy: it writes and syncs a file of its own over and over.
// The helper outlives the test's process: a process that ends while one of
// its threads waits on the disk is answered, and the helper then unmounts
// everything. Root only (loop devices, mounts).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace lockvane::testing {

class SlowDisk {
 public:
  // Mounts over `folder` (an empty folder), fast until SetFlushDelay;
  // Mounted() says whether it did, Error() why not. `helper` is
  // lv_slow_disk's path.
  SlowDisk(const std::string& helper, const std::string& folder, std::size_t bytes);
  ~SlowDisk();
  SlowDisk(const SlowDisk&) = delete;
  SlowDisk& operator=(const SlowDisk&) = delete;

  bool Mounted() const { return m_mounted; }
  const std::string& Error() const { return m_error; }
  // Every flush from now on takes `delay`, and the writer runs (zero: fast
  // again, no writer). False when the helper did not answer.
  bool SetFlushDelay(std::chrono::milliseconds delay);
  // Flushes that reached the disk so far.
  unsigned Flushes();
  // Flushes begun so far, landed or under way: more than Flushes() said
  // earlier, and the disk was flushing at some time since.
  unsigned FlushesBegun();

 private:
  std::string ask(const std::string& line);
  // The number a count's question answers, 0 when the helper did not.
  unsigned count(const std::string& what);

  pid_t m_helper = -1;
  int m_to = -1;
  int m_from = -1;
  bool m_mounted = false;
  std::string m_error;
};

}  // namespace lockvane::testing
