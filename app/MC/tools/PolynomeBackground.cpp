/*
 * Builds the surface that the voxel brushes draw on and answers distance, direction and pick
 * queries about it. CreatePolynome has to run first: it sets the plane from vo_FirstPick and a
 * direction, then fits a bilinear patch to the base points, leaving the frame, Coefs and
 * UsePolynome in PBG. The queries read that state and choose between patch and plane by
 * UsePolynome, so their answers belong together only while no refit comes between them.
 * InstallPolynomeBackground hands them to the voxel engine as hooks.
 */
#include "app/MC/tools/PolynomeBackground.h"

#include "app/MC/tools/DebugOverlay.h"
#include "app/MC/tools/PickPlaneParams.h"

#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/RenderSystem.h"
#include "comms/core/cPlane.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>

using comms::cMat4;
using comms::cVec3;

PolynomeBackground PBG;

namespace {

// The in-plane axes of a frame with normal N: N x X, or N x Y when that is short.
void FrameAxes(const cVec3 &N, cVec3 &U, cVec3 &W) {
    U = cVec3::Cross(N, cVec3::AxisX);
    // For a unit N this length is the sine of its angle to X, so Y takes over within about 11.5
    // degrees of that axis. N = (0, 0, 1) stays with X and gives U = (0, 1, 0), W = (1, 0, 0).
    if (U.Length() < 0.2f) {
        U = cVec3::Cross(N, cVec3::AxisY);
    }
    U = cVec3::Normalize(U);
    W = cVec3::Normalize(cVec3::Cross(U, N));
}

cVec3 Unit(const cVec3 &v) { return v.Length() > 0 ? cVec3::Normalize(v) : v; }

// Solves c·A = r (A 4 x 4, c and r rows) by Gauss-Jordan in double with partial pivoting;
// false when a pivot is negligible against the matrix's largest entry.
bool SolveRow(const double A[4][4], const double r[4], double c[4]) {
    // c·A = r is Aᵀ·cᵀ = rᵀ.
    double M[4][5];
    double Big = 0;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            M[i][j] = A[j][i];
            Big = std::fmax(Big, std::fabs(A[j][i]));
        }
        M[i][4] = r[i];
    }
    for (int col = 0; col < 4; col++) {
        int p = col;
        for (int i = col + 1; i < 4; i++) {
            if (std::fabs(M[i][col]) > std::fabs(M[p][col])) {
                p = i;
            }
        }
        // The negated comparison makes a NaN pivot fail too, as does an all-zero matrix, where Big
        // is 0.
        if (!(std::fabs(M[p][col]) > 1e-9 * Big)) {
            return false;
        }
        for (int j = 0; j < 5; j++) {
            std::swap(M[col][j], M[p][j]);
        }
        // Rows above the pivot are cleared as well as those below, which leaves a diagonal matrix
        // and needs no back substitution.
        for (int i = 0; i < 4; i++) {
            if (i != col) {
                const double f = M[i][col] / M[col][col];
                for (int j = col; j < 5; j++) {
                    M[i][j] -= f * M[col][j];
                }
            }
        }
    }
    for (int i = 0; i < 4; i++) {
        c[i] = M[i][4] / M[i][i];
    }
    return true;
}

} // namespace

void PolynomeBackground::CreatePolynome() { CreatePolynome(cMat4::Identity); }

void PolynomeBackground::CreatePolynome(const cMat4 &M) {
    const bool OnPlane = cVoxelPick_Services::DrawOnPlane();
    UsePolynome = (OnPlane || EditMode) && cVoxelPick_Services::PolyBasePoints() > 0;
    const cVec3 ViewDir = cPick_Services::ViewDir();
    PlanePoint = cVec3::TransformCoordinate(vo_FirstPick, M);
    PlaneDir = Unit(cVec3::TransformNormal(OnPlane ? vo_FirstDir : ViewDir, M));
    const cVec3 V = Unit(cVec3::TransformNormal(ViewDir, M));
    DistScale = 1.0f;
    const int k = BasePoints.Count();
    // Without base points the patch's frame and coefficients keep their last values; the plane
    // fields and UsePolynome are already up to date.
    if (k == 0) {
        return;
    }
    const int k4 = k < 4 ? k : 4;
    cVec3 P[4];
    cVec3 C(0, 0, 0);
    for (int i = 0; i < k4; i++) {
        P[i] = cVec3::TransformCoordinate(BasePoints[i], M);
        C += P[i];
    }
    C = C / float(k);

    cVec3 N(0, 0, 0);
    if (k4 == 3) {
        N = cVec3::Cross(P[1] - P[0], P[2] - P[0]);
    } else if (k4 == 4) {
        // Four points need not lie in one plane, so the normal is the longest cross product over
        // pairs of lines that share no point. For a unit square that is the two diagonals, with
        // length 2, while opposite sides are parallel and give 0.
        float Best = -1;
        for (int i = 0; i < 4; i++) {
            for (int j = i + 1; j < 4; j++) {
                for (int a = 0; a < 4; a++) {
                    for (int b = a + 1; b < 4; b++) {
                        if (a == i || a == j || b == i || b == j) {
                            continue;
                        }
                        const cVec3 c = cVec3::Cross(P[j] - P[i], P[a] - P[b]);
                        if (c.Length() > Best) {
                            Best = c.Length();
                            N = c;
                        }
                    }
                }
            }
        }
    }
    // The sign of a cross product depends on the order of the points; turning N to the view's side
    // removes that dependence.
    if (k4 >= 3 && cVec3::Dot(N, V) < 0) {
        N = -N;
    }
    N = Unit(N);
    cVec3 U, W;
    FrameAxes(N, U, W);

    // Column i holds one point's equation c0 + c1·u + c2·w + c3·u·w = n, with n in r[i]. Columns
    // without a point keep the identity: with three points the last one reads c3 = 0, so the fit
    // is the flat plane through them.
    double A[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double r[4] = {0, 0, 0, 0};
    for (int i = 0; i < k4; i++) {
        const cVec3 d = P[i] - C;
        const double u = cVec3::Dot(U, d), w = cVec3::Dot(W, d);
        A[0][i] = 1;
        A[1][i] = u;
        A[2][i] = w;
        A[3][i] = u * w;
        r[i] = cVec3::Dot(N, d);
    }
    double c[4];
    Origin = C;
    Coefs.Clear();
    // A zero normal (one or two points, or three on a line) leaves no frame to fit in, even
    // where A itself can be inverted: such points take the view-facing plane.
    if (N.Length() > 0 && SolveRow(A, r, c)) {
        for (double v : c) {
            Coefs.Add(float(v));
        }
        Normal = N;
        AxisU = U;
        AxisW = W;
        return;
    }
    // Zero coefficients make the patch the flat plane through Origin. One or two of them have the
    // same effect, since Height and the distance functions treat fewer than three as zero.
    for (int i = 0; i < k4; i++) {
        Coefs.Add(0.0f);
    }
    Normal = Unit(ViewDir);
    const comms::cViewer *Vw = comms::cRender::s_Viewer;
    if (Vw != nullptr && cVec3::Dot(Vw->m_Forward, Normal) > 0.999f) {
        AxisU = Vw->m_Right;
        AxisW = Vw->m_Up;
    } else {
        FrameAxes(Normal, AxisU, AxisW);
    }
}

void PolynomeBackground::Height(float u, float w, float &h, float &hu, float &hw) const {
    h = hu = hw = 0;
    const int n = Coefs.Count();
    if (n < 3) {
        return;
    }
    const float c3 = n >= 4 ? Coefs[3] : 0.0f;
    h = Coefs[0] + Coefs[1] * u + Coefs[2] * w + c3 * u * w;
    hu = Coefs[1] + c3 * w;
    hw = Coefs[2] + c3 * u;
}

float PolynomeBackground::CalcDistanceToSurface2(const cVec3 &p) const {
    const cVec3 d = p - Origin;
    float h, hu, hw;
    Height(cVec3::Dot(AxisU, d), cVec3::Dot(AxisW, d), h, hu, hw);
    // h - n has the gradient hu·AxisU + hw·AxisW - Normal, whose length is this root. With hu = 1
    // and hw = 0, an offset of 1 along Normal becomes about 0.71.
    return (h - cVec3::Dot(Normal, d)) / std::sqrt(1 + hu * hu + hw * hw);
}

cVec3 PolynomeBackground::CalcGradToSurface(const cVec3 &p) const {
    const cVec3 d = p - Origin;
    float h, hu, hw;
    Height(cVec3::Dot(AxisU, d), cVec3::Dot(AxisW, d), h, hu, hw);
    return Unit(Normal - AxisU * hu - AxisW * hw);
}

bool PolynomeBackground::Pick(float x, float y, cVec3 &Pos, cVec3 &N) const {
    cVec3 o, e;
    cPick_Services::GetPickRay(comms::cVec2(x, y), o, e);
    // Three points give a flat patch, so the direct plane intersection below serves them; other
    // counts are marched.
    if (BasePoints.Count() != 3 && UsePolynome) {
        cVec3 p = o;
        float r = CalcDistanceToSurface(p);
        float s = o.Length() * 0.25f + 1;
        for (int i = 0; i < 1000; i++) {
            const cVec3 q = p + e * s;
            const float g = CalcDistanceToSurface(q);
            // The signs differ, so the surface lies between p and q. The step turns back at half
            // length until it is below 1, then the two distances are interpolated: r = 2 and g =
            // -1 put Pos two thirds of the way from p to q.
            if (r * g < 0) {
                s = -s * 0.5f;
                if (std::fabs(s) < 1) {
                    Pos = (p * g - q * r) / (g - r);
                    N = CalcGradToSurface(Pos);
                    return true;
                }
                p = q;
                r = g;
            } else if (std::fabs(g) > std::fabs(r)) {
                // The distance grew, so p stays and the search tries the other direction with a
                // step 10% longer.
                s = -s * 1.1f;
            } else {
                p = q;
                r = g;
            }
        }
        return false;
    }
    const cVec3 Pn = UsePolynome ? Normal : PlaneDir;
    const cVec3 Pp = UsePolynome ? Origin : PlanePoint;
    const comms::cPlane Plane(Pn, -cVec3::Dot(Pn, Pp));
    cVec3 Hit;
    if (!Plane.RayIntersection(o, e, nullptr, &Hit)) {
        return false;
    }
    Pos = Hit;
    N = Pn;
    return true;
}

int PolynomeBackground::GetHighlightIndex() const {
    cVec3 o, e;
    cPick_Services::GetPickRay(cPick_Services::Cursor(), o, e);
    int Best = -1;
    float BestD = 8;
    for (int i = 0; i < BasePoints.Count(); i++) {
        cVec3 a = BasePoints[i];
        // For a unit e, b is the point of the ray's line nearest to a. It is worked out in world
        // space first, because WorldToScreenSpace then overwrites both with window coordinates.
        cVec3 b = o + e * cVec3::Dot(a - o, e);
        cPick_Services::WorldToScreenSpace(a);
        cPick_Services::WorldToScreenSpace(b);
        const float d = std::hypot(a.x - b.x, a.y - b.y);
        if (d < BestD) {
            BestD = d;
            Best = i;
        }
    }
    return Best;
}

void PolynomeBackground::DrawSurf(float Size, int n, unsigned Colour) const {
    if (n <= 0) {
        return;
    }
    float R = 0;
    for (int i = 0; i < BasePoints.Count(); i++) {
        R = std::fmax(R, (BasePoints[i] - Origin).Length());
    }
    const float F = R * Size;
    // CalcDistanceToSurface is h - n measured along Normal, so adding it along Normal lands on the
    // patch.
    auto Lift = [&](const cVec3 &p) { return p + Normal * CalcDistanceToSurface(p); };
    auto At = [&](const cVec3 &X, const cVec3 &Y, int i, int j) {
        // The index maps to -F .. F: with n = 4 and F = 10, i = 0, 1 and 4 give -10, -5 and 10.
        return Lift(Origin + (X * (float(i) / n - 0.5f) + Y * (float(j) / n - 0.5f)) * (2 * F));
    };
    for (int j = 0; j <= n; j++) {
        for (int i = 0; i < n; i++) {
            ::rsLine(At(AxisW, AxisU, i, j), At(AxisW, AxisU, i + 1, j), Colour);
            ::rsLine(At(AxisU, AxisW, i, j), At(AxisU, AxisW, i + 1, j), Colour);
        }
    }
    ::rsFlush();
}

void GetSSDist(const cVec3 *__restrict p, float *__restrict Out, int n) {
    // The state in locals: the stores below cannot then change what is read.
    const PolynomeBackground &s = PBG;
    const float k = s.DistScale;
    if (!s.UsePolynome) {
        const cVec3 P0 = s.PlanePoint, D = s.PlaneDir;
        for (int i = 0; i < n; i++) {
            Out[i] = ((P0.x - p[i].x) * D.x + (P0.y - p[i].y) * D.y + (P0.z - p[i].z) * D.z) * k;
        }
        return;
    }
    const int c = s.Coefs.Count();
    const float c0 = c >= 3 ? s.Coefs[0] : 0, c1 = c >= 3 ? s.Coefs[1] : 0, c2 = c >= 3 ? s.Coefs[2] : 0;
    const float c3 = c >= 4 ? s.Coefs[3] : 0;
    const cVec3 O = s.Origin, U = s.AxisU, W = s.AxisW, N = s.Normal;
    // Runs of 16 points taken apart into coordinates first, so that the sums run four wide.
    constexpr int Run = 16;
    for (int b = 0; b < n; b += Run) {
        const int m = n - b < Run ? n - b : Run;
        float X[Run], Y[Run], Z[Run];
        for (int i = 0; i < m; i++) {
            X[i] = p[b + i].x - O.x;
            Y[i] = p[b + i].y - O.y;
            Z[i] = p[b + i].z - O.z;
        }
        // The sums below cover all 16 slots whatever m is, so the unused ones are cleared, and
        // their results are not copied to Out. For n = 20 the second run holds 4 points and 12
        // cleared slots.
        for (int i = m; i < Run; i++) {
            X[i] = Y[i] = Z[i] = 0;
        }
        float D[Run];
        for (int i = 0; i < Run; i++) {
            const float u = U.x * X[i] + U.y * Y[i] + U.z * Z[i], w = W.x * X[i] + W.y * Y[i] + W.z * Z[i];
            D[i] = (c0 + c1 * u + c2 * w + c3 * u * w - (N.x * X[i] + N.y * Y[i] + N.z * Z[i])) * k;
        }
        for (int i = 0; i < m; i++) {
            Out[b + i] = D[i];
        }
    }
}

// Direction and centre switch on the same flag as the distance, so all three describe the same
// surface.
cVec3 GetSSDir() { return PBG.UsePolynome ? PBG.Normal : PBG.PlaneDir; }

cVec3 GetSSCenter() { return PBG.UsePolynome ? PBG.Origin : PBG.PlanePoint; }

bool PickSS(cVec3 &Pos, cVec3 &N) {
    const comms::cVec2 c = cPick_Services::Cursor();
    return PBG.Pick(c.x, c.y, Pos, N);
}

void InstallPolynomeBackground() {
    cVoxel_Services::RenderPickBasePoint = RenderPickBasePoint;
    cVoxel_Services::BasePointHighlight = [] { return PBG.GetHighlightIndex(); };
    // A grabbed base point moves with the pointer: the whole view is redrawn meanwhile.
    cVoxel_Services::BasePointDragged = [] { return PBG.DragIndex >= 0; };
    cVoxelTool_Services::CreatePolynome = [](const cMat4 &M) { PBG.CreatePolynome(M); };
    // GetSSDist is overloaded; the hook's type decides which form is stored.
    cVoxelTool_Services::GetSSDist = GetSSDist;
    cVoxelPick_Services::PBGPick = [](float x, float y, cVec3 &p, cVec3 &n) { return PBG.Pick(x, y, p, n); };
    cVoxelPick_Services::PBGPointIndex = [] { return PBG.DragIndex; };
    // The patch kind of the option (0 plane, 1 triangle, 2 quad), not the count of points.
    cVoxelPick_Services::PolyBasePoints = [] { return PolyBasePoints >= 0 && PolyBasePoints <= 2 ? PolyBasePoints : 0; };
}
