// Reading zip archives and raw deflate for packing.
#include "comms/core/cZip.h"

#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace comms {

namespace {

// Reads a zip archive's central directory into memory once, then unpacks single entries on demand,
// either into memory or into an open file descriptor. The constructor runs ReadDirectory, which
// fills parallel lists of names, headers and data limits sharing one index, and ends with
// BuildIndex, the hash table behind FindEntry. Load goes through FindEntry to ReadEntry; ReadEntry
// and ExtractEntry meet in Unpack, which checks the header, finds the data through LocateData and
// verifies size and checksum while copying or inflating. CreateZip_Deflate is separate: it turns
// one file into a raw deflate stream, the form Unpack inflates.
constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
// The fixed part of a local header; the name and the extra field follow it, and their lengths are
// its last four bytes.
constexpr int LocalHeaderSize = 30;
constexpr int EndRecordSize = 22;
// ReadDirectory refuses an archive with a longer name, so a listed entry's local header and name
// fit the stack buffer in LocateData.
constexpr int MaxNameLength = 1023;
// Deflate cannot expand data by more than about 1032:1; a larger claim is a lie that would
// only make us allocate a huge buffer.
constexpr uint64_t MaxDeflateRatio = 1032;

// Assembling the number byte by byte makes it independent of alignment and of the host's byte
// order.
uint16_t Get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char *p) {
    // The casts come before the shifts because a top byte of 0x80 or more, shifted by 24 as an
    // int, would reach the sign bit. The bytes 50 4B 03 04 give 0x04034B50.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The form of a path character under cStr::ComparePath: ASCII case and separators folded.
unsigned char PathFold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned char>(c - 'A' + 'a');
    }
    return c == '/' ? '\\' : c;
}

// 32-bit FNV-1a over the folded characters. Folding must agree with cStr::ComparePath: names it
// calls equal have to start probing at the same slot, or FindEntry would miss them. "A/B" and
// "a\b" hash alike.
uint32_t PathHash(const char *Path) {
    uint32_t h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(Path); *p != 0; p++) {
        h = (h ^ PathFold(*p)) * 16777619u;
    }
    return h;
}

// Chunk size of reads and inflate output while unpacking.
constexpr size_t ChunkSize = 256 * 1024;

// A failed fstat and anything but a regular file count as size 0, which then fails the callers'
// size checks.
uint64_t FileSize(int Fd) {
    struct stat Info;
    return fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) ? static_cast<uint64_t>(Info.st_size) : 0;
}

} // namespace

// When the archive can't be opened, m_Valid keeps its initial false and the lists stay empty.
SourceZip::SourceZip(const char *Path) {
    m_Path = cIO::EnsureAbsolutePath(Path);
    const int Fd = cIO::OpenRegularFile(m_Path.ToCharPtr(), nullptr);
    if (Fd < 0) {
        return;
    }
    m_Valid = FalseOnBadAlloc("Can't read zip archive", [&] { return ReadDirectory(Fd); });
    close(Fd);
    // ReadDirectory may fail halfway with some lists filled; freeing them makes the entry count of
    // an invalid archive 0.
    if (!m_Valid) {
        m_Names.Free();
        m_Headers.Free();
        m_DataEnds.Free();
        m_Slots.Free();
    }
}

// Finds the end record, reads the whole directory, lists the file entries, works out where each
// one's data must end and builds the name index. On false the lists may be partly filled; the
// constructor clears them.
bool SourceZip::ReadDirectory(int Fd) {
    const uint64_t Size = FileSize(Fd);
    if (Size < EndRecordSize) {
        CoreWarning("Zip archive \"%s\" has no end record", m_Path.ToCharPtr());
        return false;
    }
    // The end record with the longest comment starts 65,557 bytes before the end.
    const uint64_t TailSize = Size < 65557 ? Size : 65557;
    cList<unsigned char> Tail;
    Tail.SetCount(static_cast<int>(TailSize), 0);
    if (Tail.Count() != static_cast<int>(TailSize) || !cIO::ReadAllAt(Fd, Tail.ToPtr(), TailSize, Size - TailSize)) {
        return false;
    }
    // Searching backwards takes the last signature in the file. Starting 22 bytes before the end
    // keeps every field of the record found inside Tail.
    int End = -1;
    for (int i = static_cast<int>(TailSize) - EndRecordSize; i >= 0; i--) {
        if (Get32(&Tail[i]) == EndSignature) {
            End = i;
            break;
        }
    }
    if (End < 0) {
        CoreWarning("Zip archive \"%s\" has no end record", m_Path.ToCharPtr());
        return false;
    }
    // Turns the index within Tail into a file offset: with a size of 100,000 the tail starts at
    // 34,443, so End = 65,535 means offset 99,978.
    const uint64_t EndOffset = Size - TailSize + static_cast<uint64_t>(End);
    const int Total = Get16(&Tail[End + 10]);
    const uint64_t DirOffset = Get32(&Tail[End + 16]);
    // Also keeps the unsigned subtraction for DirSize from wrapping.
    if (DirOffset > EndOffset) {
        CoreWarning("Zip archive \"%s\" has its directory beyond its end", m_Path.ToCharPtr());
        return false;
    }
    m_DirOffset = DirOffset;
    // The directory lies between its offset and the end record; read it whole.
    const uint64_t DirSize = EndOffset - DirOffset;
    if (DirSize >= INT_MAX) {
        CoreWarning("Zip archive \"%s\" has a bad directory header", m_Path.ToCharPtr());
        return false;
    }
    cList<unsigned char> Dir;
    // The spare byte keeps &Dir[Pos] a valid element when Pos has reached DirSize, as with an
    // empty name at the very end, and keeps the list non-empty for a directory of size 0.
    Dir.SetCount(static_cast<int>(DirSize) + 1, 0);
    if (Dir.Count() != static_cast<int>(DirSize) + 1 ||
        (DirSize > 0 && !cIO::ReadAllAt(Fd, Dir.ToPtr(), DirSize, DirOffset))) {
        return false;
    }
    // Pos never exceeds DirSize, so DirSize - Pos can't wrap in the checks below.
    uint64_t Pos = 0;
    for (int i = 0; i < Total; i++) {
        // A directory that ends early keeps the entries read so far.
        if (DirSize - Pos < sizeof(ZipCentralHeader)) {
            break;
        }
        ZipCentralHeader Header;
        // Records follow each other at arbitrary offsets, so the header is copied out rather than
        // accessed in place.
        std::memcpy(&Header, &Dir[static_cast<int>(Pos)], sizeof Header);
        if (Header.Signature != CentralSignature || Header.NameLength > MaxNameLength) {
            CoreWarning("Zip archive \"%s\" has a bad directory header", m_Path.ToCharPtr());
            return false;
        }
        Pos += sizeof Header;
        if (DirSize - Pos < Header.NameLength) {
            break;
        }
        cStr Name;
        Name.Copy(reinterpret_cast<const char *>(&Dir[static_cast<int>(Pos)]), 0, Header.NameLength);
        const uint64_t Skip = uint64_t(Header.NameLength) + Header.ExtraLength + Header.CommentLength;
        // Moves past name, extra field and comment before the entry is judged, so that a skipped
        // entry still advances. A skip beyond the end is clamped: this entry is kept and the next
        // round stops.
        Pos = DirSize - Pos < Skip ? DirSize : Pos + Skip;
        // Leaves out folders, empty names and names whose copy came out shorter than the recorded
        // length.
        if (Name.Length() != Header.NameLength || Name.IsEmpty() || Name.EndsWith("/")) {
            continue;
        }
        m_Names.Add(Name);
        m_Headers.Add(Header);
    }
    // The two lists are used with one index, so an addition that failed in either makes both
    // unusable.
    if (m_Names.Count() != m_Headers.Count()) {
        return false;
    }

    // Each entry's data must end before the next local header (in file order) or the
    // directory; entries that start at one place, or reach into the next header with their
    // smallest possible extent, share their range and are refused.
    const int n = m_Headers.Count();
    std::vector<int> Order(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        Order[static_cast<size_t>(i)] = i;
    }
    // Sorts indices, not the headers: the directory order must stay as it is for m_Names, for
    // callers' indices and for the rule that the first entry of a name wins.
    std::sort(Order.begin(), Order.end(),
              [this](int a, int b) { return m_Headers[a].LocalHeaderOffset < m_Headers[b].LocalHeaderOffset; });
    m_DataEnds.SetCount(n, 0);
    if (m_DataEnds.Count() != n) {
        return false;
    }
    // With the directory at 300 and entries at 0, 100 and 100, the first (name 5, packed 50) needs
    // 85 bytes and gets the limit 100. The second finds Next equal to its start, the third finds
    // its predecessor there, and both get 0. An accepted limit is at least 30, so 0 is free to
    // mark a refusal.
    for (int k = 0; k < n; k++) {
        const ZipCentralHeader &Header = m_Headers[Order[static_cast<size_t>(k)]];
        const uint64_t Start = Header.LocalHeaderOffset;
        // Entry data lies before the directory: a listed offset past it bounds nothing.
        const uint64_t Following = k + 1 < n ? m_Headers[Order[static_cast<size_t>(k) + 1]].LocalHeaderOffset : DirOffset;
        const uint64_t Next = Following < DirOffset ? Following : DirOffset;
        const uint64_t Least = Start + LocalHeaderSize + Header.NameLength + Header.CompressedSize;
        const bool Shared = (k > 0 && m_Headers[Order[static_cast<size_t>(k) - 1]].LocalHeaderOffset == Start) ||
                            Next == Start || Least > Next;
        m_DataEnds[Order[static_cast<size_t>(k)]] = Shared ? 0 : Next;
    }
    BuildIndex();
    // An archive without file entries is valid although its table is empty; with entries, an empty
    // table means BuildIndex got no room.
    return m_Slots.Count() > 0 || n == 0;
}

void SourceZip::BuildIndex() {
    const int n = m_Names.Count();
    if (n == 0) {
        return;
    }
    // At least twice as many slots as entries, so probing always meets an empty slot and ends. 20
    // entries give 64 slots: 16 and 32 are below 40.
    int Size = 16;
    while (Size < 2 * n) {
        Size *= 2;
    }
    m_Slots.SetCount(Size, -1);
    if (m_Slots.Count() != Size) {
        m_Slots.Free();
        return;
    }
    // The size is a power of two, so the mask replaces a modulo and wraps the probe from the last
    // slot to the first.
    const uint32_t Mask = static_cast<uint32_t>(Size - 1);
    for (int i = 0; i < n; i++) {
        const char *Name = m_Names[i].ToCharPtr();
        for (uint32_t Slot = PathHash(Name) & Mask;; Slot = (Slot + 1) & Mask) {
            const int Held = m_Slots[static_cast<int>(Slot)];
            if (Held < 0) {
                m_Slots[static_cast<int>(Slot)] = i;
                break;
            }
            // The later duplicate gets no slot, but stays in the lists and can still be reached by
            // index.
            if (cStr::ComparePath(m_Names[Held].ToCharPtr(), Name) == 0) {
                break; // an earlier entry of the same name keeps it
            }
        }
    }
}

// Follows the same probe sequence as BuildIndex; an empty slot proves the name absent because
// slots are not emptied one by one. The check for an empty table comes first, since a count of 0
// would give a mask of all ones.
int SourceZip::FindEntry(const char *Path) const {
    if (!m_Valid || Path == nullptr || m_Slots.IsEmpty()) {
        return -1;
    }
    const uint32_t Mask = static_cast<uint32_t>(m_Slots.Count() - 1);
    for (uint32_t Slot = PathHash(Path) & Mask;; Slot = (Slot + 1) & Mask) {
        const int Held = m_Slots[static_cast<int>(Slot)];
        if (Held < 0) {
            return -1;
        }
        if (cStr::ComparePath(m_Names[Held].ToCharPtr(), Path) == 0) {
            return Held;
        }
    }
}

bool SourceZip::Load(const char *Path, cFile *File) const {
    if (File == nullptr) {
        return false;
    }
    const int Index = FindEntry(Path);
    return Index >= 0 && ReadEntry(m_Headers[Index], File);
}

bool SourceZip::Save(const char *, const void *, unsigned long, bool) const { return false; }

// Index is not checked. The octal masks pick the file type out of a Unix mode: 0120777 is a link,
// 0100644 a regular file.
bool SourceZip::IsLink(int Index) const {
    const ZipCentralHeader &Header = m_Headers[Index];
    // Unix-made entries keep the file mode in the high half of the external attributes.
    return (Header.VersionMadeBy >> 8) == 3 && ((Header.ExternalAttributes >> 16) & 0170000) == 0120000;
}

// Recognises a listed header by its address, not its contents. A copy of a listed header therefore
// gets the directory offset as its limit, so pass the reference GetEntryHeader returns.
uint64_t SourceZip::DataEndOf(const ZipCentralHeader &Header) const {
    const ZipCentralHeader *First = m_Headers.ToPtr();
    if (First != nullptr && &Header >= First && &Header < First + m_Headers.Count()) {
        return m_DataEnds[static_cast<int>(&Header - First)];
    }
    return m_DirOffset;
}

bool SourceZip::LocateData(int Fd, const ZipCentralHeader &Header, uint64_t End, uint64_t *Data) const {
    const char *Name = m_Path.ToCharPtr();
    // The mark ReadDirectory sets for entries whose ranges collide.
    if (End == 0) {
        CoreWarning("Zip archive \"%s\" holds entries that share their data", Name);
        return false;
    }
    unsigned char Local[LocalHeaderSize + MaxNameLength];
    const uint64_t Start = Header.LocalHeaderOffset;
    const size_t Want = LocalHeaderSize + Header.NameLength;
    // The range is checked before the read, so the header and name are not taken from beyond the
    // entry's limit.
    if (Start + Want > End || !cIO::ReadAllAt(Fd, Local, Want, Start) || Get32(Local) != LocalSignature) {
        CoreWarning("Can't read an entry of zip archive \"%s\"", Name);
        return false;
    }
    const uint16_t LocalNameLength = Get16(Local + 26);
    // The central directory's name must be the one stored with the data.
    const ZipCentralHeader *First = m_Headers.ToPtr();
    // The name is known only for a header inside m_Headers; its address yields the index. The
    // comparison is byte for byte, without the folding used for lookups.
    const bool Listed = First != nullptr && &Header >= First && &Header < First + m_Headers.Count();
    if (LocalNameLength != Header.NameLength ||
        (Listed && std::memcmp(Local + LocalHeaderSize, m_Names[static_cast<int>(&Header - First)].ToCharPtr(),
                               Header.NameLength) != 0)) {
        CoreWarning("Zip archive \"%s\" holds an entry whose local name differs", Name);
        return false;
    }
    *Data = Start + LocalHeaderSize + LocalNameLength + Get16(Local + 28);
    // The local extra field's length is used, as it may differ from the central one. With a start
    // of 100, a 5-byte name and 10 extra bytes the data starts at 145, so a limit of 200 leaves
    // room for 55 packed bytes. Testing *Data first keeps the subtraction from wrapping.
    if (*Data > End || Header.CompressedSize > End - *Data) {
        CoreWarning("Zip archive \"%s\" holds an entry whose data overruns", Name);
        return false;
    }
    return true;
}

bool SourceZip::Readable(const ZipCentralHeader &Header) const {
    const char *Name = m_Path.ToCharPtr();
    if (Header.Flags & 1) {
        CoreWarning("Zip archive \"%s\" holds an encrypted entry", Name);
        return false;
    }
    // Method 0 is stored, 8 is deflate.
    if (Header.Method != 0 && Header.Method != 8) {
        return false;
    }
    // Widened to 64 bits so the product below can't wrap. Ten deflated bytes may claim at most 10
    // * 1032 + 64 = 10,384.
    const uint64_t Packed = Header.CompressedSize;
    const uint64_t Unpacked = Header.UncompressedSize;
    if ((Header.Method == 0 && Packed != Unpacked) ||
        (Header.Method == 8 && Unpacked > Packed * MaxDeflateRatio + 64)) {
        CoreWarning("Zip archive \"%s\" holds an entry with impossible sizes", Name);
        return false;
    }
    return true;
}

// Unpacks into Target (room for the uncompressed size) or, without one, into OutFd in
// chunks; checks the size and the CRC-32 as it goes.
bool SourceZip::Unpack(const ZipCentralHeader &Header, uint64_t End, unsigned char *Target, int OutFd) const {
    const char *Name = m_Path.ToCharPtr();
    if (!Readable(Header)) {
        return false;
    }
    const uint64_t Packed = Header.CompressedSize;
    const uint64_t Unpacked = Header.UncompressedSize;
    const int Fd = open(Name, O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        return false;
    }
    uint64_t Data = 0;
    // The archive was opened anew and may have shrunk since its directory was read, so the data is
    // checked against the present size too.
    bool Ok = LocateData(Fd, Header, End, &Data) && Data + Packed <= FileSize(Fd);
    std::unique_ptr<unsigned char[]> In, Out;
    // Stored data bound for memory is read straight into Target and needs no buffer; the other
    // cases read through In, and inflating to a descriptor also needs Out.
    if (Ok && (Header.Method == 8 || Target == nullptr)) {
        In.reset(new (std::nothrow) unsigned char[ChunkSize]);
        Ok = In != nullptr;
    }
    if (Ok && Header.Method == 8 && Target == nullptr) {
        Out.reset(new (std::nothrow) unsigned char[ChunkSize]);
        Ok = Out != nullptr;
    }
    uLong Crc = crc32(0L, Z_NULL, 0);
    uint64_t Done = 0;
    if (Ok && Header.Method == 0) {
        // Stored: straight into the target, or through the chunk buffer to the file.
        for (uint64_t At = 0; Ok && At < Packed;) {
            const size_t Step = Target != nullptr ? Packed - At : std::min<uint64_t>(ChunkSize, Packed - At);
            unsigned char *To = Target != nullptr ? Target + At : In.get();
            Ok = cIO::ReadAllAt(Fd, To, Step, Data + At) && (Target != nullptr || cIO::WriteAll(OutFd, To, Step));
            if (Ok) {
                Crc = crc32_z(Crc, To, Step);
            }
            At += Step;
        }
        Done = Packed;
    } else if (Ok && Packed == 0) {
        Ok = Unpacked == 0; // an empty deflated entry may have no data at all
    } else if (Ok) {
        z_stream Stream;
        std::memset(&Stream, 0, sizeof Stream);
        // Negative window bits select raw deflate with a 32 KB window: zip entries carry no zlib
        // header or trailer.
        Ok = inflateInit2(&Stream, -15) == Z_OK;
        bool Ended = false;
        uint64_t Read = 0;
        unsigned char Spare;
        while (Ok && !Ended) {
            // Refills only once inflate has used up the chunk; until then next_in still points at
            // unread input.
            if (Stream.avail_in == 0) {
                const size_t Step = std::min<uint64_t>(ChunkSize, Packed - Read);
                if (Step == 0 || !cIO::ReadAllAt(Fd, In.get(), Step, Data + Read)) {
                    Ok = false;
                    break;
                }
                Read += Step;
                Stream.next_in = In.get();
                Stream.avail_in = static_cast<uInt>(Step);
            }
            // One byte of room past the recorded size shows an entry that inflates to more.
            unsigned char *To;
            size_t Room;
            // The stream may still hold its end marker after the last byte, and inflate needs some
            // output room to go on to it. An empty entry starts here at once.
            if (Done >= Unpacked) {
                To = &Spare;
                Room = 1;
            } else if (Target != nullptr) {
                To = Target + Done;
                // Capped so that the value fits avail_out, which is narrower than the 64-bit
                // sizes.
                Room = std::min<uint64_t>(Unpacked - Done, 1u << 30);
            } else {
                To = Out.get();
                Room = std::min<uint64_t>(Unpacked - Done, ChunkSize);
            }
            Stream.next_out = To;
            Stream.avail_out = static_cast<uInt>(Room);
            const int Result = inflate(&Stream, Z_NO_FLUSH);
            const size_t Made = Room - Stream.avail_out;
            if (To == &Spare && Made > 0) {
                Ok = false;
                break;
            }
            Crc = crc32_z(Crc, To, Made);
            Done += Made;
            if (Target == nullptr && Made > 0) {
                Ok = cIO::WriteAll(OutFd, To, Made);
            }
            Ended = Result == Z_STREAM_END;
            // zlib's Z_BUF_ERROR means no progress rather than damage; it is accepted only when
            // the input ran dry and more packed bytes can be read.
            if (!Ended && Result != Z_OK && !(Result == Z_BUF_ERROR && Stream.avail_in == 0 && Read < Packed)) {
                Ok = false;
            }
        }
        inflateEnd(&Stream);
        // Catches a stream that ends before the recorded size.
        Ok = Ok && Done == Unpacked;
    }
    close(Fd);
    // The checksum is complete only after the last byte, so a failed extraction may already have
    // written data to OutFd. ReadEntry clears its file in that case; a caller of ExtractEntry has
    // to discard the output itself.
    if (Ok && Crc != Header.Crc) {
        Ok = false;
    }
    if (!Ok) {
        CoreWarning("Can't read an entry of zip archive \"%s\"", Name);
    }
    return Ok;
}

bool SourceZip::ReadEntry(const ZipCentralHeader &Header, cFile *File) const {
    File->Clear();
    // The sizes are checked before the room for the entry is taken.
    if (Header.UncompressedSize >= INT_MAX) {
        CoreWarning("Zip archive \"%s\" holds an entry with impossible sizes", m_Path.ToCharPtr());
        return false;
    }
    // Unpack repeats this check; here it keeps a false size claim from taking memory.
    if (!Readable(Header)) {
        return false;
    }
    // The recorded data must lie within the entry's range before its room is taken: the
    // uncompressed size is only bounded by the compressed one.
    const uint64_t End = DataEndOf(Header);
    // The same smallest extent as in ReadDirectory. The cast makes the sum 64-bit; in 32 bits an
    // offset near 4 GB would wrap to a small number.
    if (End == 0 || uint64_t(Header.LocalHeaderOffset) + LocalHeaderSize + Header.NameLength + Header.CompressedSize > End) {
        CoreWarning("Zip archive \"%s\" holds an entry whose data overruns", m_Path.ToCharPtr());
        return false;
    }
    const bool Ok = FalseOnBadAlloc("Can't read zip archive", [&] {
        // The bytes are inflated straight into the file's list, which is not cleared first.
        cList<unsigned char> &Out = File->GetData();
        const int Size = static_cast<int>(Header.UncompressedSize);
        if (Size > 0 && !Out.SetCountUnfilled(Size)) {
            return false;
        }
        // For an empty entry the pointer may be null, which selects the descriptor path, yet -1 is
        // never written to: no bytes are produced, and any surplus byte fails first.
        return Unpack(Header, End, Out.ToPtr(), -1);
    });
    if (!Ok) {
        File->Clear();
        return false;
    }
    // Leaves the file ready to be read from its start.
    File->SetPosition(0);
    return true;
}

bool SourceZip::ExtractEntry(int Index, int OutFd) const {
    if (Index < 0 || Index >= m_Headers.Count() || OutFd < 0) {
        return false;
    }
    // A null Target makes Unpack write in chunks to OutFd.
    return FalseOnBadAlloc("Can't read zip archive",
                           [&] { return Unpack(m_Headers[Index], m_DataEnds[Index], nullptr, OutFd); });
}

bool CreateZip_Deflate(cFile *Input, cFile *Output) {
    static cList<unsigned char> In, Out;
    constexpr int BufferSize = 16384;
    // The buffers are static: the first call sizes them and later calls reuse them.
    if (In.Count() != BufferSize) {
        In.SetCount(BufferSize, 0);
        Out.SetCount(BufferSize, 0);
    }
    Output->Clear();
    z_stream Stream;
    std::memset(&Stream, 0, sizeof Stream);
    if (deflateInit2(&Stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    bool Ok = true;
    int Flush = Z_NO_FLUSH;
    while (Ok && Flush != Z_FINISH) {
        const int n = Input->ReadBytes(In.ToPtr(), BufferSize);
        if (n <= 0) {
            // The stream is then not finished, so not even an end marker is written; Unpack
            // accepts such an entry of packed size 0.
            break; // nothing (left) to read: an empty input gives an empty output
        }
        // The chunk that reaches the end carries Z_FINISH, which also ends the outer loop. An
        // input of 40,000 bytes goes in as 16,384, 16,384 and 7,232, the last with Z_FINISH.
        Flush = Input->GetPosition() >= Input->GetSize() ? Z_FINISH : Z_NO_FLUSH;
        Stream.next_in = In.ToPtr();
        Stream.avail_in = static_cast<uInt>(n);
        // A full output buffer may mean more is pending, so deflate is called again until it
        // leaves room; by then it has taken all of this chunk's input.
        do {
            Stream.next_out = Out.ToPtr();
            Stream.avail_out = BufferSize;
            const int Result = deflate(&Stream, Flush);
            // Other results are no failure: when the output had just filled exactly, the extra
            // call may report Z_BUF_ERROR and add nothing.
            if (Result == Z_STREAM_ERROR) {
                Ok = false;
                break;
            }
            Output->WriteBytes(Out.ToPtr(), BufferSize - static_cast<int>(Stream.avail_out));
        } while (Stream.avail_out == 0);
    }
    deflateEnd(&Stream);
    return Ok;
}

} // namespace comms
