// A collapse history for the preview, written by the tests (the program records none): the
// half-edge decimation's collapses, each step's record as the history steps read it, and the
// corner list ordered so that the first PreviewTris triangles are those alive at every step.
#pragma once

#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/TriangulationContext.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

struct HistoryStep {
    int Gone = -1, Into = -1;
    int Removed[2] = {-1, -1};
    std::vector<int> Renamed;  // triangles around Gone that survive the step
};

struct History {
    std::vector<HistoryStep> Steps;
    std::vector<int> Corners;  // the context's, before any step
};

// The corners starting at the smallest vertex number, winding kept.
inline std::array<int, 3> Canonical(std::array<int, 3> c) {
    while (c[0] > c[1] || c[0] > c[2]) {
        std::rotate(c.begin(), c.begin() + 1, c.end());
    }
    return c;
}

// Up to Count collapses of the quadric decimation of tc, recorded.
inline History RecordHistory(const TriangulationContext &tc, int Count) {
    History h;
    h.Corners.assign(tc.Tris.ToPtr(), tc.Tris.ToPtr() + tc.Tris.Count());
    HalfEdgeMesh m;
    if (!m.CreateFromTC(tc)) {
        return h;
    }
    for (int Try = 0; int(h.Steps.size()) < Count && Try < 4 * Count; Try++) {
        heEdge *e = m.GetVCheapest();
        if (e == nullptr) {
            break;
        }
        if (!m.CheckCollapsePossibility(e, false)) {
            e->origin->best = nullptr;
            continue;
        }
        HistoryStep s;
        s.Gone = e->origin->index;
        s.Into = HalfEdgeMesh::EndOf(e)->index;
        s.Removed[0] = e->face->index;
        s.Removed[1] = e->opposite != nullptr && e->opposite->face->first != nullptr ? e->opposite->face->index : -1;
        for (int t = 0; t < m.Faces.Count(); t++) {
            const heEdge *f = m.Faces[t].first;
            if (f == nullptr || t == s.Removed[0] || t == s.Removed[1]) {
                continue;
            }
            if (f->origin == e->origin || f->next->origin == e->origin || f->next->next->origin == e->origin) {
                s.Renamed.push_back(t);
            }
        }
        m.CollapseEdge(e);
        h.Steps.push_back(s);
    }
    return h;
}

// The triangles alive after the first Steps steps, in canonical form.
inline std::multiset<std::array<int, 3>> AliveAfter(const History &h, int Steps) {
    std::vector<int> c = h.Corners;
    std::vector<bool> Alive(c.size() / 3, true);
    for (int s = 0; s < Steps; s++) {
        const HistoryStep &st = h.Steps[s];
        for (int t : st.Removed) {
            if (t != -1) {
                Alive[t] = false;
            }
        }
        for (int t : st.Renamed) {
            for (int k = 0; k < 3; k++) {
                c[3 * t + k] = c[3 * t + k] == st.Gone ? st.Into : c[3 * t + k];
            }
        }
    }
    std::multiset<std::array<int, 3>> Out;
    for (size_t t = 0; t < Alive.size(); t++) {
        if (Alive[t]) {
            Out.insert(Canonical({c[3 * t], c[3 * t + 1], c[3 * t + 2]}));
        }
    }
    return Out;
}

// Gives m the context's vertices, the corners reordered (triangles never removed first, then
// those removed by the last step back to the first) and the history in that numbering;
// nothing is applied yet.
inline void LoadHistory(HalfEdgeMesh &m, const TriangulationContext &tc, const History &h) {
    m.AddGeometry(tc, "preview");
    const int NT = int(h.Corners.size() / 3);
    std::vector<int> Order, NewIndex(NT, -1);
    std::vector<bool> Removed(NT, false);
    for (const HistoryStep &s : h.Steps) {
        for (int t : s.Removed) {
            if (t != -1) {
                Removed[t] = true;
            }
        }
    }
    for (int t = 0; t < NT; t++) {
        if (!Removed[t]) {
            Order.push_back(t);
        }
    }
    for (auto s = h.Steps.rbegin(); s != h.Steps.rend(); ++s) {
        for (int t : s->Removed) {
            if (t != -1) {
                Order.push_back(t);
            }
        }
    }
    for (int k = 0; k < NT; k++) {
        NewIndex[Order[k]] = k;
        for (int c = 0; c < 3; c++) {
            m.Corners[3 * k + c] = h.Corners[3 * Order[k] + c];
        }
    }
    for (const HistoryStep &s : h.Steps) {
        m.StepStarts.Add(m.HistoryWords.Count());
        m.HistoryWords.Add(s.Gone);
        m.HistoryWords.Add(s.Into);
        for (int t : s.Removed) {
            m.HistoryWords.Add(t == -1 ? -1 : NewIndex[t]);
        }
        for (int t : s.Renamed) {
            m.HistoryWords.Add(NewIndex[t]);
        }
    }
    m.FinalizeCreation();
    m.CurrentStep = 0;
    m.PreviewTris = NT;
}
