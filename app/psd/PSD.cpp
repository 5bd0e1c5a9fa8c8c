// The PSD document, its layers and the file reader and writer.
#include "app/psd/PSD.h"

#include "app/core/BinStream.h"
#include "app/psd/PsdInternal.h"
#include "comms/core/cCoreHooks.h"

#include <cstring>
#include <new>

namespace {

constexpr int MaxLayers = 150;
// Applies to the document and to each layer record alike, so a hostile or broken count cannot grow
// the lists beyond 56 entries per layer.
constexpr int MaxChannels = 56;
// Layers may reach outside the document, but no further than the large-document form allows.
constexpr int64_t MaxLayerSide = 300000;
// zlib's largest expansion of deflated data.
constexpr uint64_t MaxInflateRatio = 1032;

// Big-endian reading that counts what it consumed; a short read sets Short and gives zeros.
struct Reader {
    explicit Reader(FILE_ReadBinStream &Stream) : In(Stream) {}
    FILE_ReadBinStream &In;
    uint64_t Pos = 0;
    bool Short = false;

    // Pos moves only on a full read. A short one zeroes the whole buffer, so callers can take
    // several fields in a row and test Short once afterwards instead of after each field.
    bool Bytes(unsigned char *Data, uint64_t n) {
        if (!psd_detail::ReadAll(&In, Data, n)) {
            Short = true;
            std::memset(Data, 0, n);
            return false;
        }
        Pos += n;
        return true;
    }
    unsigned U8() {
        unsigned char b[1] = {0};
        Bytes(b, 1);
        return b[0];
    }
    unsigned U16() {
        unsigned char b[2] = {0, 0};
        Bytes(b, 2);
        return (unsigned(b[0]) << 8) | b[1];
    }
    unsigned U32() {
        unsigned char b[4] = {0, 0, 0, 0};
        Bytes(b, 4);
        return (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
    }
    // Goes in steps of at most 1 GiB because the stream counts in unsigned; a skip of 2.5 GiB runs
    // as 1, 1 and 0.5. Pos grows by what was really passed, even when the last step falls short.
    bool Skip(uint64_t n) {
        while (n > 0) {
            const unsigned Step = n > (1u << 30) ? (1u << 30) : unsigned(n);
            const unsigned Done = In.Skip(Step);
            Pos += Done;
            if (Done != Step) {
                Short = true;
                return false;
            }
            n -= Step;
        }
        return true;
    }
    uint64_t Left() { return uint64_t(In.BytesLeft()); }
};

// Big-endian writing.
struct Writer {
    explicit Writer(BinStream &Stream) : Out(Stream) {}
    BinStream &Out;
    void U8(unsigned v) {
        const unsigned char b = static_cast<unsigned char>(v);
        Out.Write(&b, 1);
    }
    void U16(unsigned v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        Out.Write(b, 2);
    }
    void U32(unsigned v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        Out.Write(b, 4);
    }
    void Bytes(const unsigned char *Data, uint64_t n) {
        while (n > 0) {
            const unsigned Step = n > (1u << 30) ? (1u << 30) : unsigned(n);
            Out.Write(Data, Step);
            Data += Step;
            n -= Step;
        }
    }
};

// The name's length in the file: at most 255 bytes, not ending inside a UTF-8 character.
int StoredNameLength(const char *Name) {
    int n = int(std::strlen(Name));
    if (n > 255) {
        // Name[n] is the first byte left out. While it is a continuation byte (binary 10xxxxxx)
        // the cut lies inside a character and moves back. With a two-byte character at bytes 254
        // and 255, n goes from 255 to 254, where the lead byte stops the loop and the whole
        // character is dropped.
        n = 255;
        while (n > 0 && (static_cast<unsigned char>(Name[n]) & 0xC0) == 0x80) {
            n--;
        }
    }
    return n;
}

// The padded name field: length byte, name, zeros up to a multiple of 4.
int NameFieldSize(int n) { return (n + 4) & ~3; }

// The channels a layer writes: those with a plane.
int StoredChannels(const psd_Layer *l) {
    // Takes the smallest of three counts, so indexing Data and ChannelID below it stays in range.
    // A layer read with six channels has six ids but only four entries in Data, which gives 4.
    const int n = l->Data.Count() < l->ChannelID.Count() ? l->Data.Count() : l->ChannelID.Count();
    return n < l->Channels ? n : l->Channels;
}

// Both forms of a layer's planes are made in full before either replaces the other: with Ok,
// the new planes replace Data's (which are freed), otherwise the new ones are freed. Answers Ok.
bool ReplacePlanes(DynArray<unsigned char *, 15> &Data, DynArray<unsigned char *, 15> &Planes, bool Ok) {
    // Only the pointers change hands. When Ok is set, Planes must hold exactly one entry for each
    // entry of Data, null ones included.
    DynArray<unsigned char *, 15> &Gone = Ok ? Data : Planes;
    for (int c = 0; c < Gone.Count(); c++) {
        delete[] Gone[c];
    }
    if (Ok) {
        for (int c = 0; c < Data.Count(); c++) {
            Data[c] = Planes[c];
        }
    }
    return Ok;
}

uint64_t PlaneBytes(const psd_Layer *l, int c, int BytesPerSample) {
    // A packed size already includes the row-count table. The raw size is multiplied in 64 bits,
    // since the product of two int sides can exceed an int.
    if (l->Packed) {
        return uint64_t(l->PackedSize[c]);
    }
    return uint64_t(l->LayerWidth()) * uint64_t(l->LayerHeight()) * uint64_t(BytesPerSample);
}

} // namespace

namespace psd_detail {

// Returns false on the first short step, with Data possibly filled in part; Reader::Bytes clears
// the buffer in that case.
bool ReadAll(BinStream *In, unsigned char *Data, uint64_t n) {
    while (n > 0) {
        const unsigned Step = n > (1u << 30) ? (1u << 30) : unsigned(n);
        if (In->Read(Data, Step) != Step) {
            return false;
        }
        Data += Step;
        n -= Step;
    }
    return true;
}

} // namespace psd_detail

psd_Layer::~psd_Layer() {
    ChannelID.Free();
    Data.Free();
    PackedSize.Free();
}

unsigned char *psd_Layer::Plane(int c) const {
    // Both lists are tested because Read records an id for every channel of a layer but adds no
    // Data entry after the fourth.
    return c >= 0 && c < Data.Count() && c < ChannelID.Count() ? Data[c] : nullptr;
}

void psd_Layer::FreePlanes() {
    for (int c = 0; c < Data.Count(); c++) {
        delete[] Data[c];
    }
    Data.Clear();
    PackedSize.Clear();
}

bool psd_Layer::Pack() {
    if (Packed) {
        return true;
    }
    const int w = LayerWidth();
    const int h = LayerHeight();
    if (w < 0 || h < 0) {
        return false;
    }
    const int n = Data.Count();
    DynArray<unsigned char *, 15> Planes;
    DynArray<int, 15> Sizes;
    DynArray<unsigned char, 15> Code;
    // Room for the new lists is requested before the loop, so a failure here comes before any
    // plane has been made.
    bool Ok = Planes.CheckExact(n + 1) && Sizes.CheckExact(n + 1);
    for (int c = 0; Ok && c < n; c++) {
        unsigned char *p = nullptr;
        // A missing plane stays a null entry with size 0, which keeps the indexes of Data,
        // PackedSize and ChannelID in step.
        if (Data[c] != nullptr) {
            Ok = psdCompressTo(Data[c], Code, w, h);
            // The extra byte keeps the allocation non-empty when the layer has no pixels and the
            // code is empty.
            p = Ok ? new (std::nothrow) unsigned char[size_t(Code.Count()) + 1] : nullptr;
            Ok = p != nullptr;
            if (Ok && Code.Count() > 0) {
                std::memcpy(p, Code.ToPtr(), size_t(Code.Count()));
            }
        }
        if (Ok) {
            Planes.Add(p);
            Sizes.Add(p != nullptr ? Code.Count() : 0);
        }
    }
    if (!ReplacePlanes(Data, Planes, Ok)) {
        return false;
    }
    // PackedSize and Packed change only after the planes have been replaced, so a failure leaves
    // all three describing the raw form.
    PackedSize.Clear();
    PackedSize.AddValues(Sizes.ToPtr(), n);
    Packed = true;
    return true;
}

bool psd_Layer::Unpack() {
    if (!Packed) {
        return true;
    }
    const int w = LayerWidth();
    const int h = LayerHeight();
    const int n = Data.Count();
    DynArray<unsigned char *, 15> Planes;
    // A packed layer needs a size for each plane, because the decoder is told where its source
    // ends.
    bool Ok = w >= 0 && h >= 0 && PackedSize.Count() >= n && Planes.CheckExact(n + 1);
    for (int c = 0; Ok && c < n; c++) {
        unsigned char *p = nullptr;
        if (Data[c] != nullptr) {
            // One byte per sample is enough, as Pack handles 8-bit planes only.
            p = new (std::nothrow) unsigned char[size_t(w) * size_t(h) + 1];
            Ok = p != nullptr && psdDecompressTo(Data[c], p, w, h, PackedSize[c], 1);
        }
        // A plane is added even when its decoding failed, so that ReplacePlanes frees it with the
        // others. The null entry below is only for a channel that had no plane to begin with.
        if (p != nullptr) {
            Planes.Add(p);
        }
        if (Ok && p == nullptr) {
            Planes.Add(nullptr);
        }
    }
    if (!ReplacePlanes(Data, Planes, Ok)) {
        return false;
    }
    PackedSize.Clear();
    Packed = false;
    return true;
}

psd_io::~psd_io() { FreeLayers(); }

void psd_io::FreeLayers() {
    for (int i = 0; i < Layers.Count(); i++) {
        if (Layers[i] != nullptr) {
            Layers[i]->FreePlanes();
        }
    }
    Layers.DeleteAll();
}

psd_Layer *psd_io::LayerAt(int Layer) { return Layer >= 0 && Layer < Layers.Count() ? Layers[Layer] : nullptr; }

// Works front to back through the stream: header, two skipped sections, all layer records, then
// all channel data in the same order, then the merged image. Faults after the header checks are
// mostly collected in Fault and handled at one exit that logs and drops the layers.
bool psd_io::Read(const char *Path) {
    FILE_ReadBinStream In(Path);
    if (!In.Valid()) {
        comms::CoreError("Cannot open the PSD file %s", Path != nullptr ? Path : "(null)");
        return false;
    }
    Reader r(In);
    if (r.U32() != BinTag("8BPS")) {
        comms::CoreError("%s is no PSD file", Path);
        return false;
    }
    // The old layers are dropped only once the file is open and its signature matches.
    FreeLayers();
    const unsigned Version = r.U16();
    r.Skip(6);
    const int nChannels = int(r.U16());
    // Held in 64 bits so that a stored value above the int range stays positive and fails the
    // limit test, instead of turning negative.
    const int64_t H = r.U32();
    const int64_t W = r.U32();
    const int Bits = int(r.U16());
    const int Mode = int(r.U16());
    if (r.Short) {
        comms::CoreError("PSD file %s: the header is cut short", Path);
        return false;
    }
    if (Version != 1 || nChannels < 1 || nChannels > MaxChannels || W < 1 || W > PsdMaxSide || H < 1 ||
        H > PsdMaxSide || (Bits != 8 && Bits != 16)) {
        comms::CoreError("PSD file %s: version %u, %d channels, %lld x %lld, depth %d are not supported", Path,
                         Version, nChannels, (long long)W, (long long)H, Bits);
        return false;
    }
    // The fields are set after all the header checks, so a refused header leaves the previous size
    // and depth in place.
    Channels = nChannels;
    Height = int(H);
    Width = int(W);
    Depth = Bits;
    ColorMode = Mode;
    const int Bps = Depth / 8;

    // A length cut short reads as 0 and skipping 0 bytes succeeds, so Ok alone does not show it;
    // the test below looks at r.Short as well.
    bool Ok = r.Skip(r.U32()) && r.Skip(r.U32()); // colour mode data, image resources
    const unsigned L1 = r.U32();
    // Pos already stands behind the length field, so this is where the merged image starts. With
    // both earlier sections empty the length ends at byte 38, and L1 = 100 puts the merged image
    // at 138.
    const uint64_t SectionEnd = r.Pos + L1;
    unsigned L2 = 0;
    int nLayers = 0;
    if (Ok && !r.Short && L1 != 0) {
        L2 = r.U32();
        if (L2 != 0) {
            // The count is signed and its magnitude is the number of layers: 0xFFFD is -3 and
            // means three records. Without the sign step it would look like 65533 layers.
            nLayers = static_cast<short>(r.U16());
            nLayers = nLayers < 0 ? -nLayers : nLayers;
        }
    }
    if (!Ok || r.Short) {
        comms::CoreError("PSD file %s: the file ends early", Path);
        return false;
    }
    if (nLayers > MaxLayers) {
        comms::CoreError("PSD file %s: %d layers are more than %d", Path, nLayers, MaxLayers);
        return false;
    }
    // Holds the text of the first failure. The loops below run only while it is null.
    const char *Fault = nullptr;
    // The merged image after the layer and mask section: its compression, and whether the
    // file holds the bytes it needs. Layered files do not read it, but one cut inside it is
    // cut all the same.
    const uint64_t PlaneSize = uint64_t(Width) * uint64_t(Height) * uint64_t(Bps);
    // PackBits data has one row count for each row of each channel.
    const uint64_t Rows = uint64_t(Height) * uint64_t(Channels);
    auto MergedImage = [&](int *Compression) -> const char * {
        *Compression = r.Pos <= SectionEnd && r.Skip(SectionEnd - r.Pos) ? int(r.U16()) : -1;
        if (r.Short || *Compression < 0) {
            return "the file ends early";
        }
        // Checks the least size only. A 100 x 50 image of three 8-bit channels needs 15000 bytes
        // raw, or 300 bytes of row counts plus the shortest possible code for 150 rows. Other
        // compressions pass here; the branch without layer records refuses them before decoding.
        if ((*Compression == 0 && r.Left() < PlaneSize * uint64_t(Channels)) ||
            (*Compression == 1 &&
             r.Left() < Rows * 2 + psd_detail::MinPackBitsBytes(uint64_t(Width) * Bps) * Rows)) {
            return "the merged image runs past the end of the file";
        }
        return nullptr;
    };

    if (nLayers > 0) {
        // All records come before any channel data, so the lengths are kept in one flat list in
        // file order until the second loop uses them.
        DynArray<unsigned int, 15> Lengths;
        for (int i = 0; i < nLayers && Fault == nullptr; i++) {
            psd_Layer *l = new (std::nothrow) psd_Layer;
            // Once added, the layer belongs to Layers and any later fault frees it through
            // FreeLayers; only a layer that was not added is deleted here.
            if (l == nullptr || Layers.Add(l) < 0) {
                delete l;
                Fault = "out of memory";
                break;
            }
            // The cast brings back negative positions: 0xFFFFFFF6 becomes -10, a layer starting
            // ten pixels above the document.
            l->Top = int(r.U32());
            l->Left = int(r.U32());
            l->Bottom = int(r.U32());
            l->Right = int(r.U32());
            l->Channels = int(r.U16());
            // The difference is taken in 64 bits because two extreme int edges would overflow.
            // After the check below, LayerWidth and LayerHeight are safe to use as ints.
            const int64_t w = int64_t(l->Right) - l->Left;
            const int64_t h = int64_t(l->Bottom) - l->Top;
            if (w < 0 || h < 0 || w > MaxLayerSide || h > MaxLayerSide || l->Channels > MaxChannels) {
                Fault = "a layer record is damaged";
                break;
            }
            for (int c = 0; c < l->Channels; c++) {
                l->ChannelID.Add(static_cast<unsigned short>(r.U16()));
                Lengths.Add(r.U32());
            }
            r.U32(); // "8BIM"
            l->BlendOp = psd_detail::BlendOpOfKey(r.U32());
            l->Opacity = static_cast<unsigned char>(r.U8());
            r.U8(); // clipping
            const unsigned Flags = r.U8();
            l->TranspProtected = (Flags & 1) != 0;
            l->Invisible = (Flags & 2) != 0;
            r.U8(); // filler
            const unsigned E = r.U32();
            // E counts from here, behind its own field, so the mask data, blending ranges and name
            // with their length fields are all measured against it.
            const uint64_t Start = r.Pos;
            r.Skip(r.U32()); // layer mask data
            r.Skip(r.U32()); // blending ranges
            const unsigned NameLength = r.U8();
            unsigned char Name[260];
            // The field size includes the length byte already read, hence the minus one. A name of
            // 5 bytes has a field of 8, leaving 5 bytes of name and 2 of padding. The longest,
            // 255, reads 255 more bytes and its terminator still fits in Name.
            r.Bytes(Name, uint64_t(NameFieldSize(int(NameLength))) - 1);
            Name[NameLength] = 0;
            l->Name.Assign(reinterpret_cast<const char *>(Name));
            const uint64_t Used = r.Pos - Start;
            // Tested first, because after a short read the zeroed lengths make Used meaningless.
            if (r.Short) {
                Fault = "the file ends early";
            } else if (Used > E) {
                // The subtraction E - Used in the next branch relies on this test; unsigned, it
                // would wrap to a huge skip. Whatever remains, such as additional layer
                // information, is passed over.
                Fault = "a layer's extra data overruns its length";
            } else if (!r.Skip(E - Used)) {
                Fault = "the file ends early";
            }
        }
        // Runs through Lengths across all layers. It must advance for every channel, kept or not,
        // or each later channel would get the wrong length.
        int k = 0;
        unsigned char *Code = nullptr;
        for (int i = 0; i < Layers.Count() && Fault == nullptr; i++) {
            psd_Layer *l = Layers[i];
            const uint64_t Samples = uint64_t(l->LayerWidth()) * uint64_t(l->LayerHeight());
            const uint64_t Bytes = Samples * uint64_t(Bps);
            for (int j = 0; j < l->Channels && Fault == nullptr; j++) {
                const uint64_t L = Lengths[k++];
                // Masks have rectangles of their own; channels after the fourth are dropped.
                const bool Keep = j <= 3 && static_cast<short>(l->ChannelID[j]) >= -1 && L > 0;
                // A present channel starts with a two-byte compression code, so a length of 1 is
                // impossible, while 0 means no data at all. The comparison with the bytes left
                // comes before any allocation.
                if (L == 1 || L > r.Left()) {
                    Fault = "a channel runs past the end of the file";
                    break;
                }
                if (L == 0 || !Keep) {
                    if (L > 0) {
                        r.Skip(L);
                    }
                    // Each of the first four channels gets an entry, null if need be, so Data[c]
                    // still belongs to ChannelID[c]. Later channels get none.
                    if (j <= 3) {
                        l->Data.Add(nullptr);
                    }
                    continue;
                }
                const int Compression = int(r.U16());
                // The length in the record includes the two-byte compression code just read.
                const uint64_t n = L - 2;
                // Tells whether n bytes could fill the plane at all, so a tiny file cannot demand
                // a huge buffer. For a 100 x 50 layer at depth 8, raw data needs 5000 bytes, while
                // deflated data passes from 5 bytes on: 5 x 1032 + 64 = 5224.
                const bool Fits =
                    Compression == 0   ? n >= Bytes
                    : Compression == 1 ? n >= 2 * uint64_t(l->LayerHeight()) &&
                                             n - 2 * uint64_t(l->LayerHeight()) >=
                                                 psd_detail::MinPackBitsBytes(uint64_t(l->LayerWidth()) * Bps) *
                                                     uint64_t(l->LayerHeight())
                                       : n * MaxInflateRatio + 64 >= Bytes;
                if (Compression > 3) {
                    Fault = "a channel's compression is not supported";
                    break;
                }
                // The PackBits decoder takes its source size as an int.
                if (!Fits || n > INT32_MAX) {
                    Fault = "a channel's length does not match its layer";
                    break;
                }
                Code = new (std::nothrow) unsigned char[n + 1];
                // Every decoder fills the whole plane.
                unsigned char *Plane = new (std::nothrow) unsigned char[Bytes + 1];
                if (Code == nullptr || Plane == nullptr) {
                    delete[] Plane;
                    Fault = "out of memory";
                    break;
                }
                // The layer takes the plane before it is decoded, so a decoding fault leaves it to
                // be freed with the layer.
                l->Data.Add(Plane);
                if (!r.Bytes(Code, n)) {
                    Fault = "the file ends early";
                } else if (Compression == 0) {
                    std::memcpy(Plane, Code, Bytes);
                } else if (Compression == 1) {
                    // The row width is given in bytes, so a 16-bit row is decoded as plain bytes
                    // still in file order.
                    if (!psdDecompressTo(Code, Plane, l->LayerWidth() * Bps, l->LayerHeight(), int(n), 1)) {
                        Fault = "a channel's row counts run past its data";
                    }
                } else if (!psd_detail::Inflate(Code, n, Plane, Bytes)) {
                    Fault = "a compressed channel does not inflate to its layer";
                } else if (Compression == 3) {
                    // Reached only after a successful inflate, the step compressions 2 and 3
                    // share. The deltas are undone while the samples are still big-endian, before
                    // the conversion to host order.
                    psd_detail::UndoRowDelta(Plane, l->LayerWidth(), l->LayerHeight(), Bps);
                }
                if (Bps == 2) {
                    psd_detail::BigEndianToHost16(Plane, Samples);
                }
                delete[] Code;
                // Cleared so that the delete after the loops, which serves the early breaks, does
                // not free the buffer twice.
                Code = nullptr;
            }
        }
        delete[] Code;
        // A section length that falls short of the layers leaves the merged image unplaced.
        int Compression = 0;
        if (Fault == nullptr && r.Pos <= SectionEnd) {
            Fault = MergedImage(&Compression);
        }
    } else {
        // No layer records: the merged image becomes one layer.
        int Compression = 0;
        Fault = MergedImage(&Compression);
        if (Fault == nullptr && Compression > 1) {
            Fault = "the merged image's compression is not supported";
        } else if (Fault == nullptr) {
            psd_Layer *l = new (std::nothrow) psd_Layer;
            if (l == nullptr || Layers.Add(l) < 0) {
                delete l;
                Fault = "out of memory";
            } else {
                // Left and Top keep their default 0, so the layer covers the document exactly.
                l->Right = Width;
                l->Bottom = Height;
                l->Channels = Channels;
                l->Opacity = 255;
                l->Name.Assign("Preview");
                // Every channel gets a plane here, not just the first four. Five channels get the
                // ids 0, 1, 2, 0xFFFF and 3.
                for (int c = 0; c < Channels && Fault == nullptr; c++) {
                    // Red, green, blue, then the transparency and any further channel.
                    l->ChannelID.Add(static_cast<unsigned short>(c < 3 ? c : c == 3 ? 0xFFFF : c - 1));
                    unsigned char *p = new (std::nothrow) unsigned char[PlaneSize + 1];
                    if (p == nullptr || l->Data.Add(p) < 0) {
                        delete[] p;
                        Fault = "out of memory";
                    }
                }
                // MergedImage has left the stream just behind the compression code, where this
                // decoder starts. It reads from In directly, so r.Pos is out of date from here on.
                if (Fault == nullptr &&
                    !psdDecompressTo(&In, l->Data.ToPtr(), Width, Height, Channels, Compression, Bps)) {
                    // Returns past the common exit, which would log a second line, and so has to
                    // drop the layers itself.
                    FreeLayers();
                    return false; // logged by the decoder
                }
            }
        }
    }
    if (Fault != nullptr) {
        comms::CoreError("PSD file %s: %s", Path, Fault);
        FreeLayers();
        return false;
    }
    return true;
}

// Runs over the layers three times: to pack and measure them, to write their records, and to write
// their planes. The layer section begins with its own length, which is why measuring comes first.
bool psd_io::Write(const char *Path) {
    if (Width < 1 || Width > PsdMaxSide || Height < 1 || Height > PsdMaxSide || (Depth != 8 && Depth != 16) ||
        Channels < 1 || Channels > MaxChannels || Layers.Count() > 32767) {
        comms::CoreError("Cannot write %s: a %d x %d document of depth %d, %d channels and %d layers", Path, Width,
                         Height, Depth, Channels, Layers.Count());
        return false;
    }
    const int Bps = Depth / 8;
    // The lengths go first in the file: add up every record and plane.
    uint64_t Info = 2;
    for (int i = 0; i < Layers.Count(); i++) {
        psd_Layer *l = Layers[i];
        // Packing has to come before measuring, since PlaneBytes takes the size of a packed plane
        // from PackedSize. A 16-bit layer is not packed here.
        if (l == nullptr || l->LayerWidth() < 0 || l->LayerHeight() < 0 || (Depth == 8 && !l->Pack())) {
            comms::CoreError("Cannot write %s: layer %d cannot be stored", Path, i);
            return false;
        }
        const int n = StoredChannels(l);
        const int Name = NameFieldSize(StoredNameLength(l->Name.cpchar()));
        // The terms are the rectangle, the channel count, the signature, the blend key, four
        // single bytes, the extra-data length, two empty lengths and the name field, plus 16 bytes
        // for the lock block. A layer named "Layer" without the lock takes 16 + 2 + 24 + 8 = 50
        // bytes before its channels.
        Info += 16 + 2 + 4 + 4 + 4 + 4 + 4 + 4 + uint64_t(Name) + (l->TranspProtected ? 16 : 0);
        for (int c = 0; c < n; c++) {
            Info += 6;
            if (l->Data[c] != nullptr) {
                // The two extra bytes are the compression code in front of each plane.
                const uint64_t Size = PlaneBytes(l, c, Bps) + 2;
                if (Size > 0xFFFFFFFFu) {
                    // A plane too large for a 32-bit length pushes the total far above the limit,
                    // so the test after the loop refuses the document.
                    Info = UINT64_MAX / 2;
                }
                Info += Size;
            }
        }
    }
    // The section is padded to an even length, and the padding byte follows the planes. An Info of
    // 101 gives L2 = 102 and L1 = 110; the 8 are the field of L2 itself and the empty global mask
    // length.
    const uint64_t L2 = Info + (Info & 1);
    const uint64_t L1 = L2 + 8;
    if (L1 > 0xFFFFFFFFu) {
        comms::CoreError("Cannot write %s: the layers do not fit a PSD file", Path);
        return false;
    }

    // Opened only after every check has passed, so a refused document never gets as far as the
    // target file.
    FILE_WriteBinStream Out(Path, false);
    if (!Out.Valid()) {
        return false; // logged by the stream
    }
    Writer w(Out);
    w.U32(BinTag("8BPS"));
    w.U16(1);
    w.U16(0);
    w.U32(0);
    w.U16(unsigned(Channels));
    w.U32(unsigned(Height));
    w.U32(unsigned(Width));
    w.U16(unsigned(Depth));
    // RGB whatever ColorMode holds.
    w.U16(3);
    w.U32(0);
    w.U32(0);
    w.U32(unsigned(L1));
    w.U32(unsigned(L2));
    w.U16(unsigned(Layers.Count()));
    for (int i = 0; i < Layers.Count(); i++) {
        psd_Layer *l = Layers[i];
        // A negative edge is stored in two's complement, which the cast in Read turns back.
        w.U32(unsigned(l->Top));
        w.U32(unsigned(l->Left));
        w.U32(unsigned(l->Bottom));
        w.U32(unsigned(l->Right));
        const int n = StoredChannels(l);
        // Only channels with a plane are listed, and the plane loop further down skips the same
        // ones, so records and data stay in step.
        int Stored = 0;
        for (int c = 0; c < n; c++) {
            Stored += l->Data[c] != nullptr ? 1 : 0;
        }
        w.U16(unsigned(Stored));
        for (int c = 0; c < n; c++) {
            if (l->Data[c] != nullptr) {
                w.U16(l->ChannelID[c]);
                w.U32(unsigned(PlaneBytes(l, c, Bps) + 2));
            }
        }
        w.U32(BinTag("8BIM"));
        w.U32(psd_detail::KeyOfBlendOp(l->BlendOp));
        w.U8(l->Opacity);
        w.U8(0);
        // 13 sets bits 0, 2 and 3. Read takes bit 0 back as TranspProtected and bit 1 as
        // Invisible.
        w.U8((l->TranspProtected ? 13u : 0u) | (l->Invisible ? 2u : 0u));
        w.U8(0);
        const int NameLength = StoredNameLength(l->Name.cpchar());
        const int NameField = NameFieldSize(NameLength);
        // The extra data is the name field, the two empty lengths written next and, for a
        // protected layer, the 16-byte lock block.
        w.U32(unsigned(NameField + 8 + (l->TranspProtected ? 16 : 0)));
        w.U32(0);
        w.U32(0);
        // The zeros serve as the padding behind the name; the largest field, for 255 bytes, is
        // 256.
        unsigned char Name[260] = {0};
        Name[0] = static_cast<unsigned char>(NameLength);
        std::memcpy(Name + 1, l->Name.cpchar(), size_t(NameLength));
        w.Bytes(Name, uint64_t(NameField));
        if (l->TranspProtected) {
            w.U32(BinTag("8BIM"));
            w.U32(BinTag("lspf"));
            w.U32(4);
            w.U32(7); // transparency, composite and position locked
        }
    }
    unsigned char Chunk[65536];
    // Planes must follow in the order of the records, because a reader finds them only by adding
    // up the recorded lengths.
    for (int i = 0; i < Layers.Count(); i++) {
        psd_Layer *l = Layers[i];
        const int n = StoredChannels(l);
        for (int c = 0; c < n; c++) {
            if (l->Data[c] == nullptr) {
                continue;
            }
            w.U16(l->Packed ? 1 : 0);
            const uint64_t Size = PlaneBytes(l, c, Bps);
            // These bytes go out unchanged: single bytes have no order, and a packed plane already
            // starts with its big-endian row-count table.
            if (Bps == 1 || l->Packed) {
                w.Bytes(l->Data[c], Size);
                continue;
            }
            // 16-bit samples go big-endian.
            for (uint64_t Done = 0; Done < Size;) {
                // The buffer size is even, so a sample is never split between two steps.
                const uint64_t Step = Size - Done < sizeof Chunk ? Size - Done : sizeof Chunk;
                for (uint64_t b = 0; b + 1 < Step; b += 2) {
                    // Swaps the bytes of little-endian host samples: 0x1234 lies in memory as 34
                    // 12 and goes out as 12 34.
                    Chunk[b] = l->Data[c][Done + b + 1];
                    Chunk[b + 1] = l->Data[c][Done + b];
                }
                w.Bytes(Chunk, Step);
                Done += Step;
            }
        }
    }
    if (Info & 1) {
        w.U8(0);
    }
    w.U32(0); // global layer mask info
    w.U16(0); // raw merged image
    // All bits set is full white at both depths, so one buffer serves for every channel.
    std::memset(Chunk, 0xFF, sizeof Chunk);
    for (uint64_t Left = uint64_t(Width) * uint64_t(Height) * uint64_t(Channels) * uint64_t(Bps); Left > 0;) {
        const uint64_t Step = Left < sizeof Chunk ? Left : sizeof Chunk;
        w.Bytes(Chunk, Step);
        Left -= Step;
    }
    // Writer does not look at the results of its single writes, so the success of the whole rests
    // on this call.
    return Out.WriteToFile(Path);
}
