// Angle-based flattening in its ABF++ form: Newton steps on the corner angles under the
// triangle, planarity and wheel constraints, each step solving only the reduced system of the
// interior vertices' multipliers.
#include "app/ABF/NLSolverContext.h"
#include "app/ABF/UnwFan.h"
#include "app/ABF/UnwrapCluster.h"

#include <cmath>

namespace {

constexpr float AbfPi = 3.14159265358979f;
constexpr float AbfTwoPi = 6.28318530717959f;

void Fill(comms::cList<float> &List, int n, float Value) {
    List.Clear();
    List.Add(Value, n);
}

} // namespace

// Sizes every working list from numAngles, numFaces and numInterior, so SolveAbf must set these
// counts first. vertexRhs holds two halves: the planarity entries, then the wheel entries from
// numInterior on.
void AbfData::Setup(UnwrapCluster &Island) {
    (void)Island;
    for (comms::cList<float> *List : {&angles, &targetAngles, &sines, &cosines, &weights, &angleRhs}) {
        Fill(*List, numAngles, 0.0f);
    }
    for (comms::cList<float> *List : {&faceRhs, &faceMultipliers, &faceRhsReduced, &faceDiagReduced}) {
        Fill(*List, numFaces, 0.0f);
    }
    Fill(vertexRhs, 2 * numInterior, 0.0f);
    Fill(planarMultipliers, numInterior, 0.0f);
    Fill(lengthMultipliers, numInterior, 1.0f);
    cornerColumns.Clear();
    cornerColumns.Add(comms::cVec3(0, 0, 0), numAngles);
    minAngle = 0.0872664675f;
    maxAngle = 3.05432630f;
}

// CalcSinProduct reads these tables instead of the angles, so they must be refreshed after each
// change of the angles and before the next CalcGradient.
void AbfData::CalcSinus() {
    for (int i = 0; i < numAngles; i++) {
        sines[i] = sinf(angles[i]);
        cosines[i] = cosf(angles[i]);
    }
}

// Compares two products around V: the sines of the corners that follow V in each fan triangle, and
// those of the corners that come last. With Corner -1 it returns their difference, which the wheel
// constraint wants at zero. With a real corner it returns the derivative by that angle: its sine
// becomes a cosine and the product without it drops to 0. For three triangles with all outer sines
// 0.5 the difference is 0.125 - 0.125 = 0; the derivative by a first-product corner with cosine
// 0.866 is 0.866 * 0.25 = 0.2165.
float AbfData::CalcSinProduct(UnwVertex *V, int Corner) {
    float p = 1, q = 1;
    ForFan(*V, [&](UnwEdge *e) {
        const UnwEdge *e1 = e->next, *e2 = e1->next;
        if (e1->id == Corner) {
            p *= cosines[Corner];
            q = 0;
        } else {
            p *= sines[e1->id];
        }
        if (e2->id == Corner) {
            p = 0;
            q *= cosines[Corner];
        } else {
            q *= sines[e2->id];
        }
    });
    return p - q;
}

// Derivative of the constrained energy by one corner angle: the weighted distance from the target,
// the triangle multiplier, the planarity term of the corner's own vertex and the wheel terms of
// the two others. Multipliers exist only for interior vertices, so the ids of the others must not
// be used as indices.
float AbfData::CalcAlphaGradient(UnwFace *Face, UnwEdge *Edge) {
    UnwVertex *V0 = Edge->vert, *V1 = Edge->next->vert, *V2 = Edge->next->next->vert;
    const int a = Edge->id;
    float g = (angles[a] - targetAngles[a]) * weights[a] + faceMultipliers[Face->id];
    if (V0->interior != 0) {
        g += planarMultipliers[V0->id];
    }
    if (V1->interior != 0) {
        g += lengthMultipliers[V1->id] * CalcSinProduct(V1, a);
    }
    if (V2->interior != 0) {
        g += lengthMultipliers[V2->id] * CalcSinProduct(V2, a);
    }
    return g;
}

// Stores every residual negated, as the right-hand side of the next Newton step, and returns the
// sum of their squares, which SolveAbf uses as its convergence measure.
float AbfData::CalcGradient(UnwrapCluster &Island) {
    float r = 0;
    for (int f = 0; f < Island.numFaces; f++) {
        UnwFace &F = Island.faces[f];
        UnwEdge *e = F.edge;
        float Sum = 0;
        for (int k = 0; k < 3; k++, e = e->next) {
            const float g = CalcAlphaGradient(&F, e);
            angleRhs[e->id] = -g;
            r += g * g;
            Sum += angles[e->id];
        }
        const float t = Sum - AbfPi;
        faceRhs[F.id] = -t;
        r += t * t;
    }
    for (int i = 0; i < Island.numVerts; i++) {
        UnwVertex &V = Island.verts[i];
        if (V.interior == 0) {
            continue;
        }
        float Sum = 0;
        ForFan(V, [&](UnwEdge *e) { Sum += angles[e->id]; });
        const float p = Sum - AbfTwoPi;
        vertexRhs[V.id] = -p;
        const float l = CalcSinProduct(&V, -1);
        vertexRhs[numInterior + V.id] = -l;
        r += p * p + l * l;
    }
    return r;
}

// Performs one Newton step. Angle and triangle unknowns are eliminated face by face, which leaves
// two unknowns per interior vertex: the planarity step at id and the wheel step at nI + id. After
// the solve the eliminated steps are recovered from the stored face values. On failure the angles
// and multipliers are unchanged.
bool AbfData::InvertMatrix(UnwrapCluster &Island) {
    const int nI = numInterior;
    nlNewContext();
    // The solver layer aborts on a count of zero, so there must be at least one interior vertex;
    // SolveAbf skips the whole loop otherwise.
    nlSolverParameteri(NL_NB_VARIABLES, 2 * nI);
    nlBegin(NL_SYSTEM);
    nlBegin(NL_MATRIX);
    for (int i = 0; i < 2 * nI; i++) {
        nlRightHandSideAdd(i, vertexRhs[i]);
    }
    for (int f = 0; f < Island.numFaces; f++) {
        UnwFace &F = Island.faces[f];
        UnwEdge *E[3] = {F.edge, F.edge->next, F.edge->next->next};
        UnwVertex *V[3] = {E[0]->vert, E[1]->vert, E[2]->vert};
        float Wi[3], Beta[3], W[3][3], J[3][3] = {}, M[3][6] = {};
        int Vid[6];
        float b = 0, s = 0;
        for (int k = 0; k < 3; k++) {
            Wi[k] = 1.0f / weights[E[k]->id];
            b += angleRhs[E[k]->id] * Wi[k];
            s += Wi[k];
        }
        b -= faceRhs[F.id];
        const float d = 1.0f / s;
        // Kept for the second pass, which needs them to recover the triangle's multiplier step.
        faceRhsReduced[F.id] = b;
        faceDiagReduced[F.id] = d;
        for (int k = 0; k < 3; k++) {
            Beta[k] = b * d - angleRhs[E[k]->id];
            for (int m = 0; m < 3; m++) {
                // The face's share of the reduced matrix with its sign turned; Beta is turned the
                // same way, so the solution keeps its sign.
                W[k][m] = k == m ? d - weights[E[k]->id] : d;
            }
            Vid[k] = V[k]->interior != 0 ? V[k]->id : -1;
            Vid[3 + k] = V[k]->interior != 0 ? nI + V[k]->id : -1;
        }
        for (int i = 0; i < 3; i++) {
            if (Vid[i] < 0) {
                continue;
            }
            float Rl = 0;
            for (int k = 0; k < 3; k++) {
                // One number per corner and vertex is enough: a vertex's own corner enters only
                // its planarity sum, and the other two corners enter only its wheel product. That
                // is why k == i selects the planarity row or column and other pairs the wheel one.
                J[k][i] = k == i ? Wi[i] : CalcSinProduct(V[i], E[k]->id) * Wi[k];
                cornerColumns[E[k]->id][i] = J[k][i];
                Rl += k != i ? J[k][i] * Beta[k] : 0.0f;
            }
            nlRightHandSideAdd(Vid[i], J[i][i] * Beta[i]);
            nlRightHandSideAdd(nI + Vid[i], Rl);
            for (int k = 0; k < 3; k++) {
                // M is W times J, with planarity columns 0 to 2 and wheel columns 3 to 5. It must
                // be complete for all three vertices before the loop below, which combines each
                // vertex's rows with every vertex's columns.
                M[k][i] = J[i][i] * W[k][i];
                float Sum = 0;
                for (int m = 0; m < 3; m++) {
                    Sum += m != i ? J[m][i] * W[k][m] : 0.0f;
                }
                M[k][3 + i] = Sum;
            }
        }
        for (int i = 0; i < 3; i++) {
            if (Vid[i] < 0) {
                continue;
            }
            for (int c = 0; c < 6; c++) {
                if (Vid[c] < 0) {
                    continue;
                }
                for (int k = 0; k < 3; k++) {
                    nlMatrixAdd(k == i ? Vid[i] : nI + Vid[i], Vid[c], J[k][i] * M[k][c]);
                }
            }
        }
    }
    nlEnd(NL_MATRIX);
    nlEnd(NL_SYSTEM);
    NLSolverContext *Context = nlGetCurrent();
    if (!nlSolve()) {
        nlDeleteContext(Context);
        return false;
    }
    for (int f = 0; f < Island.numFaces; f++) {
        UnwFace &F = Island.faces[f];
        UnwEdge *E[3] = {F.edge, F.edge->next, F.edge->next->next};
        float Pre[3] = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            for (int i = 0; i < 3; i++) {
                const UnwVertex &Vi = *E[i]->vert;
                if (Vi.interior != 0) {
                    const float x = nlGetVariable(k == i ? Vi.id : nI + Vi.id);
                    Pre[k] += cornerColumns[E[k]->id][i] * x;
                }
            }
        }
        // With weights of 2, no interior vertices, angleRhs 0 and angles 0.03 short of pi, b is
        // -0.03 and d is 2/3, so dLambda is -0.02. Each angle then grows by 0.02 / 2 = 0.01, which
        // closes the gap.
        const float dLambda = faceDiagReduced[F.id] * (faceRhsReduced[F.id] - Pre[0] - Pre[1] - Pre[2]);
        faceMultipliers[F.id] += dLambda;
        for (int k = 0; k < 3; k++) {
            float &a = angles[E[k]->id];
            a += (angleRhs[E[k]->id] - dLambda) / weights[E[k]->id] - Pre[k];
            // A full step may overshoot, so each angle is held between 0 and pi.
            a = a < 0 ? 0 : (a > AbfPi ? AbfPi : a);
        }
    }
    for (int v = 0; v < nI; v++) {
        planarMultipliers[v] += nlGetVariable(v);
        lengthMultipliers[v] += nlGetVariable(nI + v);
    }
    // The solution lives in the context, so it is deleted only after the last nlGetVariable.
    nlDeleteContext(Context);
    return true;
}

int UnwrapCluster::SolveAbf() {
    AbfData Data;
    return SolveAbf(Data);
}

// Numbers the mesh, takes its present angles as start and target, and runs Newton steps until the
// residual is small. Returns 1 and fills abfAngles on success. On 0 abfAngles keeps its old
// contents, but ids may already have been renumbered.
int UnwrapCluster::SolveAbf(AbfData &Data) {
    // The tolerance grows with the mesh: 0.0001 up to 80 vertices, 0.00012 at 100 and 0.01 from
    // 9980 on.
    const double Limit = std::fmin(0.01, std::fmax(0.0001, (numVerts + 20) * 0.000001));
    const float L = float(Limit);
    Data.numInterior = 0;
    for (int i = 0; i < numVerts; i++) {
        if (verts[i].interior != 0) {
            // Interior vertices get consecutive ids because these index the multiplier lists and
            // the solver's unknowns.
            verts[i].id = Data.numInterior++;
        }
    }
    Data.numFaces = 0;
    for (int f = 0; f < numFaces; f++) {
        if (faces[f].edge == nullptr) {
            return 0;
        }
        faces[f].id = Data.numFaces++;
    }
    Data.numAngles = 3 * Data.numFaces;
    Data.Setup(*this);
    for (int f = 0; f < numFaces; f++) {
        UnwEdge *e = faces[f].edge;
        float a[3];
        GetFaceAngles(&faces[f], a[0], a[1], a[2]);
        for (int k = 0; k < 3; k++, e = e->next) {
            e->id = 3 * f + k;
            float Beta = a[k];
            // Clamping keeps a degenerate corner from giving a division by zero or a huge weight
            // below.
            if (Beta < Data.minAngle) {
                Beta = Data.minAngle;
            } else if (Beta > Data.maxAngle) {
                Beta = Data.maxAngle;
            }
            Data.angles[e->id] = Data.targetAngles[e->id] = Beta;
            Data.weights[e->id] = 2.0f / (Beta * Beta);
        }
    }
    for (int i = 0; i < numVerts; i++) {
        UnwVertex &V = verts[i];
        if (V.interior == 0 || V.edge == nullptr) {
            continue;
        }
        float Sum = 0;
        ForFan(V, [&](UnwEdge *e) { Sum += Data.targetAngles[e->id]; });
        // Scales the corners round an interior vertex to a full turn: a sum of 5.0 gives a factor
        // of about 1.257. A corner belongs to one vertex, so no fan disturbs another. The weights
        // keep the unscaled angles.
        const float Scale = Sum != 0 ? AbfTwoPi / Sum : 0.0f;
        ForFan(V, [&](UnwEdge *e) { Data.targetAngles[e->id] = Data.angles[e->id] = Data.targetAngles[e->id] * Scale; });
    }
    bool Done = Data.numInterior == 0;
    if (!Done) {
        Data.CalcSinus();
        // The residual is measured before each step, so a step counts as successful only when the
        // next pass confirms it.
        for (int Step = 0; Step < 15 && !Done; Step++) {
            const float r = Data.CalcGradient(*this);
            if (L > r) {
                Done = true;
            } else if (!Data.InvertMatrix(*this)) {
                return 0;
            } else {
                Data.CalcSinus();
            }
        }
    }
    if (!Done) {
        return 0;
    }
    abfAngles = Data.angles;
    return 1;
}
