// The stroke set's storage.
#include "app/retopo/DrawnLines.h"

#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <new>

namespace {
// Rejects infinities and NaN, which would otherwise spread through every length or distance
// computed from the point.
bool Finite(const comms::cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A count of records of Size bytes that the stream can still hold.
bool CountFits(BinStream &In, uint32_t n, uint64_t Size) {
    // A negative answer is taken as an unknown length, and then only the int limit applies. The
    // product is made in 64 bits: 200,000,000 records of 24 bytes are 4.8 billion, which would
    // wrap in 32.
    const int64_t Left = In.BytesLeft();
    return n <= uint32_t(INT32_MAX) && (Left < 0 || uint64_t(n) * Size <= uint64_t(Left));
}

bool ReadWord(BinStream &In, uint32_t &w) { return In.Read(&w, 4) == 4; }
} // namespace

void DrawnLines::Clear() { strokes.DeleteAll(); }

// The order of the words must match Restore, which reads the six stroke words in one go. Points
// and controls are written as raw records, so changing either struct changes the format.
void DrawnLines::Store(BinStream &Out) {
    Out.WriteDWORD(BinTag("DRLN"));
    Out.WriteDWORD(unsigned(strokes.Count()));
    for (int i = 0; i < strokes.Count(); i++) {
        OneDrawnStroke &s = *strokes[i];
        Out.WriteDWORD(unsigned(s.points.Count()));
        Out.WriteDWORD(uint32_t(s.startVertex));
        Out.WriteDWORD(uint32_t(s.endVertex));
        Out.WriteDWORD(s.closed != 0);
        Out.WriteDWORD(s.finished != 0);
        Out.WriteDWORD(s.spline != 0);
        if (s.points.Count() > 0) {
            Out.Write(s.points.ToPtr(), unsigned(sizeof(OneDrawnPoint)) * unsigned(s.points.Count()));
        }
        Out.WriteDWORD(unsigned(s.controls.Count()));
        if (s.controls.Count() > 0) {
            Out.Write(s.controls.ToPtr(), unsigned(sizeof(OneControlPoint)) * unsigned(s.controls.Count()));
        }
    }
}

bool DrawnLines::Restore(BinStream &In) {
    uint32_t Tag = 0;
    if (!ReadWord(In, Tag) || Tag != BinTag("DRLN")) {
        Clear();
        return true;
    }
    // Read aside: a damaged block must not cost the strokes the user has.
    ClassArray<OneDrawnStroke> Read;
    const char *Fault = nullptr;
    uint32_t Count = 0;
    // The smallest stroke: its six words and the control count.
    if (!ReadWord(In, Count) || !CountFits(In, Count, 28)) {
        Fault = "stroke count";
    }
    for (uint32_t i = 0; Fault == nullptr && i < Count; i++) {
        OneDrawnStroke *s = new (std::nothrow) OneDrawnStroke;
        if (s == nullptr) {
            Fault = "memory";
            break;
        }
        // Added to Read before it is filled, so that a break further down leaves no stroke without
        // an owner.
        Read.Add(s);
        uint32_t w[6];
        if (In.Read(w, sizeof w) != sizeof w || !CountFits(In, w[0], sizeof(OneDrawnPoint))) {
            Fault = "point count";
            break;
        }
        // Negative values below -1 all become -1, the one value for no vertex.
        s->startVertex = int32_t(w[1]) < -1 ? -1 : int32_t(w[1]);
        s->endVertex = int32_t(w[2]) < -1 ? -1 : int32_t(w[2]);
        s->closed = w[3] != 0;
        s->finished = w[4] != 0;
        s->spline = w[5] != 0;
        uint32_t Controls = 0;
        // The order counts: the control count lies behind the points, and it is checked before it
        // sizes an array.
        if (!s->points.FromBS(&In, int(w[0])) || !ReadWord(In, Controls) ||
            !CountFits(In, Controls, sizeof(OneControlPoint)) || !s->controls.FromBS(&In, int(Controls))) {
            Fault = "points";
            break;
        }
        for (int k = 0; k < s->points.Count() && Fault == nullptr; k++) {
            Fault = Finite(s->points[k].pos) && Finite(s->points[k].dir) ? nullptr : "coordinates";
        }
        for (int k = 0; k < s->controls.Count() && Fault == nullptr; k++) {
            OneControlPoint &c = s->controls[k];
            Fault = Finite(c.pos) && Finite(c.dir) ? nullptr : "coordinates";
            // The flag becomes 0 or 1 and the padding zero, since Store writes the whole record,
            // padding included.
            c.sharp = c.sharp != 0;
            c.pad[0] = c.pad[1] = c.pad[2] = 0;
        }
    }
    if (Fault != nullptr) {
        comms::CoreError("Drawn strokes: the stored block is damaged (%s); the strokes are kept as they were", Fault);
        return false;
    }
    // The old strokes go only now that the whole block has been read and checked.
    strokes.DeleteAll();
    for (int i = 0; i < Read.Count(); i++) {
        strokes.Add(Read[i]);
    }
    // The strokes now belong to the set, so Read lets go of the pointers here without deleting
    // them, unlike DeleteAll.
    Read.Clear();
    return true;
}
