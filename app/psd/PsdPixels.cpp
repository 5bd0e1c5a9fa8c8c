// Layer pixels of PSD documents as interleaved buffers, and the edge padding.
#include "app/core/bitset.h"
#include "app/psd/PSD.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// A pixel position of the padding rings. File-local: the fill of texture edges has a texel
// position of the same name, and two layouts of one name would share its array code.
struct pt2 {
    short x;
    short y;
};

constexpr int MaxChannels = 56;
// The padding keeps ring positions in 16 bits.
constexpr int MaxPaddedSide = 32767;
// A next ring longer than this ends the padding early. The passes already done are kept.
constexpr int MaxRing = 25000000;

// Copies the part of a layer's plane that lies in the document into an interleaved buffer of
// Stride samples per pixel, at sample Offset. T is the sample type of plane and buffer.
template <class T>
void PlaneToDocument(const psd_Layer *l, const T *Plane, T *Out, int W, int H, int Stride, int Offset) {
    // The bounds are clipped to the document while the source index stays relative to the layer:
    // with Left = -3, document column 0 reads Row[3]. A layer wholly outside gives an empty range
    // and writes nothing.
    const int x0 = l->Left < 0 ? 0 : l->Left;
    const int y0 = l->Top < 0 ? 0 : l->Top;
    const int x1 = l->Right > W ? W : l->Right;
    const int y1 = l->Bottom > H ? H : l->Bottom;
    // Source rows are as long as the unclipped layer, so the step between them must not use the
    // clipped range.
    const size_t lw = size_t(l->LayerWidth());
    for (int y = y0; y < y1; y++) {
        const T *Row = Plane + size_t(y - l->Top) * lw;
        T *o = Out + (size_t(y) * size_t(W) + size_t(x0)) * size_t(Stride) + size_t(Offset);
        for (int x = x0; x < x1; x++, o += Stride) {
            *o = Row[x - l->Left];
        }
    }
}

// The plane of the first channel with this id, or null.
const unsigned char *PlaneOfID(const psd_Layer *l, unsigned short ID) {
    for (int c = 0; c < l->ChannelID.Count(); c++) {
        if (l->ChannelID[c] == ID) {
            return l->Plane(c);
        }
    }
    return nullptr;
}

} // namespace

// Makes a layer the size of the document with nChannels unfilled planes. ChannelID is left empty:
// the caller must add one id per plane, in plane order, and then hand the layer to Append. Returns
// null after freeing what it had made.
psd_Layer *psd_io::NewDocumentLayer(int nChannels, const char *Name) {
    if (Width < 0 || Height < 0) {
        return nullptr;
    }
    psd_Layer *l = new (std::nothrow) psd_Layer;
    if (l == nullptr) {
        return nullptr;
    }
    l->Right = Width;
    l->Bottom = Height;
    l->Channels = nChannels;
    l->BlendOp = 0;
    l->Opacity = 255;
    l->Name.Assign(Name != nullptr ? Name : "");
    const size_t Size = size_t(Width) * size_t(Height) * size_t(Depth / 8);
    // Room in both arrays is reserved before any plane is allocated, so adding a plane below need
    // not grow the array and cannot lose the pointer.
    bool Ok = l->Data.CheckExact(nChannels + 1) && l->ChannelID.CheckExact(nChannels + 1);
    for (int c = 0; Ok && c < nChannels; c++) {
        unsigned char *p = new (std::nothrow) unsigned char[Size + 1]; // the adders fill it
        Ok = p != nullptr;
        if (Ok) {
            l->Data.Add(p);
        }
    }
    if (!Ok) {
        l->FreePlanes();
        delete l;
        return nullptr;
    }
    return l;
}

// Takes over the layer in every case: on failure it is deleted, so callers must not touch l
// afterwards. Packing comes first, and a layer that fails to pack is not added. Returns the
// layer's index, negative on failure.
int psd_io::Append(psd_Layer *l, bool Pack) {
    const int i = Pack && !l->Pack() ? -1 : Layers.Add(l);
    if (i < 0) {
        l->FreePlanes();
        delete l;
    }
    return i;
}

// Pixels holds Width * Height values with alpha in the top byte, then red, green and blue.
// 0x80FF4020 puts 0x80 in plane 0, 0xFF in plane 1, 0x40 in plane 2 and 0x20 in plane 3. Works on
// 8-bit documents and accepts a null name.
bool psd_io::AddRGBMASK(const unsigned int *Pixels, const char *Name) {
    psd_Layer *l = Depth == 8 ? NewDocumentLayer(4, Name) : nullptr;
    if (l == nullptr) {
        comms::CoreError("Cannot add the layer \"%s\"", Name != nullptr ? Name : "");
        return false;
    }
    // The ids follow the plane order filled below. GetRGBMASK picks planes by position and not by
    // id, so alpha has to stay first.
    const unsigned short IDs[4] = {0xFFFF, 0, 1, 2};
    l->ChannelID.AddValues(IDs, 4);
    const size_t n = size_t(Width) * size_t(Height);
    for (size_t i = 0; i < n; i++) {
        const unsigned int p = Pixels[i];
        l->Data[0][i] = static_cast<unsigned char>(p >> 24);
        l->Data[1][i] = static_cast<unsigned char>(p >> 16);
        l->Data[2][i] = static_cast<unsigned char>(p >> 8);
        l->Data[3][i] = static_cast<unsigned char>(p);
    }
    return Append(l, true) >= 0;
}

namespace {

// Fills a new layer's planes from interleaved pixels of n samples of type T: plane c gets
// sample c of every pixel. Ids 0, 1, 2, then 3 up to n - 2, then 0xFFFF when n > 3.
template <class T> void FromInterleaved(psd_Layer *l, const T *Pixels, int n, size_t Size) {
    for (int c = 0; c < n; c++) {
        // With n = 5 the ids are 0, 1, 2, 3, 0xFFFF. With n = 3 they are 0, 1, 2 and there is no
        // alpha.
        l->ChannelID.Add(static_cast<unsigned short>(n > 3 && c == n - 1 ? 0xFFFF : c));
        // The plane was sized from Depth, so T must be as wide as a sample of the document. Both
        // callers test Depth before they get here.
        T *p = reinterpret_cast<T *>(l->Data[c]);
        const T *s = Pixels + c;
        for (size_t i = 0; i < Size; i++, s += n) {
            p[i] = *s;
        }
    }
}

} // namespace

int psd_io::AddMultichannel8bit(const unsigned char *Pixels, int n, const char *Name) {
    psd_Layer *l = Depth == 8 && n >= 1 && n <= MaxChannels ? NewDocumentLayer(n, Name) : nullptr;
    if (l == nullptr) {
        comms::CoreError("Cannot add the layer \"%s\" of %d channels", Name != nullptr ? Name : "", n);
        return -1;
    }
    FromInterleaved(l, Pixels, n, size_t(Width) * size_t(Height));
    return Append(l, true);
}

int psd_io::AddMultichannel16bit(const unsigned short *Pixels, int n, const char *Name) {
    psd_Layer *l = Depth == 16 && n >= 1 && n <= MaxChannels ? NewDocumentLayer(n, Name) : nullptr;
    if (l == nullptr) {
        comms::CoreError("Cannot add the 16-bit layer \"%s\" of %d channels", Name != nullptr ? Name : "", n);
        return -1;
    }
    FromInterleaved(l, Pixels, n, size_t(Width) * size_t(Height));
    // The layer stays unpacked because GetMultichannel16bit refuses packed layers.
    return Append(l, false);
}

// Returns a document-sized interleaved buffer that the caller frees with delete[]. n is cleared
// first, so it is 0 whenever null is returned. The buffer starts zeroed, which is what pixels
// outside the layer and channels without a plane keep.
unsigned char *psd_io::GetMultichannel8bit(int &n, int Layer) {
    n = 0;
    psd_Layer *l = LayerAt(Layer);
    if (l == nullptr || Depth != 8 || Width < 0 || Height < 0 || !l->Unpack()) {
        return nullptr;
    }
    const int Count = l->Channels < 0 ? 0 : l->Channels;
    unsigned char *Out = new (std::nothrow) unsigned char[size_t(Width) * size_t(Height) * size_t(Count) + 1]();
    if (Out == nullptr) {
        return nullptr;
    }
    n = Count;
    if (Count == 4) {
        // Four channels are looked up by id and come out as blue, green, red, alpha. A layer added
        // through AddMultichannel8bit from red, green, blue, alpha therefore comes back with red
        // and blue exchanged. Any other count keeps the plane order.
        const unsigned short IDs[4] = {2, 1, 0, 0xFFFF};
        for (int b = 0; b < 4; b++) {
            const unsigned char *p = PlaneOfID(l, IDs[b]);
            if (p != nullptr) {
                PlaneToDocument(l, p, Out, Width, Height, 4, b);
            }
        }
    } else {
        for (int c = 0; c < Count; c++) {
            if (l->Plane(c) != nullptr) {
                PlaneToDocument(l, l->Plane(c), Out, Width, Height, Count, c);
            }
        }
    }
    l->Pack();
    return Out;
}

// Takes the first layer whose name matches exactly, case included. Later layers of the same name
// can be reached by index alone.
unsigned char *psd_io::GetMultichannel8bit(int &n, const char *Name) {
    n = 0;
    if (Name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < Layers.Count(); i++) {
        if (Layers[i] != nullptr && std::strcmp(Layers[i]->Name.cpchar(), Name) == 0) {
            return GetMultichannel8bit(n, i);
        }
    }
    return nullptr;
}

// Differs from the 8-bit form in two ways: four channels are not reordered, and a packed layer
// gives null instead of being unpacked. The caller frees the buffer with delete[].
unsigned short *psd_io::GetMultichannel16bit(int &n, int Layer) {
    n = 0;
    psd_Layer *l = LayerAt(Layer);
    if (l == nullptr || Depth != 16 || l->Packed || Width < 0 || Height < 0) {
        return nullptr;
    }
    const int Count = l->Channels < 0 ? 0 : l->Channels;
    unsigned short *Out = new (std::nothrow) unsigned short[size_t(Width) * size_t(Height) * size_t(Count) + 1]();
    if (Out == nullptr) {
        return nullptr;
    }
    n = Count;
    for (int c = 0; c < Count; c++) {
        if (l->Plane(c) != nullptr) {
            PlaneToDocument(l, reinterpret_cast<const unsigned short *>(l->Plane(c)), Out, Width, Height, Count, c);
        }
    }
    return Out;
}

// x and y are document coordinates, and any position outside the layer reads as 0. The layer is
// left unpacked, which GetRGBMASK relies on as it takes many samples and packs once at the end.
int psd_io::GetIValue(int Layer, int c, int x, int y) {
    psd_Layer *l = LayerAt(Layer);
    if (l == nullptr || Depth != 8 || c < 0 || c >= l->Channels || x < l->Left || x >= l->Right || y < l->Top ||
        y >= l->Bottom || !l->Unpack()) {
        return 0;
    }
    const unsigned char *p = l->Plane(c);
    return p != nullptr ? p[size_t(y - l->Top) * size_t(l->LayerWidth()) + size_t(x - l->Left)] : 0;
}

// fx and fy are fractions of the document size, and the value is blended from the four surrounding
// pixels. Neighbours outside the layer count as 0, so values fade towards its right and bottom
// edges.
int psd_io::GetInterpValue(int Layer, int c, float fx, float fy) {
    const float X = float(Width) * fx;
    const float Y = float(Height) * fy;
    // floor and not a plain cast, so that positions below 0 also round down and tx and ty stay
    // between 0 and 1.
    const int x0 = int(std::floor(X));
    const int y0 = int(std::floor(Y));
    const float tx = X - float(x0);
    const float ty = Y - float(y0);
    const float TL = float(GetIValue(Layer, c, x0, y0));
    const float TR = float(GetIValue(Layer, c, x0 + 1, y0));
    const float BL = float(GetIValue(Layer, c, x0, y0 + 1));
    const float BR = float(GetIValue(Layer, c, x0 + 1, y0 + 1));
    // With corners 10, 20, 30, 40 and tx = ty = 0.5 this gives 10 + 5 + 10 + 0 = 25. The cast
    // below drops any fraction.
    const float v = TL + (TR - TL) * tx + (BL - TL) * ty + (TL + BR - TR - BL) * tx * ty;
    return int(v) & 0xFF;
}

unsigned int *psd_io::GetRGBMASK(int Layer, int w, int h) {
    psd_Layer *l = LayerAt(Layer);
    if (l == nullptr || w < 1 || h < 1) {
        return nullptr;
    }
    unsigned int *Out = new (std::nothrow) unsigned int[size_t(w) * size_t(h)]();
    // From here on a layer that cannot be read yields a zeroed image. Null is kept for a bad layer
    // index, a bad size or lack of memory.
    if (Out == nullptr || l->Channels < 4 || Depth != 8 || !l->Unpack()) {
        return Out;
    }
    if (w == Width && h == Height) {
        for (int c = 0; c < 4; c++) {
            const unsigned char *p = l->Plane(c);
            if (p == nullptr) {
                continue;
            }
            // Planes 0 to 3 go to bits 24, 16, 8 and 0, the reverse of AddRGBMASK. OR works
            // because the buffer was zeroed.
            const int Shift = 24 - 8 * c;
            const int x0 = l->Left < 0 ? 0 : l->Left;
            const int y0 = l->Top < 0 ? 0 : l->Top;
            const int x1 = l->Right > Width ? Width : l->Right;
            const int y1 = l->Bottom > Height ? Height : l->Bottom;
            for (int y = y0; y < y1; y++) {
                const unsigned char *Row = p + size_t(y - l->Top) * size_t(l->LayerWidth());
                unsigned int *o = Out + size_t(y) * size_t(w);
                for (int x = x0; x < x1; x++) {
                    o[x] |= unsigned(Row[x - l->Left]) << Shift;
                }
            }
        }
    } else {
        for (int j = 0; j < h; j++) {
            for (int i = 0; i < w; i++) {
                // Samples are taken at the left and top of each output pixel: with Width = 128 and
                // w = 64, column 3 reads position 6.
                const float fx = float(i) / float(w);
                const float fy = float(j) / float(h);
                unsigned int v = 0;
                for (int c = 0; c < 4; c++) {
                    v |= unsigned(GetInterpValue(Layer, c, fx, fy)) << (24 - 8 * c);
                }
                Out[size_t(j) * size_t(w) + size_t(i)] = v;
            }
        }
    }
    l->Pack();
    return Out;
}

// Spreads the pixels of every layer outward from the area covered by the first one, one ring of
// pixels per pass, so that all layers are padded along a common outline. Coverage is read once at
// the start and then grows with the rings.
bool psd_io::CreateCommonPadding(int Passes) {
    const int W = Width;
    const int H = Height;
    if (W > MaxPaddedSide || H > MaxPaddedSide || W < 0 || H < 0) {
        comms::CoreError("Edge padding: a %d x %d document is larger than %d pixels a side", W, H, MaxPaddedSide);
        return false;
    }
    const int Bps = Depth == 16 ? 2 : 1;
    const unsigned Max = Bps == 2 ? 65535 : 255;
    // i counts samples and not bytes. memcpy reads a 16-bit value from a byte buffer without
    // alignment demands.
    auto Sample = [Bps](const unsigned char *p, size_t i) -> unsigned {
        if (Bps == 1) {
            return p[i];
        }
        unsigned short v;
        std::memcpy(&v, p + 2 * i, 2);
        return v;
    };
    auto SetSample = [Bps](unsigned char *p, size_t i, unsigned v) {
        if (Bps == 1) {
            p[i] = static_cast<unsigned char>(v);
        } else {
            const unsigned short s = static_cast<unsigned short>(v);
            std::memcpy(p + 2 * i, &s, 2);
        }
    };
    for (int i = 0; i < Layers.Count(); i++) {
        if (Layers[i] != nullptr && !Layers[i]->Unpack()) {
            comms::CoreError("Edge padding: layer %d cannot be unpacked", i);
            return false;
        }
    }
    // Covered marks pixels that averages may read. Queued marks positions already placed in a
    // later ring, so none is listed twice.
    bit_array Covered;
    bit_array Queued;
    Covered.Create(W, H, false);
    Queued.Create(W, H, false);
    if (Covered.Width() != W || Queued.Width() != W || Covered.Height() != H || Queued.Height() != H) {
        comms::CoreError("Edge padding: out of memory");
        return false;
    }
    psd_Layer *First = Layers.Count() > 0 ? Layers[0] : nullptr;
    // When the first layer is named "Wireframe", nothing gets covered, the first ring is empty and
    // no pixel is changed.
    if (First != nullptr && std::strcmp(First->Name.cpchar(), "Wireframe") != 0) {
        for (int c = 0; c < First->ChannelID.Count(); c++) {
            const unsigned char *p = First->Plane(c);
            // Ids 0 to 2 are the colours, which say nothing about coverage. Any nonzero sample in
            // another channel, alpha included, covers its pixel.
            if (First->ChannelID[c] <= 2 || p == nullptr) {
                continue;
            }
            const int lw = First->LayerWidth();
            for (int y = 0; y < First->LayerHeight(); y++) {
                for (int x = 0; x < lw; x++) {
                    if (Sample(p, size_t(y) * size_t(lw) + size_t(x)) != 0) {
                        Covered.set(First->Left + x, First->Top + y, true);
                    }
                }
            }
        }
    }
    DynArray<pt2, 15> Ring;
    DynArray<pt2, 15> Next;
    // The outermost pixels are left out so that all four neighbours exist. Later rings test their
    // bounds and may reach the border.
    for (int y = 1; y <= H - 2; y++) {
        for (int x = 1; x <= W - 2; x++) {
            if (!Covered.get(x, y) && (Covered.get(x - 1, y) || Covered.get(x + 1, y) || Covered.get(x, y - 1) ||
                                       Covered.get(x, y + 1))) {
                Ring.Add(pt2{short(x), short(y)});
            }
        }
    }
    // The four side neighbours must come first: averages use all eight entries, but the next ring
    // grows through the first four.
    static const int Around[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int Pass = 0; Pass < Passes && Ring.Count() > 0; Pass++) {
        for (int i = 0; i < Layers.Count(); i++) {
            psd_Layer *l = Layers[i];
            if (l == nullptr) {
                continue;
            }
            const int lw = l->LayerWidth();
            for (int c = 0; c < l->Data.Count(); c++) {
                unsigned char *p = l->Plane(c);
                if (p == nullptr) {
                    continue;
                }
                // Covered does not change until every layer and plane has been handled. A ring
                // pixel is thus averaged from earlier rings alone, and the order within the ring
                // does not affect the result.
                for (int k = 0; k < Ring.Count(); k++) {
                    const int x = Ring[k].x;
                    const int y = Ring[k].y;
                    if (x < l->Left || x >= l->Right || y < l->Top || y >= l->Bottom) {
                        continue;
                    }
                    unsigned Sum = 0;
                    unsigned n = 0;
                    for (const auto &d : Around) {
                        const int nx = x + d[0];
                        const int ny = y + d[1];
                        if (nx >= l->Left && nx < l->Right && ny >= l->Top && ny < l->Bottom && Covered.get(nx, ny)) {
                            Sum += Sample(p, size_t(ny - l->Top) * size_t(lw) + size_t(nx - l->Left));
                            n++;
                        }
                    }
                    if (n > 0) {
                        // Adding n / 2 rounds to nearest: a sum of 11 over 2 neighbours gives 6.
                        const unsigned v = (Sum + n / 2) / n;
                        SetSample(p, size_t(y - l->Top) * size_t(lw) + size_t(x - l->Left), v > Max ? Max : v);
                    }
                }
            }
        }
        // This has to come before the next ring is collected, since it keeps the pixels of the
        // current ring out of it. Pixels that a layer does not contain are covered as well.
        for (int k = 0; k < Ring.Count(); k++) {
            Covered.set(Ring[k].x, Ring[k].y, true);
        }
        Next.Clear();
        for (int k = 0; k < Ring.Count(); k++) {
            for (int d = 0; d < 4; d++) {
                const int nx = Ring[k].x + Around[d][0];
                const int ny = Ring[k].y + Around[d][1];
                if (nx >= 0 && nx < W && ny >= 0 && ny < H && !Covered.get(nx, ny) && !Queued.get(nx, ny)) {
                    Queued.set(nx, ny, true);
                    Next.Add(pt2{short(nx), short(ny)});
                }
            }
        }
        Ring.Clear();
        Ring.AddValues(Next.ToPtr(), Next.Count());
        if (Ring.Count() > MaxRing) {
            break;
        }
    }
    // 16-bit layers stay unpacked, as their reader requires.
    if (Depth == 8) {
        for (int i = 0; i < Layers.Count(); i++) {
            if (Layers[i] != nullptr) {
                Layers[i]->Pack();
            }
        }
    }
    return true;
}
