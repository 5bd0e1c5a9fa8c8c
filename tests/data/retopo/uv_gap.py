# The smallest gap between UV islands, for the packing scripts: the smallest distance between
# the boundary edges of two islands, where islands are the pieces of the mesh that share no
# vertex (the test files write each island with vertices of its own). The layouts measured do
# not overlap, so the distance between two islands is that between their boundaries.
import numpy as np


def point_segment(p, a, b):
    # Distances of the points p (k x 2) to the segments a-b (m x 2 each): k x m.
    d = b - a
    ll = np.maximum((d * d).sum(1), 1e-30)
    t = np.clip(((p[:, None, :] - a[None, :, :]) * d[None, :, :]).sum(2) / ll[None, :], 0.0, 1.0)
    q = a[None, :, :] + t[:, :, None] * d[None, :, :]
    return np.sqrt(((p[:, None, :] - q) ** 2).sum(2))


def smallest_gap(bm, uv):
    island = {}
    for v in bm.verts:
        if v.index in island:
            continue
        stack = [v]
        island[v.index] = v.index
        while stack:
            w = stack.pop()
            for e in w.link_edges:
                o = e.other_vert(w)
                if o.index not in island:
                    island[o.index] = v.index
                    stack.append(o)
    segments = {}
    for e in bm.edges:
        if len(e.link_loops) != 1:
            continue
        loop = e.link_loops[0]
        a, b = loop[uv].uv, loop.link_loop_next[uv].uv
        segments.setdefault(island[e.verts[0].index], []).append((a.x, a.y, b.x, b.y))
    parts = [np.array(s) for s in segments.values()]
    boxes = [(s[:, [0, 2]].min(), s[:, [1, 3]].min(), s[:, [0, 2]].max(), s[:, [1, 3]].max()) for s in parts]
    order = sorted(range(len(parts)), key=lambda i: boxes[i][0])
    best = 1e30
    for n, i in enumerate(order):
        bi = boxes[i]
        for j in order[n + 1:]:
            bj = boxes[j]
            if bj[0] - bi[2] >= best:
                break
            if bj[1] - bi[3] >= best or bi[1] - bj[3] >= best:
                continue
            A, B = parts[i], parts[j]
            # Boundaries are closed: every edge's end starts another edge.
            d = min(point_segment(A[:, 0:2], B[:, 0:2], B[:, 2:4]).min(),
                    point_segment(B[:, 0:2], A[:, 0:2], A[:, 2:4]).min())
            best = min(best, d)
    return best


def match_gap(run, goal):
    # The margin whose layout's smallest gap is goal within 2%, by bisection (at most 30 runs
    # after the bracket); run(margin) lays the islands out and returns that gap. The layout of
    # the returned margin is the last one made.
    lo, hi = 0.0, 0.02
    gap = run(hi)
    while gap < goal and hi < 0.5:
        lo, hi = hi, hi * 2
        gap = run(hi)
    margin = hi
    for _ in range(30):
        if abs(gap / goal - 1) <= 0.02:
            break
        margin = 0.5 * (lo + hi)
        gap = run(margin)
        if gap < goal:
            lo = margin
        else:
            hi = margin
    return margin


def smallest_uv_gap(bm, uv, islands):
    # The same for islands given as lists of faces (UV islands of one connected mesh): an edge
    # bounds an island when its other face lies outside it.
    owner = {}
    for n, faces in enumerate(islands):
        for f in faces:
            owner[f.index] = n
    segments = {}
    for n, faces in enumerate(islands):
        for f in faces:
            for loop in f.loops:
                other = [l.face.index for l in loop.edge.link_loops if l.face.index != f.index]
                if other and owner.get(other[0]) == n:
                    continue
                a, b = loop[uv].uv, loop.link_loop_next[uv].uv
                segments.setdefault(n, []).append((a.x, a.y, b.x, b.y))
    parts = [np.array(s) for s in segments.values()]
    boxes = [(s[:, [0, 2]].min(), s[:, [1, 3]].min(), s[:, [0, 2]].max(), s[:, [1, 3]].max()) for s in parts]
    order = sorted(range(len(parts)), key=lambda i: boxes[i][0])
    best = 1e30
    for n, i in enumerate(order):
        bi = boxes[i]
        for j in order[n + 1:]:
            bj = boxes[j]
            if bj[0] - bi[2] >= best:
                break
            if bj[1] - bi[3] >= best or bi[1] - bj[3] >= best:
                continue
            A, B = parts[i], parts[j]
            d = min(point_segment(A[:, 0:2], B[:, 0:2], B[:, 2:4]).min(),
                    point_segment(B[:, 0:2], A[:, 0:2], A[:, 2:4]).min())
            best = min(best, d)
    return best
