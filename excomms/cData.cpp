/*
 * Moves raw values between memory and one open file, and decides when written files take effect.
 * SetFilePn opens a read or a write stream, and the typed reads and writes pass through ReadRaw
 * and Write to it. Clear ends the work: it finishes the write stream, learns whether the file was
 * stored, and then renames or deletes the files tied to it. Abandon takes the same way out but
 * discards the output first. Ties belong to the currently open write stream, so they are made
 * after SetFilePn and before Clear.
 */
#include "excomms/cData.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/core/BinStream.h"

namespace comms {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "values are the host's raw bytes");

// Destruction also stores a file still open for writing, and its result is lost. Call Clear to
// learn the outcome, or Abandon to drop the output.
cData::~cData() { Clear(); }

void cData::SetFilePn(const char *Path, bool Write) {
    // Finishes the previous file first, including its tied files, so no tie carries over to the
    // new path.
    Clear();
    FilePn = Path != nullptr ? Path : "";
    if (Path == nullptr) {
        return;
    }
    if (Write) {
        WriteStream = new FILE_WriteBinStream(Path, false);
    } else {
        ReadStream = new FILE_ReadBinStream(Path);
    }
}

bool cData::Clear() {
    bool Stored = true;
    const bool Writing = WriteStream != nullptr;
    if (Writing) {
        WriteStream->Clear();
        // The result has to be asked for after the stream has finished and before it is deleted.
        Stored = WriteStream->Committed();
        delete WriteStream;
        WriteStream = nullptr;
    }
    delete ReadStream;
    ReadStream = nullptr;
    // SettleTied stands on the left so that it runs even after a failed store; the other way
    // round, && would skip it and leave the temporary files behind.
    return SettleTied(Writing && Stored) && Stored;
}

void cData::CommitWith(const char *Temp, const char *Target) {
    if (Temp == nullptr || Target == nullptr) {
        return;
    }
    // Without a write stream nothing will ever be stored for Temp to follow, so it is deleted at
    // once.
    if (WriteStream == nullptr) {
        ::unlink(Temp);
        return;
    }
    m_TiedTemps.Add(cStr(Temp));
    m_TiedTargets.Add(cStr(Target));
}

bool cData::SettleTied(bool Stored) {
    bool Ok = true;
    for (int i = 0; i < m_TiedTemps.Count(); i++) {
        if (Stored && ::rename(m_TiedTemps[i].ToCharPtr(), m_TiedTargets[i].ToCharPtr()) == 0) {
            continue;
        }
        // Reached with Stored set only when the rename failed, which makes the result false.
        // Without Stored the deletion is the intended outcome and the result stays true.
        Ok = !Stored && Ok;
        ::unlink(m_TiedTemps[i].ToCharPtr());
    }
    m_TiedTemps.Clear();
    m_TiedTargets.Clear();
    return Ok;
}

void cData::Abandon() {
    if (WriteStream != nullptr) {
        // Has to come before Clear, which would otherwise store the file.
        WriteStream->Abandon();
    }
    Clear();
}

int cData::Size() {
    if (ReadStream != nullptr) {
        return int(ReadStream->Size());
    }
    if (WriteStream != nullptr) {
        return int(WriteStream->Size());
    }
    return 0;
}

bool cData::IsEof() {
    // Counts as the end without a read stream, so loops that read until the end also stop while
    // writing.
    if (ReadStream == nullptr) {
        return true;
    }
    return ReadStream->GetReadPos() >= ReadStream->Size();
}

int cData::GetPos() {
    if (ReadStream != nullptr) {
        return int(ReadStream->GetReadPos());
    }
    if (WriteStream != nullptr) {
        return int(WriteStream->GetWritePos());
    }
    return 0;
}

int cData::SetPos(int Pos) {
    if (ReadStream != nullptr) {
        ReadStream->SetReadPos(unsigned(Pos));
    }
    if (WriteStream != nullptr) {
        WriteStream->SetWritePos(unsigned(Pos));
    }
    // This is the requested position, not necessarily the reached one; GetPos tells where the
    // stream stands.
    return Pos;
}

int cData::SeekCur(int Delta) {
    if (ReadStream != nullptr) {
        // Computed before moving, so the result can differ from GetPos when the stream does not
        // follow.
        const int Target = int(ReadStream->GetReadPos()) + Delta;
        if (Delta > 0) {
            ReadStream->Skip(unsigned(Delta));
        } else {
            ReadStream->SetReadPos(unsigned(Target));
        }
        return Target;
    }
    if (WriteStream != nullptr) {
        const int Target = int(WriteStream->GetWritePos()) + Delta;
        WriteStream->SetWritePos(unsigned(Target));
        return Target;
    }
    return 0;
}

int cData::ReadRaw(void *Buffer, int n) {
    if (ReadStream == nullptr || n <= 0) {
        return 0;
    }
    return int(ReadStream->Read(Buffer, unsigned(n)));
}

int cData::Read(void *Buffer, int n) {
    if (ReadStream == nullptr || n <= 0) {
        return 0;
    }
    const int Got = ReadRaw(Buffer, n);
    // With 10 bytes left, asking for 16 gives 10. Asking for exactly 10 also lands on the end and
    // gives 10.
    return IsEof() ? Got : n;
}

void cData::Write(const void *Buffer, int n) {
    if (WriteStream != nullptr && n > 0) {
        WriteStream->Write(Buffer, unsigned(n));
    }
}

float cData::ReadFloat() {
    float v = 0.0f;
    ReadFloat(&v);
    return v;
}

double cData::ReadDouble() {
    double v = 0.0;
    ReadDouble(&v);
    return v;
}

bool cData::ReadFloat(float *Value) {
    // Zeroed first, so a value cut off by the end is still stored, with zeros for its missing
    // bytes, and only the result shows that it is incomplete.
    unsigned char b[4] = {};
    const bool All = ReadRaw(b, 4) == 4;
    std::memcpy(Value, b, 4);
    return All;
}

bool cData::ReadDouble(double *Value) {
    unsigned char b[8] = {};
    const bool All = ReadRaw(b, 8) == 8;
    std::memcpy(Value, b, 8);
    return All;
}

void cData::WriteFloat(float Value) { Write(&Value, 4); }
void cData::WriteDouble(double Value) { Write(&Value, 8); }

unsigned int cData::ReadDword() {
    // Starts at 0 so that missing high bytes read as zero: 34 12 followed by the end gives 0x1234.
    unsigned int v = 0;
    ReadRaw(&v, 4);
    return v;
}

int cData::ReadInt() { return int(ReadDword()); }

unsigned short cData::ReadWord() {
    unsigned short v = 0;
    ReadRaw(&v, 2);
    return v;
}

short cData::ReadShort() { return short(ReadWord()); }

unsigned char cData::ReadByte() {
    unsigned char v = 0;
    ReadRaw(&v, 1);
    return v;
}

bool cData::ReadDword(unsigned int *Value) {
    *Value = ReadDword();
    return true;
}

bool cData::ReadInt(int *Value) {
    *Value = ReadInt();
    return true;
}

bool cData::ReadWord(unsigned short *Value) {
    *Value = ReadWord();
    return true;
}

bool cData::ReadShort(short *Value) {
    *Value = ReadShort();
    return true;
}

bool cData::ReadByte(unsigned char *Value) {
    *Value = ReadByte();
    return true;
}

void cData::WriteDword(unsigned int Value) { Write(&Value, 4); }
void cData::WriteInt(int Value) { Write(&Value, 4); }
void cData::WriteWord(unsigned short Value) { Write(&Value, 2); }
void cData::WriteShort(short Value) { Write(&Value, 2); }
void cData::WriteByte(unsigned char Value) { Write(&Value, 1); }

void cData::WriteString(const char *Text) {
    if (Text != nullptr) {
        Write(Text, int(std::strlen(Text)));
    }
}

// With "," as delimiter, ",,ab,c" gives "ab" and then "c".
bool cData::ReadString(cStr *Out, const char *Delimiters, int Max) {
    *Out = "";
    int Count = 0;
    for (;;) {
        unsigned char c = 0;
        if (ReadRaw(&c, 1) != 1) {
            // A last token that ends with the file instead of a delimiter still counts.
            return !Out->IsEmpty();
        }
        Count++;
        const bool Delimiter = c == 0 || (Delimiters != nullptr && std::strchr(Delimiters, c) != nullptr);
        if (Delimiter) {
            if (!Out->IsEmpty()) {
                return true;
            }
        } else {
            const char Text[2] = {char(c), 0};
            Out->Append(Text);
        }
        // Max counts skipped delimiters too, so the limit can be reached with Out still empty, and
        // the result is true even then.
        if (Max > 0 && Count >= Max) {
            return true;
        }
    }
}

} // namespace comms
