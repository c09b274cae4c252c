/*
 * Builds small scenes in memory through MvrSceneFile and pins how the created objects are linked,
 * defaulted and found again. The tests keep the pointers that the Create calls return, then repeat
 * calls with a known id or name to see whether the existing object comes back. Where the library
 * reports a broken rule on stdout, the exact text is compared, so rewording such a check in the
 * library breaks these tests.
 */
#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include "mvr_test_support.h"

#include <gtest/gtest.h>

using MvrGdtf::MvrString;
using MvrGdtf::Math::TransformMatrix;
using namespace SceneData;

namespace {

SceneDataGUID sceneModelGuid(uint32_t n) { return SceneDataGUID(Uuid(n, 0, 0, 0)); }

class SceneModel : public testing::Test
{
protected:
    MvrTest::TempDir fHome;
    // Declared after fHome because members are built in order and destroyed in reverse: the folder
    // exists before XDG_DATA_HOME names it, and the variable is put back before the folder is
    // removed.
    MvrTest::ScopedDataHome fDataHome{fHome.Path()};
};

TEST_F(SceneModel, ObjectsOfAContainerAndLayersAreChainedInOrder)
{
    MvrSceneFile scene;
    auto* layer = scene.CreateLayer(sceneModelGuid(1), MvrString("L1"));
    auto* a = scene.CreateFixture(sceneModelGuid(2), TransformMatrix(), MvrString("A"), layer);
    auto* b = scene.CreateFixture(sceneModelGuid(3), TransformMatrix(), MvrString("B"), layer);
    EXPECT_EQ(a->GetNextObject(), b);
    EXPECT_EQ(b->GetNextObject(), nullptr);
    EXPECT_EQ(a->GetContainer(), layer);
    EXPECT_EQ(b->GetContainer(), layer);
    // Layers form a chain of their own: L2 follows L1 directly, although two fixtures were created
    // in between.
    auto* l2 = scene.CreateLayer(sceneModelGuid(4), MvrString("L2"));
    auto* l3 = scene.CreateLayer(sceneModelGuid(5), MvrString("L3"));
    EXPECT_EQ(layer->GetNextObject(), l2);
    EXPECT_EQ(l2->GetNextObject(), l3);
    EXPECT_EQ(l3->GetContainer(), nullptr);
    TransformMatrix moved;
    moved.SetOffset(1, 2, 3);
    auto* group = scene.CreateGroup(sceneModelGuid(6), moved, MvrString("G"), layer);
    EXPECT_TRUE(group->GetTransformMatrix().o.IsEqual(MvrGdtf::Math::Point3D(1, 2, 3)));
}

TEST_F(SceneModel, FixtureDefaultsAddressesAndMappings)
{
    MvrSceneFile scene;
    auto* f = scene.CreateFixture(sceneModelGuid(2), TransformMatrix(), MvrString("F"), scene.CreateLayer(sceneModelGuid(1), MvrString()));
    EXPECT_DOUBLE_EQ(f->GetColor().GetX(), 0.312712);
    EXPECT_DOUBLE_EQ(f->GetColor().GetY(), 0.329008);
    EXPECT_EQ(f->GetUnitNumber(), 0);
    EXPECT_EQ(f->GetFixtureTypeId(), 0);
    EXPECT_EQ(f->GetCustomId(), 0);
    EXPECT_FALSE(f->GetCastShadow());
    f->AddAddress(SceneDataDmxAddress(1, 0));
    testing::internal::CaptureStdout();
    // The second argument is the break id. Break 0 is already taken by address 1, so this entry is
    // reported and dropped; the same address 100 is accepted under break 1, which leaves two
    // entries.
    f->AddAddress(SceneDataDmxAddress(100, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(1, \"Duplicated Break Ids for one fixture adress\") Failed!\n");
    f->AddAddress(SceneDataDmxAddress(100, 1));
    ASSERT_EQ(f->GetAddresses().size(), 2u);
    EXPECT_EQ(f->GetAddresses()[1].fAbsoluteAddress, 100);
    auto* m = f->AddMapping(sceneModelGuid(9));
    EXPECT_EQ(m->GetUx() + m->GetUy() + m->GetOx() + m->GetOy(), 0);
    EXPECT_EQ(m->GetRz(), 0.0);
    auto* p = scene.CreateProjector(sceneModelGuid(7), TransformMatrix(), MvrString("P"), f->GetContainer());
    EXPECT_EQ(p->GetScaleHandling(), eScaleHandlingType_ScaleKeepRatio);
    EXPECT_EQ(p->GetVideoSource(), nullptr);
    auto* screen = scene.CreateVideoScreen(sceneModelGuid(8), TransformMatrix(), MvrString("S"), f->GetContainer());
    screen->SetVideoSource(MvrString("a"), MvrString("g"), eSourceType_File);
    auto* first = screen->GetVideoSource();
    // Setting the source again rewrites the existing object, so a pointer taken earlier shows the
    // new value and type.
    screen->SetVideoSource(MvrString("b"), MvrString("h"), eSourceType_CITP);
    EXPECT_EQ(screen->GetVideoSource(), first);
    EXPECT_EQ(first->GetValue().ToStdString(), "b");
    EXPECT_EQ(first->GetType(), eSourceType_CITP);
}

TEST_F(SceneModel, AuxEntriesAreFoundByNameOrUuid)
{
    MvrSceneFile scene;
    auto* cls = scene.CreateClass(sceneModelGuid(1), MvrString("Truss"));
    testing::internal::CaptureStdout();
    // The name lookup ignores case and spans classes and positions, so "truss" finds the class
    // "Truss". The caller gets that class object back, with its id changed from 1 to 2 and its
    // type unchanged.
    auto* pos = scene.CreatePosition(sceneModelGuid(2), MvrString("truss"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 position->getGuid().GetType() != eNormal Failed!\n");
    EXPECT_EQ(pos, cls);
    EXPECT_EQ(pos->GetObjectType(), eClassObject);
    EXPECT_TRUE(pos->getGuid().GetUuidObj() == Uuid(2, 0, 0, 0));

    scene.CreatePosition(sceneModelGuid(3), MvrString("Stage left"));
    testing::internal::CaptureStdout();
    // Id 3 belongs to a position, so it cannot be handed out as a symbol definition: the result is
    // null.
    EXPECT_EQ(scene.CreateSymDef(sceneModelGuid(3), MvrString("x")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 auxObj->GetObjectType() == eSymDef Failed!\n");
    auto* def = scene.CreateSymDef(sceneModelGuid(4), MvrString("Chair"));
    EXPECT_EQ(scene.CreateSymDef(sceneModelGuid(4), MvrString("Other")), def);
    EXPECT_EQ(def->GetName().ToStdString(), "Chair");
    // Six Create calls leave three entries: the class, the position "Stage left" and the
    // definition "Chair".
    EXPECT_EQ(scene.GetAuxEntries().size(), 3u);
}

TEST_F(SceneModel, FocusPointsGetTheirPlaceLater)
{
    MvrSceneFile scene;
    auto* layer = scene.CreateLayer(sceneModelGuid(1), MvrString());
    auto* early = scene.CreateFocusPoint(NoGuid(), TransformMatrix(), MvrString("FP"), nullptr);
    // The name finds the point again, but without an id the layer passed here has no effect. The
    // next call brings an id, and with it the point gets both id and layer.
    EXPECT_EQ(scene.CreateFocusPoint(NoGuid(), TransformMatrix(), MvrString("fp"), layer), early);
    EXPECT_EQ(early->GetContainer(), nullptr);
    testing::internal::CaptureStdout();
    auto* placed = scene.CreateFocusPoint(sceneModelGuid(5), TransformMatrix(), MvrString("FP"), layer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(placed, early);
    EXPECT_EQ(placed->GetContainer(), layer);
    EXPECT_EQ(placed->getGuid().GetType(), eNormal);
    ASSERT_EQ(layer->GetChildren().size(), 1u);
}

TEST_F(SceneModel, GoboAndGeometryPathsLookOnlyInTheWorkingFolder)
{
    MvrSceneFile scene;
    auto* f = scene.CreateFixture(sceneModelGuid(2), TransformMatrix(), MvrString("F"), scene.CreateLayer(sceneModelGuid(1), MvrString()));
    f->SetGobo(MvrString("abc"));
    EXPECT_TRUE(f->GetGoboFullPath(&scene).IsEmpty());
    MvrString folder;
    scene.GetWorkingFolder()->GetFullPath(folder);
    const std::string native = MvrGdtf::Filing::NativePathOf(folder);
    std::system(("mkdir -p '" + native + "wheels' && touch '" + native + "wheels/abc.png'").c_str());
    // A match in the wheels subfolder does not count. The file has to lie directly in the working
    // folder, where "abc" is found as abc.png.
    EXPECT_TRUE(f->GetGoboFullPath(&scene).IsEmpty());
    std::system(("touch '" + native + "abc.png'").c_str());
    EXPECT_EQ(MvrGdtf::Filing::NativePathOf(f->GetGoboFullPath(&scene)), native + "abc.png");
    std::system(("rm -rf '" + native + "wheels' '" + native + "abc.png'").c_str());
}

}  // namespace
