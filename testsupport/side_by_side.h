#pragma once
// A benchmark's own figure beside its reference's, taken in rounds. Which of
// the two runs first alternates, so neither always meets the machine warmer
// or busier, and each is summed up by its median, which one disturbed round
// does not move.
#include <algorithm>
#include <vector>

namespace lockvane::testing {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class SideBySide {
 public:
  // Times one round of each, in seconds; false when either failed (a
  // negative time), and the round then counts for neither.
  template <typename Ours, typename Reference>
  bool round(Ours ours, Reference reference) {
    double a;
    double b;
    if (m_ours.size() % 2 == 0) {
      a = ours();
      b = reference();
    } else {
      b = reference();
      a = ours();
    }
    if (a < 0 || b < 0) return false;
    m_ours.push_back(a);
    m_reference.push_back(b);
    return true;
  }

  double ours() const { return Median(m_ours); }
  double reference() const { return Median(m_reference); }

 private:
  std::vector<double> m_ours;
  std::vector<double> m_reference;
};

}  // namespace lockvane::testing
