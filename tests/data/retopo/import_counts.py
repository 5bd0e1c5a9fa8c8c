# Imports an OBJ or FBX file and writes what Blender made of it: the mesh objects, their total
# vertices and faces, each object's UV layer and material slot counts, the largest and smallest
# distance of a vertex from the origin, and then every face corner as its position and UV.
# Usage: blender --background --python import_counts.py -- <obj|fbx> <in> <out.txt>
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
kind, path, out = args[0], args[1], args[2]

bpy.ops.wm.read_factory_settings(use_empty=True)
if kind == "obj":
    bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
else:
    bpy.ops.import_scene.fbx(filepath=path)
meshes = [o for o in bpy.context.scene.objects if o.type == "MESH"]

lines = ["objects %d" % len(meshes)]
lines.append("vertices %d" % sum(len(o.data.vertices) for o in meshes))
lines.append("faces %d" % sum(len(o.data.polygons) for o in meshes))
lines.append("uvlayers " + " ".join(str(len(o.data.uv_layers)) for o in meshes))
lines.append("slots " + " ".join(str(len(o.material_slots)) for o in meshes))
radii = [v.co.length for o in meshes for v in o.data.vertices]
lines.append("radius %.6f %.6f" % (min(radii), max(radii)))
for o in meshes:
    uv = o.data.uv_layers[0].data if o.data.uv_layers else None
    for loop in o.data.loops:
        co = o.data.vertices[loop.vertex_index].co
        u, v = (uv[loop.index].uv[0], uv[loop.index].uv[1]) if uv else (-1.0, -1.0)
        lines.append("corner %.6f %.6f %.6f %.6f %.6f" % (co.x, co.y, co.z, u, v))
with open(out, "w") as f:
    f.write("\n".join(lines) + "\n")
