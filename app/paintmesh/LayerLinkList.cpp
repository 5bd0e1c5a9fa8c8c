#include "app/paintmesh/LayerLinkList.h"

#include "app/layers/OneLayerInfo.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/Enumerator.h"

#include <string>
#include <unordered_set>
#include <vector>

void FillLayerLinkList(ClassArray<OneLayerInfo> &List) {
    Enumerator *Links = ENUM.Get("$LRLINKAGELIST");
    if (Links == nullptr) {
        return;
    }
    // Named from the top down: a link stored by a plain name meant the topmost layer of that
    // name, which is what a list filled by plain names in order answered.
    std::vector<std::string> Names(size_t(List.Count()));
    std::unordered_set<std::string> Taken = {"NO_LINK"};
    for (int i = List.Count() - 1; i >= 0; i--) {
        if (List[i] == nullptr) {
            continue;
        }
        const char *Name = List[i]->Name.cpchar() != nullptr ? List[i]->Name.cpchar() : "";
        std::string Entry = Name;
        for (int k = 2; !Taken.insert(Entry).second; k++) {
            Entry = std::string(Name) + " (" + std::to_string(k) + ")";
        }
        Names[size_t(i)] = std::move(Entry);
    }
    Links->Clear();
    Links->Add("NO_LINK", unsigned(-1));
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] != nullptr) {
            Links->Add(Names[size_t(i)].c_str(), unsigned(List[i]->LayerID));
        }
    }
}
