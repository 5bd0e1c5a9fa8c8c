# Blender side of the curve rebuild bench: a Bezier curve through the given points beveled by a
# circle of the given side count (an object bevel: a round bevel stops at 68 sides), evaluated
# into a mesh after each edit (one point moved), as an edit frame does. Arguments: points file
# ("x y z" per line), bevel radius, resolution_u, sides, frames, report. Writes
# "vertices <v> rings <r> sides <s> seconds <mean seconds per frame>".
import math
import sys
import time

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
points_file, radius, resolution, sides, frames, report = (
    args[0], float(args[1]), int(args[2]), int(args[3]), int(args[4]), args[5])
with open(points_file) as f:
    points = [tuple(float(v) for v in line.split()) for line in f if line.strip()]

curve = bpy.data.curves.new("Bench", type="CURVE")
curve.dimensions = "3D"
curve.resolution_u = resolution
profile = bpy.data.curves.new("Profile", type="CURVE")
circle = profile.splines.new("POLY")
circle.points.add(sides - 1)
for j, p in enumerate(circle.points):
    phi = 2 * math.pi * j / sides
    p.co = (radius * math.cos(phi), radius * math.sin(phi), 0, 1)
circle.use_cyclic_u = True
profile_obj = bpy.data.objects.new("Profile", profile)
bpy.context.scene.collection.objects.link(profile_obj)
curve.bevel_mode = "OBJECT"
curve.bevel_object = profile_obj
curve.use_fill_caps = True
spline = curve.splines.new("BEZIER")
spline.bezier_points.add(len(points) - 1)
for p, co in zip(spline.bezier_points, points):
    p.co = co
    p.handle_left_type = p.handle_right_type = "AUTO"
obj = bpy.data.objects.new("Bench", curve)
bpy.context.scene.collection.objects.link(obj)


def evaluate():
    depsgraph = bpy.context.evaluated_depsgraph_get()
    evaluated = obj.evaluated_get(depsgraph)
    mesh = evaluated.to_mesh()
    count = len(mesh.vertices)
    evaluated.to_mesh_clear()
    return count


vertices = evaluate()
middle = spline.bezier_points[len(points) // 2]
start = time.perf_counter()
for frame in range(frames):
    x, y, z = middle.co
    middle.co = (x, y + (0.5 if frame % 2 == 0 else -0.5), z)
    evaluate()
seconds = (time.perf_counter() - start) / frames
with open(report, "w") as out:
    out.write("vertices %d rings %d sides %d seconds %f\n" % (vertices, vertices // sides, sides, seconds))
