// Placeholder of the other shading language; this program draws with mcubes.glsl.
