// Registration helpers shared by the paint mesh's reflected records.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/MethodMembers.h"

// The panel shows these member classes as sliders; their values are a float and an int.
class CtrlFSlider : public _float {
public:
    PELM_CLASS_BASICS(CtrlFSlider)
};
class CtrlISlider : public _int {
public:
    PELM_CLASS_BASICS(CtrlISlider)
};

namespace recordmembers {

constexpr unsigned int AllMasks = 0xFFFFFFFFu;

// Registers Field under Name with Type, the member type whose values have the field's layout
// (_bool over a bool, _int over an int32_t; a reflected field is its own type).
template <class Type, class F>
void Member(BaseClass *Owner, F &Field, const char *Name, void *Extra = nullptr, unsigned int Mask = AllMasks) {
    DString TypeName;
    {
        Type Sample;
        TypeName.Assign(Sample.GetClassName());
    }
    // Looking the type up may register it, which must not use up the modes of this member.
    const bool Modes[4] = {BaseClass::ReadOnlyMode, BaseClass::InvisibleMode, BaseClass::StaticMode,
                           BaseClass::NoSaveMode};
    // Nor may the members of a type registered here take them: a static object member would
    // otherwise make the type's first member static, at the address of a passing prototype.
    BaseClass::ReadOnlyMode = BaseClass::InvisibleMode = BaseClass::StaticMode = BaseClass::NoSaveMode = false;
    BaseClass *Prototype = _get_cmemb(static_cast<Type *>(nullptr), TypeName.cpchar());
    BaseClass::ReadOnlyMode = Modes[0];
    BaseClass::InvisibleMode = Modes[1];
    BaseClass::StaticMode = Modes[2];
    BaseClass::NoSaveMode = Modes[3];
    Owner->RegisterOneMember(Prototype, static_cast<void *>(&Field), Name, Extra, Owner->GetClassName(), true, Mask);
}
// Saved and loaded, shown in no panel.
template <class Type, class F> void HiddenMember(BaseClass *Owner, F &Field, const char *Name) {
    BaseClass::InvisibleMode = true;
    Member<Type>(Owner, Field, Name);
}
// A layout code of the property panel: no storage, never saved.
inline void PanelCode(BaseClass *Owner, const char *Code) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    reg_auto(Owner, GDLM, Code, nullptr, AllMasks);
}
// A button calling Method of the record.
template <class T> void Command(T *Owner, void (T::*Method)(), const char *Name) {
    Owner->RegisterOneMember(_get_method(Owner, Method), Owner, Name, nullptr, Owner->GetClassName(), false,
                             AllMasks);
}
// Members are registered once per class (the class storage keeps the list): true once done.
inline bool Registered(BaseClass *Object) {
    OneClassStorage *s = Object->GetClassStorage();
    return s == nullptr || s->Members.Count() != 0;
}

} // namespace recordmembers
