#include "platform/GstVideoDevice.h"

#include "fakes/GstVideoFixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace ovelo {

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

class GstVideoDeviceTest : public GstVideoFixture {};

TEST_F(GstVideoDeviceTest, DeliversPicturesOfTheFixedShapeWhateverTheSourceHas) {
    const std::vector<std::string> sources = {
        "videotestsrc is-live=true pattern=ball",
        "videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=640,height=360",
        "videotestsrc is-live=true pattern=ball ! video/x-raw,format=RGB,width=321,height=239",
        "videotestsrc is-live=true pattern=ball ! "
        "video/x-raw,format=YUY2,width=176,height=144,pixel-aspect-ratio=12/11"};
    for (const auto& source : sources) {
        FrameWatcher pictures;
        const auto device = make(source);
        ASSERT_FALSE(device->open()) << source;
        device->start(pictures.handler());
        EXPECT_TRUE(pictures.waitFor(5)) << source;
        device->close();
        EXPECT_EQ(pictures.malformed(), 0U) << source;
        EXPECT_GE(pictures.different(), 4U) << source;
    }
}

TEST_F(GstVideoDeviceTest, StretchesAWidePictureToTheEdges) {
    const auto device = make("videotestsrc is-live=true pattern=white ! "
                             "video/x-raw,format=I420,width=640,height=180,pixel-aspect-ratio=1/1");
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());
    ASSERT_TRUE(watcher.waitFor(1));
    device->stop();

    const VideoFrame frame = watcher.last();
    for (const std::size_t at : {std::size_t{0}, std::size_t{319 * 4}, std::size_t{239 * 1280}}) {
        EXPECT_GT(frame.pixels[at], 230) << at;
    }
}

TEST_F(GstVideoDeviceTest, PacesASourceThatCouldBeReadFaster) {
    const auto device = make("videotestsrc ! video/x-raw,framerate=20/1");
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());
    ASSERT_TRUE(watcher.waitFor(11));
    device->stop();

    const auto times = watcher.arrivals();
    EXPECT_NEAR(std::chrono::duration<double>(times[10] - times[0]).count(), 0.5, 0.1);
}

TEST_F(GstVideoDeviceTest, AHandlerMayWaitForTheMainThreadWhileItStopsTheDevice) {
    for (int round = 0; round < 5; ++round) {
        const auto device = make("videotestsrc is-live=true");
        ASSERT_FALSE(device->open());
        std::atomic<bool> isInside = false;
        std::atomic<bool> isThrough = false;
        std::string order;
        device->start([&](const VideoFrame&) {
            isInside = true;
            MainThread::performAndWait([&] { order += "call "; });
            isThrough = true;
        });
        while (!isInside) {
            std::this_thread::sleep_for(1ms); // the main thread serves nobody
        }
        MainThread::perform([&] { order += "other "; });
        const auto began = std::chrono::steady_clock::now();
        device->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms);
        EXPECT_TRUE(isThrough);
        EXPECT_EQ(order, "call ");
        MainThread::serve();
        EXPECT_EQ(order, "call other ");
        device->close();
    }
}

TEST_F(GstVideoDeviceTest, EndsOnceWhenTheSourceHasNoMorePictures) {
    const auto device = make("videotestsrc num-buffers=10 is-live=true");
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());

    ASSERT_TRUE(serveUntil([&] { return !ends.empty(); }));
    serveFor(100ms);
    EXPECT_EQ(watcher.count(), 10U);
    EXPECT_EQ(ends, std::vector<std::string>{"The source has ended."});
    device->close();
    EXPECT_EQ(ends.size(), 1U);
}

TEST_F(GstVideoDeviceTest, CanBeOpenedAgainAfterItEnded) {
    const auto device = make("videotestsrc num-buffers=3 is-live=true");
    for (std::size_t round = 1; round <= 2; ++round) {
        ASSERT_FALSE(device->open());
        device->start(watcher.handler());
        ASSERT_TRUE(serveUntil([&] { return ends.size() == round; }));
        device->close();
        EXPECT_EQ(watcher.count(), 3 * round);
    }
}

TEST_F(GstVideoDeviceTest, GivesTheLibrarysTextWhenADescriptionCannotBeUsed) {
    const auto textOf = [&](const std::string& source) {
        const auto failure = make(source)->open();
        return failure ? failure->text : "";
    };
    EXPECT_THAT(textOf("nosuchelement"), HasSubstr("no element \"nosuchelement\""));
    EXPECT_THAT(textOf("videotestsrc no-such-property=1"), HasSubstr("no-such-property"));
    EXPECT_THAT(textOf("videotestsrc ! ! fakesink"), HasSubstr("syntax error"));
    EXPECT_THAT(textOf("videotestsrc ! \"video/x-raw"), testing::Not(""));
    EXPECT_THAT(textOf("audiotestsrc"), HasSubstr("could not link"));
    EXPECT_THAT(textOf("v4l2src device=/dev/video-none"),
                HasSubstr("Cannot identify device '/dev/video-none'."));
    EXPECT_TRUE(ends.empty());
}

TEST_F(GstVideoDeviceTest, RepeatsNoPassword) {
    const auto failure = make("rtps://me:secret@127.0.0.1/cam")->open(); // a scheme that is none
    ASSERT_TRUE(failure);
    EXPECT_THAT(failure->text, HasSubstr("127.0.0.1/cam"));
    EXPECT_THAT(failure->text, testing::Not(HasSubstr("secret")));
}

TEST_F(GstVideoDeviceTest, EndsWithTheReasonWhenTheSourceFailsLater) {
    const auto device = make("tcpclientsrc host=127.0.0.1 port=1 ! rawvideoparse");
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());

    ASSERT_TRUE(serveUntil([&] { return !ends.empty(); }));
    EXPECT_THAT(ends.front(), HasSubstr("Could not open resource"));
    device->close();
    EXPECT_EQ(ends.size(), 1U);
}

TEST_F(GstVideoDeviceTest, DoesNotCallTheHandlerAfterStop) {
    const auto device = make("videotestsrc is-live=true ! video/x-raw,framerate=200/1");
    for (int round = 0; round < 10; ++round) {
        ASSERT_FALSE(device->open());
        std::atomic<bool> isAllowed = true;
        std::atomic<int> late = 0;
        std::atomic<int> calls = 0;
        device->start([&](const VideoFrame&) {
            ++calls;
            late += isAllowed ? 0 : 1;
        });
        ASSERT_TRUE(serveUntil([&] { return calls > 2; }));
        device->stop();
        isAllowed = false;
        serveFor(10ms);
        EXPECT_EQ(late, 0);
        device->close();
    }
}

TEST_F(GstVideoDeviceTest, KeepsAPictureValidAfterTheDeviceIsGone) {
    auto device = make("videotestsrc is-live=true pattern=ball");
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());
    ASSERT_TRUE(watcher.waitFor(2));
    device->close();
    device.reset();

    const VideoFrame frame = watcher.last();
    EXPECT_EQ(std::count(frame.pixels, frame.pixels + 320 * 240 * 4, 0xff) >= 320 * 240, true);
}

TEST_F(GstVideoDeviceTest, GoesOnWhenSomebodyKeepsPictures) {
    const auto device =
        make("videotestsrc is-live=true pattern=ball ! video/x-raw,framerate=100/1");
    std::mutex lock;
    std::vector<VideoFrame> kept;
    ASSERT_FALSE(device->open());
    device->start([&](const VideoFrame& frame) {
        const std::lock_guard guard(lock);
        kept.push_back(frame);
    });
    EXPECT_TRUE(serveUntil([&] {
        const std::lock_guard guard(lock);
        return kept.size() >= 60;
    }));
    device->close();
}

TEST_F(GstVideoDeviceTest, StartsAgainAfterAStopWithoutAnotherOpen) {
    const auto device = make("videotestsrc is-live=true");
    ASSERT_FALSE(device->open());
    for (std::size_t round = 1; round <= 3; ++round) {
        FrameWatcher pictures;
        device->start(pictures.handler());
        EXPECT_TRUE(pictures.waitFor(2)) << round;
        device->stop();
    }
    EXPECT_TRUE(ends.empty());
}

TEST_F(GstVideoDeviceTest, TellsWhatTheSourceDelivers) {
    const auto device =
        make("videotestsrc is-live=true ! video/x-raw,width=640,height=480,framerate=15/1");
    int changes = 0;
    device->formatChanged().connect([&] { ++changes; });
    EXPECT_TRUE(device->formatSummaries().empty());
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());
    ASSERT_TRUE(serveUntil([&] { return changes > 0; }));
    EXPECT_EQ(device->formatSummaries(),
              std::vector<std::string>{"640 x 480, 15 pictures a second"});
    device->close();
    EXPECT_TRUE(device->formatSummaries().empty());
}

TEST_F(GstVideoDeviceTest, IsToldToEndOnceWhenItIsTakenAway) {
    const auto device = make("videotestsrc is-live=true");
    device->retire("not open: nobody is told");
    EXPECT_TRUE(ends.empty());
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());
    device->retire("The device was removed.");
    device->retire("again");
    EXPECT_EQ(ends, std::vector<std::string>{"The device was removed."});
    device->close();
}

TEST_F(GstVideoDeviceTest, LeavesNoThreadsOrDescriptorsBehind) {
    const auto device = make("videotestsrc is-live=true ! video/x-raw,framerate=200/1");
    const auto cycle = [&] {
        FrameWatcher pictures;
        ASSERT_FALSE(device->open());
        device->start(pictures.handler());
        ASSERT_TRUE(pictures.waitFor(1));
        device->close();
    };
    for (int round = 0; round < 10; ++round) {
        cycle();
    }
    const std::size_t threads = entriesOf("/proc/self/task");
    const std::size_t descriptors = entriesOf("/proc/self/fd");
    for (int round = 0; round < 200; ++round) {
        cycle();
    }
    EXPECT_LE(entriesOf("/proc/self/task"),
              threads + 1); // the library keeps idle threads for a while
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
}

} // namespace

} // namespace ovelo
