// x11::Transfer: the bytes of one selection conversion put back together from what the owner
// sends: a whole property, or an INCR announcement followed by chunks and an empty chunk that
// ends it. No X calls: the reader feeds it the properties it reads.
//
// Safe on untrusted input: every size the owner states or sends is checked against the limit
// before anything is kept, and the announced size is only a hint for the first reservation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace x11 {

class Transfer {
public:
    enum State { Failed, Waiting, Done };

    // Limit: the most bytes the transfer may hold.
    explicit Transfer(size_t Limit) : m_Limit(Limit) {}

    // The converted property: Incr says its type was INCR, whose one item (format 32) is the
    // announced size, or which has no item when the owner announces none; otherwise Data holds
    // Items items of Format bits. Only format 8 carries data.
    State Begin(bool Incr, int Format, const void *Data, unsigned long Items);
    // One INCR chunk (format 8); an empty chunk ends the transfer.
    State Chunk(int Format, const void *Data, unsigned long Items);
    State GetState() const { return m_State; }
    // The bytes once Done; empty otherwise.
    const std::vector<unsigned char> &Bytes() const { return m_State == Done ? m_Bytes : s_None; }

    // What Begin does with an INCR announcement beyond its check: at most this much is
    // reserved ahead, whatever the owner announces.
    static constexpr size_t MaxReserve = size_t(64) << 20;

private:
    State Append(int Format, const void *Data, unsigned long Items);
    State Fail();

    inline static const std::vector<unsigned char> s_None{};
    size_t m_Limit;
    State m_State = Waiting;
    bool m_Incr = false;
    bool m_Begun = false;
    std::vector<unsigned char> m_Bytes;
};

} // namespace x11
