// The main window over a whole node in this process: buttons, menus, history, system
// messages, closing and the tray.
#include "DialogDriver.h"
#include "WindowFixture.h"

#include "core/Branches.h"
#include "gnutella/DataNetwork.h"
#include "search/DPT_Search.h"
#include "search/FrameEditSearch.h"
#include "search/Search.h"
#include "search/SearchLst.h"
#include "sharing/ShareLst.h"
#include "ui/FRM_Dialog.h"
#include "ui/FRM_UserDialogs.h"
#include "ui/HelpWindow.h"
#include "ui/VDI_ButtonBar.h"
#include "ui/VDI_DataDetailPanel.h"
#include "ui/VDI_DataGrid.h"
#include "ui/VDI_DataTreeView.h"
#include "ui/VDI_StringGrid.h"
#include "web/DataVandrel.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBrowser>

namespace {
// Checks that the tree, the list, the two detail panels, the button bars and the menus stay in
// step while nodes are made, changed, shown and destroyed. SetUp starts a node before each test;
// the tests then reach its data through the globals Branches and DPTSearch and its windows through
// main and io. A modal window holds up the call that opens it, so a DialogDriver step must be
// queued before the action that opens the window. Button states are worked out on refresh, which
// is why the tests refresh a bar before they read it.
class MainWindowTest : public WindowFixture {
protected:
    void SetUp() override { StartNode(); }

    // Fills the editor's frame in code and hands it to DPTSearch, which makes a search without
    // opening the dialog.
    TSearch* AddSearch(const std::string& words) {
        TFrameEditSearch frame = TFrameEditSearch::ForNewSearch();
        frame.EdKeyWords1 = words;
        return DPTSearch->AddSearch(frame);
    }
    // Refreshes first, so that the answer reflects the present state and not that of the last
    // refresh. The id must belong to a button of the main bar, because the result is used without
    // a null check.
    bool MainButtonEnabled(int id) {
        main->MainBar().RefreshButtonStates();
        return main->MainBar().Button(id)->isEnabled();
    }
};
} // namespace

TEST_F(MainWindowTest, StartupShowsTheRootTheMenusAndTheStatusBar) {
    EXPECT_EQ(main->windowTitle(), "Vandrel 3.3");
    EXPECT_EQ(main->Tree().SelectedNode(), Branches.root);
    EXPECT_EQ(main->CurrentNode(), Branches.root);
    // Asks for visibility relative to the window, so the answer concerns the grid's own hidden
    // state and not whether the window is on the screen.
    EXPECT_FALSE(main->Grid().isVisibleTo(main.get())) << "the root has no list";
    EXPECT_EQ(main->MainBar().LeftCount(), 9);
    ASSERT_NE(main->MenuAction(WindowApplIO::MenuExit), nullptr);
    EXPECT_EQ(main->MenuAction(WindowApplIO::MenuExit)->text(), "Exit");
    EXPECT_EQ(main->MenuAction(WindowApplIO::MenuWebsite)->text(), "Vandrel website");
    // Refreshes by hand, so the texts are current at once and the test need not wait for them.
    io->RefreshStatusBar();
    EXPECT_EQ(main->StatusText(0), " Vandrel 3.3");
    EXPECT_EQ(main->StatusText(1), " Network status 1");
    EXPECT_EQ(main->StatusText(2), " 0 searches - 0 results");
    EXPECT_EQ(main->StatusText(3), " 0 downloads - 0 active - 0.0 MB/h");
    AddSearch("one");
    io->RefreshStatusBar();
    // A count of 1 takes the singular, while 0 above takes the plural.
    EXPECT_EQ(main->StatusText(2), " 1 search - 0 results");
}

TEST_F(MainWindowTest, SixteenSearchesDisableAddSearchAndTheMenuOpensNoDialog) {
    EXPECT_TRUE(MainButtonEnabled(WindowApplIO::ButtonAddSearch));
    for (int i = 0; i < 16; ++i)
        ASSERT_NE(AddSearch("words" + std::to_string(i)), nullptr);
    // The sixteenth search reaches the limit: the button goes off at 16, not at the attempt to add
    // a seventeenth.
    EXPECT_FALSE(MainButtonEnabled(WindowApplIO::ButtonAddSearch));
    main->ShowNode(Branches.searches, true);
    tVdButtonBar& listButtons = main->TopPanel().ButtonBarControl();
    listButtons.RefreshButtonStates();
    // Rules out one combination only, an enabled button 1 that says Add Search; a disabled one or
    // one with another text passes.
    EXPECT_FALSE(listButtons.Button(1)->isEnabled() &&
                 listButtons.Button(1)->text() == "Add Search");

    DialogDriver driver;
    // A precaution: if a dialog did open, this step would close it and record its caption, so the
    // test would fail instead of hanging. Normally the step is never run.
    driver.Then([](QWidget& d) { d.close(); });
    main->MenuAction(WindowApplIO::MenuAddSearch)->trigger();
    EXPECT_TRUE(driver.captions.empty()) << "no dialog with 16 searches";
    EXPECT_EQ(main->CurrentNode(), Branches.searches) << "but the search list is shown";
    // Unlike the button, the menu entry stays enabled at the limit, because it still has the use
    // of showing the search list.
    EXPECT_TRUE(main->MenuAction(WindowApplIO::MenuAddSearch)->isEnabled());
}

TEST_F(MainWindowTest, HistoryGoesBackAndForwardAndSkipsDestroyedNodes) {
    TSearch* first = AddSearch("first");
    TSearch* second = AddSearch("second");
    main->RecordHistory();
    EXPECT_EQ(main->History().Position, 1);
    // Back needs a position above 1 and Forward a position below the count; with a single entry
    // neither holds.
    EXPECT_FALSE(MainButtonEnabled(WindowApplIO::ButtonBack)) << "position 1";
    EXPECT_FALSE(MainButtonEnabled(WindowApplIO::ButtonForward)) << "position = count";
    // The casts give the braced list one element type, which a range-for over different node
    // classes needs.
    for (TData* node : {static_cast<TData*>(first), static_cast<TData*>(second),
                        static_cast<TData*>(Branches.shares)}) {
        main->ShowNode(node, true);
        main->RecordHistory();
    }
    main->RecordHistory();
    // The entries are root, first, second and shares. The extra call finds shares still shown and
    // adds nothing.
    EXPECT_EQ(main->History().Count, 4) << "the same sample twice is one entry";
    EXPECT_TRUE(MainButtonEnabled(WindowApplIO::ButtonBack));

    delete second;
    // Starts from shares, the last entry. The place before it belonged to the destroyed search, so
    // one step has to reach first, at position 2.
    main->Back();
    EXPECT_EQ(main->Tree().SelectedNode(), first) << "the destroyed search is skipped";
    EXPECT_EQ(main->History().Position, 2);
    EXPECT_TRUE(MainButtonEnabled(WindowApplIO::ButtonForward));
    main->Forward();
    // Forward passes over the same gap. That it is then disabled shows shares to be the last entry
    // again.
    EXPECT_EQ(main->Tree().SelectedNode(), Branches.shares);
    EXPECT_FALSE(MainButtonEnabled(WindowApplIO::ButtonForward));
    main->Back();
    main->Back();
    EXPECT_EQ(main->Tree().SelectedNode(), Branches.root);
    EXPECT_FALSE(MainButtonEnabled(WindowApplIO::ButtonBack));
}

TEST_F(MainWindowTest, TheThirdSystemMessagePushesOutTheFirst) {
    tVdStringGrid& grid = main->SystemMessagesGrid();
    EXPECT_EQ(grid.Cell(1, 0), "Vandrel 3.3") << "the start-up message fills the older place";
    io->AddSystemMessage("Second", "line 2b", "line 3b");
    io->AddSystemMessage("Third", "line 2c", "line 3c");
    // The grid holds two messages of three lines each, the older in rows 0 to 2 and the newer in
    // rows 3 to 5. Third takes the newer place, Second moves up and the start-up message drops
    // out.
    EXPECT_EQ(grid.Cell(1, 0), "Second");
    EXPECT_EQ(grid.Cell(1, 1), "line 2b");
    EXPECT_EQ(grid.Cell(1, 2), "line 3b");
    EXPECT_EQ(grid.Cell(1, 3), "Third");
    EXPECT_EQ(grid.Cell(1, 5), "line 3c");
    EXPECT_EQ(grid.Cell(0, 3).size(), 5) << "hh:mm";
    // Row 3 is the title line of the newer message and is bold; the line below it is plain.
    EXPECT_EQ(grid.CellStyle(1, 3), StyleBold);
    EXPECT_EQ(grid.CellStyle(1, 4), 0);
}

TEST_F(MainWindowTest, ARowOfItsParentsListShowsTheListWithItsRowSelected) {
    auto* share = static_cast<TData*>(Branches.shares->FirstChild);
    ASSERT_NE(share, nullptr);
    ASSERT_TRUE(share->RowOfParentList);
    // Selecting such a node in the tree leaves the grid on its parent's list. The top panel then
    // belongs to the parent and the bottom panel to the node.
    main->Tree().setCurrentItem(share->TreeNode);
    EXPECT_EQ(main->Tree().SelectedNode(), share) << "the tree selection stays";
    EXPECT_EQ(main->Grid().ListedNode(), Branches.shares);
    EXPECT_EQ(main->Grid().CurrentObject(), share);
    EXPECT_EQ(main->BottomPanel().ShownNode(), share);
    EXPECT_EQ(main->TopPanel().ShownNode(), Branches.shares);
    // Announces a change of the selected node. The redraw must not take the node for a list of its
    // own and replace the parent's list.
    share->Changed();
    EXPECT_EQ(main->Grid().ListedNode(), Branches.shares) << "a change keeps the list";
    EXPECT_EQ(main->TopPanel().ShownNode(), Branches.shares);
}

// A change that keeps the list's children is drawn when the event loop comes back; one that
// adds or removes a child is drawn at once, so that no row keeps a child that has gone.
TEST_F(MainWindowTest, TheListRefillsAtOnceForChildrenAndSoonForTexts) {
    main->ShowBranch(Branches.searches);
    TSearch* one = AddSearch("one");
    ASSERT_NE(one, nullptr);
    TSearch* two = AddSearch("two");
    ASSERT_NE(two, nullptr);
    // The header and two searches, read without running the event loop: added children appear at
    // once.
    EXPECT_EQ(main->Grid().RowCount(), 3);
    EXPECT_GE(main->Grid().Model().RowOf(two), 0);
    one->SetKeyWords("changed", "", "");
    one->Changed();
    // RowOf gives a model row, which needs 1 added to become a grid row.
    const int row = main->Grid().Model().RowOf(one) + 1;
    // The changed text is drawn later, so this check keeps running the event loop until the text
    // appears or the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(main->Grid().CellText(2, row), QString("changed"), 20000);
    delete two;
    // Read directly after the delete, with no event loop in between, because a row must not
    // outlive its node.
    EXPECT_EQ(main->Grid().RowCount(), 2);
    EXPECT_EQ(main->Grid().RowObject(1), one);
    // RowOf answers -1 for a node that has no row.
    EXPECT_EQ(main->Grid().Model().RowOf(two), -1);
}

TEST_F(MainWindowTest, ContextMenuHoldsThePanelButtonsAndTheLowMainButtons) {
    main->ShowBranch(Branches.shares);
    main->Grid().setFocus();
    QMenu menu;
    main->BuildContextMenu(menu);
    QStringList texts;
    for (QAction* a : menu.actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_TRUE(texts.contains("Modify")) << texts.join(",").toStdString();
    EXPECT_TRUE(texts.contains("Add Share"));
    EXPECT_TRUE(texts.contains("Home"));
    EXPECT_FALSE(texts.contains("Network")) << "main button 109 stays out";
    EXPECT_FALSE(texts.contains("?")) << "right buttons stay out";
}

TEST_F(MainWindowTest, ExitQuestionNoKeepsTheWindowAndYesClosesIt) {
    int closed = 0;
    main->onClosed = [&] { ++closed; };
    DialogDriver driver;
    // Queued before close, which does not return until the question has been answered.
    driver.Then([](QWidget& d) {
        EXPECT_EQ(d.windowTitle(), "Exit Vandrel?");
        QTest::keyClick(&d, Qt::Key_N);
    });
    main->close();
    EXPECT_TRUE(driver.Done());
    // The answer No has to refuse the close: the window stays, GuiActive stays set and onClosed is
    // not called.
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(GuiActive);
    // There may be no tray icon at all, so its state is checked only when one exists.
    if (main->TrayIcon()) {
        EXPECT_TRUE(main->TrayIcon()->isVisible());
    }
    driver.Then([](QWidget& d) { QTest::keyClick(&d, Qt::Key_Return); });
    main->close();
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(GuiActive);
    // One call after two attempts: the refused close did not count.
    EXPECT_EQ(closed, 1);
}

TEST_F(MainWindowTest, DialogKeysGiveTheirAnswers) {
    struct Case {
        UserDialogKind kind;
        Qt::Key key;
        int expected; // -1: the window stays open
    };
    // Escape differs by kind: it means No to a question, Yes on an error, and does nothing on a
    // message.
    const Case cases[] = {
        {UserDialogKind::Question, Qt::Key_Y, TFrmUserDialog::YesId},
        {UserDialogKind::Question, Qt::Key_Return, TFrmUserDialog::YesId},
        {UserDialogKind::Question, Qt::Key_N, TFrmUserDialog::NoId},
        {UserDialogKind::Question, Qt::Key_Escape, TFrmUserDialog::NoId},
        {UserDialogKind::Message, Qt::Key_Return, TFrmUserDialog::NoId},
        {UserDialogKind::Message, Qt::Key_Escape, -1},
        {UserDialogKind::Error, Qt::Key_K, TFrmUserDialog::YesId},
        {UserDialogKind::Error, Qt::Key_Escape, TFrmUserDialog::YesId},
        {UserDialogKind::Error, Qt::Key_N, -1},
    };
    for (const Case& c : cases) {
        TFrmUserDialog dialog(c.kind, "caption", "title", "explanation");
        int result = 0;
        DialogDriver driver;
        driver.Then([&](QWidget& d) {
            QTest::keyClick(&d, c.key);
            // Still visible means the key gave no answer. The step notes -1 and then clicks a
            // button, since Run would otherwise never return.
            if (d.isVisible()) {
                result = -1;
                QTest::mouseClick(
                    dialog.Buttons().Button(c.kind == UserDialogKind::Message ? 98 : 99),
                    Qt::LeftButton);
            }
        });
        const int closedWith = dialog.Run();
        // Keeps the -1 of an ignored key. For a message and Escape the click on button 98 does end
        // Run, but its return value is dropped and -1 is compared.
        if (result != -1) result = closedWith;
        EXPECT_EQ(result, c.expected) << int(c.kind) << " key " << c.key;
    }
}

TEST_F(MainWindowTest, TheEditorsOkCheckKeepsTheDialogOpenUntilTheFormIsRight) {
    DialogDriver driver;
    // Enters a size that is no number and presses OK. PressOk opens the error window and waits in
    // it, so this step is still running when the next one acts.
    driver.Then([](QWidget& d) {
        auto& dialog = static_cast<TFrmDialog&>(d);
        d.findChild<QLineEdit*>("EdSizeFrom")->setText("ten");
        d.findChild<QLineEdit*>("EdKeyWords1")->setText("holiday pictures");
        dialog.PressOk();
    });
    driver.Then([](QWidget& error) {
        EXPECT_EQ(error.windowTitle().isEmpty(), false);
        QTest::keyClick(&error, Qt::Key_Return);
    });
    // With the error window closed, the editor is the active modal window again and the driver
    // takes it as a new one.
    driver.Then([](QWidget& d) {
        ASSERT_NE(qobject_cast<TFrmDialog*>(&d), nullptr) << "the editor is still open";
        EXPECT_EQ(d.focusWidget(), d.findChild<QLineEdit*>("EdSizeFrom"))
            << "the failed field has the focus";
        d.findChild<QLineEdit*>("EdSizeFrom")->setText("");
        // Return in a field acts like OK, and an empty size is accepted.
        QTest::keyClick(d.findChild<QLineEdit*>("EdKeyWords1"), Qt::Key_Return);
    });
    main->MainBar().Button(WindowApplIO::ButtonAddSearch)->click();
    EXPECT_TRUE(driver.Done());
    // OK was pressed twice but only the second attempt made a search.
    ASSERT_EQ(Branches.searches->ChildCount, 1);
    EXPECT_EQ(static_cast<TSearch*>(Branches.searches->FirstChild)->KeyWords1, "holiday pictures");
    EXPECT_EQ(main->CurrentNode(), Branches.searches);
    EXPECT_EQ(main->Grid().RowCount(), 2);
    // A find result of 0 means the cell begins with the word.
    EXPECT_EQ(main->Grid().CellText(2, 1).toStdString().find("holiday"), 0u);
}

TEST_F(MainWindowTest, HelpOpensAtTheTopicOfTheButton) {
    main->ShowBranch(Branches.network);
    QPushButton* help = main->TopPanel().ButtonBarControl().Button(40);
    ASSERT_NE(help, nullptr);
    // The help window is not modal: the click returns at once and no driver is needed.
    help->click();
    EXPECT_TRUE(io->Help().isVisible());
    EXPECT_EQ(io->Help().Source().fileName(), "manual.html");
    EXPECT_EQ(io->Help().Source().fragment(), "topic560");
    // Text in the browser shows that the manual was really loaded, which the address alone would
    // not.
    EXPECT_FALSE(io->Help().Browser().toPlainText().isEmpty());
    main->MenuAction(WindowApplIO::MenuIntroduction)->trigger();
    EXPECT_EQ(io->Help().Source().fileName(), "introduction.html");
    EXPECT_TRUE(io->Help().Browser().toPlainText().contains("Vandrel"));
}

TEST_F(MainWindowTest, MinimizeHidesToTheTrayOrMinimizesWithoutOne) {
    main->MenuAction(WindowApplIO::MenuMinimize)->trigger();
    // Both outcomes are right, depending on whether the desktop offers a tray. RestoreFromTray has
    // to undo either one.
    if (main->TrayIcon() && main->TrayIcon()->isVisible())
        EXPECT_FALSE(main->isVisible());
    else
        EXPECT_TRUE(main->isMinimized());
    main->RestoreFromTray();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());
}
