#include "platform/x11/XTransfer.h"

#include <algorithm>
#include <new>

namespace x11 {

Transfer::State Transfer::Begin(bool Incr, int Format, const void *Data, unsigned long Items) {
    if (m_Begun || m_State != Waiting) {
        return m_State = Failed;
    }
    m_Begun = true;
    if (!Incr) {
        if (Append(Format, Data, Items) == Failed) {
            return Failed;
        }
        return m_State = Done;
    }
    // Xlib hands format-32 items over as longs.
    if (Format != 32 || Items != 1 || Data == nullptr) {
        return m_State = Failed;
    }
    const unsigned long Announced = *static_cast<const unsigned long *>(Data);
    if (Announced > m_Limit) {
        return m_State = Failed;
    }
    m_Incr = true;
    try {
        m_Bytes.reserve(std::min<size_t>(Announced, MaxReserve));
    } catch (const std::bad_alloc &) {
        return m_State = Failed;
    }
    return m_State = Waiting;
}

Transfer::State Transfer::Chunk(int Format, const void *Data, unsigned long Items) {
    if (!m_Incr || m_State != Waiting) {
        return m_State = Failed;
    }
    if (Items == 0) {
        return m_State = Done;
    }
    return Append(Format, Data, Items);
}

Transfer::State Transfer::Append(int Format, const void *Data, unsigned long Items) {
    if (Items == 0) {
        return m_State;
    }
    if (Format != 8 || Data == nullptr || Items > m_Limit - m_Bytes.size()) {
        m_Bytes.clear();
        return m_State = Failed;
    }
    const unsigned char *p = static_cast<const unsigned char *>(Data);
    try {
        m_Bytes.insert(m_Bytes.end(), p, p + Items);
    } catch (const std::bad_alloc &) {
        m_Bytes.clear();
        return m_State = Failed;
    }
    return m_State;
}

} // namespace x11
