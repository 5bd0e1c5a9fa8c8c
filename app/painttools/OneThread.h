// Gathering kernels add into shared statics without locks, so their applications run with the
// face workers off: this swaps the stroke engine's multi-core switch for "off" and puts the
// one it found back when the scope ends (or at Restore). Main thread only.
#pragma once

#include "app/paintmesh/PaintMeshServices.h"

class OneThreadScope {
public:
    OneThreadScope() : m_Saved(cPaintMesh_Services::UseMultiCore) { Off(); }
    ~OneThreadScope() { Restore(); }
    OneThreadScope(const OneThreadScope &) = delete;
    OneThreadScope &operator=(const OneThreadScope &) = delete;
    void Off() { cPaintMesh_Services::UseMultiCore = [] { return false; }; }
    void Restore() { cPaintMesh_Services::UseMultiCore = m_Saved; }

private:
    bool (*m_Saved)();
};
