// The filter graph with renderers of the test's own: the result of rendering
// when no renderer takes the video, every frame delivered without a clock,
// and late frames dropped behind a slow renderer while the movie still ends
// on time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "movie_fixture.h"

namespace {

// Takes RGB24 when Accept is set; DoRenderSample sleeps Delay.
class TestRenderer final : public CBaseVideoRenderer {
public:
    TestRenderer(bool accept, int delayMs)
        : CBaseVideoRenderer(GUID_NULL, "Test", nullptr, &Result), Accept(accept),
          DelayMs(delayMs) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return Accept && IsEqualGUID(*type->Subtype(), MEDIASUBTYPE_RGB24) ? S_OK : E_FAIL;
    }
    HRESULT DoRenderSample(IMediaSample*) override {
        if (DelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
        return S_OK;
    }
    HRESULT Result = E_FAIL;
    bool Accept;
    int DelayMs;
};

struct Graph {
    IGraphBuilder* Builder = nullptr;
    IMediaControl* Control = nullptr;
    IMediaPosition* Position = nullptr;
    Graph() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&Builder)),
                  S_OK);
        Builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&Control));
        Builder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&Position));
    }
    ~Graph() {
        Control->Release();
        Position->Release();
        Builder->Release();
    }
    bool Ended() {
        REFTIME now = 0, stop = 0;
        Position->get_CurrentPosition(&now);
        Position->get_StopTime(&stop);
        return now >= stop;
    }
};

MovieWriterSpec Spec(int frames, int soundRate) {
    MovieWriterSpec s;
    s.Width = 64;
    s.Height = 48;
    s.FrameCount = frames;
    s.SoundRate = soundRate;
    s.SoundChannels = 1;
    return s;
}

} // namespace

class FilterGraphTest : public ::testing::Test {
protected:
    std::u16string Movie(const char* name, const MovieWriterSpec& spec) {
        std::string path = Folder.Path + "/" + name;
        WriteTestMovie(path, spec);
        return Wide(path);
    }
    CTempFolder Folder;
};

TEST_F(FilterGraphTest, VideoThatNoRendererTakes) {
    std::u16string silent = Movie("silent.avi", Spec(5, 0));
    std::u16string sound = Movie("sound.avi", Spec(5, 22050));
    struct Case {
        const std::u16string* File;
        bool Accept;
        HRESULT Result;
    } cases[] = {
        {&silent, true, S_OK},
        {&silent, false, VFW_E_CANNOT_RENDER},
        {&sound, false, VFW_S_VIDEO_NOT_RENDERED},
    };
    for (const Case& c : cases) {
        Graph g;
        TestRenderer* r = new TestRenderer(c.Accept, 0);
        ASSERT_EQ(g.Builder->AddFilter(r, u"Renderer"), S_OK);
        EXPECT_EQ(g.Builder->AddFilter(r, u"Renderer"), VFW_E_DUPLICATE_NAME);
        EXPECT_EQ(g.Builder->RenderFile(c.File->c_str(), nullptr), c.Result);
        IPin* pin = nullptr;
        EXPECT_EQ(r->FindPin(u"In", &pin), S_OK);
        pin->Release();
        EXPECT_EQ(r->FindPin(u"Out", &pin), VFW_E_NOT_FOUND);
        r->Release();
    }
}

TEST_F(FilterGraphTest, WithoutAClockEveryFrameArrivesAtOnce) {
    std::u16string file = Movie("many.avi", Spec(250, 22050)); // ten seconds
    Graph g;
    TestRenderer* r = new TestRenderer(true, 0);
    g.Builder->AddFilter(r, u"Renderer");
    IMediaFilter* filter = nullptr;
    ASSERT_EQ(g.Builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(filter->SetSyncSource(nullptr), S_OK);
    filter->Release();
    ASSERT_EQ(g.Builder->RenderFile(file.c_str(), nullptr), S_OK);
    ASSERT_EQ(g.Control->Run(), S_OK);
    EXPECT_TRUE(WaitFor(8, [&] { return g.Ended(); }));
    g.Control->Stop();
    EXPECT_EQ(r->FramesDrawn(), 250);
    EXPECT_EQ(r->FramesDropped(), 0);
    r->Release();
}

// A renderer that takes 150 ms a frame cannot keep 25 frames a second: the
// frames it would show late are dropped, and the movie ends on time.
TEST_F(FilterGraphTest, LateFramesAreDropped) {
    std::u16string file = Movie("slow.avi", Spec(50, 0)); // two seconds
    Graph g;
    TestRenderer* r = new TestRenderer(true, 150);
    g.Builder->AddFilter(r, u"Renderer");
    ASSERT_EQ(g.Builder->RenderFile(file.c_str(), nullptr), S_OK);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(g.Control->Run(), S_OK);
    EXPECT_TRUE(WaitFor(20, [&] { return g.Ended(); }));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g.Control->Stop();
    EXPECT_GT(r->FramesDropped(), 10);
    EXPECT_LE(r->FramesDrawn() + r->FramesDropped(), 50);
    EXPECT_LT(took, 6.0);
    r->Release();
}
