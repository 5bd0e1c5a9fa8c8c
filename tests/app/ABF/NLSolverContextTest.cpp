#include "app/ABF/NLSolverContext.h"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Term {
    int var;
    float coeff;
};

// Solves the least-squares rows (sum of terms = 0 each; locked variables given by Locked with
// their values) and answers the variables, or an empty list when the solve failed.
std::vector<float> SolveRows(int n, const std::vector<std::vector<Term>> &Rows, const std::vector<std::pair<int, float>> &Locked,
                             bool Keep = false) {
    NLSolverContext *c = nlNewContext();
    nlSolverParameteri(NL_NB_VARIABLES, n);
    nlSolverParameteri(NL_LEAST_SQUARES, 1);
    nlBegin(NL_SYSTEM);
    for (auto [v, x] : Locked) {
        nlLockVariable(v);
        nlSetVariable(v, x);
    }
    nlBegin(NL_MATRIX);
    for (const auto &r : Rows) {
        nlBegin(NL_ROW);
        for (const Term &t : r) {
            nlCoefficient(t.var, t.coeff);
        }
        nlEnd(NL_ROW);
    }
    nlEnd(NL_MATRIX);
    nlEnd(NL_SYSTEM);
    std::vector<float> x;
    if (Keep ? nlSolveAdvanced(nullptr, true) : nlSolve()) {
        for (int i = 0; i < n; i++) {
            x.push_back(nlGetVariable(i));
        }
    }
    nlDeleteContext(c);
    EXPECT_EQ(nlGetCurrent(), nullptr);
    return x;
}

} // namespace

// The cases of the normal equations, each solved one-shot and with kept factors.
TEST(NLSolverContext, LeastSquaresRows) {
    struct Row {
        const char *name;
        int n;
        std::vector<std::vector<Term>> rows;
        std::vector<std::pair<int, float>> locked;
        std::vector<float> expected;
    } Rows[] = {
        {"x0 = 3, x1 = x0 + 1", 2, {{{0, 1}, {2, -3}}, {{1, 1}, {0, -1}, {2, -1}}}, {{2, 1}}, {3, 4, 1}},
        // A row of locked variables only changes nothing.
        {"a locked-only row adds nothing", 2, {{{0, 1}, {2, -3}}, {{2, 5}}, {{1, 1}, {2, -2}}}, {{2, 1}}, {3, 2, 1}},
        // (x0 + x0 - 4)^2: both coefficients count, cross terms included.
        {"a variable given twice", 1, {{{0, 1}, {0, 1}, {1, -4}}}, {{1, 1}}, {2, 1}},
        // Two rows pulling one variable apart meet in the middle.
        {"a least-squares compromise", 1, {{{0, 1}, {1, -2}}, {{0, 1}, {1, -4}}}, {{1, 1}}, {3, 1}},
    };
    for (Row &r : Rows) {
        for (bool Keep : {false, true}) {
            const std::vector<float> x = SolveRows(r.n + 1, r.rows, r.locked, Keep);
            ASSERT_EQ(x.size(), r.expected.size()) << r.name;
            for (size_t i = 0; i < x.size(); i++) {
                EXPECT_NEAR(x[i], r.expected[i], 1e-5f) << r.name << " variable " << i;
            }
        }
    }
}

// A plain system filled entry by entry, entries at one place summed; a singular one fails and
// leaves the variables as they were.
TEST(NLSolverContext, PlainSystems) {
    struct Row {
        const char *name;
        std::vector<std::tuple<int, int, float>> entries;
        float rhs[2];
        bool ok;
        float expected[2];
    } Rows[] = {
        {"diagonal added twice", {{0, 0, 1}, {0, 0, 1}, {1, 1, 3}}, {4, 6}, true, {2, 2}},
        {"unsymmetric", {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 1, 4}}, {5, 6}, true, {-4, 4.5f}},
        {"singular", {{0, 0, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 4}}, {1, 1}, false, {7, 7}},
        {"empty column", {{0, 0, 1}, {1, 0, 1}}, {1, 1}, false, {7, 7}},
    };
    for (Row &r : Rows) {
        NLSolverContext *c = nlNewContext();
        nlSolverParameteri(NL_NB_VARIABLES, 2);
        nlBegin(NL_SYSTEM);
        nlSetVariable(0, 7);
        nlSetVariable(1, 7);
        nlBegin(NL_MATRIX);
        for (auto [i, j, v] : r.entries) {
            nlMatrixAdd(i, j, v);
        }
        nlRightHandSideAdd(0, r.rhs[0]);
        nlRightHandSideAdd(1, r.rhs[1]);
        nlEnd(NL_MATRIX);
        nlEnd(NL_SYSTEM);
        EXPECT_EQ(nlSolve(), r.ok) << r.name;
        EXPECT_NEAR(nlGetVariable(0), r.expected[0], 1e-5f) << r.name;
        EXPECT_NEAR(nlGetVariable(1), r.expected[1], 1e-5f) << r.name;
        nlDeleteContext(c);
    }
}

// Reopened with new locked values, a kept context solves with its old factors and the new
// right-hand side.
TEST(NLSolverContext, KeptFactorsTakeNewLockedValues) {
    NLSolverContext *c = nlNewContext();
    nlSolverParameteri(NL_NB_VARIABLES, 3);
    nlSolverParameteri(NL_LEAST_SQUARES, 1);
    for (float Lock : {1.0f, 5.0f, -2.0f}) {
        nlBegin(NL_SYSTEM);
        if (Lock == 1.0f) {
            nlLockVariable(2);
        }
        nlSetVariable(2, Lock);
        nlBegin(NL_MATRIX);
        // x0 = lock, x1 = 2 x0
        nlBegin(NL_ROW);
        nlCoefficient(0, 1);
        nlCoefficient(2, -1);
        nlEnd(NL_ROW);
        nlBegin(NL_ROW);
        nlCoefficient(1, 1);
        nlCoefficient(0, -2);
        nlEnd(NL_ROW);
        nlEnd(NL_MATRIX);
        nlEnd(NL_SYSTEM);
        ASSERT_TRUE(nlSolveAdvanced(nullptr, true));
        EXPECT_NEAR(nlGetVariable(0), Lock, 1e-5f);
        EXPECT_NEAR(nlGetVariable(1), 2 * Lock, 1e-5f);
    }
    nlDeleteContext(c);
}

TEST(NLSolverContext, ZeroVariablesAreRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            nlNewContext();
            nlSolverParameteri(NL_NB_VARIABLES, 0);
        },
        "param > 0");
}

// A random sparse least-squares system with locked variables, each row on nearby variables as
// a mesh's rows are: our solution against Eigen's SparseLU on the same normal equations.
TEST(NLSolverContext, MatchesEigenOnTheSameNormalEquations) {
    const int n = 3000, m = 9000;
    std::mt19937 Rng(7);
    std::uniform_int_distribution<int> Near(0, 40);
    std::uniform_real_distribution<float> Coeff(-1, 1);
    std::vector<std::vector<Term>> Rows;
    for (int r = 0; r < m; r++) {
        std::vector<Term> t;
        const int Base = r % (n - 40);
        for (int k = 0; k < 5; k++) {
            t.push_back({Base + Near(Rng), Coeff(Rng)});
        }
        Rows.push_back(t);
    }
    for (int v = 0; v < n; v++) {
        Rows.push_back({{v, 0.05f}}); // every variable in some row
    }
    std::vector<std::pair<int, float>> Locked;
    std::vector<int> Reduced(size_t(n), 0);
    for (int v = 0; v < n; v += 97) {
        Locked.push_back({v, Coeff(Rng) * 10});
        Reduced[size_t(v)] = -1;
    }
    int k = 0;
    for (int &r : Reduced) {
        r = r < 0 ? -1 : k++;
    }
    const std::vector<float> Ours = SolveRows(n, Rows, Locked);
    ASSERT_EQ(int(Ours.size()), n);

    std::vector<double> LockedValue(size_t(n), 0);
    for (auto [v, x] : Locked) {
        LockedValue[size_t(v)] = x;
    }
    std::vector<Eigen::Triplet<double>> Entries;
    Eigen::VectorXd b = Eigen::VectorXd::Zero(k);
    for (const auto &r : Rows) {
        double L = 0;
        for (const Term &t : r) {
            L += Reduced[size_t(t.var)] < 0 ? double(t.coeff) * LockedValue[size_t(t.var)] : 0;
        }
        for (const Term &a : r) {
            if (Reduced[size_t(a.var)] < 0) {
                continue;
            }
            b[Reduced[size_t(a.var)]] -= double(a.coeff) * L;
            for (const Term &c : r) {
                if (Reduced[size_t(c.var)] >= 0) {
                    Entries.emplace_back(Reduced[size_t(a.var)], Reduced[size_t(c.var)], double(a.coeff) * double(c.coeff));
                }
            }
        }
    }
    Eigen::SparseMatrix<double> N(k, k);
    N.setFromTriplets(Entries.begin(), Entries.end());
    Eigen::SparseLU<Eigen::SparseMatrix<double>> Lu;
    Lu.compute(N);
    ASSERT_EQ(Lu.info(), Eigen::Success);
    const Eigen::VectorXd Theirs = Lu.solve(b);
    Eigen::VectorXd Mine(k);
    for (int v = 0; v < n; v++) {
        if (Reduced[size_t(v)] >= 0) {
            Mine[Reduced[size_t(v)]] = Ours[size_t(v)];
        } else {
            EXPECT_EQ(Ours[size_t(v)], float(LockedValue[size_t(v)]));
        }
    }
    EXPECT_LE((N * Mine - b).norm() / b.norm(), 1e-5);
    EXPECT_LE((Mine - Theirs).norm() / Theirs.norm(), 1e-5);
}
