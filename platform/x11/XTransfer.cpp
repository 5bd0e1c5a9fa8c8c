/*
 * Rebuilds one transfer as a small state machine. Begin may run once and either finishes with a
 * whole property or opens the way for Chunk, which appends until an empty chunk arrives. Calls out
 * of that order and data that does not fit end in Failed, which drops the bytes collected.
 */
#include "platform/x11/XTransfer.h"

#include <algorithm>
#include <new>

namespace x11 {

Transfer::State Transfer::Begin(bool Incr, int Format, const void *Data, unsigned long Items) {
    if (m_Begun || m_State != Waiting) {
        return Fail();
    }
    m_Begun = true;
    if (!Incr) {
        if (Append(Format, Data, Items) == Failed) {
            return Failed;
        }
        return m_State = Done;
    }
    // Some owners announce no size at all. Xlib hands format-32 items over as longs.
    unsigned long Announced = 0;
    if (Items != 0) {
        if (Format != 32 || Items != 1 || Data == nullptr) {
            return Fail();
        }
        Announced = *static_cast<const unsigned long *>(Data);
    }
    if (Announced > m_Limit) {
        return Fail();
    }
    m_Incr = true;
    try {
        m_Bytes.reserve(std::min<size_t>(Announced, MaxReserve));
    } catch (const std::bad_alloc &) {
        return Fail();
    }
    return m_State = Waiting;
}

Transfer::State Transfer::Chunk(int Format, const void *Data, unsigned long Items) {
    if (!m_Incr || m_State != Waiting) {
        return Fail();
    }
    if (Items == 0) {
        return m_State = Done;
    }
    return Append(Format, Data, Items);
}

Transfer::State Transfer::Fail() {
    m_Bytes.clear();
    m_Bytes.shrink_to_fit();
    return m_State = Failed;
}

Transfer::State Transfer::Append(int Format, const void *Data, unsigned long Items) {
    if (Items == 0) {
        return m_State;
    }
    // Compared by subtraction, since adding Items to the size could overflow; the size never
    // exceeds the limit, so the difference cannot wrap. With a limit of 10 and 8 held, 3 more
    // items fail.
    if (Format != 8 || Data == nullptr || Items > m_Limit - m_Bytes.size()) {
        return Fail();
    }
    const unsigned char *p = static_cast<const unsigned char *>(Data);
    try {
        m_Bytes.insert(m_Bytes.end(), p, p + Items);
    } catch (const std::bad_alloc &) {
        return Fail();
    }
    return m_State;
}

} // namespace x11
