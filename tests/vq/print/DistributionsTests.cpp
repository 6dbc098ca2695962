// The distribution functions at the points where their branches meet or
// their domains end; scipy judges them everywhere else (stats-check.py).
#include <gtest/gtest.h>

#include "vq/host/Distributions.h"

namespace {

struct FunctionCase {
    const char* what;
    double got;
    double want;
    double tolerance;
};

TEST(Distributions, KnownValuesAndDomainEnds) {
    const FunctionCase cases[] = {
        // The tail series keeps a running sum: 0.0734, not the 0.0458 a
        // sum that never moves on would give.
        {"t(2.0, 10)", StudentTProbability(2.0, 10), 0.0733880347707404, 1e-12},
        {"t(2.5, 10)", StudentTProbability(2.5, 10), 0.0314468442366088, 1e-12},
        {"t(1.96, 1000)", StudentTProbability(1.96, 1000), 0.0502778, 1e-5},
        {"t(0.5, 1) exact odd", StudentTProbability(0.5, 1), 0.7048327646991335, 1e-12},
        {"t df below 1", StudentTProbability(2.0, 0.5), MissingReal, 0},
        {"chi(3.841, 1)", ChiSquareProbability(3.841, 1), 0.0500140, 2e-6},
        {"chi(120, 100) Wilson-Hilferty", ChiSquareProbability(120, 100), 0.0844, 2e-4},
        {"chi(0, 4)", ChiSquareProbability(0, 4), 1.0, 0},
        {"chi(250, 10)", ChiSquareProbability(250, 10), 0.0, 0},
        {"chi negative x", ChiSquareProbability(-1, 4), MissingReal, 0},
        {"beta(0.5, 2, 2)", IncompleteBeta(0.5, 2, 2), 0.5, 1e-9},
        {"beta(1, 2, 3)", IncompleteBeta(1.0, 2, 3), 1.0, 0},
        {"beta(0, 2, 3)", IncompleteBeta(0.0, 2, 3), 0.0, 0},
        {"beta x above 1", IncompleteBeta(1.5, 2, 3), MissingReal, 0},
        {"erfc(0)", ComplementaryErf(0), 1.0, 0},
        {"erfc(-7)", ComplementaryErf(-7), 2.0, 0},
        {"erfc(14)", ComplementaryErf(14), 0.0, 0},
        {"lgamma(1)", LogGamma(1), 0.0, 1e-15},
        {"lgamma(2)", LogGamma(2), 0.0, 1e-15},
        {"lgamma(-2)", LogGamma(-2), MissingReal, 0},
        {"gamma(5)", GammaFunction(5), 24.0, 1e-12},
        {"gamma(40)", GammaFunction(40), MissingReal, 0},
        {"gamma(-3)", GammaFunction(-3), MissingReal, 0},
    };
    for (const FunctionCase& c : cases)
        EXPECT_NEAR(c.got, c.want, c.tolerance) << c.what;
}

TEST(Distributions, NormalTableLevels) {
    EXPECT_EQ(NormalTable[0], 0.0125);
    EXPECT_EQ(NormalTable[49], 0.6745);
    EXPECT_EQ(NormalTable[67], 0.9945);
    EXPECT_EQ(NormalTable[94], 1.96);
    EXPECT_EQ(NormalTable[99], 3.2905);
    // A z of exactly an entry does not pass it.
    EXPECT_EQ(NormalLevel(1.96), 94);
    EXPECT_EQ(NormalLevel(1.9601), 95);
    EXPECT_EQ(NormalLevel(0.0), 0);
    EXPECT_EQ(NormalLevel(3.3), 100);
}

} // namespace
