/*
 * Packs the files of cached layers into a stream and unpacks them into the cache folder on
 * loading. For saving, TakeCacheSnapshot fixes names, paths and sizes, from which PayloadSize and
 * WriteCacheSnapshot both work. For loading, BeginCacheRestore comes first, then LoadCachePayload,
 * or EndCacheRestore when there is no payload. Remap carries stored names to restored paths
 * between these calls, and PayloadPending holds back the name check until the payload has been
 * dealt with.
 */
#include "app/MC/voxel/LayerCacheChunk.h"

#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cStr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr uint32_t Block = 1u << 20;

// Stored name to the full path of its restored file. It lives until the next BeginCacheRestore; a
// repeated name keeps the last file restored.
std::map<std::string, std::string> Remap;
// True while objects may be read ahead of the payload; AcceptableCacheName then takes any name,
// and ApplyRemap makes the real check later.
bool PayloadPending = false;

// Closes the descriptor on every way out of a scope; -1 means nothing is open.
struct Fd {
    int f = -1;
    ~Fd() {
        if (f >= 0) {
            close(f);
        }
    }
};

// Both slash kinds separate folders, and only the last extension goes: "/a/b/Skin.1.dat" gives
// "Skin.1". A leading dot is no extension, so ".dat" stays whole.
std::string FileNamePart(const std::string &Name) {
    const size_t Slash = Name.find_last_of("/\\");
    std::string Part = Slash == std::string::npos ? Name : Name.substr(Slash + 1);
    const size_t Dot = Part.rfind('.');
    return Dot == std::string::npos || Dot == 0 ? Part : Part.substr(0, Dot);
}

// The full path of a file in the cache folder (restored files), or the bare file name that
// caching a layer records; both resolve inside the folder.
bool InCacheFolder(const char *Name) {
    // CacheFilePath keeps only the file-name part, so "/other/x.dat" resolves inside the cache
    // folder and no longer equals Name. That comparison is what rejects foreign full paths.
    comms::cStr Path;
    return Name != nullptr && Name[0] != 0 && CacheFilePath(Name, Path) &&
           (Path == Name || std::strpbrk(Name, "/\\") == nullptr);
}

// Goes on below a match, so every node of the subtree that names the file is changed.
void RenameBranches(VoxTreeBranch *b, const std::string &From, const std::string &To) {
    if (From == b->CacheName.cpchar()) {
        b->CacheName.Assign(To.c_str());
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        RenameBranches(b->ChildObjects[i], From, To);
    }
}

// With Rename, points the objects and layers that named a stored path at its restored file; then
// drops the cached flag of objects whose name is still foreign.
void ApplyRemap(bool Rename) {
    for (const auto &[From, To] : Remap) {
        if (!Rename) {
            break;
        }
        for (int i = 0; i < CurVTree->Count(); i++) {
            VolumeObject *v = (*CurVTree)[i];
            if (v != nullptr && From == v->CacheFileName.cpchar()) {
                v->CacheFileName.Assign(To.c_str());
            }
        }
        RenameBranches(&RootVTree, From, To);
    }
    // Runs whether or not names were replaced. PayloadPending must already be false, or
    // AcceptableCacheName would pass every name here.
    for (int i = 0; i < CurVTree->Count(); i++) {
        VolumeObject *v = (*CurVTree)[i];
        if (v != nullptr && v->IsCached && !AcceptableCacheName(v->CacheFileName.cpchar())) {
            comms::CoreWarning("Layer cache chunk: layer \"%s\" names a cache file outside the cache folder; not cached",
                               v->LayerName.cpchar());
            v->IsCached = false;
            v->CacheFileName.Assign("");
        }
    }
}

// Copies Size bytes of In into a fresh cache file; false when nothing could be created (the
// bytes are then read and dropped).
bool RestoreFile(BinStream &In, const std::string &Stored, uint32_t Size, std::string &Path) {
    comms::cStr Made;
    Fd Out;
    if (CreateCacheFile(FileNamePart(Stored).c_str(), Made)) {
        Out.f = open(Made.ToCharPtr(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    }
    // The extra byte keeps the allocation non-empty for a file of size 0; a failed allocation
    // gives null instead of an exception.
    std::unique_ptr<uint8_t[]> Buf(new (std::nothrow) uint8_t[std::min(Size, Block) + 1]);
    bool Ok = Out.f >= 0 && Buf != nullptr;
    // A file stream copies in the system, without the two passes through Buf; what it leaves
    // (a memory stream, a refused copy, a cut file) goes through the loop.
    uint32_t Done = Ok ? uint32_t(In.ReadIntoFile(Out.f, Size)) : 0;
    while (Done < Size) {
        const uint32_t n = std::min(Size - Done, Block);
        if (Buf == nullptr) {
            return false;
        }
        if (In.Read(Buf.get(), n) != n) {
            Ok = false;
            break;
        }
        // After a failed write Ok stays false and nothing more is written, but reading goes on so
        // that the stream ends at the next record.
        Ok = Ok && write(Out.f, Buf.get(), n) == ssize_t(n);
        Done += n;
    }
    // A partly written file is removed, so it never gets into Remap.
    if (!Ok && Made.Length() > 0) {
        unlink(Made.ToCharPtr());
        return false;
    }
    Path = Made.ToCharPtr();
    return Ok;
}

} // namespace

// Must match WriteCacheSnapshot byte for byte: 4 for the count, then per file two 4-byte lengths,
// the name with its terminator, and the data. One file named "a.dat" with 100 bytes gives 4 + 8 +
// 5 + 1 + 100 = 118.
uint64_t CacheSnapshot::PayloadSize() const {
    uint64_t n = 4;
    for (const File &f : Files) {
        n += 8 + f.Name.size() + 1 + f.Size;
    }
    return n;
}

CacheSnapshot TakeCacheSnapshot(const DynArray<VolumeObject *, 15> &List) {
    CacheSnapshot Snap;
    for (int i = 0; i < List.Count(); i++) {
        VolumeObject *v = List[i];
        comms::cStr Path;
        if (v == nullptr || !v->IsCached || v->CacheFileName.Length() == 0 ||
            !CacheFilePath(v->CacheFileName.cpchar(), Path)) {
            continue;
        }
        struct stat st;
        if (stat(Path.ToCharPtr(), &st) != 0 || !S_ISREG(st.st_mode) || access(Path.ToCharPtr(), R_OK) != 0) {
            continue;
        }
        // The size is stored in 32 bits, so a file of 4 GiB or more cannot be described.
        if (uint64_t(st.st_size) > 0xFFFFFFFFull) {
            comms::CoreWarning("Layer cache chunk: %s is too large to be stored; left out", Path.ToCharPtr());
            continue;
        }
        // Keeps the name exactly as the object holds it, because loading looks it up by that text.
        Snap.Files.push_back({v->CacheFileName.cpchar(), Path.ToCharPtr(), uint32_t(st.st_size)});
    }
    return Snap;
}

bool WriteCacheSnapshot(BinStream &Out, const CacheSnapshot &Snap) {
    Out.WriteDWORD(unsigned(Snap.Files.size()));
    std::unique_ptr<uint8_t[]> Buf;
    bool Ok = true;
    for (const CacheSnapshot::File &f : Snap.Files) {
        const unsigned NameLen = unsigned(f.Name.size()) + 1;
        Out.WriteDWORD(NameLen);
        Out.Write(f.Name.c_str(), NameLen);
        Out.WriteDWORD(f.Size);
        if (Buf == nullptr && f.Size > 0) {
            Buf.reset(new (std::nothrow) uint8_t[Block]);
        }
        Fd In;
        In.f = open(f.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // Once set, Short stays set: reading stops and the rest of the record is filled with
        // zeros. The record thus keeps its announced size and the following ones stay readable.
        // Bytes added to the file since the snapshot are ignored.
        bool Short = In.f < 0 || Buf == nullptr;
        for (uint32_t Done = 0; Done < f.Size;) {
            const uint32_t n = std::min(f.Size - Done, Block);
            ssize_t Got = 0;
            if (!Short) {
                Got = read(In.f, Buf.get(), n);
                Short = Got != ssize_t(n);
                Got = std::max<ssize_t>(Got, 0);
            }
            if (Buf != nullptr) {
                std::memset(Buf.get() + Got, 0, n - size_t(Got));
                Out.Write(Buf.get(), n);
            } else {
                // Without a buffer the zeros go out in pieces of at most 256 bytes, so the length
                // still holds.
                const uint8_t Zero[256] = {};
                for (uint32_t z = 0; z < n; z += 256) {
                    Out.Write(Zero, std::min<uint32_t>(256, n - z));
                }
            }
            Done += n;
        }
        if (Short && f.Size > 0) {
            comms::CoreWarning("Layer cache chunk: %s changed while it was saved; its missing bytes are zero",
                               f.Path.c_str());
            Ok = false;
        }
    }
    return Ok;
}

bool LoadCachePayload(BinStream &In, bool RenameRead) {
    bool Ok = true;
    // A negative BytesLeft switches the bounds checks off; otherwise each length is checked before
    // it is used.
    const int64_t Left0 = In.BytesLeft();
    if (Left0 >= 0 && Left0 < 4) {
        comms::CoreWarning("Layer cache chunk: the count is cut short");
        Ok = false;
    }
    const uint32_t n = Ok ? In.ReadDWORD() : 0;
    for (uint32_t i = 0; i < n && Ok; i++) {
        const int64_t Left = In.BytesLeft();
        if (Left >= 0 && Left < 8) {
            comms::CoreWarning("Layer cache chunk: record %u of %u does not fit", i, n);
            Ok = false;
            break;
        }
        const uint32_t NameLen = In.ReadDWORD();
        // The 8 bytes are the two length fields. With 20 bytes left, the name may take at most 12.
        if (NameLen == 0 || (Left >= 0 && int64_t(NameLen) > Left - 8)) {
            comms::CoreWarning("Layer cache chunk: the name of record %u does not fit", i);
            Ok = false;
            break;
        }
        std::string Name(NameLen, '\0');
        In.Read(Name.data(), NameLen);
        // The stored length counts the terminator; cutting there makes the key equal to the
        // object's name.
        Name.resize(std::strlen(Name.c_str()));
        const uint32_t Size = In.ReadDWORD();
        const int64_t After = In.BytesLeft();
        if (After >= 0 && int64_t(Size) > After) {
            comms::CoreWarning("Layer cache chunk: the %u bytes of record %u pass the chunk", Size, i);
            Ok = false;
            break;
        }
        std::string Path;
        // A file that cannot be restored costs only its own layer the cache; the loop goes on and
        // the result stays true.
        if (!RestoreFile(In, Name, Size, Path)) {
            comms::CoreWarning("Layer cache chunk: cache file %u could not be written", i);
            continue;
        }
        Remap[Name] = Path;
    }
    // Cleared before ApplyRemap, which also runs after a damaged record, so files restored up to
    // then are still used.
    PayloadPending = false;
    ApplyRemap(RenameRead);
    return Ok;
}

// Ends a load that brought no payload: names are left as they are, and objects with unacceptable
// ones lose their cached flag.
void EndCacheRestore() {
    PayloadPending = false;
    ApplyRemap(false);
}

void BeginCacheRestore(bool ObjectsMayComeFirst) {
    Remap.clear();
    PayloadPending = ObjectsMayComeFirst;
}

// Null when the name was not restored. The pointer belongs to Remap and ends with the next
// BeginCacheRestore.
const char *RestoredCacheName(const char *Stored) {
    const auto it = Stored != nullptr ? Remap.find(Stored) : Remap.end();
    return it != Remap.end() ? it->second.c_str() : nullptr;
}

bool AcceptableCacheName(const char *Name) {
    return PayloadPending || RestoredCacheName(Name) != nullptr || InCacheFolder(Name);
}
