// cMeshConatainer::IsValid: the whole-container check run before a mesh is handed on.
#include <cstdint>

#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"
#include "excomms/cMeshConatainer.h"

namespace comms {

namespace {

// A component can be an ordinary finite float and still be refused: 1e35 fails, while 1e30 itself
// passes because both comparisons are inclusive.
constexpr float RangeLimit = 1e30f;

// The comparison is negated on purpose: NaN compares false with everything, so it fails the range
// test and is caught together with the infinities. Rewriting it as two "outside the range" tests
// would let NaN through.
template <class V> bool IsFinite(const V &v, int n) {
    for (int i = 0; i < n; i++) {
        if (!(v[i] >= -cMath::FloatMaxValue && v[i] <= cMath::FloatMaxValue)) {
            return false;
        }
    }
    return true;
}

template <class V> bool InRange(const V &v, int n) {
    for (int i = 0; i < n; i++) {
        if (!(v[i] >= -RangeLimit && v[i] <= RangeLimit)) {
            return false;
        }
    }
    return true;
}

// Checks one list of vectors; Label starts the warning ("Position", "Normal", ...).
template <class V> bool CheckVectors(const cList<V> &List, int n, const char *Label, bool Verbose) {
    for (int i = 0; i < List.Count(); i++) {
        const V &v = List[i];
        // The order picks the message. A NaN fails both tests, so the finite test has to come
        // first for it to be named as such.
        const char *Fault = !IsFinite(v, n) ? "has NaN" : !InRange(v, n) ? "is out of infinity" : nullptr;
        if (Fault != nullptr) {
            if (Verbose) {
                CoreWarning("%s at index %d = { %s } %s.", Label, i, v.ToString(2).ToCharPtr(), Fault);
            }
            return false;
        }
    }
    return true;
}

} // namespace

// Stops at the first fault and returns false; Verbose changes what is logged, not the result. The
// vector lists are checked before the polygons, and an empty container is valid.
bool cMeshConatainer::IsValid(bool Verbose) const {
    if (Verbose) {
        CoreLog("Validating mesh \"%s\"...", Name.ToCharPtr());
    }
    if (!CheckVectors(Positions, 3, "Position", Verbose) ||
        !CheckVectors(TexCoords, 2, "Texture coordinate", Verbose)) {
        return false;
    }
    // A corner has one index for normals and tangents alike, so the counts must agree when both
    // lists are present. A mesh with just one of them passes.
    if (!Normals.IsEmpty() && !Tangents.IsEmpty() && Normals.Count() != Tangents.Count()) {
        if (Verbose) {
            CoreWarning("Number of normals = %d is not equal number of tangents = %d.", Normals.Count(),
                        Tangents.Count());
        }
        return false;
    }
    if (!CheckVectors(Normals, 3, "Normal", Verbose)) {
        return false;
    }
    for (int i = 0; i < Tangents.Count(); i++) {
        const cVec3 &T = Tangents[i][0];
        const cVec3 &B = Tangents[i][1];
        const char *Fault = nullptr;
        // At follows the vector named by the chosen message, so the values printed belong to the
        // fault.
        const cVec3 *At = &T;
        if (!IsFinite(T, 3)) {
            Fault = "Tangent at index %d = { %s } has NaN.";
        } else if (!IsFinite(B, 3)) {
            Fault = "BiTangent at index %d = { %s } has NaN.";
            At = &B;
        } else if (!InRange(T, 3)) {
            Fault = "Tangent at index %d = { %s } is out of infinity.";
        } else if (!InRange(B, 3)) {
            Fault = "BiTangent at index %d = { %s } is out of infinity.";
            At = &B;
        }
        if (Fault != nullptr) {
            if (Verbose) {
                CoreWarning(Fault, i, At->ToString(2).ToCharPtr());
            }
            return false;
        }
    }

    // Two filled lists have equal counts by now, so the larger count is that of whichever list
    // exists, and 0 when neither does.
    const int NormalLimit = Normals.Count() > Tangents.Count() ? Normals.Count() : Tangents.Count();
    int p = 0;
    // H steps over a flat stream of one header followed by its corners, and p counts polygons for
    // the messages. A triangle and then a quad have headers at 0 and 4, and the stream ends at 9.
    for (int H = 0; H < Polys.Count(); p++) {
        const cVec<int, 3> &Header = Polys[H];
        const int n = Header[0];
        // This also refuses zero and negative counts, so H moves forward by at least 4 per polygon
        // and the loop ends.
        if (n <= 2) {
            if (Verbose) {
                CoreWarning("Polygon %d = { %s } has degree less than 3.", p,
                            cStr::ToString(Header.v, 3, " ").ToCharPtr());
            }
            return false;
        }
        // The surface and the UV set are two halves of the word and are checked apart, so a
        // polygon with a UV set other than 0 is not taken for a bad material.
        const unsigned int Word = unsigned(Header[1]);
        // For the word 0xFFFF0002 the surface is 2 and the UV set, sign-extended from the high
        // half, is -1.
        const int Surface = int(Word & 0xFFFFu);
        const int UVSet = int(int16_t(uint16_t(Word >> 16)));
        // Surface 0 is accepted even when the container has no surfaces.
        if (Surface != 0 && Surface >= Surfaces.Count()) {
            if (Verbose) {
                CoreWarning("Polygon %d = { %s } has material index out of available %d.", p,
                            cStr::ToString(Header.v, 3, " ").ToCharPtr(), Surfaces.Count());
            }
            return false;
        }
        if (UVSet != 0 && UVSet != -1 && (UVSet < 0 || UVSet >= UVSets.Count())) {
            if (Verbose) {
                CoreWarning("Polygon %d = { %s } has UV set index out of available %d.", p,
                            cStr::ToString(Header.v, 3, " ").ToCharPtr(), UVSets.Count());
            }
            return false;
        }
        for (int k = 1; k <= n; k++) {
            // Compared by subtraction because H + k could overflow for a huge declared count. With
            // 7 entries and a triangle header at 4, k = 3 fails here before the read.
            if (k >= Polys.Count() - H) {
                if (Verbose) {
                    CoreWarning("Polygon %d has less than declared number of indices = %d.", p, n);
                }
                return false;
            }
            const cVec<int, 3> &Corner = Polys[H + k];
            if (Corner[0] < 0 || Corner[0] >= Positions.Count()) {
                if (Verbose) {
                    CoreWarning("Polygon %d has position index %d that is out of available %d.", p, Corner[0],
                                Positions.Count());
                }
                return false;
            }
            // Index 0 passes as a placeholder when the list is empty; otherwise it must point into
            // the list.
            const bool NoTexCoord = Corner[1] == 0 && TexCoords.IsEmpty();
            if (!NoTexCoord && (Corner[1] < 0 || Corner[1] >= TexCoords.Count())) {
                if (Verbose) {
                    CoreWarning("Polygon %d has texture coordinate index %d that is out of available %d.", p,
                                Corner[1], TexCoords.Count());
                }
                return false;
            }
            const bool NoNormal = Corner[2] == 0 && NormalLimit == 0;
            if (!NoNormal && (Corner[2] < 0 || Corner[2] >= NormalLimit)) {
                if (Verbose) {
                    CoreWarning("Polygon %d has normal index %d that is out of available %d.", p, Corner[2],
                                NormalLimit);
                }
                return false;
            }
        }
        H += n + 1;
    }
    return true;
}

} // namespace comms
