# Packs the UV islands of an OBJ file with Blender's own packer and reports its utilisation:
# the islands' total UV area over the square that holds the packed layout, and the smallest gap
# between two islands as a share of that square's side.
# Usage: blender --background --python pack_islands.py -- <in.obj> <margin> <report.txt>
# With "gap=G" in place of the margin, the margin is searched by bisection until the packed
# layout's smallest gap is G (within 2%, at most 30 packs): Blender scales its margin with the
# islands' area, so equal margins do not give equal gaps.
import sys
import time

import os

import bpy
import bmesh
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uv_gap  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
path, target, report = args[0], args[1], args[2]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=path)
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
uv_layer = obj.data.uv_layers.active.data
original = np.zeros(len(uv_layer) * 2)
uv_layer.foreach_get("uv", original)


def pack(margin):
    bpy.ops.object.mode_set(mode="OBJECT")
    obj.data.uv_layers.active.data.foreach_set("uv", original)
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="SELECT")
    bpy.ops.uv.select_all(action="SELECT")
    start = time.perf_counter()
    bpy.ops.uv.pack_islands(rotate=True, margin=margin)
    seconds = time.perf_counter() - start
    bpy.ops.object.mode_set(mode="OBJECT")
    return seconds


def measure():
    # Utilisation, and the smallest gap between islands, both against the side of the square
    # from the origin that holds the layout.
    bm = bmesh.new()
    bm.from_mesh(obj.data)
    uv = bm.loops.layers.uv.active
    area = 0.0
    hi = -1e30
    for face in bm.faces:
        pts = [loop[uv].uv.copy() for loop in face.loops]
        for p in pts:
            hi = max(hi, p.x, p.y)
        for k in range(1, len(pts) - 1):
            a, b, c = pts[0], pts[k], pts[k + 1]
            area += abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5
    gap = uv_gap.smallest_gap(bm, uv)
    bm.free()
    return area / (hi * hi), gap / hi


if target.startswith("gap="):
    seconds = 0.0

    def run(m):
        global seconds
        seconds = pack(m)
        return measure()[1]

    margin = uv_gap.match_gap(run, float(target[4:]))
else:
    margin = float(target)
    seconds = pack(margin)
utilisation, gap = measure()

with open(report, "w") as f:
    f.write("utilisation %.6f\nseconds %.6f\ngap %.6f\nmargin %.6f\n" % (utilisation, seconds, gap, margin))
