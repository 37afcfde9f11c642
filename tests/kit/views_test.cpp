// The view tree: drawing order and clipping, damage and repaint, mouse
// dispatch, tab views, splash screens and modal views.
#include "tests/kit/kit_fixture.h"

namespace {

using kit_test::KitFixture;
using kit_test::same;
using kit_test::strip_colour;

// Tests take frame, window, editor and listener from the fixture. One that releases the frame
// itself must also set the member to nullptr.
class Views : public KitFixture {};

// Counts its drawings and destructions.
class Probe : public CView {
 public:
  // The death counter is borrowed and has to outlive the probe, so every test that passes one
  // destroys its probes before returning.
  Probe(const CRect& r, CColor c, int* deaths = nullptr) : CView(r), colour(c), deaths(deaths) {}
  ~Probe() override {
    if (deaths != nullptr) ++*deaths;
  }
  void draw(CDrawContext* context) override {
    ++draws;
    context->setFillColor(colour);
    // Spilling 5 px over each edge makes clipping visible: a probe at (10, 10, 20, 20) fills (5,
    // 5, 25, 25), and what shows beyond its own rectangle was not clipped.
    context->fillRect(CRect(size.left - 5, size.top - 5, size.right + 5, size.bottom + 5));  // past its edges
    // The base draw() is not called, so the override itself clears the mark that setDirty()
    // leaves.
    setDirty(false);
  }
  // Answering handled claims the press: the moves and the release that follow come to this probe.
  // The point arrives in the coordinates of the view's parent.
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override {
    last_press = where;
    ++presses;
    return kMouseEventHandled;
  }
  CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override {
    ++moves;
    return kMouseEventHandled;
  }
  CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override {
    ++releases;
    return kMouseEventHandled;
  }
  CColor colour;
  int* deaths;
  int draws = 0, presses = 0, moves = 0, releases = 0;
  CPoint last_press;
};

TEST_F(Views, ContainersDrawTheirBitmapAndClipEveryChild) {
  // Red and green hold the pixel's own position, so an expected colour names a place in the
  // bitmap: window (25, 32) less the page's corner (20, 30) is bitmap (5, 2).
  CBitmap* bmp = bitmap(7201, kit_test::make_png(60, 40, [](int x, int y) { return CColor{uint8_t(x), uint8_t(y), 7, 255}; }));
  auto* page = new CViewContainer(CRect(20, 30, 80, 70), frame, bmp);
  bmp->forget();
  auto* a = new Probe(CRect(10, 10, 20, 20), kRedCColor);
  auto* b = new Probe(CRect(15, 15, 25, 25), kBlueCColor);  // added later: on top
  page->addView(a);
  page->addView(b);
  frame->addView(page);
  window->render();
  // The container's bitmap from its own (0, 0).
  EXPECT_TRUE(same(pixel(20, 30), (CColor{0, 0, 7, 255})));
  EXPECT_TRUE(same(pixel(25, 32), (CColor{5, 2, 7, 255})));
  // Children in page coordinates, clipped to their rectangles, in order.
  EXPECT_TRUE(same(pixel(30, 40), kRedCColor));
  // One pixel outside the red probe's corner, well within its oversized fill: the page's bitmap at
  // (9, 9) has to show.
  EXPECT_TRUE(same(pixel(29, 39), (CColor{9, 9, 7, 255})));
  // Page point (16, 16) lies in both probes, and the one added later wins.
  EXPECT_TRUE(same(pixel(36, 46), kBlueCColor));
  // Page point (24, 24) is the blue probe's last pixel. Right and bottom edges are exclusive, so
  // the next one, (25, 25), is bitmap again.
  EXPECT_TRUE(same(pixel(44, 54), kBlueCColor));
  EXPECT_TRUE(same(pixel(45, 55), (CColor{25, 25, 7, 255})));
  EXPECT_EQ(a->frameRect(), CRect(30, 40, 40, 50));
  EXPECT_EQ(page->getNbViews(), 2);
  EXPECT_EQ(page->getView(1), b);
}

TEST_F(Views, OnlyWhatIsDamagedIsRepaintedOncePerIdle) {
  auto* a = new Probe(CRect(0, 0, 10, 10), kRedCColor);
  auto* b = new Probe(CRect(50, 50, 60, 60), kBlueCColor);
  frame->addView(a);
  frame->addView(b);
  // New views count as damage, so the first idle() paints each once. The second finds nothing
  // damaged and leaves the paint count at 1.
  frame->idle();
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  frame->idle();
  EXPECT_EQ(window->paints(), 1);
  // Two invalidations before one idle() merge into a single repaint, and the untouched blue probe
  // is not drawn again.
  a->invalid();
  a->invalid();
  frame->idle();
  EXPECT_EQ(a->draws, 2);
  EXPECT_EQ(b->draws, 1);
  EXPECT_EQ(window->paints(), 2);
  // setDirty() reaches the frame's damage at once, without waiting for idle(), and covers just
  // this view's rectangle.
  b->setDirty();
  EXPECT_EQ(frame->damage(), CRect(50, 50, 60, 60));
  window->render();
  EXPECT_EQ(b->draws, 2);
}

TEST_F(Views, DetachedViewsTakeInvalidationsHarmlessly) {
  int deaths = 0;
  auto* page = new CViewContainer(CRect(0, 0, 50, 50), frame);
  auto* p = new Probe(CRect(0, 0, 5, 5), kRedCColor, &deaths);
  page->addView(p);
  // The page is not in the frame yet, so its child has no frame to pass damage to; both calls must
  // cope with that.
  p->invalid();
  p->setDirty();
  EXPECT_EQ(p->getFrame(), nullptr);
  frame->addView(page);
  EXPECT_EQ(p->getFrame(), frame);
  // With false the page is taken out but not released. The test still holds it, and the later
  // forget() destroys the page together with its probe.
  frame->removeView(page, false);
  EXPECT_EQ(p->getFrame(), nullptr);
  p->invalid();
  page->forget();
  EXPECT_EQ(deaths, 1);
}

TEST_F(Views, MouseGoesTopmostFirstAndMovesFollowThePress) {
  auto* below = new Probe(CRect(0, 0, 100, 100), kRedCColor);
  auto* page = new CViewContainer(CRect(10, 10, 90, 90), frame);
  auto* top = new Probe(CRect(5, 5, 15, 15), kBlueCColor);
  page->addView(top);
  frame->addView(below);
  frame->addView(page);
  // The page was added after the large probe, so it is asked first. Its corner is (10, 10), which
  // makes the press (7, 8) on the page, inside the small probe's 5 to 15.
  window->mouse_down(17, 18, kLButton);
  EXPECT_EQ(top->presses, 1);
  EXPECT_EQ(top->last_press, CPoint(7, 8));  // the page's coordinates
  // This point is outside every view here; the move and the release still go to the probe that
  // took the press.
  window->mouse_moved(150, 140, kLButton);
  window->mouse_up(150, 140, 0);
  EXPECT_EQ(top->moves, 1);
  EXPECT_EQ(top->releases, 1);
  // The page answers not handled where it has no child: the view below.
  window->click(50, 50);
  EXPECT_EQ(below->presses, 1);
  // The click included its release, so the press no longer directs moves to the lower probe.
  window->mouse_moved(60, 60, 0);
  EXPECT_EQ(below->moves, 0);
}

// Logs each requested index before passing it on, so refused requests are logged too.
class CountingTabView : public CTabView {
 public:
  using CTabView::CTabView;
  bool selectTab(long index) override {
    selected.push_back(index);
    return CTabView::selectTab(index);
  }
  std::vector<long> selected;
};

TEST_F(Views, TabViewShowsTheFirstTabAndSwapsPagesOnClicks) {
  CBitmap* tabs = bitmap(7202, kit_test::make_strip(67, 16, 2));
  auto* view = new CountingTabView(CRect(4, 4, 199, 120), frame, tabs, nullptr, CTabView::kPositionTop);
  CRect page_size;
  // The view is 195 x 116 and a tab 16 high, so with tabs on top the page area starts at 16, in
  // the view's own coordinates.
  EXPECT_EQ(view->getTabViewSize(page_size), CRect(0, 16, 195, 116));
  auto* ir = new Probe(page_size, kRedCColor);
  auto* eq = new Probe(page_size, kBlueCColor);
  view->addTab(ir, "IR");
  view->addTab(eq, "EQ");
  view->alignTabs(CTabView::kAlignCenter);
  view->setTabFontStyle(kNormalFont, 10, kBlackCColor, CColor{60, 60, 60, 255});
  frame->addView(view);
  tabs->forget();

  // The first tab is shown by adding it, not by a call to selectTab(). Only the shown page is
  // attached to the frame.
  EXPECT_TRUE(view->selected.empty());
  EXPECT_EQ(view->getCurrentSelectedTabIndex(), 0);
  EXPECT_EQ(ir->getFrame(), frame);
  EXPECT_EQ(eq->getFrame(), nullptr);
  // Centred: (195 - 2 x 67) / 2 = 30 into the tab view.
  EXPECT_EQ(view->getTabButton(0)->frameRect(), CRect(34, 4, 101, 20));
  // Button 0 runs from 4 + 30 = 34 to 101, and button 1 follows without a gap to 168.
  EXPECT_EQ(view->getTabButton(1)->frameRect(), CRect(101, 4, 168, 20));
  window->render();
  EXPECT_TRUE(same(pixel(40, 10), strip_colour(1)));  // selected: bottom half
  EXPECT_TRUE(same(pixel(160, 10), strip_colour(0)));
  // The style was set after the tabs were added and still reaches them: the first colour is for
  // the selected name, the second for the others.
  const kit::DrawnString* name = window->trace().find("EQ");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->font_size, 10);
  EXPECT_EQ(name->color, (CColor{60, 60, 60, 255}));
  EXPECT_EQ(name->rect, CRect(101, 4, 168, 20));
  EXPECT_EQ(window->trace().find("IR")->color, kBlackCColor);

  // x = 130 falls in button 1. The swap detaches the old page without destroying it, since the tab
  // view may show it again.
  window->click(130, 12);
  EXPECT_EQ(view->selected, (std::vector<long>{1}));
  EXPECT_EQ(eq->getFrame(), frame);
  EXPECT_EQ(ir->getFrame(), nullptr);
  EXPECT_EQ(view->getTabButton(0)->getValue(), 0.0f);
  EXPECT_EQ(view->getTabButton(1)->getValue(), 1.0f);
  // A click on the shown tab must not switch its button off, which would leave no tab marked.
  window->click(130, 12);  // the shown tab again
  EXPECT_EQ(view->getCurrentSelectedTabIndex(), 1);
  EXPECT_EQ(view->getTabButton(1)->getValue(), 1.0f);
  // Two tabs have indices 0 and 1, so 2 is refused and the selection stays.
  EXPECT_FALSE(view->selectTab(2));
  EXPECT_EQ(view->getCurrentSelectedTabIndex(), 1);
  // Tab buttons are not parameters: nothing reaches the host.
  EXPECT_TRUE(editor.edits.empty());
}

TEST_F(Views, BottomTabsLeftAlignedAndPagesFreedOnceWithTheTabView) {
  int deaths = 0;
  CBitmap* tabs = bitmap(7203, kit_test::make_strip(22, 13, 2));
  auto* view = new CTabView(CRect(10, 20, 150, 132), frame, tabs, nullptr, CTabView::kPositionBottom);
  tabs->forget();
  CRect page_size;
  // The view is 112 high and a tab 13, leaving 99 for the page; the buttons begin at 132 - 13 =
  // 119 in the frame.
  EXPECT_EQ(view->getTabViewSize(page_size), CRect(0, 0, 140, 99));
  for (const char* n : {"1", "2", "3", "4", "5"}) view->addTab(new Probe(page_size, kRedCColor, &deaths), n);
  view->alignTabs(CTabView::kAlignLeft);
  frame->addView(view);
  for (long k = 0; k < 5; ++k)
    EXPECT_EQ(view->getTabButton(k)->frameRect(), CRect(10 + 22 * k, 119, 10 + 22 * (k + 1), 132));
  // Changing the page first leaves one attached page, one shown earlier and three never shown.
  // Releasing the frame must destroy each exactly once.
  view->selectTab(3);
  frame->forget();
  frame = nullptr;
  EXPECT_EQ(deaths, 5);
}

TEST_F(Views, SplashScreenShowsAModalViewThatTakesAllInput) {
  CBitmap* about = bitmap(7204, kit_test::make_png(50, 30, [](int, int) { return CColor{1, 2, 3, 255}; }));
  CBitmap* bmp = bitmap(7205, kit_test::make_strip(20, 20, 2));
  auto* button = new COnOffButton(CRect(0, 0, 20, 20), &listener, 3, bmp);
  bmp->forget();
  // The first rectangle is the area to click, the last one where the picture appears: 50 x 30, the
  // size of the bitmap.
  auto* splash = new CSplashScreen(CRect(150, 130, 200, 150), &listener, 42, about, CRect(40, 40, 90, 70));
  about->forget();
  frame->addView(button);
  frame->addView(splash);

  // Only a left click opens the splash. A right click is ignored here, and later on the open
  // picture too.
  window->click(160, 140, kRButton);
  EXPECT_EQ(frame->getModalView(), nullptr);
  window->click(160, 140);
  ASSERT_NE(frame->getModalView(), nullptr);
  EXPECT_EQ(frame->getModalView(), splash->getModalView());
  ASSERT_EQ(listener.changes.size(), 1u);
  EXPECT_EQ(listener.changes[0].tag, 42);
  window->render();
  EXPECT_TRUE(same(pixel(40, 40), (CColor{1, 2, 3, 255})));
  EXPECT_TRUE(same(pixel(89, 69), (CColor{1, 2, 3, 255})));

  window->click(10, 10);  // a control under the modal's reach: ignored
  window->wheel(10, 10, 1.0f);
  EXPECT_EQ(button->getValue(), 0.0f);
  window->click(50, 50, kRButton);
  EXPECT_NE(frame->getModalView(), nullptr);
  // A left click on the picture closes it, puts the splash's value back to 0 and tells the
  // listener a second time.
  window->click(50, 50);
  EXPECT_EQ(frame->getModalView(), nullptr);
  EXPECT_EQ(splash->getValue(), 0.0f);
  EXPECT_EQ(listener.changes.size(), 2u);
  window->click(10, 10);
  EXPECT_EQ(button->getValue(), 1.0f);
  // Shown again, then the window closes: the view is freed once.
  window->click(160, 140);
  EXPECT_NE(frame->getModalView(), nullptr);
}

TEST_F(Views, ModalViewRefusedTwiceOrWhenAttached) {
  int deaths = 0;
  auto* first = new Probe(CRect(0, 0, 10, 10), kRedCColor, &deaths);
  auto* second = new Probe(CRect(0, 0, 10, 10), kRedCColor, &deaths);
  auto* attached = new Probe(CRect(0, 0, 10, 10), kRedCColor, &deaths);
  frame->addView(attached);
  EXPECT_FALSE(frame->setModalView(attached));
  EXPECT_TRUE(frame->setModalView(first));
  EXPECT_FALSE(frame->setModalView(second));
  // One reference is the test's from construction, the other the frame's while the view is modal.
  // Passing nullptr drops the frame's, and the view can be set again.
  EXPECT_EQ(first->getNbReference(), 2);
  EXPECT_TRUE(frame->setModalView(nullptr));
  EXPECT_EQ(first->getNbReference(), 1);
  EXPECT_TRUE(frame->setModalView(first));
  frame->forget();
  frame = nullptr;
  // Releasing the frame gives back its reference to the modal view but does not destroy it,
  // because the test still holds one.
  EXPECT_EQ(deaths, 1);  // the attached one; the others are still ours
  first->forget();
  second->forget();
  EXPECT_EQ(deaths, 3);
}

}  // namespace
