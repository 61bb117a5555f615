#include "disklib/boot_code.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace lockvane::disklib {
namespace {

// Prints a message through the BIOS and halts. The keys are data disks: no
// one boots from them, so the program only has to say so.
std::vector<BYTE> messageProgram(WORD loadAddress, std::string_view message, std::size_t size) {
  constexpr BYTE kCodeLength = 0x1F;
  const WORD text = static_cast<WORD>(loadAddress + kCodeLength);
  const BYTE program[kCodeLength] = {
      0xFA,                                                  // cli
      0x31, 0xC0,                                            // xor ax, ax
      0x8E, 0xD0,                                            // mov ss, ax
      0xBC, 0x00, 0x7C,                                      // mov sp, 0x7C00
      0x8E, 0xD8,                                            // mov ds, ax
      0xFB,                                                  // sti
      0xBE, static_cast<BYTE>(text), static_cast<BYTE>(text >> 8),  // mov si, text
      0xAC,                                                  // next: lodsb
      0x84, 0xC0,                                            // test al, al
      0x74, 0x09,                                            // jz halt
      0xB4, 0x0E,                                            // mov ah, 0x0E
      0xBB, 0x07, 0x00,                                      // mov bx, 7
      0xCD, 0x10,                                            // int 0x10
      0xEB, 0xF2,                                            // jmp next
      0xF4,                                                  // halt: hlt
      0xEB, 0xFD,                                            // jmp halt
  };
  // Zero-filled to its size: the text's NUL and the padding come with it.
  std::vector<BYTE> code(size, 0);
  std::copy_n(std::begin(program), std::min<std::size_t>(size, kCodeLength), code.begin());
  const std::size_t room = size > kCodeLength ? size - kCodeLength - 1 : 0;
  std::copy_n(message.begin(), std::min(message.size(), room), code.begin() + kCodeLength);
  return code;
}

}  // namespace

std::vector<BYTE> MbrBootProgram() { return messageProgram(0x7C00, "No operating system on this disk\r\n", 379); }

std::vector<BYTE> Fat32BootProgram() {
  return messageProgram(0x7C00 + 90, "Non-system disk\r\nRemove the disk and restart\r\n", 420);
}

}  // namespace lockvane::disklib
