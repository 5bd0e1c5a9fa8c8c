# Flattens each OBJ island with Blender's unwrap and reports the corner UVs and the time the
# unwrap took (measured here, around the operator alone).
#   blender --background --factory-startup --python unwrap_islands.py -- METHOD REPORT OBJ...
# METHOD: ANGLE_BASED or CONFORMAL. REPORT gets, per island, "island <faces> <seconds>" and one
# "u v" line per face corner, in the file's face order.
import sys
import time

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
method, report, files = args[0], args[1], args[2:]

with open(report, "w") as out:
    for path in files:
        bpy.ops.wm.read_factory_settings(use_empty=True)
        bpy.ops.wm.obj_import(filepath=path)
        obj = bpy.context.selected_objects[0]
        bpy.context.view_layer.objects.active = obj
        bpy.ops.object.mode_set(mode="EDIT")
        bpy.ops.mesh.select_all(action="SELECT")
        start = time.perf_counter()
        bpy.ops.uv.unwrap(method=method, margin=0.0)
        seconds = time.perf_counter() - start
        bpy.ops.object.mode_set(mode="OBJECT")
        mesh = obj.data
        uv = mesh.uv_layers.active.data
        out.write("island %d %.6f\n" % (len(mesh.polygons), seconds))
        for poly in mesh.polygons:
            for li in poly.loop_indices:
                out.write("%.9g %.9g\n" % (uv[li].uv[0], uv[li].uv[1]))
