/*
 * Reads a whole file into a list, and replaces a file's content by way of a temporary one. Both
 * functions answer false on failure, and the reader then empties its list; a file of no bytes is a
 * success with an empty list.
 */
#include "comms/image/CodecFiles.h"

#include "comms/core/cIO.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace comms {

bool ReadWholeFile(const char *Path, cList<unsigned char> *Bytes) {
    Bytes->Clear();
    if (Path == nullptr) {
        return false;
    }
    FILE *f = std::fopen(Path, "rb");
    if (f == nullptr) {
        return false;
    }
    bool Ok = std::fseek(f, 0, SEEK_END) == 0;
    const long Size = Ok ? std::ftell(f) : -1;
    // The size has to fit the int count of the list, hence the upper bound.
    Ok = Ok && Size >= 0 && Size < 0x7FFFFFFF && std::fseek(f, 0, SEEK_SET) == 0;
    if (Ok && Size > 0) {
        // fread fills every byte, so the block is not cleared first.
        Bytes->SetCountUnfilled(static_cast<int>(Size));
        Ok = Bytes->Count() == static_cast<int>(Size) &&
             std::fread(Bytes->ToPtr(), 1, static_cast<size_t>(Size), f) == static_cast<size_t>(Size);
    }
    std::fclose(f);
    if (!Ok) {
        Bytes->Clear();
    }
    return Ok;
}

bool WriteWholeFile(const char *Path, const void *Data, size_t Size) {
    if (Path == nullptr || (Data == nullptr && Size > 0)) {
        return false;
    }
    cStr Temp;
    const int Fd = cIO::OpenTempFile(Path, &Temp);
    if (Fd < 0) {
        return false;
    }
    const char *p = static_cast<const char *>(Data);
    bool Ok = true;
    while (Ok && Size > 0) {
        const ssize_t n = ::write(Fd, p, Size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // result of 0 counts as failure, or the loop might not end.
        Ok = n > 0;
        if (Ok) {
            p += n;
            Size -= static_cast<size_t>(n);
        }
    }
    return cIO::CommitTempFile(Fd, Temp.ToCharPtr(), Path, Ok);
}

} // namespace comms
