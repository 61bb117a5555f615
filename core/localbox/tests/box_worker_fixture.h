/*
 * Sets up a simulated machine for the box-worker tests and records everything the workers report.
 * SetUp registers drive C, backed by a temp folder that already holds $QMLV. It points the module
 * file name into a program folder so the program log lands there, and it zeroes the delays. It
 * also installs observers for job frees, message boxes and unmount-retry questions, and TearDown
 * restores the defaults. ReportWindow runs a message window on its own thread, sets g_mainHwnd to
 * it and queues every message, so tests take WM_CONSOLE_COMMAND reports in order of arrival.
 */
#pragma once
// A simulated machine for the safety-box workers: drive C with a box folder,
// a program folder for the log, a report window on its own thread standing
// for the main dialog, and every free of a job watched.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/localbox/box_workers.h"
#include "core/state/console_command.h"
#include "core/state/drive_table.h"
#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/module/module_file.h"
#include "platform/prompter/unmount_retry_prompt.h"
#include "testsupport/daemon_process.h"
#include "testsupport/temp_machine.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"

namespace lockvane::test {

// letter and status are unpacked from lParam as the workers pack it: the letter in the low byte,
// the status in the high 16 bits.
struct ReportSeen {
  UINT message;
  WPARAM code;
  int letter;
  int status;
};

// The main dialog's window on a loop thread; keeps every message sent to it.
class ReportWindow {
 public:
  ReportWindow() {
    // The loop thread touches `made` only in set_value, and the constructor waits on its future,
    // so the local lives as long as it is used.
    std::promise<HWND> made;
    m_thread = std::thread([this, &made] {
      HWND hwnd = window::CreateMessageWindow([this](UINT message, WPARAM w, LPARAM l) -> LRESULT {
        // lParam 0x0000004D gives letter 'M' with status 0.
        ReportSeen seen{message, w, static_cast<int>(l & 0xFF), static_cast<int>((l >> 16) & 0xFFFF)};
        // The hook runs before the message is stored, so it sees each message before next() can
        // return it.
        if (onMessage) onMessage(seen);
        {
          std::lock_guard<std::mutex> guard(m_lock);
          m_seen.push_back(seen);
        }
        m_arrived.notify_all();
        return 0;
      });
      made.set_value(hwnd);
      window::RunMessageLoop(hwnd);
    });
    m_hwnd = made.get_future().get();
    // Workers report to g_mainHwnd, so it is set only once the window exists.
    g_mainHwnd = m_hwnd;
  }
  ~ReportWindow() {
    g_mainHwnd = nullptr;
    window::CloseMessageWindow(m_hwnd);
    m_thread.join();
  }

  // The next WM_CONSOLE_COMMAND, in order of arrival.
  std::optional<ReportSeen> next(int timeoutMs = 60000) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Looks for a console command at or after m_taken; other messages in between are stepped over
    // by the scan below, not returned.
    auto found = [this] {
      for (std::size_t i = m_taken; i < m_seen.size(); ++i)
        if (m_seen[i].message == WM_CONSOLE_COMMAND) return true;
      return false;
    };
    if (!m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), found)) return std::nullopt;
    while (m_seen[m_taken].message != WM_CONSOLE_COMMAND) ++m_taken;
    return m_seen[m_taken++];
  }

  std::vector<ReportSeen> all() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_seen;
  }

  // Runs on the window's thread as each message is handled.
  std::function<void(const ReportSeen&)> onMessage;

 private:
  HWND m_hwnd = nullptr;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<ReportSeen> m_seen;
  // Index of the first message next() has not yet passed.
  std::size_t m_taken = 0;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The messages of a user log (UTF-16LE, "[date, time]:\t<message>\r\n").
inline std::vector<std::u16string> LogMessages(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::u16string text;
  // Starts after the file's first two bytes and joins each pair low byte first; an odd trailing
  // byte is dropped.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    const std::size_t tab = line.find(u'\t');
    // Keeps the text after the first tab, dropping the date and time; a line with no tab is kept
    // whole.
    lines.push_back(tab == std::u16string::npos ? line : line.substr(tab + 1));
    start = end + 2;
  }
  return lines;
}

inline std::string Narrow(const std::u16string& text) { return text::Utf16ToUtf8(text); }

class BoxWorkerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_programFolder = m_machine.folder() + "/program";
    std::filesystem::create_directories(m_programFolder);
    // programLog() reads UserLogfile.log from this program folder.
    module::SetFileNameForTests((m_programFolder + "/Lockvane4").c_str());
    m_cFolder = m_machine.folder() + "/c";
    std::filesystem::create_directories(m_cFolder + "/$QMLV");
    // Drive C maps onto m_cFolder, so C:\$QMLV paths resolve inside the temp machine.
    addDrive('C', m_cFolder, "\\Device\\HarddiskVolume1");
    g_userHive = nullptr;
    // Not 5, so OpenDriveThread takes openDelayMs rather than openDelayOldMs; both are zero here.
    g_osMajorVersion = 6;
    // Settle, retry and open waits all return at once.
    boxjobs::SetBoxWorkerDelays(boxjobs::BoxWorkerDelays{0, 0, 0, 0});
    boxjobs::SetBoxJobFreeObserver([this](const BoxJob* job) {
      std::lock_guard<std::mutex> guard(m_freeLock);
      ++m_freeCount;
      // Counts every nonzero byte, so any count above zero means some job reached its free without
      // being wiped.
      const BYTE* bytes = reinterpret_cast<const BYTE*>(job);
      for (std::size_t i = 0; i < sizeof(BoxJob); ++i)
        if (bytes[i] != 0) m_dirtyFrees++;
    });
    ui::SetMessageBoxPresenter([this](const ui::MessageBoxRequest& r) {
      m_boxes.push_back(r);
      return m_boxAnswer;
    });
    prompter::SetUnmountRetryPresenter([this](const prompter::UnmountRetryQuestion& q) {
      std::lock_guard<std::mutex> guard(m_freeLock);
      m_questions.push_back(q.letter);
      const std::size_t i = m_questions.size() - 1;
      // Questions are answered in order from m_retryAnswers; every question past its end gets
      // {IDOK, 0}.
      return i < m_retryAnswers.size() ? m_retryAnswers[i] : prompter::UnmountRetryAnswer{IDOK, 0};
    });
  }

  void TearDown() override {
    prompter::SetUnmountRetryPresenter({});
    ui::SetMessageBoxPresenter({});
    boxjobs::SetBoxJobFreeObserver({});
    boxjobs::SetBoxWorkerDelays(boxjobs::BoxWorkerDelays{});
    boxjobs::SetBoxDriverCalls(boxjobs::DefaultBoxDriverCalls());
    module::SetFileNameForTests(nullptr);
  }

  void addDrive(char letter, const std::string& folder, const std::string& target) {
    drives::DriveRecord d;
    d.letter = letter;
    d.target = target;
    d.type = DRIVE_FIXED;
    d.fileSystem = "NTFS";
    d.sparse = true;
    d.hostFolder = folder;
    ASSERT_TRUE(drives::PutDrive(d));
  }

  // A job whose container sits in C:\$QMLV under `name`.
  BoxJob* job(int code, int kind, const std::u16string& name = u"BOX") {
    BoxJob* j = NewBoxJob();
    const std::u16string path = u"C:\\$QMLV\\" + name + u".vd";
    text::U16CopyToField(j->containerPath, 516, path);
    for (int i = 0; i < 32; ++i) j->key[i] = static_cast<BYTE>(0xA0 + i);
    text::U16CopyToField(j->volumeLabel, 33, u"Safetybox(C)");
    text::U16CopyToField(j->fileSystem, 33, u"NTFS");
    j->code = code;
    j->kind = kind;
    return j;
  }

  // Creates C:\$QMLV\<name> holding a single byte.
  void makeContainerFile(const std::string& name = "BOX.vd") { std::ofstream(m_cFolder + "/$QMLV/" + name) << "c"; }

  std::vector<std::u16string> programLog() { return LogMessages(m_programFolder + "/UserLogfile.log"); }
  std::vector<std::u16string> boxLog() { return LogMessages(m_cFolder + "/$QMLV/UserLogfile.log"); }

  // As many frees as jobs (a second free of one job is AddressSanitizer's
  // to catch), each wiped before it went.
  void expectJobsFreedOnceAndWiped(std::size_t jobs) {
    std::lock_guard<std::mutex> guard(m_freeLock);
    EXPECT_EQ(m_freeCount, jobs);
    EXPECT_EQ(m_dirtyFrees, 0u) << "a job was freed before it was wiped";
  }

  testing::TempMachine m_machine;
  std::string m_programFolder;
  std::string m_cFolder;
  std::mutex m_freeLock;
  std::size_t m_freeCount = 0;
  std::size_t m_dirtyFrees = 0;
  std::vector<ui::MessageBoxRequest> m_boxes;
  // Every message box gets this answer.
  int m_boxAnswer = IDYES;
  std::vector<char> m_questions;
  std::vector<prompter::UnmountRetryAnswer> m_retryAnswers;
};

}  // namespace lockvane::test
