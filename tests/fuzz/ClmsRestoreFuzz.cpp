// Restores arbitrary bytes as a retopology store file (a clustered mesh record, then the
// strokes' block) or, with PELM_FUZZ_STROKES_ONLY, as the strokes' block alone; from a stream
// that knows its size and from one that does not. A failed read leaves the mesh and strokes as
// they were; a good one stores back to bytes that read back to the same bytes.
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

template <class T> std::string StoredForm(T &Object, void (T::*Store)(BinStream &)) {
    MemoryBinStream s;
    (Object.*Store)(s);
    return Bytes(s);
}

// Reads In into Object, which holds Before's bytes: a failed read must leave it so, a good
// one must store bytes that Fresh reads back to the same bytes.
template <class T> void Read(T &Object, T &Fresh, BinStream &In, void (T::*Store)(BinStream &)) {
    const std::string Before = StoredForm(Object, Store);
    if (!Object.RestoreFrom(In)) {
        if (StoredForm(Object, Store) != Before) {
            std::abort();
        }
        return;
    }
    const std::string Once = StoredForm(Object, Store);
    MemoryBinStream Again;
    Again.Write(Once.data(), unsigned(Once.size()));
    Again.SetReadPos(0);
    if (!Fresh.RestoreFrom(Again) || StoredForm(Fresh, Store) != Once) {
        std::abort();
    }
}

// The two readers under one name for Read.
struct Mesh : ClusteredMesh {
    bool RestoreFrom(BinStream &In) { return RestoreInfo(In); }
    void Store(BinStream &Out) { StoreInfo(Out); }
};
struct Strokes : DrawnLines {
    bool RestoreFrom(BinStream &In) { return Restore(In); }
    void StoreBlock(BinStream &Out) { DrawnLines::Store(Out); }
};

// One stroke, so that a failed read has something to keep.
void StartStrokes(Strokes &l) {
    OneDrawnStroke *s = new OneDrawnStroke;
    s->points.Add(OneDrawnPoint{comms::cVec3(1, 1, 1), comms::cVec3(0, 0, -1)});
    s->controls.Add(OneControlPoint{comms::cVec3(1, 2, 3), comms::cVec3(0, 1, 0), 1, {0, 0, 0}});
    l.strokes.Add(s);
}

#ifndef PELM_FUZZ_STROKES_ONLY
// A triangle, likewise. The meshes are kept across inputs: their hash tables then stay
// allocated, as in the program.
Mesh &StartMesh() {
    static Mesh m;
    m.Clear();
    for (int i = 0; i < 3; i++) {
        m.GetNewVert(comms::cVec3(float(i), float(i * i), 0), comms::cVec3(0, 0, 1));
    }
    DynArray<unsigned int> c;
    c.Add(0);
    c.Add(1);
    c.Add(2);
    m.FromDA(m.GetNewFace(), c);
    m.CreateTopoLists();
    return m;
}
#endif

void Check(MemoryBinStream &In, const uint8_t *Data, size_t Size) {
    if (Size > 0) {
        In.Write(Data, unsigned(Size));
    }
    In.SetReadPos(0);
#ifndef PELM_FUZZ_STROKES_ONLY
    static Mesh Fresh;
    Fresh.Clear();
    Read(StartMesh(), Fresh, In, &Mesh::Store);
#endif
    Strokes l, k;
    StartStrokes(l);
    Read(l, k, In, &Strokes::StoreBlock);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    MemoryBinStream Sized;
    Check(Sized, Data, Size);
    OpaqueStream Opaque;
    Check(Opaque, Data, Size);
    return 0;
}
