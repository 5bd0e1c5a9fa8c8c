#include "app/core/FillEdges.h"
#include "comms/core/cHookRegistry.h"

#include "app/core/DynArray.h"
#include "app/core/PackedColor.h"
#include "app/core/Utils.h"
#include "comms/core/cCoreHooks.h"

#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

bool UseFillEdges = false;
unsigned char AutoUseFillPrevResult = 0;

namespace {

int DefaultBorderEdgesWidth() { return 64; }
int DefaultFillBordersMode() { return 0; }

// Message box style: Yes and No buttons (answers 8 and 4).
constexpr int YesNoStyle = 12;
constexpr int AnswerNo = 4;
// AutoUseFillPrevResult once the batch's first large fill has decided.
constexpr unsigned char BatchDecided = 2;
constexpr int LargeFill = 10;

template <class T> inline uint32_t Bits(T v) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<uint32_t>(v);
    } else {
        return v;
    }
}

// Whether the sizes and pitch describe an image; P is the number of texels per row and
// Count the number of texels from the first to the last one of the W × H area.
bool CheckImage(const char *Name, const void *Texels, int W, int H, int Pitch, int TexelSize, int64_t &P,
                size_t &Count) {
    if (Texels == nullptr || W < 1 || H < 1 || Pitch < 1 || Pitch % TexelSize != 0 || Pitch / TexelSize < W) {
        comms::CoreError("%s: an image of %d x %d texels with a pitch of %d bytes cannot be filled", Name, W, H,
                         Pitch);
        return false;
    }
    P = Pitch / TexelSize;
    Count = size_t(int64_t(H - 1) * P + W);
    return true;
}

// A copy of the image's texels for reading the previous ring; null (logged) when memory
// ran out.
template <class T> T *TakeSnapshot(const char *Name, const T *Texels, size_t Count) {
    T *Copy = static_cast<T *>(_ExMalloc(Count * sizeof(T)));
    if (Copy == nullptr) {
        comms::CoreError("%s: no memory for a copy of the image (%zu bytes); the image is left as it was", Name,
                         Count * sizeof(T));
        return nullptr;
    }
    std::memcpy(static_cast<void *>(Copy), Texels, Count * sizeof(T));
    return Copy;
}

// Appends to a front; false (logged) when memory ran out, which ends the rings.
bool AddToFront(const char *Name, DynArray<pt2> &Front, int x, int y) {
    if (Front.Add(pt2{x, y}) >= 0) {
        return true;
    }
    comms::CoreError("%s: no memory for the next ring; the fill stops here", Name);
    return false;
}

// An edge neighbour of a front texel: whether it may be filled, its index and position.
struct Neighbour {
    bool Inside;
    int64_t At;
    int x, y;
};

// The edge neighbours of the front texel f (index i) in the order left, right, previous row,
// next row; a neighbour is inside when it lies at least Margin texels from the border.
void EdgeNeighbours(pt2 f, int64_t i, int64_t P, int W, int H, int Margin, Neighbour (&Out)[4]) {
    Out[0] = {f.x > Margin, i - 1, f.x - 1, f.y};
    Out[1] = {f.x < W - 1 - Margin, i + 1, f.x + 1, f.y};
    Out[2] = {f.y > Margin, i - P, f.x, f.y - 1};
    Out[3] = {f.y < H - 1 - Margin, i + P, f.x, f.y + 1};
}

template <class T>
void ReplaceRemaining(T *Texels, int W, int H, int64_t P, uint32_t Empty, T Final) {
    for (int y = 0; y < H; y++) {
        T *Row = Texels + int64_t(y) * P;
        for (int x = 0; x < W; x++) {
            if (Bits(Row[x]) == Empty) {
                Row[x] = Final;
            }
        }
    }
}

// The copying fills: a new texel takes the value of a filled neighbour; rings reach the
// border.
template <class T>
void FillByCopy(const char *Name, T *Texels, int W, int H, int Pitch, uint32_t Empty, int Passes, bool Replace,
                T Final) {
    int64_t P = 0;
    size_t Count = 0;
    if (!CheckImage(Name, Texels, W, H, Pitch, int(sizeof(T)), P, Count) || !FillEdgesDecide(Passes)) {
        return;
    }
    T *Snap = TakeSnapshot(Name, Texels, Count);
    if (Snap == nullptr) {
        return;
    }
    DynArray<pt2> Fronts[2];
    DynArray<pt2> *Front = &Fronts[0], *Next = &Fronts[1];
    bool Room = true;
    for (int y = 1; y < H - 1 && Room; y++) {
        for (int x = 1; x < W - 1; x++) {
            const int64_t i = int64_t(y) * P + x;
            if (Bits(Texels[i]) != Empty) {
                continue;
            }
            const int64_t Around[4] = {i - 1, i + 1, i - P, i + P};
            for (int64_t n : Around) {
                if (Bits(Snap[n]) != Empty) {
                    Texels[i] = Snap[n];
                    Room = AddToFront(Name, *Front, x, y);
                    break;
                }
            }
            if (!Room) {
                break;
            }
        }
    }
    _ExFree(Snap);
    for (int Pass = 0; Pass < Passes && Room && Front->Count() > 0; Pass++) {
        for (int k = 0; k < Front->Count() && Room; k++) {
            const pt2 f = (*Front)[k];
            const int64_t i = int64_t(f.y) * P + f.x;
            const T v = Texels[i];
            if (Bits(v) == Empty) {
                continue;
            }
            Neighbour Around[4];
            EdgeNeighbours(f, i, P, W, H, 0, Around);
            for (const Neighbour &n : Around) {
                if (n.Inside && Bits(Texels[n.At]) == Empty) {
                    Texels[n.At] = v;
                    if (!(Room = AddToFront(Name, *Next, n.x, n.y))) {
                        break;
                    }
                }
            }
        }
        std::swap(Front, Next);
        Next->Clear();
    }
    if (Replace) {
        ReplaceRemaining(Texels, W, H, P, Empty, Final);
    }
}

} // namespace

#define PELM_FILL_EDGES_OPTIONS_ENTRIES(X, T)             \
    X(T, BorderEdgesWidth, DefaultBorderEdgesWidth, Hook) \
    X(T, FillBordersMode, DefaultFillBordersMode, Hook)
PELM_HOOK_TABLE(FillEdgesOptions, PELM_FILL_EDGES_OPTIONS_ENTRIES)

bool FillEdgesDecide(int &Passes) {
    if (Passes <= LargeFill) {
        return true;
    }
    if (AutoUseFillPrevResult == BatchDecided) {
        Passes = FillEdgesOptions::BorderEdgesWidth();
        return UseFillEdges;
    }
    const int Mode = FillEdgesOptions::FillBordersMode();
    bool Fill = true;
    if (Mode == 2) {
        Fill = false;
    } else if (Mode == 0) {
        Fill = comms::cCoreHooks::ShowMessageBox(comms::cCoreHooks::GetText("QUEST_FILL_EDGES_ON_TEXTURE"),
                                                 comms::cCoreHooks::GetText("TEXTURE_SAVING"),
                                                 YesNoStyle) != AnswerNo;
    }
    UseFillEdges = Fill;
    if (AutoUseFillPrevResult != 0) {
        AutoUseFillPrevResult = BatchDecided;
    }
    if (Fill) {
        Passes = FillEdgesOptions::BorderEdgesWidth();
    }
    return Fill;
}

bool badv(float &v) { return std::bit_cast<uint32_t>(v) == 0xFFFFFFFFu; }

unsigned int GetAvCL(unsigned int *t, int P, unsigned int Empty) {
    const int64_t Row = P;
    const int64_t Around[8] = {1, Row + 1, -Row + 1, -1, -Row - 1, Row - 1, Row, -Row};
    static constexpr float Weight[8] = {1.0f, 0.6f, 0.6f, 1.0f, 0.6f, 0.6f, 1.0f, 1.0f};
    comms::cVec4 Sum(0.0f, 0.0f, 0.0f, 0.0f);
    float Total = 0.0f;
    for (int k = 0; k < 8; k++) {
        const unsigned int c = t[Around[k]];
        if (c != Empty) {
            Sum += DW2V4D(c) * Weight[k];
            Total += Weight[k];
        }
    }
    if (Total == 0.0f) {
        return *t;
    }
    Sum /= Total;
    clamp4D(Sum);
    return V4D2DW(Sum);
}

void FillEdges(unsigned int *Texels, int W, int H, int Pitch, unsigned int Empty, int Passes, unsigned int Final) {
    static const char Name[] = "FillEdges";
    int64_t P = 0;
    size_t Count = 0;
    if (!CheckImage(Name, Texels, W, H, Pitch, int(sizeof(unsigned int)), P, Count) || !FillEdgesDecide(Passes)) {
        return;
    }
    unsigned int *Snap = TakeSnapshot(Name, Texels, Count);
    if (Snap == nullptr) {
        return;
    }
    // The snapshot follows the image after every ring. Only the texels of the latest ring
    // differ between the two, so only those are copied.
    DynArray<pt2> Fronts[2];
    DynArray<pt2> *Front = &Fronts[0], *Next = &Fronts[1];
    const auto Refresh = [&](const DynArray<pt2> &Ring) {
        for (int k = 0; k < Ring.Count(); k++) {
            const int64_t i = int64_t(Ring[k].y) * P + Ring[k].x;
            Snap[i] = Texels[i];
        }
    };
    bool Room = true;
    for (int y = 1; y < H - 1 && Room; y++) {
        for (int x = 1; x < W - 1; x++) {
            const int64_t i = int64_t(y) * P + x;
            if (Texels[i] != Empty ||
                (Snap[i - 1] == Empty && Snap[i + 1] == Empty && Snap[i - P] == Empty && Snap[i + P] == Empty)) {
                continue;
            }
            Texels[i] = GetAvCL(Snap + i, int(P), Empty);
            if (!(Room = AddToFront(Name, *Front, x, y))) {
                break;
            }
        }
    }
    Refresh(*Front);
    for (int Pass = 0; Pass < Passes && Room && Front->Count() > 0; Pass++) {
        for (int k = 0; k < Front->Count() && Room; k++) {
            const pt2 f = (*Front)[k];
            const int64_t i = int64_t(f.y) * P + f.x;
            if (Texels[i] == Empty) {
                continue;
            }
            // Filled texels stay one texel inside the border, so every mean reads inside the image.
            Neighbour Around[4];
            EdgeNeighbours(f, i, P, W, H, 1, Around);
            for (const Neighbour &n : Around) {
                if (n.Inside && Texels[n.At] == Empty) {
                    Texels[n.At] = GetAvCL(Snap + n.At, int(P), Empty);
                    if (!(Room = AddToFront(Name, *Next, n.x, n.y))) {
                        break;
                    }
                }
            }
        }
        Refresh(*Next);
        std::swap(Front, Next);
        Next->Clear();
    }
    _ExFree(Snap);
    if (Final != 0) {
        ReplaceRemaining(Texels, W, H, P, Empty, Final);
    }
}

void FillEdges16(unsigned short *Texels, int W, int H, int Pitch, unsigned short Empty, int Passes,
                 unsigned short Final) {
    FillByCopy<unsigned short>("FillEdges16", Texels, W, H, Pitch, Empty, Passes, Final != 0, Final);
}

void FillEdgesF(float *Texels, int W, int H, int Pitch, int Passes) {
    FillByCopy<float>("FillEdgesF", Texels, W, H, Pitch, 0xFFFFFFFFu, Passes, true, 0.0f);
}
