/*
 * Collects the choices offered for a value and sorts them by name. A context captures the current
 * class object at construction, and an output holds text it may own. The stream writes at a moving
 * position, overwriting existing items before it appends new ones.
 */
#include "comms/class/cEnumerator.h"

#include "comms/class/cClass.h"

namespace comms {

cEnumeratorContext::cEnumeratorContext(int Value) : Context(cClass::CurrentContext), Value(Value) {}

// Releases nothing, so a filled output must go through Free, which ends here and so can be
// repeated.
void cEnumeratorOutput::Init() {
    Amount = 0;
    String = nullptr;
    Value = 0;
    Category = nullptr;
    OwnsString = 0;
    OwnsCategory = 0;
}

void cEnumeratorOutput::Free() {
    if (OwnsString) {
        delete[] String;
    }
    if (OwnsCategory) {
        delete[] Category;
    }
    Init();
}

cEnumeratorOutputStream &cEnumeratorOutputStream::add(const char *Name, unsigned int Value, const char *Text) {
    const char *n = Name != nullptr ? Name : "";
    if (WritePosition >= 0 && WritePosition < Items.Count()) {
        StreamItem &Item = Items[WritePosition];
        // An item whose name and value already match keeps its old Text.
        if (Item.Value != Value || !(Item.Name == n)) {
            Item.Name = n;
            Item.Value = Value;
            Item.Text = Text; // null gives ""
        }
    } else {
        StreamItem Item;
        Item.Name = n;
        Item.Value = Value;
        Item.Text = Text;
        Items.Add(Item);
    }
    WritePosition++;
    return *this;
}

int cEnumeratorOutputStream::StringCompare(const void *a, const void *b) {
    const StreamItem *x = static_cast<const StreamItem *>(a);
    const StreamItem *y = static_cast<const StreamItem *>(b);
    // A "NULL" item on the left stops the insertion, so NULL, B, A becomes NULL, A, B. The
    // comparison is not symmetric and suits only this sort.
    if (x->Name == "NULL") {
        return 0;
    }
    return cStr::CompareNoCase(x->Name.ToCharPtr(), y->Name.ToCharPtr());
}

void cEnumeratorOutputStream::SortByName() {
    for (int i = 1; i < Items.Count(); i++) {
        const StreamItem Item = Items[i];
        int j = i;
        while (j > 0 && StringCompare(&Items[j - 1], &Item) > 0) {
            Items[j] = Items[j - 1];
            j--;
        }
        Items[j] = Item;
    }
}

} // namespace comms
