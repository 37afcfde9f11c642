// Transcendental functions from additions, multiplications and divisions
// only. The system's library picks its code by processor (with or without
// FMA) and may round its last bit differently from one machine to the next;
// these give the same doubles everywhere, so the content's bytes do not
// depend on the machine that builds it. Accurate to a few ulp over the
// ranges the generator uses.
#pragma once

#include <cmath>

namespace factory::xm {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2 split so n * hi is exact
inline constexpr double kLn2Lo = 1.90821492927058770002e-10;
inline constexpr double kLn2 = 0.69314718055994530942;
inline constexpr double kLn10 = 2.30258509299404568402;

inline double exp(double x) {
  if (x < -745) return 0;
  if (x > 709) return HUGE_VAL;
  const double n = std::nearbyint(x / kLn2);
  const double r = (x - n * kLn2Hi) - n * kLn2Lo;  // |r| <= ln2 / 2
  // e^r = (e^(r/16))^16, the small power by its series.
  const double s = r / 16;
  double term = 1, sum = 1;
  for (int k = 1; k < 14; ++k) {
    term = term * s / k;
    sum += term;
  }
  for (int k = 0; k < 4; ++k) sum *= sum;
  return std::ldexp(sum, static_cast<int>(n));
}

inline double log(double x) {
  if (!(x > 0)) return x == 0 ? -HUGE_VAL : NAN;
  int e = 0;
  double m = std::frexp(x, &e);  // [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2;
    --e;
  }
  // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172.
  const double s = (m - 1) / (m + 1), s2 = s * s;
  double term = s, sum = 0;
  for (int k = 1; k < 40; k += 2) {
    sum += term / k;
    term *= s2;
  }
  return 2 * sum + e * kLn2;
}

inline double log10(double x) { return log(x) / kLn10; }
inline double log2(double x) { return log(x) / kLn2; }
inline double pow(double a, double b) { return a == 0 ? 0 : exp(b * log(a)); }

// sin and cos of x reduced to [-pi, pi]; good for |x| up to a few thousand.
inline double reduce(double x) {
  const double two_pi_hi = 6.28318530717958623200, two_pi_lo = 2.44929359829470635445e-16;
  const double k = std::nearbyint(x / two_pi_hi);
  return (x - k * two_pi_hi) - k * two_pi_lo;
}

inline double sin(double x) {
  const double r = reduce(x), r2 = r * r;
  double term = r, sum = 0;
  for (int k = 1; k < 30; k += 2) {
    sum += term;
    term = -term * r2 / ((k + 1) * (k + 2));
  }
  return sum;
}

inline double cos(double x) {
  const double r = reduce(x), r2 = r * r;
  double term = 1, sum = 0;
  for (int k = 0; k < 30; k += 2) {
    sum += term;
    term = -term * r2 / ((k + 1) * (k + 2));
  }
  return sum;
}

inline double tan(double x) { return sin(x) / cos(x); }

}  // namespace factory::xm
