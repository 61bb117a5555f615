// lv_slow_disk FOLDER BYTES: mounts a fresh ext4 file system over FOLDER on a
// loop device whose backing file it serves through FUSE, says "ready" (or
// "error ...") and then answers its input line by line:
//   delay MS   every flush of the disk takes MS from now on, and a writer
//              syncs a file of its own on it over and over while MS > 0
//   flushes    the flushes that reached the disk so far
//   begun      the flushes begun so far, landed or under way
// At the end of its input (the test's process has ended, whatever way) it
// unmounts everything and ends. See testsupport/slow_disk.h.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/shell.h"
#include "testsupport/temp_folder.h"

namespace {

constexpr const char* kImageName = "/disk.img";

int g_backing = -1;
std::atomic<long> g_delayMs{0};
std::atomic<unsigned> g_begun{0};
std::atomic<unsigned> g_flushes{0};

int getattrOf(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0700;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kImageName) != 0) return -ENOENT;
  struct stat real {};
  if (::fstat(g_backing, &real) != 0) return -errno;
  st->st_mode = S_IFREG | 0600;
  st->st_nlink = 1;
  st->st_size = real.st_size;
  return 0;
}

int openOf(const char* path, fuse_file_info*) { return std::strcmp(path, kImageName) == 0 ? 0 : -ENOENT; }

int readOf(const char*, char* out, size_t size, off_t at, fuse_file_info*) {
  const ssize_t n = ::pread(g_backing, out, size, at);
  return n < 0 ? -errno : static_cast<int>(n);
}

int writeOf(const char*, const char* in, size_t size, off_t at, fuse_file_info*) {
  const ssize_t n = ::pwrite(g_backing, in, size, at);
  return n < 0 ? -errno : static_cast<int>(n);
}

// The slow part. The backing file is a scratch copy: it needs no sync.
int fsyncOf(const char*, int, fuse_file_info*) {
  ++g_begun;
  std::this_thread::sleep_for(std::chrono::milliseconds(g_delayMs.load()));
  ++g_flushes;
  return 0;
}

bool run(const std::string& command, std::string* error) {
  std::string out;
  if (lockvane::testing::RunShell(command + " 2>&1", &out) == 0) return true;
  *error = command + ": " + out;
  for (char& c : *error)
    if (c == '\n') c = ' ';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lv_slow_disk FOLDER BYTES\n");
    return 2;
  }
  const std::string folder = argv[1];
  lockvane::testing::TempFolder store("lv-slow-disk");
  const std::string image = store.folder() + "/store.img";
  const std::string served = store.folder() + "/served";
  std::string error;
  fuse* f = nullptr;
  std::thread server;
  std::string loop;
  bool mounted = false;
  ::mkdir(served.c_str(), 0700);
  g_backing = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (g_backing < 0 || ::ftruncate(g_backing, std::atoll(argv[2])) != 0) error = "no backing file";
  if (error.empty()) run("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 '" + image + "'", &error);
  if (error.empty()) {
    static fuse_operations ops{};
    ops.getattr = getattrOf;
    ops.open = openOf;
    ops.read = readOf;
    ops.write = writeOf;
    ops.fsync = fsyncOf;
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    fuse_opt_add_arg(&args, "lv_slow_disk");
    f = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);
    if (f == nullptr || fuse_mount(f, served.c_str()) != 0) {
      error = "no FUSE mount on " + served;
      if (f != nullptr) fuse_destroy(f);
      f = nullptr;
    } else {
      server = std::thread([f] { fuse_loop_mt(f, 0); });
    }
  }
  if (error.empty()) {
    std::string device;
    if (lockvane::testing::RunShell("losetup --find --show '" + served + kImageName + "' 2>&1", &device) == 0 &&
        device.rfind("/dev/loop", 0) == 0) {
      while (!device.empty() && device.back() == '\n') device.pop_back();
      loop = device;
      mounted = run("mount -t ext4 '" + loop + "' '" + folder + "'", &error);
    } else {
      error = "losetup: " + device;
    }
  }
  std::cout << (error.empty() ? "ready" : "error " + error) << std::endl;

  std::atomic<bool> stopWriter{false};
  std::thread writer;
  auto stopWriting = [&] {
    stopWriter = true;
    if (writer.joinable()) writer.join();
  };
  for (std::string line; error.empty() && std::getline(std::cin, line);) {
    if (line.rfind("delay ", 0) == 0) {
      stopWriting();
      g_delayMs = std::atol(line.c_str() + 6);
      if (g_delayMs > 0) {
        stopWriter = false;
        // Another program's writes, synced as they go: a commit of the
        // journal always waits on a slow flush.
        writer = std::thread([&stopWriter, path = folder + "/.busy-writer"] {
          std::vector<char> chunk(1 << 20, 'w');
          while (!stopWriter) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) return;
            if (::write(fd, chunk.data(), chunk.size()) < 0) stopWriter = true;
            ::fsync(fd);
            ::close(fd);
          }
          ::unlink(path.c_str());
        });
      }
      std::cout << "ok" << std::endl;
    } else if (line == "flushes") {
      std::cout << "ok " << g_flushes.load() << std::endl;
    } else if (line == "begun") {
      std::cout << "ok " << g_begun.load() << std::endl;
    } else {
      std::cout << "error unknown: " << line << std::endl;
    }
  }
  stopWriting();
  g_delayMs = 0;
  if (mounted && ::umount2(folder.c_str(), 0) != 0) ::umount2(folder.c_str(), MNT_DETACH);
  if (!loop.empty()) lockvane::testing::RunShell("losetup -d '" + loop + "' 2>&1");
  if (f != nullptr) {
    fuse_exit(f);
    fuse_unmount(f);
    if (server.joinable()) server.join();
    fuse_destroy(f);
  }
  if (g_backing >= 0) ::close(g_backing);
  return error.empty() ? 0 : 1;
}
