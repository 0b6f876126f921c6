#include "platform/CaptureDevices.h"

#include "fakes/FrameWatcher.h"
#include "fakes/TemporaryFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/MemorySettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <memory>

namespace ovelo {

namespace {

using Names = std::vector<std::string>;

class CaptureDevicesTest : public testing::Test {
protected:
    void SetUp() override {
        MainThread::begin();
        ::unsetenv("OVELO_DEMO");
    }
    void TearDown() override {
        devices.reset();
        MainThread::end();
    }

    void create(const Settings::Array& sources = {}) {
        settings.setArray("captureSources", sources);
        devices = CaptureDevices::create(settings);
        devices->deviceWasConnected().connect([this] { ++connected; });
        devices->deviceWasDisconnected().connect([this] { ++disconnected; });
    }

    void change(const Settings::Array& sources) {
        settings.setArray("captureSources", sources);
        settings.changed().emit();
    }

    Names names(MediaType type) {
        Names list;
        for (const auto& device : devices->devices(type)) {
            list.push_back(device->localizedDisplayName());
        }
        return list;
    }

    MemorySettings settings;
    std::unique_ptr<CaptureDevices> devices;
    int connected = 0;
    int disconnected = 0;
};

/// A sound server that lets everybody in and never says a word.
class MuteServer {
public:
    explicit MuteServer(const std::filesystem::path& path)
        : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_.get(), 5); // who connects waits there for ever
    }
    void hangUp() { socket_.reset(); }

private:
    FileDescriptor socket_;
};

TEST_F(CaptureDevicesTest, SoundServerThatNeverAnswersHoldsUpNobody) {
    using namespace std::chrono_literals;
    const TemporaryFolder folder;
    MuteServer server(folder.path() / "native");
    const std::string address = "unix:" + (folder.path() / "native").string();
    ::setenv("PULSE_SERVER", address.c_str(), 1);
    const auto began = std::chrono::steady_clock::now();

    create({"v|Camera|videotestsrc is-live=true", "a|Mic|audiotestsrc"});
    EXPECT_EQ(names(MediaType::Video), Names{"Camera"});
    EXPECT_EQ(names(MediaType::Sound), Names{"Mic"});
    devices.reset();

    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "bounded, where it was endless";
    ::unsetenv("PULSE_SERVER");
    server.hangUp(); // lets the library's thread go
}

TEST_F(CaptureDevicesTest, ListsDescribedDevicesByKindInTheirOrder) {
    create({"v|B|videotestsrc is-live=true", "a|Mic|audiotestsrc", "m|Both|file:///x.mov",
            "v|A|videotestsrc"});
    EXPECT_EQ(names(MediaType::Video), (Names{"B", "A"}));
    EXPECT_EQ(names(MediaType::Muxed), (Names{"Both"}));
    EXPECT_EQ(names(MediaType::Sound), (Names{"Mic"}));
    EXPECT_EQ(devices->devices(MediaType::Video)[0]->uniqueModelIdentifier(),
              "videotestsrc is-live=true");
}

TEST_F(CaptureDevicesTest, GivesTheSameObjectAtEachCall) {
    create({"v|A|videotestsrc", "v|A|videotestsrc"});
    const auto first = devices->devices(MediaType::Video);
    ASSERT_EQ(first.size(), 2U);
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(devices->devices(MediaType::Video), first);
}

TEST_F(CaptureDevicesTest, LeavesMalformedItemsOutAndSaysSoOnce) {
    testing::internal::CaptureStderr();
    create({"v|A|videotestsrc", "x|secret|videotestsrc"});
    change({"x|secret|videotestsrc", "v|B|videotestsrc"});
    const std::string told = testing::internal::GetCapturedStderr();

    EXPECT_EQ(names(MediaType::Video), (Names{"B"}));
    EXPECT_EQ(told, "captureSources: item 2 is left out: its kind is not v, a or m.\n");
}

TEST_F(CaptureDevicesTest, FollowsTheSettingAndKeepsUnchangedDevices) {
    create({"v|A|videotestsrc", "v|B|videotestsrc"});
    const auto before = devices->devices(MediaType::Video);
    change({"v|C|videotestsrc", "v|B|videotestsrc", "v|A|videotestsrc"});
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(disconnected, 0);
    change({"v|C|videotestsrc", "v|B|videotestsrc"});
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(disconnected, 1);
    settings.changed().emit();
    EXPECT_EQ(connected + disconnected, 2);

    EXPECT_EQ(names(MediaType::Video), (Names{"C", "B"}));
    EXPECT_EQ(devices->devices(MediaType::Video)[1], before[1]);
}

TEST_F(CaptureDevicesTest, TakesAChangedSourceForAnotherDevice) {
    create({"v|A|videotestsrc"});
    const auto before = devices->devices(MediaType::Video);
    change({"v|A|videotestsrc pattern=ball"});
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(disconnected, 1);
    EXPECT_NE(devices->devices(MediaType::Video), before);
}

TEST_F(CaptureDevicesTest, EndsADeviceInUseThatLeavesTheSetting) {
    create({"v|A|videotestsrc is-live=true"});
    const auto device = devices->devices(MediaType::Video).front();
    FrameWatcher watcher;
    Names ends;
    device->ended().connect([&](const std::string& reason) { ends.push_back(reason); });
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());
    ASSERT_TRUE(watcher.waitFor(1));
    change({});
    EXPECT_EQ(ends, (Names{"The device was removed from the settings."}));
    device->close();
}

TEST_F(CaptureDevicesTest, ListsASourceThatCannotBeOpenedAndFailsAtOpening) {
    create({"v|Bad|nosuchelement", "a|Bad|nosuchelement", "a|Gone|file:///none.wav",
            "a|Good|audiotestsrc", "a|Far|rtsp://127.0.0.1:1/cam",
            "a|Odd|rtps://me:secret@127.0.0.1/cam"});
    EXPECT_TRUE(devices->devices(MediaType::Video)[0]->open());
    const auto sounds = devices->devices(MediaType::Sound);
    EXPECT_THAT(sounds[0]->open().value_or(Failure{}).text,
                testing::HasSubstr("no element \"nosuchelement\""));
    EXPECT_EQ(sounds[1]->open().value_or(Failure{}).text, "Resource not found.");
    EXPECT_FALSE(sounds[2]->open());
    EXPECT_FALSE(sounds[3]->open());
    EXPECT_THAT(sounds[4]->open().value_or(Failure{}).text,
                testing::AllOf(testing::HasSubstr("127.0.0.1"),
                               testing::Not(testing::HasSubstr("secret"))));
}

TEST_F(CaptureDevicesTest, HasDemoDevicesAfterAllOthersOnRequest) {
    create({"v|A|videotestsrc", "a|Mic|audiotestsrc"});
    EXPECT_EQ(names(MediaType::Video), (Names{"A"}));
    devices.reset();
    ::setenv("OVELO_DEMO", "0", 1);
    create({"v|A|videotestsrc"});
    EXPECT_EQ(names(MediaType::Video), (Names{"A"}));
    devices.reset();
    ::setenv("OVELO_DEMO", "1", 1);
    create({"v|A|videotestsrc", "a|Mic|audiotestsrc"});
    EXPECT_EQ(names(MediaType::Video), (Names{"A", "Demo Camera"}));
    EXPECT_EQ(names(MediaType::Sound), (Names{"Mic", "Demo Microphone"}));
    EXPECT_FALSE(devices->devices(MediaType::Sound)[1]->open());
    ::unsetenv("OVELO_DEMO");
}

TEST_F(CaptureDevicesTest, TakesWhatWasPrepared) {
    CaptureDevices::prepare();
    create({"v|A|videotestsrc"});
    EXPECT_EQ(names(MediaType::Video), (Names{"A"}));
}

TEST_F(CaptureDevicesTest, EndsWithDevicesStillInUse) {
    create({"v|A|videotestsrc is-live=true"});
    const auto device = devices->devices(MediaType::Video).front();
    FrameWatcher watcher;
    ASSERT_FALSE(device->open());
    device->start(watcher.handler());
    devices.reset();
    EXPECT_TRUE(watcher.waitFor(3));
    device->close();
}

} // namespace

} // namespace ovelo
