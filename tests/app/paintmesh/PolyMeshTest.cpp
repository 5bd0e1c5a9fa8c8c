/*
 * Checks that a default-constructed mesh can be built and holds no faces.
 */
#include "app/paintmesh/PolyMesh.h"

#include <gtest/gtest.h>

TEST(PolyMesh, Smoke) { PolyMesh m; EXPECT_EQ(m.Faces.Count(), 0); }
