# Deforms points with Blender's lattice modifier (linear interpolation on every axis) and
# writes them out: blender -b --python lattice_deform.py -- <input> <output>
#
# Input lines: "nu nv nw"; "cx cy cz sx sy sz" (the lattice's centre and full extents);
# nu * nv * nw deformed lattice points "x y z" (u fastest, then v, then w; world space);
# then the points to deform, "x y z" each. Output: one "x y z" line per point.
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
rows = [line.split() for line in open(args[0]) if line.strip()]
nu, nv, nw = (int(v) for v in rows[0])
c = [float(v) for v in rows[1][:3]]
s = [float(v) for v in rows[1][3:6]]
n = nu * nv * nw
cage = [[float(v) for v in r] for r in rows[2:2 + n]]
points = [[float(v) for v in r] for r in rows[2 + n:]]

lat = bpy.data.lattices.new("Cage")
lat.points_u, lat.points_v, lat.points_w = nu, nv, nw
lat.interpolation_type_u = lat.interpolation_type_v = lat.interpolation_type_w = "KEY_LINEAR"
lat.use_outside = False
# The undeformed points' own span depends on how the lattice was sized: the object's scale and
# place fit that span to the given extents.
lo = [min(p.co[k] for p in lat.points) for k in range(3)]
hi = [max(p.co[k] for p in lat.points) for k in range(3)]
span = [hi[k] - lo[k] if hi[k] > lo[k] else 1.0 for k in range(3)]
for i, p in enumerate(cage):
    lat.points[i].co_deform = [(lo[k] + hi[k]) / 2 + (p[k] - c[k]) / s[k] * span[k] for k in range(3)]
lat_obj = bpy.data.objects.new("Cage", lat)
lat_obj.location = c
lat_obj.scale = [s[k] / span[k] for k in range(3)]
bpy.context.scene.collection.objects.link(lat_obj)

mesh = bpy.data.meshes.new("Points")
mesh.from_pydata(points, [], [])
obj = bpy.data.objects.new("Points", mesh)
bpy.context.scene.collection.objects.link(obj)
mod = obj.modifiers.new("Lattice", "LATTICE")
mod.object = lat_obj

graph = bpy.context.evaluated_depsgraph_get()
out = obj.evaluated_get(graph).to_mesh()
with open(args[1], "w") as f:
    for v in out.vertices:
        f.write("%.7f %.7f %.7f\n" % tuple(v.co))
