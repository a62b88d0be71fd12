/*
 * Checks the physical camera's defaults, its archive format and its cloning. One helper builds a
 * camera that differs from the defaults in every field, and another compares two cameras field by
 * field, so a field skipped or swapped in the archive shows up as a difference. The cases cover
 * the current version, a hand-built version 1 stream, refused version words and archives cut
 * short.
 */
#include "scene/options/camera.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scene/test_support.h"

namespace KelNyraCore {
namespace {

using Bytes = std::vector<unsigned char>;
using test::archiveOf;
using test::bytesOf;

// Covers each data field of the camera, so a new field has to be added here or the round trip will
// not notice it missing. The expectations are non-fatal, so one run reports all differing fields.
// Floats are compared exactly, which holds because the archive is expected to return the same
// values. The loops go through member pointers, and each list holds members of one type.
void expectSameCamera(const PhysicalCamera& a, const PhysicalCamera& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.film_width, b.film_width);
    EXPECT_TRUE(a.focal_length == b.focal_length);
    for (auto f : {&PhysicalCamera::zoom_factor, &PhysicalCamera::distortion, &PhysicalCamera::f_number,
                   &PhysicalCamera::lens_shift, &PhysicalCamera::shutter_speed, &PhysicalCamera::shutter_angle,
                   &PhysicalCamera::shutter_offset, &PhysicalCamera::latency, &PhysicalCamera::ISO,
                   &PhysicalCamera::target_distance, &PhysicalCamera::dof_display_threshold,
                   &PhysicalCamera::blades_rotation, &PhysicalCamera::center_bias, &PhysicalCamera::anisotropy})
        EXPECT_EQ(a.*f, b.*f);
    EXPECT_TRUE(a.focus_distance == b.focus_distance);
    for (auto i : {&PhysicalCamera::specify_focus, &PhysicalCamera::targeted, &PhysicalCamera::exposure,
                   &PhysicalCamera::vignetting, &PhysicalCamera::blades_enable, &PhysicalCamera::blades_num,
                   &PhysicalCamera::use_dof, &PhysicalCamera::use_moblur, &PhysicalCamera::subdivs})
        EXPECT_EQ(a.*i, b.*i);
    EXPECT_EQ(a.white_balance, b.white_balance);
}

// A camera with other values in every field.
PhysicalCamera changedCamera() {
    PhysicalCamera c;
    c.type = 2;
    c.film_width = 24.0f;
    // Three keys, one replacing the default at time 0, make sure the animated record carries more
    // than the single value that version 1 could hold.
    c.focal_length.setValue(50.0f, 0.0);
    c.focal_length.setValue(85.0f, 2.5);
    c.focal_length.setValue(35.0f, 5.0);
    c.zoom_factor = 2.0f;
    c.distortion = 0.1f;
    c.f_number = 2.8f;
    c.lens_shift = -0.2f;
    c.shutter_speed = 125.0f;
    c.shutter_angle = 90.0f;
    c.shutter_offset = 10.0f;
    c.latency = 0.5f;
    c.ISO = 800.0f;
    c.specify_focus = 1;
    // This lands on the key the defaults made at time 0, so the field still has one key and the
    // round trip sees both a single-key and a multi-key record.
    c.focus_distance.setValue(320.0f, 0.0);
    c.targeted = 1;
    c.target_distance = 150.0f;
    c.dof_display_threshold = 0.01f;
    c.exposure = 0;
    c.white_balance = NUtils::Color(1.0f, 0.9f, 0.8f);
    c.vignetting = 0;
    c.blades_enable = 1;
    c.blades_num = 7;
    c.blades_rotation = 0.3f;
    c.center_bias = 0.4f;
    c.anisotropy = -0.1f;
    c.use_dof = 1;
    c.use_moblur = 1;
    c.subdivs = 12;
    return c;
}

TEST(PhysicalCamera, DefaultsAndIdentity) {
    PhysicalCamera c;
    EXPECT_EQ(c.film_width, 36.0f);
    // The constructor's defaults create exactly one key, at time 0.
    EXPECT_EQ(c.focal_length.getNumKeyFrames(), 1);
    EXPECT_EQ(c.focal_length.getValue(0.0), 40.0f);
    EXPECT_EQ(c.focus_distance.getValue(0.0), 200.0f);
    EXPECT_TRUE(c.focal_length.getInterpolate());
    EXPECT_EQ(c.f_number, 8.0f);
    EXPECT_EQ(c.shutter_angle, 180.0f);
    EXPECT_EQ(c.ISO, 200.0f);
    EXPECT_EQ(c.exposure, 1);
    EXPECT_EQ(c.white_balance, NUtils::Color(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(c.blades_num, 5);
    EXPECT_EQ(c.subdivs, 6);

    // Going through the base reference checks that the virtual calls reach the physical camera's
    // answers.
    BaseCamera& base = c;
    EXPECT_EQ(base.getTypeId(), 0);
    EXPECT_EQ(base.getPluginType(), L"CameraPhysical");
    EXPECT_EQ(base.getCategory(), L"settings");

    // setDefaults sets the value at time 0 and keeps keys at other times.
    c.focal_length.setValue(70.0f, 0.0);
    // With keys at 0 and 3.0, the reset rewrites the first to 40 and leaves the second, hence the
    // two keys expected below.
    c.focal_length.setValue(90.0f, 3.0);
    c.setDefaults();
    EXPECT_EQ(c.focal_length.getValue(0.0), 40.0f);
    EXPECT_EQ(c.focal_length.getNumKeyFrames(), 2);
}

TEST(PhysicalCamera, RoundTripOfDefaultAndChangedCameras) {
    for (PhysicalCamera c : {PhysicalCamera(), changedCamera()}) {
        const Bytes b = bytesOf(c);
        // The word is stored low byte first: low half 0, then version 2 in the high half.
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0, 0, 2, 0}));
        PhysicalCamera back;
        QuickArchive a = archiveOf(b);
        ASSERT_TRUE(back.read(a));
        // The read must end exactly at the last byte; stopping earlier would mean reader and
        // writer disagree on the layout.
        EXPECT_EQ(a.getReadCursor(), b.size());
        expectSameCamera(back, c);
    }
    // Guards the test data itself: without several keys the comparison above would prove little
    // about animated records.
    EXPECT_EQ(changedCamera().focal_length.getNumKeyFrames(), 3);
}

TEST(PhysicalCamera, Version1StoresTheAnimatedFieldsAsFloats) {
    // One float cannot carry the keys at 2.5 and 5.0, so both animated fields are rebuilt with a
    // single key at time 0; otherwise the final comparison could not match.
    PhysicalCamera plain = changedCamera();
    plain.focal_length = AnimatedReal(true);
    plain.focal_length.setValue(35.0f, 0.0);
    plain.focus_distance = AnimatedReal(true);
    plain.focus_distance.setValue(320.0f, 0.0);

    // Version 1: the same rows with one float in place of each animated record.
    QuickArchive v1(1);
    // Written by hand because the camera's own write stamps only version 2. The order below has to
    // follow the read.
    v1.writeUInt(makeVersionWord(0, 1));
    v1.writeInt(plain.type);
    v1.writeFloat(plain.film_width);
    v1.writeFloat(35.0f);
    for (float f : {plain.zoom_factor, plain.distortion, plain.f_number, plain.lens_shift, plain.shutter_speed,
                    plain.shutter_angle, plain.shutter_offset, plain.latency, plain.ISO})
        v1.writeFloat(f);
    v1.writeInt(plain.specify_focus);
    v1.writeFloat(320.0f);
    v1.writeInt(plain.targeted);
    v1.writeFloat(plain.target_distance);
    v1.writeFloat(plain.dof_display_threshold);
    v1.writeInt(plain.exposure);
    v1.writeColor(plain.white_balance);
    for (int i : {plain.vignetting, plain.blades_enable, plain.blades_num}) v1.writeInt(i);
    for (float f : {plain.blades_rotation, plain.center_bias, plain.anisotropy}) v1.writeFloat(f);
    for (int i : {plain.use_dof, plain.use_moblur, plain.subdivs}) v1.writeInt(i);

    PhysicalCamera back;
    ASSERT_TRUE(back.read(v1));
    // Equal cursors show that each animated field took one float and nothing was left over.
    EXPECT_EQ(v1.getReadCursor(), v1.getWriteCursor());
    EXPECT_EQ(back.focal_length.getValue(0.0), 35.0f);
    expectSameCamera(back, plain);
}

TEST(PhysicalCamera, RefusedVersionWordsAndShortArchivesFailTheRead) {
    PhysicalCamera c = changedCamera();
    const Bytes b = bytesOf(c);
    // The first word claims version 3, above the newest accepted; the second keeps version 2 but
    // has 1 in the low half, where a written record has 0.
    for (Bytes word : {Bytes{0, 0, 3, 0}, Bytes{1, 0, 2, 0}}) {
        PhysicalCamera back;
        QuickArchive a = test::archiveWithWord(b, word);
        EXPECT_FALSE(back.read(a));
        // A refused word ends the read before any field is taken, so the camera still equals a new
        // one.
        expectSameCamera(back, PhysicalCamera());
    }
    // A length of 3 ends inside the four-byte version word and 10 falls among the first fields.
    // The last length drops a single byte of subdivs, the final field, so only the check at the
    // end of the read can catch it.
    test::expectRefusedWhenCut(b, {3u, 10u, 30u, static_cast<unsigned>(b.size() - 1)}, [] { return PhysicalCamera(); });
}

TEST(PhysicalCamera, CloneIsIndependent) {
    PhysicalCamera c = changedCamera();
    std::shared_ptr<BaseCamera> copy = c.clone();
    auto* physical = dynamic_cast<PhysicalCamera*>(copy.get());
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(physical, nullptr);
    expectSameCamera(*physical, c);
    physical->film_width = 12.0f;
    // Changing the key at time 0 in the copy must leave 50 in the original, which shows that the
    // two do not share key storage.
    physical->focal_length.setValue(1.0f, 0.0);
    EXPECT_EQ(c.film_width, 24.0f);
    EXPECT_EQ(c.focal_length.getValue(0.0), 50.0f);
}

} // namespace
} // namespace KelNyraCore
