#include "app/retopo/UnWrapper.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/MeshImport.h"
#include "app/tools/BasicTool.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

using comms::cVec2;
using comms::cVec3;

const matrixI2D c_mat[4] = {{1, 0, 0, -1}, {0, 1, 1, 0}, {0, -1, -1, 0}, {-1, 0, 0, 1}};
const matrixI2D c_matID = {1, 0, 0, 1};
ClustersMatrix clustmat;
int n_cmat = 4;
float GlobalPrecFactor = 8.0f;
uint8_t NoSortClusters = 0;
uint8_t DisableVHash = 0;
void (*WrapProgress)(int, int, const char *) = BasicTool::ShowProgress;

namespace {

// A layout that fits at no scale would otherwise search for ever.
constexpr int MaxAttempts = 200;
constexpr uint32_t MarkerColour = 0xFF0000FFu;
constexpr int MaxGridSide = 8192;

bool Finite(cVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The footprint's margin as the drivers' grid measures it, and the finest grid on which the
// packer refines theirs.
constexpr float MarginCells = 2.0f;
constexpr int RefinedSide = 1024;

float ClampMargin(float m) { return std::isfinite(m) ? std::clamp(m, 0.0f, 8.0f) : 2.0f; }

// Cells a margin can reach beyond the cell of the island's outermost corner (corners lie at
// raster position - 0.5).
int MarginReach(float m) { return int(std::ceil(ClampMargin(m) + 0.5f)); }

// Squared distance between the segment p-q and the unit cell square at (cx, cy): 0 when they
// meet, else the least of the ends' distances to the square and the square's corners' to the
// segment (two convex sets apart are nearest at a vertex of one of them).
double SegmentCellDistance2(double px, double py, double qx, double qy, int cx, int cy) {
    const double dx = qx - px, dy = qy - py;
    // Clipped to the square's slabs: they meet when a part of the segment is left.
    double t0 = 0, t1 = 1;
    bool meet = true;
    const double dir[4] = {-dx, dx, -dy, dy}, room[4] = {px - cx, cx + 1 - px, py - cy, cy + 1 - py};
    for (int k = 0; k < 4 && meet; k++) {
        if (dir[k] == 0) {
            meet = room[k] >= 0;
        } else if (dir[k] < 0) {
            t0 = std::max(t0, room[k] / dir[k]);
        } else {
            t1 = std::min(t1, room[k] / dir[k]);
        }
        meet = meet && t0 <= t1;
    }
    if (meet) {
        return 0;
    }
    const auto ToSquare = [&](double x, double y) {
        const double ex = x < cx ? cx - x : x > cx + 1 ? x - cx - 1 : 0;
        const double ey = y < cy ? cy - y : y > cy + 1 ? y - cy - 1 : 0;
        return ex * ex + ey * ey;
    };
    const double ll = dx * dx + dy * dy;
    const auto ToSegment = [&](double x, double y) {
        const double t = ll > 0 ? std::clamp(((x - px) * dx + (y - py) * dy) / ll, 0.0, 1.0) : 0.0;
        const double ex = px + t * dx - x, ey = py + t * dy - y;
        return ex * ex + ey * ey;
    };
    return std::min({ToSquare(px, py), ToSquare(qx, qy), ToSegment(cx, cy), ToSegment(cx + 1, cy),
                     ToSegment(cx, cy + 1), ToSegment(cx + 1, cy + 1)});
}

// The shuffle's own generator, seeded from the shared one, so islands shuffle in parallel.
uint32_t NextLocal(uint32_t &s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

void LogLine(FILE *f, const char *fmt, int a, int b) {
    if (f != nullptr) {
        std::fprintf(f, fmt, a, b);
    }
}

FILE *OpenClustersLog() {
    const std::string Path = std::string(GetSafeFolder("Temp/")) + "clusters.log";
    return std::fopen(Path.c_str(), "w");
}

} // namespace

// ---- rasterising

void TextureRasterisator::OnPoint(int, int, float) {}
void TextureRasterisator::OnPoint(int, int, float, unsigned int) {}

void TextureRasterisator::Rasterize(const RVector &a, const RVector &b, const RVector &c, int) {
    corners[0] = a;
    corners[1] = b;
    corners[2] = c;
    Rasterizator::Rasterize(cVec3(a.x, a.y, a.z), cVec3(b.x, b.y, b.z), cVec3(c.x, c.y, c.z));
}

bool OneCluster::BaryCoords(cVec3 &out, double x0, double y0, double x1, double y1, double x2, double y2, double px,
                            double py) {
    const double ax = x0 - x2, ay = y0 - y2, bx = x1 - x2, by = y1 - y2, rx = px - x2, ry = py - y2;
    const double aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    const double det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-20) {
        return false;
    }
    const double ar = ax * rx + ay * ry, br = bx * rx + by * ry;
    const double w0 = (bb * ar - ab * br) / det, w1 = (aa * br - ab * ar) / det;
    out = cVec3(float(w0), float(w1), float(1.0 - w0 - w1));
    return true;
}

void OneCluster::OnPoint(int x, int y, float) {
    if (colourBuf.empty() || x < boxMinX || x > boxMaxX || y < boxMinY || y > boxMaxY) {
        return;
    }
    const size_t i = size_t(y - boxMinY) * size_t(boxWidth) + size_t(x - boxMinX);
    if (secondPass && colourBuf[i] != MarkerColour) {
        return;
    }
    // The cell's data are worked out once, for the triangle that wrote it last (CellData): the
    // rasteriser meets most cells twice, and a margin cell takes a covered cell's data.
    if (!secondPass) {
        colourBuf[i] = colour;
    }
    triangleBuf[i] = currentTriangle;
    if (EdgePixel) {
        borderBuf[i] = 1;
    }
}

void OneCluster::CellData(int32_t t, int x, int y, WrapPoint &p) {
    if (t < 0 || size_t(t) >= triangles.size()) {
        return;
    }
    const WrapVertex *c[3];
    for (int k = 0; k < 3; k++) {
        c[k] = &vertices[size_t(triangles[size_t(t)].corners[k])];
    }
    // BaryCoords with its per-triangle terms kept while the corners stay: the same operations on
    // the same values, so the same weights.
    const float key[6] = {c[0]->rasterPos.x, c[0]->rasterPos.y, c[1]->rasterPos.x,
                          c[1]->rasterPos.y, c[2]->rasterPos.x, c[2]->rasterPos.y};
    if (!bary.valid || std::memcmp(key, bary.key, sizeof key) != 0) {
        std::memcpy(bary.key, key, sizeof key);
        bary.valid = true;
        bary.x2 = key[4];
        bary.y2 = key[5];
        bary.ax = double(key[0]) - bary.x2;
        bary.ay = double(key[1]) - bary.y2;
        bary.bx = double(key[2]) - bary.x2;
        bary.by = double(key[3]) - bary.y2;
        bary.aa = bary.ax * bary.ax + bary.ay * bary.ay;
        bary.ab = bary.ax * bary.bx + bary.ay * bary.by;
        bary.bb = bary.bx * bary.bx + bary.by * bary.by;
        bary.det = bary.aa * bary.bb - bary.ab * bary.ab;
    }
    cVec3 w;
    const bool ok = !(std::fabs(bary.det) < 1e-20);
    if (ok) {
        const double rx = (x + 0.5) - bary.x2, ry = (y + 0.5) - bary.y2;
        const double ar = bary.ax * rx + bary.ay * ry, br = bary.bx * rx + bary.by * ry;
        // Both quotients in one vector division, each lane rounded as a scalar one.
        double q[2];
        _mm_storeu_pd(q, _mm_div_pd(_mm_set_pd(bary.aa * br - bary.ab * ar, bary.bb * ar - bary.ab * br),
                                    _mm_set1_pd(bary.det)));
        const double w0 = q[0], w1 = q[1];
        w = cVec3(float(w0), float(w1), float(1.0 - w0 - w1));
    }
    p.uv = cVec3(0, 0, 0);
    if (ok) {
        p.uv = cVec3(w.x * c[0]->uv.x + w.y * c[1]->uv.x + w.z * c[2]->uv.x,
                     w.x * c[0]->uv.y + w.y * c[1]->uv.y + w.z * c[2]->uv.y, 0);
    }
    const auto Inside = [](float f) { return f > -2.0f && f < 3.0f; };
    if (ok && Inside(w.x) && Inside(w.y) && Inside(w.z)) {
        p.pos = c[0]->pos * w.x + c[1]->pos * w.y + c[2]->pos * w.z;
        p.attr = c[0]->attr * w.x + c[1]->attr * w.y + c[2]->attr * w.z;
    } else {
        p.pos = (c[0]->pos + c[1]->pos + c[2]->pos) / 3.0f;
        p.attr = (c[0]->attr + c[1]->attr + c[2]->attr) / 3.0f;
    }
}

bool OneCluster::AddTriangle(const WrapTriangle &t) {
    for (int k = 0; k < 3; k++) {
        if (t.corners[k] < 0 || size_t(t.corners[k]) >= vertices.size()) {
            comms::CoreWarning("UV packer: a triangle names vertex %d of an island of %zu", t.corners[k],
                               vertices.size());
            return false;
        }
    }
    triangles.push_back(t);
    return true;
}

void OneCluster::DrawRandom() {
    const int r1 = comms::cMath::Rand(0, 32768), r2 = comms::cMath::Rand(0, 32768), r3 = comms::cMath::Rand(0, 32768);
    colour = 0xFF000000u + uint32_t(r1 % 255) * 65536u + uint32_t(r2 % 255) * 256u + uint32_t(r3 % 255);
    if (colour == MarkerColour) {
        colour = 0xFF0045FEu;
    }
    shuffleSeed = uint32_t(comms::cMath::Rand(0, 32768)) << 15 ^ uint32_t(comms::cMath::Rand(0, 32768));
}

void OneCluster::ClearRasterInfo() {
    points.clear();
    colourBuf = {};
    triangleBuf = {};
    borderBuf = {};
}

void OneCluster::CreatePoints(int sizeX, int sizeY, float scaleX, float scaleY, float, float) {
    secondPass = 0;
    points.clear();
    minU = minV = 0;
    bool any = false;
    for (const WrapVertex &v : vertices) {
        if (!Finite(v.uv)) {
            continue;
        }
        minU = any ? std::min(minU, v.uv.x) : v.uv.x;
        minV = any ? std::min(minV, v.uv.y) : v.uv.y;
        any = true;
    }
    const float fu = float(sizeX) * sizeFactorU * scaleX, fv = float(sizeY) * sizeFactorV * scaleY;
    std::vector<cVec2> rp(vertices.size());
    float loX = 0, hiX = 0, loY = 0, hiY = 0;
    bool first = true;
    for (size_t i = 0; i < vertices.size(); i++) {
        const cVec2 uv = vertices[i].uv;
        rp[i] = cVec2(fu * (uv.x - minU), fv * (uv.y - minV));
        if (!Finite(uv)) {
            continue;
        }
        loX = first ? rp[i].x : std::min(loX, rp[i].x);
        hiX = first ? rp[i].x : std::max(hiX, rp[i].x);
        loY = first ? rp[i].y : std::min(loY, rp[i].y);
        hiY = first ? rp[i].y : std::max(hiY, rp[i].y);
        first = false;
    }
    // Checked in floats first: a wild scale must not reach the int conversion.
    const bool wideX = !(hiX - loX <= 1024.0f && std::fabs(loX) < 1e6f && std::fabs(hiX) < 1e6f);
    const bool wideY = !(hiY - loY <= 1024.0f && std::fabs(loY) < 1e6f && std::fabs(hiY) < 1e6f);
    const int minX = wideX ? 0 : int(loX), maxX = wideX ? 0 : int(hiX);
    const int minY = wideY ? 0 : int(loY), maxY = wideY ? 0 : int(hiY);
    // Room for the margin on every side: a box cut short would cut the margin too.
    const int reach = MarginReach(margin);
    boxMinX = minX - reach;
    boxMaxX = maxX + reach;
    boxMinY = minY - reach;
    boxMaxY = maxY + reach;
    boxWidth = maxX - minX + 2 * reach + 1;
    boxHeight = maxY - minY + 2 * reach + 1;
    if (wideX || unsigned(boxWidth) > 1024u) {
        boxWidth = -1;
        boxMaxX = boxMinX - 2;
    }
    if (wideY || unsigned(boxHeight) > 1024u) {
        boxHeight = -1;
        boxMaxY = boxMinY - 2;
    }
    if (!BoxValid()) {
        return;
    }
    refX = boxWidth / 2 + boxMinX;
    refY = boxHeight / 2 + boxMinY;
    scaleU = scaleX;
    scaleV = scaleY;
    const size_t n = size_t(boxWidth) * size_t(boxHeight);
    colourBuf.assign(n, 0);
    // The other buffers are lent from this thread's last island, so their pages are not
    // faulted in and zeroed again for every island; a cell's triangle is read only where
    // OnPoint coloured it, and wrote the triangle with the colour.
    thread_local std::vector<int32_t> spareTriangles;
    thread_local std::vector<uint8_t> spareBorder;
    triangleBuf.swap(spareTriangles);
    borderBuf.swap(spareBorder);
    triangleBuf.resize(n);
    borderBuf.assign(n, 0);

    for (const WrapTriangle &t : triangles) {
        currentTriangle = int32_t(&t - triangles.data());
        RVector c[3];
        for (int k = 0; k < 3; k++) {
            WrapVertex &v = vertices[size_t(t.corners[k])];
            const cVec2 r = rp[size_t(t.corners[k])];
            triPos[k] = v.pos;
            triAttr[k] = v.attr;
            v.rasterPos = cVec2(r.x - 0.5f, r.y - 0.5f);
            c[k] = RVector{r.x - 0.5f, r.y - 0.5f, 0.0f, v.uv.x, v.uv.y};
        }
        const cVec3 nrm = cVec3::Cross(triPos[1] - triPos[0], triPos[2] - triPos[0]);
        const float len = nrm.Length();
        triNormal = len > 0 ? nrm / len : cVec3(0, 0, 0);
        TextureRasterisator::Rasterize(c[0], c[1], c[2], 0);
    }
    CreatePointsFromZBuf();
    // Only the coverage is kept for callers that look at it; the rest goes back to the thread,
    // unless it is large.
    triangleBuf.swap(spareTriangles);
    borderBuf.swap(spareBorder);
    if (n > (size_t(1) << 18)) {
        spareTriangles = {};
        spareBorder = {};
    }
}

void OneCluster::MakeOutline() {
    if (outlineOf == triangles.size()) {
        return;
    }
    outline.clear();
    // Each edge with its triangle, sorted by the edge.
    thread_local std::vector<std::pair<uint64_t, uint32_t>> edges;
    edges.clear();
    for (size_t t = 0; t < triangles.size(); t++) {
        for (int k = 0; k < 3; k++) {
            const uint32_t a = uint32_t(triangles[t].corners[k]), b = uint32_t(triangles[t].corners[(k + 1) % 3]);
            edges.push_back({uint64_t(std::min(a, b)) << 32 | std::max(a, b), uint32_t(t * 3 + size_t(k))});
        }
    }
    std::sort(edges.begin(), edges.end());
    // The side of the edge a-b on which the triangle's third corner lies.
    const auto Side = [&](uint32_t slot, uint32_t a, uint32_t b) {
        const int *c = triangles[slot / 3].corners;
        const cVec2 p = vertices[a].uv, q = vertices[b].uv, r = vertices[size_t(c[(slot % 3 + 2) % 3])].uv;
        const double s = double(q.x - p.x) * double(r.y - p.y) - double(q.y - p.y) * double(r.x - p.x);
        return s > 0 ? 1 : s < 0 ? -1 : 0;
    };
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j].first == edges[i].first) {
            j++;
        }
        const uint32_t a = uint32_t(edges[i].first >> 32), b = uint32_t(edges[i].first);
        // A flat triangle gives side 0, and its edge is kept.
        if (a != b && (j - i != 2 || Side(edges[i].second, a, b) * Side(edges[i + 1].second, a, b) >= 0)) {
            outline.emplace_back(int32_t(a), int32_t(b));
        }
        i = j;
    }
    outlineOf = triangles.size();
}

void OneCluster::CreatePointsFromZBuf() {
    points.clear();
    if (colourBuf.empty()) {
        return;
    }
    const int W = boxWidth, H = boxHeight;
    const float m = ClampMargin(margin);
    const int reach = MarginReach(m);
    const auto At = [&](int cx, int cy) { return size_t(cy) * size_t(W) + size_t(cx); };
    // The footprint: the covered cells, and around each outline edge the cells nearer than the
    // margin, walked row by row over the part of the edge that can reach the row.
    thread_local std::vector<uint8_t> in;
    in.resize(size_t(W) * size_t(H));
    for (size_t i = 0; i < in.size(); i++) {
        in[i] = colourBuf[i] != 0;
    }
    MakeOutline();
    const double r = m, r2 = double(m) * m;
    for (const auto &[a, b] : outline) {
        const cVec2 P = vertices[size_t(a)].rasterPos, Q = vertices[size_t(b)].rasterPos;
        if (!Finite(P) || !Finite(Q)) {
            continue;
        }
        const double px = double(P.x) - boxMinX, py = double(P.y) - boxMinY;
        const double qx = double(Q.x) - boxMinX, qy = double(Q.y) - boxMinY, dx = qx - px, dy = qy - py;
        const int y0 = std::max(0, int(std::floor(std::min(py, qy) - r)));
        const int y1 = std::min(H - 1, int(std::floor(std::max(py, qy) + r)));
        for (int cy = y0; cy <= y1; cy++) {
            // The edge's x over the band of rows it can reach this row from.
            double xa = std::min(px, qx), xb = std::max(px, qx);
            if (dy != 0) {
                double ta = (cy - r - py) / dy, tb = (cy + 1 + r - py) / dy;
                if (ta > tb) {
                    std::swap(ta, tb);
                }
                ta = std::clamp(ta, 0.0, 1.0);
                tb = std::clamp(tb, 0.0, 1.0);
                xa = std::min(px + ta * dx, px + tb * dx);
                xb = std::max(px + ta * dx, px + tb * dx);
            }
            const int x0 = std::max(0, int(std::floor(xa - r))), x1 = std::min(W - 1, int(std::floor(xb + r)));
            for (int cx = x0; cx <= x1; cx++) {
                uint8_t &f = in[At(cx, cy)];
                if (!f && SegmentCellDistance2(px, py, qx, qy, cx, cy) < r2) {
                    f = 1;
                }
            }
        }
    }
    // The footprint in row order, small, then shuffled as indices: the points are written once,
    // in their shuffled order, instead of being swapped about. A margin cell takes the data of
    // the first covered cell in its neighbourhood (columns outer, rows inner).
    struct Found {
        int32_t cx, cy;
        uint32_t cell; // the cell whose data the point takes
        bool data;     // false for a margin cell with no covered cell near it
        uint8_t border;
        uint32_t value;
        int32_t triangle;
    };
    thread_local std::vector<Found> found;
    found.clear();
    for (int cy = 0; cy < H; cy++) {
        for (int cx = 0; cx < W; cx++) {
            if (!in[At(cx, cy)]) {
                continue;
            }
            Found f{cx, cy, uint32_t(At(cx, cy)), colourBuf[At(cx, cy)] != 0, 0, colour, -1};
            const int y0 = std::max(cy - reach, 0), y1 = std::min(cy + reach, H - 1);
            for (int sx = std::max(cx - reach, 0); !f.data && sx <= std::min(cx + reach, W - 1); sx++) {
                for (int sy = y0; sy <= y1; sy++) {
                    if (colourBuf[At(sx, sy)] != 0) {
                        f.cell = uint32_t(At(sx, sy));
                        f.data = true;
                        break;
                    }
                }
            }
            // Read here in row order: the shuffled pass below would meet the buffers at random.
            if (f.data) {
                f.border = borderBuf[f.cell];
                f.value = colourBuf[f.cell];
                f.triangle = triangleBuf[f.cell];
            }
            found.push_back(f);
        }
    }
    thread_local std::vector<uint32_t> order;
    order.resize(found.size());
    for (size_t k = 0; k < order.size(); k++) {
        order[k] = uint32_t(k);
    }
    uint32_t s = shuffleSeed;
    for (size_t k = order.size(); k-- > 1;) {
        std::swap(order[k], order[size_t(NextLocal(s) % (k + 1))]);
    }
    points.resize(found.size());
    for (size_t k = 0; k < order.size(); k++) {
        const Found &f = found[order[k]];
        WrapPoint &p = points[k];
        p = WrapPoint{};
        p.x = f.cx + boxMinX;
        p.y = f.cy + boxMinY;
        // A cell's value marks it occupied in the grid, so it is never 0.
        p.value = int32_t(f.value);
        if (f.data) {
            CellData(f.triangle, int(f.cell % uint32_t(W)) + boxMinX, int(f.cell / uint32_t(W)) + boxMinY, p);
            p.border = f.border;
        }
    }
}

void OneCluster::FixFlipping() {
    double S = 0;
    for (const WrapTriangle &t : triangles) {
        const cVec2 p0 = vertices[size_t(t.corners[0])].uv, p1 = vertices[size_t(t.corners[1])].uv,
                    p2 = vertices[size_t(t.corners[2])].uv;
        S += double(p1.x - p0.x) * double(p2.y - p0.y) - double(p1.y - p0.y) * double(p2.x - p0.x);
    }
    if (S < 0) {
        for (WrapVertex &v : vertices) {
            std::swap(v.uv.x, v.uv.y);
            std::swap(v.origUV.x, v.origUV.y);
            std::swap(v.packedUV.x, v.packedUV.y);
        }
    }
}

// ---- the grid

bool ClustersMatrix::Create(int w, int h) {
    if (w <= 0 || h <= 0 || w > MaxGridSide || h > MaxGridSide) {
        comms::CoreWarning("UV packer: a grid of %d x %d cells is not usable", w, h);
        return false;
    }
    const size_t n = size_t(w) * size_t(h);
    try {
        cells.assign(n, 0);
        plane1.assign(n, 0);
        plane2.assign(n, 0);
        owners.assign(n, 0);
        // One spare word per line: a footprint word that starts late in the line's last word
        // reads one word further.
        rowWords = w / 64 + 2;
        colWords = h / 64 + 2;
        rowBits.assign(size_t(h) * size_t(rowWords), 0);
        colBits.assign(size_t(w) * size_t(colWords), 0);
        // Spare bytes for the 16-byte scans that start near the end.
        squares.assign(n + 16, 0);
        squaresByColumn.assign(n + 16, 0);
        rowBlocks = (w + 15) / 16;
        columnBlocks = (h + 15) / 16;
        squareRowBlocks.assign(size_t(h) * size_t(rowBlocks) + 16, 0);
        squareColumnBlocks.assign(size_t(w) * size_t(columnBlocks) + 16, 0);
    } catch (const std::bad_alloc &) {
        Clear();
        comms::CoreWarning("UV packer: out of memory for a grid of %d x %d cells", w, h);
        return false;
    }
    width = w;
    height = h;
    ResetSquares();
    return true;
}

void ClustersMatrix::Clear() {
    cells = {};
    plane1 = {};
    plane2 = {};
    owners = {};
    rowBits = {};
    colBits = {};
    squares = {};
    squaresByColumn = {};
    squareRowBlocks = {};
    squareColumnBlocks = {};
    shellMax = {};
    rowWords = colWords = 0;
    width = height = 0;
}

bool ClustersMatrix::TryToPlaceCluster(const OneCluster *cl, int x, int y, const matrixI2D &m) const {
    for (const WrapPoint &p : cl->points) {
        const int dx = p.x - cl->refX, dy = p.y - cl->refY;
        const int X = x + m.a * dx + m.c * dy, Y = y + m.b * dx + m.d * dy;
        if (X < 0 || Y < 0 || X >= width || Y >= height || cells[size_t(Y) * size_t(width) + size_t(X)] != 0) {
            return false;
        }
    }
    return true;
}

bool ClustersMatrix::WriteCluster(OneCluster *cl, int x, int y, const matrixI2D &m, const char *progressText) {
    const int32_t owner = cl->vertices.empty() ? 0 : cl->vertices[0].island + 1;
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    const auto Squares = [&] {
        if (x0 <= x1) {
            UpdateSquares(x0, y0, x1, y1);
        }
    };
    for (WrapPoint &p : cl->points) {
        const int dx = p.x - cl->refX, dy = p.y - cl->refY;
        const int X = x + m.a * dx + m.c * dy, Y = y + m.b * dx + m.d * dy;
        if (X < 0 || Y < 0 || X >= width || Y >= height) {
            Squares();
            return false;
        }
        const size_t i = size_t(Y) * size_t(width) + size_t(X);
        p.gridX = X;
        p.gridY = Y;
        // The bitsets hold the same occupancy as cells and stay in cache; cells is only written.
        const bool was = (rowBits[size_t(Y) * size_t(rowWords) + size_t(X / 64)] >> (X % 64) & 1) != 0;
        if (was != (p.value != 0)) {
            SetOccupied(X, Y, p.value != 0);
            x0 = std::min(x0, X);
            y0 = std::min(y0, Y);
            x1 = std::max(x1, X);
            y1 = std::max(y1, Y);
        }
        cells[i] = p.value;
        owners[i] = owner;
        plane1[i] = p.spare1;
        plane2[i] = p.spare2;
        writtenCells++;
    }
    Squares();
    for (WrapVertex &v : cl->vertices) {
        // About the cell centres: a cell spans [i, i + 1) in the raster, and a mirrored axis must
        // lay that span over the grid cell the point was written to, not over its neighbour.
        const float rx = v.rasterPos.x - float(cl->refX) - 0.5f, ry = v.rasterPos.y - float(cl->refY) - 0.5f;
        v.packedUV = cVec2(float(x) + 0.5f + float(m.a) * rx + float(m.c) * ry,
                           float(y) + 0.5f + float(m.b) * rx + float(m.d) * ry);
    }
    if (progressText != nullptr && progressText[0] != 0 && totalCells > 0) {
        WrapProgress(int(std::min<int64_t>(writtenCells, INT32_MAX)), int(std::min<int64_t>(totalCells, INT32_MAX)),
                     progressText);
    }
    cl->placeX = x;
    cl->placeY = y;
    cl->placeMatrix = m;
    return true;
}

namespace {

// A run of footprint cells along one grid line: line offset off from the placement cell, cells
// a .. b along it.
struct Span {
    int off, a, b;
};

// A footprint in one orientation, relative to the placement cell: its box, and its cells as
// runs along rows (off = dy, a .. b in x) and along columns (off = dx, a .. b in y), longest
// first, since a long run meets an occupied cell soonest.
struct OrientedFootprint {
    int loX = 0, hiX = 0, loY = 0, hiY = 0;
    std::vector<Span> rows, cols;
    // A largest square of the footprint (side at most ClustersMatrix::SquareCap), lower-left cell
    // at (sqX, sqY): a candidate whose square is not free is rejected before any run.
    int sqX = 0, sqY = 0, side = 0;
};

void BuildFootprint(OrientedFootprint &f, const OneCluster &cl, const matrixI2D &m) {
    // No points: every free cell in the grid fits.
    f.loX = f.loY = cl.points.empty() ? 0 : INT32_MAX;
    f.hiX = f.hiY = cl.points.empty() ? 0 : INT32_MIN;
    for (const WrapPoint &p : cl.points) {
        const int dx = p.x - cl.refX, dy = p.y - cl.refY;
        const int X = m.a * dx + m.c * dy, Y = m.b * dx + m.d * dy;
        f.loX = std::min(f.loX, X);
        f.hiX = std::max(f.hiX, X);
        f.loY = std::min(f.loY, Y);
        f.hiY = std::max(f.hiY, Y);
    }
    f.rows.clear();
    f.cols.clear();
    if (cl.points.empty()) {
        return;
    }
    const int W = f.hiX - f.loX + 1, H = f.hiY - f.loY + 1;
    thread_local std::vector<uint8_t> in, sq;
    in.assign(size_t(W) * size_t(H), 0);
    for (const WrapPoint &p : cl.points) {
        const int dx = p.x - cl.refX, dy = p.y - cl.refY;
        in[size_t(m.b * dx + m.d * dy - f.loY) * size_t(W) + size_t(m.a * dx + m.c * dy - f.loX)] = 1;
    }
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            if (in[size_t(y) * size_t(W) + size_t(x)] && (x == 0 || !in[size_t(y) * size_t(W) + size_t(x - 1)])) {
                int e = x;
                while (e + 1 < W && in[size_t(y) * size_t(W) + size_t(e + 1)]) {
                    e++;
                }
                f.rows.push_back({y + f.loY, x + f.loX, e + f.loX});
            }
        }
    }
    for (int x = 0; x < W; x++) {
        for (int y = 0; y < H; y++) {
            if (in[size_t(y) * size_t(W) + size_t(x)] && (y == 0 || !in[size_t(y - 1) * size_t(W) + size_t(x)])) {
                int e = y;
                while (e + 1 < H && in[size_t(e + 1) * size_t(W) + size_t(x)]) {
                    e++;
                }
                f.cols.push_back({x + f.loX, y + f.loY, e + f.loY});
            }
        }
    }
    sq.assign(size_t(W + 1) * size_t(H + 1), 0);
    f.side = 0;
    for (int y = H - 1; y >= 0; y--) {
        for (int x = W - 1; x >= 0; x--) {
            if (!in[size_t(y) * size_t(W) + size_t(x)]) {
                continue;
            }
            const size_t up = size_t(y + 1) * size_t(W + 1);
            const int e = 1 + std::min({int(sq[up + size_t(x)]), int(sq[up + size_t(x + 1)]),
                                        int(sq[size_t(y) * size_t(W + 1) + size_t(x + 1)])});
            sq[size_t(y) * size_t(W + 1) + size_t(x)] = uint8_t(std::min(e, ClustersMatrix::SquareCap));
            if (e > f.side) {
                f.side = std::min(e, ClustersMatrix::SquareCap);
                f.sqX = x + f.loX;
                f.sqY = y + f.loY;
            }
        }
    }
    // The order only decides how soon a failing candidate is known; ties go by position.
    const auto Longer = [](const Span &p, const Span &q) {
        return p.b - p.a != q.b - q.a ? p.b - p.a > q.b - q.a : p.off != q.off ? p.off < q.off : p.a < q.a;
    };
    std::sort(f.rows.begin(), f.rows.end(), Longer);
    std::sort(f.cols.begin(), f.cols.end(), Longer);
}

// The footprint turned by m: its runs, box and square are those of the unturned one, each end
// mapped, a run along a row becoming one along a column where m swaps the axes.
void Orient(OrientedFootprint &f, const OrientedFootprint &base, const matrixI2D &m) {
    const auto X = [&](int dx, int dy) { return m.a * dx + m.c * dy; };
    const auto Y = [&](int dx, int dy) { return m.b * dx + m.d * dy; };
    f.loX = std::min(X(base.loX, base.loY), X(base.hiX, base.hiY));
    f.hiX = std::max(X(base.loX, base.loY), X(base.hiX, base.hiY));
    f.loY = std::min(Y(base.loX, base.loY), Y(base.hiX, base.hiY));
    f.hiY = std::max(Y(base.loX, base.loY), Y(base.hiX, base.hiY));
    f.side = base.side;
    const int far = base.side - 1;
    f.sqX = std::min(X(base.sqX, base.sqY), X(base.sqX + far, base.sqY + far));
    f.sqY = std::min(Y(base.sqX, base.sqY), Y(base.sqX + far, base.sqY + far));
    f.rows.clear();
    f.cols.clear();
    const auto Map = [&](int x0, int y0, int x1, int y1) {
        const int X0 = X(x0, y0), Y0 = Y(x0, y0), X1 = X(x1, y1), Y1 = Y(x1, y1);
        if (Y0 == Y1) {
            f.rows.push_back({Y0, std::min(X0, X1), std::max(X0, X1)});
        } else {
            f.cols.push_back({X0, std::min(Y0, Y1), std::max(Y0, Y1)});
        }
    };
    for (const Span &sp : base.rows) {
        Map(sp.a, sp.off, sp.b, sp.off);
    }
    for (const Span &sp : base.cols) {
        Map(sp.off, sp.a, sp.off, sp.b);
    }
}

// The first clear bit of a bit line in from .. last, or -1.
int NextClear(const uint64_t *line, int from, int last) {
    for (int w = from / 64; w <= last / 64; w++) {
        uint64_t bits = ~line[w];
        if (w == from / 64) {
            bits &= ~uint64_t(0) << (from % 64);
        }
        if (bits != 0) {
            const int at = w * 64 + std::countr_zero(bits);
            return at <= last ? at : -1;
        }
    }
    return -1;
}

// The first index in from .. last whose byte is at least s (1 .. 127), or -1. blocks holds the
// line's maxima over 16 bytes, so a run of blocks below s is passed 16 blocks at a time. Both
// may be read up to 15 bytes past their end.
int NextAtLeast(const uint8_t *line, const uint8_t *blocks, int from, int last, int s) {
    const __m128i below = _mm_set1_epi8(char(s - 1));
    const auto Hits = [&](const uint8_t *p) {
        return unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), below)));
    };
    if (const unsigned hit = Hits(line + from); hit != 0) {
        const int at = from + std::countr_zero(hit);
        return at <= last ? at : -1;
    }
    for (int b = from / 16 + 1; b <= last / 16; b += 16) {
        if (const unsigned hitB = Hits(blocks + b); hitB != 0) {
            const int bb = b + std::countr_zero(hitB);
            if (bb > last / 16) {
                return -1;
            }
            const int at = bb * 16 + std::countr_zero(Hits(line + bb * 16));
            return at <= last ? at : -1;
        }
    }
    return -1;
}

// The last set bit of a bit line in from .. last, or -1.
int LastSet(const uint64_t *line, int from, int last) {
    for (int w = last / 64; w >= from / 64; w--) {
        uint64_t bits = line[w];
        if (w == last / 64 && last % 64 != 63) {
            bits &= (uint64_t(1) << (last % 64 + 1)) - 1;
        }
        if (w == from / 64) {
            bits &= ~uint64_t(0) << (from % 64);
        }
        if (bits != 0) {
            return w * 64 + 63 - std::countl_zero(bits);
        }
    }
    return -1;
}

} // namespace

void ClustersMatrix::SetOccupied(int x, int y, bool on) {
    uint64_t &r = rowBits[size_t(y) * size_t(rowWords) + size_t(x / 64)];
    uint64_t &c = colBits[size_t(x) * size_t(colWords) + size_t(y / 64)];
    const uint64_t br = uint64_t(1) << (x % 64), bc = uint64_t(1) << (y % 64);
    r = on ? r | br : r & ~br;
    c = on ? c | bc : c & ~bc;
}

void ClustersMatrix::ResetSquares() {
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint8_t e = uint8_t(std::min({SquareCap, width - x, height - y}));
            squares[size_t(y) * size_t(width) + size_t(x)] = e;
            squaresByColumn[size_t(x) * size_t(height) + size_t(y)] = e;
        }
    }
    squareShells.assign(size_t(SquareCap) + 1, 0);
    for (int y = 0; y < height; y++) {
        for (int b = 0; b * 16 < width; b++) {
            RowBlock(y, b);
        }
    }
    for (int x = 0; x < width; x++) {
        for (int b = 0; b * 16 < height; b++) {
            ColumnBlock(x, b);
        }
    }
    shellMax.assign(size_t(std::max(width, height)), 0);
    for (int m = 0; m < std::max(width, height); m++) {
        ShellMax(m);
    }
}

void ClustersMatrix::ShellMax(int m) {
    // From the blocks that hold the shell's cells; a block reaching past the shell only makes
    // the bound larger.
    uint8_t e = 0;
    if (m < width) {
        const uint8_t *b = &squareColumnBlocks[size_t(m) * size_t(columnBlocks)];
        for (int k = 0; k <= std::min(m, height - 1) / 16; k++) {
            e = std::max(e, b[k]);
        }
    }
    if (m < height && m > 0) {
        const uint8_t *b = &squareRowBlocks[size_t(m) * size_t(rowBlocks)];
        for (int k = 0; k <= std::min(m - 1, width - 1) / 16; k++) {
            e = std::max(e, b[k]);
        }
    }
    shellMax[size_t(m)] = e;
}

void ClustersMatrix::RowBlock(int y, int b) {
    const uint8_t *p = &squares[size_t(y) * size_t(width)];
    uint8_t m = 0;
    for (int x = b * 16; x < std::min(width, b * 16 + 16); x++) {
        m = std::max(m, p[x]);
    }
    squareRowBlocks[size_t(y) * size_t(rowBlocks) + size_t(b)] = m;
}

void ClustersMatrix::ColumnBlock(int x, int b) {
    const uint8_t *p = &squaresByColumn[size_t(x) * size_t(height)];
    uint8_t m = 0;
    for (int y = b * 16; y < std::min(height, b * 16 + 16); y++) {
        m = std::max(m, p[y]);
    }
    squareColumnBlocks[size_t(x) * size_t(columnBlocks) + size_t(b)] = m;
}

void ClustersMatrix::UpdateSquares(int x0, int y0, int x1, int y1) {
    // Each cell's side is one more than the least of its three upper-right neighbours', so the
    // cells go top right first, and a cell is looked at again only when its own occupancy may
    // have changed or one of those neighbours changed: each row takes the span that the changes
    // of the row above reach, and below the box the first row without a change ends it.
    const auto At = [&](int x, int y) -> int {
        return x < width && y < height ? squares[size_t(y) * size_t(width) + size_t(x)] : 0;
    };
    x1 = std::min(x1, width - 1);
    int aboveLo = INT32_MAX, aboveHi = INT32_MIN;
    int cx0 = INT32_MAX, cx1 = INT32_MIN, cy0 = INT32_MAX, cy1 = INT32_MIN;
    for (int y = std::min(y1, height - 1); y >= 0; y--) {
        const bool own = y >= y0;
        const int start = std::min(width - 1, std::max(own ? x1 : INT32_MIN, aboveHi));
        const int reach = std::min(own ? x0 : INT32_MAX, aboveLo == INT32_MAX ? INT32_MAX : aboveLo - 1);
        const uint64_t *row = &rowBits[size_t(y) * size_t(rowWords)];
        int lo = INT32_MAX, hi = INT32_MIN;
        bool rightChanged = false;
        for (int x = start; x >= 0 && (x >= reach || rightChanged); x--) {
            const bool occupied = (row[x / 64] >> (x % 64) & 1) != 0;
            const int e =
                occupied ? 0 : std::min(SquareCap, 1 + std::min({At(x + 1, y), At(x, y + 1), At(x + 1, y + 1)}));
            uint8_t &old = squares[size_t(y) * size_t(width) + size_t(x)];
            rightChanged = e != old;
            if (!rightChanged) {
                continue;
            }
            if (e > old) {
                // Squares only shrink while islands are added; a freed cell starts the shells over.
                std::fill(squareShells.begin(), squareShells.end(), 0);
            }
            old = uint8_t(e);
            squaresByColumn[size_t(x) * size_t(height) + size_t(y)] = uint8_t(e);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (!own && lo > hi) {
            break;
        }
        if (lo <= hi) {
            cx0 = std::min(cx0, lo);
            cx1 = std::max(cx1, hi);
            cy0 = std::min(cy0, y);
            cy1 = std::max(cy1, y);
        }
        aboveLo = lo;
        aboveHi = hi;
    }
    // The blocks' maxima over the changed cells, once each.
    for (int y = cy0; y <= cy1; y++) {
        for (int b = cx0 / 16; b <= cx1 / 16; b++) {
            RowBlock(y, b);
        }
    }
    for (int x = cx0; x <= cx1; x++) {
        for (int b = cy0 / 16; b <= cy1 / 16; b++) {
            ColumnBlock(x, b);
        }
    }
    if (cx0 <= cx1) {
        for (int m = std::max(cx0, cy0); m <= std::max(cx1, cy1); m++) {
            ShellMax(m);
        }
    }
}

int ClustersMatrix::FirstSquareShell(int side) {
    int &m = squareShells[size_t(side)];
    const int D = std::max(width, height);
    for (; m < D; m++) {
        if (m < width && NextAtLeast(&squaresByColumn[size_t(m) * size_t(height)],
                                     &squareColumnBlocks[size_t(m) * size_t(columnBlocks)], 0,
                                     std::min(m, height - 1), side) >= 0) {
            break;
        }
        if (m < height && m > 0 &&
            NextAtLeast(&squares[size_t(m) * size_t(width)], &squareRowBlocks[size_t(m) * size_t(rowBlocks)], 0,
                        std::min(m - 1, width - 1), side) >= 0) {
            break;
        }
    }
    return m;
}

bool ClustersMatrix::FindPlaceForCluster(OneCluster *cl) {
    const int D = std::max(width, height);
    const matrixI2D *mats = n_cmat == 4 ? c_mat : &c_matID;
    const int nm = n_cmat == 4 ? 4 : 1;
    OrientedFootprint base, foot[4];
    BuildFootprint(base, *cl, c_matID);
    for (int o = 0; o < nm; o++) {
        Orient(foot[o], base, mats[o]);
    }
    // One arm of a shell: the column x = k (l = y) or the row y = k (l = x). For each
    // orientation, until is the first l that may still fit: a run of the footprint that covers
    // an occupied cell q at l keeps covering it up to l = q - a, so all those are skipped at once.
    struct Arm {
        bool column = false;
        int k = 0, l = -1, last = -1;
        const uint64_t *line = nullptr; // the arm's own cells, which must be free
        int until[4] = {}, lmax[4] = {};
        const uint8_t *square[4] = {}, *blocks[4] = {};
        int shift[4] = {}, side[4] = {};
    };
    // Sets until[o] to the first l from from on whose square is free (past lmax when none).
    const auto Seek = [&](Arm &arm, int o, int from) {
        if (arm.square[o] == nullptr || from > arm.lmax[o]) {
            arm.until[o] = from;
            return;
        }
        const int at =
            NextAtLeast(arm.square[o], arm.blocks[o], from + arm.shift[o], arm.lmax[o] + arm.shift[o], arm.side[o]);
        arm.until[o] = at < 0 ? arm.lmax[o] + 1 : at - arm.shift[o];
    };
    const auto Start = [&](Arm &arm, bool column, int k) {
        arm.column = column;
        arm.k = k;
        arm.l = -1;
        arm.last = column ? std::min(k, height - 1) : std::min(k - 1, width - 1);
        arm.line = nullptr;
        if (column ? k >= width : k >= height) {
            arm.last = -1; // beyond the grid's shorter side: this arm is empty and never read
        } else {
            arm.line = column ? &colBits[size_t(k) * size_t(colWords)] : &rowBits[size_t(k) * size_t(rowWords)];
        }
        for (int o = 0; o < nm; o++) {
            const OrientedFootprint &f = foot[o];
            // The box stays in the grid across the arm, and along it only in this range.
            const bool across = column ? k + f.loX >= 0 && k + f.hiX < width : k + f.loY >= 0 && k + f.hiY < height;
            arm.lmax[o] = across ? std::min(arm.last, column ? height - 1 - f.hiY : width - 1 - f.hiX) : -1;
            if (f.side > 0 && across) {
                // The line of the square's lower-left cells along the arm.
                arm.square[o] = column ? &squaresByColumn[size_t(k + f.sqX) * size_t(height)]
                                       : &squares[size_t(k + f.sqY) * size_t(width)];
                arm.blocks[o] = column ? &squareColumnBlocks[size_t(k + f.sqX) * size_t(columnBlocks)]
                                       : &squareRowBlocks[size_t(k + f.sqY) * size_t(rowBlocks)];
                arm.shift[o] = column ? f.sqY : f.sqX;
                arm.side[o] = f.side;
            } else {
                arm.square[o] = nullptr;
            }
            Seek(arm, o, std::max(0, column ? -f.loY : -f.loX));
        }
    };
    // Moves the arm to its next candidate at or after from; l = -1 when none is left.
    const auto Advance = [&](Arm &arm, int from) {
        for (;;) {
            int next = INT32_MAX;
            for (int o = 0; o < nm; o++) {
                if (arm.until[o] <= arm.lmax[o]) {
                    next = std::min(next, arm.until[o]);
                }
            }
            if (next == INT32_MAX) {
                arm.l = -1;
                return;
            }
            from = std::max(from, next);
            arm.l = from <= arm.last ? NextClear(arm.line, from, arm.last) : -1;
            if (arm.l < 0) {
                return;
            }
            bool any = false;
            for (int o = 0; o < nm; o++) {
                if (arm.until[o] <= arm.l && arm.l <= arm.lmax[o]) {
                    any = true;
                }
            }
            if (any) {
                return;
            }
            from = arm.l + 1;
            for (int o = 0; o < nm; o++) {
                if (arm.until[o] < from) {
                    Seek(arm, o, from);
                }
            }
        }
    };
    // The first orientation that fits at the arm's candidate, or -1; the others learn how far
    // they fail.
    const auto Test = [&](Arm &arm) {
        const int l = arm.l;
        for (int o = 0; o < nm; o++) {
            if (arm.until[o] > l || l > arm.lmax[o]) {
                continue;
            }
            const OrientedFootprint &f = foot[o];
            int skip = -1;
            if (arm.column) {
                for (const Span &sp : f.cols) {
                    const int q = LastSet(&colBits[size_t(arm.k + sp.off) * size_t(colWords)], l + sp.a, l + sp.b);
                    if (q >= 0) {
                        skip = q - sp.a + 1;
                        break;
                    }
                }
            } else {
                for (const Span &sp : f.rows) {
                    const int q = LastSet(&rowBits[size_t(arm.k + sp.off) * size_t(rowWords)], l + sp.a, l + sp.b);
                    if (q >= 0) {
                        skip = q - sp.a + 1;
                        break;
                    }
                }
            }
            if (skip < 0) {
                return o;
            }
            Seek(arm, o, skip);
        }
        return -1;
    };
    // Shell k holds (k, 0) .. (k, k), then (k - 1, k) .. (0, k); the nearest free fit wins, and
    // at equal distance the earlier candidate, then the earlier orientation. Both arms are
    // walked by l at once, so the first fit met is that one.
    // A candidate (x, y) needs a free square at (x + sqX, y + sqY), so none lies in a shell
    // nearer than the first shell that holds a square of that side, less the square's offset.
    int first = D;
    for (int o = 0; o < nm; o++) {
        const OrientedFootprint &f = foot[o];
        first = f.side > 0 ? std::min(first, FirstSquareShell(f.side) - std::max(f.sqX, f.sqY)) : 0;
    }
    // A candidate in shell k puts its square's lower-left cell in a shell between k plus the
    // smaller and k plus the larger of its offsets; where none of those shells holds a square
    // of that side, the orientation has nothing to try in shell k.
    const auto Hopeless = [&](int k, int o) {
        const OrientedFootprint &f = foot[o];
        if (f.side <= 0) {
            return false;
        }
        const int m0 = std::max(0, k + std::min(f.sqX, f.sqY)), m1 = std::min(D - 1, k + std::max(f.sqX, f.sqY));
        for (int m = m0; m <= m1; m++) {
            if (shellMax[size_t(m)] >= f.side) {
                return false;
            }
        }
        return true;
    };
    Arm col, row;
    for (int k = std::max(first, 0); k < D; k++) {
        bool any = false;
        for (int o = 0; o < nm && !any; o++) {
            any = !Hopeless(k, o);
        }
        if (!any) {
            continue;
        }
        Start(col, true, k);
        Start(row, false, k);
        Advance(col, 0);
        Advance(row, 0);
        while (col.l >= 0 || row.l >= 0) {
            Arm &arm = col.l >= 0 && (row.l < 0 || col.l <= row.l) ? col : row;
            const int o = Test(arm);
            if (o >= 0) {
                const int x = arm.column ? k : arm.l, y = arm.column ? arm.l : k;
                char text[64];
                std::snprintf(text, sizeof text, "%s%.5f", TextManager::GetText("AttemptToScale"),
                              double(cl->scaleU));
                return WriteCluster(cl, x, y, mats[o], text);
            }
            Advance(arm, arm.l + 1);
        }
    }
    return false;
}

int ClustersMatrix::PlaceClusters(std::vector<OneCluster *> &list, float &fill) {
    const float s = fill;
    totalCells = writtenCells = 0;
    FILE *log = OpenClustersLog();
    LogLine(log, "clusters: %d\n", int(list.size()), 0);
    std::vector<OneCluster *> packed;
    for (OneCluster *cl : list) {
        if (!cl->pack) {
            continue;
        }
        if (n_cmat > 1) {
            cl->FixFlipping();
        }
        cl->ClearRasterInfo();
        cl->DrawRandom();
        packed.push_back(cl);
    }
    // Rasterised in fixed chunks, so that an attempt whose footprints overflow the grid stops
    // soon (a doubling scale makes every box huge) and the outcome does not hang on threads.
    constexpr size_t Chunk = 32;
    int64_t total = 0;
    const int64_t capacity = int64_t(width) * height;
    for (size_t c0 = 0; c0 < packed.size(); c0 += Chunk) {
        const size_t c1 = std::min(packed.size(), c0 + Chunk);
        tbb::parallel_for(tbb::blocked_range<size_t>(c0, c1, 1), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t i = r.begin(); i != r.end(); i++) {
                packed[i]->CreatePoints(width, width, s, s);
            }
        });
        for (size_t i = c0; i < c1; i++) {
            OneCluster *cl = packed[i];
            total += int64_t(cl->points.size());
            if (!cl->BoxValid() || total > capacity) {
                if (log != nullptr) {
                    std::fclose(log);
                }
                return -1;
            }
            LogLine(log, "%.5d  %.5d\n", int(cl->points.size()), int(cl->triangles.size()));
        }
    }
    if (log != nullptr) {
        std::fclose(log);
    }
    if (total == 0) {
        return 1;
    }
    fill = float(double(total) / width / height);
    totalCells = total;
    std::fill(cells.begin(), cells.end(), 0);
    std::fill(plane1.begin(), plane1.end(), 0);
    std::fill(plane2.begin(), plane2.end(), 0);
    std::fill(owners.begin(), owners.end(), 0);
    std::fill(rowBits.begin(), rowBits.end(), 0);
    std::fill(colBits.begin(), colBits.end(), 0);
    ResetSquares();
    for (OneCluster *cl : packed) {
        if (!FindPlaceForCluster(cl)) {
            return 0;
        }
    }
    for (OneCluster *cl : packed) {
        cl->secondPass = 1;
        for (WrapPoint &p : cl->points) {
            const float len = p.attr.Length();
            if (len > 0) {
                p.attr = p.attr / len;
            }
            p.value = -1;
        }
        // The same placement written again changes only the cells' values: the footprints do not
        // overlap, so the owners, planes, occupancy and packedUV are already what it would write.
        for (const WrapPoint &p : cl->points) {
            cells[size_t(p.gridY) * size_t(width) + size_t(p.gridX)] = p.value;
        }
        writtenCells += int64_t(cl->points.size());
    }
    return 1;
}

bool ClustersMatrix::RunWrapProcess(std::vector<OneCluster *> &list) {
    float s = width == height ? 1.0f : 0.8f, step = 0.3f, dir = 1.0f, F = 1e9f;
    bool prevOk = false, shrunk = false, ok = false;
    float bestOk = -1.0f;
    for (attempts = 1;; attempts++) {
        float fill = s;
        const int r = PlaceClusters(list, fill);
        ok = r == 1;
        if (ok) {
            bestOk = std::max(bestOk, s);
            if (fill < 0.4f && !shrunk && fill > 0 && F > s / fill) {
                s *= 2;
                step *= 2;
            }
            dir = 1;
            if (!prevOk) {
                step *= 0.5f;
            }
        } else {
            F = std::min(F, s);
            if (fill < 0.4f) {
                shrunk = true;
            }
            dir = -1;
            if (prevOk) {
                step *= 0.5f;
            }
        }
        const float sAttempt = s;
        step = std::min(step, s / 2);
        s += dir * step;
        prevOk = ok;
        if (!(step > s / GlobalPrecFactor + 1e-8f) && ok) {
            return true;
        }
        if (attempts >= MaxAttempts) {
            if (ok) {
                return true;
            }
            if (bestOk <= 0 || bestOk == sAttempt) {
                return false;
            }
            attempts++;
            float f = bestOk;
            return PlaceClusters(list, f) == 1;
        }
    }
}

// ---- the packer

void Wrapper::Clear() {
    clusters.clear();
    sizeU = sizeV = 0;
}

namespace {

struct SavedUV {
    cVec2 uv, origUV, packedUV;
};

uint64_t CellKey(long long x, long long y) { return uint64_t(uint32_t(int32_t(x))) << 32 | uint32_t(int32_t(y)); }

long long Floor1024(float t) {
    const double d = std::floor(double(t) * 1024.0);
    return d > -1e9 && d < 1e9 ? (long long)d : 0;
}

// Marks islands whose every vertex repeats a vertex of one earlier unique island of as many
// vertices and triangles.
void FindTwins(std::vector<std::unique_ptr<OneCluster>> &clusters) {
    std::unordered_map<uint64_t, std::vector<WrapVertex *>> hash;
    for (auto &c : clusters) {
        OneCluster &cl = *c;
        cl.twin = nullptr;
        int twinIsland = -1;
        std::vector<int> match(cl.vertices.size(), -1);
        bool all = !DisableVHash && !cl.vertices.empty();
        // The match distance shrinks with small islands: at 1e-4 an island a few times that size
        // would match any island of a similar shape.
        float lo[2] = {3.4e38f, 3.4e38f}, hi[2] = {-3.4e38f, -3.4e38f};
        for (const WrapVertex &v : cl.vertices) {
            if (Finite(v.uv)) {
                lo[0] = std::min(lo[0], v.uv.x), hi[0] = std::max(hi[0], v.uv.x);
                lo[1] = std::min(lo[1], v.uv.y), hi[1] = std::max(hi[1], v.uv.y);
            }
        }
        const float extent = std::max(hi[0] - lo[0], hi[1] - lo[1]) * 1e-3f;
        const float near = extent > 0 ? std::min(1e-8f, extent * extent) : 1e-8f;
        for (size_t i = 0; all && i < cl.vertices.size(); i++) {
            const WrapVertex &v = cl.vertices[i];
            const WrapVertex *hit = nullptr;
            if (Finite(v.uv)) {
                const long long bx = Floor1024(v.uv.x - 0.5f / 1024.0f), by = Floor1024(v.uv.y - 0.5f / 1024.0f);
                for (int a = 0; a < 2 && hit == nullptr; a++) {
                    for (int b = 0; b < 2 && hit == nullptr; b++) {
                        const auto it = hash.find(CellKey(bx + a, by + b));
                        if (it == hash.end()) {
                            continue;
                        }
                        for (const WrapVertex *o : it->second) {
                            const float du = o->uv.x - v.uv.x, dv = o->uv.y - v.uv.y;
                            if (du * du + dv * dv < near && (twinIsland < 0 || o->island == twinIsland)) {
                                hit = o;
                                break;
                            }
                        }
                    }
                }
            }
            if (hit == nullptr) {
                all = false;
                break;
            }
            twinIsland = hit->island;
            match[i] = hit->index;
        }
        // A repeat has as many vertices and triangles as the island it repeats: an island whose
        // points only lie on a part of an earlier one (a small piece near its own origin, within
        // the match distance) is no twin, and placed on it would overlap it.
        if (all && (clusters[size_t(twinIsland)]->vertices.size() != cl.vertices.size() ||
                    clusters[size_t(twinIsland)]->triangles.size() != cl.triangles.size())) {
            all = false;
        }
        if (all) {
            cl.twin = clusters[size_t(twinIsland)].get();
            for (size_t i = 0; i < cl.vertices.size(); i++) {
                cl.vertices[i].twinIndex = match[i];
            }
            cl.pack = 0;
            continue;
        }
        for (WrapVertex &v : cl.vertices) {
            v.twinIndex = -1;
            if (!DisableVHash && Finite(v.uv)) {
                hash[CellKey(Floor1024(v.uv.x), Floor1024(v.uv.y))].push_back(&v);
            }
        }
    }
}

void RasteriseAll(const std::vector<OneCluster *> &list, int size, float scale) {
    for (OneCluster *cl : list) {
        cl->DrawRandom();
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, list.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); i++) {
            list[i]->CreatePoints(size, size, scale, scale);
            list[i]->colourBuf = {};
        }
    });
}

// Turns the island's uv about the origin so that its bounding rectangle is the smallest over
// all angles (the smallest such turn; the orientations try the quarter turns), when that saves
// more than 2% of its area. The rectangle with the least area has a side on the convex hull.
void TurnToSmallestBox(OneCluster &cl) {
    std::vector<std::pair<double, double>> p;
    for (const WrapVertex &v : cl.vertices) {
        if (Finite(v.uv)) {
            p.emplace_back(double(v.uv.x), double(v.uv.y));
        }
    }
    if (p.size() < 3) {
        return;
    }
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    const size_t n = p.size();
    if (n < 3) {
        return;
    }
    auto Turn = [](const std::pair<double, double> &o, const std::pair<double, double> &a,
                   const std::pair<double, double> &b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> h(2 * n);
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        while (k >= 2 && Turn(h[k - 2], h[k - 1], p[i]) <= 0) {
            k--;
        }
        h[k++] = p[i];
    }
    for (size_t i = n - 1, t = k + 1; i-- > 0;) {
        while (k >= t && Turn(h[k - 2], h[k - 1], p[i]) <= 0) {
            k--;
        }
        h[k++] = p[i];
    }
    h.resize(k - 1);
    auto BoxArea = [&h](double c, double s) {
        double Lo[2] = {1e300, 1e300}, Hi[2] = {-1e300, -1e300};
        for (const auto &q : h) {
            const double x = c * q.first + s * q.second, y = -s * q.first + c * q.second;
            Lo[0] = std::min(Lo[0], x), Hi[0] = std::max(Hi[0], x);
            Lo[1] = std::min(Lo[1], y), Hi[1] = std::max(Hi[1], y);
        }
        return (Hi[0] - Lo[0]) * (Hi[1] - Lo[1]);
    };
    const double Now = BoxArea(1, 0);
    double Best = Now, BestAngle = 0;
    for (size_t i = 0; i < h.size(); i++) {
        const auto &a = h[i], &b = h[(i + 1) % h.size()];
        double Angle = std::atan2(b.second - a.second, b.first - a.first);
        // The same rectangle every quarter turn: keep the smallest turn.
        Angle -= std::round(Angle / (M_PI / 2)) * (M_PI / 2);
        const double Area = BoxArea(std::cos(Angle), std::sin(Angle));
        if (Area < Best) {
            Best = Area;
            BestAngle = Angle;
        }
    }
    if (!(Best < 0.98 * Now)) {
        return;
    }
    const double c = std::cos(BestAngle), s = std::sin(BestAngle);
    for (WrapVertex &v : cl.vertices) {
        const double x = v.uv.x, y = v.uv.y;
        v.uv = cVec2(float(c * x + s * y), float(-s * x + c * y));
    }
}

} // namespace

bool Wrapper::Wrap(bool four) {
    assert(comms::cCoreHooks::IsMainThread() && "the packer works through globals");
    // What a failure gives back; islands are reordered on the way, so each keeps its own copy.
    struct Saved {
        OneCluster *cl;
        uint8_t pack;
        std::vector<SavedUV> uv;
    };
    std::vector<Saved> saved;
    bool done = false;
    try {
        for (auto &c : clusters) {
            saved.push_back({c.get(), c->pack, {}});
            for (const WrapVertex &v : c->vertices) {
                saved.back().uv.push_back({v.uv, v.origUV, v.packedUV});
            }
        }
        n_cmat = four ? 4 : 1;
        clustmat.Clear();
        const int refine = sizeU > 0 && sizeV > 0 && 2 * int64_t(std::max(sizeU, sizeV)) <= RefinedSide ? 2 : 1;
        if (clustmat.Create(sizeU * refine, sizeV * refine)) {
            // 2. Twins, with island and vertex indices in list order.
            for (size_t c = 0; c < clusters.size(); c++) {
                OneCluster &cl = *clusters[c];
                cl.pack = cl.pack ? 1 : 0;
                for (size_t i = 0; i < cl.vertices.size(); i++) {
                    cl.vertices[i].island = int(c);
                    cl.vertices[i].twinIndex = -1;
                    cl.vertices[i].index = int(i);
                }
                cl.ForgetOutline();
            }
            FindTwins(clusters);
            // Islands that may turn are turned to their smallest box first: the orientations
            // only try quarter turns and mirrors.
            if (four) {
                for (auto &c : clusters) {
                    if (c->pack && c->twin == nullptr) {
                        TurnToSmallestBox(*c);
                    }
                }
            }
            // 3. Size estimate on a small raster.
            std::vector<OneCluster *> list;
            for (auto &c : clusters) {
                if (!c->triangles.empty()) {
                    c->sizeFactorU = c->sizeFactorV = 0.5f;
                    c->margin = MarginCells;
                    list.push_back(c.get());
                }
            }
            RasteriseAll(list, 128, 0.5f);
            std::vector<size_t> count(list.size());
            for (size_t i = 0; i < list.size(); i++) {
                count[i] = list[i]->points.size();
                list[i]->points.clear();
            }
            // 4. Largest first, by the exchange sort (its order among equal sizes matters).
            if (!NoSortClusters) {
                for (size_t p = 0; p < list.size(); p++) {
                    for (size_t q = p + 1; q < list.size(); q++) {
                        if (count[q] > count[p]) {
                            std::swap(count[p], count[q]);
                            std::swap(list[p], list[q]);
                        }
                    }
                }
            }
            // 5. The list in that order; islands without triangles stay owned at its end.
            std::vector<std::unique_ptr<OneCluster>> reordered;
            for (OneCluster *cl : list) {
                cl->sizeFactorU = cl->sizeFactorV = 1.0f;
                cl->margin = MarginCells * float(refine);
                for (auto &c : clusters) {
                    if (c.get() == cl) {
                        reordered.push_back(std::move(c));
                        break;
                    }
                }
            }
            for (auto &c : clusters) {
                if (c) {
                    reordered.push_back(std::move(c));
                }
            }
            clusters = std::move(reordered);
            for (size_t c = 0; c < clusters.size(); c++) {
                for (WrapVertex &v : clusters[c]->vertices) {
                    v.island = int(c);
                }
            }
            // 6.
            done = clustmat.RunWrapProcess(list);
            if (done && refine != 1) {
                for (OneCluster *cl : list) {
                    if (cl->pack) {
                        for (WrapVertex &v : cl->vertices) {
                            v.packedUV = v.packedUV / float(refine);
                        }
                    }
                }
            }
            // 7. Twins lie on their twin.
            for (auto &c : clusters) {
                OneCluster &cl = *c;
                if (!done || cl.twin == nullptr || !cl.copyTwin) {
                    continue;
                }
                cl.pack = 1;
                for (WrapVertex &v : cl.vertices) {
                    if (v.twinIndex >= 0 && size_t(v.twinIndex) < cl.twin->vertices.size()) {
                        const WrapVertex &t = cl.twin->vertices[size_t(v.twinIndex)];
                        v.uv = t.uv;
                        v.packedUV = t.packedUV;
                        v.origUV = t.origUV;
                    }
                }
            }
            if (!done) {
                comms::CoreWarning("UV packer: %zu islands fit a %d x %d grid at no scale after %d attempts; "
                                   "their UVs are kept",
                                   list.size(), sizeU, sizeV, clustmat.attempts);
            }
        }
    } catch (const std::bad_alloc &) {
        comms::CoreWarning("UV packer: out of memory; the UVs are kept");
        done = false;
    }
    n_cmat = 4;
    if (!done) {
        // The list in its old order again, as the caller built it.
        if (saved.size() == clusters.size()) {
            std::vector<std::unique_ptr<OneCluster>> old;
            for (Saved &k : saved) {
                for (auto &c : clusters) {
                    if (c.get() == k.cl) {
                        old.push_back(std::move(c));
                        break;
                    }
                }
            }
            clusters = std::move(old);
        }
        for (Saved &k : saved) {
            k.cl->pack = k.pack;
            for (size_t i = 0; i < k.uv.size() && i < k.cl->vertices.size(); i++) {
                WrapVertex &v = k.cl->vertices[i];
                v.uv = k.uv[i].uv;
                v.origUV = k.uv[i].origUV;
                v.packedUV = k.uv[i].packedUV;
            }
        }
    }
    return done;
}

// ---- repacking a paint mesh's overlapping UV sets

namespace {

int Root(std::vector<int> &parent, int f) {
    while (parent[size_t(f)] != f) {
        parent[size_t(f)] = parent[size_t(parent[size_t(f)])];
        f = parent[size_t(f)];
    }
    return f;
}

// A face's UVs in texels of the mesh's texture: its material's texture size over the mesh's
// (1, 1 when either is unknown), so that islands of a smaller texture pack smaller.
cVec2 TextureFactor(PolyMesh &m, int f) {
    const int mi = m.Faces[f].MtlIndex;
    if (mi >= m.Materials.Count() || m.Materials[mi] == nullptr || m.ExportSizeX <= 0 || m.ExportSizeY <= 0) {
        return cVec2(1, 1);
    }
    const OneMaterial &t = *m.Materials[mi];
    if (t.PatternWidth <= 0 || t.PatternHeight <= 0) {
        return cVec2(1, 1);
    }
    return cVec2(float(t.PatternWidth) / float(m.ExportSizeX), float(t.PatternHeight) / float(m.ExportSizeY));
}

// Packs set i of the mesh; false, UVs untouched, when it cannot.
bool RepackSet(PolyMesh &m, int set) {
    const int nf = m.Faces.Count(), nc = m.Corners.Count();
    // Faces joined by a shared UV vertex form one island, labelled by its smallest face.
    std::vector<int> parent(size_t(nf), -1), firstFace(size_t(nc), -1);
    std::vector<std::vector<unsigned int>> loops(static_cast<size_t>(nf));
    DynArray<unsigned int> c;
    for (int f = 0; f < nf; f++) {
        if (m.Faces[f].UVSetIndex != set) {
            continue;
        }
        c.Clear();
        m.GetFaceVerts(unsigned(f), c);
        bool bad = false;
        for (int k = 0; k < c.Count(); k++) {
            bad |= c[k] >= unsigned(nc);
        }
        if (bad) {
            continue;
        }
        parent[size_t(f)] = f;
        loops[size_t(f)].assign(c.ToPtr(), c.ToPtr() + c.Count());
        for (unsigned int u : loops[size_t(f)]) {
            int &seen = firstFace[u];
            if (seen < 0) {
                seen = f;
                continue;
            }
            const int a = Root(parent, seen), b = Root(parent, f);
            if (a != b) {
                parent[size_t(std::max(a, b))] = std::min(a, b);
            }
        }
    }
    Wrapper w;
    std::vector<int> islandOf(size_t(nf), -1);
    std::unordered_map<unsigned int, int> vertexOf;
    double area = 0;
    std::vector<std::unordered_map<unsigned int, int>> local;
    for (int f = 0; f < nf; f++) {
        if (parent[size_t(f)] < 0) {
            continue;
        }
        const int r = Root(parent, f);
        if (islandOf[size_t(r)] < 0) {
            islandOf[size_t(r)] = int(w.clusters.size());
            w.clusters.push_back(std::make_unique<OneCluster>());
            local.emplace_back();
        }
        OneCluster &cl = *w.clusters[size_t(islandOf[size_t(r)])];
        auto &ids = local[size_t(islandOf[size_t(r)])];
        const std::vector<unsigned int> &L = loops[size_t(f)];
        const cVec2 tex = TextureFactor(m, f);
        std::vector<int> idx(L.size());
        for (size_t k = 0; k < L.size(); k++) {
            const auto it = ids.find(L[k]);
            if (it != ids.end()) {
                idx[k] = it->second;
                continue;
            }
            const VertexUV &cr = m.Corners[int(L[k])];
            WrapVertex v;
            v.uvIndex = int(L[k]);
            v.vertex = int(cr.PosIndex);
            if (cr.PosIndex < unsigned(m.Positions.Count())) {
                v.pos = m.Positions[int(cr.PosIndex)].Pos;
            }
            v.origUV = cr.UV;
            v.uv = cVec2(tex.x * cr.UV.x, tex.y * cr.UV.y);
            idx[k] = int(cl.vertices.size());
            ids.emplace(L[k], idx[k]);
            cl.AddVertex(v);
        }
        for (size_t k = 2; k < L.size(); k++) {
            if (idx[k - 1] == idx[0] || idx[k] == idx[0]) {
                continue;
            }
            WrapTriangle t;
            t.corners[0] = idx[0];
            t.corners[1] = idx[k - 1];
            t.corners[2] = idx[k];
            t.face = f;
            cl.AddTriangle(t);
            const cVec2 p0 = cl.vertices[size_t(idx[0])].uv, p1 = cl.vertices[size_t(idx[k - 1])].uv,
                        p2 = cl.vertices[size_t(idx[k])].uv;
            const double cr = double(p1.x - p0.x) * (p2.y - p0.y) - double(p1.y - p0.y) * (p2.x - p0.x);
            area += std::fabs(cr);
        }
    }
    if (w.clusters.empty() || !(area > 0) || !std::isfinite(area)) {
        comms::CoreWarning("UV packer: UV set %d has no area to pack; its UVs are kept", set);
        return false;
    }
    for (auto &cl : w.clusters) {
        for (WrapVertex &v : cl->vertices) {
            v.uv = cVec2(float(v.uv.x / area), float(v.uv.y / area));
        }
    }
    w.sizeU = w.sizeV = 512;
    DisableVHash = 1;
    const bool ok = w.Wrap(true);
    DisableVHash = 0;
    if (!ok) {
        comms::CoreWarning("UV packer: UV set %d could not be repacked; its UVs are kept", set);
        return false;
    }
    float maxU = 0, maxV = 0;
    for (auto &cl : w.clusters) {
        for (const WrapVertex &v : cl->vertices) {
            maxU = std::max(maxU, v.packedUV.x);
            maxV = std::max(maxV, v.packedUV.y);
        }
    }
    // One factor for both axes keeps every island's angles.
    const float k = std::max(maxU, maxV) + 0.01f;
    for (auto &cl : w.clusters) {
        for (const WrapVertex &v : cl->vertices) {
            m.Corners[v.uvIndex].UV = cVec2(v.packedUV.x / k, v.packedUV.y / k);
        }
    }
    return true;
}

} // namespace

void Wrapper::CreateLSCM_clusters(PolyMesh *mesh, bool) {
    if (mesh == nullptr) {
        return;
    }
    try {
        for (int i = 0; i < mesh->RenderTargets.Count(); i++) {
            if (TestClustersForSelfIntersection(mesh, i)) {
                clustmat.Clear();
                RepackSet(*mesh, i);
            }
        }
    } catch (const std::bad_alloc &) {
        DisableVHash = 0;
        comms::CoreWarning("UV packer: out of memory while repacking; the UVs are kept");
    }
}
