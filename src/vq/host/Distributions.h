// Distribution functions of the table statistics and the normal critical
// values shared by the interpreter's proportion tests and the print phase's
// significance tests.  Every function is a plain function of doubles
// without state and gives the missing real for an argument outside its
// domain; callers test for it.
#pragma once

#include "project/EntryStorage.h"

// Two-sided critical values of the standard normal distribution: entry k
// (0..98) is the z with P(|Z| <= z) = (k + 1) / 100, rounded to 4 decimals;
// entry 99 is the value for 99.9 percent.
constexpr int NormalTableSize = 100;
extern const double NormalTable[NormalTableSize];

// The number of entries of the normal table that z exceeds (0..100): the
// confidence level in whole percent reached by a two-sided z of that size.
int NormalLevel(double z);

// P(|T| > t) for Student's t with df degrees of freedom (t not negative).
double StudentTProbability(double t, double df);
// P(chi-square > x) with df degrees of freedom.
double ChiSquareProbability(double x, double df);
// The regularised incomplete beta ratio I_x(p, q).
double IncompleteBeta(double x, double p, double q);
// erfc(x) by W. J. Cody's rational Chebyshev approximations.
double ComplementaryErf(double x);
// The gamma function and ln |Gamma(x)|.
double GammaFunction(double x);
double LogGamma(double x);
