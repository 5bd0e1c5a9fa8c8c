# Imports an OBJ and writes what the importer made: "faces <n>", "uvlayers <n>" per mesh, one
# "material <name>" line per distinct slot material, and "uv <x> <y> <u> <v>" per face corner
# (the corner's position and UV).
# Usage: blender --background --python obj_import_corners.py -- <in.obj> <out.txt>
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, out = args[0], args[1]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
meshes = [o for o in bpy.context.scene.objects if o.type == "MESH"]
lines = ["faces %d" % sum(len(o.data.polygons) for o in meshes)]
names = []
for o in meshes:
    lines.append("uvlayers %d" % len(o.data.uv_layers))
    for slot in o.material_slots:
        if slot.material is not None and slot.material.name not in names:
            names.append(slot.material.name)
    uv = o.data.uv_layers.active
    for poly in o.data.polygons:
        for li in poly.loop_indices:
            p = o.matrix_world @ o.data.vertices[o.data.loops[li].vertex_index].co
            t = uv.data[li].uv if uv is not None else (0.0, 0.0)
            lines.append("uv %.6f %.6f %.6f %.6f" % (p.x, p.y, t[0], t[1]))
lines += ["material " + n for n in names]
with open(out, "w") as f:
    f.write("\n".join(lines) + "\n")
