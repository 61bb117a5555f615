// Decrypting files that the cloud drive stored, with the box key alone.
#include "advtool/logic/cloud_decrypt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <random>

#include "core/cloud/tests/support/mount_fixture.h"
#include "testsupport/scratch_user.h"

namespace lockvane::advtool {
namespace {

using namespace lockvane::testing;

// The same (n, seed) always gives the same bytes, so each expected plaintext can be rebuilt.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Sorted so comparisons do not depend on directory order. An empty result means no temporary or
// partial file was left behind.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The expected values are not plain proportions: 4096 of 10000 is 50 and 8192 is already 100. A
// source that grew past its expected size is capped at 100, and an empty one is 100.
TEST(DecryptPercentTest, StepsAndEdges) {
  EXPECT_EQ(DecryptPercent(0, 10000), 0);
  EXPECT_EQ(DecryptPercent(4096, 10000), 50);
  EXPECT_EQ(DecryptPercent(8192, 10000), 100);
  EXPECT_EQ(DecryptPercent(10000, 10000), 100);
  EXPECT_EQ(DecryptPercent(0, 0), 100);
  EXPECT_EQ(DecryptPercent(20000, 10000), 100);  // grew meanwhile
  // Past 4 GiB the counts stay exact.
  EXPECT_EQ(DecryptPercent(3ull << 32, 6ull << 32), 50);
}

// Mounts the box "Box" under m_key and makes an output folder, unless the base fixture failed or
// skipped.
class CloudDecryptTest : public MountFixture {
 protected:
  void SetUp() override {
    MountFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(mountBox("Box", m_key), ERROR_SUCCESS);
    m_out = m_top / "out";
    fs::create_directories(m_out);
  }
  // A file called `name` in the drive's box folder is stored as name.LVCFS.
  fs::path stored(const std::string& box, const std::string& name) { return boxFolder(box) / (name + ".LVCFS"); }

  // Never cancelled; when `steps` is given, each progress value is recorded in order.
  DecryptOutcome decrypt(const fs::path& source, const fs::path& destination, std::vector<int>* steps = nullptr) {
    std::atomic<bool> cancel{false};
    return DecryptCloudFile(source, destination, m_key.bytes, [&](int p) {
      if (steps) steps->push_back(p);
    }, cancel);
  }

  BoxKey m_key{3};
  BoxKey m_otherKey{4};
  fs::path m_out;
};

// Each stored file is 257 bytes longer than its plaintext, so a 0-byte file is stored as 257. The
// output is owner read/write only. 10000 bytes report exactly 50 then 100, and every size, the
// empty one included, ends at 100.
TEST_F(CloudDecryptTest, FilesOfTheDriveRoundTrip) {
  for (std::size_t size : {0u, 256u, 257u, 4096u, 10000u}) {
    const std::string name = "f" + std::to_string(size);
    const auto plain = pattern(size, static_cast<unsigned>(size));
    writeFile(onDrive("Box/" + name), plain);
    ASSERT_EQ(fs::file_size(stored("Box", name)), size + 257);
    std::vector<int> steps;
    ASSERT_EQ(decrypt(stored("Box", name), m_out / name, &steps), DecryptOutcome::kDone) << size;
    EXPECT_EQ(readFile(m_out / name), plain) << size;
    EXPECT_EQ(fs::status(m_out / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    if (size == 10000) {
      EXPECT_EQ(steps, (std::vector<int>{50, 100}));
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), 100);
  }
}

// The shorter new content fully replaces the longer old file, and no temporary name stays beside
// it.
TEST_F(CloudDecryptTest, AnExistingDestinationIsReplaced) {
  writeFile(onDrive("Box/a.txt"), bytesOf("new content"));
  writeFile(m_out / "a.txt", bytesOf("old content that was longer"));
  ASSERT_EQ(decrypt(stored("Box", "a.txt"), m_out / "a.txt"), DecryptOutcome::kDone);
  EXPECT_EQ(readFile(m_out / "a.txt"), bytesOf("new content"));
  EXPECT_EQ(namesIn(m_out), (std::vector<std::string>{"a.txt"}));
}

// Failures leave the destination as it was and nothing beside it.
TEST_F(CloudDecryptTest, FailuresLeaveNoDestination) {
  // A file of another box: its header wraps the file key under another key.
  std::vector<std::uint8_t> other(257 + 1000, 0);
  // The header wraps fileKey ({7, 7, 7, 0, ...}) under m_otherKey, so m_key cannot open it. The
  // other sources are 256 bytes (shorter than the 257-byte header), 600 bytes with no valid
  // header, and a path that does not exist.
  const std::uint8_t fileKey[32] = {7, 7, 7};
  ASSERT_EQ(CreateCloudFileHeader(m_otherKey.bytes, fileKey, other.data()), 0);
  fs::create_directories(boxFolder("Other"));
  writeFile(stored("Other", "secret.txt"), other);
  writeFile(m_top / "short", pattern(256, 1));
  std::vector<std::uint8_t> notCloud = pattern(600, 2);
  writeFile(m_top / "plain", notCloud);
  const fs::path sources[] = {stored("Other", "secret.txt"), m_top / "short", m_top / "plain", m_top / "missing"};
  for (const auto& source : sources) {
    EXPECT_EQ(decrypt(source, m_out / "x"), DecryptOutcome::kFailed) << source;
    EXPECT_TRUE(namesIn(m_out).empty()) << source;
  }
  // A destination that already exists stays as it was when decryption fails.
  writeFile(m_out / "x", bytesOf("kept"));
  EXPECT_EQ(decrypt(stored("Other", "secret.txt"), m_out / "x"), DecryptOutcome::kFailed);
  EXPECT_EQ(readFile(m_out / "x"), bytesOf("kept"));
}

// The plaintext is written where only its owner may read it; Cancel waits
// for the worker and leaves no destination.
TEST_F(CloudDecryptTest, WorkerWritesPrivatelyAndCancelWaits) {
  // A 1 MiB file makes the work take several progress steps. The first step's callback counts
  // output entries with no group or other permission bits (mode & 077 == 0), then holds the worker
  // for 200 ms so the cancel lands mid-job.
  writeFile(onDrive("Box/big.bin"), pattern(1 << 20, 5));
  std::atomic<int> privateSeen{0};
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  DecryptOutcome outcome = DecryptOutcome::kDone;
  {
    CloudDecryptWorker worker(stored("Box", "big.bin"), m_out / "big.bin", m_key.bytes);
    worker.start(
        [&](int) {
          if (calls++ != 0) return;
          for (const auto& e : fs::directory_iterator(m_out)) {
            struct stat st {};
            if (::stat(e.path().c_str(), &st) == 0 && (st.st_mode & 077) == 0) ++privateSeen;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        },
        [&](DecryptOutcome o) {
          outcome = o;
          finished = true;
        });
    // Cancelled while the first step is shown, however slow the machine.
    for (int i = 0; i < 1000 && calls == 0 && !finished; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // When this returns, the finished callback must already have run and the worker must have
    // stopped.
    worker.cancelAndWait();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(worker.running());
  }
  // One private entry means exactly one file existed during the first step, and it was owner-only.
  EXPECT_EQ(privateSeen, 1);
  EXPECT_EQ(outcome, DecryptOutcome::kCancelled);
  EXPECT_TRUE(namesIn(m_out).empty());
}

// The person at the screen decrypts into a folder of theirs and gets a file
// they own; their rights are all the worker has, so root's folders and
// files, links and FIFOs are refused.
TEST_F(CloudDecryptTest, ForThePersonTheFileIsTheirsAndNothingElseIsReached) {
  // 0755 lets the scratch user pass through m_top to the home folder. rootOnly at 0700 stays
  // closed to that user.
  fs::permissions(m_top, fs::perms(0755));
  const fs::path home = m_top / "home";
  ScratchUser person("lvdcu", home.string());
  ASSERT_TRUE(person.made()) << "useradd failed";
  asuser::Account account;
  ASSERT_TRUE(asuser::AccountByName(person.name(), &account));
  writeFile(onDrive("Box/p.txt"), bytesOf("the person's"));
  const fs::path rootOnly = m_top / "rootonly";
  fs::create_directories(rootOnly);
  fs::permissions(rootOnly, fs::perms(0700));
  fs::copy_file(stored("Box", "p.txt"), home / "p.LVCFS");
  fs::copy_file(stored("Box", "p.txt"), rootOnly / "p.LVCFS");
  ASSERT_EQ(mkfifo((home / "fifo.LVCFS").c_str(), 0644), 0);
  fs::create_symlink(rootOnly / "p.LVCFS", home / "link.LVCFS");
  // lchown changes the link itself, not its root-owned target, so the person owns every entry in
  // home.
  for (const auto& e : fs::directory_iterator(home)) lchown(e.path().c_str(), person.uid(), person.gid());

  // The worker runs with the account's rights. The promise blocks until the finished callback
  // delivers the outcome.
  auto run = [&](const fs::path& source, const fs::path& destination) {
    std::promise<DecryptOutcome> done;
    CloudDecryptWorker worker(source, destination, m_key.bytes, account);
    worker.start(nullptr, [&](DecryptOutcome o) { done.set_value(o); });
    return done.get_future().get();
  };
  // The decrypted file belongs to the person's uid, not root's.
  ASSERT_EQ(run(home / "p.LVCFS", home / "p.txt"), DecryptOutcome::kDone);
  EXPECT_EQ(readFile(home / "p.txt"), bytesOf("the person's"));
  struct stat st {};
  ASSERT_EQ(stat((home / "p.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, person.uid());
  const struct {
    fs::path source;
    fs::path destination;
  } refused[] = {
      {home / "p.LVCFS", rootOnly / "p.txt"},
      {rootOnly / "p.LVCFS", home / "q.txt"},
      {home / "fifo.LVCFS", home / "q.txt"},
      {home / "link.LVCFS", home / "q.txt"},
  };
  // Each pair must fail without creating its destination: writing into root's folder, reading from
  // root's folder, reading a FIFO, and following a symlink into root's folder.
  for (const auto& r : refused) {
    EXPECT_EQ(run(r.source, r.destination), DecryptOutcome::kFailed) << r.source << " to " << r.destination;
    EXPECT_FALSE(fs::exists(r.destination)) << r.destination;
  }
}

}  // namespace
}  // namespace lockvane::advtool
