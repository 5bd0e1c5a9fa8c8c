# Unwraps an OBJ file without UVs by Blender's smart projection (66 degrees) and packs the
# islands, timing both steps, and reports the seconds and the utilisation: the islands' total
# UV area over the square that holds the layout.
# Usage: blender --background --python smart_project.py -- <in.obj> <report.txt>
import math
import sys
import time

import bpy
import bmesh

args = sys.argv[sys.argv.index("--") + 1:]
path, report = args[0], args[1]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=path)
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")
start = time.perf_counter()
bpy.ops.uv.smart_project(angle_limit=math.radians(66.0), island_margin=0.0)
bpy.ops.uv.select_all(action="SELECT")
bpy.ops.uv.pack_islands(rotate=True, margin=0.001)
seconds = time.perf_counter() - start
bpy.ops.object.mode_set(mode="OBJECT")

bm = bmesh.new()
bm.from_mesh(obj.data)
uv = bm.loops.layers.uv.active
area = 0.0
hi_u = hi_v = -1e30
for face in bm.faces:
    pts = [loop[uv].uv.copy() for loop in face.loops]
    for p in pts:
        hi_u, hi_v = max(hi_u, p.x), max(hi_v, p.y)
    for k in range(1, len(pts) - 1):
        a, b, c = pts[0], pts[k], pts[k + 1]
        area += abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5
side = max(hi_u, hi_v)
with open(report, "w") as f:
    f.write("utilisation %.6f seconds %.6f faces %d\n" % (area / (side * side), seconds, len(bm.faces)))
