/*
 * Computes tail probabilities of Student's t and chi-square from a few shared building blocks, and
 * looks up confidence levels for a normal z. Student's t goes to the incomplete beta when t
 * squared reaches df, and otherwise to a normal approximation through erfc or to a sum of its own.
 * Chi-square uses erfc for many degrees of freedom and gamma series for few. The incomplete beta
 * in turn rests on the log gamma. The series of chi-square and the beta stop once a term falls to
 * about a millionth of the sum, which bounds the precision to expect.
 */
#include "vq/host/Distributions.h"

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoOverPi = 2.0 / Pi;
// ln 2^105: the scale step of the incomplete beta's finite sum, which keeps
// its terms inside the range of a double.
constexpr double ScaleLog = 72.78045396;
// Must match ScaleLog: one rescales a logarithm and the other the term itself, and a single
// counter k covers both.
constexpr double ScaleFactor = 2.465190328815662e-32; // 2^-105

// Cuts toward zero, so comparing x with the result tests for a whole number on either side of
// zero.
double WholePart(double x) {
    return std::trunc(x);
}

// Rational function with coefficients lowest degree first.
template <int N, int M>
double Rational(const double (&top)[N], const double (&bottom)[M], double x) {
    // Horner's rule from the highest degree down: {1, 2, 3} at x = 2 gives 3, then 8, then 17.
    double p = 0.0;
    for (int i = N - 1; i >= 0; --i)
        p = p * x + top[i];
    double q = 0.0;
    for (int i = M - 1; i >= 0; --i)
        q = q * x + bottom[i];
    return p / q;
}

} // namespace

// Must stay in ascending order, as NormalLevel stops at the first entry not exceeded. Entry 94 is
// the familiar 1.9600 for 95 percent.
const double NormalTable[NormalTableSize] = {
    0.0125, 0.0251, 0.0376, 0.0502, 0.0627, 0.0753, 0.0878, 0.1004, 0.1130, 0.1257, 0.1383, 0.1510,
    0.1637, 0.1764, 0.1891, 0.2019, 0.2147, 0.2275, 0.2404, 0.2533, 0.2663, 0.2793, 0.2924, 0.3055,
    0.3186, 0.3319, 0.3451, 0.3585, 0.3719, 0.3853, 0.3989, 0.4125, 0.4261, 0.4399, 0.4538, 0.4677,
    0.4817, 0.4959, 0.5101, 0.5244, 0.5388, 0.5534, 0.5681, 0.5828, 0.5978, 0.6128, 0.6280, 0.6433,
    0.6588, 0.6745, 0.6903, 0.7063, 0.7225, 0.7388, 0.7554, 0.7722, 0.7892, 0.8064, 0.8239, 0.8416,
    0.8596, 0.8779, 0.8965, 0.9154, 0.9346, 0.9542, 0.9741, 0.9945, 1.0152, 1.0364, 1.0581, 1.0803,
    1.1031, 1.1264, 1.1503, 1.1750, 1.2004, 1.2265, 1.2536, 1.2816, 1.3106, 1.3408, 1.3722, 1.4051,
    1.4395, 1.4758, 1.5141, 1.5548, 1.5982, 1.6449, 1.6954, 1.7507, 1.8119, 1.8808, 1.9600, 2.0537,
    2.1701, 2.3263, 2.5758, 3.2905,
};

// A z equal to an entry does not exceed it: 1.96 gives 94 and 2.0 gives 95. Above 3.2905 the
// result is 100, which stands for the 99.9 percent entry. A negative z gives 0, so callers pass
// the absolute value.
int NormalLevel(double z) {
    int level = 0;
    while (level < NormalTableSize && z > NormalTable[level])
        ++level;
    return level;
}

double StudentTProbability(double t, double df) {
    if (!(df >= 1.0))
        return MissingReal;
    const double t2 = t * t;
    // Uses P = I(df / (df + t2)) with parameters df/2 and 1/2. As t2 is at least df, the argument
    // is at most 0.5 and IncompleteBeta need not swap its tails.
    if (t2 >= df)
        return IncompleteBeta(df / (df + t2), df / 2.0, 0.5);
    // G. W. Hill's method (ACM Algorithm 395).
    double y = t2 / df;
    const double b = 1.0 + y;
    const bool whole = df == WholePart(df);
    // With t2 < df from here on, every whole df of 20 or more and every fractional df takes the
    // approximation; whole numbers from 1 to 19 go on to the sums below.
    if (!whole || (df >= 20.0 && t2 < df) || df > 200.0) {
        // Normal approximation.
        if (b - 1.0 != 0.0)
            y = std::log(b);
        const double a = df - 0.5;
        const double g = a * y;
        const double h = 48.0 * a * a;
        const double z =
            std::sqrt(g) *
            (1.0 +
             ((((-0.4 * g - 3.3) * g - 24.0) * g - 85.5) / (0.8 * g * g + 100.0 + h) + g + 3.0) /
                 h);
        if (z >= 18.8125)
            return 0.0;
        // The factor is 1 / sqrt(2); erfc(z / sqrt(2)) already covers both tails, so nothing is
        // doubled.
        return ComplementaryErf(z * 0.7071068);
    }
    if (df < 20.0 && t2 < 4.0) {
        // Exact sum for a whole number of degrees of freedom.
        const double s = std::sqrt(y);
        double a = df == 1.0 ? 0.0 : s;
        // Runs down to n = 3 for odd df and n = 2 for even df, whose closing formulas differ. For
        // df = 2 and t = 1 there is no step: a = 0.7071, b = 1.5 and the result is 1 - 0.7071 /
        // 1.2247 = 0.4226.
        for (double n = df - 2.0; n > 1.0; n -= 2.0)
            a = a * (n - 1.0) / (n * b) + s;
        if (std::fmod(df, 2.0) != 0.0)
            return 1.0 - (a / b + std::atan(s)) * TwoOverPi;
        return 1.0 - a / std::sqrt(b);
    }
    // Tail series; r is the running sum, h its value before the last term.
    double f = 0.0, g = df, h = 1.0, r = 1.0;
    // Here t2 is at least 4 and df at most 19, so b is at least 1.21 and g shrinks at every step
    // until adding it no longer changes r.
    for (;;) {
        f += 2.0;
        g = g * (f - 1.0) / (f * b);
        r = h + g / (f + df);
        if (r == h)
            break;
        h = r;
    }
    // Steps of two end at 0 for an even df and at 1 for an odd one, so n == 0 below selects the
    // even form.
    double n = df;
    while (n > 1.0 && r >= 1e-30) {
        r = r * (n - 1.0) / (n * b);
        n -= 2.0;
    }
    if (n == 0.0)
        return r;
    return r * std::sqrt(b) * TwoOverPi / b;
}

double ChiSquareProbability(double x, double df) {
    if (df < 0.5 || df > 200000.0 || x < 0.0 || std::isnan(x) || std::isnan(df))
        return MissingReal;
    // Also keeps a zero x away from the logarithms below.
    if (x <= 1e-12)
        return 1.0;
    if (df > 66.0) {
        // Wilson-Hilferty.
        if (x < 2.0)
            return 1.0;
        // The cube root of x / df is nearly normal with mean 1 - c and variance c. For x = df =
        // 100, c = 0.00222 and z = 0.047, giving about 0.48.
        const double c = 2.0 / (9.0 * df);
        const double z = (std::cbrt(x / df) - (1.0 - c)) / std::sqrt(c);
        if (z > 5.0)
            return 0.0;
        if (z < -18.8055)
            return 1.0;
        // Halved because only the upper tail counts; a negative z gives more than 0.5.
        return ComplementaryErf(z / std::sqrt(2.0)) / 2.0;
    }
    if (x > 200.0)
        return 0.0;
    const double a = df / 2.0;
    const double y = x / 2.0;
    // With df between 0.5 and 66, a lies between 0.25 and 33, inside the domain of GammaFunction,
    // so the result is never the missing real.
    const double gamma = GammaFunction(a);
    if (y >= std::fmax(13.0, a / 2.0)) {
        // Asymptotic series of the upper incomplete gamma.
        double term = (a - 1.0) / y;
        double sum = 1.0 + term;
        // For a whole a the factor a - k reaches zero and the sum is exact: df = 2 leaves sum = 1
        // and the result exp(-y).
        for (int k = 2; k <= 50; ++k) {
            term *= (a - k) / y;
            if (!(std::fabs(term) > 1e-6 * sum))
                break;
            sum += term;
        }
        return std::exp(a * std::log(y) - y) * sum / y / gamma;
    }
    if (df > 25.0 && x < 2.0)
        return 1.0;
    // Series of the lower incomplete gamma.
    double term = 1.0 / (gamma * a);
    // Gives the lower tail, hence the subtraction from 1. For df = 2 and x = 2 the sum nears e -
    // 1, and 1 - (e - 1) / e = 0.368.
    double sum = term;
    for (int i = 1; i <= 50; ++i) {
        term = term * y / (a + i);
        if (term <= 1e-6 * sum)
            break;
        sum += term;
    }
    return 1.0 - std::exp(a * std::log(y) - y) * sum;
}

double IncompleteBeta(double x, double p, double q) {
    if (!(x >= 0.0 && x <= 1.0) || !(p > 0.0) || !(q > 0.0))
        return MissingReal;
    if (x == 0.0)
        return 0.0;
    if (x == 1.0)
        return 1.0;
    bool swapped = false;
    // Uses I_x(p, q) = 1 - I_(1-x)(q, p), so that x is at most 0.5 and the powers of x in the
    // series die away quickly.
    if (x > 0.5) {
        swapped = true;
        const double keep = p;
        p = q;
        q = keep;
        x = 1.0 - x;
    }
    // A whole q takes f = 1, not 0. The factor w - f is then zero at the first step and A is just
    // x to the power p.
    double f = q - WholePart(q);
    if (f == 0.0)
        f = 1.0;
    // Series over the fractional part of q.
    double A = 0.0;
    double e = p * std::log(x) + LogGamma(f + p) - LogGamma(f) - std::log(p) - LogGamma(p);
    // Below this limit the series is too small to matter and A stays 0.
    if (e > -ScaleLog) {
        double term = std::exp(e);
        A = term;
        double c = term * p;
        double w = 0.0;
        do {
            w += 1.0;
            c = c * (w - f) * x / w;
            term = c / (w + p);
            A += term;
        } while (term > 1e-6 * A);
    }
    // Finite sum over the whole part of q, its terms scaled by 2^(105 k).
    double B = 0.0;
    if (q > 1.0) {
        e = q * std::log(1.0 - x) + p * std::log(x) + LogGamma(p + q) - LogGamma(p) - std::log(q) -
            LogGamma(q);
        // Takes k steps of 2^-105 out of the first term so that exp does not underflow: e = -150
        // gives k = 2 and a term of exp(-4.44). Terms are added only once k is back to 0.
        int k = static_cast<int>(WholePart(e / -ScaleLog));
        if (k < 0)
            k = 0;
        double term = std::exp(e + ScaleLog * k);
        double r = q;
        for (double w = q - 1.0; w > 0.0; w -= 1.0) {
            // m is the ratio to the previous term. For x = 0.5, p = 1, q = 2 the start is 0.125
            // and m = 2, so B = 0.25; with A = 0.5 the result is 0.75.
            const double m = (1.0 / (1.0 - x)) * r / (w + p);
            // While m is above 1 the terms still grow, so a small one must not end the sum.
            if (m <= 1.0 && (term <= 1e-6 * B || term <= ScaleFactor / m))
                break;
            term *= m;
            if (term > 1.0) {
                --k;
                term *= ScaleFactor;
            }
            if (k == 0)
                B += term;
            r = w;
        }
    }
    const double sum = A + B;
    return swapped ? 1.0 - sum : sum;
}

// Small arguments go through 1 - erf; larger ones compute erfc of the absolute value directly,
// since subtracting from 1 would lose its digits. The last line mirrors a negative x by erfc(-m) =
// 2 - erfc(m).
double ComplementaryErf(double x) {
    // W. J. Cody's published coefficients, lowest degree first.
    static const double erfTop[5] = {3.209377589138469472562e03, 3.774852376853020208137e02,
                                     1.138641541510501556495e02, 3.161123743870565596947e00,
                                     1.857777061846031526730e-01};
    static const double erfBottom[5] = {2.844236833439170622273e03, 1.282616526077372275645e03,
                                        2.440246379344441733056e02, 2.360129095234412093499e01,
                                        1.0};
    static const double midTop[9] = {
        1.23033935479799725272e03, 2.05107837782607146532e03,  1.71204761263407058314e03,
        8.81952221241769090411e02, 2.98635138197400131132e02,  6.61191906371416294775e01,
        8.88314979438837594118e00, 5.64188496988670089180e-01, 2.15311535474403846343e-08};
    static const double midBottom[9] = {
        1.23033935480374942043e03, 3.43936767414372163696e03, 4.36261909014324715820e03,
        3.29079923573345962678e03, 1.62138957456669018874e03, 5.37181101862009857509e02,
        1.17693950891312499305e02, 1.57449261107098347253e01, 1.0};
    static const double tailTop[6] = {-6.58749161529837803157e-04, -1.60837851487422766278e-02,
                                      -1.25781726111229246204e-01, -3.60344899949804439429e-01,
                                      -3.05326634961232344035e-01, -1.63153871373020978498e-02};
    static const double tailBottom[6] = {2.33520497626869185443e-03, 6.05183413124413191178e-02,
                                         5.27905102951428412248e-01, 1.87295284992346047209e00,
                                         2.56852019228982242072e00,  1.0};
    constexpr double OneOverRootPi = 0.5641895835477562869483;
    if (std::isnan(x))
        return MissingReal;
    const double m = std::fabs(x);
    if (m < 0.477) {
        double erf;
        // For so small an x the square adds nothing, and the ratio of the constant coefficients, 2
        // / sqrt(pi), is enough.
        if (m < 1e-10)
            erf = x * (3209.377589138469 / 2844.236833439171);
        else
            erf = x * Rational(erfTop, erfBottom, x * x);
        return 1.0 - erf;
    }
    double result;
    if (m <= 4.0) {
        result = std::exp(-m * m) * Rational(midTop, midBottom, m);
    } else {
        // The part taken from 2 would be below the precision of a double.
        if (x < 0.0 && m >= 6.375)
            return 2.0;
        if (x > 0.0 && m > 13.3)
            return 0.0;
        const double z = 1.0 / (m * m);
        result = std::exp(-m * m) / m * (OneOverRootPi + Rational(tailTop, tailBottom, z) * z);
    }
    return x < 0.0 ? 2.0 - result : result;
}

// The rational approximations of the gamma function on its intervals are
// those of the C runtime (double precision); the domain rules are ours.
double LogGamma(double x) {
    if (std::isnan(x) || std::fabs(x) >= 2.035e36)
        return MissingReal;
    // At zero and the negative whole numbers the gamma function has poles; the caller gets the
    // missing real there instead of an infinity.
    if (x == 0.0 || (x < 0.0 && x == WholePart(x)))
        return MissingReal;
    return std::lgamma(x);
}

double GammaFunction(double x) {
    if (std::isnan(x) || std::fabs(x) <= 5.8775e-39 || std::fabs(x) >= 34.844)
        return MissingReal;
    // Zero was already refused above, so this catches the poles at -1, -2 and so on.
    if (x < 0.0 && x == WholePart(x))
        return MissingReal;
    return std::tgamma(x);
}
