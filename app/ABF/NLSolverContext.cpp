/*
 * Assembles a sparse linear system piece by piece, solves it with SparseLU and writes the answer
 * back into the variables. Calls act on one current context and must follow a fixed order:
 * parameters, begin system, set or lock variables, begin matrix, add the terms, end both blocks,
 * solve, read. Terms arrive either as rows of coefficients or directly through nlMatrixAdd and
 * nlRightHandSideAdd. Locked variables are moved to the right-hand side, so the matrix covers only
 * the free ones. nlSolveAdvanced can keep the factors, so that the same matrix serves several
 * right-hand sides.
 */
#include "app/ABF/NLSolverContext.h"

#include "platform/sparse/SparseLU.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Most entry points demand one exact state, so a call out of order aborts instead of building a
// wrong system. StateMatrix and StateRow alternate once per row.
enum State : int {
    StateInitial = 0,
    StateSystem = 1,
    StateMatrix = 2,
    StateRow = 3,
    StateMatrixClosed = 4,
    StateSystemClosed = 5,
    StateSolved = 6,
    StateSolvedKept = 7,
};

struct Coeff {
    int index;
    double value;
};

struct Variable {
    float value = 0.0f;
    bool locked = false;
    int index = -1; // in the reduced system; -1 when locked
};

// A failed check is a caller's programming error, never bad data: report it and stop, as a
// system assembled in the wrong order cannot be repaired here.
[[noreturn]] void Fail(const char *Condition, int Line) {
    std::fprintf(stderr, "least-squares layer assertion failed: %s, file:%s, line:%d\n", Condition,
                 "ABF/NLSolverContext", Line);
    std::abort();
}

[[noreturn]] void FailRange(int Index, int Largest, int Line) {
    std::fprintf(stderr, "least-squares layer range assertion failed: %f in [ %f ... %f ], file:%s, line:%d\n",
                 double(Index), 0.0, double(Largest), "ABF/NLSolverContext", Line);
    std::abort();
}

[[noreturn]] void FailReached(int Line) {
    std::fprintf(stderr, "least-squares layer should not have reached this point: file:%s, line:%d\n",
                 "ABF/NLSolverContext", Line);
    std::abort();
}

// A macro rather than a function, so that the report carries the condition's text and the line of
// the check itself.
#define NL_CHECK(c)                                                                                                   \
    do {                                                                                                              \
        if (!(c)) {                                                                                                   \
            Fail(#c, __LINE__);                                                                                       \
        }                                                                                                             \
    } while (0)

// The upper bound is inclusive, so callers pass the size minus one; with nothing to index that is
// -1 and every index fails. Arguments are evaluated more than once and must have no side effects.
#define NL_RANGE(i, largest)                                                                                          \
    do {                                                                                                              \
        if ((i) < 0 || (i) > (largest)) {                                                                             \
            FailRange((i), (largest), __LINE__);                                                                      \
        }                                                                                                             \
    } while (0)

// Shared by all threads, so only one thread at a time may use this layer.
NLSolverContext *Current = nullptr;

} // namespace

// Variables are numbered by the caller; rows, x and b use reduced indices that skip the locked
// ones. Sums are kept in double, while variables are stored as float.
struct NLSolverContext {
    int state = StateInitial;
    std::vector<Variable> variables;
    int n = 0;
    std::vector<std::vector<Coeff>> rows; // row i of the reduced matrix, one entry per column
    std::vector<Coeff> row_free;          // the open row's unlocked terms (reduced indices)
    double row_locked = 0;                // the open row's locked terms, summed
    std::vector<double> x, b;
    int nb_variables = 0;
    int row_index = 0;
    bool least_squares = false;
    bool keep_matrix = false;
    std::vector<int> rowStart, colIndex; // the assembled matrix in compressed rows
    std::vector<double> values;
    SparseLU lu;
};

namespace {

NLSolverContext &Ctx() {
    NL_CHECK(Current != nullptr);
    return *Current;
}

void CheckState(int s) {
    if (Ctx().state != s) {
        Fail("__nlCurrentContext->state == state", __LINE__);
    }
}

// Adds to an existing entry of the same column or appends a new one: 1.5 and then 0.5 at one place
// leave a single entry of 2. Compress relies on this to write each column once per row. Entries
// stay in the order they arrived, not sorted by column.
void AddEntry(NLSolverContext &C, int i, int j, double v) {
    std::vector<Coeff> &Row = C.rows[size_t(i)];
    for (Coeff &e : Row) {
        if (e.index == j) {
            e.value += v;
            return;
        }
    }
    Row.push_back({j, v});
}

// The row buffers into compressed rows; the buffers are emptied.
void Compress(NLSolverContext &C) {
    const int n = C.n;
    // Row i occupies rowStart[i] up to rowStart[i + 1]. Rows with 2, 0 and 1 entries give 0, 2, 2,
    // 3.
    C.rowStart.assign(size_t(n) + 1, 0);
    size_t nnz = 0;
    for (int i = 0; i < n; i++) {
        nnz += C.rows[size_t(i)].size();
    }
    C.colIndex.resize(nnz);
    C.values.resize(nnz);
    size_t k = 0;
    for (int i = 0; i < n; i++) {
        for (const Coeff &e : C.rows[size_t(i)]) {
            C.colIndex[k] = e.index;
            C.values[k] = e.value;
            k++;
        }
        C.rowStart[size_t(i) + 1] = int(k);
        // Swapping with an empty vector gives the memory back, which clear would not promise. The
        // matrix then exists only in compressed form, so a context's rows can be factorised once.
        std::vector<Coeff>().swap(C.rows[size_t(i)]);
    }
}

// Solves A x = b with the kept factors: the compressed rows of A are the compressed columns of
// its transpose, which is what was factorised.
bool SolveWithFactors(NLSolverContext &C) {
    // Solves in a copy, so b survives and x changes only on success.
    std::vector<double> Sol(C.b);
    if (!C.lu.Solve(Sol.data(), true)) {
        return false;
    }
    C.x = Sol;
    return true;
}

// Locked variables keep the value they were given.
void XToVariables(NLSolverContext &C) {
    for (Variable &v : C.variables) {
        if (!v.locked) {
            NL_CHECK(v.index < C.n);
            v.value = float(C.x[size_t(v.index)]);
        }
    }
}

bool Factorise(NLSolverContext &C, int *Permutation) {
    Compress(C);
    // Both kinds of system this layer is given are symmetric: normal equations, and the
    // flattener's reduced Newton steps.
    return C.lu.Factor(C.n, C.rowStart.data(), C.colIndex.data(), C.values.data(), Permutation, true);
}

} // namespace

// The previous current context is not deleted; whoever created it still has to pass it to
// nlDeleteContext.
NLSolverContext *nlNewContext() {
    Current = new NLSolverContext;
    return Current;
}

void nlDeleteContext(NLSolverContext *Context) {
    // Clears the global first, so later calls stop at the check in Ctx instead of using freed
    // memory.
    if (Context == Current) {
        Current = nullptr;
    }
    delete Context;
}

void nlMakeCurrent(NLSolverContext *Context) { Current = Context; }

NLSolverContext *nlGetCurrent() { return Current; }

void nlSolverParameteri(int Name, int Value) {
    CheckState(StateInitial);
    NLSolverContext &C = Ctx();
    switch (Name) {
    case NL_NB_VARIABLES:
        if (!(Value > 0)) {
            Fail("param > 0", __LINE__);
        }
        C.nb_variables = Value;
        break;
    case NL_LEAST_SQUARES:
        C.least_squares = Value != 0;
        break;
    default:
        FailReached(__LINE__);
    }
}

void nlBegin(int Block) {
    NLSolverContext &C = Ctx();
    switch (Block) {
    case NL_SYSTEM:
        if (!(C.nb_variables > 0)) {
            Fail("__nlCurrentContext->nb_variables > 0", __LINE__);
        }
        // With a kept matrix the variables are not reset, so values and locks from the last solve
        // carry over.
        if (C.keep_matrix) {
            CheckState(StateSolvedKept);
        } else {
            CheckState(StateInitial);
            C.variables.assign(size_t(C.nb_variables), Variable());
        }
        C.state = StateSystem;
        break;
    case NL_MATRIX:
        CheckState(StateSystem);
        // Only the right-hand side starts afresh; the reduced indices stay as they were. The set
        // of locked variables must therefore not change while the factors are reused.
        if (C.keep_matrix) {
            C.b.assign(size_t(C.n), 0.0);
        } else {
            int k = 0;
            for (Variable &v : C.variables) {
                // With four variables and number 1 locked, the indices are 0, -1, 1, 2 and n is 3.
                v.index = v.locked ? -1 : k++;
            }
            C.n = k;
            C.rows.assign(size_t(k), {});
            C.x.assign(size_t(k), 0.0);
            C.b.assign(size_t(k), 0.0);
        }
        for (const Variable &v : C.variables) {
            if (!v.locked) {
                NL_CHECK(v.index < C.n);
                C.x[size_t(v.index)] = v.value;
            }
        }
        C.row_free.clear();
        C.row_locked = 0;
        C.row_index = 0;
        C.state = StateMatrix;
        break;
    case NL_ROW:
        CheckState(StateMatrix);
        C.row_free.clear();
        C.row_locked = 0;
        C.state = StateRow;
        break;
    default:
        FailReached(__LINE__);
    }
}

void nlEnd(int Block) {
    NLSolverContext &C = Ctx();
    switch (Block) {
    case NL_ROW:
        CheckState(StateRow);
        // A row states that its terms sum to zero, so constants enter through locked variables.
        // For least squares each row adds its products to the normal equations. A free coefficient
        // 2 and a locked sum of 3 add 4 to the diagonal and take 6 from b, so x is -1.5 and 2 *
        // -1.5 + 3 = 0.
        if (C.least_squares) {
            if (!C.keep_matrix) {
                for (const Coeff &a : C.row_free) {
                    for (const Coeff &e : C.row_free) {
                        AddEntry(C, a.index, e.index, a.value * e.value);
                    }
                }
            }
            // Runs for a kept matrix too, so the caller must supply the row's coefficients again
            // even though the matrix ignores them.
            for (const Coeff &a : C.row_free) {
                C.b[size_t(a.index)] -= a.value * C.row_locked;
            }
        } else {
            // Without least squares each row fills one line of a square system, so there can be no
            // more rows than free variables.
            NL_RANGE(C.row_index, C.n - 1);
            if (!C.keep_matrix) {
                for (const Coeff &a : C.row_free) {
                    AddEntry(C, C.row_index, a.index, a.value);
                }
            }
            C.b[size_t(C.row_index)] = -C.row_locked;
        }
        C.row_index++;
        C.state = StateMatrix;
        break;
    case NL_MATRIX:
        CheckState(StateMatrix);
        std::vector<Coeff>().swap(C.row_free);
        C.state = StateMatrixClosed;
        break;
    case NL_SYSTEM:
        CheckState(StateMatrixClosed);
        C.state = StateSystemClosed;
        break;
    default:
        FailReached(__LINE__);
    }
}

void nlSetVariable(int Index, float Value) {
    CheckState(StateSystem);
    NLSolverContext &C = Ctx();
    NL_RANGE(Index, C.nb_variables - 1);
    C.variables[size_t(Index)].value = Value;
}

void nlLockVariable(int Index) {
    CheckState(StateSystem);
    NLSolverContext &C = Ctx();
    NL_RANGE(Index, C.nb_variables - 1);
    C.variables[size_t(Index)].locked = true;
}

float nlGetVariable(int Index) {
    NLSolverContext &C = Ctx();
    if (C.state == StateInitial) {
        Fail("__nlCurrentContext->state != __NL_STATE_INITIAL", __LINE__);
    }
    NL_RANGE(Index, C.nb_variables - 1);
    return C.variables[size_t(Index)].value;
}

// An index given twice in one row simply adds up. A locked variable contributes its current value,
// so it must be set before its coefficient is given.
void nlCoefficient(int Index, float Value) {
    CheckState(StateRow);
    NLSolverContext &C = Ctx();
    NL_RANGE(Index, C.nb_variables - 1);
    const Variable &v = C.variables[size_t(Index)];
    if (v.locked) {
        C.row_locked += double(Value) * double(v.value);
    } else {
        C.row_free.push_back({v.index, Value});
    }
}

// Row and Column are reduced indices, not variable numbers; the two agree only while nothing is
// locked, as in InvertMatrix. With a kept matrix the value is checked but not stored.
void nlMatrixAdd(int Row, int Column, float Value) {
    CheckState(StateMatrix);
    NLSolverContext &C = Ctx();
    if (C.least_squares) {
        Fail("!__nlCurrentContext->least_squares", __LINE__);
    }
    NL_RANGE(Row, C.n - 1);
    NL_RANGE(Column, C.n - 1);
    if (!C.keep_matrix) {
        AddEntry(C, Row, Column, Value);
    }
}

void nlRightHandSideAdd(int Row, float Value) {
    CheckState(StateMatrix);
    NLSolverContext &C = Ctx();
    if (C.least_squares) {
        Fail("!__nlCurrentContext->least_squares", __LINE__);
    }
    NL_RANGE(Row, C.n - 1);
    C.b[size_t(Row)] += double(Value);
}

bool nlSolve() {
    CheckState(StateSystemClosed);
    NLSolverContext &C = Ctx();
    // Set before the work, so a failed solve cannot be repeated on this context; the variables
    // then keep their earlier values.
    C.state = StateSolved;
    // Every variable is locked, so there is nothing to compute.
    if (C.n == 0) {
        return true;
    }
    const bool Ok = Factorise(C, nullptr) && SolveWithFactors(C);
    // The factors are of no use after a single solve, so they are dropped whether it worked or
    // not.
    C.lu.Reset();
    if (Ok) {
        XToVariables(C);
    }
    return Ok;
}

// Like nlSolve, but leaves the factors in the context. With Keep set, the next nlBegin(NL_SYSTEM)
// accepts this state and the next solve skips factorising; without it the context cannot be
// started again. On failure neither the state nor keep_matrix changes.
bool nlSolveAdvanced(int *Permutation, bool Keep) {
    CheckState(StateSystemClosed);
    NLSolverContext &C = Ctx();
    if (C.n > 0) {
        if (!C.keep_matrix && !Factorise(C, Permutation)) {
            return false;
        }
        if (!SolveWithFactors(C)) {
            return false;
        }
        XToVariables(C);
    }
    C.state = StateSolvedKept;
    C.keep_matrix = Keep;
    return true;
}
