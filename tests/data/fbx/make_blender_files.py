# Writes FBX files with Blender's own exporter (binary 7.4, zlib arrays), for the reader's tests
# and its benchmark. Run in background mode:
#   blender --background --factory-startup --python make_blender_files.py -- scene OUT.fbx
#   blender --background --factory-startup --python make_blender_files.py -- grid OUT.fbx [CELLS]
#   blender --background --factory-startup --python make_blender_files.py -- expect IN.fbx OUT.txt
# "scene": a cube with UVs, two materials (one with a diffuse texture) and a mesh parented
# under it; "grid": one CELLS x CELLS quad grid (default 707: 999,698 triangles); "expect": what
# Blender reads back from a file (object, material and texture names, triangles, and bounds in
# the file's axes and units with node transforms applied), which the reader's test compares.
import sys

import bpy
import bmesh

args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
if len(args) < 2 or args[0] not in ("scene", "grid", "expect"):
    print("usage: -- scene|grid OUT.fbx [CELLS] | expect IN.fbx OUT.txt")
    sys.exit(2)
kind, out = args[0], args[1]

bpy.ops.wm.read_factory_settings(use_empty=True)

if kind == "expect":
    import os
    bpy.ops.import_scene.fbx(filepath=out)
    lo, hi = [1e30] * 3, [-1e30] * 3
    objects, materials, textures, faces = [], set(), set(), 0
    for o in bpy.data.objects:
        if o.type != "MESH":
            continue
        objects.append(o.name)
        for m in o.data.materials:
            materials.add(m.name)
            for n in m.node_tree.nodes if m.use_nodes else []:
                if n.type == "TEX_IMAGE" and n.image:
                    textures.add(os.path.basename(n.image.filepath))
        faces += sum(len(p.vertices) - 2 for p in o.data.polygons)
        for v in o.data.vertices:
            w = o.matrix_world @ v.co
            # Back to the file's axes (Y up, -Z forward) and centimetres.
            f = (w.x * 100, w.z * 100, -w.y * 100)
            for a in range(3):
                lo[a], hi[a] = min(lo[a], f[a]), max(hi[a], f[a])
    with open(args[2], "w") as t:
        t.write("objects %s\n" % " ".join(sorted(objects)))
        t.write("materials %s\n" % " ".join(sorted(materials)))
        t.write("textures %s\n" % " ".join(sorted(textures)))
        t.write("faces %d\n" % faces)
        t.write("min %.6f %.6f %.6f\n" % tuple(lo))
        t.write("max %.6f %.6f %.6f\n" % tuple(hi))
    sys.exit(0)


def make_material(name, texture=None):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    if texture:
        bsdf = m.node_tree.nodes["Principled BSDF"]
        tex = m.node_tree.nodes.new("ShaderNodeTexImage")
        img = bpy.data.images.new(texture, 4, 4)
        img.filepath = "//" + texture
        img.source = "FILE"
        tex.image = img
        m.node_tree.links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    return m


if kind == "scene":
    bpy.ops.mesh.primitive_cube_add(size=2.0, location=(1.0, 2.0, 3.0))
    cube = bpy.context.active_object
    cube.name = "Box"
    cube.data.name = "BoxMesh"
    cube.data.materials.append(make_material("Painted", "paint.png"))
    cube.data.materials.append(make_material("Plain"))
    for i, poly in enumerate(cube.data.polygons):
        poly.material_index = 0 if i < 3 else 1

    bpy.ops.mesh.primitive_plane_add(size=1.0, location=(0.0, 0.0, 2.0))
    plane = bpy.context.active_object
    plane.name = "Lid"
    plane.data.name = "LidMesh"
    plane.data.materials.append(cube.data.materials[1])
    plane.rotation_euler = (0.5, 0.0, 0.25)
    plane.parent = cube
else:
    cells = int(args[2]) if len(args) > 2 else 707
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=cells, y_subdivisions=cells, size=7.07)
    grid = bpy.context.active_object
    grid.name = "Grid"
    grid.data.materials.append(make_material("Surface"))

bpy.ops.export_scene.fbx(filepath=out, use_selection=False, object_types={"MESH"},
                         path_mode="RELATIVE", embed_textures=False)
