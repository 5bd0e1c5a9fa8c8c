// Zip archives: the read-only archive source of the file hub and the deflate helper used to
// pack folders (cIO::CreateZip, cIO::ExtractZip).
//
// - SourceZip reads the archive's central directory once, in its constructor, and keeps no
//   file open; every entry read opens the archive anew, so reads may run on any thread.
// - Names are found through a hash table built with the directory; the first entry of a
//   name wins, as a scan in directory order would answer.
// - Safe on untrusted archives: every size and offset is checked against the file, an entry
//   is only delivered when its data inflates to exactly the recorded size with a matching
//   CRC-32, and encrypted, split or unknown-method entries are refused. So are entries whose
//   data overlaps another entry's (one local header serving many entries makes a small
//   archive promise any amount) and entries whose local name differs from the central one.
// - Only the classic format is read and written: 16-bit entry counts, 32-bit sizes and offsets.
#pragma once

#include "comms/core/cIO.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <cstdint>

namespace comms {

class cFile;

// The 46-byte central directory header as stored (little-endian, packed).
#pragma pack(push, 1)
struct ZipCentralHeader {
    uint32_t Signature;
    uint16_t VersionMadeBy;
    uint16_t VersionNeeded;
    uint16_t Flags;
    uint16_t Method;
    uint16_t Time;
    uint16_t Date;
    uint32_t Crc;
    uint32_t CompressedSize;
    uint32_t UncompressedSize;
    uint16_t NameLength;
    uint16_t ExtraLength;
    uint16_t CommentLength;
    uint16_t DiskStart;
    uint16_t InternalAttributes;
    uint32_t ExternalAttributes;
    uint32_t LocalHeaderOffset;
};
#pragma pack(pop)
static_assert(sizeof(ZipCentralHeader) == 46, "stored record");

class SourceZip : public cIO::Source {
public:
    // Opens the archive (made absolute through the hub) and reads its directory; IsValid()
    // tells whether that worked. Failures log one line.
    explicit SourceZip(const char *Path);

    // Reads the first file entry whose name equals Path (case and separator blind). The
    // file's name is left empty. False for a missing or unreadable entry.
    bool Load(const char *Path, cFile *File) const override;
    // Archives are read-only: always false.
    bool Save(const char *Path, const void *Data, unsigned long Size, bool Append) const override;
    cStr GetPath() const override { return m_Path; }

    bool IsValid() const { return m_Valid; }
    // File entries in directory order (folder entries are left out).
    int GetEntryCount() const { return m_Names.Count(); }
    const cStr &GetEntryName(int Index) const { return m_Names[Index]; }
    const ZipCentralHeader &GetEntryHeader(int Index) const { return m_Headers[Index]; }
    // Whether the entry records a symbolic link rather than a file.
    bool IsLink(int Index) const;

    // Reads one entry into File (name empty, position 0). False, with File empty, for a bad
    // local header, data beyond the archive or over another entry's, an unknown method, an
    // encrypted entry, a short or over-long inflate, or a CRC mismatch. Header is one of
    // GetEntryHeader's; another header is read with the directory as the end of its data.
    bool ReadEntry(const ZipCentralHeader &Header, cFile *File) const;
    // The index of the first entry named Path (case and separator blind), or -1.
    int FindEntry(const char *Path) const;
    // Unpacks entry Index in a stream into the open file OutFd (from its position), never
    // holding the entry whole. The same checks as ReadEntry; false (one warning) on any of
    // them or when a write fails.
    bool ExtractEntry(int Index, int OutFd) const;

private:
    bool ReadDirectory(int Fd);
    void BuildIndex();
    // Checks the entry's local header and answers where its data starts; false (warning)
    // when it is bad or its data runs past End.
    bool LocateData(int Fd, const ZipCentralHeader &Header, uint64_t End, uint64_t *Data) const;
    // Whether the entry's method, flags and sizes allow reading it (warning when not).
    bool Readable(const ZipCentralHeader &Header) const;
    bool Unpack(const ZipCentralHeader &Header, uint64_t End, unsigned char *Target, int OutFd) const;
    uint64_t DataEndOf(const ZipCentralHeader &Header) const;

    bool m_Valid = false;
    cStr m_Path;
    cList<cStr> m_Names;
    cList<ZipCentralHeader> m_Headers;
    // Where each entry's data must end (the next local header or the directory); 0 for an
    // entry that shares its range with another.
    cList<uint64_t> m_DataEnds;
    uint64_t m_DirOffset = 0;
    // Open-addressed table of entry indices (-1 empty), a power of two long.
    cList<int> m_Slots;
};

// Compresses the whole of Input (from its position to its end) into Output as raw deflate at
// level 9. False when zlib refuses. Not safe to call from two threads at once: it shares two
// 16 KB buffers between calls.
bool CreateZip_Deflate(cFile *Input, cFile *Output);

} // namespace comms
