/*
 * Allocates and frees box jobs. Freeing cleanses the whole job, then passes the wiped memory to
 * any observer under the lock before deleting it.
 */
#include "core/localbox/box_job.h"

#include <mutex>
#include <new>

#include <openssl/crypto.h>

namespace {

std::mutex g_observerLock;
std::function<void(const BoxJob*)> g_observer;

}  // namespace

BoxJob* NewBoxJob() {
  BoxJob* job = new (std::nothrow) BoxJob;
  // A nothrow new default-initialises the job, so assigning BoxJob{} zeroes every field; a
  // shortage of memory gives null instead of an exception.
  if (job != nullptr) *job = BoxJob{};
  return job;
}

void FreeBoxJob(BoxJob* job) {
  if (job == nullptr) return;
  OPENSSL_cleanse(job, sizeof(*job));
  {
    std::lock_guard<std::mutex> guard(g_observerLock);
    if (g_observer) g_observer(job);
  }
  delete job;
}

namespace lockvane::boxjobs {

void SetBoxJobFreeObserver(std::function<void(const BoxJob*)> observer) {
  std::lock_guard<std::mutex> guard(g_observerLock);
  g_observer = std::move(observer);
}

}  // namespace lockvane::boxjobs
