# Blender side of the image-plane bench: a grid of n x n vertices displaced by a picture through
# a Displace modifier, the modifier applied. Writes "vertices <v> seconds <s> peak_kb <k>" to
# the report; the time covers the grid, the picture's load and the applied modifier.
import sys
import time

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
picture, report, n = args[0], args[1], int(args[2])

start = time.perf_counter()
bpy.ops.mesh.primitive_grid_add(x_subdivisions=n - 1, y_subdivisions=n - 1, size=100)
grid = bpy.context.active_object
texture = bpy.data.textures.new("Picture", type="IMAGE")
texture.image = bpy.data.images.load(picture)
modifier = grid.modifiers.new("Relief", type="DISPLACE")
modifier.texture = texture
modifier.texture_coords = "UV"
modifier.strength = 1.0
bpy.ops.object.modifier_apply(modifier=modifier.name)
seconds = time.perf_counter() - start

peak = 0
with open("/proc/self/status") as status:
    for line in status:
        if line.startswith("VmHWM:"):
            peak = int(line.split()[1])
with open(report, "w") as out:
    out.write("vertices %d seconds %f peak_kb %d\n" % (len(grid.data.vertices), seconds, peak))
