/*
 * Builds the two messages whose bytes need care, and the codecs for the interfaces' own argument
 * types. EncodeSecret and EncodePicture reserve their full size before writing, so the buffer is
 * filled in place. EncodePicture writes the layout that WindowCalls decodes for SetPicture, with
 * the picture as a length-prefixed run of bytes. Each Put writes its fields in a fixed order and
 * the matching Get reads them back in the same order, stopping at the first field that fails, so
 * each pair must change together.
 */
#include "mainapp/desktop/desktop_protocol.h"

#include <algorithm>

namespace lockvane::mainapp {

std::vector<std::uint8_t> EncodeSecret(unsigned session, int id, std::u16string_view text) {
  desktop::Writer w;
  // The reserve allows 16 bytes for the channel, session, id and text framing, plus two bytes per
  // UTF-16 unit of text.
  w.bytes().reserve(16 + 2 * text.size());  // one buffer: nothing left behind by growing
  w.u8(static_cast<std::uint8_t>(Channel::Secret));
  w.u32(session);
  w.i32(id);
  w.text(text);
  return std::move(w.bytes());
}

std::vector<std::uint8_t> EncodePicture(unsigned session, int id, const std::uint8_t* bmp, std::size_t size, int width,
                                        int height) {
  // A larger picture is cut to kMaxPictureBytes (196,608). This is the same limit that
  // Get(PictureFile) enforces when it reads.
  const std::size_t n = std::min(size, kMaxPictureBytes);
  desktop::Writer w;
  w.bytes().reserve(32 + n);
  w.u8(static_cast<std::uint8_t>(Channel::WindowCall));
  w.u32(session);
  // Next come the table's method number and then SetPicture's arguments in order. The byte count
  // comes before the bytes, as Get(PictureFile) expects.
  w.u16(WindowCalls::IdOf<&DesktopWindow::SetPicture>());
  w.i32(id);
  w.u32(static_cast<std::uint32_t>(n));
  w.bytes().insert(w.bytes().end(), bmp, bmp + n);
  w.i32(width);
  w.i32(height);
  return std::move(w.bytes());
}

void Put(desktop::Writer& w, const PictureFile& v) {
  const std::size_t n = std::min(v.bytes.size(), kMaxPictureBytes);
  w.u32(static_cast<std::uint32_t>(n));
  w.bytes().insert(w.bytes().end(), v.bytes.begin(), v.bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

bool Get(desktop::Reader& r, PictureFile& v) {
  std::uint32_t n = 0;
  // The count is checked against the cap and against what the message still holds before any
  // resize, so a bad length cannot cause a large allocation.
  if (!r.u32(n) || n > kMaxPictureBytes || n > r.remaining()) return false;
  v.bytes.resize(n);
  for (std::uint8_t& b : v.bytes)
    if (!r.u8(b)) return false;
  return true;
}

void Put(desktop::Writer& w, const StaticLook& v) {
  w.u32(v.colour);
  Put(w, v.hasColour);
  Put(w, v.pointSize);
  Put(w, v.italic);
  Put(w, v.underline);
  Put(w, v.link);
  w.text(v.face);
}

// Fields are read in the order Put writes them. The && chain stops at the first failure and leaves
// the later fields as they were.
bool Get(desktop::Reader& r, StaticLook& v) {
  return r.u32(v.colour) && Get(r, v.hasColour) && Get(r, v.pointSize) && Get(r, v.italic) &&
         Get(r, v.underline) && Get(r, v.link) && r.text(v.face);
}

void Put(desktop::Writer& w, const ButtonLook& v) {
  Put(w, v.border);
  Put(w, v.hoverBackShade);
  Put(w, v.transparent);
}

bool Get(desktop::Reader& r, ButtonLook& v) {
  return Get(r, v.border) && Get(r, v.hoverBackShade) && Get(r, v.transparent);
}

}  // namespace lockvane::mainapp

namespace lockvane::mfc {

void Put(desktop::Writer& w, const ScreenRect& v) {
  w.i32(v.left);
  w.i32(v.top);
  w.i32(v.right);
  w.i32(v.bottom);
}

bool Get(desktop::Reader& r, ScreenRect& v) {
  return r.i32(v.left) && r.i32(v.top) && r.i32(v.right) && r.i32(v.bottom);
}

}  // namespace lockvane::mfc

namespace lockvane::shell {

void Put(desktop::Writer& w, const ListItem& v) {
  w.text(v.text);
  w.i32(v.itemIndex);
  w.i32(v.imageIndex);
}

bool Get(desktop::Reader& r, ListItem& v) { return r.text(v.text) && Get(r, v.itemIndex) && Get(r, v.imageIndex); }

void Put(desktop::Writer& w, const TrayIconState& v) {
  w.i32(v.icon);
  w.text(v.tooltip);
  w.text(v.balloonTitle);
  w.text(v.balloon);
  Put(w, v.hidden);
}

bool Get(desktop::Reader& r, TrayIconState& v) {
  return Get(r, v.icon) && r.text(v.tooltip) && r.text(v.balloonTitle) && r.text(v.balloon) && Get(r, v.hidden);
}

void Put(desktop::Writer& w, const TrayMenuItem& v) {
  w.i32(v.command);
  w.text(v.text);
  Put(w, v.enabled);
}

bool Get(desktop::Reader& r, TrayMenuItem& v) { return Get(r, v.command) && r.text(v.text) && Get(r, v.enabled); }

void Put(desktop::Writer& w, const TrayMenu& v) {
  Put(w, v.items);
  w.text(v.unmountTitle);
  Put(w, v.unmount);
}

bool Get(desktop::Reader& r, TrayMenu& v) { return Get(r, v.items) && r.text(v.unmountTitle) && Get(r, v.unmount); }

}  // namespace lockvane::shell
