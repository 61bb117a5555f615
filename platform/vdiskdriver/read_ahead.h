#pragma once
// ntfs-3g reads a file through one piece at a time, and each piece is read
// from the container and deciphered before ntfs-3g can answer with it. A
// reader going through a file sequentially has the next pieces fetched on a
// thread of its own meanwhile, so the piece ntfs-3g asks for next is ready to
// be copied out: the container's read and the cipher come off the path of
// each request.
//
// Nothing fetched ahead outlives a write over it: a write tells what it
// changed once its bytes are in the container, and whatever was read of
// those bytes before, or while they were written, is dropped.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lockvane::vdiskdriver {

class ReadAhead {
 public:
  // Reads `length` bytes at `offset` into `out`, as the reader would have
  // them; run on the read-ahead's own thread.
  using Fetch = std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t length)>;

  static constexpr std::size_t kDepth = 2;             // pieces fetched ahead of the reader
  static constexpr std::size_t kLargest = 1u << 20;    // longer pieces are not fetched ahead
  static constexpr std::size_t kSmallest = 64u << 10;  // nor are shorter ones: metadata, not files

  // `end`: nothing is fetched from there on.
  ReadAhead(Fetch fetch, std::uint64_t end);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Copies [offset, offset + length) into `out` when it was fetched ahead,
  // waiting for a fetch of it under way; false when the caller must read it
  // itself.
  bool take(std::uint64_t offset, std::uint8_t* out, std::size_t length);

  // [offset, offset + length) was just read: when it follows the last read,
  // the pieces after it are fetched.
  void read(std::uint64_t offset, std::size_t length);

  // [offset, offset + length) of the container was written (or tried to be).
  void changed(std::uint64_t offset, std::size_t length);

  // Stops the thread and wipes what it fetched.
  void stop();

 private:
  enum class State { kEmpty, kQueued, kFetching, kReady };
  struct Piece {
    State state = State::kEmpty;
    bool stale = false;  // written over while being fetched
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;
  };

  void run();
  bool startLocked();
  Piece* queuedLocked();
  void emptyLocked(Piece& piece);

  Fetch m_fetch;
  std::uint64_t m_end;
  std::mutex m_mutex;
  std::condition_variable m_work;  // a piece queued, or stopping
  std::condition_variable m_done;  // a fetch ended
  Piece m_pieces[kDepth];
  std::uint64_t m_nextExpected = UINT64_MAX;  // where the last read ended
  std::atomic<bool> m_queued{false};               // for the thread's watch before it sleeps
  std::atomic<std::uint64_t> m_fetchesEnded{0};   // for a reader's wait on a fetch
  bool m_sleeping = false;
  bool m_stopping = false;
  bool m_broken = false;  // no thread could be started
  std::thread m_thread;
};

}  // namespace lockvane::vdiskdriver
