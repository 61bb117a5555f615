#pragma once
// The animated picture's reading of a GIF (87a and 89a): a walker over its
// blocks that counts the frames and cuts each into a small GIF of its own
// (the file's header, screen descriptor and global colour table, the frame's
// blocks, a trailer) for a picture decoder, and the player that steps the
// frames onto a canvas with their delays and disposals. No window code; the
// file is outside input and every read is bounds-checked.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lockvane::mainapp {

enum class GifBlockKind {
  OtherBlock = 0,
  ApplicationExtension = 1,     // 0x21 0xFF
  CommentExtension = 2,         // 0x21 0xFE
  GraphicControlExtension = 3,  // 0x21 0xF9
  PlainTextExtension = 4,       // 0x21 0x01
  ImageDescriptor = 5,          // 0x2C
  Trailer = 6,                  // 0x3B
};

constexpr std::uint32_t kNoGifDelay = 0xFFFFFFFF;

struct GifFrame {
  std::vector<std::uint8_t> gif;  // a standalone single-image GIF
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::uint32_t delay = kNoGifDelay;  // hundredths of a second
  std::uint32_t disposal = 0;         // 0-7
};

class GifWalker {
 public:
  explicit GifWalker(std::span<const std::uint8_t> data);

  // "GIF" then "87a" or "89a", and a whole screen descriptor and global
  // colour table.
  bool IsGif() const { return m_gif; }
  int ScreenWidth() const { return m_width; }
  int ScreenHeight() const { return m_height; }
  std::size_t ColourTableLength() const { return m_colourTable; }

  // Back to the first block after the global colour table.
  void Rewind() { m_offset = 13 + m_colourTable; }
  std::size_t Offset() const { return m_offset; }

  GifBlockKind BlockKindAt() const;
  // Length of the block at the read offset; 0 when it has none, when its
  // data sub-blocks run past the end or sum above 0x7FFFFFFE.
  std::size_t BlockLengthAt() const;
  bool StepOverBlock();
  // One frame forward (extensions before it, then its image).
  bool StepOverFrame();
  // The same walk, returning the frame as a GIF of its own.
  std::optional<GifFrame> ExtractFrame();

 private:
  std::size_t chainLength(std::size_t start) const;
  std::uint16_t u16(std::size_t at) const;
  // Walks one frame: the frame's first byte and its graphic control
  // extension (npos when none); leaves the offset after the graphic block.
  bool walkFrame(std::size_t* start, std::size_t* control, std::size_t* graphic);

  std::span<const std::uint8_t> m_data;
  bool m_gif = false;
  int m_width = 0;
  int m_height = 0;
  std::size_t m_colourTable = 0;
  std::size_t m_offset = 0;
};

// A whole file read for the animated picture: not a GIF (load it whole), a
// GIF of one frame (load it whole, no animation), or the frames of an
// animation (two or more). Empty frames and !ok for a GIF without a frame.
struct GifContent {
  bool ok = false;
  bool isGif = false;
  int width = 0;
  int height = 0;
  int frameCount = 0;
  std::vector<GifFrame> frames;  // only when frameCount >= 2
};
GifContent ReadGif(std::span<const std::uint8_t> data);

// Milliseconds a frame stays: delay x 10 for delays of 5 and more, else (a
// missing delay too) 100; at most a minute, however large the file says.
unsigned GifFrameWaitMs(std::uint32_t delay);

// Where the player draws; the view implements it over an off-screen bitmap.
class GifCanvas {
 public:
  virtual ~GifCanvas() = default;
  // Fills with the background colour (the whole canvas for a full clear).
  virtual void Fill(int left, int top, int width, int height) = 0;
  // Keeps the pixels under a rectangle, and puts them back.
  virtual void Save(int left, int top, int width, int height) = 0;
  virtual void Restore() = 0;
  // Draws a frame's picture at its place; false when it cannot.
  virtual bool Draw(std::size_t frame) = 0;
  virtual void Invalidate() = 0;
};

struct GifFrameInfo {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::uint32_t delay = kNoGifDelay;
  std::uint32_t disposal = 0;
  bool drawable = true;  // its picture was decoded
};

// The frames played on a main-thread timer: each Step disposes the frame
// before (disposal 2 clears its rectangle, 3 puts back what it covered),
// moves on (after the last frame the canvas is cleared), draws the next and
// returns how long it stays.
class GifPlayer {
 public:
  GifPlayer(std::vector<GifFrameInfo> frames, int width, int height);
  unsigned Step(GifCanvas& canvas);
  std::size_t Current() const { return m_current; }

 private:
  void dispose(GifCanvas& canvas);

  std::vector<GifFrameInfo> m_frames;
  int m_width;
  int m_height;
  std::size_t m_current = 0;
  bool m_started = false;
  bool m_saved = false;
};

}  // namespace lockvane::mainapp
