// Reflected objects for the property-panel tests, and a stand-in for the binding layer that
// records which callback a panel attached with which arguments.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/MethodMembers.h"
#include "app/reflection/WBaseCallback.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/PropertyPanels.h"

#include <functional>
#include <string>
#include <vector>

namespace paneltest {

// Registers the field at Field (inside Owner) under Name with the member type Type.
template <class Type> void Member(BaseClass *Owner, void *Field, const char *Name, void *Extra = nullptr) {
    DString TypeName;
    {
        Type Sample;
        TypeName.Assign(Sample.GetClassName());
    }
    Owner->RegisterOneMember(_get_cmemb(static_cast<Type *>(nullptr), TypeName.cpchar()), Field, Name, Extra,
                             Owner->GetClassName(), false, 0xFFFFFFFFu);
}
// A layout code ("D", "213", "@MENU KEY", "@ENDMENU"): a separator member without storage.
inline void Code(BaseClass *Owner, const char *View) {
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    reg_auto(Owner, GDLM, View, nullptr, 0xFFFFFFFFu);
}

// The fields every sample may register, and what it was told.
class Sample : public BaseClass {
public:
    bool CheckDirectCasting() override { return true; }
    bool OnChangeMember(BaseClass *, void *, void *, const char *MemberName) override {
        Changes++;
        LastChanged = MemberName != nullptr ? MemberName : "";
        return true;
    }
    void Press() { Presses++; }
    void Command(const char *Name) {
        RegisterOneMember(_get_method(this, &Sample::Press), this, Name, nullptr, GetClassName(), false, 0xFFFFFFFFu);
    }

    float F[3] = {};
    _str S[2];
    bool B[3] = {};
    int I = 0;
    ClassArray<_str> List;
    int Changes = 0;
    std::string LastChanged;
    int Presses = 0;
};

// A sample class whose members are the statements after the name, registered once.
#define PANEL_SAMPLE(Class, ...)                                                                               \
    class Class : public paneltest::Sample {                                                                   \
    public:                                                                                                    \
        PELM_CLASS_BASICS(Class)                                                                               \
        void RegisterMembers() override {                                                                      \
            if (GetClassStorage()->Members.Count() != 0) {                                                     \
                return;                                                                                        \
            }                                                                                                  \
            __VA_ARGS__                                                                                        \
        }                                                                                                      \
    }

// One binding the panel asked for.
struct Bound {
    PanelCall Call;
    intptr_t Args[5];
};
inline std::vector<Bound> g_Bound;
// What a recorded callback does when it runs; null: nothing.
inline std::function<bool(const Bound &)> g_Run;

class Bindings : public BaseClass {
public:
    bool Run(intptr_t Index) {
        return g_Run && Index >= 0 && size_t(Index) < g_Bound.size() ? g_Run(g_Bound[size_t(Index)]) : false;
    }
};
inline Bindings g_Bindings;

inline WBaseCallback *Record(PanelCall Call, intptr_t A, intptr_t B, intptr_t C, intptr_t D, intptr_t E) {
    g_Bound.push_back({Call, {A, B, C, D, E}});
    return new wpcallback<Bindings>(&g_Bindings, &Bindings::Run, intptr_t(g_Bound.size() - 1));
}

// The recorded bindings of Widget's callbacks for Code, in order.
inline std::vector<Bound> BoundTo(BaseWidget *Widget, unsigned Code) {
    std::vector<Bound> r;
    for (int i = 0; i < Widget->Callbacks.Count(); i++) {
        auto *w = dynamic_cast<wpcallback<Bindings> *>(Widget->Callbacks[i]);
        if (w != nullptr && w->Code == Code && size_t(w->Params[0]) < g_Bound.size()) {
            r.push_back(g_Bound[size_t(w->Params[0])]);
        }
    }
    return r;
}
// Whether Widget has a callback of Code that runs Call.
inline bool Has(BaseWidget *Widget, unsigned Code, PanelCall Call) {
    for (const Bound &b : BoundTo(Widget, Code)) {
        if (b.Call == Call) {
            return true;
        }
    }
    return false;
}

// The live sub-widgets of Parent, in order.
inline std::vector<BaseWidget *> Live(BaseWidget *Parent) {
    std::vector<BaseWidget *> r;
    for (int i = 0; i < Parent->SubWidgets.Count(); i++) {
        if (BaseWidget::IsLive(Parent->SubWidgets[i])) {
            r.push_back(Parent->SubWidgets[i]);
        }
    }
    return r;
}

} // namespace paneltest
