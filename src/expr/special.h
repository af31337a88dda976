// Special functions of the language beyond the elementary ones: out of line, so that the evaluators'
// dispatch stays small; every evaluator calls these same functions and gets the same bits.
//
// Domains follow the mathematics on the real line: where a value would be complex, or the function has a
// pole, the result is NaN; where it overflows, ±inf. Orders and parameters are real unless noted.
#pragma once

namespace expr::special {

double erfc(double x);
double erfinv(double x);               // inverse of the error function on (-1, 1); ±inf at ±1
double bessel_j(double n, double x);   // J_n(x); x < 0 only for whole n
double bessel_y(double n, double x);   // Y_n(x), x > 0
double bessel_i(double n, double x);   // I_n(x); x < 0 only for whole n
double bessel_k(double n, double x);   // K_n(x), x > 0
double airy_ai(double x);
double airy_bi(double x);
double airy_ai_prime(double x);
double airy_bi_prime(double x);
double ei(double x);                   // exponential integral Ei(x); -inf at 0
double si(double x);                   // sine integral
double ci(double x);                   // cosine integral, x > 0
double shi(double x);                  // hyperbolic sine integral
double chi(double x);                  // hyperbolic cosine integral, x > 0
double li(double x);                   // logarithmic integral Ei(ln x), x >= 0
double lambert_w(double x);            // principal branch W0, x >= -1/e
double zeta(double s);                 // Riemann zeta
double zeta_derivative(double k, double s); // k-th derivative of zeta at s, k a whole number 0 .. 20
double digamma(double x);
double polygamma(double n, double x);  // n-th derivative of digamma, n a whole number >= 0
double lngamma(double x);              // ln |Γ(x)|
double lower_gamma(double a, double x); // γ(a, x) = ∫_0^x t^(a-1) e^-t dt, a > 0, x >= 0
double upper_gamma(double a, double x); // Γ(a, x) = ∫_x^∞ t^(a-1) e^-t dt, x > 0 (any a), or x = 0 and a > 0
double ellip_k(double m);              // complete elliptic integral of the first kind, parameter m = k² < 1
double ellip_e(double m);              // of the second kind, m <= 1
double ellip_d(double m);              // D(m) = (K(m) - E(m)) / m, m < 1
double fresnel_s(double x);            // ∫_0^x sin(π t² / 2) dt
double fresnel_c(double x);            // ∫_0^x cos(π t² / 2) dt
double sinc_prime(double x);           // derivative of sin(x)/x, accurate near 0

} // namespace expr::special
