/*
 * Writes the volumes of a scene to one binary stream and reads them back, with the run-length
 * coder that packs the sample arrays. Storing goes volume by volume: header, cell records with
 * optional surfaces, and the tree text at the end. Restoring first brings the bytes into one span,
 * then walks them twice with the same reader: a check pass that touches no volume and a load pass
 * that fills them. The check pass hands its index of sample blocks to the load pass, which can
 * then decode new cells on several threads. The field order in StoreVolume has to match the
 * reader's, since nothing in the stream names a field.
 */
#include "app/MC/voxel/VolumeStore.h"

#include "app/MC/voxel/IndexRanges.h"
#include "app/MC/voxel/LeBytes.h"
#include "app/MC/voxel/StoreCursor.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include <tbb/parallel_invoke.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// This and the next functions are the defaults named in the table below. An emptied text makes
// Store write a tree length of zero and no tree bytes.
void NoTreeText(DString &Text) { Text.Clear(); }
void NoTree(const char *, unsigned int, bool) {}
void Nothing() {}
void NoBranch(VolumeObject *) {}
// Appends the new volume to CurVTree and answers the same pointer. Null means the allocation
// failed; the reader then goes on through the stream without a target, so that it stays in step.
VolumeObject *NewVolume(const comms::cMat4 &Transform, const char *Name) {
    VolumeObject *v = new (std::nothrow) VolumeObject;
    if (v == nullptr) {
        return nullptr;
    }
    v->SetTransform(Transform);
    v->LayerName.Assign(Name);
    CurVTree->Add(v);
    return v;
}
// Goes through the table's AddSpace entry instead of calling NewVolume directly, so whatever is
// installed there also makes the root volume.
VolumeObject *NewRootVolume() { return cVoxelStore_Services::AddSpace(comms::cMat4::Identity, ""); }
// The result must not be null: StoreVolume hands it straight to strlen.
const char *NoShaderName(VolumeObject *) { return ""; }
bool NoShaderText(VolumeObject *, DString &) { return false; }
void NoShader(VolumeObject *, const char *) {}

} // namespace

// Each row gives an entry, its default and its kind. A default needs the signature its callers
// use; AssignShader and LoadShaderText share one because both take a volume and a text.
#define PELM_VOXELSTORE_ENTRIES(X, T)                                                                \
    X(T, StoreVOTree, NoTreeText, Hook)                                                              \
    X(T, RestoreVOTree, NoTree, Hook)                                                                \
    X(T, RemoveUnusedVObjects, Nothing, Hook)                                                        \
    X(T, ResetRootTransforms, Nothing, Hook)                                                         \
    X(T, AddSpace, NewVolume, Seam)                                                                  \
    X(T, AddToRoot, NewRootVolume, Seam)                                                             \
    X(T, AddFlatBranch, NoBranch, Hook)                                                              \
    X(T, ActivateVoxelTool, Nothing, Hook)                                                           \
    X(T, ShaderName, NoShaderName, Hook)                                                             \
    X(T, ShaderText, NoShaderText, Hook)                                                             \
    X(T, AssignShader, NoShader, Hook)                                                               \
    X(T, LoadShaderText, NoShader, Hook)
PELM_HOOK_TABLE(cVoxelStore_Services, PELM_VOXELSTORE_ENTRIES)

// ---- RLE2

namespace {

// The end of the run of samples equal to Prev from i on, stopping at Stop.
int EqualRunEnd(const uint16_t *s, int i, int Stop, uint16_t Prev) {
#if defined(__SSE2__)
    // Requires samples s[i..Stop) to be readable; the loads are unaligned because a run can start
    // at any sample.
    const __m128i P = _mm_set1_epi16(short(Prev));
    // Most runs of a sample array are long: 32 samples are checked at a time while they all
    // match, and the eight-sample steps below find where a run ends.
    for (; i + 32 <= Stop; i += 32) {
        const __m128i *q = reinterpret_cast<const __m128i *>(s + i);
        const __m128i Lo = _mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(q), P), _mm_cmpeq_epi16(_mm_loadu_si128(q + 1), P));
        const __m128i Hi = _mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(q + 2), P), _mm_cmpeq_epi16(_mm_loadu_si128(q + 3), P));
        // A mismatch leaves i where it is, so the eight-sample loop goes over the same 32 samples
        // again and finds the exact place.
        if (_mm_movemask_epi8(_mm_and_si128(Lo, Hi)) != 0xFFFF) {
            break;
        }
    }
    for (; i + 8 <= Stop; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        // The mask has two bits for each sample, hence the halving below. If sample 3 is the first
        // to differ, bits 6 and 7 are the lowest set, and 6 / 2 gives 3.
        const unsigned Other = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, P))) ^ 0xFFFFu;
        if (Other != 0) {
            return i + __builtin_ctz(Other) / 2;
        }
    }
#endif
    // Takes the last samples, fewer than eight with SSE2, or the whole run without it.
    while (i < Stop && s[i] == Prev) {
        i++;
    }
    return i;
}

// Writes the differences of the literal run from i on (each sample unlike the one before it,
// stopping at Stop) at d; answers the run's end. Eight differences are stored at a time, also
// past a run that ends inside them: those bytes lie where the run's own code would continue,
// within the MaxRLE2Bytes of the samples before Stop, and are written over or left past the end.
int LiteralRun(const uint16_t *s, int i, int Stop, uint8_t *d) {
#if defined(__SSE2__)
    // i must be at least 1, because each difference reads the sample before it.
    const __m128i Zero = _mm_setzero_si128();
    for (; i + 8 <= Stop; i += 8, d += 16) {
        // The second load starts one sample earlier, so each lane subtracts its own predecessor
        // and no value has to be carried between steps.
        const __m128i Diff = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i - 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), Diff); // little-endian words, as stored
        const unsigned Same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(Diff, Zero)));
        // A zero difference means a sample equal to the one before, which belongs to a repeat run.
        // With samples 5 7 7 and i = 1 the differences are 2 and 0, the lowest set bit is 2, and
        // the run ends at index 2.
        if (Same != 0) {
            return i + __builtin_ctz(Same) / 2;
        }
    }
#endif
    for (; i < Stop && s[i] != s[i - 1]; i++, d += 2) {
        // The difference wraps at 16 bits, and the decoder's sum wraps back: from 3 to 1 it is
        // 0xFFFE, and 3 + 0xFFFE gives 1 again.
        const uint16_t Diff = uint16_t(s[i] - s[i - 1]);
        d[0] = uint8_t(Diff);
        d[1] = uint8_t(Diff >> 8);
    }
    return i;
}

} // namespace

// The code is the first sample, low byte first, then runs. A control byte of 0 to 219 repeats the
// last sample that many times; 220 to 255 announces 0 to 35 two-byte differences. Samples 5 5 5 7
// become 05 00, 02, DD 02 00: two repeats, then one difference of 2 (0xDD is 221). n must be at
// least 1, and Out needs room for MaxRLE2Bytes(n).
int EncodeRLE2(const uint16_t *s, int n, uint8_t *Out) {
    uint8_t *o = Out;
    *o++ = uint8_t(s[0]);
    *o++ = uint8_t(s[0] >> 8);
    int i = 1;
    while (i < n) {
        if (s[i] == s[i - 1]) {
            // Sample i is known to match, so the search starts behind it. The limit keeps the
            // count within 219, the last repeat code; a longer run goes on in further bytes, so
            // 1000 equal samples take four runs of 219 and one of 123 after the first word.
            const int End = EqualRunEnd(s, i + 1, std::min(n, i + 219), s[i - 1]);
            *o++ = uint8_t(End - i);
            i = End;
            continue;
        }
        // At most 35 differences fit one run, since 220 + 35 is 255. The differences go one byte
        // further on, leaving room for the control byte, which is known when the run has ended.
        // The first sample differs from its predecessor, so the run has at least one and the loop
        // advances.
        const int End = LiteralRun(s, i, std::min(n, i + 35), o + 1);
        *o = uint8_t(220 + (End - i));
        o += 1 + 2 * (End - i);
        i = End;
    }
    return int(o - Out);
}

namespace {

// Reads a BinStream byte by byte for the public RLE2 reader on streams without a buffer.
struct StreamSource : SpanReads<StreamSource> {
    explicit StreamSource(BinStream &In) : s(In) {}
    BinStream &s;
    bool ok = true;
    // Sized for the longest span the decoder asks for: 35 differences of two bytes.
    uint8_t Buf[70];

    // A short read makes all later reads fail as well. The bytes stay valid until the next call,
    // which overwrites the same buffer.
    const uint8_t *Span(size_t n) {
        if (!ok || s.Read(Buf, unsigned(n)) != n) {
            ok = false;
            return nullptr;
        }
        return Buf;
    }
};

#if defined(__SSE2__)
// Out[0..l) = Prev plus the running sums of the l little-endian differences at d; answers the
// last sample (Prev when l is 0). Eight samples at a time: a prefix sum in three shifted adds.
uint16_t SumRun(const uint8_t *d, int l, uint16_t Prev, uint16_t *Out) {
    int k = 0;
    if (l >= 8) {
        __m128i P = _mm_set1_epi16(short(Prev));
        for (; k + 8 <= l; k += 8) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 2 * k));
            // After the three adds each lane holds the sum of all differences up to its own. Eight
            // differences of 1 become 1 2 2 2 2 2 2 2, then 1 2 3 4 4 4 4 4, then 1 to 8; with P
            // at 100 the samples are 101 to 108.
            x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
            x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
            x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
            x = _mm_add_epi16(x, P);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + k), x);
            // Spreads the last sample over all eight lanes as the base of the next step: first
            // over the upper four words, then the upper half over both halves.
            P = _mm_shufflehi_epi16(x, 0xFF);
            P = _mm_unpackhi_epi64(P, P);
        }
        Prev = uint16_t(_mm_cvtsi128_si32(P));
    }
    // Finishes the differences that do not fill a vector, going on from the last sample written
    // above.
    for (; k < l; k++) {
        Prev = uint16_t(Prev + LeWord(d + 2 * k));
        Out[k] = Prev;
    }
    return Prev;
}

// Whole vectors are stored just where eight samples still fit, so nothing at or beyond Out + n is
// touched; the samples after a run may lie at the end of the array.
void FillRun(uint16_t *Out, int n, uint16_t v) {
    int k = 0;
    const __m128i V = _mm_set1_epi16(short(v));
    for (; k + 8 <= n; k += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + k), V);
    }
    for (; k < n; k++) {
        Out[k] = v;
    }
}
#endif

// Decodes n samples into Out, or only walks past them when Out is null. Zero-length runs are
// read past; a run beyond n or the end of the data fails the block. Same, when given, becomes
// the value of all samples when they are equal, else -1.
template <class Src> bool DecodeRLE2(Src &c, uint16_t *Out, int n, int32_t *Same = nullptr) {
    // Src is a StoreCursor over memory or a StreamSource. On failure Out may already hold part of
    // the samples, so a caller must not use them as a full block.
    uint16_t Prev = c.W();
    if (!c.ok) {
        return false;
    }
    const uint16_t First = Prev;
    if (Same != nullptr) {
        *Same = First;
    }
    if (n <= 0) {
        return true;
    }
    if (Out != nullptr) {
        Out[0] = Prev;
    }
    int i = 1;
    while (i < n) {
        const int Ctl = c.B();
        if (!c.ok) {
            return false;
        }
        if (Ctl <= 219) {
            // The length is compared with the room left before anything is written. With n = 10
            // and i = 8, a repeat of 3 fails the block and a repeat of 2 completes it.
            if (Ctl > n - i) {
                return false;
            }
            if (Out != nullptr) {
#if defined(__SSE2__)
                FillRun(Out + i, Ctl, Prev);
#else
                for (int k = 0; k < Ctl; k++) {
                    Out[i + k] = Prev;
                }
#endif
            }
            i += Ctl;
            continue;
        }
        const int l = Ctl - 220;
        if (l > n - i) {
            return false;
        }
        // Asks for the whole run at once, so a run cut off by the end of the data fails before any
        // of its samples is produced.
        const uint8_t *d = c.Span(size_t(2 * l));
        if (d == nullptr) {
            return false;
        }
        if (Out == nullptr && Same == nullptr) {
            i += l; // only walked past: the sums are of no use
            continue;
        }
#if defined(__SSE2__)
        // The vector path yields just the last sample of the run, so it is not used when Same is
        // wanted: that needs a look at every sample.
        if (Out != nullptr && Same == nullptr) {
            Prev = SumRun(d, l, Prev, Out + i);
            i += l;
            continue;
        }
#endif
        for (int k = 0; k < l; k++) {
            Prev = uint16_t(Prev + LeWord(d + 2 * k));
            if (Out != nullptr) {
                Out[i + k] = Prev;
            }
            // Repeats cannot bring in a new value, so testing the differences is enough. Once -1
            // it stays so: 5, 7, 5 ends on the first value but is not uniform.
            if (Same != nullptr && Prev != First) {
                *Same = -1;
            }
        }
        i += l;
    }
    return true;
}

} // namespace

void StoreRLE2(BinStream &Out, const uint16_t *Samples, int n) {
    if (n < 1) {
        return;
    }
    // Worst-case room for one cell's samples, so coding a cell needs no allocation; longer arrays
    // take the heap block below.
    uint8_t Local[MaxRLE2Bytes(VolumeCell::NumSamples)];
    uint8_t *Buf = Local;
    if (n > VolumeCell::NumSamples) {
        Buf = static_cast<uint8_t *>(_ExMalloc(size_t(MaxRLE2Bytes(n))));
        if (Buf == nullptr) {
            comms::CoreWarning("Voxel store: no memory to code %d samples", n);
            // Marks the stream as refused, because nothing is written for these samples and the
            // caller gets no return value to test.
            Out.MarkRefused();
            return;
        }
    }
    Out.Write(Buf, unsigned(EncodeRLE2(Samples, n, Buf)));
    if (Buf != Local) {
        _ExFree(Buf);
    }
}

// A buffered stream is decoded in place; one without a buffer is read in small pieces through
// StreamSource. False means the block was cut short or had a run beyond n.
bool RestoreRLE2(BinStream &In, uint16_t *Samples, int n) {
    unsigned char *Data = In.GetData();
    if (Data == nullptr) {
        StreamSource s(In);
        return DecodeRLE2(s, Samples, n);
    }
    const unsigned Pos = In.GetReadPos();
    const unsigned Size = In.Size();
    // A read position at or past the end gives an empty cursor instead of a size that wraps
    // around.
    StoreCursor c{Data + Pos, Pos < Size ? size_t(Size - Pos) : 0};
    const bool Ok = DecodeRLE2(c, Samples, n);
    // The read position moves by what the decoder consumed, also after a failure, when it stops
    // inside the block.
    In.SetReadPos(Pos + unsigned(c.p - (Data + Pos)));
    return Ok;
}

bool RestoreRLE2(StoreCursor &c, uint16_t *Samples, int n) {
    const bool Ok = DecodeRLE2(c, Samples, n);
    // An overlong run fails the block without the cursor itself having failed, so the failure is
    // noted here and stops the caller's further reads too.
    c.ok = c.ok && Ok;
    return Ok;
}

// The four bytes are consumed in either case. Value is written just for 1 to 59999 and otherwise
// keeps what it had.
bool TryRead1(BinStream &In, int &Value) {
    const unsigned int v = In.ReadDWORD();
    if (v >= 1 && v <= 59999) {
        Value = int(v);
        return true;
    }
    return false;
}

// ---- writing

namespace {

// Written ahead of a volume's cells to give the width of their coordinates. The reader also takes
// form 1, with word coordinates but single bytes for the uniform value and the samples.
constexpr int CellForm16 = 2;
constexpr int CellForm32 = 3;
// A bit of the stored flags byte, next to HasOutside, HasInside and the 0x04 that stands for a
// hidden cell. It tells the reader that a surface block follows the samples.
constexpr uint8_t SurfaceFollows = 0x08;

using lebytes::PutDW;
using lebytes::PutW;

// Keys hold signed coordinates in unsigned words, so 0xFFFFFFFF counts as -1 and fits. A value
// such as 40000 does not, as it would come back negative from a 16-bit field.
bool FitsWord(uint32_t c) {
    const int32_t v = int32_t(c);
    return v >= -32767 && v <= 32767;
}

void StoreVolume(BinStream &Out, VolumeObject *v, uint32_t ListCount, bool AlwaysSurface) {
    Out.WriteDWORD(v->ObjectId);
    Out.Write(&v->Transform, sizeof(v->Transform));
    Out.WriteDWORD(unsigned(v->LayerName.Length() + 1));
    Out.Write(v->LayerName.cpchar(), unsigned(v->LayerName.Length() + 1));
    Out.WriteDWORD(v->Color);
    // 256 and not 1, because the reader takes 1 to 255 as a surface with the short 24-byte
    // vertices. The records written below are full MCVertex ones.
    Out.WriteDWORD(v->SurfaceMode ? 256 : 0);
    uint32_t Hidden = 0;
    if (v->HiddenObject != nullptr) {
        for (uint32_t i = 0; i < ListCount && int(i) < CurVTree->Count(); i++) {
            if ((*CurVTree)[int(i)] == v->HiddenObject) {
                // Stored as the position in CurVTree counted from one, which leaves 0 to mean no
                // companion.
                Hidden = i + 1;
            }
        }
    }
    Out.WriteDWORD(Hidden);
    const char *Shader = cVoxelStore_Services::ShaderName(v);
    const unsigned NameBytes = unsigned(std::strlen(Shader)) + 1;
    DString Text;
    const bool HasText = cVoxelStore_Services::ShaderText(v, Text);
    const unsigned TextBytes = HasText ? unsigned(Text.Length()) + 1 : 0;
    // One length covers both texts. The name ends with its zero, and the reader finds the shader
    // text by looking for that zero.
    Out.WriteDWORD(NameBytes + TextBytes);
    Out.Write(Shader, NameBytes);
    if (HasText) {
        Out.Write(Text.cpchar(), TextBytes);
    }

    // The count and the coordinate form come before the records, so the table is walked once to
    // find them and again to write. A single key that does not fit a word widens all records of
    // the volume.
    uint32_t Count = 0;
    bool Wide = false;
    hash_context c;
    while (auto *r = v->Cells.next_key(c)) {
        if (r->value != nullptr) {
            Count++;
            Wide = Wide || !FitsWord(r->key.V1) || !FitsWord(r->key.V2) || !FitsWord(r->key.V3);
        }
    }
    Out.WriteDWORD(Count);
    Out.WriteDWORD(Wide ? CellForm32 : CellForm16);

    // 17 bytes is the longest fixed part: three 4-byte coordinates, then side, flags and sample
    // mark at one byte each, and the 2-byte uniform value. Short coordinates make it 11.
    uint8_t Buf[17 + MaxRLE2Bytes(VolumeCell::NumSamples)];
    hash_context c2;
    while (auto *r = v->Cells.next_key(c2)) {
        VolumeCell *Cell = r->value;
        // Has to skip the same entries as the counting loop, or the stored count would not match
        // the records.
        if (Cell == nullptr) {
            continue;
        }
        const bool Surface = Cell->Attrib != nullptr && (v->SurfaceMode || AlwaysSurface);
        uint8_t *o = Buf;
        if (Wide) {
            PutDW(o, r->key.V1);
            PutDW(o, r->key.V2);
            PutDW(o, r->key.V3);
        } else {
            PutW(o, uint16_t(r->key.V1));
            PutW(o, uint16_t(r->key.V2));
            PutW(o, uint16_t(r->key.V3));
        }
        *o++ = Cell->Side;
        *o++ = uint8_t((Cell->Flags & (VolumeCell::HasOutside | VolumeCell::HasInside)) |
                       ((Cell->Flags & VolumeCell::Hidden) != 0 ? 0x04 : 0) | (Surface ? SurfaceFollows : 0));
        // A pending fill means the array does not hold the samples yet: the cell is uniform.
        const bool Samples = Cell->Vox != nullptr && (Cell->Flags & VolumeCell::FillPending) == 0;
        *o++ = Samples ? 1 : 0;
        PutW(o, Cell->Uniform);
        if (Samples) {
            o += EncodeRLE2(Cell->Vox, Cell->Side * Cell->Side * Cell->Side, o);
        }
        Out.Write(Buf, unsigned(o - Buf));
        if (Surface) {
            const VolumeCellAttrib &a = *Cell->Attrib;
            // Each array follows its own count, in the order the reader expects. The count of
            // Faces is in single 16-bit indices, three to a triangle.
            Out.WriteDWORD(unsigned(a.Verts.Count()));
            Out.Write(a.Verts.ToPtr(), unsigned(a.Verts.Count()) * unsigned(sizeof(MCVertex)));
            Out.WriteDWORD(unsigned(a.Faces.Count()));
            Out.Write(a.Faces.ToPtr(), unsigned(a.Faces.Count()) * 2u);
            Out.WriteDWORD(unsigned(a.RefVerts.Count()));
            Out.Write(a.RefVerts.ToPtr(), unsigned(a.RefVerts.Count()) * unsigned(sizeof(MCVertex)));
        }
    }
}

} // namespace

void VolumeObject::Store(BinStream &Out, DynArray<VolumeObject *, 15> *List, bool AlwaysSurface) {
    DelUnused();
    const int N = List != nullptr ? List->Count() : CurVTree->Count();
    // Version 5 is the layout with both the surface word and the hidden companion's position in
    // the volume header.
    Out.WriteDWORD(5);
    Out.WriteDWORD(unsigned(N));
    for (int i = 0; i < N; i++) {
        VolumeObject *v = List != nullptr ? (*List)[i] : (*CurVTree)[i];
        if (v != nullptr) {
            StoreVolume(Out, v, uint32_t(N), AlwaysSurface);
        }
    }
    DString Tree;
    cVoxelStore_Services::StoreVOTree(Tree);
    // The tree text goes out without a closing zero; the length before it is what bounds it when
    // read.
    Out.WriteDWORD(unsigned(Tree.Length()));
    Out.Write(Tree.cpchar(), unsigned(Tree.Length()));
}

// ---- reading

namespace {

// Copies the bytes because they may lie unaligned in the stream. A matrix with an infinite or NaN
// element, or one that cannot be inverted, is replaced by the identity: all zeros, for example,
// has determinant 0.
comms::cMat4 SaneTransform(const uint8_t *Bytes) {
    comms::cMat4 M;
    std::memcpy(&M, Bytes, sizeof(M));
    const float d = M.Determinant();
    bool Finite = std::isfinite(d) && d != 0.0f;
    for (int i = 0; i < 4 && Finite; i++) {
        for (int j = 0; j < 4; j++) {
            Finite = Finite && std::isfinite(M.m[i][j]);
        }
    }
    return Finite ? M : comms::cMat4::Identity;
}

// The text of a span up to its first zero.
void SpanText(DString &Out, const uint8_t *p, size_t n) {
    Out.Clear();
    if (n == 0) {
        return;
    }
    const void *z = std::memchr(p, 0, n);
    const size_t Len = z != nullptr ? size_t(static_cast<const uint8_t *>(z) - p) : n;
    // Add takes zero-ended text and the span may have no zero, so the text passes through a chunk
    // with its own. 600 characters go in as 256, 256 and 88.
    char Chunk[257];
    for (size_t i = 0; i < Len; i += 256) {
        const size_t k = Len - i < 256 ? Len - i : 256;
        std::memcpy(Chunk, p + i, k);
        Chunk[k] = 0;
        Out.Add(Chunk);
    }
}

// Fills a vertex array from v records of 28 bytes, or of 24 (position and normal only).
bool FillVerts(DynArray<MCVertex> &a, const uint8_t *p, uint32_t v, bool Short) {
    if (!Short) {
        return CopyRecords(a, p, v);
    }
    a.Clear();
    // The array is filled with default vertices first; a count that falls short shows that memory
    // ran out, and the array is left empty.
    a.Add(MCVertex{}, int(v));
    if (a.Count() != int(v)) {
        a.Clear();
        return false;
    }
    for (uint32_t i = 0; i < v; i++) {
        MCVertex &m = a[int(i)];
        // The short record is the leading 24 bytes of MCVertex, so it is copied over the front and
        // the two remaining fields are set by hand.
        std::memcpy(&m, p + 24 * size_t(i), 24);
        m.EdgeCode = 0xFFFF;
        m.Freeze = 0;
    }
    return true;
}

// A companion may come later in the stream than the volume that names it, so the links are
// collected here and resolved by Run after the last volume. Position counts from one.
struct HiddenPair {
    VolumeObject *Target;
    uint32_t Position;
};

// An RLE2 sample block as the check pass found it.
struct SampleBlock {
    // Points into the stream's bytes, which have to outlive the index.
    const uint8_t *Bytes;
    uint32_t Size;
    int32_t Same;  // the value of all samples, or -1
};

// A fresh cell whose array waits for its samples.
struct PendingCell {
    // Owner gives the pool for the array, and Key lets the cell be deleted if that array cannot be
    // had. Block belongs to the check pass's index.
    VolumeCell *Cell;
    const SampleBlock *Block;
    VolumeObject *Owner;
    tri_DWORD Key;
};

// One pass over the stream: with Apply false it only checks, with Apply true it loads. Both
// passes read identically, so a stream that checks clean loads without failing half-way.
// The check pass can keep an index of the sample blocks; the load pass given it (Checked)
// skips them, settles fresh cells of equal samples without an array and decodes the other
// fresh cells together, in parallel, before anything reads their samples.
class StoreReader {
public:
    StoreReader(const uint8_t *Data, size_t Size, bool Apply, bool Merge, const char *CacheName, VolumeObject *Self)
        : c{Data, Size}, Apply(Apply), Merge(Merge), CacheName(CacheName), Self(Self) {}

    bool Run();
    // Makes the check pass keep the index of the sample blocks.
    void KeepIndex() { Indexing = true; }
    // The index after the check pass; null when it was not kept or memory ran out.
    const DynArray<SampleBlock> *Index() const { return Indexing ? &Blocks : nullptr; }
    // The index is borrowed, so the check reader must live until the load pass has ended.
    void UseIndex(const DynArray<SampleBlock> *Index) { Checked = Index; }
    size_t Consumed(const uint8_t *Data) const { return size_t(c.p - Data); }
    const char *Error = nullptr;
    int DroppedSurfaces = 0;
    int DroppedCells = 0;

private:
    // Keeps the first reason, the one nearest the cause, and fails the cursor so that nothing more
    // is read.
    bool Fail(const char *Why) {
        if (Error == nullptr) {
            Error = Why;
        }
        c.ok = false;
        return false;
    }
    bool Volume(int Index);
    bool Cell(VolumeObject *T, uint32_t Form, bool ShortVerts);
    VolumeObject *FindTarget(int Index, uint32_t Id, const comms::cMat4 &M, const char *Name);
    // Decodes and compacts the pending cells.
    void FlushSamples();

    StoreCursor c;
    bool Apply, Merge;
    const char *CacheName;
    VolumeObject *Self;
    uint32_t Version = 0;
    DynArray<HiddenPair> Hidden;
    bool Indexing = false;
    DynArray<SampleBlock> Blocks;
    const DynArray<SampleBlock> *Checked = nullptr;
    // Counts the sample blocks met so far in the load pass; it has to stay in step with the order
    // in which the check pass listed them.
    int NextBlock = 0;
    DynArray<PendingCell> Pending;
    DynArray<VolumeObject::DirtyMark> Marks;  // of the volume being loaded, in order
};

void StoreReader::FlushSamples() {
    const int m = Pending.Count();
    if (m == 0) {
        return;
    }
    // The arrays are taken here, on the workers, so that the page faults of fresh pool
    // blocks run in parallel (the pool locks itself). The index guarantees each block decodes
    // and holds unequal samples, so Compact keeps the array. A cell left without an array
    // (memory ran out) is settled afterwards, in record order.
    std::atomic<bool> Short{false};
    auto Decode = [this, &Short](int i) {
        const PendingCell &p = Pending[i];
        p.Cell->Vox = reinterpret_cast<uint16_t *>(p.Owner->VoxPool.Allocate());
        if (p.Cell->Vox == nullptr) {
            // Atomic because several workers may run out of memory at once.
            Short = true;
            return;
        }
        StoreCursor s{p.Block->Bytes, p.Block->Size};
        DecodeRLE2(s, p.Cell->Vox, VolumeCell::NumSamples);
        p.Cell->Compact(true, true);
    };
    ForIndexRanges(m, 32, [&](int From, int To) {
        for (int i = From; i < To; i++) {
            Decode(i);
        }
    });
    for (int i = 0; i < m && Short; i++) {
        // As a record without room for its array leaves the cell: uniform, gone when 0.
        const PendingCell &p = Pending[i];
        if (p.Cell->Vox == nullptr) {
            p.Cell->Compact(true, false);
            if (p.Cell->Uniform == 0) {
                p.Owner->DeleteCell(int32_t(p.Key.V1), int32_t(p.Key.V2), int32_t(p.Key.V3));
            }
        }
    }
    Pending.Clear();
}

// When merging, the first match wins: the cache file (first volume only, Self before others), then
// the object id, then Self by layer name, then any layer of that name. A match takes the stream's
// transform. Without a match, or without Merge, a new volume is made, which may be null.
VolumeObject *StoreReader::FindTarget(int Index, uint32_t Id, const comms::cMat4 &M, const char *Name) {
    VolumeObject *Match = nullptr;
    if (Merge) {
        const int n = CurVTree->Count();
        if (Index == 0 && CacheName != nullptr) {
            // A damaged scene may give two layers the same file; the one uncaching owns it.
            if (Self != nullptr && Self->CacheFileName == CacheName) {
                Match = Self;
            }
            for (int i = 0; i < n && Match == nullptr; i++) {
                VolumeObject *v = (*CurVTree)[i];
                if (v != nullptr && v->CacheFileName == CacheName) {
                    Match = v;
                }
            }
        }
        for (int i = 0; i < n && Match == nullptr; i++) {
            VolumeObject *v = (*CurVTree)[i];
            if (v != nullptr && v->ObjectId == Id) {
                Match = v;
            }
        }
        if (Match == nullptr && Self != nullptr && Self->LayerName == Name) {
            Match = Self;
        }
        for (int i = 0; i < n && Match == nullptr; i++) {
            VolumeObject *v = (*CurVTree)[i];
            if (v != nullptr && v->LayerName == Name) {
                Match = v;
            }
        }
        if (Match != nullptr) {
            Match->SetTransform(M);
            return Match;
        }
    }
    return cVoxelStore_Services::AddSpace(M, Name);
}

bool StoreReader::Run() {
    Version = c.DW();
    if (!c.ok || Version < 1 || Version > 5 || Version == 2) {
        return Fail("unknown version");
    }
    // Version 1 has no count and holds a single volume.
    const uint32_t Count = Version == 1 ? 1 : c.DW();
    if (Apply) {
        cVoxelStore_Services::ResetRootTransforms();
    }
    // A stream may also end cleanly between two volumes, before Count is reached.
    for (uint32_t i = 0; i < Count && c.left > 0; i++) {
        if (!Volume(int(i))) {
            return false;
        }
    }
    // Without a tree text there is no hierarchy to restore, so each volume is handed to
    // AddFlatBranch instead.
    if (c.left == 0) {
        if (Apply) {
            for (int i = 0; i < CurVTree->Count(); i++) {
                if ((*CurVTree)[i] != nullptr) {
                    cVoxelStore_Services::AddFlatBranch((*CurVTree)[i]);
                }
            }
        }
        return true;
    }
    // A merge keeps the present tree, so the tree text is left unread and the hidden positions,
    // which refer to the stored scene, are not applied.
    if (Version == 1 || Merge) {
        return true;
    }
    const uint32_t L = c.DW();
    const uint8_t *Text = c.Span(L);
    if (Text == nullptr) {
        return Fail("tree text past the end");
    }
    if (!Apply) {
        return true;
    }
    for (int i = 0; i < Hidden.Count(); i++) {
        const HiddenPair &h = Hidden[i];
        if (h.Position > uint32_t(CurVTree->Count())) {
            comms::CoreWarning("Voxel store: hidden companion %u outside the %d volumes ignored", h.Position,
                                 CurVTree->Count());
            continue;
        }
        // Position is at least 1, since Volume records no zero, so the index cannot go negative. A
        // volume that names itself gets no companion.
        VolumeObject *v = (*CurVTree)[int(h.Position - 1)];
        h.Target->HiddenObject = v == h.Target ? nullptr : v;
        if (h.Target->HiddenObject != nullptr) {
            h.Target->HiddenObject->ShowObject = false;
        }
    }
    cVoxelStore_Services::RestoreVOTree(reinterpret_cast<const char *>(Text), L, false);
    cVoxelStore_Services::RemoveUnusedVObjects();
    // The first volume with VisChanged set after the tree is restored becomes the current one.
    for (int i = 0; i < CurVTree->Count(); i++) {
        VolumeObject *v = (*CurVTree)[i];
        if (v != nullptr && v->VisChanged) {
            CurVObj = v;
            break;
        }
    }
    return true;
}

// T stays null in the check pass and when no volume could be made. All reads happen regardless of
// T, which keeps both passes at the same byte.
bool StoreReader::Volume(int Index) {
    VolumeObject *T = nullptr;
    bool ShortVerts = false;
    if (Version == 1) {
        if (Apply) {
            T = cVoxelStore_Services::AddToRoot();
        }
    } else {
        const uint32_t Id = c.DW();
        const uint8_t *M = c.Span(64);
        const uint32_t NameSize = c.DW();
        const uint8_t *NameBytes = c.Span(NameSize);
        const uint32_t Color = c.DW();
        const uint32_t Surface = Version >= 4 ? c.DW() : 0;
        const uint32_t HiddenPos = Version == 5 ? c.DW() : 0;
        const uint32_t ShaderSize = c.DW();
        const uint8_t *ShaderBytes = c.Span(ShaderSize);
        // One test serves all the header's reads, and the spans must not be used before it, as a
        // failed one is null.
        if (!c.ok) {
            return Fail("volume header past the end");
        }
        ShortVerts = Surface >= 1 && Surface <= 255;
        if (Apply) {
            DString Name;
            SpanText(Name, NameBytes, NameSize);
            T = FindTarget(Index, Id, SaneTransform(M), Name.cpchar());
        }
        if (T != nullptr) {
            T->Color = Color;
            T->SurfaceMode = Surface != 0;
            if (HiddenPos != 0) {
                Hidden.Add({T, HiddenPos});
            }
            DString Shader;
            SpanText(Shader, ShaderBytes, ShaderSize);
            cVoxelStore_Services::AssignShader(T, Shader.cpchar());
            // What follows the name and its zero is the shader text. A 3-letter name and a
            // 2-letter text give a ShaderSize of 7, so Rest is 3 and starts at byte 4. The minimum
            // keeps Rest at 0 when the block has no zero at all.
            const size_t Rest = ShaderSize - std::min<size_t>(ShaderSize, size_t(Shader.Length()) + 1);
            if (Rest > 0) {
                DString Text;
                SpanText(Text, ShaderBytes + (ShaderSize - Rest), Rest);
                cVoxelStore_Services::LoadShaderText(T, Text.cpchar());
            }
            T->ObjectId = Id;
            RaiseObjectIdCounter(Id);
        }
    }
    if (Apply && Index == 0 && !Merge) {
        cVoxelStore_Services::ActivateVoxelTool();
    }
    const uint32_t Cells = c.DW();
    const uint32_t Form = c.DW();
    if (!c.ok) {
        return Fail("cell count past the end");
    }
    if (Form < 1 || Form > 3) {
        return Fail("unknown cell form");
    }
    // Uses the smallest record of each form: 6 bytes of coordinates, 3 single bytes and a 1- or
    // 2-byte uniform value give 10 or 11, and 12 bytes of coordinates give 17. An absurd count is
    // refused before the loop and before room is reserved for it.
    if (!c.Fits(Cells, Form == 1 ? 10 : Form == 2 ? 11 : 17)) {
        return Fail("more cells than the stream holds");
    }
    if (T != nullptr) {
        Marks.Check(int(std::min<uint32_t>(Cells, INT32_MAX - 1)));
    }
    bool Ok = true;
    for (uint32_t i = 0; i < Cells && Ok; i++) {
        Ok = Cell(T, Form, ShortVerts);
    }
    if (T != nullptr) {
        // Also runs after a failed record, so no cell is left waiting for its array. Both tasks
        // have ended before the cells' bounds are computed and the next volume begins.
        tbb::parallel_invoke([this] { FlushSamples(); }, [this, T] { T->MarkDirtyCells(Marks.ToPtr(), Marks.Count()); });
        Marks.Clear();
    }
    if (!Ok) {
        return false;
    }
    if (T != nullptr) {
        T->CalcCellsAABB();
        if (ShortVerts && T->SurfaceMode) {
            T->SurfaceMode = false;
            cVoxel_Services::ApplyMeshChange(T, false);
        }
    }
    return true;
}

bool StoreReader::Cell(VolumeObject *T, uint32_t Form, bool ShortVerts) {
    int x, y, z;
    if (Form == 3) {
        x = int32_t(c.DW());
        y = int32_t(c.DW());
        z = int32_t(c.DW());
    } else {
        // The cast through int16_t restores the sign: 0xFFFF becomes -1.
        x = int16_t(c.W());
        y = int16_t(c.W());
        z = int16_t(c.W());
    }
    const uint8_t Side = c.B();
    const uint8_t Flags = c.B();
    const bool HasSamples = c.B() != 0;
    // The single byte of form 1 becomes the high byte of the sample, so 0x80 turns into 0x8000.
    const uint16_t Uniform = Form == 1 ? uint16_t(c.B() << 8) : c.W();
    if (!c.ok) {
        return Fail("cell record past the end");
    }
    // A cell of another size is still read to its end, so that the next record starts at the right
    // byte, but nothing is created for it.
    const bool Keep = Side == VolumeCell::SideN;
    if (!Keep) {
        DroppedCells++;
    }
    VolumeCell *Cell = nullptr;
    bool Fresh = false;
    if (T != nullptr && Keep) {
        T->MeshStamp++;
        const int Before = T->Cells.elem_count();
        Cell = T->GetCell(x, y, z, true, false, false);
        // A grown table shows that GetCell made the cell. Otherwise the key was there already,
        // from the merge target or an earlier record of the same stream, and the cell may hold an
        // array and a surface.
        Fresh = Cell != nullptr && T->Cells.elem_count() != Before;
        // Without the flush, the earlier record's samples would be decoded later and replace those
        // of this record.
        if (Cell != nullptr && !Fresh) {
            // A cell met before may still wait for its samples.
            FlushSamples();
        }
    }
    if (Cell != nullptr) {
        Cell->Side = Side;
        Cell->Flags = uint8_t((Cell->Flags & ~(VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::Hidden)) |
                              (Flags & (VolumeCell::HasOutside | VolumeCell::HasInside)) |
                              ((Flags & 0x04) != 0 ? VolumeCell::Hidden : 0));
        Cell->Uniform = Uniform;
    }
    const SampleBlock *Known = nullptr;
    if (HasSamples && Form != 1 && Checked != nullptr && NextBlock < Checked->Count()) {
        // The index moves on for dropped cells too, since the check pass listed every such block.
        // The cursor then steps over the bytes without decoding them.
        Known = &(*Checked)[NextBlock++];
        c.Span(Known->Size);
    }
    if (Known != nullptr && Cell != nullptr && Fresh && Known->Same >= 0) {
        // What the array, the decode and Compact would leave in a fresh cell.
        const uint16_t u = uint16_t(Known->Same);
        Cell->Flags = uint8_t((Cell->Flags & ~(VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::UniformKept |
                                              VolumeCell::MadeExplicit | VolumeCell::FillPending)) |
                              ((u & 0x8000) != 0 ? VolumeCell::HasInside : VolumeCell::HasOutside));
        Cell->Uniform = u;
        // A cell whose samples are all 0 is not kept, just as after Compact below.
        if (u == 0) {
            T->DeleteCell(x, y, z);
            Cell = nullptr;
        }
    } else if (Known != nullptr && Cell != nullptr && Fresh && Pending.Check(Pending.Count() + 1)) {
        // The array comes with the decode, which writes every sample: it needs no clearing.
        Cell->Flags |= VolumeCell::MadeExplicit;
        Pending.Add({Cell, Known, T, VolumeObject::Key(x, y, z)});
    } else if (HasSamples) {
        const int n = int(Side) * Side * Side;
        uint16_t *Vox = nullptr;
        if (Cell != nullptr) {
            Cell->Explicit(1, false);
            // Stays null if no array could be had; the decoder then merely walks past the block.
            Vox = Cell->Vox;
        }
        // An indexed block has already been stepped over by the main cursor, so it is decoded
        // through a cursor of its own.
        StoreCursor Block = Known != nullptr ? StoreCursor{Known->Bytes, Known->Size} : StoreCursor{nullptr, 0};
        StoreCursor &From = Known != nullptr ? Block : c;
        if (!Apply && Form != 1 && Indexing) {
            const uint8_t *Start = c.p;
            int32_t Same = -1;
            if (!DecodeRLE2(c, nullptr, n, &Same)) {
                return Fail("bad sample block");
            }
            // If the index cannot grow it is dropped whole, as a partial one would leave later
            // blocks unlisted. The check goes on, and the load pass decodes straight from the
            // stream.
            if (Blocks.Add({Start, uint32_t(c.p - Start), Same}) < 0) {
                Indexing = false;
                Blocks.Free();
            }
        } else if (Form == 1) {
            const uint8_t *b = c.Span(size_t(n));
            if (b == nullptr) {
                return Fail("byte samples past the end");
            }
            for (int i = 0; Vox != nullptr && i < n; i++) {
                Vox[i] = uint16_t(b[i] << 8);
            }
        } else if (Known != nullptr && Vox == nullptr) {
            // Checked and skipped already: there is nothing to decode into.
        } else if (!DecodeRLE2(From, Vox, n)) {
            return Fail("bad sample block");
        }
        if (Cell != nullptr) {
            if (Vox != nullptr) {
                // The array now holds the real samples, so a fill still pending from before must
                // not overwrite them.
                Cell->Flags &= uint8_t(~VolumeCell::FillPending);
            }
            Cell->Compact(true, false);
            if (Cell->Vox == nullptr && Cell->Uniform == 0) {
                T->DeleteCell(x, y, z);
                Cell = nullptr;
            }
        }
    } else if (Cell != nullptr && Cell->Vox != nullptr) {
        // An existing cell may have an array while this record says it is uniform; the array goes,
        // so that Uniform counts.
        T->FreeVox(Cell->Vox);
        Cell->Vox = nullptr;
        Cell->Flags &= uint8_t(~(VolumeCell::FillPending | VolumeCell::UniformKept));
    }
    bool SurfaceRead = false;
    if (Version >= 4 && (Flags & SurfaceFollows) != 0) {
        const size_t VSize = ShortVerts ? 24 : sizeof(MCVertex);
        const uint32_t v = c.DW();
        // The count is measured against the bytes left before it is multiplied for the span.
        const uint8_t *Verts = c.Fits(v, VSize) ? c.Span(v * VSize) : nullptr;
        const uint32_t f = c.DW();
        const uint8_t *Faces = c.Fits(f, 2) ? c.Span(size_t(f) * 2) : nullptr;
        const uint32_t r = c.DW();
        const uint8_t *Refs = c.Fits(r, VSize) ? c.Span(r * VSize) : nullptr;
        if (!c.ok) {
            return Fail("surface block past the end");
        }
        // Faces must come in threes and point at existing vertices: with v = 4, index 4 is
        // refused. A bad surface is dropped by itself; the cell and its samples stay.
        bool Valid = f % 3 == 0;
        for (uint32_t i = 0; i < f && Valid; i++) {
            Valid = LeWord(Faces + 2 * i) < v;
        }
        if (!Valid) {
            DroppedSurfaces++;
        } else if (Cell != nullptr && (v != 0 || f != 0 || r != 0) &&
                   (Cell->Attrib != nullptr || Cell->AllocAttributes())) {
            VolumeCellAttrib &a = *Cell->Attrib;
            bool Ok = FillVerts(a.Verts, Verts, v, ShortVerts) && FillVerts(a.RefVerts, Refs, r, ShortVerts);
            // Faces are copied only if both vertex arrays succeeded, and any failure empties all
            // three, so no index is left pointing at a missing vertex.
            Ok = CopyRecords(a.Faces, Faces, Ok ? f : 0) && Ok;
            if (!Ok) {
                comms::CoreWarning("Voxel store: no memory for the surface of cell %d %d %d", x, y, z);
                a.Verts.Clear();
                a.Faces.Clear();
                a.RefVerts.Clear();
            }
            SurfaceRead = Ok;
        }
    }
    if (Cell != nullptr) {
        T->TouchDirtyCell(Cell);
        // An inverted box, minimum above maximum, stands for no surface. A cell that kept an older
        // surface gets that one's bounds, even if none was read here.
        AABoundBox Box{{100000, 100000, 100000}, {-100000, -100000, -100000}};
        if (Cell->Attrib != nullptr) {
            Cell->CalcAB(Cell->Attrib->Verts);
            Box = Cell->Attrib->Box;
        }
        const VolumeObject::DirtyMark Mark{VolumeObject::Key(x, y, z), SurfaceRead, Box};
        if (Marks.Add(Mark) < 0) {
            // No room to collect more: what was collected, then this one, in order.
            T->MarkDirtyCells(Marks.ToPtr(), Marks.Count());
            Marks.Clear();
            T->MarkDirtyCells(&Mark, 1);
        }
    }
    return true;
}

} // namespace

// Data of a buffered stream is answered in place and the read position is not moved. Otherwise the
// stream is drained into Copy, and the result is valid as long as Copy lives. Null means that
// memory ran out.
const uint8_t *StoreCursor::RestOfStream(BinStream &In, MemoryBinStream &Copy, size_t &Size) {
    if (In.GetData() != nullptr) {
        const unsigned Pos = In.GetReadPos();
        Size = Pos < In.Size() ? In.Size() - Pos : 0;
        return In.GetData() + Pos;
    }
    static thread_local uint8_t Chunk[65536];
    // One allocation when the stream knows its size, instead of regrowing the copy.
    const int64_t Left = In.BytesLeft();
    if (Left > 0 && Left < int64_t(UINT32_MAX) && !Copy.CheckSize(unsigned(Left))) {
        return nullptr;
    }
    for (;;) {
        const unsigned n = In.Read(Chunk, sizeof(Chunk));
        if (n == 0) {
            break;
        }
        const unsigned Before = Copy.Size();
        if (Copy.Write(Chunk, n) != Before + n) {
            return nullptr;
        }
    }
    Size = Copy.Size();
    // An empty stream leaves Copy without a buffer, so some non-null pointer is answered with Size
    // 0, to tell it apart from a memory failure.
    return Copy.GetData() != nullptr ? Copy.GetData() : Chunk;
}

// Runs the check pass alone, with Merge off so that the tree text is checked as well. No volume is
// created or changed.
bool CheckVoxelStore(const uint8_t *Data, size_t Size) {
    if (Data == nullptr || Size == 0) {
        return false;
    }
    StoreReader Check(Data, Size, false, false, nullptr, nullptr);
    if (!Check.Run()) {
        comms::CoreWarning("Voxel store: %s at byte %zu", Check.Error, Check.Consumed(Data));
        return false;
    }
    return true;
}

void VolumeObject::Restore(BinStream &In, bool Merge, const char *CacheName) {
    RenderStamp++;
    cVoxel_Services::EnsureFinishedPVB();
    // Set for the duration of the load; each way out of this function has to clear it again.
    AllowProgress = true;
    MemoryBinStream Copy;
    size_t Size = 0;
    // A file of known length is read in one go, without passing through the copy's chunks.
    const int64_t Left = In.GetData() == nullptr ? In.BytesLeft() : -1;
    // Stays null for buffered streams, unknown lengths and failed allocations, all of which go
    // through RestOfStream instead.
    std::unique_ptr<uint8_t, void (*)(void *)> Whole(
        Left > 0 && Left < int64_t(UINT32_MAX) ? static_cast<uint8_t *>(_ExMalloc(size_t(Left))) : nullptr, _ExFree);
    const uint8_t *Data = nullptr;
    if (Whole != nullptr) {
        // Takes the number of bytes really read, which may be less than the stream announced.
        Size = In.Read(Whole.get(), unsigned(Left));
        Data = Whole.get();
    } else {
        Data = StoreCursor::RestOfStream(In, Copy, Size);
    }
    if (Data == nullptr) {
        comms::CoreWarning("Voxel store: no memory to read the stream");
        AllowProgress = false;
        return;
    }
    // Merge must be the same for both passes, since it decides whether the tree text is read.
    StoreReader Check(Data, Size, false, Merge, CacheName, this);
    Check.KeepIndex();
    if (!Check.Run()) {
        comms::CoreWarning("Voxel store: %s at byte %zu; nothing loaded", Check.Error, Check.Consumed(Data));
        AllowProgress = false;
        return;
    }
    StoreReader Load(Data, Size, true, Merge, CacheName, this);
    Load.UseIndex(Check.Index());
    // The result is not tested: the same bytes have just passed the check with the same reads.
    Load.Run();
    if (Load.DroppedCells > 0 || Load.DroppedSurfaces > 0) {
        comms::CoreWarning("Voxel store: dropped %d cells of a size other than 9 and %d bad surface blocks",
                             Load.DroppedCells, Load.DroppedSurfaces);
    }
    if (In.GetData() != nullptr) {
        // The position of a buffered stream has not moved until now, so the bytes consumed are
        // added once and data behind the store can still be read.
        In.SetReadPos(In.GetReadPos() + unsigned(Load.Consumed(Data)));
    }
    AllowProgress = false;
}
