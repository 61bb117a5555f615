// The GIF walker over small made-up files, and the player's disposals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainapp/controls/gif_frames.h"

namespace lockvane::mainapp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each int is cut to its low byte as it is stored.
void add(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}
// Low byte first, as GIF stores 16-bit fields: 16 becomes 0x10, 0x00.
void add16(Bytes& out, int v) { add(out, {v & 0xFF, (v >> 8) & 0xFF}); }

// A 16 x 8 screen with a two-colour global table.
Bytes header() {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  add16(out, 16);
  add16(out, 8);
  // Packed byte 0x80 sets the global-table flag with size bits 0, giving 2 entries of 3 bytes
  // (black, white); 6 signature bytes, 4 size bytes and these 9 make the 19-byte header.
  add(out, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  return out;
}
void loopExtension(Bytes& out) {
  // Application extension: block size 11 for the identifier, then one 3-byte sub-block and the 0
  // terminator.
  add(out, {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
}
void comment(Bytes& out) { add(out, {0x21, 0xFE, 3, 'a', 'b', 'c', 0}); }
void control(Bytes& out, int disposal, int delay) {
  // Disposal goes in bits 2 to 4 of the packed byte, followed by the delay in hundredths,
  // transparent index 0 and the terminator: 8 bytes in all.
  add(out, {0x21, 0xF9, 4, disposal << 2});
  add16(out, delay);
  add(out, {0, 0});
}
void image(Bytes& out, int left, int top, int width, int height, bool localTable = false) {
  out.push_back(0x2C);
  add16(out, left);
  add16(out, top);
  add16(out, width);
  add16(out, height);
  // 0x80 flags a 2-entry local table, the 6 bytes that follow; after it come LZW code size 2, one
  // 2-byte data sub-block and the terminator, 15 bytes without the table.
  out.push_back(localTable ? 0x80 : 0);
  if (localTable) add(out, {1, 2, 3, 4, 5, 6});
  add(out, {2, 2, 0x4C, 0x01, 0});
}

TEST(GifWalker, LoopAndCommentBlocksAreSkippedAndEachFrameKeepsItsDelayDisposalAndPlace) {
  Bytes gif = header();
  loopExtension(gif);
  control(gif, 2, 10);
  image(gif, 0, 0, 16, 8);
  comment(gif);
  control(gif, 3, 80);
  image(gif, 4, 2, 6, 5, true);
  image(gif, 1, 1, 2, 2);  // no graphic control extension
  gif.push_back(0x3B);

  const GifContent content = ReadGif(gif);
  ASSERT_TRUE(content.ok);
  EXPECT_TRUE(content.isGif);
  EXPECT_EQ(content.width, 16);
  EXPECT_EQ(content.height, 8);
  ASSERT_EQ(content.frameCount, 3);
  ASSERT_EQ(content.frames.size(), 3u);
  EXPECT_EQ(content.frames[0].disposal, 2u);
  EXPECT_EQ(content.frames[0].delay, 10u);
  EXPECT_EQ(content.frames[1].disposal, 3u);
  EXPECT_EQ(content.frames[1].delay, 80u);
  EXPECT_EQ(content.frames[1].left, 4);
  EXPECT_EQ(content.frames[1].top, 2);
  EXPECT_EQ(content.frames[1].width, 6);
  EXPECT_EQ(content.frames[1].height, 5);
  // A frame with no control extension before it gets kNoGifDelay and disposal 0.
  EXPECT_EQ(content.frames[2].delay, kNoGifDelay);
  EXPECT_EQ(content.frames[2].disposal, 0u);

  // A cut frame: the file's 19 header bytes, from the frame's control
  // extension (the comment before it included) through its image, a trailer.
  const Bytes& second = content.frames[1].gif;
  ASSERT_GT(second.size(), 19u);
  // The header is copied unchanged, so each cut frame keeps the screen size and global table; read
  // again, each holds one frame.
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 19), Bytes(gif.begin(), gif.begin() + 19));
  EXPECT_EQ(second[19], 0x21);
  EXPECT_EQ(second[20], 0xF9);
  EXPECT_EQ(second.back(), 0x3B);
  for (const GifFrame& frame : content.frames) EXPECT_EQ(ReadGif(frame.gif).frameCount, 1);
}

TEST(GifWalker, AFileOfOneFrameIsLoadedWholeAndOneWithoutAFrameFails) {
  Bytes one = header();
  control(one, 1, 0);
  image(one, 0, 0, 16, 8);
  one.push_back(0x3B);
  GifContent content = ReadGif(one);
  EXPECT_TRUE(content.ok);
  EXPECT_EQ(content.frameCount, 1);
  // A single frame is not cut: frameCount is 1 and frames stays empty, so the bytes are used
  // whole.
  EXPECT_TRUE(content.frames.empty());

  Bytes none = header();
  loopExtension(none);
  none.push_back(0x3B);
  EXPECT_FALSE(ReadGif(none).ok);
}

TEST(GifWalker, ATruncatedLastFrameIsLeftOutAndTheCompleteOnesPlay) {
  Bytes gif = header();
  for (int i = 0; i < 3; ++i) {
    control(gif, 1, 20);
    image(gif, 0, 0, 16, 8);
  }
  struct Case {
    std::size_t cut;
    int frames;
  };
  // Cut inside the last image's data, inside its descriptor, inside its
  // control extension, and inside the second frame.
  const Case cases[] = {{3, 2}, {12, 2}, {20, 2}, {24, 1}};
  // A frame is 8 control bytes plus 15 image bytes and no trailer is added, so cuts of 3, 12 and
  // 20 stay within the last 23 bytes, while 24 reaches one byte into the second frame's image.
  for (const Case& c : cases) {
    Bytes cut(gif.begin(), gif.end() - static_cast<std::ptrdiff_t>(c.cut));
    const GifContent content = ReadGif(cut);
    EXPECT_TRUE(content.ok) << c.cut;
    EXPECT_EQ(content.frameCount, c.frames) << c.cut;
    // A lone surviving frame is reported like a one-frame file, with no cut frames.
    EXPECT_EQ(content.frames.size(), c.frames >= 2 ? static_cast<std::size_t>(c.frames) : 0u) << c.cut;
  }
}

TEST(GifWalker, MalformedFilesNeitherCrashNorReadPastTheirEnd) {
  const std::vector<Bytes> files = {
      {},
      {'G', 'I', 'F', '8', '9', 'a'},                   // no screen descriptor
      {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0},  // wrong version
  };
  for (const Bytes& f : files) EXPECT_FALSE(ReadGif(f).isGif);

  Bytes table = header();
  // Offset 10 is the screen's packed byte; 0x87 asks for 2^8 entries of 3 bytes.
  table[10] = 0x87;  // a 768-byte global table the file does not hold
  EXPECT_FALSE(ReadGif(table).isGif);

  Bytes unknown = header();
  add(unknown, {0x21, 0x77, 0, 0x3B});  // an extension label nobody knows
  EXPECT_FALSE(ReadGif(unknown).ok);

  Bytes endless = header();
  control(endless, 1, 10);
  // A 4 x 4 image whose data sub-block claims 200 bytes when only 2 follow.
  add(endless, {0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0, 2, 200, 1, 2});  // sub-block longer than the file
  EXPECT_FALSE(ReadGif(endless).ok);
}

TEST(GifWalker, PlainTextFramesCoverTheScreen) {
  Bytes gif = header();
  control(gif, 0, 5);
  // A plain text extension (label 0x01, a 12-byte header, one "hi" sub-block) counts as a frame
  // and takes the whole 16 x 8 screen.
  add(gif, {0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i', 0});
  control(gif, 0, 5);
  image(gif, 0, 0, 4, 4);
  gif.push_back(0x3B);
  const GifContent content = ReadGif(gif);
  ASSERT_EQ(content.frames.size(), 2u);
  EXPECT_EQ(content.frames[0].width, 16);
  EXPECT_EQ(content.frames[0].height, 8);
}

TEST(GifWalker, NotAGifIsHandedWholeToThePictureLoader) {
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0, 0, 0};
  const GifContent content = ReadGif(png);
  EXPECT_TRUE(content.ok);
  EXPECT_FALSE(content.isGif);
}

TEST(GifFrameWait, ShortAndMissingDelaysGiveATenthOfASecondAndLongOnesAreCappedAtAMinute) {
  // Delays are in hundredths: under 5 they give 100 ms, otherwise ten times the delay, and 65535
  // (655350 ms) is capped at 60000.
  EXPECT_EQ(GifFrameWaitMs(0), 100u);
  EXPECT_EQ(GifFrameWaitMs(4), 100u);
  EXPECT_EQ(GifFrameWaitMs(5), 50u);
  EXPECT_EQ(GifFrameWaitMs(200), 2000u);
  EXPECT_EQ(GifFrameWaitMs(65535), 60000u);
  EXPECT_EQ(GifFrameWaitMs(kNoGifDelay), 100u);
}

// A canvas of one character per pixel: '.' background, a frame's digit.
class TextCanvas final : public GifCanvas {
 public:
  // Pixel (x, y) is character y * width + x, and a frame paints its index as a digit, so frames 0
  // to 9 can be told apart.
  TextCanvas(int width, int height, std::vector<GifFrameInfo> frames)
      : pixels(static_cast<std::size_t>(width * height), '.'), m_width(width), m_frames(std::move(frames)) {}
  void Fill(int left, int top, int width, int height) override { paint(left, top, width, height, '.'); }
  void Save(int left, int top, int width, int height) override {
    // The rectangle is ignored and the whole strip is kept, which Restore puts back.
    m_saved = pixels;
    (void)left, (void)top, (void)width, (void)height;
  }
  void Restore() override { pixels = m_saved; }
  bool Draw(std::size_t frame) override {
    const GifFrameInfo& f = m_frames[frame];
    paint(f.left, f.top, f.width, f.height, static_cast<char>('0' + frame));
    return true;
  }
  void Invalidate() override { ++invalidated; }

  std::string pixels;
  int invalidated = 0;

 private:
  void paint(int left, int top, int width, int height, char c) {
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) pixels[static_cast<std::size_t>(y * m_width + x)] = c;
  }
  int m_width;
  std::string m_saved;
  std::vector<GifFrameInfo> m_frames;
};

TEST(GifPlayer, DisposalTwoClearsTheFrameDisposalThreeRestoresAndTheLoopStartsOnAClearCanvas) {
  // A 4 x 1 strip: frame 0 fills it (kept), frame 1 covers pixel 1 then is
  // cleared (2), frame 2 covers pixel 2 then is undone (3).
  std::vector<GifFrameInfo> frames = {
      {4, 1, 0, 0, 0, 1, true},
      {1, 1, 1, 0, 20, 2, true},
      {1, 1, 2, 0, 200, 3, true},
  };
  TextCanvas canvas(4, 1, frames);
  // Fields are width, height, left, top, delay, disposal and whether the frame decoded; each Step
  // draws the next frame and returns its wait, here 100, 200 and 2000 ms for delays 0, 20 and 200.
  GifPlayer player(frames, 4, 1);
  EXPECT_EQ(player.Step(canvas), 100u);
  EXPECT_EQ(canvas.pixels, "0000");
  EXPECT_EQ(player.Step(canvas), 200u);
  EXPECT_EQ(canvas.pixels, "0100");
  EXPECT_EQ(player.Step(canvas), 2000u);
  EXPECT_EQ(canvas.pixels, "0.20");  // frame 1 disposed (2), frame 2 drawn
  // This step wraps: frame 2's disposal 3 puts back the strip as it was before frame 2, then frame
  // 0 is drawn again.
  player.Step(canvas);
  EXPECT_EQ(player.Current(), 0u);
  EXPECT_EQ(canvas.pixels, "0000");  // frame 2 undone, cleared, frame 0 again
  // One Invalidate for each of the four steps.
  EXPECT_EQ(canvas.invalidated, 4);
}

TEST(GifPlayer, FramesThatCouldNotBeDecodedArePassedOver) {
  std::vector<GifFrameInfo> frames = {
      {1, 1, 0, 0, 10, 1, true},
      {1, 1, 1, 0, 10, 1, false},
      {1, 1, 2, 0, 10, 1, true},
  };
  TextCanvas canvas(3, 1, frames);
  GifPlayer player(frames, 3, 1);
  // The second step passes over frame 1, which did not decode, and draws frame 2, so pixel 1 keeps
  // the background.
  player.Step(canvas);
  player.Step(canvas);
  EXPECT_EQ(player.Current(), 2u);
  EXPECT_EQ(canvas.pixels, "0.2");
}

}  // namespace
}  // namespace lockvane::mainapp
