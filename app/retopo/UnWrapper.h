// The island packer: places UV islands side by side on an integer occupancy grid without
// overlap. Each island is rasterised at a trial scale into a footprint (a shuffled point list:
// the covered cells and every cell nearer than two of the driver's cells to the island, so any
// two placed islands lie at least four cells apart); islands are placed largest first at the
// free cell nearest the grid's corner, optionally in four mirrored orientations (and then each
// island is first turned, in its uv, to its smallest bounding rectangle), and a search over the
// scale finds the largest scale at which all of them fit.
//
// - A driver fills a Wrapper with OneCluster islands (AddVertex, AddTriangle), sets sizeU and
//   sizeV, calls Wrap and reads each vertex's packedUV back, in its grid's cells.
// - A grid whose larger side is at most 512 is packed on one of twice the resolution (clustmat,
//   the points' cells, placeX/placeY are in its cells; packedUV is given back in the driver's):
//   a margin measured in whole cells wastes up to two cells per gap, which halves.
// - The packer is single-instance: it works through the globals below (clustmat, n_cmat,
//   GlobalPrecFactor, NoSortClusters, DisableVHash), so Wrap runs on the main thread only.
//   Inside one call, rasterising runs on oneTBB worker threads; every random number is drawn on
//   the calling thread in list order and the placement search is serial, so any thread count
//   gives the same packedUV bit for bit for the same seed of comms::cMath::Rand.
// - Islands whose UVs repeat an earlier island's (twins) are not given space; with copyTwin set
//   they take their twin's placement.
// - On a layout that fits at no scale Wrap gives up after a bounded number of attempts, answers
//   false and leaves every vertex's uv, origUV and packedUV as it found them.
#pragma once

#include "app/layers/raster/Rasterizator.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class PolyMesh;

struct WrapVertex {
    int uvIndex = -1;   // source UV vertex
    int vertex = -1;    // source mesh vertex
    int index = 0;      // position in its island, set by Wrap
    int twinIndex = -1; // matching vertex of the twin island, -1
    int island = -1;    // index of its island in the packer's list, set by Wrap
    comms::cVec3 pos{0, 0, 0};
    comms::cVec3 attr{0, 0, 0}; // carried into the raster; no meaning here
    comms::cVec2 uv{0, 0};      // working UV that is rasterised
    comms::cVec2 rasterPos{0, 0};
    comms::cVec2 origUV{0, 0};
    comms::cVec2 packedUV{0, 0}; // placed position, in grid cells
};

struct WrapTriangle {
    int corners[3] = {0, 0, 0}; // indices into the island's vertices
    int neighbours[3] = {-1, -1, -1};
    int island = -1;
    int face = -1; // source face
};

// One footprint cell; pos, attr and uv are those of the cell or, for a margin cell, of a
// covered cell near it; border is set on a cell the rasteriser met on a triangle's edge, and on
// a margin cell whose covered cell is one.
struct WrapPoint {
    int x = 0, y = 0;         // raster cell
    int gridX = 0, gridY = 0; // grid cell after placement
    comms::cVec3 pos{0, 0, 0}, attr{0, 0, 0}, uv{0, 0, 0};
    int32_t value = 0; // written into the grid's cells
    int32_t spare1 = 0, spare2 = 0;
    uint8_t border = 0;
};

// A raster offset (dx, dy) from the island's reference cell lands on grid cell
// (x + a dx + c dy, y + b dx + d dy), (x, y) being the placement cell.
struct matrixI2D {
    int32_t a = 1, b = 0, c = 0, d = 1;
};

// A raster corner: position and UV.
struct RVector {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

class TextureRasterisator : public Rasterizator {
public:
    void OnPoint(int x, int y, float value) override;
    virtual void OnPoint(int x, int y, float value, unsigned int extra);
    // Stores the corners and rasterises them; corners outside the rasteriser's range give nothing.
    void Rasterize(const RVector &a, const RVector &b, const RVector &c, int unused);

    RVector corners[3];
};

class OneCluster : public TextureRasterisator {
public:
    using TextureRasterisator::OnPoint;
    void OnPoint(int x, int y, float value) override;

    void AddVertex(const WrapVertex &v) { vertices.push_back(v); }
    // False, nothing added, with a log line, when a corner is not a vertex of the island.
    bool AddTriangle(const WrapTriangle &t);

    // Draws, from the shared generator, the colour and the seed of the footprint's shuffle.
    // Wrap calls it for every island in list order before rasterising them in parallel.
    void DrawRandom();
    // Rasterises the island at (sizeX sizeFactorU scaleX, sizeY sizeFactorV scaleY) cells per
    // UV unit and makes its footprint; boxWidth or boxHeight is -1 when the island's box would
    // exceed 1024 cells (or is not finite), and then there are no points. Uses the colour and
    // seed of the last DrawRandom.
    void CreatePoints(int sizeX, int sizeY, float scaleX, float scaleY, float unused1 = 0, float unused2 = 0);
    // The footprint from the raster: every covered cell, and every cell of the box whose square
    // lies nearer than margin to an outline edge (in raster cells, at the corners' rasterPos).
    void CreatePointsFromZBuf();
    void ClearRasterInfo();
    // Swaps u and v of every vertex (uv, origUV, packedUV) when the island winds clockwise.
    void FixFlipping();
    // Barycentric weights (w0, w1, 1 - w0 - w1) of (px, py) in the triangle; false when the
    // triangle is degenerate.
    static bool BaryCoords(comms::cVec3 &out, double x0, double y0, double x1, double y1, double x2, double y2,
                           double px, double py);

    bool BoxValid() const { return boxWidth >= 0 && boxHeight >= 0; }

    comms::cVec3 triPos[3];
    comms::cVec3 triAttr[3];
    comms::cVec3 triNormal{0, 0, 0};
    uint8_t pack = 1;
    uint8_t copyTwin = 0;
    int32_t textureID = 0;
    float scaleU = 1, scaleV = 1;
    std::vector<WrapVertex> vertices;
    std::vector<WrapTriangle> triangles;
    OneCluster *twin = nullptr;
    float sizeFactorU = 1, sizeFactorV = 1;
    float minU = 0, minV = 0;
    int32_t placeX = 0, placeY = 0;
    matrixI2D placeMatrix;
    std::vector<WrapPoint> points;
    int32_t refX = 0, refY = 0;
    uint8_t secondPass = 0;
    // Raster buffers over the box, boxWidth x boxHeight, row-major; colourBuf 0 = not covered;
    // triangleBuf the triangle that covered the cell last, whose position, attribute and UV at
    // the cell's centre the cell's point takes. Only colourBuf outlives CreatePoints (until
    // ClearRasterInfo).
    std::vector<uint32_t> colourBuf;
    std::vector<int32_t> triangleBuf;
    std::vector<uint8_t> borderBuf;
    int32_t boxMinX = 0, boxMinY = 0, boxMaxX = -1, boxMaxY = -1;
    int32_t boxWidth = 0, boxHeight = 0;
    uint32_t colour = 0xFF000000u;
    uint32_t shuffleSeed = 0;
    // The footprint's margin in raster cells; at most 8.
    float margin = 2.0f;
    // Forgets the outline, which is kept from the first footprint on while the triangle count
    // stays; Wrap calls it for every island first, since the driver may have moved the uv.
    void ForgetOutline() { outlineOf = SIZE_MAX; }

private:
    // The island's outline as vertex pairs: edges of one triangle or of more than two, and edges
    // of two whose other corners lie on the same side (a fold), so that it holds the edge of the
    // union of the triangles.
    void MakeOutline();
    std::vector<std::pair<int32_t, int32_t>> outline;
    size_t outlineOf = SIZE_MAX;
    // The rasterised triangle, and the data of cell (x, y) from triangle t as the rasteriser
    // met it: the weights of the cell's centre in its corners' rasterPos.
    int32_t currentTriangle = -1;
    void CellData(int32_t t, int x, int y, WrapPoint &p);
    // BaryCoords' terms for the corners in key.
    struct BaryTerms {
        bool valid = false;
        float key[6] = {};
        double x2 = 0, y2 = 0, ax = 0, ay = 0, bx = 0, by = 0, aa = 0, ab = 0, bb = 0, det = 0;
    } bary;
};

// The occupancy grid, width x height cells, row-major.
class ClustersMatrix {
public:
    // Allocates and zeroes the planes; false, with a log line, when the size is not positive,
    // exceeds 8192 x 8192 or memory runs out.
    bool Create(int width, int height);
    void Clear();

    // The scale search over the list; false when no scale fits within the attempt limit, the
    // grid then holding a partial placement.
    bool RunWrapProcess(std::vector<OneCluster *> &list);
    // One attempt at the scale fill (in); fill becomes the footprints' share of the grid.
    // 1 placed, 0 an island found no place, -1 an island too large or the grid too small.
    int PlaceClusters(std::vector<OneCluster *> &list, float &fill);
    // Writes the island at the nearest free cell, in square shells from the corner, where its
    // footprint fits in one of the orientations (the earlier candidate, then orientation, at
    // equal distance); false when it fits nowhere.
    bool FindPlaceForCluster(OneCluster *cl);
    // One candidate tested point by point; the search gives the same answers from the bitsets.
    bool TryToPlaceCluster(const OneCluster *cl, int x, int y, const matrixI2D &m) const;
    // Writes the footprint and sets every vertex's packedUV (the raster turned by m about the
    // reference cell's centre, so a mirrored axis keeps each cell over its own grid cell); false
    // at a cell outside the grid.
    bool WriteCluster(OneCluster *cl, int x, int y, const matrixI2D &m, const char *progressText);
    // Keeps rowBits and colBits in step with cells; (x, y) must lie in the grid.
    void SetOccupied(int x, int y, bool on);
    // The free squares of an empty grid; and again over the cells that a change of occupancy
    // inside the box x0..x1, y0..y1 can reach.
    void ResetSquares();
    void UpdateSquares(int x0, int y0, int x1, int y1);
    // The first shell (max(x, y)) with a cell whose free square has the side given, or the
    // grid's larger side when none has.
    int FirstSquareShell(int side);
    void ShellMax(int m);
    void RowBlock(int y, int b);
    void ColumnBlock(int x, int b);

    // Written through WriteCluster and PlaceClusters only: the occupancy bitsets and free squares
    // below follow cells there, and the search reads them, not cells.
    std::vector<int32_t> cells, plane1, plane2;
    std::vector<int32_t> owners; // 1 + the island's index in the packed list, 0 = free
    // The same occupancy (cells != 0) as bits, by rows (rowWords words per row, bit x of row y)
    // and by columns (colWords per column), so the search skips occupied runs by words.
    std::vector<uint64_t> rowBits, colBits;
    int32_t rowWords = 0, colWords = 0;
    // Free squares: squares[y * width + x] is the side of the largest free square whose lower-left
    // cell is (x, y), at most SquareCap; squaresByColumn holds the same at [x * height + y].
    static constexpr int SquareCap = 32;
    std::vector<uint8_t> squares, squaresByColumn;
    // Their maxima over 16 cells along each row (rowBlocks per row) and column (columnBlocks).
    std::vector<uint8_t> squareRowBlocks, squareColumnBlocks;
    int32_t rowBlocks = 0, columnBlocks = 0;
    // For each side, a shell before which no cell holds a free square of that side.
    std::vector<int32_t> squareShells;
    // For each shell (max(x, y)), at least the largest side of a free square in it.
    std::vector<uint8_t> shellMax;
    int32_t width = 0, height = 0;
    int64_t totalCells = 0, writtenCells = 0;
    // Attempts of the last RunWrapProcess (the limit is 200 plus one retry).
    int attempts = 0;
};

class Wrapper {
public:
    Wrapper() = default;
    ~Wrapper() = default;
    Wrapper(const Wrapper &) = delete;
    Wrapper &operator=(const Wrapper &) = delete;

    // Packs every island with pack set, trying four mirrored orientations when four is true.
    // False, with one log line and every island's UVs as they were, when the islands fit at no
    // scale, the grid size is not usable or memory runs out. Main thread only.
    bool Wrap(bool four);
    // Repacks every UV set of the paint mesh whose islands overlap, in one scale for u and v,
    // each face's UVs weighed by its material's texture size over the mesh's. A set that
    // cannot be packed keeps its UVs (one log line).
    static void CreateLSCM_clusters(PolyMesh *mesh, bool unused);
    void Clear();

    int32_t sizeU = 0, sizeV = 0;
    std::vector<std::unique_ptr<OneCluster>> clusters;
};

// Mirror in y, transpose, anti-transpose, mirror in x.
extern const matrixI2D c_mat[4];
extern const matrixI2D c_matID;
extern ClustersMatrix clustmat;
extern int n_cmat;
extern float GlobalPrecFactor;
extern uint8_t NoSortClusters;
extern uint8_t DisableVHash;
// Progress of WriteCluster; default BasicTool::ShowProgress.
extern void (*WrapProgress)(int current, int total, const char *caption);
