# Unwraps an OBJ file without UVs by Blender's smart projection (66 degrees) and packs the
# islands, or (mode "angle") by its angle-based unwrap of the file's pieces, then reports the layout's utilisation (island area over the square holding the
# layout), its area distortion (area-weighted mean |log(r / mean r)| of the per-face ratio r of
# UV to surface area) and the spread of texel density between islands (standard deviation over
# mean of the islands' ratios).
# Usage: blender --background --python unwrap_metrics.py -- <in.obj> <report.txt> [angle|smart [gap=G]]
# With gap=G the margin (of the angle-based unwrap, or of the packing after the projection) is
# searched until the smallest gap between the islands is G as a share of the layout's side
# (uv_gap.py), as ours is measured.
import math
import os
import sys

import bpy
import bmesh
from bpy_extras import bmesh_utils

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uv_gap  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
path, report = args[0], args[1]
mode = args[2] if len(args) > 2 else "smart"
goal = float(args[3][4:]) if len(args) > 3 and args[3].startswith("gap=") else None

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=path)
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")


def layout_gap(g, layer):
    # The angle mode's pieces share no vertex; the projection's islands are cut by UVs alone.
    if mode == "angle":
        return uv_gap.smallest_gap(g, layer)
    return uv_gap.smallest_uv_gap(g, layer, bmesh_utils.bmesh_linked_uv_islands(g, layer))


def measured_gap():
    bpy.ops.object.mode_set(mode="OBJECT")
    g = bmesh.new()
    g.from_mesh(obj.data)
    layer = g.loops.layers.uv.active
    side = max(max(l[layer].uv.x, l[layer].uv.y) for f in g.faces for l in f.loops)
    gap = layout_gap(g, layer) / side
    g.free()
    bpy.ops.object.mode_set(mode="EDIT")
    return gap


def angle_gap(margin):
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="SELECT")
    bpy.ops.uv.unwrap(method="ANGLE_BASED", margin=margin)
    return measured_gap()


def smart_gap(margin):
    # Packs the projection's islands again from where the projection left them.
    bpy.ops.object.mode_set(mode="OBJECT")
    obj.data.uv_layers.active.data.foreach_set("uv", projected)
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="SELECT")
    bpy.ops.uv.select_all(action="SELECT")
    bpy.ops.uv.pack_islands(rotate=True, margin=margin)
    return measured_gap()


margin = 0.001
if mode == "angle" and goal is not None:
    margin = uv_gap.match_gap(angle_gap, goal)
elif mode == "angle":
    bpy.ops.uv.unwrap(method="ANGLE_BASED", margin=0.001)
else:
    bpy.ops.uv.smart_project(angle_limit=math.radians(66.0), island_margin=0.0)
    if goal is not None:
        bpy.ops.object.mode_set(mode="OBJECT")
        projected = [0.0] * (2 * len(obj.data.uv_layers.active.data))
        obj.data.uv_layers.active.data.foreach_get("uv", projected)
        bpy.ops.object.mode_set(mode="EDIT")
        margin = uv_gap.match_gap(smart_gap, goal)
    else:
        bpy.ops.uv.select_all(action="SELECT")
        bpy.ops.uv.pack_islands(rotate=True, margin=0.001)
bpy.ops.object.mode_set(mode="OBJECT")

bm = bmesh.new()
bm.from_mesh(obj.data)
uv = bm.loops.layers.uv.active


def uv_area(face):
    pts = [loop[uv].uv for loop in face.loops]
    a = 0.0
    for k in range(1, len(pts) - 1):
        p, q, r = pts[0], pts[k], pts[k + 1]
        a += abs((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x)) * 0.5
    return a


hi = 0.0
for face in bm.faces:
    for loop in face.loops:
        hi = max(hi, loop[uv].uv.x, loop[uv].uv.y)
faces = [(uv_area(f), f.calc_area()) for f in bm.faces]
tu = sum(a for a, _ in faces)
tg = sum(g for _, g in faces)
mean = tu / tg
dist = sum(g * abs(math.log(a / g / mean)) for a, g in faces if a > 0 and g > 0) / tg
ratios = []
for island in bmesh_utils.bmesh_linked_uv_islands(bm, uv):
    a = sum(uv_area(f) for f in island)
    g = sum(f.calc_area() for f in island)
    if a > 0 and g > 0:
        ratios.append(a / g)
m = sum(ratios) / len(ratios)
spread = math.sqrt(sum((r - m) ** 2 for r in ratios) / len(ratios)) / m
with open(report, "w") as f:
    f.write("utilisation %.6f distortion %.6f spread %.6f\n" % (tu / (hi * hi), dist, spread))
    if goal is not None:
        f.write("gap %.6f margin %.6f\n" % (layout_gap(bm, uv) / hi, margin))
