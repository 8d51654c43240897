/*
 * Feeds pointer events and timer ticks to an image button and reads back the colour of the picture
 * it shows, together with its click count. Pointer events go through a control host that finds the
 * control under the point, while button ticks are made by calling OnTimer directly, so animation
 * is tested without waiting. Later tests check the host's own routing and painting, a real timer
 * on the GLib main loop, and how an image sizes and shares its pixels. Size complaints are caught
 * by a recording presenter, which has to exist before a button can raise one.
 */
#include "skin/img_btn.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>

#include "fixtures.h"
#include "images.h"
#include "ui/control_host.h"
#include "ui/timer.h"

namespace orvalis::skin {
namespace {

using test::MakeImage;
using test::Solid;
using ui::MouseButton;

// Colours are written as alpha, red, green, blue. Each state has its own opaque colour, so one
// pixel is enough to tell which picture is shown.
constexpr uint32_t kUp = 0xFFFF0000, kOver = 0xFF00FF00, kDown = 0xFF0000FF, kDis = 0xFF808080;

ui::TPicture PictureOf(const ui::TPngImage& image) {
  ui::TPicture picture;
  picture.Assign(image);
  return picture;
}

// The colour of the top-left pixel of the picture the button shows, 0 when it shows none.
uint32_t Shown(TImgBtn& button) {
  const ui::TPngImage* png = button.Picture.Png();
  if (png == nullptr) return 0;
  const uint8_t* p = png->Row(0);
  // Row bytes lie as red, green, blue, alpha and are repacked with alpha on top: FF 00 00 FF
  // becomes 0xFFFF0000, which is kUp. Alpha is widened to unsigned first because shifting 0xFF by
  // 24 does not fit a signed int.
  return static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
}

// Gives each test a hosted 10x10 button with four pictures of exactly that size, so the set-up
// itself raises no size message. Members are destroyed in reverse order: the host goes before the
// button it points to, and the recorder outlives both.
class ImgBtnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    button_.Name = "StartBtn";
    button_.SetBounds(0, 0, 10, 10);
    button_.SetUpPict(PictureOf(Solid(10, 10, kUp)));
    button_.SetOverPict(PictureOf(Solid(10, 10, kOver)));
    button_.SetDownPict(PictureOf(Solid(10, 10, kDown)));
    button_.SetDisPict(PictureOf(Solid(10, 10, kDis)));
    button_.SetEnabled(true);
    host_.Add(&button_);
    button_.OnClick = [this](ui::TGraphicControl*) { ++clicks_; };
  }
  test::RecordingPresenter boxes_;
  TImgBtn button_;
  ui::ControlHost host_;
  int clicks_ = 0;
};

TEST_F(ImgBtnTest, StatesFollowThePointer) {
  // What must hold right after one event; clicks is the running total within its case, not the
  // number added by the step.
  struct Step {
    const char* event;
    uint32_t shown;
    int clicks;
  };
  // After a click the up picture stays although the pointer is still over the button, and hover
  // returns with the next entering. Leaving during a left press keeps the down picture, but once a
  // right release has come in between, leaving shows the up picture.
  struct Case {
    const char* name;
    bool enabled;
    std::vector<Step> steps;
  } cases[] = {
      {"hover and click",
       true,
       {{"enter", kOver, 0},
        {"down", kDown, 0},
        {"up", kUp, 1},
        {"leave", kUp, 1},
        {"enter", kOver, 1}}},
      {"press, leave, come back, release",
       true,
       {{"enter", kOver, 0},
        {"down", kDown, 0},
        {"leave", kDown, 0},
        {"enter", kDown, 0},
        {"up", kUp, 1},
        {"leave", kUp, 1},
        {"enter", kOver, 1}}},
      {"release outside",
       true,
       {{"enter", kOver, 0}, {"down", kDown, 0}, {"leave", kDown, 0}, {"up outside", kUp, 0}}},
      {"right release during a left press",
       true,
       {{"enter", kOver, 0}, {"down", kDown, 0}, {"right up", kDown, 0}, {"leave", kUp, 0}}},
      {"right press changes nothing",
       true,
       {{"enter", kOver, 0}, {"right down", kOver, 0}, {"right up", kOver, 0}}},
      {"disabled",
       false,
       {{"enter", kDis, 0}, {"down", kDis, 0}, {"up", kDis, 0}, {"leave", kDis, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one button, so the pointer is taken off it first; otherwise the first
    // "enter" of a case could find the pointer already inside and change nothing.
    host_.PointerLeave();
    button_.SetEnabled(c.enabled);
    clicks_ = 0;
    for (const Step& step : c.steps) {
      const std::string e = step.event;
      if (e == "enter") host_.PointerMove(5, 5);
      if (e == "leave") host_.PointerMove(50, 50);
      if (e == "down") host_.PointerDown(MouseButton::Left, 5, 5);
      if (e == "up") host_.PointerUp(MouseButton::Left, 5, 5);
      if (e == "up outside") host_.PointerUp(MouseButton::Left, 50, 50);
      if (e == "right down") host_.PointerDown(MouseButton::Right, 5, 5);
      if (e == "right up") host_.PointerUp(MouseButton::Right, 5, 5);
      EXPECT_EQ(Shown(button_), step.shown) << e;
      EXPECT_EQ(clicks_, step.clicks) << e;
    }
    // A case may end with the left button still held, as the one with the right release does.
    // Letting go outside the button keeps that press from reaching into the next case.
    host_.PointerUp(MouseButton::Left, 50, 50);
  }
}

TEST_F(ImgBtnTest, FrameStripsAnimateWithTheirXorBands) {
  // Thirty rows make three frames of the button's height of 10, so the count is set before the
  // strip is assigned.
  button_.SetFramesCount(3);
  // Band 0: colour (10, 20, 30), alpha 200; band 1 XORs (1, 2, 3); band 2 XORs (4, 4, 4). The
  // alpha of the later bands is ignored.
  const ui::TPngImage strip = MakeImage(10, 30, [](int, int y) -> uint32_t {
    if (y < 10) return 0xC80A141E;
    if (y < 20) return 0x11010203;
    return 0x22040404;
  });
  button_.SetUpPict(PictureOf(strip));
  // Each band is XORed onto the frame before it, not onto band 0. Frame 1 is 0A^01, 14^02, 1E^03 =
  // 0B, 16, 1D; frame 2 is 0B^04, 16^04, 1D^04 = 0F, 12, 19. Alpha stays C8 from band 0, and the
  // fourth tick starts again at band 0.
  const uint32_t expected[] = {0xC80A141E, 0xC80B161D, 0xC80F1219, 0xC80A141E, 0xC80B161D};
  for (uint32_t colour : expected) {
    button_.OnTimer();
    EXPECT_EQ(Shown(button_), colour);
    EXPECT_EQ(button_.Picture.Height(), 10);
  }

  // A band of zero colour repeats the frame before it.
  button_.SetUpPict(PictureOf(
      MakeImage(10, 30, [](int, int y) -> uint32_t { return y < 10 ? 0xFF102030 : 0xFF000000; })));
  button_.SetFramesCount(3);
  for (int tick = 0; tick < 3; ++tick) {
    button_.OnTimer();
    EXPECT_EQ(Shown(button_), 0xFF102030u);
  }
  EXPECT_TRUE(boxes_.Boxes().empty());

  // Disabling shows the disabled picture itself at once.
  button_.OnTimer();
  button_.SetEnabled(false);
  EXPECT_EQ(Shown(button_), kDis);
  EXPECT_EQ(button_.State(), ibsDisabled);
}

TEST_F(ImgBtnTest, ATickThatShowsTheSamePictureAgainRepaintsNothing) {
  int repaints = 0;
  button_.OnInvalidate = [&] { ++repaints; };
  button_.OnTimer();  // prepares the frames: the picture is shown afresh
  EXPECT_EQ(repaints, 1);
  // With a single frame each tick picks the picture already shown, so the repaint count must stay
  // at 1.
  for (int tick = 0; tick < 5; ++tick) button_.OnTimer();
  EXPECT_EQ(repaints, 1);

  // A change of the shown state picture, or of Picture itself, is shown by the next tick.
  button_.SetUpPict(PictureOf(Solid(10, 10, kOver)));
  button_.OnTimer();
  EXPECT_EQ(Shown(button_), kOver);
  button_.Picture.Assign(Solid(10, 10, kDown));
  // Reset after the assignment, so that the one repaint counted below belongs to the tick that
  // puts the state's picture back.
  repaints = 0;
  button_.OnTimer();
  EXPECT_EQ(Shown(button_), kOver);
  EXPECT_EQ(repaints, 1);

  // Frames of a strip are each shown.
  button_.SetFramesCount(2);
  // Both bands are 000001, so frame 1 is 01^01 = 00 in blue while frame 0 has 01. Neighbouring
  // frames therefore differ and each of the four ticks has something new to paint.
  button_.SetUpPict(PictureOf(MakeImage(10, 20, [](int, int) -> uint32_t { return 0xFF000001; })));
  button_.OnTimer();
  repaints = 0;
  for (int tick = 0; tick < 4; ++tick) button_.OnTimer();
  EXPECT_EQ(repaints, 4);
}

TEST_F(ImgBtnTest, APictureOfTheWrongSizeIsReportedAndShownUnchanged) {
  TImgBtn start;
  start.Name = "StartBtn";
  start.SetBounds(0, 0, 29, 30);
  start.SetUpPict(PictureOf(Solid(29, 31, kUp)));
  // This is a copy of the messages so far; the count after the tick has to ask the recorder again.
  const auto boxes = boxes_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);  // the picture's change event, then the setter
  EXPECT_EQ(boxes[0].text, "Wymiarowości się nie zgadzają w \"StartBtn\".");
  // The picture's size comes first, then the size the control expects for it.
  EXPECT_EQ(boxes[0].caption, "29x31; 29x30");
  start.OnTimer();  // the first tick prepares the frames once more
  EXPECT_EQ(boxes_.Boxes().size(), 3u);
  EXPECT_EQ(start.Picture.Height(), 31);

  // An empty over picture: entering shows nothing.
  TImgBtn plain;
  plain.SetBounds(0, 0, 10, 10);
  ui::ControlHost host;
  host.Add(&plain);
  host.PointerMove(1, 1);
  EXPECT_FALSE(plain.Picture.HasGraphic());
}

TEST_F(ImgBtnTest, FramesCountZeroMeansOneAndKeepsTheFrames) {
  button_.SetFramesCount(2);
  button_.OnTimer();
  EXPECT_EQ(button_.FrameIndex(), 1u);
  // A count of 0 is stored as 1 and the index returns to 0. With one frame the next tick has
  // nowhere else to go, whereas with two frames it had moved to 1.
  button_.SetFramesCount(0);
  EXPECT_EQ(button_.FramesCount(), 1u);
  EXPECT_EQ(button_.FrameIndex(), 0u);
  button_.OnTimer();
  EXPECT_EQ(button_.FrameIndex(), 0u);
  EXPECT_THROW(button_.OnChange(&button_.Picture), std::runtime_error);
}

TEST(Timer, TicksArriveThroughTheMainLoop) {
  ui::TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(5);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ticks < 3 && std::chrono::steady_clock::now() < deadline) {
    // The blocking form sleeps until a source is ready, so the loop does not spin between ticks;
    // the deadline is looked at between iterations.
    g_main_context_iteration(nullptr, TRUE);
  }
  EXPECT_GE(ticks, 3);
  timer.SetEnabled(false);
  const int stopped = ticks;
  // These iterations must not block: with the timer stopped there may be no source left to wake
  // them.
  for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ticks, stopped);
}

// Each mouse button has its own capture: another button held elsewhere neither steals a
// release nor swallows a click.
TEST(ControlHost, EachMouseButtonReleasesWhereItWentDown) {
  // Logs each press and release before passing it to TImage, so a click raised by the base call
  // lands after its "up" in the list. The events pointer must be set before the first press
  // arrives.
  struct Recorder : ui::TImage {
    std::string name;
    std::vector<std::string>* events = nullptr;
    void MouseDown(MouseButton b, int x, int y) override {
      events->push_back(name + " down " + std::to_string(static_cast<int>(b)));
      TImage::MouseDown(b, x, y);
    }
    void MouseUp(MouseButton b, int x, int y) override {
      events->push_back(name + " up " + std::to_string(static_cast<int>(b)));
      TImage::MouseUp(b, x, y);
    }
  } a, b;
  std::vector<std::string> events;
  a.name = "a";
  b.name = "b";
  a.SetBounds(0, 0, 10, 10);
  b.SetBounds(20, 0, 10, 10);
  ui::ControlHost host;
  for (Recorder* r : {&a, &b}) {
    r->events = &events;
    r->OnClick = [&events, r](ui::TGraphicControl*) { events.push_back(r->name + " click"); };
    host.Add(r);
  }
  const int left = static_cast<int>(MouseButton::Left);
  const int right = static_cast<int>(MouseButton::Right);
  const auto L = std::to_string(left), R = std::to_string(right);

  // The right button held on a while the left clicks b.
  host.PointerDown(MouseButton::Right, 5, 5);
  host.PointerDown(MouseButton::Left, 25, 5);
  host.PointerUp(MouseButton::Left, 25, 5);
  // The point lies over b, yet the release goes to a, where the right button went down. It adds no
  // click, since a right release is not one.
  host.PointerUp(MouseButton::Right, 25, 5);
  EXPECT_EQ(events, (std::vector<std::string>{"a down " + R, "b down " + L, "b up " + L, "b click",
                                              "a up " + R}));

  // A right press before a left press on the same control: the left click still counts.
  events.clear();
  host.PointerDown(MouseButton::Right, 5, 5);
  host.PointerDown(MouseButton::Left, 5, 5);
  host.PointerUp(MouseButton::Left, 5, 5);
  host.PointerUp(MouseButton::Right, 5, 5);
  EXPECT_EQ(events, (std::vector<std::string>{"a down " + R, "a down " + L, "a up " + L, "a click",
                                              "a up " + R}));
}

TEST(ControlHost, TopmostControlGetsTheEventsAndPaintsLast) {
  ui::TImage below, above;
  below.SetBounds(0, 0, 20, 20);
  above.SetBounds(10, 10, 20, 20);
  below.Picture.Assign(Solid(20, 20, kUp));
  above.Picture.Assign(Solid(20, 20, kOver));
  ui::ControlHost host;
  host.Add(&below);
  host.Add(&above);
  std::vector<std::string> events;
  for (ui::TImage* image : {&below, &above}) {
    // Captured by value in the handlers, because this string is gone when the loop turn ends.
    const std::string name = image == &below ? "below" : "above";
    image->OnMouseEnter = [&events, name](ui::TGraphicControl*) {
      events.push_back(name + " enter");
    };
    image->OnMouseLeave = [&events, name](ui::TGraphicControl*) {
      events.push_back(name + " leave");
    };
    image->OnClick = [&events, name](ui::TGraphicControl*) { events.push_back(name + " click"); };
  }
  host.PointerMove(5, 5);
  // The controls overlap from 10 to 19 in both directions. Moving into the overlap leaves the
  // lower one before entering the upper one.
  host.PointerMove(15, 15);
  host.PointerDown(MouseButton::Left, 15, 15);
  host.PointerUp(MouseButton::Left, 15, 15);
  // A disabled control still covers what lies under it: this press reaches neither control's
  // OnClick, but the pointer's leaving is still reported to the upper one.
  above.SetEnabled(false);
  host.PointerDown(MouseButton::Left, 15, 15);
  host.PointerUp(MouseButton::Left, 15, 15);
  host.PointerLeave();
  EXPECT_EQ(events, (std::vector<std::string>{"below enter", "below leave", "above enter",
                                              "above click", "above leave"}));

  ui::TBitmap window(ui::TBitmap::Format::Rgb24);
  window.SetSize(30, 30);
  cairo_t* cr = cairo_create(window.Surface());
  host.Paint(cr, {0, 0, 30, 30});
  cairo_destroy(cr);
  EXPECT_EQ(window.Pixel(5, 5), kUp);
  EXPECT_EQ(window.Pixel(15, 15), kOver);
  EXPECT_EQ(window.Pixel(25, 25), kOver);
}

}  // namespace
}  // namespace orvalis::skin

#include <png.h>

namespace orvalis::skin {
namespace {

// A greyscale PNG datastream of `width` x `height` whose sample at (x, y) is `grey(x, y)`.
std::string EncodeGreyPng(int width, int height, const std::function<uint8_t(int, int)>& grey) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        // libpng delivers the datastream in pieces, so each is appended to the string registered
        // as its I/O pointer.
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One byte per pixel is enough for a row, as the header declares 8-bit grey without alpha.
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = grey(x, y);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(ImgBtnStrips, GreyscaleStripsAreTurnedIntoColourBeforeTheXor) {
  ui::TPngImage strip;
  const std::string bytes = EncodeGreyPng(4, 8, [](int, int y) { return y < 4 ? 0x30 : 0x0F; });
  // The result is the number of bytes the PNG itself takes up; what follows it in the stream is
  // not counted.
  EXPECT_EQ(strip.LoadFromStream(bytes + "trailing"), bytes.size());
  EXPECT_EQ(strip.ColourType(), ui::TPngImage::kGray);
  EXPECT_FALSE(strip.HasAlpha());
  TImgBtn button;
  button.SetBounds(0, 0, 4, 4);
  button.SetFramesCount(2);
  ui::TPicture picture;
  picture.Assign(strip);
  button.SetUpPict(picture);
  button.OnTimer();
  EXPECT_EQ(Shown(button), 0xFF303030u);
  button.OnTimer();
  // Grey 30 is spread to all three channels with full alpha, and the second band gives 30^0F = 3F
  // in each.
  EXPECT_EQ(Shown(button), 0xFF3F3F3Fu);
}

TEST(Image, AutoSizeTakesThePicturesSize) {
  ui::TImage image;
  image.Picture.Assign(Solid(7, 5, kUp));
  // Without AutoSize the control keeps its own width of 105 whatever the picture measures.
  EXPECT_EQ(image.Width(), 105);
  image.AutoSize = true;
  image.Picture.Assign(Solid(7, 5, kUp));
  EXPECT_EQ(image.Width(), 7);
  EXPECT_EQ(image.Height(), 5);
  EXPECT_EQ(image.Canvas().Pixel(6, 4), kUp);
}

TEST(Image, APictureOfItsSizeIsShownWithoutACopyThatLaterDrawingLeavesAlone) {
  ui::TImage image;
  image.AutoSize = true;
  ui::TPngImage picture = Solid(7, 5, kUp);
  cairo_surface_t* shared = picture.Surface();  // made before the copy, so the copy shares it
  image.Picture.Assign(picture);
  // The same surface pointer on both sides shows that no pixels were copied.
  EXPECT_EQ(image.Canvas().Surface(), picture.Surface());
  EXPECT_EQ(image.Canvas().Pixel(6, 4), kUp);

  // Smaller than the control: drawn into a canvas of its own, the shared picture untouched.
  image.AutoSize = false;
  // With AutoSize off the control stays 7x5, so this 3x2 picture covers just a corner: (2, 1) is
  // its last pixel and (6, 4) stays transparent.
  image.Picture.Assign(Solid(3, 2, kOver));
  EXPECT_NE(image.Canvas().Surface(), picture.Surface());
  EXPECT_EQ(image.Canvas().Pixel(2, 1), kOver);
  EXPECT_EQ(image.Canvas().Pixel(6, 4), 0u);
  // Cairo may pad rows, so row 4 is found through the stride in bytes and then indexed in 32-bit
  // pixels. Its element 6 is the pixel (6, 4) checked before the second drawing.
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shared) +
                                                      4 * cairo_image_surface_get_stride(shared));
  EXPECT_EQ(row[6], kUp);
}

}  // namespace
}  // namespace orvalis::skin
