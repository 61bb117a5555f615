// The decryption's progress window over plain controls: the worker's
// reports come back through a queue the test runs as the window's thread.
#include "advtool/dialogs/decrypt_progress_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "advtool/dialogs/templates/decrypt_progress_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "core/cloudfile/cloud_file.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "testsupport/temp_folder.h"

namespace lockvane::advtool {
namespace {

namespace fs = std::filesystem;
using lockvane::mainapp::test::FakeControls;

// The window's thread: work posted by the worker, run when the test says.
class PostedWork {
 public:
  // post() returns the callback the dialog uses to hand work to its window thread. Each call first
  // runs m_onPost, if one is set, on the posting thread. It then queues the work and wakes any
  // runUntil that is waiting.
  CDecryptProgressDlg::Post post() {
    return [this](std::function<void()> work) {
      // The hook runs before m_lock is taken, so a hook that blocks the worker does not stop
      // runUntil or runAll from taking what is already queued.
      if (m_onPost) m_onPost();
      std::lock_guard<std::mutex> hold(m_lock);
      m_work.push_back(std::move(work));
      m_arrived.notify_all();
    };
  }
  // Runs posted work until `done` or 10 s went by; `after` follows each.
  bool runUntil(const std::function<bool()>& done, const std::function<void()>& after = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      std::unique_lock<std::mutex> hold(m_lock);
      // With a predicate, wait_until returns false only when the deadline passes and the queue is
      // still empty. Work that is already queued is taken at once, even after the deadline. A run
      // fails only when reports stop coming while done() is still false.
      if (!m_arrived.wait_until(hold, end, [this] { return !m_work.empty(); })) return false;
      auto work = std::move(m_work.front());
      m_work.pop_front();
      // The lock is released before the work runs, because work that posts again takes m_lock
      // inside post() and would otherwise block forever.
      hold.unlock();
      work();
      // after runs once per item, before done() is checked again, so a test can sample the
      // controls between single reports.
      if (after) after();
    }
    return true;
  }
  // runAll drains the queue without waiting. Work posted while an item runs is also taken, because
  // emptiness is checked again under the lock. With an empty queue it returns at once.
  void runAll() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_work.empty()) {
      auto work = std::move(m_work.front());
      m_work.pop_front();
      hold.unlock();
      work();
      hold.lock();
    }
  }
  // m_onPost is optional and empty by default. It must be set before the dialog starts posting,
  // since post() reads it without the lock.
  std::function<void()> m_onPost;

 private:
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::deque<std::function<void()>> m_work;
};

// The bytes are seeded by n, so each size gives the same contents on every call. Tests can
// regenerate the expected plaintext from the size alone. pattern(0) is empty.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

class DecryptProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdvancedToolStrings();
    g_toolLanguage = 0;
    // m_key goes both to cloudFile and to the dialog, so the dialog decrypts with the box key the
    // file was made for.
    for (int i = 0; i < 32; ++i) m_key[i] = static_cast<BYTE>(i + 1);
    m_out = m_folder.path() / "out";
    fs::create_directories(m_out);
  }
  // A cloud file of the box `boxKey` holding `plain`.
  fs::path cloudFile(const std::string& name, const std::vector<std::uint8_t>& plain, const BYTE* boxKey) {
    BYTE fileKey[32];
    for (int i = 0; i < 32; ++i) fileKey[i] = static_cast<BYTE>(0x40 + i);
    // The stored layout is the header followed by the plaintext, which is then encrypted in place
    // from keystream offset 0. For example, 10000 plain bytes give kCloudFileHeaderSize + 10000
    // stored bytes.
    std::vector<std::uint8_t> stored(cloud::kCloudFileHeaderSize + plain.size());
    EXPECT_EQ(CreateCloudFileHeader(boxKey, fileKey, stored.data()), 0);
    std::copy(plain.begin(), plain.end(), stored.begin() + cloud::kCloudFileHeaderSize);
    // An empty plaintext leaves a header-only file, and the keystream call is skipped for zero
    // length.
    if (!plain.empty()) {
      EXPECT_EQ(ApplyCloudKeystream(fileKey, 0, stored.data() + cloud::kCloudFileHeaderSize,
                                    static_cast<DWORD>(plain.size())), 0);
    }
    const fs::path path = m_folder.path() / (name + ".LVCFS");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stored.data()),
                                               static_cast<std::streamsize>(stored.size()));
    return path;
  }
  // A path that does not exist opens no stream and yields an empty vector.
  static std::vector<std::uint8_t> read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Each byte of the narrow path becomes one char16_t, so the path must be plain ASCII to arrive
  // unchanged.
  static std::u16string wide(const fs::path& p) {
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
  }
  // The failure and cancel tests expect this to be empty, which proves no destination or partial
  // file was left in m_out.
  std::vector<std::string> outNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_out)) names.push_back(e.path().filename().string());
    return names;
  }

  testing::TempFolder m_folder{"lv-decrypt"};
  BYTE m_key[32];
  fs::path m_out;
  PostedWork m_ui;
};

// The window counts in the steps 100 / (length / done) of whole chunks and
// says how it ended; 500 ms after the message it closes itself.
TEST_F(DecryptProgressTest, ShowsTheStepsThenTheOutcomeAndClosesItself) {
  const struct {
    std::size_t size;
    std::vector<std::u16string> percents;  // the texts shown after the first
  } cases[] = {{10000, {u"( 50 % )", u"( 100 % )"}}, {0, {u"( 100 % )"}}, {4096, {u"( 100 % )"}}};
  for (const auto& k : cases) {
    const auto plain = pattern(k.size);
    const fs::path source = cloudFile("f", plain, m_key);
    const fs::path destination = m_out / ("f" + std::to_string(k.size));
    CDecryptProgressDlg dialog(m_key, wide(source), wide(destination), m_ui.post());
    FakeControls c(DecryptProgressDialogTemplate());
    dialog.InitDialog(c);
    EXPECT_EQ(c.caption, u"decrypting...");
    EXPECT_EQ(c.at(IDC_DP_PERCENT).text, u"( 0 % )");
    EXPECT_EQ(c.at(IDC_DP_PROGRESS).maximum, 100);
    // The 300 ms start timer is only checked to be armed; the test fires it by hand on the next
    // steps.
    EXPECT_EQ(c.timers[CDecryptProgressDlg::kStartTimer], 300u);
    std::vector<std::u16string> shown;
    dialog.OnTimer(CDecryptProgressDlg::kStartTimer);
    // The callback records the percent text only when it changes, compared with the last recorded
    // text or, at first, with "( 0 % )". Reports that repeat a value collapse to one entry.
    ASSERT_TRUE(m_ui.runUntil([&] { return dialog.finished(); }, [&] {
      const std::u16string text = c.at(IDC_DP_PERCENT).text;
      if (shown.empty() ? text != u"( 0 % )" : text != shown.back()) shown.push_back(text);
    })) << k.size;
    EXPECT_EQ(shown, k.percents) << k.size;
    EXPECT_EQ(c.at(IDC_DP_PROGRESS).position, 100);
    ASSERT_EQ(c.boxes.size(), 1u);
    EXPECT_EQ(c.boxes[0].text, u"The file is decrypted successfully.");
    EXPECT_EQ(c.boxes[0].caption, u"");
    EXPECT_EQ(c.boxes[0].type, static_cast<unsigned>(MB_ICONINFORMATION));
    EXPECT_EQ(read(destination), plain) << k.size;
    // After success the window has not ended yet. It ends only when the 500 ms close timer is
    // fired by hand.
    EXPECT_FALSE(c.ended.has_value());
    EXPECT_EQ(c.timers[CDecryptProgressDlg::kCloseTimer], 500u);
    dialog.OnTimer(CDecryptProgressDlg::kCloseTimer);
    EXPECT_EQ(c.ended, IDOK);
  }
}

// A file too short, of another box, or not there: 2063 and no destination;
// Enter closes nothing meanwhile.
TEST_F(DecryptProgressTest, FailuresSayItAndWriteNothing) {
  BYTE otherKey[32];
  for (int i = 0; i < 32; ++i) otherKey[i] = static_cast<BYTE>(0x90 + i);
  const fs::path shortFile = m_folder.path() / "short.LVCFS";
  // A 256-byte filler file is the "too short" case.
  std::ofstream(shortFile, std::ios::binary).write(std::string(256, 'x').data(), 256);
  // Three sources: the short file, a well-formed file sealed with otherKey instead of m_key, and a
  // path that was never created.
  const fs::path sources[] = {shortFile, cloudFile("other", pattern(1000), otherKey), m_folder.path() / "missing"};
  for (const fs::path& source : sources) {
    CDecryptProgressDlg dialog(m_key, wide(source), wide(m_out / "x"), m_ui.post());
    FakeControls c(DecryptProgressDialogTemplate());
    dialog.InitDialog(c);
    // Pressing Enter before the start timer fires must not end the window. The single error box
    // checked below confirms that nothing else happened.
    dialog.OnCommand(IDOK);
    dialog.OnTimer(CDecryptProgressDlg::kStartTimer);
    ASSERT_TRUE(m_ui.runUntil([&] { return dialog.finished(); })) << source;
    ASSERT_EQ(c.boxes.size(), 1u) << source;
    EXPECT_EQ(c.boxes[0].text, u"Failed to decrypt file!");
    EXPECT_EQ(c.boxes[0].type, static_cast<unsigned>(MB_ICONERROR));
    EXPECT_EQ(c.at(IDC_DP_PERCENT).text, u"( 0 % )");
    EXPECT_TRUE(outNames().empty()) << source;
  }
}

// Cancel while the worker runs stops it and waits: the window ends with
// IDCANCEL, no message comes afterwards and no destination is left.
TEST_F(DecryptProgressTest, CancelStopsTheWorkerAndWaitsForIt) {
  // 4 << 20 is 4194304 bytes, so the worker is certain to still be running when Cancel arrives.
  const fs::path source = cloudFile("big", pattern(4 << 20), m_key);
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool cancelling = false;
  // The hook runs on the worker thread inside its first post. It signals "started" and then blocks
  // until the test sets cancelling. Later posts pass straight through.
  m_ui.m_onPost = [&] {
    std::unique_lock<std::mutex> hold(lock);
    if (started) return;
    started = true;
    changed.notify_all();
    // Hold the worker inside its first report until Cancel was pressed.
    changed.wait(hold, [&] { return cancelling; });
    hold.unlock();
    // After it is released, the worker pauses for 100 ms, which gives the test thread time to
    // press Cancel before the worker goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  {
    CDecryptProgressDlg dialog(m_key, wide(source), wide(m_out / "big"), m_ui.post());
    FakeControls c(DecryptProgressDialogTemplate());
    dialog.InitDialog(c);
    dialog.OnTimer(CDecryptProgressDlg::kStartTimer);
    {
      std::unique_lock<std::mutex> hold(lock);
      ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return started; }));
      cancelling = true;
      changed.notify_all();
    }
    // Cancel stops the worker and waits for it, so the window has ended once OnCommand returns.
    dialog.OnCommand(IDCANCEL);
    EXPECT_EQ(c.ended, IDCANCEL);
    // Reports queued before the cancel still run here. They must show no message box and must not
    // mark the dialog finished.
    m_ui.runAll();
    EXPECT_TRUE(c.boxes.empty());
    EXPECT_FALSE(dialog.finished());
  }
  m_ui.runAll();  // reports of a window that went reach nothing
  EXPECT_TRUE(outNames().empty());
}

}  // namespace
}  // namespace lockvane::advtool
