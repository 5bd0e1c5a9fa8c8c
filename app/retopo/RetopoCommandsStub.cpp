// Empty bodies of the retopology tool's commands that the quick-panel lists, the "Retopo" menu
// and the Hide menu bind; the commands themselves replace this file when they land.
#include "app/retopo/RetopoTool.h"

void RetopoTool::sfTransform() {}
void RetopoTool::sfDelete() {}
void RetopoTool::sfClone() {}
void RetopoTool::sfSubdiv() {}
void RetopoTool::sfHide() {}
void RetopoTool::sfInvHidden() {}
void RetopoTool::sfUnhide() {}
void RetopoTool::sfExpandHidden() {}
void RetopoTool::sfContractHidden() {}
void RetopoTool::sfDeleteHidden() {}
void RetopoTool::seSpin() {}
void RetopoTool::seSpinBack() {}
void RetopoTool::seExtrude() {}
void RetopoTool::seSplit() {}
void RetopoTool::seCollapse() {}
void RetopoTool::seDelete() {}
void RetopoTool::seEdgeLoop() {}
void RetopoTool::seEdgeRing() {}
void RetopoTool::seSelSharp() {}
void RetopoTool::seBevel() {}
void RetopoTool::ImportRawMesh() {}
void RetopoTool::ExportRawMesh() {}
void RetopoTool::ExportSelected() {}
void RetopoTool::UseCurrMesh() {}
void RetopoTool::Snap() {}
void RetopoTool::ClearTopoMesh() {}
void RetopoTool::ApplyTopoSubdiv() {}
void RetopoTool::ApplyTopoSmooth() {}
void RetopoTool::ApplyTopoSymm() {}
void RetopoTool::ApplyTopoSymmCur() {}
void RetopoTool::STORE_MESH() {}
void RetopoTool::RESTORE_MESH() {}
void RetopoTool::SelNGon(int) {}
void RetopoTool::ClearLines() {}
void RetopoTool::SmoothLines() {}
void RetopoTool::DelStroke() {}
void RetopoTool::OnPick(float x, float y) { UV_map_Tool::OnPick(x, y); }
void RetopoTool::OnRectSelectionEnd(Rct Rect) { UV_map_Tool::OnRectSelectionEnd(Rect); }
