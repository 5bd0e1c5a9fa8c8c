/*
 * Serves small reads from a buffer that Refill tops up from the stream. The stream therefore
 * stands ahead of the reader, and reading from it directly in between would lose the order of the
 * bytes.
 */
#include "excomms/cDataBlock.h"

#include <algorithm>
#include <cstring>

#include "excomms/cData.h"

namespace comms {

// At least one byte, because doubling an empty block would never make it grow.
cDataBlock::cDataBlock(cData &Data, size_t Size) : Data(Data), Bytes(Size > 0 ? Size : 1) {}

bool cDataBlock::Refill() {
    if (At > 0) {
        // Held bytes move to the front, so offsets and pointers into the block taken earlier no
        // longer apply.
        std::memmove(Bytes.data(), Bytes.data() + At, End - At);
        End -= At;
        At = 0;
    }
    if (End == Bytes.size()) {
        Bytes.resize(Bytes.size() * 2);
    }
    const int Got = Data.Read(Bytes.data() + End, int(std::min(Bytes.size() - End, size_t(1) << 30)));
    End += size_t(Got > 0 ? Got : 0);
    return Got > 0;
}

int cDataBlock::Take(void *Out, int n) {
    char *To = static_cast<char *>(Out);
    int Done = 0;
    while (Done < n) {
        if (At == End && !Refill()) {
            break;
        }
        const int Part = int(std::min(size_t(n - Done), End - At));
        std::memcpy(To + Done, Bytes.data() + At, size_t(Part));
        At += size_t(Part);
        Done += Part;
    }
    return Done;
}

long long cDataBlock::Left() const {
    const long long Stream = (long long)Data.Size() - Data.GetPos();
    return (long long)(End - At) + (Stream > 0 ? Stream : 0);
}

} // namespace comms
