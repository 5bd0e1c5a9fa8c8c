// Reading zip archives and raw deflate for packing.
#include "comms/core/cZip.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace comms {

namespace {

constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr int LocalHeaderSize = 30;
constexpr int EndRecordSize = 22;
constexpr int MaxNameLength = 1023;
// Deflate cannot expand data by more than about 1032:1; a larger claim is a lie that would
// only make us allocate a huge buffer.
constexpr uint64_t MaxDeflateRatio = 1032;

uint16_t Get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly Size bytes at Offset; false on a short read or an error.
bool ReadAt(int Fd, void *Target, size_t Size, uint64_t Offset) {
    unsigned char *p = static_cast<unsigned char *>(Target);
    while (Size > 0) {
        const ssize_t n = pread(Fd, p, Size, static_cast<off_t>(Offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        Size -= static_cast<size_t>(n);
        Offset += static_cast<uint64_t>(n);
    }
    return true;
}

uint64_t FileSize(int Fd) {
    struct stat Info;
    return fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) ? static_cast<uint64_t>(Info.st_size) : 0;
}

} // namespace

SourceZip::SourceZip(const char *Path) {
    m_Path = cIO::EnsureAbsolutePath(Path);
    const int Fd = cIO::OpenRegularFile(m_Path.ToCharPtr(), nullptr);
    if (Fd < 0) {
        return;
    }
    m_Valid = ReadDirectory(Fd);
    close(Fd);
    if (!m_Valid) {
        m_Names.Free();
        m_Headers.Free();
    }
}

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
    if (!ReadAt(Fd, Tail.ToPtr(), TailSize, Size - TailSize)) {
        return false;
    }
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
    const uint64_t EndOffset = Size - TailSize + static_cast<uint64_t>(End);
    const int Total = Get16(&Tail[End + 10]);
    const uint64_t DirOffset = Get32(&Tail[End + 16]);
    if (DirOffset > EndOffset) {
        CoreWarning("Zip archive \"%s\" has its directory beyond its end", m_Path.ToCharPtr());
        return false;
    }
    // The directory lies between its offset and the end record; read it whole.
    const uint64_t DirSize = EndOffset - DirOffset;
    cList<unsigned char> Dir;
    Dir.SetCount(static_cast<int>(DirSize) + 1, 0);
    if (DirSize > 0 && !ReadAt(Fd, Dir.ToPtr(), DirSize, DirOffset)) {
        return false;
    }
    uint64_t Pos = 0;
    for (int i = 0; i < Total; i++) {
        // A directory that ends early keeps the entries read so far.
        if (DirSize - Pos < sizeof(ZipCentralHeader)) {
            break;
        }
        ZipCentralHeader Header;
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
        Pos = DirSize - Pos < Skip ? DirSize : Pos + Skip;
        if (Name.Length() != Header.NameLength || Name.IsEmpty() || Name.EndsWith("/")) {
            continue;
        }
        m_Names.Add(Name);
        m_Headers.Add(Header);
    }
    return true;
}

bool SourceZip::Load(const char *Path, cFile *File) const {
    if (!m_Valid || Path == nullptr || File == nullptr) {
        return false;
    }
    for (int i = 0; i < m_Names.Count(); i++) {
        if (cStr::ComparePath(m_Names[i].ToCharPtr(), Path) == 0) {
            return ReadEntry(m_Headers[i], File);
        }
    }
    return false;
}

bool SourceZip::Save(const char *, const void *, unsigned long, bool) const { return false; }

bool SourceZip::IsLink(int Index) const {
    const ZipCentralHeader &Header = m_Headers[Index];
    // Unix-made entries keep the file mode in the high half of the external attributes.
    return (Header.VersionMadeBy >> 8) == 3 && ((Header.ExternalAttributes >> 16) & 0170000) == 0120000;
}

bool SourceZip::ReadEntry(const ZipCentralHeader &Header, cFile *File) const {
    File->Clear();
    const char *Name = m_Path.ToCharPtr();
    if (Header.Flags & 1) {
        CoreWarning("Zip archive \"%s\" holds an encrypted entry", Name);
        return false;
    }
    if (Header.Method != 0 && Header.Method != 8) {
        return false;
    }
    const uint64_t Packed = Header.CompressedSize;
    const uint64_t Unpacked = Header.UncompressedSize;
    if (Unpacked > INT_MAX || (Header.Method == 0 && Packed != Unpacked) ||
        (Header.Method == 8 && Unpacked > Packed * MaxDeflateRatio + 64)) {
        CoreWarning("Zip archive \"%s\" holds an entry with impossible sizes", Name);
        return false;
    }
    const int Fd = open(Name, O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        return false;
    }
    const uint64_t Size = FileSize(Fd);
    unsigned char Local[LocalHeaderSize];
    uint64_t Data = uint64_t(Header.LocalHeaderOffset) + LocalHeaderSize;
    bool Ok = Data <= Size && ReadAt(Fd, Local, sizeof Local, Header.LocalHeaderOffset) &&
              Get32(Local) == LocalSignature;
    if (Ok) {
        Data += uint64_t(Get16(Local + 26)) + Get16(Local + 28);
        Ok = Data <= Size && Packed <= Size - Data;
    }
    cList<unsigned char> In;
    if (Ok && Header.Method == 8 && Packed > 0) {
        In.SetCount(static_cast<int>(Packed), 0);
        Ok = In.Count() == static_cast<int>(Packed) && ReadAt(Fd, In.ToPtr(), Packed, Data);
    }
    cList<unsigned char> &Out = File->GetData();
    if (Ok && Unpacked > 0) {
        Out.SetCount(static_cast<int>(Unpacked), 0);
        Ok = Out.Count() == static_cast<int>(Unpacked);
    }
    if (Ok && Header.Method == 0 && Unpacked > 0) {
        Ok = ReadAt(Fd, Out.ToPtr(), Unpacked, Data);
    }
    close(Fd);
    // An empty deflated entry may have no data at all.
    if (Ok && Header.Method == 8 && Packed > 0) {
        z_stream Stream;
        std::memset(&Stream, 0, sizeof Stream);
        Ok = inflateInit2(&Stream, -15) == Z_OK;
        if (Ok) {
            // The stream must end exactly at the recorded size: one more byte of room shows
            // an entry that would inflate to more.
            unsigned char Spare;
            Stream.next_in = In.ToPtr();
            Stream.avail_in = static_cast<uInt>(Packed);
            Stream.next_out = Unpacked > 0 ? Out.ToPtr() : &Spare;
            Stream.avail_out = Unpacked > 0 ? static_cast<uInt>(Unpacked) : 1;
            int Result = inflate(&Stream, Z_FINISH);
            if (Result == Z_BUF_ERROR && Stream.avail_out == 0 && Unpacked > 0) {
                Stream.next_out = &Spare;
                Stream.avail_out = 1;
                Result = inflate(&Stream, Z_FINISH);
            }
            Ok = Result == Z_STREAM_END && Stream.total_out == Unpacked;
            inflateEnd(&Stream);
        }
    }
    if (Ok && Header.Method == 8 && Packed == 0) {
        Ok = Unpacked == 0;
    }
    if (Ok) {
        const uLong Crc = crc32(crc32(0L, Z_NULL, 0), Out.ToPtr(), static_cast<uInt>(Unpacked));
        Ok = Crc == Header.Crc;
    }
    if (!Ok) {
        CoreWarning("Can't read an entry of zip archive \"%s\"", Name);
        File->Clear();
        return false;
    }
    File->SetPosition(0);
    return true;
}

bool CreateZip_Deflate(cFile *Input, cFile *Output) {
    static cList<unsigned char> In, Out;
    constexpr int BufferSize = 16384;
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
            break; // nothing (left) to read: an empty input gives an empty output
        }
        Flush = Input->GetPosition() >= Input->GetSize() ? Z_FINISH : Z_NO_FLUSH;
        Stream.next_in = In.ToPtr();
        Stream.avail_in = static_cast<uInt>(n);
        do {
            Stream.next_out = Out.ToPtr();
            Stream.avail_out = BufferSize;
            const int Result = deflate(&Stream, Flush);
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
