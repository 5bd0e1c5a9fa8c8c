// comms::cClass: the engine's reflected object. A class derived from it names itself
// (GetClassName), describes its members once in RegisterMembers, and from then on generic
// code reaches every member by element index or by name without knowing the class.
//
// Two kinds of class take part:
// - value types (CheckDirectCasting false): stateless handlers of a raw value (an int, a
//   float...) given by address; they construct, destroy, save, load and copy that value;
// - composite classes (CheckDirectCasting true): objects whose elements are their
//   registered members; a composite member is handled through its own virtual operations.
//
// Every registered class overrides GetClassName, new_element and GetClassStorage (the last
// with its own cached storage, see cClass_CachedStorage); a composite class also overrides
// CheckDirectCasting and RegisterMembers. Its constructor calls CallCtor(this) and its
// destructor CallDtor(this), so member defaults come from the member types first and then
// from CustomCtor, and CustomDtor runs before the members are destroyed.
//
// Element indices are visible indices: the members whose mask shares a bit with
// GetClassMask, counted from 0. An index of 0x1000000 + n addresses member n whatever the
// mask. Accessors answer null or 0 for an index outside the members.
//
// The registry (cClassGarbage.h) keeps prototypes and member records for the whole run.
// Main thread only: the registry, the mode bytes, CurrentContext and the static integer
// behind integer properties are plain globals.
#pragma once

#include "comms/class/cClassGarbage.h"
#include "comms/class/cXml.h"
#include "comms/core/cStr.h"

#include <new>

namespace comms {

class cFile;
class cClassCopyContext;
class cClassExpParams;

class cClass {
public:
    cClass() = default;
    cClass(const cClass &) = delete;
    cClass &operator=(const cClass &) = delete;
    virtual ~cClass();

    // ---- Virtual operations, in their fixed order ----

    // Base: the built-in registrations (RegisterBuiltIns), then for a composite class every
    // element's CallCtor on its data address, then Object's CustomCtor. The walks here and
    // below skip elements whose data is Object itself (methods, members with no address).
    virtual void CallCtor(void *Object);
    // Base: for a composite class Object's CustomDtor, then every element's CallDtor.
    virtual void CallDtor(void *Object);
    virtual void CustomCtor();
    virtual void CustomDtor();
    // Members of Object into and out of an XML tree (cClassIO.cpp). Called on the object's
    // type object: a composite class stores each savable element as a sub-quote named after
    // it and answers true; Load reads the sub-quotes it knows (an unknown one is reported
    // through Pager, which may be null, and skipped), leaves unmentioned members as they are
    // and answers true. A value type writes or reads its value as the element's text.
    virtual bool Save(cXml &Xml, void *Object, void *Extra = nullptr);
    virtual bool Load(cXml &Xml, void *Object, cErrorPager *Pager, void *Extra = nullptr);
    // The registry name; null for the base.
    virtual const char *GetClassName();
    // Describes the members (see the idiom at NeedsMemberRegistration); base: nothing.
    virtual void RegisterMembers();
    // Visible members; registers the class's members on first use. 0 and a warning when
    // the class has no storage.
    virtual int GetAmountOfElements();
    // The element's name; null outside the members.
    virtual const char *GetElementID(int Index);
    // Display text of an element.
    virtual const char *GetElementView(int Index, const char *ViewName);
    virtual const char *GetThisElementView(const char *ViewName);
    // The element's type object; null outside the members.
    virtual cClass *GetElementClass(int Index);
    // The element's data address for Object: a property's integer getter result held in one
    // static int (overwritten by the next such call), its pointer getter result, a static
    // member's address, or Object plus the offset. A composite class makes Object the
    // CurrentContext. Null outside the members.
    virtual void *GetElementPtr(int Index, void *Object);
    virtual void *GetElementExtraPtr(int Index);
    virtual void RemoveAt(int Index, int Count);
    // Re-reads Object from its "SourceFile" when its "LoadingRules" byte is set, then
    // post-processes every element.
    virtual void LoadPostProcess(void *Object, void *Extra);
    virtual bool CheckDirectCasting();
    // Adds an element of the named class to Object; its index, or -1 (base: always).
    virtual int ExpandWith(const char *ClassName, void *Object);
    virtual int GetExpansionRules();
    // Index of the element at that address, or -1.
    virtual int IndexOf(void *Element);
    virtual const char *GetExpansionBaseClass();
    // Base: a composite class with a parent asks the parent; otherwise false.
    virtual bool ForceProperty();
    virtual bool ForceSimplification() const;
    // Swaps element Index with element Index + Step; false when nothing moved.
    virtual bool MoveElement(int Index, signed char Step);
    virtual bool AskParentForUsingExpansionClass(const char *MemberName, const char *ClassName);
    // Deep copy of Source into Dest (cClassView.cpp): a composite class copies member by
    // member (members whose types differ are skipped), anything else through an XML tree;
    // true when copied (at once when Source is Dest).
    virtual bool FullCopy(void *Source, void *SourceExtra, cClass *DestClass, void *Dest, void *DestExtra,
                          cClassCopyContext *Context);
    // Whole-object files and strings, called on the object itself; all false for a value
    // type, a missing file or text that does not parse (the object is then untouched), and
    // false when a file could not be saved (the old file stays). Writes use the short form
    // (members at their defaults left out) when ShouldSaveInShortForm answers true. The
    // verbose reads log unknown elements and bad values; SafeReadFromFile does not.
    virtual bool ReadFromFile(const char *Path);
    virtual bool SafeReadFromFile(const char *Path);
    virtual bool WriteToFile(const char *Path);
    virtual bool WriteToFile(cFile *File);
    virtual bool ReadFromFile(const cFile &File);
    virtual bool WriteToString(cStr *String);
    virtual bool ReadFromString(const cStr &String);
    // Copies this object into Dest of the same class (false, nothing changed, otherwise);
    // without Keep, Dest is first reset to its defaults.
    virtual bool Copy(cClass *Dest, bool Keep);
    virtual const char *GetSource();
    // Editable views (cClassView.cpp): the elements of Object split into leaves (values)
    // and nodes (sub-objects with elements of their own). ViewMask bit 1 counts leaves, 2
    // nodes (with both, every element counts), 4 adds an "add..." entry after the elements
    // when the class can be expanded. An editable index of that entry, or past the end,
    // maps to -1: null class, data and extra, the name and view "add...", false flags.
    virtual int GetAmountOfEditableElements(void *Object, unsigned int ViewMask);
    virtual int GetIndexOfEditableElement(int EditIndex, void *Object, unsigned int ViewMask);
    virtual cClass *GetEditableElementClass(int EditIndex, void *Object, unsigned int ViewMask);
    virtual void *GetEditableElementData(int EditIndex, void *Object, unsigned int ViewMask);
    virtual void *GetEditableElementExtra(int EditIndex, void *Object, unsigned int ViewMask);
    // Fills Params with the classes that may be added at the "add..." entry; true when
    // any was offered.
    virtual bool GetEditableElementExpansionList(cClassExpParams *Params, int EditIndex, void *Object,
                                                 unsigned int ViewMask, cClass *AskingParent,
                                                 const char *MemberName);
    virtual bool CheckIfElementIsNode(int Index, void *Object);
    virtual bool CheckIfEditableElementIsNode(int EditIndex, void *Object, unsigned int ViewMask);
    virtual const char *GetEditableElementName(int EditIndex, void *Object, unsigned int ViewMask);
    virtual const char *GetEditableElementView(int EditIndex, void *Object, const char *ViewName,
                                               unsigned int ViewMask);
    virtual void EvaluateFunction();
    virtual bool CheckIfFunction();
    // Runs the function member (a method button); base: EvaluateFunction.
    virtual void call(void *Object, void *Argument);
    virtual int GetSectionStatus();
    virtual void SetSectionStatus(int Status);
    virtual bool CheckIfElementReadOnly(int EditIndex, void *Object, unsigned int ViewMask);
    virtual bool CheckIfElementSimple(int EditIndex, void *Object, unsigned int ViewMask);
    virtual bool CheckIfElementInvisible(int EditIndex, void *Object, unsigned int ViewMask);
    // -1: every member visible; otherwise a member is visible when its mask shares a bit.
    virtual int GetClassMask();
    // A visible index to a member index: index - 0x1000000 above 0xFFFFFF; the index itself
    // under mask -1; else the member of that visible rank, or 0 when there is none.
    virtual int GetRealMaskedPosition(int Index);
    // The object's name field; null when the object has no name.
    virtual char **GetObjectNamePointer();
    virtual bool CheckIfObjectIsGlobal();
    // ID in the named-object table (cClassPointers.h); NoGlobalID for none.
    virtual unsigned int GetObjectGlobalID();
    virtual void SetObjectGlobalID(unsigned int ID);
    virtual cClass *GetParent();
    // Stores the parent, then makes this object the parent of its composite members once
    // the class has a prototype.
    virtual void SetParent(cClass *Parent);
    virtual bool CompatibleWith(const char *TypeName, int Size);
    virtual bool ShouldSaveInShortForm();
    // With MaskName "value", Out becomes Object's saved text; always false.
    virtual bool GetClassPresentationMask(cStr &Out, void *Object, void *Extra, const char *MaskName,
                                          unsigned int Flags);
    // Sets *IsSet to false and answers ToString().
    virtual cStr ToString(bool *IsSet);
    virtual cStr ToString();
    virtual void OnProcess();
    virtual bool IsEnabled(const char *MemberName);
    virtual bool IsReadOnly(const char *MemberName);
    virtual bool OnChangeMember(cClass *Member, void *Data, void *Extra, const char *MemberName);
    virtual void SetEnumName(const char *Name);
    // A new default object of the same class; null when memory ran out (the base makes
    // none).
    virtual cClass *new_element();
    // The class's storage, looked up by GetClassName once and cached (created when new);
    // null only for a class without a name.
    virtual cOneClassStorage *GetClassStorage();

    // ---- Registration (used by RegisterMembers) ----

    // Appends a member record to this object's class: type object (owned by the record
    // from now on), the member's address (offset from this object, or absolute with
    // StaticMode), name, extra, host class name, automatic, mask. Applies and resets the
    // five mode bytes; a null address is never savable.
    void RegisterOneMember(cClass *Type, void *Address, const char *Name, void *Extra, const char *HostClassName,
                           bool Automatic, unsigned int Mask);
    // A member without an address, read through the getter and written through the setter.
    // StaticMode is refused for these (error line; the member is registered non-static).
    void RegisterOneMemberProperty(cClass *Type, cClassPtrGetter Getter, cClassPtrSetter Setter, const char *Name,
                                   void *Extra, const char *HostClassName, unsigned int Mask);
    void RegisterOneMemberIntProperty(cClass *Type, cClassIntGetter Getter, cClassIntSetter Setter,
                                      const char *Name, void *Extra, const char *HostClassName, unsigned int Mask);

    // ---- Element access ----

    // The member record behind a visible index; null when the class has none there.
    cOneClassMemberStorage *GetElementCMS(int Index);
    cOneClassMemberInfo GetElementInfo(int Index, void *Object);
    // By the first member of that name; type, data and record null when there is none.
    cOneClassMemberInfo GetElementInfo(const char *Name, void *Object);
    // Makes this object the CurrentContext; offers Name to ExpandWith first (a new element
    // gives type and data, Extra untouched), then takes the first member of that name.
    // False for a null name or when neither finds it. The out pointers may be null.
    bool GetElementByName(const char *Name, cClass **Type, void **Data, void **Extra, void *Object);
    // The same without ExpandWith.
    bool FindElementByName(const char *Name, cClass **Type, void **Data, void **Extra, void *Object);
    // The record of the first element named Name, or null.
    cOneClassMemberStorage *GetElementStorage(const char *Name);
    // Host class name of a member (raw member index) or of the first member named Name.
    const char *GetElementHostClass(int MemberIndex);
    const char *GetElementHostClass(const char *Name);
    // Whether any member was registered by the named class.
    bool HasParentClass(const char *Name);
    // Writes a value back through element Index's setter (integer setter with the int at
    // Value, else pointer setter with Value); always true.
    bool LoadMemberDirect(void *Value, void *Unused, int Index);
    // The ancestor Levels up (1 or less: the parent); null once the chain ends.
    cClass *GetParent(int Levels);
    // Null without a parent; otherwise the last object reached by following GetParent until
    // null or a self-parent.
    cClass *GetRoot();
    // Pre-order walk of a composite tree: Object's OnProcess, then every element's walk.
    void CallOnProcess(void *Object);
    // Flags &= Mask on Object and, recursively, on every composite element.
    void AndFlags(void *Object, unsigned char Mask);

    // Loads member Index (visible) of Object from Xml and tells its setter; true.
    bool LoadMember(cXml &Xml, void *Object, int Index, cErrorPager *Pager, void *Extra);
    // Removes from Xml the value sub-quotes that equal those of a default object of this
    // class; nothing for a value type, a non-null Extra or an object without elements.
    void DeleteDefaultSubFields(cXml &Xml, void *Object, void *Extra);
    // Whether Member is reachable from this object through visible editable elements.
    bool ContainsMember(cClass *Member);
    // An element's saved text ("" when there is none), valid until the next call; the text
    // as a number, or Fallback when it is none.
    const char *GetStringField(const char *Name);
    float GetFloatField(const char *Name, float Fallback);
    int GetIntField(const char *Name, int Fallback);

    // ---- State ----

    // Per-object flag bits of the class explorer.
    unsigned char Flags = 0;

    // One-shot registration modes: set just before one registration, reset by it.
    static unsigned char ReadOnlyMode, InvisibleMode, StaticMode, NoSaveMode, SimpleMode;
    // The object most recently entered by element access, saving or loading.
    static cClass *CurrentContext;
    // During a whole-object read or write: the file's path ("" for memory); null otherwise.
    static const char *CurrentSaveFile;
    // While set, Save drops members at their defaults (DeleteDefaultSubFields).
    static bool SaveInShortForm;
    // Registers the built-in member types once (cClassTypes::Init); the first step of every
    // base CallCtor.
    static void (*RegisterBuiltIns)();
    // Puts RegisterBuiltIns back to its default.
    static void ResetAll();

    static constexpr unsigned int NoGlobalID = 0xFFFFFFFF;
    // Raw member indices start here.
    static constexpr int RawIndex = 0x1000000;

protected:
    // The first step of every composite RegisterMembers: makes this object the parent of
    // its composite members and answers whether the class's members still have to be
    // registered (false once the storage has members).
    bool NeedsMemberRegistration();
    // Value member: a new handler from the registered prototype of TypeName; skipped when
    // that type has no prototype.
    void RegValue(const char *TypeName, void *Field, const char *Name, void *Extra = nullptr,
                  unsigned int Mask = 0xFFFFFFFF);
    // Enumeration member: an int handled by "_cIndex" with the enumeration of that name.
    void RegEnum(int *Field, const char *Name, const char *EnumName);
    // Separator: "_cSeparator" with no address and no name (never saved).
    void RegSeparator();
    // Composite member: registered through cClass_RegAuto, its class registered, and this
    // object made its parent.
    template <class T> void RegComposite(T &Field, const char *Name);
    // Method button: the member's address is this object; QualifiedName is "&Class::Method".
    template <class T> void RegMethod(void (T::*Bound)(), const char *QualifiedName);

    cClass *m_Parent = nullptr;

private:
    // SetParent(this) on every composite member object.
    void ParentMembers(cOneClassStorage *Storage);
    // The record of a member index (already mapped through GetRealMaskedPosition, which
    // reports a class without storage); null outside the members.
    cOneClassMemberStorage *Record(int MemberIndex);
};

// The cached lookup every GetClassStorage uses: Cache is the class's own static pointer.
cOneClassStorage *cClass_CachedStorage(cOneClassStorage *&Cache, const char *ClassName);

// The object a class's element operations work on: Object itself for a composite class
// (its virtual operations know its real class and, for a list, its own elements), the
// class otherwise or when Object is null.
inline cClass *cClass_Self(cClass *Type, void *Object) {
    return Type->CheckDirectCasting() && Object != nullptr ? static_cast<cClass *>(Object) : Type;
}

// Removes from X the leaves whose values equal those at the same place in the default tree
// Y (from Y too), recursing into nested pairs; a list's elements stay. Sets *Changed when
// anything was removed.
void cClass_ShortForm(cXml *X, cXml *Y, bool *Changed);

// Reports a registry error: "Class engine warning!" with the printf-formatted text, as a
// log warning. Nothing else happens.
void cClassPrintError(const char *Format, ...) __attribute__((format(printf, 1, 2)));

// ---- Registering classes ----

// Registers a class under ClassName with a prototype from Object's new_element (Object may
// be deleted afterwards); with SkipDotted a name containing '.' registers nothing. A second
// registration keeps the first prototype and member list and only fills an empty category.
void cClass_RegClassBC(cClass *Object, const char *Category, const char *ClassName, bool SkipDotted);
// The prototype of the named class; null when the name has no storage or no prototype.
// Never creates a storage.
cClass *cClass_GetClassFromPalette(const char *ClassName);
// Records the derivation in both storages and appends copies of the parent's members to
// the child's (call first in the child's RegisterMembers, so inherited members come first).
void cClass_RegParent(cClass *Child, cClass *Parent);
// Records the derivation only.
void cClass_RegBase(cClass *Child, cClass *Parent);

template <class T> void cClass_RegClass(T *Object, const char *Category) {
    cClass_RegClassBC(Object, Category, Object->GetClassName(), false);
}
// For generated containers: names with a dot are left alone.
template <class T> void cClass_RegClassAuto(T *Object, const char *Category) {
    cClass_RegClassBC(Object, Category, Object->GetClassName(), true);
}

// The shared prototype of ClassName, registering T on first use; when that still gives none,
// a new T (null when memory ran out).
template <class T> cClass *cClass_GetClassMember(T *Unused, const char *ClassName) {
    (void)Unused;
    if (cClass *p = cClass_GetClassFromPalette(ClassName)) {
        return p;
    }
    if (T *t = new (std::nothrow) T) {
        cClass_RegClass<T>(t, nullptr);
        delete t;
    }
    if (cClass *p = cClass_GetClassFromPalette(ClassName)) {
        return p;
    }
    return new (std::nothrow) T;
}

// Registers Member, a composite object inside Owner, handled by its class's prototype.
template <class T>
void cClass_RegAuto(cClass *Owner, T &Member, const char *Name, void *Extra, unsigned int Mask) {
    cClass *Type = cClass_GetClassMember<T>(&Member, Member.GetClassName());
    Owner->RegisterOneMember(Type, static_cast<cClass *>(&Member), Name, Extra, Owner->GetClassName(), true, Mask);
}

// The value type that turns a method of T (a cClass) into a member: "pressing" it calls the
// method on the object given, virtual methods through the object's own class.
template <class T> class _cButton : public cClass {
public:
    typedef void (T::*Method)();

    explicit _cButton(Method Bound = nullptr) : m_Method(Bound) {}

    const char *GetClassName() override { return "_cButton"; }
    bool CheckIfFunction() override { return true; }
    bool Save(cXml &, void *, void *) override { return true; }
    bool Load(cXml &, void *, cErrorPager *, void *) override { return true; }
    // Object is the owning object's address (a cClass); nothing for null.
    void call(void *Object, void *) override {
        if (Object != nullptr && m_Method != nullptr) {
            (static_cast<T *>(static_cast<cClass *>(Object))->*m_Method)();
        }
    }
    // A button bound to the same method, so that members a derived class inherits (copied
    // through new_element) still call it.
    cClass *new_element() override { return new (std::nothrow) _cButton(m_Method); }
    cOneClassStorage *GetClassStorage() override {
        static cOneClassStorage *Cache = nullptr;
        return cClass_CachedStorage(Cache, GetClassName());
    }

    Method GetMethod() const { return m_Method; }

private:
    Method m_Method;
};

// A new button holding Bound, the type object of a method member.
template <class T> cClass *cClass_GetMethod(T *Object, void (T::*Bound)()) {
    (void)Object;
    return new (std::nothrow) _cButton<T>(Bound);
}

template <class T> void cClass::RegComposite(T &Field, const char *Name) {
    cClass_RegAuto<T>(this, Field, Name, nullptr, 0xFFFFFFFF);
    cClass_RegClassAuto<T>(&Field, nullptr);
    Field.SetParent(this);
}

template <class T> void cClass::RegMethod(void (T::*Bound)(), const char *QualifiedName) {
    RegisterOneMember(cClass_GetMethod<T>(static_cast<T *>(this), Bound), this, QualifiedName, nullptr, GetClassName(),
                      false, 0xFFFFFFFF);
}

} // namespace comms
