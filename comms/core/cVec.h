// comms::cVec<T, N>: a fixed-size vector of N components of type T held as one array, for
// the tuples that are not plain float directions: integer pairs and triples (index
// triples, grid cells), multi-channel keys such as cVec<float, 5>, pairs of points
// (cVec<cVec3, 2>). A plain value: no allocation, copied freely; an aggregate, so
// cVec<int, 3>{1, 2, 3} works and arrays of it are arrays of T.
#pragma once

namespace comms {

template <class T, int N> struct cVec {
    static_assert(N > 0, "a vector needs at least one component");

    T v[N];

    T &operator[](int i) { return v[i]; }
    const T &operator[](int i) const { return v[i]; }

    cVec operator+(const cVec &b) const {
        cVec r;
        for (int i = 0; i < N; i++) r.v[i] = v[i] + b.v[i];
        return r;
    }
    cVec operator-(const cVec &b) const {
        cVec r;
        for (int i = 0; i < N; i++) r.v[i] = v[i] - b.v[i];
        return r;
    }
    // S is the scalar of T: float for cVec<cVec3, 2>, the component type otherwise.
    template <class S> cVec operator*(const S &s) const {
        cVec r;
        for (int i = 0; i < N; i++) r.v[i] = v[i] * s;
        return r;
    }
    cVec &operator+=(const cVec &b) { return *this = *this + b; }
    cVec &operator-=(const cVec &b) { return *this = *this - b; }
    template <class S> cVec &operator*=(const S &s) { return *this = *this * s; }

    bool operator==(const cVec &b) const {
        for (int i = 0; i < N; i++) {
            if (!(v[i] == b.v[i])) return false;
        }
        return true;
    }
    bool operator!=(const cVec &b) const { return !(*this == b); }
};

} // namespace comms
