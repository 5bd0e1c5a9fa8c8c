// BaseClass: root of every reflected application object, and the class registry CGARB.
//
// A class describes its data members once, in RegisterMembers, by name, member type, location
// and flags; generic code walks those descriptions by index without knowing the class. Member
// types are BaseClass classes too: a member points to the prototype of its type, whose virtual
// operations read, write, copy and reset the member's bytes; a member whose type answers true
// to CheckDirectCasting is an embedded object and is asked directly.
//
// The virtual interface has a fixed order of 74 entries (two destructor entries first). The
// text form (BaseClassText.cpp, xmlQuote.h), the binary form (BaseClassBin.cpp), copying
// (BaseClassCopy.cpp) and element access with class masks and the property-panel view
// (ElementAccess.cpp) are built on it.
//
// Elements: the element index of a member is its rank among the members visible under
// GetClassMask() (a member is visible when its mask shares a bit with the class mask); an index
// of RawIndex or more addresses registration position Index - RawIndex whatever the mask.
//
// A reflected class has BaseClass as its first base, so that a member object's address is
// the address of its BaseClass part.
// Registry records and the class prototypes they hold live for the whole process, so a
// registered prototype is never a dangling pointer. Registration and the registration modes
// are used from one thread at a time.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/DString.h"
#include "app/reflection/NameIndex.h"

#include <cstdint>
#include <type_traits>
#include <typeinfo>

class BinStream;
class BaseWidget;
class Enumerator;
class ErrorPager;
class xmlQuote;
struct ClassExpParams;
struct CopyContext;
struct iRct;
class _str;
class OneClassStorage;
class OneClassMemberStorage;
class OneClassMemberInfo;

// Ids of named objects met while copying, and the number the copies' names get.
struct CopyContext {
    DynArray<int> ids;
    int copy_number = 0;
};

// The classes an array may be extended with, for an "add" list: names (not owned), display
// texts (not owned) and, per name, the position of its display text (-1 for none).
struct ClassExpParams {
    DynArray<char *> names;
    DynArray<char *> texts;
    DynArray<int> text_positions;
};

class BaseClass {
public:
    BaseClass() = default;
    BaseClass(const BaseClass &) = default;
    BaseClass &operator=(const BaseClass &) = default;

    virtual ~BaseClass();
    virtual void reset_class(void *Data);
    virtual bool Save(xmlQuote &Node, void *Data, void *Extra = nullptr);
    virtual bool Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra = nullptr);
    virtual const char *GetClassName();
    virtual void RegisterMembers();
    virtual int GetAmountOfElements();
    virtual const char *GetElementID(int Index);
    virtual const char *GetElementView(int Index, const char *LocalName);
    virtual const char *GetThisElementView(const char *LocalName);
    virtual BaseClass *GetElementClass(int Index);
    virtual void *GetElementPtr(int Index, void *Data);
    virtual void *GetElementExtraPtr(int Index);
    virtual bool DelElement(int Index);
    virtual void LoadPostProcess(void *Data, void *Extra);
    virtual bool CheckDirectCasting();
    virtual int ExpandWith(const char *ClassName, void *Data);
    virtual int GetExpansionRules();
    virtual const char *GetExpansionBaseClass();
    virtual bool ForceProperty();
    virtual bool ForceSimplification();
    virtual bool MoveElement(int Index, char Step);
    virtual bool AskParentForUsingExpansionClass(char *MemberName, char *ClassName);
    virtual bool FullCopy(void *SrcData, void *SrcExtra, BaseClass *Dest, void *DestData, void *DestExtra,
                          CopyContext *Context);
    virtual void SaveBin(void *Data, void *Extra, BinStream *Out, Enumerator *Strings, Enumerator *Skip);
    virtual bool LoadBin(void *Data, void *Extra, BinStream *In, Enumerator *Strings);
    virtual bool ReadFromFile(const char *Name);
    virtual bool SafeReadFromFile(const char *Name);
    virtual bool WriteToFile(const char *Name);
    virtual bool Copy(BaseClass *Dest, bool Keep);
    virtual const char *GetSource();
    virtual int GetAmountOfEditableElements(void *Data, unsigned int Mask);
    virtual int GetIndexOfEditableElement(int Index, void *Data, unsigned int Mask);
    virtual BaseClass *GetEditableElementClass(int Index, void *Data, unsigned int Mask);
    virtual void *GetEditableElementData(int Index, void *Data, unsigned int Mask);
    virtual void *GetEditableElementExtra(int Index, void *Data, unsigned int Mask);
    virtual bool GetEditableElementExpansionList(ClassExpParams &Params, int Index, void *Data, unsigned int Mask,
                                                 BaseClass *Parent, const char *MemberName);
    virtual bool CheckIfElementIsNode(int Index, void *Data);
    virtual bool CheckIfEditableElementIsNode(int Index, void *Data, unsigned int Mask);
    virtual const char *GetEditableElementName(int Index, void *Data, unsigned int Mask);
    virtual const char *GetEditableElementView(int Index, void *Data, const char *LocalName, unsigned int Mask);
    virtual bool GetElementMessageAndHintInEditor(DString &Message, DString &Hint, BaseClass *Parent, char *MemberName);
    virtual void EvaluateFunction();
    virtual bool CheckIfFunction();
    virtual void call(void *Object, void *Argument);
    virtual int GetSectionStatus();
    virtual void SetSectionStatus(int Status);
    virtual bool CheckIfElementReadOnly(int Index, void *Data, unsigned int Mask);
    virtual bool CheckIfElementInvisible(int Index, void *Data, unsigned int Mask);
    virtual unsigned int GetClassMask();
    virtual int GetRealMaskedPosition(int Index);
    virtual _str *GetObjectNamePointer();
    virtual bool CheckIfObjectIsGlobal();
    virtual int GetObjectGlobalID();
    virtual void SetObjectGlobalID(unsigned int ID);
    virtual BaseClass *GetParent();
    virtual void SetParent(BaseClass *Parent);
    virtual void SimplySetParent(BaseClass *Parent);
    virtual bool CheckCompartabilityWith(const char *TypeName, int Size);
    virtual bool ShouldSaveInShortForm();
    virtual bool GetClassPresentationMask(_str &Mask, void *Data, void *Extra, const char *Options,
                                          unsigned int ClassMask);
    virtual void ProcessInEditor(BaseClass *Parent);
    virtual bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName);
    virtual void SetEnumName(const char *Name);
    virtual int GetElementLevel(const char *MemberName);
    virtual void OnCreateControl(const char *MemberName, BaseWidget *Control);
    virtual bool CanBeDragged(const char *MemberName);
    virtual bool CanAcceptDrag(const char *MemberName);
    virtual bool OnStartDrag(const char *MemberName);
    virtual bool OnEndDrag(const char *MemberName);
    virtual bool OnAcceptDrag(BaseClass *Dragged, const char *From, const char *To, const iRct &Rect);
    virtual BaseClass *new_element();
    virtual OneClassStorage *GetClassStorage();

    // The topmost ancestor: null without a parent; stops at an object that is its own parent.
    BaseClass *GetRoot();

    // ---- element access (element indexes as above; Data is the object the class walks)
    static constexpr int RawIndex = 16777216;
    // The member record of an element; null when the class has no such member.
    OneClassMemberStorage *GetElementCMS(int Index);
    // The member record of the element named Name; null when absent.
    OneClassMemberStorage *GetElementStorage(const char *Name);
    // The host class of the member at a registration position / of the element named Name.
    const char *GetElementHostClass(int Position);
    const char *GetElementHostClass(const char *Name);
    bool HasParentClass(const char *HostClass);
    // The class that handles element Index of Data: the member object itself for an object
    // member, else the member type.
    BaseClass *GetElementClassFor(int Index, void *Data);
    // Offers Name to ExpandWith first (arrays grow this way), then compares it with the element
    // names. True with the element's class, data and extra (the extra only on a name match).
    bool GetElementByName(const char *Name, BaseClass **Class, void **Data, void **Extra, void *Object);
    bool FindElementByName(const char *Name, BaseClass **Class, void **Data, void **Extra, void *Object);
    // The element index of Name, -1 when absent (no ExpandWith).
    int FindElementIndex(const char *Name);
    OneClassMemberInfo GetElementInfo(const char *Name, void *Data);
    OneClassMemberInfo GetElementInfo(int Index, void *Data);
    // Tells a property member of this object the value at Value; plain members are left alone.
    bool LoadMemberDirect(void *Value, void *Unused, int Index);
    // Loads element Index of Data from Node, then tells a property its value.
    bool LoadMember(xmlQuote &Node, void *Data, int Index, ErrorPager *Errors, void *Extra);
    // A member's text form ("" when absent), as an int (Default when unreadable), as a float
    // (Default when empty).
    const char *GetStringField(const char *Name);
    int GetIntField(const char *Name, int Default);
    float GetFloatField(const char *Name, float Default);
    // Text lookup for editor messages and hints; identity and false unless another layer
    // installs its own.
    static const char *(*GetTextByID)(char *ID);
    static bool (*GetHintDebugMode)();
    // Puts GetTextByID and GetHintDebugMode back to their defaults.
    static void ResetAll();

    // ---- text form
    // Removes the leaf sub-elements of Node whose text equals a new object's (short form).
    void DeleteDefaultSubFields(xmlQuote &Node, void *Data, void *Extra);
    // The file being written or read by WriteToFile/ReadFromFile; null otherwise.
    static const char *CurrentSaveFile;
    // True while WriteToFile writes a short form.
    static bool SaveInShortForm;

    // ---- binary form
    // Set when SaveBin refused to write something the form cannot hold (a string longer than
    // 65,535 bytes, more than 255 members, a registration position above 255): the string was
    // stored empty or the object as default, with a log line. Callers clear it and check it.
    static bool BinWriteFailed;
    // Nested objects deeper than this make LoadBin fail.
    static constexpr int MaxBinDepth = 256;

    // Registers a member of this object. Address is the member's data (a static member keeps
    // it as is, others as an offset from this object). Consumes the registration modes.
    void RegisterOneMember(BaseClass *Type, void *Address, const char *Name, void *Extra, const char *HostClass,
                           bool Automatic, unsigned int Mask);
    // Members reached through an accessor pair instead of storage of their own.
    void RegisterOneMemberProperty(BaseClass *Type, void *(*Getter)(void *), void (*Setter)(void *, void *),
                                   const char *Name, void *Extra, const char *HostClass, unsigned int Mask);
    void RegisterOneMemberIntProperty(BaseClass *Type, int (*Getter)(void *), void (*Setter)(void *, int),
                                      const char *Name, void *Extra, const char *HostClass, unsigned int Mask);

    // One-shot modes for the next registered member.
    static bool ReadOnlyMode;
    static bool InvisibleMode;
    static bool StaticMode;
    static bool NoSaveMode;
    // The object whose members are being walked (read by procedural lists and editors).
    static BaseClass *CurrentContext;

    BaseClass *parent = nullptr;

protected:
    // Calls SetParent(this) on every member that is an object (for RegisterMembers).
    void SetParentOfMemberObjects();
};

// One registered member.
class OneClassMemberStorage {
public:
    OneClassMemberStorage();
    ~OneClassMemberStorage();
    OneClassMemberStorage(const OneClassMemberStorage &) = delete;
    OneClassMemberStorage &operator=(const OneClassMemberStorage &) = delete;

    // The member's data in Object (static members: the stored address); null for properties.
    void *GetData(void *Object) const;

    BaseClass *Member = nullptr; // type prototype
    char *Name = nullptr;        // owned
    intptr_t Location = 0;       // offset, or absolute address when Static
    bool ReadOnly = false;
    bool Invisible = false;
    bool Static = false;
    bool NotSaved = false;
    void *Extra = nullptr;
    int (*IntGetter)(void *) = nullptr;
    void *(*PtrGetter)(void *) = nullptr;
    void (*IntSetter)(void *, int) = nullptr;
    void (*PtrSetter)(void *, void *) = nullptr;
    const char *HostClass = nullptr;
    bool Automatic = false;
    unsigned int Mask = 0xFFFFFFFFu;
};

extern int num_OneClassMemberStorage;

// The registry record of one class name.
class OneClassStorage {
public:
    OneClassStorage() = default;
    ~OneClassStorage();
    OneClassStorage(const OneClassStorage &) = delete;
    OneClassStorage &operator=(const OneClassStorage &) = delete;

    // Appends a member record with a copy of Name; null when memory ran out.
    OneClassMemberStorage *CreateMember(const char *Name);
    // The index of the first member of that name, -1 when absent. Hashed while every member
    // came through CreateMember; a walk otherwise.
    int FindMember(const char *Name) const;
    bool CheckParent(const char *Name);
    bool CheckChildren(const char *Name);
    bool CheckAll(const char *Pattern, bool Parents, bool Children, bool Exact);
    static bool CheckString(DynArray<char *, 15> *List, const char *Pattern, bool Exact);
    // Frees every member record.
    void ClearMembers();

    BaseClass *OneMemb = nullptr; // prototype, owned
    DynArray<OneClassMemberStorage *> Members;
    DynArray<char *, 15> Children; // owned names
    DynArray<char *, 15> Parents;  // owned names
    char *Description = nullptr; // owned, null when none
    const char *ClassName = nullptr; // the registry's copy
    // The class whose objects' elements are exactly these members under their class mask, so
    // that a lookup by name may use FindMember; null when none is known (see RegisteredClassStorage).
    const std::type_info *PlainElementsOf = nullptr;

private:
    // Adds the last member to the name slots, rebuilding them when they fill up.
    void IndexLastMember();

    // Open-addressed member positions (-1 free) by name hash, a power of two in size and at most
    // half full, covering the first IndexedMembers members; first positions win for a name.
    DynArray<int> Slots;
    int IndexedMembers = 0;
};

// The description of one member of one object, handed to editors.
class OneClassMemberInfo {
public:
    BaseClass *GetClass() const { return MemberClass; }
    void *GetData() const { return Data; }
    void *GetExtra() const { return Extra; }
    BaseClass *GetParentClass() const { return ParentClass; }
    void *GetParentPtr() const { return ParentPtr; }
    const char *Name() const { return Record != nullptr ? Record->Name : nullptr; }
    unsigned int GetMask() const { return Record != nullptr ? Record->Mask : 0xFFFFFFFFu; }
    bool IsReadOnly() const { return Record != nullptr && Record->ReadOnly; }
    bool IsInvisible() const { return Record != nullptr && Record->Invisible; }
    bool IsStatic() const { return Record != nullptr && Record->Static; }
    bool IsNotSavable() const { return Record != nullptr && Record->NotSaved; }
    bool IsDirectCasting() const { return MemberClass != nullptr && MemberClass->CheckDirectCasting(); }
    // Tells a property the value written into its temporary.
    void AcceptAfterWrite();

    BaseClass *ParentClass = nullptr;
    void *ParentPtr = nullptr;
    BaseClass *MemberClass = nullptr;
    void *Data = nullptr;
    void *Extra = nullptr;
    OneClassMemberStorage *Record = nullptr;
};

// The registry of classes by name; records stay for the whole process.
class ClassGarbage {
public:
    ClassGarbage() = default;
    ClassGarbage(const ClassGarbage &) = delete;
    ClassGarbage &operator=(const ClassGarbage &) = delete;

    // The record of Name, created empty when new; null only for a null name.
    OneClassStorage *GetClass(const char *Name);
    // The record of Name when it exists.
    OneClassStorage *FindClass(const char *Name);
    // Adds a new empty record for Name (an existing record is answered as it is).
    OneClassStorage *CreateClassStorage(const char *Name);

    DynArray<OneClassStorage *> Classes;
    NameIndex<1027> Names;
};

ClassGarbage &GetCGARB();
extern ClassGarbage &CGARB;

// "struct "/"class " removed, '<' and ',' become '.', '>' removed: ClassArray<_str> -> ClassArray._str.
void ConvTypeName(DString &Name);
// A copy of Text made with new[] (released with delete[], as the registry and enumeration
// records do); null for a null text.
char *OwnedCopy(const char *Text);
// The prototype of a registered type name, null when unknown.
BaseClass *_getClassFromPalette(const char *TypeName);
// Registers Object's class under TypeName (see the .cpp); with SkipDotted, names holding a
// '.' (template instances) are not registered.
void reg_class_bc(BaseClass *Object, const char *Description, const char *TypeName, bool SkipDotted);
// Records Base as a parent of Derived and copies Base's members into Derived's record.
void reg_parent(BaseClass *Derived, BaseClass *Base);
// Records the inheritance only.
void reg_base(BaseClass *Derived, BaseClass *Base);
// Drops registrations that can no longer be used; with prototypes alive for the whole
// process there are none. Answers the number dropped.
int KillUnusableClassRegistrations();
// Shows a formatted message (at most 511 characters) titled "Class engine error".
void PrintError(const char *Format, ...) __attribute__((format(printf, 1, 2)));

// Debugging hooks for pointers entering reflected containers and for cached registry
// records; both do nothing in this build.
inline void CheckDynPtr(const void *) {}
inline void TestClassStorage(OneClassStorage **) {}

// The registry record of Name, looked up once into the caller's cache (the container
// templates, whose class names are formed at run time).
inline OneClassStorage *CachedClassStorage(OneClassStorage *&Cache, const char *Name) {
    TestClassStorage(&Cache);
    if (Cache == nullptr) {
        Cache = GetCGARB().GetClass(Name);
    }
    return Cache;
}

// The registry record of Name for the class Class. When Class redefines none of
// GetAmountOfElements, GetElementID and GetRealMaskedPosition, its objects' elements are the
// record's members and the record notes Class as such (the first such class of that name).
template <class Class> OneClassStorage *RegisteredClassStorage(const char *Name) {
    OneClassStorage *s = GetCGARB().GetClass(Name);
    constexpr bool Plain = std::is_same_v<decltype(&Class::GetAmountOfElements), int (BaseClass::*)()> &&
                           std::is_same_v<decltype(&Class::GetElementID), const char *(BaseClass::*)(int)> &&
                           std::is_same_v<decltype(&Class::GetRealMaskedPosition), int (BaseClass::*)(int)>;
    if (Plain && s != nullptr && s->PlainElementsOf == nullptr) {
        s->PlainElementsOf = &typeid(Class);
    }
    return s;
}

// "Prefix.<class name of Sample>" written into Buf (Size bytes); answers Buf.
const char *WrappedClassName(char *Buf, size_t Size, const char *Prefix, BaseClass *Sample);

// The same for the class T, through a temporary instance.
template <class T> const char *WrappedClassName(char *Buf, size_t Size, const char *Prefix) {
    T *Temp = new T;
    WrappedClassName(Buf, Size, Prefix, Temp);
    delete Temp;
    return Buf;
}

// Register the class of Object (a T) so that the registry can make objects of it by name.
// reg_class_auto skips dotted names, so arrays and pointers ("ClassArray.X", "ClassPtr.X")
// are registered only through reg_class.
template <class T> void reg_class(T *Object, const char *Description) {
    reg_class_bc(Object, Description, Object->GetClassName(), false);
}
template <class T> void reg_class_auto(T *Object, const char *Description) {
    reg_class_bc(Object, Description, Object->GetClassName(), true);
}

// The registered prototype of type T under TypeName, registering T on first use.
template <class T> BaseClass *_get_cmemb(T *, const char *TypeName) {
    BaseClass *b = _getClassFromPalette(TypeName);
    if (b != nullptr) {
        return b;
    }
    T *Temp = new T;
    reg_class(Temp, nullptr);
    delete Temp;
    b = _getClassFromPalette(TypeName);
    return b != nullptr ? b : new T;
}

// Registers Member (a T inside Owner) under Name.
template <class T> void reg_auto(BaseClass *Owner, T &Member, const char *Name, void *Extra, unsigned int Mask) {
    T *Temp = new T;
    DString TypeName(Temp->GetClassName());
    delete Temp;
    const bool Static = BaseClass::StaticMode;
    BaseClass *Type = _get_cmemb(static_cast<T *>(nullptr), TypeName.cpchar());
    BaseClass::StaticMode = Static;
    Owner->RegisterOneMember(Type, &Member, Name, Extra, Owner->GetClassName(), true, Mask);
}

// The per-class operations every concrete class defines: name, fresh instance, record.
#define PELM_CLASS_BASICS(Class)                                                                               \
    const char *GetClassName() override { return #Class; }                                                     \
    BaseClass *new_element() override {                                                                        \
        Class *e = new Class;                                                                                  \
        if (e != nullptr) {                                                                                    \
            e->GetObjectGlobalID();                                                                            \
        }                                                                                                      \
        return e;                                                                                              \
    }                                                                                                          \
    OneClassStorage *GetClassStorage() override {                                                              \
        static OneClassStorage *Storage = RegisteredClassStorage<Class>(#Class);                               \
        return Storage;                                                                                        \
    }
