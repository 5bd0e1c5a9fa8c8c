// SparseLU: a square sparse matrix factorised once by SuperLU (double precision) and solved
// for any number of right-hand sides.
//
// The matrix comes in compressed-column form (0-based, n + 1 column starts); the arrays are read
// during Factor only. The column ordering is COLAMD's (or minimum degree for a symmetric
// matrix) unless the caller gives one. The factors belong to the object and are freed by
// Reset, by the next Factor and by the destructor. Failures (a singular or unusable matrix,
// bad sizes) answer false and leave no factors; nothing is logged here, the caller decides.
// SuperLU itself ends the process when its own allocations fail.
// Not synchronised: one thread at a time per object; distinct objects may be used at once.
#pragma once

#include <vector>

class SparseLU {
public:
    SparseLU() = default;
    ~SparseLU();
    SparseLU(const SparseLU &) = delete;
    SparseLU &operator=(const SparseLU &) = delete;

    // Factorises the n x n matrix whose column c holds Values[k] in row RowIndex[k] for k in
    // [ColStart[c], ColStart[c + 1]). ColPerm: null for COLAMD's ordering, or n column
    // indices; when ColPerm[0] is -1 the default ordering is computed and written into it.
    // Symmetric: the matrix is symmetric, or nearly so (normal equations): the ordering then
    // comes from the minimum degree of A^T + A and pivots are taken from the diagonal while they
    // are not much smaller than the rest of their column, which keeps the fill of a symmetric
    // matrix far below that of the unsymmetric ordering. False (no factors) for n <= 0,
    // inconsistent arrays or a singular matrix.
    bool Factor(int n, const int *ColStart, const int *RowIndex, const double *Values, int *ColPerm = nullptr,
                bool Symmetric = false);
    // Solves A x = b, or A^T x = b with Transposed, in place in b (n values). False, with b
    // unchanged, when there are no factors or the solve failed.
    bool Solve(double *b, bool Transposed = false) const;
    bool HasFactors() const { return m_Factored; }
    int Size() const { return m_N; }
    void Reset();

private:
    struct Factors; // SuperLU's records, kept out of this header
    Factors *m_F = nullptr;
    bool m_Factored = false;
    int m_N = 0;
    std::vector<int> m_PermC, m_PermR;
};
