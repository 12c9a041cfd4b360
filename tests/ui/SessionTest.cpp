// A user's session through the real main window: a share and a search added through their
// dialogs, results arriving from two other nodes, a download started with the button and
// completed, the recent downloads opened.
#include "DialogDriver.h"
#include "WindowFixture.h"

#include "core/Branches.h"
#include "downloads/DownloadLst.h"
#include "downloads/RecentDownloadLst.h"
#include "e2e/NodeProcess.h"
#include "platform/Bind.h"
#include "search/Search.h"
#include "search/SearchLst.h"
#include "sharing/ShareLst.h"
#include "ui/FRM_Dialog.h"
#include "ui/VDI_ButtonBar.h"
#include "ui/VDI_DataDetailPanel.h"
#include "ui/VDI_DataGrid.h"
#include "ui/frames/EditShareFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>

namespace {
const QString Name = "sessionsample tune.mp3";

void WriteSample(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes(512 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class SessionTest : public WindowFixture {
protected:
    std::vector<std::unique_ptr<NodeProcess>> sources;

    // For the eye: written to the build folder beside the other pictures.
    void SavePicture(const QString& name) {
        const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
        QDir().mkpath(folder);
        QApplication::processEvents();
        EXPECT_TRUE(main->grab().save(folder + "/" + name + ".png"));
    }

    void TearDown() override {
        WindowFixture::TearDown();
        SetBindAddress("");
        for (auto& node : sources)
            node->Quit();
    }

    // A headless node on its own address sharing a copy of the sample.
    void StartSource(const QString& address, int port) {
        const QString share = dir.path() + "/share-" + address;
        WriteSample(share + "/" + Name);
        sources.push_back(std::make_unique<NodeProcess>(
            dir.path() + "/" + address,
            QStringList{"--bind", address, "--port", QString::number(port)}));
        NodeProcess& node = *sources.back();
        ASSERT_TRUE(node.Start()) << node.Log().toStdString();
        ASSERT_TRUE(node.Command({"add-share", share}).value("ok").toBool());
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const QJsonValue& f : node.Command({"library"}).value("items").toArray())
                    if (f.toObject().value("fileName").toString() == Name) return true;
                return false;
            },
            60000))
            << node.Log().toStdString();
    }
};
} // namespace

TEST_F(SessionTest, ShareSearchDownloadAndRecentDownloadsThroughTheWindow) {
    const int port = FreePort();
    ASSERT_NO_FATAL_FAILURE(StartSource("127.0.0.2", port));
    ASSERT_NO_FATAL_FAILURE(StartSource("127.0.0.3", port));
    ASSERT_TRUE(SetBindAddress("127.0.0.4"));
    ASSERT_NO_FATAL_FAILURE(StartNode(port, {{"127.0.0.2", port}, {"127.0.0.3", port}}));

    // A share through its dialog: a folder picked in the tree.
    const QString pictures = dir.path() + "/pictures";
    ASSERT_TRUE(QDir().mkpath(pictures));
    DialogDriver driver;
    driver.Then([&](QWidget& d) {
        auto& dialog = static_cast<TFrmDialog&>(d);
        static_cast<EditShareFrame&>(dialog.Widgets()).PickFolder(pictures);
        dialog.PressOk();
    });
    main->MainBar().Button(WindowApplIO::ButtonAddShare)->click();
    ASSERT_TRUE(driver.Done());
    ASSERT_EQ(Branches.shares->ChildCount, 2);
    EXPECT_EQ(main->Grid().ListedNode(), Branches.shares);
    EXPECT_EQ(main->Grid().RowCount(), 3);

    // A search through the editor; its size check keeps the editor open once.
    driver.Then([](QWidget& d) {
        d.findChild<QLineEdit*>("EdSizeUntil")->setText("lots");
        d.findChild<QLineEdit*>("EdKeyWords1")->setText("sessionsample");
        static_cast<TFrmDialog&>(d).PressOk();
    });
    driver.Then([](QWidget& error) { error.close(); });
    driver.Then([](QWidget& d) {
        d.findChild<QLineEdit*>("EdSizeUntil")->clear();
        static_cast<TFrmDialog&>(d).PressOk();
    });
    main->MainBar().Button(WindowApplIO::ButtonAddSearch)->click();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(driver.captions.size(), 4u) << "share, search, its error, search again";
    ASSERT_EQ(Branches.searches->ChildCount, 1);

    // The results arrive in the grid of the search.
    TData* search = Branches.searches->FirstChild;
    main->ShowNode(search, true);
    ASSERT_TRUE(WaitFor(
        [&] {
            return main->Grid().ListedNode() == search && main->Grid().RowObject(1) &&
                   main->Grid().CellText(0, 1) == Name;
        },
        90000))
        << "no result in the grid";

    // Download with the button of the result's panel, until it completes.
    main->Grid().SelectObject(main->Grid().RowObject(1));
    QPushButton* download = main->BottomPanel().ButtonBarControl().Button(1);
    ASSERT_NE(download, nullptr);
    ASSERT_EQ(download->text(), "Download");
    download->click();
    ASSERT_EQ(Branches.downloads->ChildCount, 1);
    main->ShowBranch(Branches.downloads);
    EXPECT_EQ(main->Grid().CellText(0, 1), Name);
    SavePicture("session-downloads");
    ASSERT_TRUE(WaitFor([&] { return Branches.recentDownloads->ChildCount > 0; }, 240000))
        << "the download did not complete: " << main->Grid().CellText(2, 1).toStdString();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(home) + "Download/" + Name));

    // The recent downloads list it.
    main->ShowBranch(Branches.recentDownloads);
    EXPECT_EQ(main->Grid().ListedNode(), Branches.recentDownloads);
    bool listed = false;
    for (int c = 0; c < 4; ++c)
        listed = listed || main->Grid().CellText(c, 1) == Name;
    EXPECT_TRUE(listed);
    SavePicture("session-recent");
}
