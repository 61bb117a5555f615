/*
 * Prefetches sequential reads. read records each request, and when one follows the last with a
 * length in range, it queues pieces of that length just after it, up to kDepth lengths and not
 * past m_end. A thread, started at the first queue, fetches the lowest queued piece through
 * m_fetch without holding the lock. take serves a request lying wholly inside a piece, waiting
 * when that piece is being fetched. changed drops overlapping pieces, and stop joins the thread
 * and wipes the buffers. Pieces move Empty, Queued, Fetching, Ready, Empty under m_mutex; m_queued
 * and m_fetchesEnded let waiters spin without it.
 */
#include "platform/vdiskdriver/read_ahead.h"

#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/fuse/request_watch.h"

namespace lockvane::vdiskdriver {

namespace {

// A reader's next request follows the last answer within tens of
// microseconds; waking a sleeping thread for it costs about as much.
constexpr auto kWatch = std::chrono::microseconds(50);

bool overlaps(std::uint64_t a, std::size_t aLength, std::uint64_t b, std::size_t bLength) {
  // The ranges are half-open: (0,4) and (4,4) do not overlap.
  return a < b + bLength && b < a + aLength;
}

}  // namespace

ReadAhead::ReadAhead(Fetch fetch, std::uint64_t end) : m_fetch(std::move(fetch)), m_end(end) {}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::emptyLocked(Piece& piece) {
  piece.state = State::kEmpty;
  // Cleared so that a reused piece does not inherit an old mark.
  piece.stale = false;
}

ReadAhead::Piece* ReadAhead::queuedLocked() {
  Piece* first = nullptr;
  for (Piece& p : m_pieces)
    if (p.state == State::kQueued && (first == nullptr || p.offset < first->offset)) first = &p;
  return first;
}

bool ReadAhead::take(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    Piece* hit = nullptr;
    for (Piece& p : m_pieces)
      if (p.state != State::kEmpty && p.offset <= offset && offset + length <= p.offset + p.length) hit = &p;
    if (hit == nullptr) return false;
    switch (hit->state) {
      case State::kQueued:
        // Not begun: reading it here is sooner than waiting for the thread.
        emptyLocked(*hit);
        return false;
      case State::kFetching: {
        // Nearly done, as a rule; spin rather than sleep and be woken late.
        const std::uint64_t ended = m_fetchesEnded.load(std::memory_order_acquire);
        lock.unlock();
        fuseio::YieldUntil([&] { return m_fetchesEnded.load(std::memory_order_acquire) != ended; }, 4 * kWatch);
        lock.lock();
        // If the spin times out, this falls back to a condition wait.
        m_done.wait(lock, [&] { return m_fetchesEnded.load(std::memory_order_relaxed) != ended; });
        continue;
      }
      case State::kReady:
        // Each piece serves one request, then is freed.
        std::copy_n(hit->bytes.data() + (offset - hit->offset), length, out);
        emptyLocked(*hit);
        return true;
      case State::kEmpty:
        return false;
    }
  }
}

void ReadAhead::read(std::uint64_t offset, std::size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool follows = offset == m_nextExpected;
  // Updated even when not following. For example, read(0,64K) then read(64K,64K) follows and opens
  // a window at 128K.
  m_nextExpected = offset + length;
  if (!follows || length < kSmallest || length > kLargest || m_broken) return;
  const std::uint64_t windowStart = offset + length;
  const std::uint64_t windowEnd = std::min<std::uint64_t>(m_end, windowStart + kDepth * length);
  // What lies outside the pieces to come is of no more use.
  for (Piece& p : m_pieces)
    if ((p.state == State::kQueued || p.state == State::kReady) &&
        (p.offset < windowStart || p.offset + p.length > windowEnd))
      emptyLocked(p);
  bool queued = false;
  for (std::uint64_t at = windowStart; at < windowEnd; at += length) {
    // Where the window meets m_end the last piece is shorter: m_end 150K with length 64K at 128K
    // gives a 22K span.
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(length, windowEnd - at));
    const bool held = std::any_of(std::begin(m_pieces), std::end(m_pieces), [&](const Piece& p) {
      return p.state != State::kEmpty && p.offset == at && p.length == span;
    });
    if (held) continue;
    auto free = std::find_if(std::begin(m_pieces), std::end(m_pieces),
                             [](const Piece& p) { return p.state == State::kEmpty; });
    // With no empty piece left, the rest of the window waits for a later call.
    if (free == std::end(m_pieces)) break;
    free->state = State::kQueued;
    free->offset = at;
    free->length = span;
    queued = true;
  }
  if (!queued) return;
  if (!m_thread.joinable() && !startLocked()) return;
  m_queued.store(true, std::memory_order_release);
  // A spinning thread sees m_queued instead, so only a sleeping one needs waking.
  if (m_sleeping) m_work.notify_one();
}

bool ReadAhead::startLocked() {
  // The thread takes none of the process's signals: ntfs-3g's own thread
  // must see them to stop.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    // kLargest fits any accepted length. If allocation or thread creation fails, read-ahead stays
    // off for good.
    for (Piece& p : m_pieces) p.bytes.resize(kLargest);
    m_thread = std::thread([this] { run(); });
  } catch (const std::exception&) {
    m_broken = true;
    for (Piece& p : m_pieces) emptyLocked(p);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return !m_broken;
}

void ReadAhead::changed(std::uint64_t offset, std::size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Piece& p : m_pieces) {
    if (p.state == State::kEmpty || !overlaps(p.offset, p.length, offset, length)) continue;
    // A piece being fetched cannot be emptied under the thread, so stale makes run discard its
    // result.
    if (p.state == State::kFetching)
      p.stale = true;
    else
      emptyLocked(p);
  }
}

void ReadAhead::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stopping) return;
    Piece* piece = queuedLocked();
    if (piece == nullptr) {
      m_queued.store(false, std::memory_order_relaxed);
      lock.unlock();
      // Spins for kWatch before falling back to the condition wait.
      fuseio::YieldUntil([&] { return m_queued.load(std::memory_order_acquire); }, kWatch);
      lock.lock();
      if (m_stopping) return;
      if ((piece = queuedLocked()) == nullptr) {
        m_sleeping = true;
        m_work.wait(lock, [&] { return m_stopping || queuedLocked() != nullptr; });
        m_sleeping = false;
        continue;
      }
    }
    // Marking it Fetching before unlocking keeps the other calls off the buffer while m_fetch
    // writes into it.
    piece->state = State::kFetching;
    const std::uint64_t offset = piece->offset;
    const std::size_t length = piece->length;
    std::uint8_t* bytes = piece->bytes.data();
    lock.unlock();
    const bool ok = m_fetch(offset, bytes, length);
    lock.lock();
    if (ok && !piece->stale)
      piece->state = State::kReady;
    else
      emptyLocked(*piece);
    // Bumped on failure too, so that take always wakes.
    m_fetchesEnded.fetch_add(1, std::memory_order_release);
    m_done.notify_all();
  }
}

void ReadAhead::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  // The thread checks m_stopping after both its spin and its wait.
  m_work.notify_one();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Piece& p : m_pieces) {
    emptyLocked(p);
    if (!p.bytes.empty()) OPENSSL_cleanse(p.bytes.data(), p.bytes.size());
  }
  // Resetting these lets the next read start a fresh thread, and keeps that read from counting as
  // following.
  m_nextExpected = UINT64_MAX;
  m_stopping = false;
}

}  // namespace lockvane::vdiskdriver
