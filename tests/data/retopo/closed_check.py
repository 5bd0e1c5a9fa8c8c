# Counts an OBJ mesh's non-manifold edges (edit-mode select_non_manifold) and the faces that
# normals_make_consistent turns round, and writes both on one line.
# Usage: blender --background --python closed_check.py -- <in.obj> <out.txt>
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, out = args[0], args[1]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
before = [p.normal.copy() for p in obj.data.polygons]

bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_mode(type="EDGE")
bpy.ops.mesh.select_all(action="DESELECT")
bpy.ops.mesh.select_non_manifold()
bpy.ops.object.mode_set(mode="OBJECT")
open_edges = sum(1 for e in obj.data.edges if e.select)

bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")
bpy.ops.mesh.normals_make_consistent(inside=False)
bpy.ops.object.mode_set(mode="OBJECT")
flipped = sum(1 for p, n in zip(obj.data.polygons, before) if p.normal.dot(n) < 0)

with open(out, "w") as f:
    f.write("%d %d %d\n" % (open_edges, flipped, len(obj.data.polygons)))
