// The binary form of reflected objects: a count byte, then for each member that differs from a
// freshly reset object its registration position (1 byte) and its value.
#include "app/reflection/BaseClass.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/MemberTypes.h"

#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"

#include <cstring>

// Stores an object as the difference from a default one and restores it by applying that
// difference to a reset object. SaveBin encodes each member twice, from the object and from a
// default instance, and keeps the bytes only when the two differ. LoadBin reads position and value
// pairs in stream order and recurses for object members. Values have a fixed width, and texts are
// either inline or references into a shared table. Data that does not fit the format sets
// BinWriteFailed, which this code only ever sets, and marks the stream as refused.
bool BaseClass::BinWriteFailed = false;

namespace {
// Per thread: loads on other threads must neither use up nor free this one's depth.
thread_local int g_LoadDepth = 0;

// Holds one level of nesting for its lifetime, so each early return in LoadBin gives the level
// back.
struct DepthGuard {
    DepthGuard() { g_LoadDepth++; }
    ~DepthGuard() { g_LoadDepth--; }
};

// Writes member m of Object (its value, or its own form for an object member).
void SaveMember(BaseClass *Class, OneClassMemberStorage *m, int Position, BaseClass *Object, BinStream *Out,
                Enumerator *Strings, Enumerator *Skip) {
    // RawIndex makes the call take a position in the class storage's member list, the same number
    // that is written to the stream.
    void *d = Class->GetElementPtr(Position + BaseClass::RawIndex, Object);
    if (d == nullptr) {
        return;
    }
    // For an object member the object itself does the saving, so a derived class uses its own
    // override. Plain data has no methods, so its member descriptor saves it.
    if (m->Member->CheckDirectCasting()) {
        static_cast<BaseClass *>(d)->SaveBin(d, m->Extra, Out, Strings, Skip);
    } else {
        m->Member->SaveBin(d, m->Extra, Out, Strings, Skip);
    }
}
} // namespace

// ---- value types

void SaveValueBin(const void *Data, int Width, BinStream *Out) {
    // Null data is written as Width zero bytes, which keeps the field's size fixed for the reader.
    // Width must not exceed 8.
    unsigned char Bytes[8] = {};
    if (Data != nullptr) {
        std::memcpy(Bytes, Data, size_t(Width));
    }
    Out->Write(Bytes, unsigned(Width));
}

bool LoadValueBin(void *Data, int Width, BinStream *In) {
    unsigned char Bytes[8] = {};
    // Reading goes through a local buffer, so a short read leaves Data untouched, and a null Data
    // still consumes the field.
    if (In->Read(Bytes, unsigned(Width)) != unsigned(Width)) {
        return false;
    }
    if (Data != nullptr) {
        std::memcpy(Data, Bytes, size_t(Width));
    }
    return true;
}

void _BYTE::SaveBin(void *Data, void *, BinStream *Out, Enumerator *, Enumerator *) {
    // The value takes four bytes in the stream: the byte itself, then three zeros. LoadBin must
    // consume all four although it uses only the first.
    unsigned char Bytes[4] = {Data != nullptr ? *static_cast<unsigned char *>(Data) : uint8_t(0), 0, 0, 0};
    Out->Write(Bytes, 4);
}

bool _BYTE::LoadBin(void *Data, void *, BinStream *In, Enumerator *) {
    unsigned char Bytes[4];
    if (In->Read(Bytes, 4) != 4) {
        return false;
    }
    if (Data != nullptr) {
        *static_cast<unsigned char *>(Data) = Bytes[0];
    }
    return true;
}

// ---- strings

void _str::WriteBinString(const char *Text, int Length, BinStream *Out, Enumerator *Strings) {
    if (Text == nullptr) {
        Text = "";
        Length = 0;
    }
    if (Strings != nullptr) {
        const int Position = Strings->FindStr(Text);
        // Position 0xFFFF is not used as a reference because ReadBinString takes it to mean an
        // empty text. Such a text is written inline instead.
        if (Position >= 0 && Position < 0xFFFF) {
            Out->WriteBYTE(255);
            Out->WriteWORD(uint16_t(Position));
            return;
        }
    }
    // The length field has 16 bits. A longer text goes on as length 0, so a valid empty text is
    // still written and the reader stays in step.
    if (Length > 0xFFFF) {
        comms::CoreError("A text of %d bytes is longer than a binary file can hold; stored empty", Length);
        BaseClass::BinWriteFailed = true;
        Out->MarkRefused();
        Length = 0;
    }
    // First bytes 0 to 253 are the length itself, 254 announces a 2-byte length and 255 a table
    // position. A text of 253 bytes thus has a 1-byte prefix, one of 254 bytes a 3-byte prefix.
    if (Length <= 253) {
        Out->WriteBYTE(uint8_t(Length));
    } else {
        Out->WriteBYTE(254);
        Out->WriteWORD(uint16_t(Length));
    }
    Out->Write(Text, unsigned(Length));
}

bool _str::ReadBinString(DString &Text, BinStream *In, Enumerator *Strings) {
    Text.Free();
    unsigned char First;
    if (In->Read(&First, 1) != 1) {
        return false;
    }
    unsigned char Word[2];
    unsigned int Length = First;
    if (First >= 254) {
        if (In->Read(Word, 2) != 2) {
            return false;
        }
        // Low byte first: 0x2C, 0x01 gives 44 + 256 = 300. For first byte 255 this number is a
        // table position, not a length.
        Length = unsigned(Word[0]) | unsigned(Word[1]) << 8;
    }
    if (First == 255) {
        // Without a table a reference yields an empty text but still counts as success, since its
        // bytes were consumed.
        if (Strings != nullptr && Length != 0xFFFF) {
            Text.Assign(Strings->GetStr(int(Length)));
        }
        return true;
    }
    if (Length == 0) {
        return true;
    }
    // Compares the claimed length with what the stream still holds before allocating. A negative
    // BytesLeft skips the comparison. The extra byte is for the terminator.
    const int64_t Left = In->BytesLeft();
    if ((Left >= 0 && Left < int64_t(Length)) || !Text.Allocate(int(Length) + 1)) {
        return false;
    }
    const unsigned int Got = In->Read(Text.str, Length);
    Text.str[Got] = 0;
    Text.L = int(Got);
    if (Got != Length) {
        Text.Free();
        return false;
    }
    return true;
}

void _str::SaveBin(void *Data, void *, BinStream *Out, Enumerator *Strings, Enumerator *) {
    // Data points at the BaseClass part, so the cast goes through BaseClass to reach the right
    // address within _str. LoadBin does the same.
    const _str *s = Data != nullptr ? static_cast<_str *>(static_cast<BaseClass *>(Data)) : nullptr;
    WriteBinString(s != nullptr ? s->cpchar() : "", s != nullptr ? s->Length() : 0, Out, Strings);
}

bool _str::LoadBin(void *Data, void *, BinStream *In, Enumerator *Strings) {
    // With no destination the text is read into a scratch string, so that the stream still moves
    // past it.
    DString Scratch;
    DString &Text = Data != nullptr ? *static_cast<_str *>(static_cast<BaseClass *>(Data)) : Scratch;
    return ReadBinString(Text, In, Strings);
}

// ---- objects

void BaseClass::SaveBin(void *Data, void *, BinStream *Out, Enumerator *Strings, Enumerator *Skip) {
    if (!CheckDirectCasting() || Data == nullptr || Out == nullptr) {
        return;
    }
    BaseClass *Obj = static_cast<BaseClass *>(Data);
    OneClassStorage *s = Obj->GetClassStorage();
    Obj->RegisterMembers();
    CurrentContext = Obj;
    // Members that share no bit with the object's mask are left out, as are those named in Skip.
    const unsigned int Mask = Obj->GetClassMask();
    if (s == nullptr || s->Members.Count() == 0) {
        Out->WriteBYTE(0);
        return;
    }
    BaseClass *Default = Obj->new_element();
    if (Default == nullptr) {
        Out->WriteBYTE(0);
        return;
    }
    Default->reset_class(Default);
    MemoryBinStream A, B;
    int Count = 0;
    bool Refused = false;
    for (int k = 0; k < s->Members.Count(); k++) {
        OneClassMemberStorage *m = s->Members[k];
        if (m == nullptr || m->Member == nullptr || (m->Mask & Mask) == 0 ||
            (Skip != nullptr && Skip->Get(m->Name) != EnumNotFound)) {
            continue;
        }
        // B collects the kept members and A holds one default member at a time. Start marks where
        // this member begins, so that it can be compared and taken back. With Start 10 and a
        // 4-byte value, B ends at 15 and Length is 5; if A holds the same 5 bytes, B goes back to
        // 10.
        const unsigned int Start = B.GetWritePos();
        B.WriteBYTE(uint8_t(k));
        SaveMember(Obj, m, k, Obj, &B, Strings, Skip);
        A.SetWritePos(0);
        A.WriteBYTE(uint8_t(k));
        SaveMember(Default, m, k, Default, &A, Strings, Skip);
        // Saving a nested object changes CurrentContext, so it is set back before the next member.
        CurrentContext = Obj;
        const unsigned int Length = B.GetWritePos() - Start;
        if (Length == A.GetWritePos() && std::memcmp(B.GetData() + Start, A.GetData(), Length) == 0) {
            B.SetWritePos(Start);
            continue;
        }
        // The position is stored in one byte, so 256 would read back as member 0. The test comes
        // after the comparison because an unchanged member is not stored and does no harm.
        if (k > 255) {
            comms::CoreError("Member \"%s\" of class \"%s\" lies past position 255 and cannot be stored", m->Name,
                             Obj->GetClassName());
            Refused = true;
        }
        Count++;
    }
    delete Default;
    // Possible even when each position fits: positions 0 to 255 all changed make 256, which would
    // be stored as count 0.
    if (Count > 255) {
        comms::CoreError("Class \"%s\" has %d changed members, more than a binary file can hold", Obj->GetClassName(),
                         Count);
        Refused = true;
    }
    // Nested saves mark B rather than Out, so their refusal has to be passed on.
    if (B.Refused()) {
        Out->MarkRefused();
    }
    if (Refused) {
        // Stored as a default object: readers stay in step with the stream.
        BinWriteFailed = true;
        Out->MarkRefused();
        Out->WriteBYTE(0);
        return;
    }
    Out->WriteBYTE(uint8_t(Count));
    Out->Write(B.GetData(), B.GetWritePos());
}

bool BaseClass::LoadBin(void *Data, void *, BinStream *In, Enumerator *Strings) {
    if (!CheckDirectCasting() || Data == nullptr || In == nullptr) {
        return false;
    }
    // Nesting is driven by the data, so the depth is limited to bound the recursion. The guard is
    // created after this test, and a rejected call leaves the count unchanged.
    if (g_LoadDepth >= MaxBinDepth) {
        comms::CoreError("Binary object data nested deeper than %d levels", MaxBinDepth);
        return false;
    }
    DepthGuard Guard;
    BaseClass *Obj = static_cast<BaseClass *>(Data);
    OneClassStorage *s = Obj->GetClassStorage();
    Obj->RegisterMembers();
    CurrentContext = Obj;
    // Members missing from the stream mean default values, so the object must be reset first. A
    // load that fails later leaves it reset or partly filled.
    Obj->reset_class(Obj);
    unsigned char Count;
    if (s == nullptr || In->Read(&Count, 1) != 1) {
        return false;
    }
    for (int i = 0; i < Count; i++) {
        unsigned char k;
        if (In->Read(&k, 1) != 1) {
            return false;
        }
        OneClassMemberStorage *m = k < s->Members.Count() ? s->Members[k] : nullptr;
        // The format holds no value lengths, so an unknown member cannot be skipped and the load
        // has to stop.
        if (m == nullptr || m->Member == nullptr) {
            comms::CoreError("Binary data of class \"%s\" names member %d, which it does not have", Obj->GetClassName(),
                             int(k));
            return false;
        }
        void *d = Obj->GetElementPtr(k + RawIndex, Obj);
        if (d == nullptr) {
            return false;
        }
        // Must choose the same way as SaveMember, or the bytes would be read in another form than
        // they were written.
        const bool Ok = m->Member->CheckDirectCasting()
                            ? static_cast<BaseClass *>(d)->LoadBin(d, m->Extra, In, Strings)
                            : m->Member->LoadBin(d, m->Extra, In, Strings);
        if (!Ok) {
            return false;
        }
        // The setter runs once the value is in place. An IntSetter takes precedence and requires
        // the member to be readable as an int.
        if (m->IntSetter != nullptr) {
            m->IntSetter(Obj, *static_cast<int *>(d));
        } else if (m->PtrSetter != nullptr) {
            m->PtrSetter(Obj, d);
        }
        CurrentContext = Obj;
    }
    return true;
}
