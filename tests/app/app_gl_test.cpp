// The program as start-up leaves it, on the real driver: the board's scene against its
// colliders, frames in every mode, the balls where the camera puts them, and the overlay's
// colours. Each case starts the program once in a fresh directory with generated data and the
// URW font.
#include <GL/glew.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "morva/src/scene/robject.h"
#include "morva/src/scene/scene.h"
#include "src/app/frame.h"
#include "src/app/input.h"
#include "src/app/run_time.h"
#include "src/app/startup.h"
#include "src/draw/board_draw.h"
#include "src/draw/text.h"
#include "src/settings/board_params.h"
#include "src/settings/settings.h"
#include "src/sim/collider.h"
#include "src/sim/world.h"
#include "tests/draw/gl_state.h"

namespace {

// The default window: the overlay's text has a fixed size in pixels.
constexpr int WINDOW_W = 800;
constexpr int WINDOW_H = 600;

bool started = false;

class ProgramEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (std::system((std::string(MAKE_DATA) + " data").c_str()) != 0) {
            return;
        }
        std::ifstream font(TEST_FONT, std::ios::binary);
        std::ofstream copy("data/kerkis.pfb", std::ios::binary);
        copy << font.rdbuf();
        copy.close();
        std::ofstream cfg("game.cfg");
        cfg << "xres = " << WINDOW_W << "\nyres = " << WINDOW_H << "\nthreads = 2\n";
        cfg.close();
        // A busy port only costs the server; the program runs alone then.
        std::string port = std::to_string(20000 + getpid() % 20000);
        char *argv[] = {const_cast<char *>("tumbra"), const_cast<char *>("-p"), port.data(),
                        nullptr};
        started = init(3, argv);
        if (started) {
            reshape(WINDOW_W, WINDOW_H);
        }
    }
    void TearDown() override {
        if (started) {
            cleanup();
        }
    }
};

testing::Environment *const environment = testing::AddGlobalTestEnvironment(new ProgramEnvironment);

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(started);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

TEST_F(ProgramTest, BoardSceneStandsOnItsColliders) {
    const BoardParams &p = board_params;
    std::vector<morva::robject *> &objs = main_scene->objects;
    const std::vector<SimStaticObj *> &statics = world->get_statics();
    // sky, ground, two panes, 114 pins, 24 deflectors; 5 quads before the pins in the world
    ASSERT_EQ(objs.size(), 2u + 2 + 114 + 24);
    ASSERT_EQ(statics.size(), 5u + 114 + 24 + 8);

    EXPECT_EQ(objs[0]->render_cb, sky_render);
    EXPECT_NE(objs[0]->get_material()->get_texture(0), nullptr);
    EXPECT_EQ(objs[1]->get_position(0).y, -2 * p.row_dist);
    EXPECT_NE(objs[1]->get_material()->get_texture(0), nullptr);  // overlap.png
    SimQuad *floor = static_cast<SimQuad *>(statics[0]);
    EXPECT_EQ(floor->corners[0].y, objs[1]->get_position(0).y);

    for (int pane = 0; pane < 2; pane++) {
        SCOPED_TRACE(pane);
        morva::robject *obj = objs[2 + pane];
        SimQuad *quad = static_cast<SimQuad *>(statics[1 + 2 * pane]);
        EXPECT_EQ(obj->get_position(0).z, quad->corners[0].z);
        EXPECT_FLOAT_EQ(obj->get_material()->get_attrib(morva::MAT_ATTR_ALPHA), 0.2f);
        EXPECT_TRUE(obj->get_material()->is_transparent());
    }

    for (int i = 0; i < 114; i++) {
        SCOPED_TRACE(testing::Message() << "pin " << i);
        morva::robject *obj = objs[4 + i];
        SimCylinder *pin = static_cast<SimCylinder *>(statics[5 + i]);
        Vector3 pos = obj->get_position(0);
        EXPECT_EQ(pos.x, pin->centre.x);
        EXPECT_EQ(pos.y, pin->centre.y);
        EXPECT_EQ(pos.z, 0);
        EXPECT_EQ(obj->render_cb, envball_render);
        EXPECT_FLOAT_EQ(obj->get_material()->get_attrib(morva::MAT_ATTR_SHININESS), 80);
    }

    for (int k = 0; k < 24; k++) {
        SCOPED_TRACE(testing::Message() << "deflector " << k);
        morva::robject *obj = objs[118 + k];
        SimQuad *quad = static_cast<SimQuad *>(statics[119 + k]);
        // The strip's middle is the middle of its quad's front edge, pushed back to z = 0.
        Vector3 mid = (quad->corners[0] + quad->corners[1]) / 2;
        Vector3 pos = obj->get_position(0);
        EXPECT_NEAR(pos.x, mid.x, 1e-4);
        EXPECT_NEAR(pos.y, mid.y, 1e-4);
        EXPECT_NEAR(obj->get_scaling(0).z, p.pin_length / 2, 1e-6);
    }

    // The balls; the slot counts are drawn by the frame, over the scene's panes.
    ASSERT_EQ(main_scene->render_funcs.size(), 1u);
    EXPECT_EQ(main_scene->render_funcs[0].func, draw_balls);
    EXPECT_EQ(main_scene->render_funcs[0].cls, world);
    EXPECT_EQ(stats.num_exits, 8);

    // Balls: rubber dull, wood brown and shiny, steel a mirror.
    EXPECT_EQ(ball_meshes[BALL_RUBBER]->render_cb, nullptr);
    EXPECT_EQ(ball_meshes[BALL_WOOD]->render_cb, nullptr);
    EXPECT_EQ(ball_meshes[BALL_STEEL]->render_cb, envball_render);
    EXPECT_NE(ball_meshes[BALL_STEEL]->get_material()->get_texture(0), nullptr);
    EXPECT_FLOAT_EQ(ball_meshes[BALL_WOOD]->get_material()->get_color(morva::MAT_ATTR_DIFFUSE).x,
                    0.59f);
}

// Each mode switched on in turn, with balls on the board: no GL error, every stack as deep as
// before.
TEST_F(ProgramTest, FrameInEveryModeLeavesNoErrorAndBalancedStacks) {
    keyboard('4', 0, 0);
    for (int i = 0; i < 20; i++) {
        keyboard('=', 0, 0);
    }
    keyboard(8, 0, 0);
    const char *const modes = " wW[]cus";
    for (const char *m = modes; *m; m++) {
        SCOPED_TRACE(testing::Message() << "mode '" << *m << "'");
        keyboard(*m, 0, 0);
        for (int frame = 0; frame < 3; frame++) {
            drawtest::StackDepths before = drawtest::stack_depths();
            display();
            drawtest::expect_same_depths(before);
        }
    }
    show_border = false;
    drawtest::StackDepths before = drawtest::stack_depths();
    display();
    drawtest::expect_same_depths(before);
    // Every mode off again: wire-frame would hold for the cases after this one.
    for (const char *m = modes; *m; m++) {
        keyboard(*m, 0, 0);
    }
    show_border = true;
}

// The model-view matrix the frame loads for the camera.
void load_camera() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(cam_pan_x, -cam_height, -cam_dist);
    glRotatef(cam_pitch, 1, 0, 0);
    glRotatef(cam_yaw, 0, 1, 0);
}

// A case's camera, put back as it was when the case ends.
class CameraMove {
public:
    CameraMove()
        : pitch(cam_pitch), yaw(cam_yaw), dist(cam_dist), height(cam_height), pan_x(cam_pan_x) {}
    ~CameraMove() {
        cam_pitch = pitch;
        cam_yaw = yaw;
        cam_dist = dist;
        cam_height = height;
        cam_pan_x = pan_x;
    }

private:
    float pitch, yaw, dist, height, pan_x;
};

void set_totals(int spawned, int collected) {
    pt::pthread_mutex_lock(&stats_lock);
    stats.spawned = spawned;
    stats.collected = collected;
    pt::pthread_mutex_unlock(&stats_lock);
}

// The frame drawn twice with the world's snapshot as given, the rest of the picture fixed.
drawtest::Frame frame_with(const std::vector<BallVis> &balls) {
    pt::pthread_mutex_lock(&world->vis_lock);
    world->vis = balls;
    world->num_vis = static_cast<int>(balls.size());
    pt::pthread_mutex_unlock(&world->vis_lock);
    draw_frame(0);
    glFinish();
    return drawtest::read_frame();
}

TEST_F(ProgramTest, BallsAppearWhereTheCameraProjectsThem) {
    const Vector3 places[] = {Vector3(0, 60, 0), Vector3(-30, 100, 5), Vector3(35, 10, -5)};
    drawtest::Frame empty = frame_with({});
    for (int material = 0; material < NUM_BALL_MATERIALS; material++) {
        for (const Vector3 &at : places) {
            SCOPED_TRACE(testing::Message()
                         << "material " << material << " at " << at.x << ", " << at.y);
            BallVis ball;
            ball.pos = at;
            ball.material = material;
            drawtest::Frame with = frame_with({ball});

            // Where the frame's camera puts the ball's centre.
            GLdouble model[16], proj[16];
            GLint view[4];
            load_camera();
            glGetDoublev(GL_MODELVIEW_MATRIX, model);
            glGetDoublev(GL_PROJECTION_MATRIX, proj);
            glGetIntegerv(GL_VIEWPORT, view);
            GLdouble px, py, pz;
            ASSERT_TRUE(gluProject(at.x, at.y, at.z, model, proj, view, &px, &py, &pz));

            // The changed pixels form a disc around that point.
            double sx = 0, sy = 0;
            int changed = 0;
            for (int y = 0; y < with.h; y++) {
                for (int x = 0; x < with.w; x++) {
                    const uint8_t *a = with.at(x, y), *b = empty.at(x, y);
                    if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) >
                        24) {
                        sx += x;
                        sy += y;
                        changed++;
                    }
                }
            }
            ASSERT_GT(changed, 4);
            EXPECT_NEAR(sx / changed + 0.5, px, 1.5);
            EXPECT_NEAR(sy / changed + 0.5, py, 1.5);
            EXPECT_LT(changed, 200);  // a ball of radius 2 at 200 units is a few pixels wide
        }
    }
}

// Red and green pixels in the right-hand part of the totals line, where the missing count is.
void count_missing_colours(int *red, int *green) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawtest::clear_black();
    draw_hud();
    glFinish();
    drawtest::Frame f = drawtest::read_frame();
    *red = *green = 0;
    for (int y = f.h * 8 / 10; y < f.h; y++) {
        for (int x = f.w / 2; x < f.w; x++) {
            const uint8_t *c = f.at(x, y);
            *red += c[0] > 60 && c[1] < 20;
            *green += c[1] > 60 && c[1] > c[0] + 20;
        }
    }
}

TEST_F(ProgramTest, MissingCountIsRedUntilEveryBallIsCollected) {
    set_totals(20, 12);
    int red, green;
    count_missing_colours(&red, &green);
    EXPECT_GT(red, 5);
    EXPECT_EQ(green, 0);

    set_totals(20, 20);
    count_missing_colours(&red, &green);
    EXPECT_EQ(red, 0);
    EXPECT_GT(green, 5);
}

// The camera dragged up to the front pane: the board fills the window nearer than the half
// depth at which the overlay's quads lie, and the totals line still stands over it.
TEST_F(ProgramTest, TotalsLineStaysOverTheBoardRightBeforeTheEye) {
    CameraMove move;
    cam_pitch = 0;
    cam_yaw = 0;
    cam_dist = board_params.pin_length / 2 + 1.5f;
    set_totals(20, 12);
    const drawtest::Frame frame = frame_with({});
    // The depth the frame left: the scene's, as the overlay writes none.
    std::vector<float> depth(WINDOW_W * WINDOW_H);
    glReadPixels(0, 0, WINDOW_W, WINDOW_H, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    const drawtest::Frame on_black = drawtest::drawn_on(0, draw_hud);
    const drawtest::Frame on_white = drawtest::drawn_on(1, draw_hud);
    set_totals(0, 0);

    const drawtest::Ink line = drawtest::find_ink(on_black);
    ASSERT_GT(line.count, 500);
    ASSERT_GT(line.min_y, WINDOW_H * 8 / 10);  // at the top
    int board_before_line = 0;
    for (int y = line.min_y; y <= line.max_y; y++) {
        for (int x = line.min_x; x <= line.max_x; x++) {
            board_before_line += depth[y * WINDOW_W + x] < 0.5f;
        }
    }
    EXPECT_EQ(board_before_line, (line.max_x - line.min_x + 1) * (line.max_y - line.min_y + 1));

    EXPECT_EQ(drawtest::pixels_not_drawn_over(frame, on_black, on_white), 0);
}

// The counts of the middle slots from close by, a ball flown off the board between one of
// them and the eye: each count stands over the ball and the pins, untinted by the panes.
TEST_F(ProgramTest, SlotCountsStandOverTheBallsAndPanes) {
    CameraMove move;
    cam_pitch = 0;
    cam_yaw = 0;
    cam_height = 3;  // level with the counts, which stand on the bottom row
    cam_dist = board_params.pin_length / 2 + 60;
    const int counts[] = {278, 5, 88, 1};
    const int first = stats.num_exits / 2 - 2;
    for (int i = 0; i < 4; i++) {
        stats.exits[first + i] = counts[i];
    }
    const float ball_x = exit_slot_centre(first + 1, stats.num_exits, board_params.pin_dist);
    BallVis ball;
    ball.pos = Vector3(ball_x, 3, board_params.pin_length / 2 + 6);
    ball.material = BALL_RUBBER;
    const drawtest::Frame frame = frame_with({ball});
    auto counts_alone = [] {
        load_camera();
        draw_exit_counts();
    };
    const drawtest::Frame on_black = drawtest::drawn_on(0, counts_alone);
    const drawtest::Frame on_white = drawtest::drawn_on(1, counts_alone);
    for (int i = 0; i < 4; i++) {
        stats.exits[first + i] = 0;
    }

    const drawtest::Ink ink = drawtest::find_ink(on_black);
    ASSERT_GT(ink.count, 500);
    EXPECT_EQ(drawtest::pixels_not_drawn_over(frame, on_black, on_white), 0);
}

TEST_F(ProgramTest, BorderWithoutItsTextureDrawsNothing) {
    show_border = false;
    drawtest::Frame plain = frame_with({});
    show_border = true;
    morva::texture *tex = border_tex;
    border_tex = nullptr;
    drawtest::Frame missing = frame_with({});
    border_tex = tex;
    drawtest::Frame bordered = frame_with({});
    EXPECT_EQ(missing.rgb, plain.rgb);
    EXPECT_NE(bordered.rgb, plain.rgb);
}

TEST_F(ProgramTest, ReshapeToNoHeightKeepsAFiniteProjection) {
    GLfloat proj[16];
    for (int width : {WINDOW_W, 0}) {  // a window shrunk to nothing, or to no height
        SCOPED_TRACE(width);
        reshape(width, 0);
        glGetFloatv(GL_PROJECTION_MATRIX, proj);
        for (float v : proj) {
            EXPECT_TRUE(std::isfinite(v));
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    reshape(WINDOW_W, WINDOW_H);
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    EXPECT_NEAR(proj[0] * WINDOW_W / WINDOW_H, proj[5], 1e-4);  // aspect in floating point
}

}  // namespace
