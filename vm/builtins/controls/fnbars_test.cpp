// Progress bars, animations and track bars.
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/builtins/controls/fnbars.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/window/fnowner.h"

namespace {

using ctltest::Control;

class BarsTest : public ctltest::CtlTest {
 protected:
  // Gives the native bar and the kept block the same range, step and position, so a test can see
  // where the two part. The range is sent before the position because the bar limits a position to
  // its range.
  Control& progress(std::int32_t lo, std::int32_t hi, std::int32_t at, std::int32_t step) {
    Control& o = control(FN_CLASS_HPROGRESSBAR, u"msctls_progress32", 0, 150, 20);
    auto* k = static_cast<FN_PROGRESS_CREATE*>(kvstg_alc(s_->storage, sizeof(FN_PROGRESS_CREATE), nullptr));
    *k = FN_PROGRESS_CREATE{lo, hi, at, step, 0, 0};
    record_of(o)->createData = k;
    send(o, kvp::PBM_SETRANGE, 0, (lo & 0xFFFF) | (hi << 16));
    send(o, kvp::PBM_SETSTEP, static_cast<kvp::WPARAM>(step));
    send(o, kvp::PBM_SETPOS, static_cast<kvp::WPARAM>(at));
    return o;
  }
  const FN_PROGRESS_CREATE& kept(Control& o) { return *static_cast<FN_PROGRESS_CREATE*>(record_of(o)->createData); }
};

TEST_F(BarsTest, StepItKeepsThePosition) {
  struct Case {
    std::int32_t lo, hi, at, step, want;
  };
  // Within 0 to the maximum the kept position wraps by the maximum; with a
  // minimum of its own it is the bar's position after the step (13), not 3
  // below the range.
  for (const Case& c : {Case{0, 100, 95, 10, 5}, Case{0, 100, 40, 10, 50}, Case{10, 20, 18, 5, 13}}) {
    Control& bar = progress(c.lo, c.hi, c.at, c.step);
    EXPECT_EQ(int_on(bar, fnPRStepIt), 1);
    EXPECT_EQ(kept(bar).position, c.want) << c.lo << " " << c.at;
    EXPECT_EQ(bar.int_at(kvvm::ctl::kProgressPosition), c.want);
  }
}

TEST_F(BarsTest, SetRangeAndOffsetLeaveWhatIsKept) {
  Control& bar = progress(0, 100, 95, 10);
  EXPECT_EQ(int_on(bar, fnPRSetRange, {i16(0), i16(200)}), 1);
  EXPECT_EQ(send(bar, kvp::PBM_GETRANGE, 0, 0), 200);  // the bar's own maximum
  EXPECT_EQ(kept(bar).maxPosition, 100);
  // The bar now runs to 200, but the kept sum 105 is still measured against 100 and becomes 5.
  EXPECT_EQ(int_on(bar, fnPRStepIt), 1);
  EXPECT_EQ(kept(bar).position, 5);  // wraps at the kept maximum

  Control& other = progress(0, 100, 10, 10);
  EXPECT_EQ(int_on(other, fnPROffsetPos, {i16(7)}), 1);
  EXPECT_EQ(kept(other).position, 17);
  EXPECT_EQ(send(other, kvp::PBM_GETPOS), 17);
  // The offset reaches the bar and the kept block, not the object's field.
  EXPECT_FALSE(other.written(kvvm::ctl::kProgressPosition));
  on(other, fnPRSetRange, {null(OT_INTEGER), i16(3)});
  EXPECT_TRUE(is_null());
  // An object without a window has no control record, hence -1.
  EXPECT_EQ(int_on(windowless(FN_CLASS_HPROGRESSBAR), fnPRStepIt), -1);
}

// The parameters of the last ACM_PLAY and the number received so far.
struct Played {
  kvp::WPARAM w = 0;
  kvp::LPARAM l = 0;
  int plays = 0;
};
Played g_played;

// Stands in for the animation control: it records a play and answers 1 to play and stop, which the
// handlers report as success.
kvp::LRESULT fake_animation(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::ACM_PLAY) {
    g_played = {wp, lp, g_played.plays + 1};
    return 1;
  }
  if (m == kvp::ACM_STOP) return 1;
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

TEST_F(BarsTest, AnimationPlaysThroughItsChild) {
  // A static initializer runs once per process, and a window class name can be registered just
  // once.
  static const bool registered = [] {
    kvp::usr::WindowClass wc{};
    wc.proc = fake_animation;
    wc.className = u"KvTestAnimate";
    return kvp::usr::register_class(wc) != 0;
  }();
  ASSERT_TRUE(registered);
  Control& anim = control(FN_CLASS_ANIMATION, u"button", 0, 60, 60);
  kvp::HWND child = kvp::usr::create_window(0, u"KvTestAnimate", u"", kvp::WS_CHILD, 0, 0, 60, 60, window_of(anim),
                                            nullptr, nullptr, nullptr);
  // The handlers find the child through this slot of the run block, not through the parent window.
  static_cast<std::uintptr_t*>(record_of(anim)->runData)[FN_ANIMRUN_WINDOW] = reinterpret_cast<std::uintptr_t>(child);
  // The record is global, so plays from an earlier run must not count.
  g_played = {};
  EXPECT_EQ(int_on(anim, fnPlayAnimation, {lng(0), lng(-1), lng(-1)}), 1);
  EXPECT_EQ(static_cast<std::uint32_t>(g_played.w), 0xFFFFFFFFu);  // endlessly
  EXPECT_EQ(g_played.l, 0xFFFF0000);                               // frame 0 to the last
  EXPECT_EQ(int_on(anim, fnSeekAnimation, {lng(7)}), 1);
  EXPECT_EQ(g_played.w, 1u);
  EXPECT_EQ(g_played.l, 7 | (7 << 16));
  // Taken before the refused calls; the same count after them shows that none reached the child.
  const int plays = g_played.plays;
  struct Refused {
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
  };
  // In order: a start below 0, a missing argument, an end below -1, a null end, a frame above
  // 65535 and a negative frame. Each answers the integer -1, not null.
  for (const Refused& r : {Refused{fnPlayAnimation, {lng(-1), lng(5), lng(1)}}, Refused{fnPlayAnimation, {lng(0), lng(5)}},
                           Refused{fnPlayAnimation, {lng(0), lng(-2), lng(1)}},
                           Refused{fnPlayAnimation, {lng(0), null(OT_LONG), lng(1)}}, Refused{fnSeekAnimation, {lng(65536)}},
                           Refused{fnSeekAnimation, {lng(-1)}}}) {
    on(anim, r.h, r.args);
    EXPECT_FALSE(is_null());
    EXPECT_EQ(int_value(), -1);
  }
  EXPECT_EQ(g_played.plays, plays);
  EXPECT_EQ(int_on(anim, fnStopAnimation), 1);
  EXPECT_EQ(int_on(windowless(FN_CLASS_ANIMATION), fnStopAnimation), -1);
  kvp::usr::destroy_window(child);
}

TEST_F(BarsTest, TrackBarSelection) {
  Control& track = control(FN_CLASS_HTRACKBAR, u"msctls_trackbar32", 0, 150, 30);
  EXPECT_EQ(int_on(track, fnTRSetSelectionRange, {i16(3), i16(8)}), 1);
  EXPECT_EQ(send(track, kvp::TBM_GETSELSTART), 3);
  EXPECT_EQ(send(track, kvp::TBM_GETSELEND), 8);
  // One null argument is enough to make the whole result null, unlike the animation calls.
  on(track, fnTRSetSelectionRange, {i16(3), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
}

}  // namespace
