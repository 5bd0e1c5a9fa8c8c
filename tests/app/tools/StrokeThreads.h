// The worker threads of a stroke test: one (no multi-core use) or up to n, put back when the
// object ends.
#pragma once

#include "app/paintmesh/PaintMeshServices.h"

#include <oneapi/tbb/global_control.h>

#include <cstddef>

namespace strokethreads {

class Threads {
public:
    explicit Threads(int n) : m_Limit(tbb::global_control::max_allowed_parallelism, size_t(n)) {
        Multi = n > 1;
        cPaintMesh_Services::UseMultiCore = [] { return Multi; };
    }
    ~Threads() { cPaintMesh_Services::UseMultiCore = m_Saved; }

private:
    static inline bool Multi = true;
    bool (*m_Saved)() = cPaintMesh_Services::UseMultiCore;
    tbb::global_control m_Limit;
};

} // namespace strokethreads
