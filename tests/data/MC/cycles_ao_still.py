# Renders an OBJ mesh with Cycles on the processor, with ambient occlusion, and reports the
# render's time in seconds (scene set-up not counted).
# Usage: blender --background --python cycles_ao_still.py -- <in.obj> <width> <height> <samples>
#        <distance> <report.txt>
import math
import sys
import time

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, width, height, samples, distance, report = (args[0], int(args[1]), int(args[2]), int(args[3]),
                                                   float(args[4]), args[5])

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=path)
scene = bpy.context.scene

# The importer turns the file's +Z (towards our camera) into -Y.
cam_data = bpy.data.cameras.new("Camera")
cam_data.sensor_fit = "VERTICAL"
cam_data.angle = math.radians(60.0)
cam = bpy.data.objects.new("Camera", cam_data)
cam.location = (0.0, -distance, 0.0)
cam.rotation_euler = (math.radians(90.0), 0.0, 0.0)
scene.collection.objects.link(cam)
scene.camera = cam

sun_data = bpy.data.lights.new("Sun", type="SUN")
sun = bpy.data.objects.new("Sun", sun_data)
sun.rotation_euler = (math.radians(60.0), 0.0, math.radians(30.0))
scene.collection.objects.link(sun)

world = bpy.data.worlds.new("World")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs[1].default_value = 0.5
world.light_settings.ao_factor = 1.0
world.light_settings.distance = distance
scene.world = world

scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = samples
scene.cycles.use_denoising = False
scene.cycles.use_adaptive_sampling = False
scene.cycles.use_fast_gi = True
scene.render.resolution_x = width
scene.render.resolution_y = height
scene.render.resolution_percentage = 100

start = time.perf_counter()
bpy.ops.render.render(write_still=False)
seconds = time.perf_counter() - start
with open(report, "w") as f:
    f.write("seconds %f\n" % seconds)
