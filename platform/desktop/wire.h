#pragma once
// The wire form of the calls between the root program and the desktop
// process: little-endian fields, texts as a unit count and UTF-16 units, and
// a reader that refuses any message that is short, long or has bytes left
// over. Calls on an interface travel as "method number + arguments" from one
// table per interface (CallTable): the table gives each method its number
// and its argument types, so a method added to an interface is one line in
// its table and both ends follow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace lockvane::desktop {

// One message at most this long; every text at most this many UTF-16 units;
// every list at most this many entries.
constexpr std::size_t kMaxMessage = 256 * 1024;
constexpr std::size_t kMaxTextUnits = 8192;
constexpr std::size_t kMaxListEntries = 1024;

class Writer {
 public:
  void u8(std::uint8_t value) { m_bytes.push_back(value); }
  void u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value));
    u16(static_cast<std::uint16_t>(value >> 16));
  }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  // Longer texts are cut (never inside a surrogate pair).
  void text(std::u16string_view value);
  const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
  std::vector<std::uint8_t>& bytes() { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  explicit Reader(const std::vector<std::uint8_t>& bytes) : Reader(bytes.data(), bytes.size()) {}

  bool u8(std::uint8_t& value);
  bool u16(std::uint16_t& value);
  bool u32(std::uint32_t& value);
  bool i32(std::int32_t& value);
  bool text(std::u16string& value);
  // The units of a text straight into `out` (at most `capacity` - 1 and a
  // NUL); a longer text fails. For secrets: no copy is left behind.
  bool textInto(char16_t* out, std::size_t capacity, std::size_t& units);
  // A list's entry count, refused above kMaxListEntries.
  bool count(std::uint32_t& value);

  bool ok() const { return m_ok; }
  // Everything read and nothing left over.
  bool finished() const { return m_ok && m_position == m_size; }
  std::size_t remaining() const { return m_size - m_position; }

 private:
  bool take(std::size_t n);
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_position = 0;
  bool m_ok = true;
};

// The codec of each argument type. Other types add a Put/Get pair in their
// own namespace (found by argument-dependent lookup) or here.
inline void Put(Writer& w, bool v) { w.u8(v ? 1 : 0); }
inline bool Get(Reader& r, bool& v) {
  std::uint8_t b = 0;
  if (!r.u8(b) || b > 1) return false;
  v = b == 1;
  return true;
}
inline void Put(Writer& w, int v) { w.i32(v); }
inline bool Get(Reader& r, int& v) {
  std::int32_t x = 0;
  if (!r.i32(x)) return false;
  v = x;
  return true;
}
inline void Put(Writer& w, unsigned v) { w.u32(v); }
inline bool Get(Reader& r, unsigned& v) {
  std::uint32_t x = 0;
  if (!r.u32(x)) return false;
  v = x;
  return true;
}
inline void Put(Writer& w, char16_t v) { w.u16(v); }
inline bool Get(Reader& r, char16_t& v) {
  std::uint16_t x = 0;
  if (!r.u16(x)) return false;
  v = x;
  return true;
}
inline void Put(Writer& w, const std::u16string& v) { w.text(v); }
inline bool Get(Reader& r, std::u16string& v) { return r.text(v); }

template <typename E>
  requires std::is_enum_v<E>
void Put(Writer& w, E v) {
  w.i32(static_cast<std::int32_t>(v));
}
// Enums carry no range of their own: the receiving side checks the value
// where it matters.
template <typename E>
  requires std::is_enum_v<E>
bool Get(Reader& r, E& v) {
  std::int32_t x = 0;
  if (!r.i32(x)) return false;
  v = static_cast<E>(x);
  return true;
}

template <typename T>
void Put(Writer& w, const std::vector<T>& v) {
  w.u32(static_cast<std::uint32_t>(std::min(v.size(), kMaxListEntries)));
  for (std::size_t i = 0; i < v.size() && i < kMaxListEntries; ++i) Put(w, v[i]);
}
template <typename T>
bool Get(Reader& r, std::vector<T>& v) {
  std::uint32_t n = 0;
  if (!r.count(n)) return false;
  v.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    T item{};
    if (!Get(r, item)) return false;
    v.push_back(std::move(item));
  }
  return true;
}

// How an argument is held once read: views become owned texts, references
// their values.
template <typename T>
struct Stored {
  using type = std::remove_cvref_t<T>;
};
template <>
struct Stored<std::u16string_view> {
  using type = std::u16string;
};
template <typename T>
using StoredT = typename Stored<std::remove_cvref_t<T>>::type;

template <typename M>
struct MethodTraits;
template <typename C, typename R, typename... A>
struct MethodTraits<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<StoredT<A>...>;
};

namespace detail {
template <auto A, auto B>
constexpr bool kSameMethod = false;
template <auto A>
constexpr bool kSameMethod<A, A> = true;
}  // namespace detail

// The calls of one interface, numbered by their place in the list.
template <auto... Methods>
struct CallTable {
  static_assert(sizeof...(Methods) > 0 && sizeof...(Methods) < 0xFFFF);
  using Class = typename MethodTraits<std::tuple_element_t<0, std::tuple<decltype(Methods)...>>>::Class;
  static constexpr std::size_t kSize = sizeof...(Methods);

  template <auto M>
  static constexpr std::uint16_t IdOf() {
    constexpr bool hits[] = {detail::kSameMethod<M, Methods>...};
    for (std::size_t i = 0; i < kSize; ++i)
      if (hits[i]) return static_cast<std::uint16_t>(i);
    throw "the method is not in the table";  // compile-time error
  }

  // The arguments of method M, in the message after its number.
  template <auto M, typename... T>
  static void PutCall(Writer& w, const T&... args) {
    constexpr std::uint16_t id = IdOf<M>();
    using Args = typename MethodTraits<decltype(M)>::Args;
    static_assert(sizeof...(T) == std::tuple_size_v<Args>, "wrong number of arguments");
    w.u16(id);
    putArgs<Args>(w, std::index_sequence_for<T...>{}, args...);
  }

  // Reads the method number and its arguments and calls it on `target`;
  // a result goes to `reply` when given. False (nothing called) when the
  // number is unknown or the arguments do not read exactly.
  static bool Dispatch(Class& target, Reader& r, Writer* reply = nullptr) {
    std::uint16_t id = 0;
    if (!r.u16(id) || id >= kSize) return false;
    bool done = false;
    std::size_t index = 0;
    (void)((index++ == id ? (done = invoke<Methods>(target, r, reply), true) : false) || ...);
    return done;
  }

 private:
  template <typename Args, std::size_t... I, typename... T>
  static void putArgs(Writer& w, std::index_sequence<I...>, const T&... args) {
    (Put(w, static_cast<const std::tuple_element_t<I, Args>&>(std::tuple_element_t<I, Args>(args))), ...);
  }

  template <auto M>
  static bool invoke(Class& target, Reader& r, Writer* reply) {
    using Traits = MethodTraits<decltype(M)>;
    typename Traits::Args args{};
    const bool read = std::apply([&r](auto&... a) { return (Get(r, a) && ... && true); }, args);
    if (!read || !r.finished()) return false;
    if constexpr (std::is_void_v<typename Traits::Result>) {
      std::apply([&target](auto&... a) { (target.*M)(a...); }, args);
    } else {
      auto result = std::apply([&target](auto&... a) { return (target.*M)(a...); }, args);
      if (reply != nullptr) Put(*reply, result);
    }
    return true;
  }
};

}  // namespace lockvane::desktop
