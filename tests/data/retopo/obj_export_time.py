# Imports an OBJ file, then times Blender's OBJ export of it (UVs and materials, no normals, as
# ours writes) and writes the seconds and the vertex count.
# Usage: blender --background --python obj_export_time.py -- <in.obj> <out.obj> <report.txt>
import sys
import time

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
src, dst, out = args[0], args[1], args[2]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=src, forward_axis="Y", up_axis="Z")
vertices = sum(len(o.data.vertices) for o in bpy.context.scene.objects if o.type == "MESH")
start = time.perf_counter()
bpy.ops.wm.obj_export(filepath=dst, forward_axis="Y", up_axis="Z", export_uv=True, export_normals=False,
                      export_materials=True, export_selected_objects=False)
seconds = time.perf_counter() - start
with open(out, "w") as f:
    f.write("seconds %f vertices %d\n" % (seconds, vertices))
