# Mirrors an OBJ file's +X half onto -X with Blender's edit-mode symmetrize and writes the
# counts of vertices, edges and faces, then every vertex position, one per line.
# Usage: blender --background --python symmetrize.py -- <in.obj> <threshold> <out.txt>
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, threshold, out = args[0], float(args[1]), args[2]

bpy.ops.wm.read_factory_settings(use_empty=True)
# The file's axes as they are, so positions compare directly.
bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")
bpy.ops.mesh.symmetrize(direction="POSITIVE_X", threshold=threshold)
bpy.ops.object.mode_set(mode="OBJECT")

mesh = obj.data
with open(out, "w") as f:
    f.write("%d %d %d\n" % (len(mesh.vertices), len(mesh.edges), len(mesh.polygons)))
    for v in mesh.vertices:
        f.write("%.9g %.9g %.9g\n" % (v.co.x, v.co.y, v.co.z))
