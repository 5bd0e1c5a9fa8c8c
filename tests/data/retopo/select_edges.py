# Selects edges of an OBJ file with Blender's own edit-mode operators and writes the selected
# edges as vertex index pairs (the file's vertex order), one per line.
# Usage: blender --background --python select_edges.py -- <in.obj> sharp <degrees> <out.txt>
#        blender --background --python select_edges.py -- <in.obj> loop|ring <v1> <v2> <out.txt>
import math
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, mode, out = args[0], args[1], args[-1]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=path)
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
mesh = obj.data

if mode == "sharp":
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_mode(type="EDGE")
    bpy.ops.mesh.select_all(action="DESELECT")
    bpy.ops.mesh.edges_select_sharp(sharpness=math.radians(float(args[2])))
else:
    ends = {int(args[2]), int(args[3])}
    for p in mesh.polygons:
        p.select = False
    for e in mesh.edges:
        e.select = set(e.vertices) == ends
    for v in mesh.vertices:
        v.select = v.index in ends
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_mode(type="EDGE")
    bpy.ops.mesh.loop_multi_select(ring=(mode == "ring"))
bpy.ops.object.mode_set(mode="OBJECT")

with open(out, "w") as f:
    f.write("vertices %d\n" % len(mesh.vertices))
    for e in mesh.edges:
        if e.select:
            f.write("%d %d\n" % (min(e.vertices), max(e.vertices)))
