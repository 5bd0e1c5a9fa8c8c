// The least-squares layer: a procedural interface that assembles a sparse linear system,
// either row by row as least-squares terms (the layer accumulates the normal equations) or
// entry by entry as a plain system, and solves it by sparse LU (platform/sparse, SuperLU).
//
// Variables are single-precision floats; the matrix, right-hand side and factors are double
// precision, because normal equations square the condition of a system: assembled in floats,
// an island of a few hundred triangles already comes out visibly distorted. A locked variable keeps its value and moves to the
// right-hand side. Every call works on the one current context of the process, so only one
// thread may use the layer at a time; callers serialise themselves (the unwrapper does).
//
// Calling order: nlNewContext; nlSolverParameteri; nlBegin(NL_SYSTEM); nlSetVariable /
// nlLockVariable; nlBegin(NL_MATRIX); rows (nlBegin(NL_ROW), nlCoefficient, nlEnd(NL_ROW)) or,
// in a plain system, nlMatrixAdd and nlRightHandSideAdd; nlEnd(NL_MATRIX); nlEnd(NL_SYSTEM);
// nlSolve or nlSolveAdvanced; nlGetVariable; nlDeleteContext.
//
// A call in the wrong state, an index out of range or an unknown name is a programming error:
// it prints an assertion report to standard error and ends the process.
#pragma once

struct NLSolverContext;

enum : int {
    NL_SYSTEM = 0,
    NL_MATRIX = 1,
    NL_ROW = 2,
    NL_NB_VARIABLES = 257,
    NL_LEAST_SQUARES = 258,
};

// A zeroed context, made current. Owned by the caller until nlDeleteContext.
NLSolverContext *nlNewContext();
// Frees the context with its matrix, vectors and kept factors; when it was current, none is
// current afterwards. Null does nothing.
void nlDeleteContext(NLSolverContext *Context);
void nlMakeCurrent(NLSolverContext *Context);
NLSolverContext *nlGetCurrent();

// Before the system is opened: NL_NB_VARIABLES (> 0) or NL_LEAST_SQUARES (0 or 1).
void nlSolverParameteri(int Name, int Value);

void nlBegin(int Block);
void nlEnd(int Block);

// While the system is open and the matrix is not.
void nlSetVariable(int Index, float Value);
void nlLockVariable(int Index);
// After the system was opened.
float nlGetVariable(int Index);

// Adds Coefficient x variable Index to the open row; a locked variable's term goes to the row's
// right-hand side.
void nlCoefficient(int Index, float Value);
// Plain systems with the matrix open: Row and Column are reduced (unlocked) indices.
void nlMatrixAdd(int Row, int Column, float Value);
void nlRightHandSideAdd(int Row, float Value);

// Solves the closed system once and copies the solution into the unlocked variables. False,
// with the variables unchanged, when the matrix is singular.
bool nlSolve();
// The same with the LU factors kept in the context. Permutation: null for the default column
// ordering; n values with the first -1 to receive that ordering; or n column indices. With
// Keep, reopening the system (nlBegin(NL_SYSTEM) then nlBegin(NL_MATRIX)) keeps the matrix and
// its factors: rows then change only the right-hand side, and the next nlSolveAdvanced reuses
// the factors. False, with the variables unchanged, when factorising or solving failed.
bool nlSolveAdvanced(int *Permutation, bool Keep);
