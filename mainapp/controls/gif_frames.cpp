/*
 * Walks a GIF's blocks by offset, working out each block's length from its kind and its sub-block
 * chain and refusing any step that would pass the end of the span. ReadGif counts frames with
 * StepOverFrame, then, for two or more, rewinds and cuts each frame out with ExtractFrame; both go
 * through walkFrame, so they stop at the same block. GifPlayer keeps a current index and a
 * saved-pixels flag between Step calls: it disposes the frame shown, advances, and draws the next
 * on a GifCanvas.
 */
#include "mainapp/controls/gif_frames.h"

#include <algorithm>

namespace lockvane::mainapp {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxChain = 0x7FFFFFFE;
constexpr std::size_t kHeaderSize = 13;

// Bit 0x80 flags a colour table of 2^(n+1) three-byte entries, n being the low three bits: packed
// 0xF7 gives 3 << 8 = 768 bytes.
std::size_t tableLength(std::uint8_t packed) { return (packed & 0x80) != 0 ? 3u << ((packed & 7) + 1) : 0; }

}  // namespace

GifWalker::GifWalker(std::span<const std::uint8_t> data) : m_data(data) {
  // The 6-byte signature and the 7-byte screen descriptor.
  if (data.size() < kHeaderSize) return;
  const bool signature = data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8' &&
                         (data[4] == '7' || data[4] == '9') && data[5] == 'a';
  if (!signature) return;
  m_colourTable = tableLength(data[10]);
  // A global table cut short rejects the file; the length is reset so ColourTableLength stays 0
  // for it.
  if (data.size() < kHeaderSize + m_colourTable) {
    m_colourTable = 0;
    return;
  }
  m_gif = true;
  m_width = u16(6);
  m_height = u16(8);
  Rewind();
}

std::uint16_t GifWalker::u16(std::size_t at) const {
  // Little-endian; 0 when either byte lies outside the data, so the caller never reads past the
  // end: bytes 0x40 0x01 give 320.
  return at + 1 < m_data.size() ? static_cast<std::uint16_t>(m_data[at] | (m_data[at + 1] << 8)) : 0;
}

GifBlockKind GifWalker::BlockKindAt() const {
  if (m_offset >= m_data.size()) return GifBlockKind::OtherBlock;
  const std::uint8_t first = m_data[m_offset];
  if (first == 0x2C) return GifBlockKind::ImageDescriptor;
  if (first == 0x3B) return GifBlockKind::Trailer;
  // 0x21 opens an extension, and its label is the next byte.
  if (first != 0x21 || m_offset + 1 >= m_data.size()) return GifBlockKind::OtherBlock;
  switch (m_data[m_offset + 1]) {
    case 0xFF: return GifBlockKind::ApplicationExtension;
    case 0xFE: return GifBlockKind::CommentExtension;
    case 0xF9: return GifBlockKind::GraphicControlExtension;
    case 0x01: return GifBlockKind::PlainTextExtension;
    default: return GifBlockKind::OtherBlock;
  }
}

// Sum of (n + 1) over the sub-blocks from `start` and the terminator's 1;
// 0 when the chain leaves the data or grows too long.
std::size_t GifWalker::chainLength(std::size_t start) const {
  // Example: sub-blocks 3,a,b,c then 0 sum to 4 + 1 = 5.
  std::size_t sum = 0;
  std::size_t at = start;
  while (true) {
    if (at >= m_data.size()) return 0;
    const std::size_t n = m_data[at];
    if (n == 0) return sum + 1;
    sum += n + 1;
    // The cap keeps the later sums head + chain and offset + length from overflowing size_t.
    if (sum > kMaxChain) return 0;
    at += n + 1;
  }
}

std::size_t GifWalker::BlockLengthAt() const {
  auto withChain = [this](std::size_t head) -> std::size_t {
    const std::size_t chain = chainLength(m_offset + head);
    return chain == 0 ? 0 : head + chain;
  };
  switch (BlockKindAt()) {
    // Heads before the chain: 0x21 0xFF, a size byte and 11 bytes make 14; a comment has only its
    // 2 introducer bytes; plain text has 2 + 1 + 12 = 15.
    case GifBlockKind::ApplicationExtension: return withChain(14);
    case GifBlockKind::CommentExtension: return withChain(2);
    // 0x21 0xF9, the size byte 4, four data bytes and the terminator; StepOverBlock checks these 8
    // bytes exist.
    case GifBlockKind::GraphicControlExtension: return 8;
    case GifBlockKind::PlainTextExtension: return withChain(15);
    case GifBlockKind::ImageDescriptor: {
      // The packed byte at +9 must exist; the descriptor's 10 bytes plus the code-size byte make
      // 11, then any local table.
      if (m_offset + 9 >= m_data.size()) return 0;
      return withChain(11 + tableLength(m_data[m_offset + 9]));
    }
    case GifBlockKind::Trailer: return 1;
    default: return 0;
  }
}

bool GifWalker::StepOverBlock() {
  if (m_data.empty()) return false;
  const std::size_t length = BlockLengthAt();
  // The subtraction is tested only after length <= size, so it cannot wrap, and m_offset + length
  // is never formed.
  if (length == 0 || length > m_data.size() || m_offset > m_data.size() - length) return false;
  m_offset += length;
  return true;
}

bool GifWalker::walkFrame(std::size_t* start, std::size_t* control, std::size_t* graphic) {
  if (!m_gif) return false;
  GifBlockKind kind = BlockKindAt();
  // Leading application and comment extensions are stepped over and left out of the frame, since
  // start is taken after them.
  while (kind == GifBlockKind::ApplicationExtension || kind == GifBlockKind::CommentExtension) {
    if (!StepOverBlock()) return false;
    kind = BlockKindAt();
  }
  if (kind == GifBlockKind::Trailer || kind == GifBlockKind::OtherBlock) return false;
  if (BlockLengthAt() == 0) return false;
  *start = m_offset;
  *control = kNone;
  // A graphic control extension binds to the next graphic block; only the first one's offset is
  // kept, and any extensions that follow it stay inside the frame's bytes.
  if (kind == GifBlockKind::GraphicControlExtension) {
    *control = m_offset;
    if (!StepOverBlock()) return false;
    kind = BlockKindAt();
    while (kind == GifBlockKind::ApplicationExtension || kind == GifBlockKind::CommentExtension ||
           kind == GifBlockKind::GraphicControlExtension) {
      if (!StepOverBlock()) return false;
      kind = BlockKindAt();
    }
    if (kind != GifBlockKind::ImageDescriptor && kind != GifBlockKind::PlainTextExtension) return false;
  }
  *graphic = m_offset;
  return StepOverBlock();
}

bool GifWalker::StepOverFrame() {
  std::size_t start = 0, control = 0, graphic = 0;
  return walkFrame(&start, &control, &graphic);
}

std::optional<GifFrame> GifWalker::ExtractFrame() {
  std::size_t start = 0, control = 0, graphic = 0;
  if (!walkFrame(&start, &control, &graphic)) return std::nullopt;
  GifFrame frame;
  if (control != kNone) {
    frame.delay = u16(control + 4);
    // Byte 3 is the packed field, with disposal in bits 2-4 (so 0-7); bytes 4-5 hold the delay.
    frame.disposal = (m_data[control + 3] >> 2) & 7;
  }
  // The graphic block is an image descriptor here, its left, top, width and height at +1, +3, +5,
  // +7.
  if (m_data[graphic] == 0x2C) {
    frame.left = u16(graphic + 1);
    frame.top = u16(graphic + 3);
    frame.width = u16(graphic + 5);
    frame.height = u16(graphic + 7);
  } else {
    // A plain-text frame carries no image rectangle: it covers the screen.
    frame.width = m_width;
    frame.height = m_height;
  }
  const std::size_t header = kHeaderSize + m_colourTable;
  // Header, frame bytes and trailer: a 768-byte table and a 500-byte frame reserve 13 + 768 + 500
  // + 1 = 1282.
  frame.gif.reserve(header + (m_offset - start) + 1);
  frame.gif.insert(frame.gif.end(), m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(header));
  frame.gif.insert(frame.gif.end(), m_data.begin() + static_cast<std::ptrdiff_t>(start),
                   m_data.begin() + static_cast<std::ptrdiff_t>(m_offset));
  frame.gif.push_back(0x3B);
  return frame;
}

GifContent ReadGif(std::span<const std::uint8_t> data) {
  GifContent content;
  GifWalker walker(data);
  if (!walker.IsGif()) {
    // Any non-empty data that is not a GIF is still ok, to be loaded whole; empty data is not ok.
    content.ok = !data.empty();
    return content;
  }
  content.isGif = true;
  content.width = walker.ScreenWidth();
  content.height = walker.ScreenHeight();
  while (walker.StepOverFrame()) ++content.frameCount;
  if (content.frameCount == 0) return content;
  content.ok = true;
  // One frame leaves frames empty: the file is loaded whole, without animation.
  if (content.frameCount == 1) return content;
  walker.Rewind();
  while (auto frame = walker.ExtractFrame()) content.frames.push_back(std::move(*frame));
  return content;
}

unsigned GifFrameWaitMs(std::uint32_t delay) {
  // Example: delay 7 waits 70 ms, delay 4 or none waits 100 ms, and 9000 is cut to 6000, which is
  // 60000 ms.
  if (delay == kNoGifDelay || delay < 5) return 100;
  return static_cast<unsigned>(std::min<std::uint32_t>(delay, 6000) * 10);
}

GifPlayer::GifPlayer(std::vector<GifFrameInfo> frames, int width, int height)
    : m_frames(std::move(frames)), m_width(width), m_height(height) {}

void GifPlayer::dispose(GifCanvas& canvas) {
  const GifFrameInfo& f = m_frames[m_current];
  if (f.disposal == 2) {
    canvas.Fill(f.left, f.top, f.width, f.height);
  } else if (f.disposal == 3 && m_saved) {
    canvas.Restore();
  }
  m_saved = false;
}

unsigned GifPlayer::Step(GifCanvas& canvas) {
  if (m_frames.empty()) return 0;
  // The first Step draws frame 0 without disposing; the wrap back to frame 0 clears the whole
  // canvas.
  if (m_started) {
    dispose(canvas);
    if (++m_current >= m_frames.size()) {
      m_current = 0;
      canvas.Fill(0, 0, m_width, m_height);
    }
  }
  m_started = true;
  // Frames that could not be decoded are passed over.
  for (std::size_t tries = 0; tries < m_frames.size() && !m_frames[m_current].drawable; ++tries) {
    if (++m_current >= m_frames.size()) {
      m_current = 0;
      canvas.Fill(0, 0, m_width, m_height);
    }
  }
  const GifFrameInfo& f = m_frames[m_current];
  if (!f.drawable) return GifFrameWaitMs(f.delay);
  // The pixels are saved before drawing, so disposal 3 on the next Step can put them back.
  if (f.disposal == 3) {
    canvas.Save(f.left, f.top, f.width, f.height);
    m_saved = true;
  }
  if (canvas.Draw(m_current)) canvas.Invalidate();
  return GifFrameWaitMs(f.delay);
}

}  // namespace lockvane::mainapp
