// comms::cData: the file stream mesh codecs and Ptex files read and write through.
//
// Bound to one file at a time, either for reading (a buffered file read stream) or for writing
// (a buffered file write stream that writes beside its target and replaces it only when every
// write succeeded). Values are the raw little-endian bytes. Reads without a read stream give
// 0, writes without a write stream do nothing. File streams cannot move backwards: SetPos has
// no effect on them and SeekCur moves a read only forward. Belongs to one caller.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

class FILE_ReadBinStream;
class FILE_WriteBinStream;

namespace comms {

class cData {
public:
    cData() = default;
    ~cData();
    cData(const cData &) = delete;
    cData &operator=(const cData &) = delete;

    // Closes any open stream, then opens Path for writing (created or emptied) or for reading.
    // A null path leaves FilePn empty and opens nothing.
    void SetFilePn(const char *Path, bool Write);
    // Closes both streams; the write stream writes out its buffer and replaces its target.
    // False when a write stream was open and its file could not be stored.
    bool Clear();
    // Closes both streams, dropping what was written: the target file stays as it was.
    void Abandon();
    // Ties a file already written completely at Temp (beside Target) to this write stream:
    // it replaces Target only when Clear stores this stream's own file, and is deleted
    // otherwise, so that files which refer to each other change together.
    void CommitWith(const char *Temp, const char *Target);

    // The file size when reading, the bytes written so far when writing, else 0.
    int Size();
    bool IsEof();
    int GetPos();
    int SetPos(int Pos);
    int SeekCur(int Delta);

    // Reads up to n bytes into Buffer (which must hold n bytes); the count read when the end
    // was reached, otherwise n.
    int Read(void *Buffer, int n);
    void Write(const void *Buffer, int n);

    float ReadFloat();
    double ReadDouble();
    // True when all 4 (8) bytes were read.
    bool ReadFloat(float *Value);
    bool ReadDouble(double *Value);
    void WriteFloat(float Value);
    void WriteDouble(double Value);

    // Bytes not read count as 0.
    unsigned int ReadDword();
    int ReadInt();
    unsigned short ReadWord();
    short ReadShort();
    unsigned char ReadByte();
    // Store the value as above; always true.
    bool ReadDword(unsigned int *Value);
    bool ReadInt(int *Value);
    bool ReadWord(unsigned short *Value);
    bool ReadShort(short *Value);
    bool ReadByte(unsigned char *Value);
    void WriteDword(unsigned int Value);
    void WriteInt(int Value);
    void WriteWord(unsigned short Value);
    void WriteShort(short Value);
    void WriteByte(unsigned char Value);
    // The text's bytes without its terminator; null writes nothing.
    void WriteString(const char *Text);
    // One token: delimiters (and zero bytes) before it are skipped, the one after it is
    // consumed. Ends after Max bytes read when Max > 0. False when nothing was read.
    bool ReadString(cStr *Out, const char *Delimiters, int Max);

    cStr FilePn;
    FILE_ReadBinStream *ReadStream = nullptr;
    FILE_WriteBinStream *WriteStream = nullptr;

private:
    // Bytes delivered, at most n; 0 without a read stream.
    int ReadRaw(void *Buffer, int n);
    // Renames (Stored) or deletes the files tied by CommitWith; false when a rename failed.
    bool SettleTied(bool Stored);

    cList<cStr> m_TiedTemps, m_TiedTargets;
};

} // namespace comms
