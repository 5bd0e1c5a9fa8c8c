// OneLayerInfo: one paint layer of the mesh's layer list, addressed by its LayerID, never by
// its position in the list. The layer's data lives outside the record, in blocks keyed by the
// ID on faces and tiles.
#pragma once

#include "app/reflection/BaseClass.h"

class OneLayerInfo : public BaseClass {
public:
    PELM_CLASS_BASICS(OneLayerInfo)
};
