// Blender run headless on PLY files of ours: the vertex, face and non-manifold edge counts it
// finds in each (the edges that do not join exactly two faces, border edges included).
#pragma once

#include "tests/support/TestUtil.h"

#include <fstream>
#include <string>
#include <vector>

struct BlenderPlyCounts {
    int Vertices = -1, Faces = -1, NonManifold = -1;
};

inline bool BlenderInstalled() { return !pelmtest::CommandOutput("command -v blender").empty(); }

// One Blender run for all files; Log gets its output. False when it did not run to its end.
inline bool BlenderReadPly(const std::string &Folder, const std::vector<std::string> &Files,
                           std::vector<BlenderPlyCounts> &Out, std::string &Log) {
    const std::string Report = Folder + "/blender.txt", Home = Folder + "/home", ScriptPath = Folder + "/read.py";
    pelmtest::CommandOutput("mkdir -p '" + Home + "'");
    std::string Script = "import bpy, bmesh\nout = open(r'" + Report + "', 'w')\n";
    for (const std::string &f : Files) {
        Script += "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                  "bpy.ops.import_mesh.ply(filepath=r'" + f + "')\n"
                  "bm = bmesh.new()\n"
                  "bm.from_mesh(bpy.context.selected_objects[0].data)\n"
                  "out.write('%d %d %d\\n' % (len(bm.verts), len(bm.faces), "
                  "sum(1 for e in bm.edges if not e.is_manifold)))\n"
                  "bm.free()\n";
    }
    Script += "out.close()\n";
    std::ofstream(ScriptPath) << Script;
    bool Ok = false;
    Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
                                      "' blender --background -noaudio --factory-startup --python-exit-code 1 "
                                      "--python '" + ScriptPath + "' 2>&1",
                                  &Ok);
    std::ifstream In(Report);
    Out.assign(Files.size(), BlenderPlyCounts());
    for (BlenderPlyCounts &c : Out) {
        if (!(In >> c.Vertices >> c.Faces >> c.NonManifold)) {
            return false;
        }
    }
    return Ok;
}
