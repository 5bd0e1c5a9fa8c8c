/*
 * Factorises a square sparse matrix with SuperLU and solves against the stored factors. Factor
 * checks the caller's arrays, builds its own column copy with a full diagonal, computes or accepts
 * a column ordering and runs dgstrf; Solve then reuses the factors and both permutations.
 * m_Factored records whether L and U hold storage, so Solve refuses without it and Reset uses it
 * to decide what to free.
 */
#include "platform/sparse/SparseLU.h"

#include <slu_ddefs.h>

struct SparseLU::Factors {
    SuperMatrix L{}, U{};
    SuperLUStat_t Stat{};
};

SparseLU::~SparseLU() { Reset(); }

void SparseLU::Reset() {
    if (m_F != nullptr) {
        // L and U get storage only from dgstrf, while Stat is set up right after m_F is allocated.
        // So Stat is freed whenever m_F exists, but L and U only under this flag.
        if (m_Factored) {
            Destroy_SuperNode_Matrix(&m_F->L);
            Destroy_CompCol_Matrix(&m_F->U);
        }
        StatFree(&m_F->Stat);
        delete m_F;
        m_F = nullptr;
    }
    m_Factored = false;
    m_N = 0;
    m_PermC.clear();
    m_PermR.clear();
}

bool SparseLU::Factor(int n, const int *ColStart, const int *RowIndex, const double *Values, int *ColPerm,
                       bool Symmetric) {
    Reset();
    if (n <= 0 || ColStart == nullptr || ColStart[0] != 0) {
        return false;
    }
    for (int c = 0; c < n; c++) {
        if (ColStart[c + 1] < ColStart[c]) {
            return false;
        }
    }
    const int nnz = ColStart[n];
    if (nnz > 0 && (RowIndex == nullptr || Values == nullptr)) {
        return false;
    }
    for (int k = 0; k < nnz; k++) {
        if (RowIndex[k] < 0 || RowIndex[k] >= n) {
            return false;
        }
    }
    // A given ordering must be a true permutation: for n = 3, {0, 2, 2} is refused at the second
    // 2. A leading -1 asks for a computed ordering, so the other entries are not read.
    if (ColPerm != nullptr && ColPerm[0] != -1) {
        std::vector<char> Seen(size_t(n), 0);
        for (int c = 0; c < n; c++) {
            if (ColPerm[c] < 0 || ColPerm[c] >= n || Seen[size_t(ColPerm[c])] != 0) {
                return false;
            }
            Seen[size_t(ColPerm[c])] = 1;
        }
    }
    // Every column gets its diagonal entry, an explicit zero where it is missing: SuperLU's pivot
    // search runs off its arrays on a column with no candidate row left, which a structurally
    // singular matrix (an empty column) produces; with the diagonal present it reports a zero
    // pivot instead.
    std::vector<int> Start(size_t(n) + 1, 0), Rows;
    std::vector<double> Vals;
    Rows.reserve(size_t(nnz) + size_t(n));
    Vals.reserve(size_t(nnz) + size_t(n));
    for (int c = 0; c < n; c++) {
        bool Diagonal = false;
        for (int k = ColStart[c]; k < ColStart[c + 1]; k++) {
            Rows.push_back(RowIndex[k]);
            Vals.push_back(Values[k]);
            Diagonal = Diagonal || RowIndex[k] == c;
        }
        if (!Diagonal) {
            Rows.push_back(c);
            Vals.push_back(0.0);
        }
        // For n = 2 with a single entry at row 0 of column 0, column 1 gains a zero and Start
        // becomes 0, 1, 2.
        Start[size_t(c) + 1] = int(Rows.size());
    }
    SuperMatrix A;
    // A only points at the three vectors, so they must outlive it; Destroy_SuperMatrix_Store later
    // frees the wrapper and leaves the arrays to the vectors.
    dCreate_CompCol_Matrix(&A, n, n, int(Rows.size()), Vals.data(), Rows.data(), Start.data(), SLU_NC, SLU_D, SLU_GE);
    superlu_options_t Options;
    set_default_options(&Options);
    Options.ColPerm = MY_PERMC;
    Options.Fact = DOFACT;
    if (Symmetric) {
        Options.SymmetricMode = YES;
        // The diagonal stays the pivot while it reaches a thousandth of the column's largest
        // candidate: against 500, a diagonal of 0.5 still passes.
        Options.DiagPivotThresh = 0.001;
    }
    m_PermC.assign(size_t(n), 0);
    m_PermR.assign(size_t(n), 0);
    if (ColPerm == nullptr || ColPerm[0] == -1) {
        get_perm_c(Symmetric ? MMD_AT_PLUS_A : COLAMD, &A, m_PermC.data());
        if (ColPerm != nullptr) {
            for (int c = 0; c < n; c++) {
                // Copied out before sp_preorder, which may rearrange m_PermC further to follow the
                // elimination tree.
                ColPerm[c] = m_PermC[size_t(c)];
            }
        }
    } else {
        m_PermC.assign(ColPerm, ColPerm + n);
    }
    m_F = new Factors;
    StatInit(&m_F->Stat);
    std::vector<int> Etree(size_t(n), 0);
    SuperMatrix AC;
    sp_preorder(&Options, &A, m_PermC.data(), Etree.data(), &AC);
    GlobalLU_t Glu;
    int Info = 0;
    dgstrf(&Options, &AC, sp_ienv(2), sp_ienv(1), Etree.data(), nullptr, 0, m_PermC.data(), m_PermR.data(),
           &m_F->L, &m_F->U, &Glu, &m_F->Stat, &Info);
    Destroy_CompCol_Permuted(&AC);
    Destroy_SuperMatrix_Store(&A);
    if (Info != 0) {
        // A singular matrix still hands back factors up to the zero pivot; a failed
        // allocation (Info > n) leaves none.
        m_Factored = Info <= n;
        Reset();
        return false;
    }
    m_Factored = true;
    m_N = n;
    return true;
}

bool SparseLU::Solve(double *b, bool Transposed) const {
    if (!m_Factored || b == nullptr) {
        return false;
    }
    // dgstrs overwrites its right-hand side, so it works on a copy and b changes only on success.
    // It also writes to Stat, so this const method still alters state held by the object.
    std::vector<double> Work(b, b + m_N);
    SuperMatrix B;
    dCreate_Dense_Matrix(&B, m_N, 1, Work.data(), m_N, SLU_DN, SLU_D, SLU_GE);
    int Info = 0;
    dgstrs(Transposed ? TRANS : NOTRANS, &m_F->L, &m_F->U, const_cast<int *>(m_PermC.data()),
           const_cast<int *>(m_PermR.data()), &B, &m_F->Stat, &Info);
    Destroy_SuperMatrix_Store(&B);
    if (Info != 0) {
        return false;
    }
    for (int i = 0; i < m_N; i++) {
        b[i] = Work[size_t(i)];
    }
    return true;
}
