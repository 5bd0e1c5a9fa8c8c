// Empty bodies of the merges into the scene, the bake, hole closing and the placement gizmo's
// hover test that the "Retopo" menu and the tool's answers bind; the merges and the gizmo
// replace this file when they land.
#include "app/retopo/RetopoTool.h"

void RetopoTool::MergeIntoScene(int) {}
void RetopoTool::MergeHullIntoScene(int) {}
void RetopoTool::MergePatchIntoScene(int) {}
void RetopoTool::MergeIntoSceneDPNM() {}
void RetopoTool::MergePatchIntoSceneDP() {}
void RetopoTool::BakeTexture() {}
void RetopoTool::CloseHoles() {}
bool RetopoTool::OverMRSHandler() { return false; }
