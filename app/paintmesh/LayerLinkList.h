// The list of mask-link choices: LinkedLayer is stored and read back by the name of its mask
// layer through the enumerator "$LRLINKAGELIST", so the enumerator must list the very layers
// being stored or restored. Main thread only (the enumerators are not locked).
#pragma once

class OneLayerInfo;
template <class T> class ClassArray;

// Fills "$LRLINKAGELIST": "NO_LINK" (-1), then every layer of List in list order with its ID.
// Of layers that share a name the topmost keeps it and each one below gets " (2)", " (3)"...
// so that they are told apart by their order.
void FillLayerLinkList(ClassArray<OneLayerInfo> &List);
