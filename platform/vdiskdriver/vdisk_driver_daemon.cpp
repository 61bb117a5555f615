// lv_vdiskdriverd: the virtual-disk driver of the simulated machine. Serves
// the "\Device\QMVirtualDisk\..." devices on a root-only socket; each
// connection stands for one open handle of a volume.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/drives/drive_table.h"
#include "platform/machine/machine_folder.h"
#include "platform/rootsocket/root_socket.h"
#include "platform/text/utf16.h"
#include "platform/vdiskdriver/control_codes.h"
#include "platform/vdiskdriver/disk_device.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/vdiskdriver/orphan_volumes.h"
#include "platform/win32/errors.h"

namespace {

using namespace lockvane;
using vdiskdriver::DiskDevice;

// A device and its own lock: requests for different devices (boxes on
// different drives, taken down together when the key is pulled) go side by
// side; those for one device one after the other.
struct DeviceSlot {
  std::mutex lock;
  std::unique_ptr<DiskDevice> disk;
};

std::mutex g_mutex;  // the table below; a slot, once made, stays
std::map<std::u16string, std::unique_ptr<DeviceSlot>> g_devices;  // by canonical device name

// The watchers still running: every volume ends with its device, and the
// daemon ends only once their watchers have looked.
std::atomic<int> g_watchers{0};

// Waits on its own thread for a volume's ntfs-3g to end, then tells its
// device, which knows whether that was meant.
void watchVolume(std::u16string device, pid_t ntfs, unsigned volume) {
  const int process = static_cast<int>(syscall(SYS_pidfd_open, ntfs, 0));
  if (process >= 0) {
    pollfd ended{process, POLLIN, 0};
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    close(process);
  }
  DeviceSlot* slot = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_devices.find(device);
    if (it != g_devices.end()) slot = it->second.get();
  }
  if (slot) {
    std::lock_guard<std::mutex> lock(slot->lock);
    if (slot->disk) slot->disk->volumeEnded(ntfs, volume);
  }
  --g_watchers;
}

DeviceSlot& deviceFor(unsigned number, bool cdrom) {
  std::u16string name = std::u16string(kVirtualDiskDevicePrefix) + (cdrom ? u"Cd" : u"") +
                        text::Utf8ToUtf16(std::to_string(number));
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& slot = g_devices[name];
  if (!slot) {
    std::string folder = (machine::Subfolder("vdisk") / ((cdrom ? "Cd" : "") + std::to_string(number))).string();
    slot = std::make_unique<DeviceSlot>();
    slot->disk = std::make_unique<DiskDevice>(name, folder);
    slot->disk->setVolumeWatch([name](pid_t ntfs, unsigned volume) {
      ++g_watchers;
      std::thread(watchVolume, name, ntfs, volume).detach();
    });
  }
  return *slot;
}

DWORD handle(int connection, const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>* output) {
  vdiskdriver::DriverRequest request;
  if (!vdiskdriver::DecodeRequest(bytes.data(), bytes.size(), &request)) return ERROR_INVALID_PARAMETER;
  const DWORD code = request.code;
  const std::size_t capacity = request.outCapacity;
  const std::u16string& device = request.device;
  const std::uint8_t* in = request.in;
  const std::size_t inLength = request.inLength;

  unsigned number = 0;
  bool cdrom = false;
  if (!vdiskdriver::ParseDeviceName(device, &number, &cdrom)) return ERROR_FILE_NOT_FOUND;
  DeviceSlot& slot = deviceFor(number, cdrom);
  std::lock_guard<std::mutex> lock(slot.lock);
  if (!slot.disk) return ERROR_NOT_READY;  // the driver is stopping
  DiskDevice& disk = *slot.disk;
  switch (code) {
    case 0:  // opening the device: it exists
      return ERROR_SUCCESS;
    case IOCTL_FILE_DISK_OPEN_FILE: {
      auto info = vdiskdriver::ParseFileInfo(in, inLength);
      if (!info) return ERROR_INVALID_PARAMETER;
      return disk.open(*info);
    }
    case IOCTL_FILE_DISK_CLOSE_FILE:
      return disk.close();
    case IOCTL_FILE_DISK_QUERY_FILE:
      return disk.query(output, capacity);
    case FSCTL_LOCK_VOLUME:
      return disk.lock(connection);
    case FSCTL_UNLOCK_VOLUME:
      return disk.unlock(connection);
    case FSCTL_DISMOUNT_VOLUME:
      return disk.dismount();
    case FSCTL_GET_VOLUME_BITMAP:
      return disk.volumeBitmap(in, inLength, capacity, output);
    case IOCTL_LOCKVANE_FORMAT_NTFS: {
      std::u16string label(inLength / 2, u'\0');
      for (std::size_t i = 0; i < label.size(); ++i) label[i] = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
      return disk.format(label);
    }
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

void serve(int connection) {
  while (auto request = rootsocket::Receive(connection, vdiskdriver::kMaxDriverMessage)) {
    std::vector<std::uint8_t> output;
    DWORD error = handle(connection, *request, &output);
    std::fill(request->begin(), request->end(), 0);  // may have carried a key
    bool withOutput = error == ERROR_SUCCESS || error == ERROR_MORE_DATA;
    std::vector<std::uint8_t> reply(4 + (withOutput ? output.size() : 0));
    for (int i = 0; i < 4; ++i) reply[i] = static_cast<std::uint8_t>(error >> (8 * i));
    if (withOutput) std::copy(output.begin(), output.end(), reply.begin() + 4);
    if (!rootsocket::Send(connection, reply.data(), reply.size())) break;
  }
  std::vector<DeviceSlot*> slots;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [name, slot] : g_devices) slots.push_back(slot.get());
  }
  for (DeviceSlot* slot : slots) {
    std::lock_guard<std::mutex> lock(slot->lock);
    if (slot->disk) slot->disk->connectionClosed(connection);
  }
  close(connection);
}

// A predecessor killed outright leaves its drive letters pointing at
// devices that no longer hold a disk, its views dead and its volumes' ntfs-3g
// possibly still serving whoever holds a file there. A driver that starts
// has no disk open, so all of that is dead: every handle there fails, the
// mounts go, and the letters are freed once the volumes have ended.
void clearPredecessor() {
  vdiskdriver::EndDriverVolumes(10000);
  for (const auto& drive : drives::ListDrives()) {
    unsigned number = 0;
    bool cdrom = false;
    if (vdiskdriver::ParseDeviceName(text::Utf8ToUtf16(drive.target), &number, &cdrom)) drives::RemoveDrive(drive.letter);
  }
}

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = onSignal;  // no SA_RESTART: accept() returns on a signal
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Only this thread takes the stop signals; the others are created with
  // them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);

  std::string socketPath = vdiskdriver::DriverSocketPath();
  // One driver per machine: a live one answers on the socket.
  if (int other = rootsocket::Connect(socketPath); other >= 0) {
    close(other);
    std::fprintf(stderr, "lv_vdiskdriverd: the driver already runs\n");
    return 1;
  }
  clearPredecessor();
  std::string pidFile = rootsocket::SocketPath("QMVirtualDisk.pid");
  int listener = rootsocket::Listen(socketPath);
  if (listener < 0) {
    std::perror("lv_vdiskdriverd: listen");
    return 1;
  }
  rootsocket::WritePidFile(pidFile);

  while (!g_stop) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!rootsocket::PeerIsRoot(fd)) {  // the driver is SYSTEM's only
      close(fd);
      continue;
    }
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread(serve, fd).detach();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
  }
  close(listener);
  unlink(socketPath.c_str());
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Every disk closed, every volume taken down, each once its request is done.
    for (auto& [name, slot] : g_devices) {
      std::lock_guard<std::mutex> device(slot->lock);
      slot->disk.reset();
    }
  }
  for (int i = 0; i < 500 && g_watchers.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  unlink(pidFile.c_str());
  return 0;
}
