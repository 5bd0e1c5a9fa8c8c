// The carcass face of every face of a subdivided mesh, traced through the subdivision records.
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"

#include "comms/core/cCoreHooks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <climits>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// The carcass faces around each position, as short runs of one pool: a position's run is
// replaced by a new one at the pool's end when it grows and is shrunk in place otherwise. A
// table keyed by position spent most of a large import walking its chains.
class FaceSets {
public:
    explicit FaceSets(PolyMesh &Mesh)
        : m_Mesh(Mesh), m_Positions(uint32_t(Mesh.Positions.Count())), m_Off(m_Positions), m_Len(m_Positions) {}

    // The number of the position of a corner: the position itself, or for a position past the
    // list (a damaged mesh) one given on first sight.
    uint32_t Of(unsigned int Corner) {
        const uint32_t p = m_Mesh.Corners[int(Corner)].PosIndex;
        if (p < m_Positions) {
            return p;
        }
        const auto Found = m_Extra.try_emplace(p, uint32_t(m_Off.size()));
        if (Found.second) {
            m_Off.push_back(0);
            m_Len.push_back(0);
        }
        return Found.first->second;
    }
    // Of without giving a number: None for a position past the list not seen before (whose
    // run, once made, would be empty). Only reads, so several threads may ask.
    static constexpr uint32_t None = ~0u;
    uint32_t Find(unsigned int Corner) const {
        const uint32_t p = m_Mesh.Corners[int(Corner)].PosIndex;
        if (p < m_Positions) {
            return p;
        }
        const auto Found = m_Extra.find(p);
        return Found != m_Extra.end() ? Found->second : None;
    }
    size_t Count() const { return m_Off.size(); }

    const uint32_t *Begin(uint32_t k) const { return m_Pool.data() + m_Off[k]; }
    uint32_t Size(uint32_t k) const { return m_Len[k]; }
    bool Has(uint32_t k, uint32_t Face) const {
        const uint32_t *s = Begin(k);
        for (uint32_t i = 0; i < m_Len[k]; i++) {
            if (s[i] == Face) {
                return true;
            }
        }
        return false;
    }

    // Every (position, face) pair of the carcass, faces ascending; a face naming a position
    // twice (its closing repeat) counts once.
    void Fill(const std::vector<uint32_t> &Keys, const std::vector<uint32_t> &Faces) {
        for (uint32_t k : Keys) {
            m_Len[k]++;
        }
        uint32_t Sum = 0;
        for (size_t k = 0; k < m_Off.size(); k++) {
            m_Off[k] = Sum;
            Sum += m_Len[k];
            m_Len[k] = 0;
        }
        m_Pool.resize(Sum);
        for (size_t i = 0; i < Keys.size(); i++) {
            const uint32_t k = Keys[i];
            uint32_t *s = m_Pool.data() + m_Off[k];
            if (m_Len[k] == 0 || s[m_Len[k] - 1] != Faces[i]) {
                s[m_Len[k]++] = Faces[i];
            }
        }
    }
    // Adds to To the faces of From it lacks.
    void Unite(uint32_t To, uint32_t From) {
        if (m_Len[From] == 0) {
            return;
        }
        const uint32_t Start = uint32_t(m_Pool.size());
        const uint32_t Own = m_Len[To];
        for (uint32_t i = 0; i < Own; i++) {
            const uint32_t f = m_Pool[m_Off[To] + i];
            m_Pool.push_back(f);
        }
        for (uint32_t i = 0; i < m_Len[From]; i++) {
            const uint32_t f = m_Pool[m_Off[From] + i];
            bool Present = false;
            for (uint32_t j = 0; j < Own && !Present; j++) {
                Present = m_Pool[Start + j] == f;
            }
            if (!Present) {
                m_Pool.push_back(f);
            }
        }
        m_Off[To] = Start;
        m_Len[To] = uint32_t(m_Pool.size()) - Start;
    }
    // Keeps in To only the faces From has too.
    void Intersect(uint32_t To, uint32_t From) {
        uint32_t *s = m_Pool.data() + m_Off[To];
        uint32_t Kept = 0;
        for (uint32_t i = 0; i < m_Len[To]; i++) {
            if (Has(From, s[i])) {
                s[Kept++] = s[i];
            }
        }
        m_Len[To] = Kept;
    }

private:
    PolyMesh &m_Mesh;
    const uint32_t m_Positions;
    // Runs of a large mesh's positions: huge pages, taken on the workers.
    PassArray<uint32_t> m_Off, m_Len, m_Pool;
    std::unordered_map<uint32_t, uint32_t> m_Extra;
};

void FindParents(PolyMesh &Mesh, DynArray<unsigned int> &List) {
    const int NumFaces = Mesh.Faces.Count();
    const int NumCorners = Mesh.Corners.Count();
    FaceSets Sets(Mesh);

    // Every carcass corner's position knows the carcass faces around it.
    {
        std::vector<uint32_t> Keys, Faces;
        for (int f = 0; f < NumFaces; f++) {
            hash_context c;
            Mesh.CarcassCorners.start_scan(unsigned(f), c);
            while (unsigned int *e = Mesh.CarcassCorners.next(c)) {
                if (*e < unsigned(NumCorners)) {
                    Keys.push_back(Sets.Of(*e));
                    Faces.push_back(uint32_t(f));
                }
            }
        }
        Sets.Fill(Keys, Faces);
    }

    // A made vertex starts with its first source's faces and keeps those every further source
    // shares: an edge midpoint ends with the faces on both sides, a face centre with its face.
    std::vector<bool> Started;
    for (int r = 0; r < Mesh.SubdWeightList.Count(); r++) {
        const VertexWeight &w = Mesh.SubdWeightList[r];
        if (w.Corner >= unsigned(NumCorners) || w.Source >= unsigned(NumCorners)) {
            continue;
        }
        const uint32_t New = Sets.Of(w.Corner), From = Sets.Of(w.Source);
        if (New == From) {
            continue;
        }
        if (Started.size() < Sets.Count()) {
            Started.resize(Sets.Count());
        }
        // A position number past the int range is never marked (the marks were once a bit set
        // taking ints): every record adds to it.
        const bool Huge = Mesh.Corners[int(w.Corner)].PosIndex > uint32_t(INT_MAX);
        if (Huge || !Started[New]) {
            Started[New] = !Huge;
            Sets.Unite(New, From);
        } else {
            Sets.Intersect(New, From);
        }
    }

    // A face's parent is the one carcass face all its corners (those that know any) share.
    // Faces are independent and only read the sets: the workers share them.
    List.Clear();
    // Room for the index after the last too, which the append checks for.
    if (NumFaces == INT_MAX || !List.CheckExact(NumFaces + 1)) {
        throw std::bad_alloc();
    }
    // Huge pages taken on the workers: filled here, 4 KB ones would each fault in turn.
    TakeLargePages(List.ToPtr(), sizeof(unsigned int) * size_t(NumFaces));
    List.Add(~0u, NumFaces);
    if (List.Count() != NumFaces || !Mesh.FaceCorners._check_table()) {
        throw std::bad_alloc();
    }
    const FaceSets &Known = Sets;
    tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces, 1024), [&](const tbb::blocked_range<int> &r) {
        std::vector<uint32_t> Candidates;
        for (int f = r.begin(); f != r.end(); f++) {
            Candidates.clear();
            bool First = true;
            FaceScan c(Mesh, unsigned(f));
            while (const unsigned int *e = c.next()) {
                if (*e >= unsigned(NumCorners)) {
                    continue;
                }
                const uint32_t v = Known.Find(*e);
                if (v == FaceSets::None || Known.Size(v) == 0) {
                    continue;
                }
                if (First) {
                    First = false;
                    Candidates.assign(Known.Begin(v), Known.Begin(v) + Known.Size(v));
                    continue;
                }
                size_t Kept = 0;
                for (uint32_t g : Candidates) {
                    if (Known.Has(v, g)) {
                        Candidates[Kept++] = g;
                    }
                }
                Candidates.resize(Kept);
            }
            if (Candidates.size() == 1) {
                List[f] = Candidates[0];
            }
        }
    });
}

} // namespace

void CreateParentList(PolyMesh &Mesh, DynArray<unsigned int> &List) {
    const int NumFaces = Mesh.Faces.Count();
    if (Mesh.SubdWeightList.Count() == 0) {
        for (int f = 0; f < NumFaces; f++) {
            List.Add(unsigned(f));
        }
        return;
    }
    try {
        FindParents(Mesh, List);
    } catch (const std::bad_alloc &) {
        comms::CoreError("Parent faces of %d faces: out of memory; none are known", NumFaces);
        List.Clear();
        List.Add(~0u, NumFaces);
    }
}
