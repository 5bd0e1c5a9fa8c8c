/*
 * Implements a byte buffer whose reads and writes share one cursor, m_Position. Reads copy from
 * the cursor and move it on, while writes insert there and push the later bytes back. The read
 * methods compare the cursor with the current count on each call, because GetData lets callers
 * change the list without moving the cursor.
 */
#include "comms/core/cFile.h"

#include <cstring>

namespace comms {

void cFile::Set(void *Data, int Size, const char *Name) {
    // The list has no way to adopt a foreign block, so the bytes are copied once.
    Copy(Data, Size, Name);
    delete[] static_cast<unsigned char *>(Data);
}

void cFile::Copy(const void *Data, int Size, const char *Name) {
    m_Data.Clear();
    if (Data != nullptr && Size > 0) {
        m_Data.AddRange(static_cast<const unsigned char *>(Data), Size);
    }
    m_Position = 0;
    m_Name = Name;
}

void cFile::Clear() {
    m_Data.Clear();
    m_Position = 0;
    m_Name = "";
}

void cFile::SetPosition(int Position) const {
    m_Position = Position < 0 ? 0 : (Position > m_Data.Count() ? m_Data.Count() : Position);
}

int cFile::ReadBytes(void *Target, int Count) const {
    const int Left = m_Data.Count() - m_Position;
    if (Left <= 0) {
        return -1;
    }
    // With 10 bytes left, a Count of 4 gives 4, 20 gives 10 and -3 gives 0; -1 is kept for the end
    // of the data.
    const int n = Count < Left ? (Count > 0 ? Count : 0) : Left;
    if (n > 0) {
        std::memcpy(Target, m_Data.ToPtr() + m_Position, static_cast<size_t>(n));
    }
    m_Position += n;
    return n;
}

void cFile::WriteBytes(const void *Data, int Count) {
    if (Data == nullptr || Count <= 0) {
        return;
    }
    const int Before = m_Data.Count();
    m_Data.InsertRange(m_Position, static_cast<const unsigned char *>(Data), Count);
    // Advances by what the list really grew, not by Count.
    m_Position += m_Data.Count() - Before;
}

void cFile::WriteString(const char *Text) {
    if (Text != nullptr) {
        WriteBytes(Text, static_cast<int>(std::strlen(Text)));
    }
}

bool cFile::ReadString(cStr *Target, const char *Delimiters) const {
    Target->SetLength(0, 0);
    const int Size = m_Data.Count();
    if (m_Position >= Size) {
        return false;
    }
    const unsigned char *Bytes = m_Data.ToPtr();
    auto IsDelimiter = [Delimiters](unsigned char c) {
        // strchr also matches the terminator of the set, so zero bytes are ruled out first and
        // count as ordinary text.
        return Delimiters != nullptr && c != 0 && std::strchr(Delimiters, c) != nullptr;
    };
    while (m_Position < Size && IsDelimiter(Bytes[m_Position])) {
        m_Position++;
    }
    const int Start = m_Position;
    while (m_Position < Size && !IsDelimiter(Bytes[m_Position])) {
        m_Position++;
    }
    Target->Append(reinterpret_cast<const char *>(Bytes), Start, m_Position - Start);
    // Steps over one delimiter only; the next call skips the rest. "a, b" with the set ", " gives
    // "a", then "b", then false. Data holding only delimiters gives true with an empty Target.
    if (m_Position < Size) {
        m_Position++;
    }
    return true;
}

} // namespace comms
