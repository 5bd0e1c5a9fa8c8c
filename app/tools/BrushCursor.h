// The brush cursor's shared pieces: the switches the 3D call leaves for the UV view, the empty
// hooks around the cursor, and the on-screen value of a pen parameter. GeneralPen::RenderOnPen
// and RenderOnPenUV (GeneralPen.h) draw the cursor itself. Main thread, inside the frame's
// drawing.
#pragma once

// The five switches of the last GeneralPen::RenderOnPen call made while the pick lay in the
// UV view; RenderOnPenUV reads them.
extern bool rpo_ShowMtl, rpo_ShowShape, rpo_Opacity, rpo_SimpleShape, rpo_ShowSmooth;

// Empty hooks: RenderOnPen calls DrawTNBS at its end, the frame calls DrawFn.
void DrawTNBS();
void DrawFn();

// Draws the current value of one pen parameter as text centred on screen point (x, y), in
// the messages colour: 1 depth, 2 radius (scene units), 3 opacity, 4 specularity, 5 focal
// shift, 6 falloff, 7 pressure, all but the radius in percent. Type 0, or one outside 1..7,
// draws nothing.
void ShowPenMessage(float x, float y, int Type);
