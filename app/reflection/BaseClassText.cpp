// The text form of reflected objects: save into and load from xmlQuote trees and files.
#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/ReferableBaseClass.h"
#include "app/reflection/xmlQuote.h"
#include "comms/core/cBadAlloc.h"

#include <cstring>

// Turns objects into trees of named text nodes and back. Save creates one sub-node per element and
// lets the element's class fill it; Load looks up each sub-node's name and lets the class found
// parse it. WriteToFile and ReadFromFile wrap these with file access and publish the file name in
// CurrentSaveFile for the duration. SaveInShortForm is a static switch that makes Save drop fields
// equal to the default. LoadPostProcess is a separate pass that can replace an object's content
// from another file and then visits its children.
const char *BaseClass::CurrentSaveFile = nullptr;
bool BaseClass::SaveInShortForm = false;

namespace {
// The object an object class walks; the class itself for a value class.
BaseClass *Walked(BaseClass *Class, void *Data) {
    return Class->CheckDirectCasting() && Data != nullptr ? static_cast<BaseClass *>(Data) : Class;
}

// Tells a property member the value now at Data.
void NotifyProperty(OneClassMemberStorage *m, void *Object, void *Data) {
    if (m == nullptr || Data == nullptr) {
        return;
    }
    // At most one setter is called, and IntSetter wins when both are set.
    if (m->IntSetter != nullptr) {
        m->IntSetter(Object, *static_cast<int *>(Data));
    } else if (m->PtrSetter != nullptr) {
        m->PtrSetter(Object, Data);
    }
}
} // namespace

// ---- value types

bool SaveValueText(xmlQuote &Node, const DString &Text) {
    Node.Assign_string(Text.cpchar());
    return true;
}

void ReportValueText(ErrorPager *Errors, DString &Report) {
    if (Errors != nullptr && !Report.IsEmpty()) {
        Errors->print("%s", Report.cpchar());
    }
}

bool _str::Save(xmlQuote &Node, void *Data, void *Extra) {
    DString Text;
    WriteText(Data, Extra, Text);
    Node.Assign_string(Text.cpchar());
    return true;
}

bool _str::Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra) {
    DString Report;
    // ReadText puts its messages in Report. They reach the pager only if there are some, and do
    // not affect the result.
    const bool Ok = ReadText(Node.Get_string(), Data, Extra, Node.GetQuoteName(), Report);
    ReportValueText(Errors, Report);
    return Ok;
}

// ---- objects

bool BaseClass::Save(xmlQuote &Node, void *Data, void *Extra) {
    BaseClass *Obj = Walked(this, Data);
    Obj->GetClassStorage();
    Obj->RegisterMembers();
    CurrentContext = Obj;
    const int n = GetAmountOfElements();
    for (int k = 0; k < n; k++) {
        OneClassMemberStorage *m = GetElementCMS(k);
        if (m != nullptr && m->NotSaved) {
            continue;
        }
        xmlQuote *Sub = new_xmlQuote(GetElementID(k));
        void *d = GetElementPtr(k, Data);
        void *x = GetElementExtraPtr(k);
        // An element without an extra pointer of its own inherits the one given to its owner. Load
        // applies the same rule.
        if (x == nullptr) {
            x = Extra;
        }
        BaseClass *c = GetElementClassFor(k, Data);
        // A null element still gets a node, with the text "NULL", so its place among the sub-nodes
        // is kept.
        if (d == nullptr) {
            Sub->Assign_string("NULL");
        } else if (c != nullptr) {
            c->Save(*Sub, d, x);
        }
        // A negative result means the tree did not take the node, so it is deleted here.
        if (Node.AddSubQuote(Sub) < 0) {
            delete_xmlQuote(Sub);
        }
    }
    // Children were saved, and so trimmed, before this point. A nested object with only default
    // fields therefore has no sub-nodes left and can be dropped in turn.
    if (SaveInShortForm) {
        DeleteDefaultSubFields(Node, Data, Extra);
    }
    // Only a node without a name gets the class name, such as the root made by WriteToFile.
    // Sub-nodes keep their element ID, which Load needs to find the member.
    if (Node.name.IsEmpty()) {
        Node.SetQuoteName(GetClassName());
    }
    return true;
}

void BaseClass::DeleteDefaultSubFields(xmlQuote &Node, void *Data, void *Extra) {
    if (!CheckDirectCasting() || Extra != nullptr || Data == nullptr ||
        static_cast<BaseClass *>(Data)->GetAmountOfElements() == 0) {
        return;
    }
    const bool Short = SaveInShortForm;
    // The default object must be saved in full. With the switch on, its own Save would come back
    // here, create another default object and never end. The former setting is restored
    // afterwards.
    SaveInShortForm = false;
    BaseClass *Default = new_element();
    xmlQuote Defaults;
    if (Default != nullptr) {
        Default->Save(Defaults, Default, nullptr);
    }
    SaveInShortForm = Short;
    for (int i = 0; Default != nullptr && i < Node.GetNSubQuotes();) {
        xmlQuote *Sub = Node.GetSubQuote(i);
        xmlQuote *d = Defaults.GetSubQuote(Sub->GetQuoteName());
        // Only a node without sub-nodes can be dropped, and only if the default has a node of that
        // name with the same text.
        if (d != nullptr && Sub->GetNSubQuotes() == 0 && std::strcmp(Sub->Get_string(), d->Get_string()) == 0) {
            // The next node moves into place i, so i advances only when a node is kept. After
            // deleting node 1, the former node 2 is looked at as node 1.
            Node.DelSubQuote(i);
        } else {
            i++;
        }
    }
    delete Default;
}

bool BaseClass::Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra) {
    BaseClass *Obj = Walked(this, Data);
    Obj->GetClassStorage();
    Obj->RegisterMembers();
    CurrentContext = Obj;
    bool Linked = false;
    // Registers the object by its name, at most once. Only the first call has an effect: it comes
    // after the first recognised sub-node, or after the loop if there was none, and does nothing
    // if the name is still empty.
    auto Link = [&] {
        _str *Name = Obj->GetObjectNamePointer();
        if (!Linked && Name != nullptr && !Name->IsEmpty()) {
            GetCPGARB().TryToLinkClass(Obj);
        }
        Linked = true;
    };
    for (int i = 0; i < Node.GetNSubQuotes(); i++) {
        xmlQuote *Sub = Node.GetSubQuote(i);
        BaseClass *c = nullptr;
        void *d = nullptr;
        void *x = nullptr;
        // An unknown name is reported and skipped, and the rest is still loaded. The result stays
        // true, so the pager is the only sign of it.
        if (!GetElementByName(Sub->GetQuoteName(), &c, &d, &x, Data) || c == nullptr) {
            if (Errors != nullptr) {
                Errors->print("Unknown identifier %s of class %s.\n", Sub->GetQuoteName(), Obj->GetClassName());
            }
            continue;
        }
        if (x == nullptr) {
            x = Extra;
        }
        // The parent is set before the child loads, so it is already known during that load.
        if (CheckDirectCasting() && c->CheckDirectCasting() && d != nullptr && d != Obj) {
            static_cast<BaseClass *>(d)->SetParent(Obj);
        }
        c->Load(*Sub, d, Errors, x);
        const int k = FindElementIndex(Sub->GetQuoteName());
        if (k >= 0) {
            NotifyProperty(GetElementCMS(k), Data, d);
        }
        Link();
    }
    Link();
    return true;
}

bool BaseClass::WriteToFile(const char *Name) {
    if (!CheckDirectCasting()) {
        return false;
    }
    CurrentSaveFile = Name;
    // The switch is static and affects each Save, so it is on only while this tree is built.
    SaveInShortForm = ShouldSaveInShortForm();
    xmlQuote Root;
    Save(Root, this, nullptr);
    SaveInShortForm = false;
    const bool Ok = Root.WriteToFile(Name);
    CurrentSaveFile = nullptr;
    return Ok;
}

bool BaseClass::ReadFromFile(const char *Name) {
    if (!CheckDirectCasting()) {
        return false;
    }
    xmlQuote Root;
    // Nothing is reset here: members the file does not mention keep their values, and an
    // unreadable file leaves the object unchanged.
    if (!Root.ReadFromFile(Name)) {
        return false;
    }
    CurrentSaveFile = Name;
    // Running out of memory during the load becomes a false result, so CurrentSaveFile is still
    // cleared below. Unknown identifiers do not make the result false.
    const bool Loaded = comms::FalseOnBadAlloc("XML Load Error", [&] {
        ErrorPager Silent;
        Load(Root, this, &Silent, nullptr);
        return true;
    });
    CurrentSaveFile = nullptr;
    return Loaded;
}

bool BaseClass::SafeReadFromFile(const char *Name) { return ReadFromFile(Name); }

void BaseClass::LoadPostProcess(void *Data, void *Extra) {
    BaseClass *Obj = Walked(this, Data);
    if (!CheckDirectCasting() || Data == nullptr) {
        return;
    }
    OneClassStorage *s = Obj->GetClassStorage();
    Obj->RegisterMembers();
    // The reload applies only to classes that have both members, with SourceFile being a _str.
    // LoadingRules is read as one byte, and zero turns the reload off.
    const int Src = s != nullptr ? s->FindMember("SourceFile") : -1;
    const int Rules = s != nullptr ? s->FindMember("LoadingRules") : -1;
    if (Src >= 0 && Rules >= 0 && s->Members[Src]->Member != nullptr &&
        std::strcmp(s->Members[Src]->Member->GetClassName(), "_str") == 0) {
        const _str *File = static_cast<_str *>(static_cast<BaseClass *>(s->Members[Src]->GetData(Data)));
        const unsigned char *Flag = static_cast<unsigned char *>(s->Members[Rules]->GetData(Data));
        xmlQuote Root;
        // The file is read before the reset, so a missing or unreadable file leaves the object as
        // it was.
        if (File != nullptr && Flag != nullptr && *Flag != 0 && Root.ReadFromFile(File->cpchar())) {
            reset_class(Data);
            ErrorPager Silent;
            Load(Root, Data, &Silent, Extra);
        }
    }
    // Counted after the reload, which may have changed the number of elements.
    const int n = GetAmountOfElements();
    for (int k = 0; k < n; k++) {
        BaseClass *c = GetElementClassFor(k, Data);
        void *d = GetElementPtr(k, Data);
        // Values and null elements have nothing to process, and an element that is the object
        // itself would recurse forever.
        if (c != nullptr && d != nullptr && c->CheckDirectCasting() && d != Data) {
            c->LoadPostProcess(d, GetElementExtraPtr(k));
        }
    }
}
