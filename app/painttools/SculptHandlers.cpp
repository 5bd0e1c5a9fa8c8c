// The sculpt pool's handlers: topological distance maps, the soft regions they bound, picking
// and drawing them, and the ".roi" handler files ("HAND").
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPool.h"
#include "app/painttools/SculptTool.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cSeg.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using comms::cVec3;

namespace {

// The first four bytes of a handler file: StoreHandlers writes this tag and RestorHandlers refuses
// a file without it.
constexpr unsigned int TagHAND = BinTag("HAND");
// Infinity suits the region arithmetic: fmin passes over it whenever a finite distance exists, and
// dividing it by a radius leaves it infinite.
constexpr float Unreached = std::numeric_limits<float>::infinity();

// A distance map's entry for v: 0 there means v is not connected to the handler, which makes it
// infinitely far rather than at the handler itself.
float Dist(const DynArray<float, 15> &Map, int v) {
    // An index outside the map reads as 0, so it counts as unreached too.
    const float d = v >= 0 && v < Map.Count() ? Map[v] : 0.0f;
    return d > 0.0f ? d : Unreached;
}

bool AdditiveKeys() { return _CTRL() || _SHIFT(); }

// The mouse's pick ray and whether it passes within R of W.
bool RayHits(const comms::cSeg &Ray, const cVec3 &W, float R) {
    // Squared lengths spare the root, and the strict comparison means a radius of 0 is never hit.
    const cVec3 Q = Ray.ProjectPoint(0, W).Point;
    return R * R > (Q - W).LengthSq();
}

comms::cSeg MouseRay() { return IRS->GetPickRay(comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY))); }

// Builds the value lowest byte first, so the result depends neither on the machine's byte order
// nor on the alignment of p. The caller must make sure that four bytes are there.
uint32_t Le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Fills Map with the shortest path along mesh edges from v to each vertex, by widening waves that
// repeat until no distance improves. VertNeighbours must already describe the current mesh. A v
// outside the mesh leaves the map all 0, which Dist reads as unreached.
void SculptPool::CreateTopDistMap(int v, DynArray<float, 15> &Map) {
    const int n = PMS.Positions.Count();
    Map.Clear();
    Map.Add(0.0f, n);
    if (v < 0 || v >= n) {
        return;
    }
    // The neighbour table as flat lists, read once per wave instead of hashed per vertex.
    std::vector<unsigned int> First(size_t(n) + 1, 0), Adj;
    Adj.reserve(size_t(n) * 6);
    for (int a = 0; a < n; a++) {
        // The neighbours of a lie in Adj from First[a] up to, but not including, First[a + 1].
        // With three neighbours for vertex 0 and two for vertex 1, First begins 0, 3, 5.
        First[size_t(a)] = unsigned(Adj.size());
        hash_context c;
        VertNeighbours.start_scan(unsigned(a), c);
        while (const unsigned int *u = VertNeighbours.next(c)) {
            if (*u < unsigned(n)) {
                Adj.push_back(*u);
            }
        }
    }
    // The closing entry gives the last vertex an end like the others.
    First[size_t(n)] = unsigned(Adj.size());
    const auto *P = PMS.Positions.ToPtr();
    // Sums in double, so that paths of thousands of edges keep the precision of one float.
    std::vector<double> D(size_t(n), 0.0);
    // A vertex joins a front once; a later improvement within the same wave is read when it is
    // processed, so the waves reach the same shortest distances with less work.
    std::vector<unsigned char> Queued(size_t(n), 0);
    std::vector<unsigned int> Front{unsigned(v)}, Next;
    // The start needs a distance just above 0, because 0 marks a vertex not reached yet, here and
    // in Dist.
    D[size_t(v)] = 0.0000000001;
    while (!Front.empty()) {
        Next.clear();
        for (unsigned int a : Front) {
            // A flag left set would keep the vertex from joining a later front, and a shorter way
            // found to it would not spread to its neighbours.
            Queued[a] = 0;
        }
        for (unsigned int a : Front) {
            const double d = D[a];
            const cVec3 &pa = P[a].Pos;
            for (unsigned int k = First[a]; k < First[a + 1]; k++) {
                const unsigned int b = Adj[k];
                const double e = d + double((P[b].Pos - pa).Length());
                double &m = D[b];
                // A vertex first reached at 5 over one long edge and then at 2 + 2 = 4 over two
                // short ones drops to 4 and is queued again. Equal lengths do not count as an
                // improvement, which lets the waves die out.
                if (m == 0.0 || e < m) {
                    m = e;
                    if (!Queued[b]) {
                        Queued[b] = 1;
                        Next.push_back(b);
                    }
                }
            }
        }
        std::swap(Front, Next);
    }
    for (int a = 0; a < n; a++) {
        Map[a] = float(D[size_t(a)]);
    }
}

// Takes p and r in scaled units and stores both divided by ModelScale: at scale 2, a radius of 10
// is kept as 5. The handler is tied to the nearest vertex, the lowest index winning a tie. Its
// distance map stays null until HandlerRegion needs it.
void SculptPool::AddHandler(const cVec3 &p, float r) {
    PolyMesh &m = PMS;
    const float s = m.ModelScale;
    const cVec3 q = p / s;
    int Best = -1;
    float BestD = 0.0f;
    for (int v = 0; v < m.Positions.Count(); v++) {
        const float d = (m.Positions[v].Pos - q).LengthSq();
        if (Best < 0 || d < BestD) {
            Best = v;
            BestD = d;
        }
    }
    // Only a mesh without vertices leaves Best at -1, and then there is nothing to tie a handler
    // to.
    if (Best < 0) {
        return;
    }
    HandlerInfo h{};
    h.Pos = q;
    h.Radius = r / s;
    h.Vertex = Best;
    Handlers.Add(h);
    ActivateHandler(Handlers.Count() - 1, AdditiveKeys());
}

void SculptPool::RemoveHandler(int i) {
    if (i < 0 || i >= Handlers.Count()) {
        return;
    }
    // The handler's widget and map must be released while its entry still holds the pointers.
    Handlers[i].Free();
    Handlers.Del(i, 1);
    // Handlers after i move down by one, so the stored active indices could now name the wrong
    // ones. The weights in SelWeight stay as they are.
    ActiveHandler = -1;
    ActiveHandlers.Free();
}

// Weighs each vertex by comparing its distance to handler i with that to the closest other
// handler, both measured in the handlers' own radii. Overwrites SelWeight and needs a valid i,
// which ActivateHandler checks.
void SculptPool::HandlerRegion(int i) {
    const int n = SelWeight.Count();
    const int h = Handlers.Count();
    for (int k = 0; k < h; k++) {
        // Maps are built on first use and kept with the handler, so a further activation costs
        // only the weighing.
        if (Handlers[k].TopDist == nullptr) {
            Handlers[k].TopDist = new DynArray<float, 15>;
            CreateTopDistMap(Handlers[k].Vertex, *Handlers[k].TopDist);
        }
    }
    float Spread = 1.0f;
    {
        // The cap stands in for the distance when handler i is alone or connected to no other.
        float g = 1000000.0f;
        for (int l = 0; l < h; l++) {
            if (l != i) {
                g = std::fmin(g, Dist(*Handlers[l].TopDist, Handlers[i].Vertex));
            }
        }
        // The gap to the nearest other handler in radii of i: 10 units at radius 2 give 5. It sets
        // how wide the transition is.
        Spread = g / Handlers[i].Radius;
    }
    ActiveHandler = i;
    const DynArray<float, 15> &Own = *Handlers[i].TopDist;
    for (int v = 0; v < n; v++) {
        // With no other handler in reach, f stays this large, and the vertices connected to i come
        // out at full weight for a positive Hardness.
        float f = 1e30f;
        for (int l = 0; l < h; l++) {
            if (l != i) {
                f = std::fmin(f, Dist(*Handlers[l].TopDist, v) / Handlers[l].Radius);
            }
        }
        const float ni = Dist(Own, v) / Handlers[i].Radius;
        // At Hardness 1 and Spread 5, a vertex with f = 3 and ni = 2 gets 1 / 5 + 0.5 = 0.7. Where
        // both distances are equal, t is 0.5.
        float t = (f - ni) * Hardness / Spread + 0.5f;
        // An unreached vertex gives minus infinity, a degenerate radius NaN: both outside.
        t = t > 0.0f ? std::fmin(t, 1.0f) : 0.0f;
        // The curve is flat at 0 and at 1, so the region fades without a crease: 0.7 becomes about
        // 0.83, and 0.5 becomes 0.5625.
        SelWeight[v] = t * t * (2.0f - t) * (2.0f - t);
    }
}

// Makes handler i's region the selection, or with Additive joins it to the present one by taking
// the larger weight at each vertex. An index outside the list changes nothing.
void SculptPool::ActivateHandler(int i, bool Additive) {
    if (i < 0 || i >= Handlers.Count()) {
        return;
    }
    std::vector<float> Kept;
    if (Additive) {
        bool Listed = false;
        for (int k = 0; k < ActiveHandlers.Count(); k++) {
            Listed = Listed || ActiveHandlers[k] == unsigned(i);
        }
        if (!Listed) {
            ActiveHandlers.Add(unsigned(i));
        }
        // HandlerRegion overwrites SelWeight, so the earlier weights must be copied first.
        Kept.assign(SelWeight.ToPtr(), SelWeight.ToPtr() + SelWeight.Count());
    } else {
        ActiveHandlers.Clear();
        ActiveHandlers.Add(unsigned(i));
    }
    HandlerRegion(i);
    SmoothSelection(4, false);
    // The merge follows the smoothing, so the kept weights do not go through it again. Without
    // Additive, Kept is empty and the loop does nothing.
    for (size_t v = 0; v < Kept.size() && v < size_t(SelWeight.Count()); v++) {
        SelWeight[int(v)] = std::fmax(SelWeight[int(v)], Kept[v]);
    }
    // The lists are derived from SelWeight and must come after its last change.
    CreateSelLists();
}

// A click on a handler activates it and starts a drag from its centre; elsewhere it adds a
// handler, if the surface was picked. Where spheres overlap, the first in the list wins, not the
// nearest to the viewer.
void SculptPool::OnClickOnHandlers(const cVec3 &p) {
    const float s = PMS.ModelScale;
    const comms::cSeg Ray = MouseRay();
    for (int k = 0; k < Handlers.Count(); k++) {
        const cVec3 W = Handlers[k].Pos * s;
        if (RayHits(Ray, W, Handlers[k].Radius * s)) {
            ActivateHandler(k, AdditiveKeys());
            m_SculptTool.StartDragPoint(W);
            return;
        }
    }
    if (BasicTool::Pick.Picked) {
        AddHandler(p, GeneralPen::PenRadius);
    }
}

void SculptPool::DrawHandlers(const cVec3 &) {
    PolyMesh &m = PMS;
    const float s = m.ModelScale;
    comms::rsEnableZ(true);
    const comms::cSeg Ray = MouseRay();
    for (int k = 0; k < Handlers.Count(); k++) {
        HandlerInfo &h = Handlers[k];
        if (h.Vertex >= 0 && h.Vertex < m.Positions.Count()) {
            // Handlers follow their vertex as the mesh is sculpted. The click test uses this
            // stored position, so it sees the place last drawn.
            h.Pos = m.Positions[h.Vertex].Pos;
        }
        const cVec3 W = h.Pos * s;
        const float R = h.Radius * s;
        bool Active = false;
        for (int a = 0; a < ActiveHandlers.Count(); a++) {
            Active = Active || ActiveHandlers[a] == unsigned(k);
        }
        // Being active outranks being under the mouse.
        const unsigned int Color = Active ? 0xFFFF0000u : (RayHits(Ray, W, R) ? 0xFFFFFF00u : 0xFF00FF00u);
        DrawCoolSphere(W, R, Color, false);
    }
    comms::rsFlush(true, true, true, true);
    comms::rsRestoreShader();
}

// Writes a 12-byte header of tag, vertex count and handler count, then 8 bytes per handler: its
// vertex and the bits of its radius. Three handlers take 36 bytes. The radius is stored in scaled
// units, and the position is left out because the vertex gives it.
bool SculptPool::StoreHandlers(const char *Path) {
    const float s = PMS.ModelScale;
    MemoryBinStream Out;
    Out.WriteDWORD(TagHAND);
    Out.WriteDWORD(unsigned(PMS.Positions.Count()));
    Out.WriteDWORD(unsigned(Handlers.Count()));
    for (int k = 0; k < Handlers.Count(); k++) {
        const float r = Handlers[k].Radius * s;
        unsigned int Bits;
        std::memcpy(&Bits, &r, 4);
        Out.WriteDWORD(unsigned(Handlers[k].Vertex));
        Out.WriteDWORD(Bits);
    }
    if (Path == nullptr || !Out.WriteToFile(Path)) {
        comms::CoreLog("Sculpt handlers: the handlers could not be stored in \"%s\"", Path != nullptr ? Path : "");
        return false;
    }
    return true;
}

// Adds the file's handlers to those already in the pool. Every check comes before the first
// addition, so a refused file leaves the pool unchanged.
bool SculptPool::RestorHandlers(const char *Path) {
    PolyMesh &m = PMS;
    const float s = m.ModelScale;
    MemoryBinStream In;
    // The stream logs a file it cannot read.
    if (Path == nullptr || !In.ReadFromFile(Path)) {
        return false;
    }
    const uint64_t Size = uint64_t(In.Size());
    const unsigned char *d = In.GetData();
    // The length is tested first, because the header reads below need all 12 bytes.
    if (Size < 12 || Le32(d) != TagHAND) {
        comms::CoreLog("Sculpt handlers: \"%s\" holds no stored handlers", Path);
        return false;
    }
    const uint64_t Verts = Le32(d + 4), N = Le32(d + 8);
    // In 64 bits, 8 * N cannot wrap for a 32-bit count, so an equal size proves that every record
    // lies inside the data.
    if (Size != 12 + 8 * N) {
        comms::CoreLog("Sculpt handlers: \"%s\" is %llu bytes, not the %llu its %llu handlers take", Path,
                       static_cast<unsigned long long>(Size), static_cast<unsigned long long>(12 + 8 * N),
                       static_cast<unsigned long long>(N));
        return false;
    }
    if (Verts != uint64_t(m.Positions.Count())) {
        comms::CoreLog("Sculpt handlers: \"%s\" was made for %llu vertices, the mesh has %d", Path,
                       static_cast<unsigned long long>(Verts), m.Positions.Count());
        return false;
    }
    for (uint64_t k = 0; k < N; k++) {
        const uint32_t v = Le32(d + 12 + 8 * k), Bits = Le32(d + 16 + 8 * k);
        float r;
        std::memcpy(&r, &Bits, 4);
        // The radius is later a divisor, so zero, negative, infinite and NaN values are refused.
        if (v >= Verts || !std::isfinite(r) || !(r > 0.0f)) {
            comms::CoreLog("Sculpt handlers: handler %llu of \"%s\" has a vertex outside the mesh or a bad radius",
                           static_cast<unsigned long long>(k), Path);
            return false;
        }
    }
    for (uint64_t k = 0; k < N; k++) {
        const int v = int(Le32(d + 12 + 8 * k));
        const uint32_t Bits = Le32(d + 16 + 8 * k);
        float r;
        std::memcpy(&r, &Bits, 4);
        bool Bound = false;
        for (int j = 0; j < Handlers.Count() && !Bound; j++) {
            Bound = Handlers[j].Vertex == v;
        }
        // A vertex that already has a handler keeps it, radius included. This also drops repeats
        // within the file, as handlers added by earlier records are searched too.
        if (Bound) {
            continue;
        }
        HandlerInfo h{};
        h.Pos = m.Positions[v].Pos;
        h.Radius = r / s;
        h.Vertex = v;
        // The handler owns this map, and HandlerInfo::Free deletes it.
        h.TopDist = new DynArray<float, 15>;
        CreateTopDistMap(v, *h.TopDist);
        Handlers.Add(h);
    }
    ActiveHandler = -1;
    ActiveHandlers.Free();
    return true;
}
