#include "platform/notifyarea/notification_service.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace lockvane::notifyarea {
namespace {

constexpr const char* kServiceName = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 1000;

// The session bus, only when the session says where it is (GLib would
// otherwise start one of its own).
GDBusConnection* sessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return nullptr;
    const std::string socket = std::string(runtime) + "/bus";
    if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return nullptr;
  }
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

GVariant* callBus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* replyType) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     kCallTimeoutMs, nullptr, nullptr);
}

bool owned(GDBusConnection* bus) {
  GVariant* reply = callBus(bus, "NameHasOwner", g_variant_new("(s)", kServiceName), "(b)");
  if (reply == nullptr) return false;
  gboolean has = FALSE;
  g_variant_get(reply, "(b)", &has);
  g_variant_unref(reply);
  return has != FALSE;
}

bool activatable(GDBusConnection* bus) {
  GVariant* reply = callBus(bus, "ListActivatableNames", nullptr, "(as)");
  if (reply == nullptr) return false;
  bool found = false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const char* name = nullptr;
  while (g_variant_iter_loop(names, "&s", &name))
    if (std::string(name) == kServiceName) found = true;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

}  // namespace

bool NotificationServicePresent() {
  GDBusConnection* bus = sessionBus();
  if (bus == nullptr) return false;
  const bool present = owned(bus) || activatable(bus);
  g_object_unref(bus);
  return present;
}

struct NotificationServiceWatcher::Watch {
  GDBusConnection* bus = nullptr;
  guint id = 0;
};

NotificationServiceWatcher::NotificationServiceWatcher(std::function<void(bool present)> changed)
    : m_changed(std::move(changed)), m_watch(std::make_unique<Watch>()) {
  m_watch->bus = sessionBus();
  if (m_watch->bus == nullptr) return;
  // One the bus starts on demand is there for good.
  if (activatable(m_watch->bus)) {
    m_present = true;
    return;
  }
  m_present = owned(m_watch->bus);
  auto appeared = [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* watcher = static_cast<NotificationServiceWatcher*>(self);
    if (watcher->m_present) return;
    watcher->m_present = true;
    if (watcher->m_changed) watcher->m_changed(true);
  };
  auto vanished = [](GDBusConnection*, const gchar*, gpointer self) {
    auto* watcher = static_cast<NotificationServiceWatcher*>(self);
    if (!watcher->m_present) return;
    watcher->m_present = false;
    if (watcher->m_changed) watcher->m_changed(false);
  };
  m_watch->id = g_bus_watch_name_on_connection(m_watch->bus, kServiceName, G_BUS_NAME_WATCHER_FLAGS_NONE, appeared,
                                               vanished, this, nullptr);
}

NotificationServiceWatcher::~NotificationServiceWatcher() {
  if (m_watch->id != 0) g_bus_unwatch_name(m_watch->id);
  if (m_watch->bus != nullptr) g_object_unref(m_watch->bus);
}

}  // namespace lockvane::notifyarea
