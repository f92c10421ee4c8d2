// A real number as a long double mantissa and a separate binary exponent.
// Partition functions of the real networks reach 10^±700 and products of
// intermediate counts go further, so neither double nor a bare long double
// is safe; long double keeps ~19 digits, enough for 1e-12 comparisons.
#pragma once

#include <cstdint>
#include <string>

namespace oracle {

class Real {
 public:
  Real() = default;
  Real(long double v);  // NOLINT: implicit on purpose, weights convert freely

  static Real zero() { return Real(); }
  static Real one() { return Real(1.0L); }
  // m * 2^e without passing through a long double that could overflow.
  static Real scaled(long double m, std::int64_t e) { return Real(Real(m).mant_, Real(m).exp_ + e); }

  bool isZero() const { return mant_ == 0.0L; }
  bool isNegative() const { return mant_ < 0.0L; }
  // Mantissa in [0.5, 1) in magnitude (0 for zero); value = mant * 2^exp.
  long double mantissa() const { return mant_; }
  std::int64_t exponent() const { return exp_; }

  Real operator-() const;
  Real operator+(const Real& o) const;
  Real operator-(const Real& o) const { return *this + (-o); }
  Real operator*(const Real& o) const;
  Real operator/(const Real& o) const;  // o must not be zero
  Real& operator+=(const Real& o) { return *this = *this + o; }
  Real& operator*=(const Real& o) { return *this = *this * o; }
  Real abs() const { return isNegative() ? -*this : *this; }

  // Ordering by value (not by representation).
  bool operator<(const Real& o) const;
  bool operator==(const Real& o) const { return mant_ == o.mant_ && exp_ == o.exp_; }
  bool operator!=(const Real& o) const { return !(*this == o); }

  // log10 of the magnitude; -inf for zero.
  long double log10Abs() const;
  // Value as long double; overflows to +-inf and underflows to 0 when out of range.
  long double toLongDouble() const;
  // Decimal scientific text with the given significant digits, any magnitude.
  std::string str(int digits = 17) const;

 private:
  Real(long double m, std::int64_t e) : mant_(m), exp_(e) { normalize(); }
  void normalize();

  long double mant_ = 0.0L;
  std::int64_t exp_ = 0;
};

// |a - b| / max(|a|, |b|); 0 when both are zero.
long double relativeDifference(const Real& a, const Real& b);

// Both zero, or within the relative tolerance: a zero is matched only by an
// exact zero, never by a count that merely rounds small.
bool agreesWithin(const Real& got, const Real& want, long double tolerance);

}  // namespace oracle
