#include "display.h"

#include <gtest/gtest.h>

using namespace game;

namespace {

TEST(WindowFit, KeepsThePictureWhereItFitsElseTheLargestThreeByFourThatDoes) {
    const Frame none{}, windows{31, 8, 8, 8};
    const struct {
        const char* screen;
        Rect usable;
        Frame frame;
        double scale;
        Rect window;
    } cases[] = {
        {"1920x1080", {0, 0, 1920, 1080}, none, 1, {660, 140, 600, 800}},
        {"exactly the picture", {0, 0, 600, 800}, none, 1, {0, 0, 600, 800}},
        {"1920x1080, taskbar and frame", {0, 0, 1920, 1032}, windows, 1, {660, 127, 600, 800}},
        {"below 100 % as 100 %", {0, 0, 1920, 1080}, none, 0.75, {660, 140, 600, 800}},
        {"a pixel short", {0, 0, 600, 799}, none, 1, {1, 1, 597, 796}},
        {"1280x720", {0, 0, 1280, 720}, none, 1, {370, 0, 540, 720}},
        {"1366x768, top panel", {0, 32, 1366, 736}, none, 1, {407, 32, 552, 736}},
        {"1280x800, bottom panel", {0, 0, 1280, 756}, none, 1, {356, 0, 567, 756}},
        {"1024x600", {0, 0, 1024, 600}, none, 1, {287, 0, 450, 600}},
        {"narrow and tall", {0, 0, 500, 1000}, none, 1, {1, 168, 498, 664}},
        {"the frame's title bar tips it", {0, 0, 1280, 820}, {30, 0, 0, 0}, 1, {344, 31, 591, 788}},
        {"left panel", {64, 0, 1216, 720}, none, 1, {402, 0, 540, 720}},
        {"second display", {1920, 200, 1024, 600}, none, 1, {2207, 200, 450, 600}},
        {"125 % that fits", {0, 0, 1920, 1032}, none, 1.25, {585, 16, 750, 1000}},
        {"150 % on 1920x1080", {0, 0, 1920, 1032}, windows, 1.5, {588, 31, 744, 992}},
        {"150 % on 2560x1440", {0, 0, 2560, 1392}, windows, 1.5, {830, 107, 900, 1200}},
    };
    for (const auto& c : cases) {
        const Rect got = fit_window(c.usable, c.frame, c.scale);
        EXPECT_EQ(got.x, c.window.x) << c.screen;
        EXPECT_EQ(got.y, c.window.y) << c.screen;
        EXPECT_EQ(got.width, c.window.width) << c.screen;
        EXPECT_EQ(got.height, c.window.height) << c.screen;
    }
}

}  // namespace
