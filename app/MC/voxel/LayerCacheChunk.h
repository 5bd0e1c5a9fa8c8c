// The layer cache payload ("VCSH"): the cache files of cached voxel objects carried inside a
// scene file or a native voxel file.
//
//   DWORD count, then per file: DWORD name length (path + 1), the path with its zero,
//   DWORD size, size bytes of content.
//
// Writing takes the list of files and their sizes once (CacheSnapshot) and writes exactly those
// sizes, so a counting run and the writing run that follows agree even when a file changes in
// between (a file that became shorter is zero-filled, logged). Files are copied in blocks of
// at most 1 MiB.
//
// Reading is safe on untrusted input: every record is checked against the bytes left before it
// is used, and a record's content goes only into a fresh file of the cache folder named from
// the stored name's file-name part, never to the stored path. A file stream moves a record's
// content into that file in the system (BinStream::ReadIntoFile); other streams go through a
// buffer. The stored paths are remembered (CacheRemap) and the objects and layers that named
// them are pointed at the new files, both when the objects were read before the payload (scene
// files) and after it (native files).
// Main thread only.
#pragma once

#include "app/core/DynArray.h"

#include <cstdint>
#include <string>
#include <vector>

class BinStream;
class VolumeObject;

struct CacheSnapshot {
    struct File {
        std::string Name; // written as stored: the object's cache file name
        std::string Path; // read from: inside the cache folder
        uint32_t Size = 0;
    };
    std::vector<File> Files;
    // The payload's byte length.
    uint64_t PayloadSize() const;
};

// The qualifying objects of List in order: cached, with a cache name, a readable regular file
// inside the cache folder below 4 GiB.
CacheSnapshot TakeCacheSnapshot(const DynArray<VolumeObject *, 15> &List);
// Writes the payload of Snap; false (logged) when a file could not be read, in which case its
// bytes are zero-filled and the payload keeps its length.
bool WriteCacheSnapshot(BinStream &Out, const CacheSnapshot &Snap);
// Reads a payload. False with one log line for a record that does not fit the bytes left; the
// files of earlier records stay (in the cache folder under new names). With RenameRead the
// objects and layers already in the scene that named a stored path take the restored one (a
// scene file, whose objects come first); without, only objects bound afterwards do (a native
// file being merged, so that the scene's own layers keep their files).
bool LoadCachePayload(BinStream &In, bool RenameRead);

// Called when a file starts loading: forgets the stored-to-restored map. With
// ObjectsMayComeFirst (a scene file, whose "VOL3" precedes "VCSH"), cache names from outside the
// cache folder stand until the payload has been read.
void BeginCacheRestore(bool ObjectsMayComeFirst);
// Ends that: names outside the cache folder that were not restored lose the cached flag.
void EndCacheRestore();
// The restored path of a stored cache name, null when none was restored.
const char *RestoredCacheName(const char *Stored);
// Whether a cache name may be kept: a canonical path inside the cache folder, a bare file name
// (as caching a layer records it), a restored one, or any while a scene's payload is still to
// come.
bool AcceptableCacheName(const char *Name);
