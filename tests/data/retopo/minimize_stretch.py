# Runs one iteration of Blender's UV stretch minimising on every face of an OBJ file and reports
# the time it took (the import and mode switches are not counted).
# Usage: blender --background --python minimize_stretch.py -- <in.obj> <report.txt>
import sys
import time

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, report = args[0], args[1]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=path)
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")
bpy.ops.uv.select_all(action="SELECT")
start = time.perf_counter()
bpy.ops.uv.minimize_stretch(iterations=1)
seconds = time.perf_counter() - start
bpy.ops.object.mode_set(mode="OBJECT")
with open(report, "w") as f:
    f.write("seconds %.6f\nvertices %d\n" % (seconds, len(obj.data.vertices)))
