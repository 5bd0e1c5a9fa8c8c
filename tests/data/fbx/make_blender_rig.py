# Writes a rigged FBX scene with Blender's own exporter, for the engine's model, animation and
# camera import tests, and the values the tests compare against. Run in background mode:
#   blender --background --factory-startup --python make_blender_rig.py -- OUT.fbx OUT.expected
# The scene: a chain of four bones skinning a capped cylinder (five rings of eight vertices), an
# action over frames 1 to 24 at 24 fps, and the cameras "Cam_1_10", "Main_5_5" and "Cam1".
# The armature is written as a root skeleton node with limb-node bones, without leaf bones, in
# one take; one Blender unit is one file unit (scene scale 0.01), axes Y up and -Z forward.
# OUT.expected holds, in the file's axes: the bone names with their parents, the mesh's vertices
# in bind pose, and every bone's head at frames 1, 12 and 24.
import math
import sys

import bmesh
import bpy
from mathutils import Vector

args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
if len(args) < 2:
    print("usage: -- OUT.fbx OUT.expected")
    sys.exit(2)
out, expected = args[0], args[1]

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.unit_settings.scale_length = 0.01
scene.render.fps = 24
scene.render.fps_base = 1.0
scene.frame_start = 1
scene.frame_end = 24

Rings, Segments, Radius = 5, 8, 0.5
BoneNames = ["Hip", "Spine", "Chest", "Neck"]

arm_data = bpy.data.armatures.new("RigData")
rig = bpy.data.objects.new("Rig", arm_data)
scene.collection.objects.link(rig)
bpy.context.view_layer.objects.active = rig
bpy.ops.object.mode_set(mode="EDIT")
parent = None
for k, name in enumerate(BoneNames):
    b = arm_data.edit_bones.new(name)
    b.head = (0.0, 0.0, float(k))
    b.tail = (0.0, 0.0, float(k + 1))
    if parent is not None:
        b.parent = parent
        b.use_connect = True
    parent = b
bpy.ops.object.mode_set(mode="OBJECT")

mesh = bpy.data.meshes.new("TubeMesh")
bm = bmesh.new()
rings = []
for r in range(Rings):
    ring = []
    for s in range(Segments):
        a = 2.0 * math.pi * s / Segments
        ring.append(bm.verts.new((Radius * math.cos(a), Radius * math.sin(a), float(r))))
    rings.append(ring)
for r in range(Rings - 1):
    for s in range(Segments):
        t = (s + 1) % Segments
        bm.faces.new((rings[r][s], rings[r][t], rings[r + 1][t], rings[r + 1][s]))
bm.faces.new(list(reversed(rings[0])))
bm.faces.new(rings[-1])
bm.to_mesh(mesh)
bm.free()
tube = bpy.data.objects.new("Tube", mesh)
scene.collection.objects.link(tube)
tube.parent = rig
groups = {name: tube.vertex_groups.new(name=name) for name in BoneNames}
for v in mesh.vertices:
    # Ring r sits at the joint between bone r - 1 and bone r; both ends go to one bone.
    r = int(round(v.co.z))
    if r == 0:
        groups["Hip"].add([v.index], 1.0, "REPLACE")
    elif r >= len(BoneNames):
        groups[BoneNames[-1]].add([v.index], 1.0, "REPLACE")
    else:
        groups[BoneNames[r - 1]].add([v.index], 0.25, "REPLACE")
        groups[BoneNames[r]].add([v.index], 0.75, "REPLACE")
mod = tube.modifiers.new("Skin", "ARMATURE")
mod.object = rig

rig.animation_data_create()
rig.animation_data.action = bpy.data.actions.new("Bend")
for frame, angle in ((1, 0.0), (12, 25.0), (24, -15.0)):
    for k, name in enumerate(BoneNames):
        pb = rig.pose.bones[name]
        pb.rotation_mode = "XYZ"
        pb.rotation_euler = (math.radians(angle), 0.0, math.radians(angle * 0.5 * k))
        pb.keyframe_insert("rotation_euler", frame=frame)
    rig.location = (0.0, 0.0, frame * 0.05)
    rig.keyframe_insert("location", frame=frame)

for name, loc in (("Cam_1_10", (6.0, -6.0, 3.0)), ("Main_5_5", (-5.0, -4.0, 2.0)), ("Cam1", (0.0, 8.0, 1.0))):
    cam = bpy.data.objects.new(name, bpy.data.cameras.new(name + "Data"))
    scene.collection.objects.link(cam)
    cam.location = loc
    cam.rotation_euler = (math.radians(70.0), 0.0, math.radians(45.0))
cam = bpy.data.objects["Cam_1_10"]
for frame in (1, 10):
    cam.location = (6.0, -6.0 + frame * 0.2, 3.0)
    cam.keyframe_insert("location", frame=frame)

scene.frame_set(1)
bpy.ops.export_scene.fbx(filepath=out, use_selection=False, object_types={"ARMATURE", "MESH", "CAMERA"},
                         armature_nodetype="ROOT", add_leaf_bones=False, use_armature_deform_only=True,
                         bake_anim=True, bake_anim_use_all_actions=False, bake_anim_use_nla_strips=False,
                         bake_anim_force_startend_keying=True, bake_anim_simplify_factor=0.0,
                         apply_unit_scale=True, apply_scale_options="FBX_SCALE_NONE")


def file_axes(p):
    # Blender's Z up, -Y forward to the file's Y up, -Z forward.
    return (p.x, p.z, -p.y)


with open(expected, "w") as t:
    t.write("fps %d\n" % scene.render.fps)
    for b in arm_data.bones:
        t.write("bone %s %s\n" % (b.name, b.parent.name if b.parent else "-"))
    scene.frame_set(1)
    # The mesh in bind pose: the rest shape in world space, without the armature's deformation.
    for v in mesh.vertices:
        t.write("vertex %.6f %.6f %.6f\n" % file_axes(tube.matrix_world @ v.co))
    for frame in (1, 12, 24):
        scene.frame_set(frame)
        for b in BoneNames:
            head = rig.matrix_world @ rig.pose.bones[b].head
            t.write("head %d %s %.6f %.6f %.6f\n" % ((frame, b) + file_axes(head)))
