// The node graph the smoothing passes walk (each node's neighbours and diagonals), built from
// the faces' lists on the workers. Every list comes out in the order a walk of the faces in
// order would give: each node's entries are filed with the place of the use that made them and
// sorted by it, since the passes sum over the lists and a float sum depends on its order.
#pragma once

#include "app/paintmesh/FlatFaces.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace smoothing {

// Fn(i) for i in 0 .. n - 1 on the task pool; the calls must not depend on each other.
template <class Body> void ForRange(size_t n, size_t Grain, const Body &Fn) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, Grain), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); i++) {
            Fn(i);
        }
    });
}

// Lists per node in one array: node i owns Item[Start[i] .. Start[i] + Count[i]).
template <class T> struct NodeLists {
    PassArray<unsigned int> Start, Count;
    PassArray<T> Item;
    // Room for Room[i] items at node i; Room's block becomes the counts, so no third table of a
    // node's size is mapped.
    void Layout(PassArray<unsigned int> &&Room) {
        Start.assign(Room.size() + 1, 0);
        for (size_t i = 0; i < Room.size(); i++) {
            Start[i + 1] = Start[i] + Room[i];
        }
        Count = std::move(Room);
        std::fill(Count.begin(), Count.end(), 0u);
        Item.resize(Start.back());
    }
    void Add(unsigned int i, const T &v) { Item[Start[i] + Count[i]++] = v; }
    // Add from any thread; the slot taken depends on the threads, so the caller sorts after.
    unsigned int Claim(unsigned int i, unsigned int n = 1) {
        return Start[i] + std::atomic_ref<unsigned int>(Count[i]).fetch_add(n, std::memory_order_relaxed);
    }
    const T *Begin(unsigned int i) const { return Item.data() + Start[i]; }
    const T *End(unsigned int i) const { return Item.data() + Start[i] + Count[i]; }
    int Size(unsigned int i) const { return int(Count[i]); }
    struct Range {
        const T *b, *e;
        const T *begin() const { return b; }
        const T *end() const { return e; }
    };
    Range Of(unsigned int i) const { return {Begin(i), End(i)}; }
};

// Sorts p[0 .. n) by Key; keys must be unique, or equal only for equal items, so the result does
// not depend on the sort. Most runs are a few items.
template <class T, class KeyFn> void SortRun(T *p, size_t n, KeyFn Key) {
    if (n > 24) {
        std::sort(p, p + n, [&](const T &a, const T &b) { return Key(a) < Key(b); });
        return;
    }
    for (size_t i = 1; i < n; i++) {
        T v = p[i];
        size_t j = i;
        for (; j > 0 && Key(v) < Key(p[j - 1]); j--) {
            p[j] = p[j - 1];
        }
        p[j] = v;
    }
}

// A distinct edge filed under its smaller node: the larger node, and the place in Fs.Corner of
// its first use (the first corner of the pair).
struct FiledEdge {
    unsigned int Hi, First;
};

// The distinct edges of the faces' lists (pairs of Id of consecutive entries), filed under their
// smaller node in order of first use: node n's are Edge[Start[n] .. End[n]), and Flag of each is
// what Summary made of all its uses. Face order, then place in the face, is the order of the
// places, so first-use order is the order in which a walk of the faces would number them.
struct EdgeFile {
    PassArray<unsigned int> Start, End;
    PassArray<FiledEdge> Edge;
    PassArray<uint8_t> Flag;
};

// Summary(Uses, n) gets an edge's n uses (their First is each use's place) in place order.
template <class IdFn, class SummaryFn>
void FileEdges(const FlatFaces &Fs, size_t Nodes, IdFn Id, SummaryFn Summary, EdgeFile &Out) {
    const size_t F = Fs.Start.empty() ? 0 : Fs.Start.size() - 1;
    auto Uses = [&](size_t f, const auto &Use) {
        for (unsigned int k = Fs.Start[f]; k + 1 < Fs.Start[f + 1]; k++) {
            const unsigned int a = Id(Fs.Corner[k]), b = Id(Fs.Corner[k + 1]);
            Use(a < b ? a : b, a < b ? b : a, k);
        }
    };
    Out.Start.assign(Nodes + 1, 0);
    ForRange(F, 4096, [&](size_t f) {
        Uses(f, [&](unsigned int lo, unsigned int, unsigned int) {
            std::atomic_ref<unsigned int>(Out.Start[lo + 1]).fetch_add(1, std::memory_order_relaxed);
        });
    });
    for (size_t n = 0; n < Nodes; n++) {
        Out.Start[n + 1] += Out.Start[n];
    }
    Out.End.assign(Out.Start.begin(), Out.Start.end() - 1);
    Out.Edge.resize(Out.Start[Nodes]);
    Out.Flag.resize(Out.Start[Nodes]);
    ForRange(F, 4096, [&](size_t f) {
        Uses(f, [&](unsigned int lo, unsigned int hi, unsigned int k) {
            const unsigned int s = std::atomic_ref<unsigned int>(Out.End[lo]).fetch_add(1, std::memory_order_relaxed);
            Out.Edge[s] = FiledEdge{hi, k};
        });
    });
    // Per node: the uses by larger node and place, one entry per edge with its first place, then
    // the edges by first place. Places are unique, so neither sort depends on the threads.
    ForRange(Nodes, 2048, [&](size_t n) {
        FiledEdge *e = Out.Edge.data() + Out.Start[n];
        const size_t Count = Out.End[n] - Out.Start[n];
        SortRun(e, Count, [](const FiledEdge &x) { return (uint64_t(x.Hi) << 32) | x.First; });
        size_t Kept = 0;
        for (size_t i = 0; i < Count;) {
            size_t j = i + 1;
            while (j < Count && e[j].Hi == e[i].Hi) {
                j++;
            }
            const uint8_t s = Summary(e + i, int(j - i));
            Out.Flag[Out.Start[n] + Kept] = s;
            e[Kept++] = e[i];
            i = j;
        }
        // The flags move with their edges: sort pairs of (edge, flag) through a key of the place.
        uint8_t *Fl = Out.Flag.data() + Out.Start[n];
        if (Kept > 1) {
            if (Kept <= 24) {
                for (size_t i = 1; i < Kept; i++) {
                    const FiledEdge v = e[i];
                    const uint8_t fv = Fl[i];
                    size_t j = i;
                    for (; j > 0 && v.First < e[j - 1].First; j--) {
                        e[j] = e[j - 1];
                        Fl[j] = Fl[j - 1];
                    }
                    e[j] = v;
                    Fl[j] = fv;
                }
            } else {
                std::vector<std::pair<FiledEdge, uint8_t>> t(Kept);
                for (size_t i = 0; i < Kept; i++) {
                    t[i] = {e[i], Fl[i]};
                }
                std::sort(t.begin(), t.end(), [](const auto &a, const auto &b) { return a.first.First < b.first.First; });
                for (size_t i = 0; i < Kept; i++) {
                    e[i] = t[i].first;
                    Fl[i] = t[i].second;
                }
            }
        }
        Out.End[n] = Out.Start[n] + unsigned(Kept);
    });
}

// Each filed edge's two ends list each other, in order of the edges' first use: Make(lo, hi,
// Flag, Pair) answers 0 to list nothing or 2 with Pair[0] for lo and Pair[1] for hi.
template <class T, class MakeFn> void ListNeighbours(const EdgeFile &E, size_t Nodes, NodeLists<T> &Out, MakeFn Make) {
    PassArray<unsigned int> Room(Nodes, 0);
    ForRange(Nodes, 2048, [&](size_t n) {
        T Pair[2];
        for (unsigned int s = E.Start[n]; s != E.End[n]; s++) {
            if (Make(unsigned(n), E.Edge[s].Hi, E.Flag[s], Pair) != 0) {
                std::atomic_ref<unsigned int>(Room[n]).fetch_add(1, std::memory_order_relaxed);
                std::atomic_ref<unsigned int>(Room[E.Edge[s].Hi]).fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    Out.Layout(std::move(Room));
    // Each entry's edge's first place, beside it, for the sort.
    PassArray<unsigned int> Place(Out.Item.size());
    ForRange(Nodes, 2048, [&](size_t n) {
        T Pair[2];
        for (unsigned int s = E.Start[n]; s != E.End[n]; s++) {
            const unsigned int hi = E.Edge[s].Hi;
            if (Make(unsigned(n), hi, E.Flag[s], Pair) == 0) {
                continue;
            }
            const unsigned int a = Out.Claim(unsigned(n)), b = Out.Claim(hi);
            Out.Item[a] = Pair[0];
            Place[a] = E.Edge[s].First;
            Out.Item[b] = Pair[1];
            Place[b] = E.Edge[s].First;
        }
    });
    // Only an edge from a node to itself gives a node two entries of one place, and those are
    // equal.
    ForRange(Nodes, 2048, [&](size_t n) {
        const size_t b = Out.Start[n], c = Out.Count[n];
        T *It = Out.Item.data() + b;
        unsigned int *Pl = Place.data() + b;
        if (c <= 24) {
            for (size_t i = 1; i < c; i++) {
                const T v = It[i];
                const unsigned int pv = Pl[i];
                size_t j = i;
                for (; j > 0 && pv < Pl[j - 1]; j--) {
                    It[j] = It[j - 1];
                    Pl[j] = Pl[j - 1];
                }
                It[j] = v;
                Pl[j] = pv;
            }
            return;
        }
        std::vector<std::pair<unsigned int, T>> t(c);
        for (size_t i = 0; i < c; i++) {
            t[i] = {Pl[i], It[i]};
        }
        std::sort(t.begin(), t.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        for (size_t i = 0; i < c; i++) {
            It[i] = t[i].second;
        }
    });
}

// Enters the entries two steps either way around each face as diagonals of each entry, once
// each and in face order; Id maps a corner to the node the diagonals are kept for, and only
// nodes Wanted (those the old-vertex rule moves) get any.
template <class IdFn, class WantedFn>
void CollectDiagonals(const FlatFaces &Fs, size_t Nodes, NodeLists<unsigned int> &Out, IdFn Id, WantedFn Wanted) {
    PassArray<unsigned int> Room(Nodes, 0);
    const size_t F = Fs.Start.empty() ? 0 : Fs.Start.size() - 1;
    ForRange(F, 4096, [&](size_t f) {
        const unsigned int *L = Fs.Corner.data() + Fs.Start[f];
        const int m = int(Fs.Start[f + 1] - Fs.Start[f]) - 1;
        if (m >= 3) {
            for (int i = 0; i < m; i++) {
                const unsigned int Node = Id(L[i]);
                if (Wanted(Node)) {
                    std::atomic_ref<unsigned int>(Room[Node]).fetch_add(2, std::memory_order_relaxed);
                }
            }
        }
    });
    Out.Layout(std::move(Room));
    // Each use of a node files its two candidates together in two slots, and its place in the
    // slot of the first; a node's uses are then put in place order and the candidates entered
    // in that order, the one two steps on before the one two steps back.
    PassArray<unsigned int> Place(Out.Item.size());
    ForRange(F, 4096, [&](size_t f) {
        const unsigned int *L = Fs.Corner.data() + Fs.Start[f];
        const int m = int(Fs.Start[f + 1] - Fs.Start[f]) - 1;
        if (m < 3) {
            return;
        }
        for (int i = 0; i < m; i++) {
            const unsigned int Node = Id(L[i]);
            if (!Wanted(Node)) {
                continue;
            }
            const unsigned int s = Out.Claim(Node, 2);
            Out.Item[s] = Id(L[(i + 2) % m]);
            Out.Item[s + 1] = Id(L[(i + m - 2) % m]);
            Place[s] = Fs.Start[f] + unsigned(i);
        }
    });
    ForRange(Nodes, 2048, [&](size_t n) {
        const size_t b = Out.Start[n], c = Out.Count[n];
        unsigned int *It = Out.Item.data() + b;
        const unsigned int *Pl = Place.data() + b;
        struct Use {
            unsigned int Place, Two, Back;
        };
        const size_t u = c / 2;
        Use Local[24];
        std::vector<Use> Many;
        Use *Us = Local;
        if (u > 24) {
            Many.resize(u);
            Us = Many.data();
        }
        for (size_t i = 0; i < u; i++) {
            Us[i] = Use{Pl[2 * i], It[2 * i], It[2 * i + 1]};
        }
        SortRun(Us, u, [](const Use &x) { return x.Place; });
        unsigned int Kept = 0;
        auto Enter = [&](unsigned int q) {
            if (std::find(It, It + Kept, q) == It + Kept) {
                It[Kept++] = q;
            }
        };
        for (size_t i = 0; i < u; i++) {
            Enter(Us[i].Two);
            Enter(Us[i].Back);
        }
        Out.Count[n] = Kept;
    });
}

} // namespace smoothing
