// The genlock choice and its rate poll, and the media-server, NDI and screen lists.
#include "video_input_fixture.h"
#include "support/hang_deadline.h"

#include "appengine/video_input/genlock_model.h"
#include "appengine/video_input/source_list_models.h"

#include "api/video_event.h"
#include "media_server/rudar_catcher.h"
#include "ndi/ndi_source_discoverer.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::GenlockSource;
using ShowObjects::NdiSettings;
using ShowObjects::VideoCaptureProperties;
using namespace VideoInput;
using VideoInputTest::VideoInputShowTest;

namespace {

// Adds nothing to the fixture; it gives these tests their own suite name while the show and its
// working preset come from the base class.
class GenlockTest : public VideoInputShowTest
{
};

TEST_F(GenlockTest, RowsKeysAndRates)
{
    GenlockModel model;
    EXPECT_EQ(model.keyAt(7), kNoInputKey);
    // A key is a kind and an index, not a row number: row 1 is {1, 0} and row 4 is {2, 1}. Convert
    // with keyAt and indexOf instead of computing one from the other.
    EXPECT_EQ(model.keyAt(1), (VideoInputKey{1, 0}));
    EXPECT_EQ(model.indexOf(VideoInputKey{2, 1}), std::optional<size_t>(4));
    EXPECT_FALSE(model.indexOf(VideoInputKey{9, 0}));
    // -1.0 stands for "no rate". The poll test below expects the same value once a signal is lost.
    EXPECT_EQ(model.rateOf(VideoInputKey{9, 0}), -1.0);
}

TEST_F(GenlockTest, ChoiceIsWrittenOnceAndReadBack)
{
    GenlockModel model;
    QSignalSpy sources(&model, &GenlockModel::currentSourceChanged);
    model.setCurrentSource(3);
    EXPECT_EQ(sources.count(), 1);
    EXPECT_EQ(workingVideo().genlock, (GenlockSource{2, 0}));
    // The spy alone would miss a silent write, so the preset's sequence number is taken as well; a
    // repeated choice must leave it where it is.
    const uint32_t sequence = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum();
    model.setCurrentSource(3);
    EXPECT_EQ(sources.count(), 1) << "the current row again emits nothing";
    EXPECT_EQ(Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum(), sequence) << "and writes nothing";

    QSignalSpy rates(&model, &GenlockModel::internalFrameRateChanged);
    model.setInternalFrameRate({29.97, false});
    model.setInternalFrameRate({29.97, false});
    EXPECT_EQ(rates.count(), 1);
    EXPECT_EQ(workingVideo().frameRate.nominal, 29.97);

    // This edit goes round the model, which is then told of it by hand. Until
    // onCapturePresetChanged runs, the model has no reason to show {0, 1}.
    changeWorkingVideo([](VideoCaptureProperties &v) { v.genlock = {0, 1}; });
    model.onCapturePresetChanged();
    EXPECT_EQ(model.currentSource(), (VideoInputKey{0, 1}));
    model.reset();
    EXPECT_EQ(model.currentSource(), kNoInputKey);
}

// A write the show refuses leaves the panel showing what the preset holds.
TEST_F(GenlockTest, RefusedWriteShowsThePresetsChoice)
{
    GenlockModel model;
    model.onCapturePresetChanged();
    const VideoInputKey before = model.currentSource();
    QSignalSpy sources(&model, &GenlockModel::currentSourceChanged);
    {
        Archive::ChangeContext busy; // a second context on this thread is refused
        model.setCurrentSource(4);
    }
    EXPECT_EQ(model.currentSource(), before);
    // Two signals are expected for one refused choice, and the last carries the preset's key. A
    // view that has already moved to row 4 is put back by that second signal.
    ASSERT_EQ(sources.count(), 2);
    EXPECT_EQ(sources.last().at(0).value<VideoInputKey>(), before);
    EXPECT_EQ(workingVideo().genlock, (GenlockSource{int32_t(before.kind), before.index}));
}

TEST_F(GenlockTest, PollAnnouncesOnlyChangedRates)
{
    GenlockModel model;
    float rate = 59.94f;
    // The lambda holds rate by reference, so the assignment further down changes what the next
    // poll sees. Other kinds answer 0.0 throughout and cause no signal, which is why one
    // announcement is the whole expected count.
    model.setRateQuery([&](const VideoInputKey &key) { return key.kind == 1 ? rate : 0.0f; });
    QSignalSpy changed(&model, &GenlockModel::frameRateChanged);
    model.poll();
    model.poll();
    ASSERT_EQ(changed.count(), 1) << "a steady rate is announced once";
    // The signal's first argument is the row, here 1 for the key {1, 0}; its second is the rate.
    EXPECT_EQ(changed.at(0).at(0).value<size_t>(), 1u);
    rate = 0.0f;
    model.poll();
    model.poll();
    ASSERT_EQ(changed.count(), 2) << "a lost signal is announced once";
    // The query answers 0.0 for a lost signal, but listeners are given -1.0.
    EXPECT_EQ(changed.at(1).at(1).toDouble(), -1.0);
}

// Builds one datagram listing every name, with fixed size and handle. Names are pasted into the
// attribute unescaped, so pass only names without quotes, ampersands or angle brackets.
QByteArray announcement(const QList<QByteArray> &names)
{
    QByteArray xml = "<RUDAR_T6PC version=\"1.0\" CID=\"4\">";
    for (const QByteArray &name : names)
        xml += "<SharedSource Name=\"" + name + "\" Width=\"1280\" Height=\"720\" AdaptorId=\"1\" Handle=\"99\"/>";
    return xml + "</RUDAR_T6PC>";
}

// The catcher's list-changed event reaches the model as the application forwards it.
class ViewportEvents : public QObject
{
public:
    // Installed on the application object, the filter sees events bound for any receiver in its
    // thread. The model is not owned and has to outlive this object, hence the order of the locals
    // in the test.
    explicit ViewportEvents(RudarViewportModel *model) : m_model(model) { qApp->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type is compared first because the cast is valid only for a VideoEvent.
        if (event->type() == VideoEvent::eventType()
            && static_cast<VideoEvent *>(event)->kind() == VideoEvent::MediaServerViewportsChanged)
            m_model->refresh();
        // False lets the event travel on to its receiver.
        return false;
    }

private:
    RudarViewportModel *m_model;
};

TEST_F(GenlockTest, AnnouncedViewportsBecomeRows)
{
    // Binding to port 0 makes the system pick a free port. The probe is closed again so that the
    // number can be handed to the catcher.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    const quint16 port = probe.localPort();
    probe.close();
    RudarCatcher catcher(port, 0);
    RudarViewportModel model(&catcher);
    // From here on, a signal or index that breaks the item model contract ends the test at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ViewportEvents events(&model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    QUdpSocket sender;
    sender.writeDatagram(announcement({"Main", "Side"}), QHostAddress::LocalHost, port);
    (void)QTest::qWaitFor([&] { return (model.rowCount()) == (2); }, KelTest::kHangDeadlineMs);
    // The wait's own result is dropped; a timeout shows up here as a wrong row count.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("Side"));
    EXPECT_EQ(model.index(0).data(RudarSizeRole).toSize(), QSize(1280, 720));
    EXPECT_TRUE(model.index(0).data(ItemRole).value<RudarViewport>().valid);
    EXPECT_FALSE(model.index(5).data().isValid());

    const int before = resets.count();
    model.refresh();
    // A reset invalidates indexes, so whoever keeps one across a refresh must look it up again.
    EXPECT_EQ(resets.count(), before + 1) << "an unchanged list still resets";
}

class FakeDiscoverer : public AbstractNdiSourceDiscoverer
{
public:
    void start() override {}
    void shutdown() override {}
    void setAdapterIndex(int) override {}
    // Discovery is replaced by assignment: a test fills found, and the list model picks it up at
    // its next refresh.
    SourceSizes sources() const override { return found; }
    SourceSizes found;
};

class NdiListTest : public VideoInputShowTest
{
protected:
    // The address is the same for each preset, so two presets given the same name refer to one and
    // the same source.
    void putNdiPreset(uint32_t id, const QString &name)
    {
        VideoCaptureProperties video;
        video.setNdiSource(NdiSettings{name, QStringLiteral("10.0.0.1:5961")});
        putPreset(id, &video);
    }
};

TEST_F(NdiListTest, PresetSourcesNotFoundArePendingOnce)
{
    FakeDiscoverer discoverer;
    discoverer.found = {{NdiSource{QStringLiteral("CAM %1"), QStringLiteral("x")}, QSize(1280, 720)}};
    NdiModel model(&discoverer);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Presets 3 and 4 share a source, which must give one pending row: with the discovered camera
    // that makes 2 rows, not 3.
    putNdiPreset(3, QStringLiteral("STUDIO %s"));
    putNdiPreset(4, QStringLiteral("STUDIO %s"));
    model.refresh();
    ASSERT_EQ(model.rowCount(), 2);
    // Names are shown as text: a pattern in a name is not filled.
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("CAM %1"));
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("STUDIO %s (Pending)"));
    EXPECT_TRUE(model.index(1).data(NdiPendingRole).toBool());
    // The lookup goes by the source itself, without the "(Pending)" text shown in the row.
    EXPECT_EQ(model.indexOf(NdiSource{QStringLiteral("STUDIO %s"), QStringLiteral("10.0.0.1:5961")}).row(), 1);
    EXPECT_EQ(model.indexOf(NdiSource{QStringLiteral("none"), QString()}).row(), -1);

    // Name and address both equal the pending source, so its row changes state and the count stays
    // 2.
    discoverer.found.emplace(NdiSource{QStringLiteral("STUDIO %s"), QStringLiteral("10.0.0.1:5961")}, QSize(640, 480));
    model.refresh();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(model.index(1).data(NdiPendingRole).toBool()) << "a discovered source leaves the pending rows";

    putNdiPreset(5, QStringLiteral("GONE"));
    model.refresh();
    ASSERT_EQ(model.rowCount(), 3);
    model.clear();
    EXPECT_EQ(model.rowCount(), 2) << "closing the show removes only the pending rows";
}

TEST_F(NdiListTest, ResolutionEventUpdatesThatRowOnly)
{
    FakeDiscoverer discoverer;
    const NdiSource a{QStringLiteral("A"), QString()};
    const NdiSource b{QStringLiteral("B"), QString()};
    discoverer.found = {{a, QSize(1920, 1080)}, {b, QSize(1920, 1080)}};
    NdiModel model(&discoverer);
    model.refresh();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    VideoEvent event(VideoEvent::NdiDiscovery, QVariant::fromValue(NdiSourceResolution{b, QSize(3840, 2160)}));
    EXPECT_FALSE(model.eventFilter(qApp, &event));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    // The role list names the resolution alone, so views need not fetch the row's other data
    // again.
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{NdiResolutionRole});
    // The discoverer still reports 1920x1080 for this source, so the new size can only have come
    // from the event.
    EXPECT_EQ(model.index(1).data(NdiResolutionRole).toSize(), QSize(3840, 2160));
    EXPECT_EQ(model.index(0).data(NdiResolutionRole).toSize(), QSize(1920, 1080));

    // Neither a source without a row nor a payload of another type may touch the list.
    VideoEvent unknown(VideoEvent::NdiDiscovery, QVariant::fromValue(NdiSourceResolution{{QStringLiteral("Z"), {}}, {}}));
    VideoEvent odd(VideoEvent::NdiDiscovery, QVariant(42));
    model.eventFilter(qApp, &unknown);
    model.eventFilter(qApp, &odd);
    EXPECT_EQ(changed.count(), 1);
}

TEST(ScreenList, ListsTheScreensByNumber)
{
    ScreenModel model(qGuiApp);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), QGuiApplication::screens().size());
    ASSERT_GE(model.rowCount(), 1);
    // The shown number starts at 1 while rows start at 0.
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Screen 1"));
    EXPECT_EQ(model.index(0).data(ItemRole).value<QScreen *>(), QGuiApplication::screens().first());
    EXPECT_EQ(model.index(0).data(ScreenSizeRole).toSize(), QGuiApplication::screens().first()->size());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.refresh();
    // Unlike the viewport list, this one answers a refresh with dataChanged, even when the screens
    // are the same.
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
