#include "platform/mfc/dialog_template.h"

#include <map>
#include <mutex>

namespace lockvane::mfc {
namespace {

std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}

// Nodes of a std::map keep their address, so pointers handed out stay valid
// until the same number is registered again.
std::map<int, DialogTemplate>& registry() {
  static std::map<int, DialogTemplate> templates;
  return templates;
}

}  // namespace

void RegisterDialogTemplate(DialogTemplate dialogTemplate) {
  std::lock_guard<std::mutex> guard(registryLock());
  const int id = dialogTemplate.id;
  registry()[id] = std::move(dialogTemplate);
}

const DialogTemplate* FindDialogTemplate(int id) {
  std::lock_guard<std::mutex> guard(registryLock());
  auto it = registry().find(id);
  return it == registry().end() ? nullptr : &it->second;
}

const ControlTemplate* FindControl(const DialogTemplate& dialogTemplate, int controlId) {
  for (const ControlTemplate& control : dialogTemplate.controls) {
    if (control.id == controlId) return &control;
  }
  return nullptr;
}

}  // namespace lockvane::mfc
