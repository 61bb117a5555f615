// The notification service as a session shows it: none without a session
// bus, none on a bus where nobody owns the name, and one while a program
// owns it (a stand-in on a session bus of the test's own).
#include "platform/notifyarea/notification_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/shell.h"
#include "testsupport/temp_folder.h"

namespace lockvane::notifyarea {
namespace {

// Runs the calling thread's GLib main context until `done` or five seconds.
bool IterateUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(NotificationService, NoneWithoutASessionBus) {
  testing::TempFolder runtime("lv-runtime");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", runtime.folder().c_str(), 1);
  EXPECT_FALSE(NotificationServicePresent());
  NotificationServiceWatcher watcher([](bool) {});
  EXPECT_FALSE(watcher.Present());
}

TEST(NotificationService, PresentWhileAProgramOwnsTheName) {
  ASSERT_EQ(std::system("command -v dbus-daemon >/dev/null"), 0) << "dbus-daemon is missing (scripts/install-deps.sh)";
  std::istringstream started(
      testing::ShellOutput("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null"));
  std::string address, pid;
  std::getline(started, address);
  std::getline(started, pid);
  ASSERT_FALSE(address.empty());
  struct Daemon {
    pid_t pid;
    ~Daemon() {
      if (pid > 0) ::kill(pid, SIGTERM);
    }
  } daemon{static_cast<pid_t>(std::atoi(pid.c_str()))};
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  std::vector<bool> changes;
  NotificationServiceWatcher watcher([&](bool present) { changes.push_back(present); });
  EXPECT_FALSE(watcher.Present());
  EXPECT_FALSE(NotificationServicePresent());

  // The stand-in: a connection of its own that takes the name.
  GDBusConnection* service = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      service, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  EXPECT_TRUE(NotificationServicePresent());
  EXPECT_TRUE(IterateUntil([&] { return watcher.Present(); }));

  // It goes: the watcher hears it.
  g_dbus_connection_close_sync(service, nullptr, nullptr);
  g_object_unref(service);
  EXPECT_TRUE(IterateUntil([&] { return !watcher.Present(); }));
  EXPECT_FALSE(NotificationServicePresent());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace lockvane::notifyarea
