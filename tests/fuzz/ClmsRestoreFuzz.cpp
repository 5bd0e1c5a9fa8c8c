// Restores arbitrary bytes as a retopology store file: a clustered mesh record, then the
// strokes' block, from a stream that knows its size and from one that does not. A failed read
// leaves the mesh and strokes as they were; a good one stores back to a record that reads back
// to the same bytes.
#include "app/core/BinStream.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/DrawnLines.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

class OpaqueStream : public MemoryBinStream {
public:
    int64_t BytesLeft() override { return -1; }
};

std::string Bytes(BinStream &s) { return std::string(reinterpret_cast<const char *>(s.GetData()), s.Size()); }

std::string MeshBytes(ClusteredMesh &m) {
    MemoryBinStream s;
    m.StoreInfo(s);
    return Bytes(s);
}

std::string StrokeBytes(DrawnLines &l) {
    MemoryBinStream s;
    l.Store(s);
    return Bytes(s);
}

// A small mesh and one stroke, so that a failed read has something to keep.
void Start(ClusteredMesh &m, DrawnLines &l) {
    for (int i = 0; i < 3; i++) {
        m.GetNewVert(comms::cVec3(float(i), float(i * i), 0), comms::cVec3(0, 0, 1));
    }
    const unsigned int f = m.GetNewFace();
    DynArray<unsigned int> c;
    c.Add(0);
    c.Add(1);
    c.Add(2);
    m.FromDA(f, c);
    m.CreateTopoLists();
    OneDrawnStroke *s = new OneDrawnStroke;
    s->points.Add(OneDrawnPoint{comms::cVec3(1, 1, 1), comms::cVec3(0, 0, -1)});
    l.strokes.Add(s);
}

void Check(MemoryBinStream &In, const uint8_t *Data, size_t Size) {
    if (Size > 0) {
        In.Write(Data, unsigned(Size));
    }
    In.SetReadPos(0);
    ClusteredMesh m;
    DrawnLines l;
    Start(m, l);
    const std::string MeshBefore = MeshBytes(m), StrokesBefore = StrokeBytes(l);
    if (!m.RestoreInfo(In)) {
        if (MeshBytes(m) != MeshBefore) {
            std::abort();
        }
    } else {
        const std::string Once = MeshBytes(m);
        MemoryBinStream Again;
        Again.Write(Once.data(), unsigned(Once.size()));
        Again.SetReadPos(0);
        ClusteredMesh n;
        if (!n.RestoreInfo(Again) || MeshBytes(n) != Once) {
            std::abort();
        }
    }
    if (!l.Restore(In)) {
        if (StrokeBytes(l) != StrokesBefore) {
            std::abort();
        }
    } else {
        const std::string Once = StrokeBytes(l);
        MemoryBinStream Again;
        Again.Write(Once.data(), unsigned(Once.size()));
        Again.SetReadPos(0);
        DrawnLines k;
        if (!k.Restore(Again) || StrokeBytes(k) != Once) {
            std::abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
#ifdef PELM_FUZZ_STROKES_ONLY
    // The strokes' block alone.
    MemoryBinStream In;
    if (Size > 0) {
        In.Write(Data, unsigned(Size));
    }
    In.SetReadPos(0);
    DrawnLines l, k;
    OneDrawnStroke *s = new OneDrawnStroke;
    s->controls.Add(OneControlPoint{comms::cVec3(1, 2, 3), comms::cVec3(0, 1, 0), 1, {0, 0, 0}});
    l.strokes.Add(s);
    const std::string Before = StrokeBytes(l);
    if (!l.Restore(In)) {
        if (StrokeBytes(l) != Before) {
            std::abort();
        }
        return 0;
    }
    const std::string Once = StrokeBytes(l);
    MemoryBinStream Again;
    Again.Write(Once.data(), unsigned(Once.size()));
    Again.SetReadPos(0);
    if (!k.Restore(Again) || StrokeBytes(k) != Once) {
        std::abort();
    }
#else
    MemoryBinStream Sized;
    Check(Sized, Data, Size);
    OpaqueStream Opaque;
    Check(Opaque, Data, Size);
#endif
    return 0;
}
