// comms::cImageSwatch: shows a caller-owned texture id of the render facade as a thumbnail
// whose height follows the image's aspect ratio within the theme's limit size, with an
// optional caption to its left. No input, no messages; -1 shows an empty field.
//
// Main thread only.
#pragma once

#include "comms/core/cStr.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cImageSwatch : public cWnd {
public:
    // TextureID must not be null and must outlive the swatch.
    cImageSwatch(cWnd *Parent, int *TextureID, const char *Caption, float x, float y, int Align, bool Visible,
                 bool Enabled);
    ~cImageSwatch() override;

    // Takes no input: false.
    bool OnButtonDown(int Code) override;
    void OnRender() override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;

    // The field's size for the bound texture: the limit size (ImageSwatch_ImageSize for a
    // four-channel texture, else ImageSwatch_Size) narrowed or lowered to the image's ratio,
    // never lower than Edit_Height; the limit size without a texture.
    cVec2 FieldSize() const;

    cStr Text;
    int *Value = nullptr;
    cRect RelBounds = cRect::Empty;
    cRect BoxRelRect = cRect::Empty;
    cRect CaptionRelRect = cRect::Empty;
    cRect CaptionRect = cRect::Empty;
};

} // namespace comms
