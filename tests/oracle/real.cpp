#include "real.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace oracle {

namespace {
// Mantissas further apart than this many binary digits do not touch each other.
constexpr std::int64_t kNegligibleShift = LDBL_MANT_DIG + 2;
}  // namespace

Real::Real(long double v) : mant_(v), exp_(0) {
  if (!std::isfinite(v)) throw std::domain_error("non-finite number");
  normalize();
}

void Real::normalize() {
  if (mant_ == 0.0L) {  // also folds -0 into +0
    mant_ = 0.0L;
    exp_ = 0;
    return;
  }
  int e = 0;
  mant_ = std::frexp(mant_, &e);
  exp_ += e;
}

Real Real::operator-() const {
  Real r = *this;
  r.mant_ = -r.mant_;
  return r;
}

Real Real::operator+(const Real& o) const {
  if (isZero()) return o;
  if (o.isZero()) return *this;
  const Real& big = exp_ >= o.exp_ ? *this : o;
  const Real& small = exp_ >= o.exp_ ? o : *this;
  const std::int64_t shift = big.exp_ - small.exp_;
  if (shift > kNegligibleShift) return big;
  return Real(big.mant_ + std::ldexp(small.mant_, static_cast<int>(-shift)), big.exp_);
}

Real Real::operator*(const Real& o) const {
  if (isZero() || o.isZero()) return Real();
  return Real(mant_ * o.mant_, exp_ + o.exp_);
}

Real Real::operator/(const Real& o) const {
  if (o.isZero()) throw std::domain_error("division by zero");
  if (isZero()) return Real();
  return Real(mant_ / o.mant_, exp_ - o.exp_);
}

bool Real::operator<(const Real& o) const { return (*this - o).isNegative(); }

long double Real::log10Abs() const {
  if (isZero()) return -INFINITY;
  return std::log10(std::fabs(mant_)) + static_cast<long double>(exp_) * std::log10(2.0L);
}

long double Real::toLongDouble() const {
  if (exp_ > LDBL_MAX_EXP) return mant_ < 0 ? -INFINITY : INFINITY;
  if (exp_ < LDBL_MIN_EXP - LDBL_MANT_DIG) return 0.0L;
  return std::ldexp(mant_, static_cast<int>(exp_));
}

std::string Real::str(int digits) const {
  char buf[128];
  if (isZero()) return "0";
  if (exp_ < LDBL_MAX_EXP - 2 && exp_ > LDBL_MIN_EXP + 2) {
    std::snprintf(buf, sizeof buf, "%.*Le", digits - 1, toLongDouble());
    return buf;
  }
  // Outside long double's range: split log10 into decade and mantissa.
  const long double lg = log10Abs();
  const long double decade = std::floor(lg);
  long double m = std::pow(10.0L, lg - decade);
  if (isNegative()) m = -m;
  std::snprintf(buf, sizeof buf, "%.*Lfe%+lld", digits - 1, m, static_cast<long long>(decade));
  return buf;
}

long double relativeDifference(const Real& a, const Real& b) {
  if (a.isZero() && b.isZero()) return 0.0L;
  const Real diff = (a - b).abs();
  const Real scale = a.abs() < b.abs() ? b.abs() : a.abs();
  return (diff / scale).toLongDouble();
}

bool agreesWithin(const Real& got, const Real& want, long double tolerance) {
  if (want.isZero() || got.isZero()) return got.isZero() && want.isZero();
  return relativeDifference(got, want) <= tolerance;
}

}  // namespace oracle
