// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_list_delegate.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"

#include "profiles/catalogue.h"
#include "support/skin.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace wavelorn;

namespace {

// One profile with two formats, so the rows below can use format 0 or 1 with idAt(0, format).
Catalogue smallCatalogue()
{
    Catalogue catalogue;
    Profile audio;
    audio.Title = QStringLiteral("Audio");
    Format mp3;
    mp3.Title = QStringLiteral("MP3 - 128 kbps, Stereo");
    mp3.AudioBitRate = QStringLiteral("128000");
    Format ogg;
    ogg.Title = QStringLiteral("OGG Vorbis - 192 kbps");
    ogg.AudioBitRate = QStringLiteral("192000");
    audio.Formats = {mp3, ogg};
    catalogue.Profiles = {audio};
    catalogue.identifyFormats();
    return catalogue;
}

// A list, its catalogue and a shown view over them, sized as the main window holds it.
struct Grid {
    MediaListState list;
    Catalogue catalogue = smallCatalogue();
    Skin skin;
    // Members are built in declaration order, so the list and catalogue exist before the model
    // built over them, and the skin before the view.
    MediaListModel model{list, catalogue};
    MediaListView view{skin};

    explicit Grid(int items)
    {
        for (int i = 0; i < items; ++i)
            add(QStringLiteral("/music/track %1.mp3").arg(i + 1));
        // Items added by the constructor are announced to the model with a reset before the view
        // is attached to it.
        model.listReset();
        view.setListModel(&model);
        view.resize(700, 200);
        view.show();
    }

    MediaFile& add(const QString& source)
    {
        MediaFile& item = list.append();
        item.Source = source;
        // The destination title comes from this file name, so "/music/track 2.mp3" gives the
        // "track 2" the rename test expects.
        item.SourceTitleExt = QFileInfo(source).fileName();
        item.DestinationTitle = titleFromFileName(item.SourceTitleExt);
        item.Checked = true;
        item.isSourceAudioFormat = true;
        item.Trim.TrimmedLength = 200'000'000;
        item.EstimatedSize = 3.05;
        return item;
    }

    QPoint cellCentre(int row, int column) const
    {
        // Viewport coordinates, which is what the mouse clicks on the view's viewport take.
        return view.visualRect(model.index(row, column)).center();
    }
};

QColor pixelAt(const QImage& image, QPointF logical)
{
    // Logical points are scaled to device pixels: with a ratio of 2 the point (10.5, 3.5) reads
    // the pixel at (21, 7).
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor((logical * ratio).toPoint());
}

bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    // Each of red, green and blue must lie within the tolerance; alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel of a logical rectangle has about this colour: text shows at least a few.
bool hasColour(const QImage& image, const QRect& logical, const QColor& colour)
{
    const qreal ratio = image.devicePixelRatio();
    // The logical rectangle is scaled to device pixels in the same way, with each edge rounded.
    const QRect area(QPoint(qRound(logical.left() * ratio), qRound(logical.top() * ratio)),
                     QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, 40))
                return true;
    return false;
}

} // namespace

class MediaListViewTest : public QObject {
    Q_OBJECT
private slots:
    void headerCheckBoxUnchecksAll();
    void clickingAnItemsBoxTogglesIt();
    void renameInPlaceCommitsTheTextAsTyped();
    void deleteKeyAsksForRemove();
    void structuralChangesKeepTheSelection();
    void refreshingAThousandRowsIsOneChange();
    void drawsProgressStatesAndStaysTheSameWhenDisabled();
    void keysMoveByRowAndReadOnlyChangesNothing();
};

// Home, End and the page keys move between rows, Tab leaves the list, and a read-only list (a run
// goes on) still moves its selection but changes no box, title or item.
void MediaListViewTest::keysMoveByRowAndReadOnlyChangesNothing()
{
    // Forty rows give the page keys room to move more than one row.
    Grid grid(40);
    grid.view.selectItem(5);
    QTest::keyClick(&grid.view, Qt::Key_End);
    QCOMPARE(grid.view.currentItem(), 39);
    QTest::keyClick(&grid.view, Qt::Key_Home);
    QCOMPARE(grid.view.currentItem(), 0);
    QTest::keyClick(&grid.view, Qt::Key_PageDown);
    // How far a page moves depends on the view's height, so only moving past row 1 is checked.
    QVERIFY(grid.view.currentItem() > 1);
    // Tab key navigation is off, so Tab leaves the list instead of stepping between cells.
    QVERIFY(!grid.view.tabKeyNavigation());

    grid.view.setReadOnly(true);
    // Read-only is not disabled: the view stays enabled and keeps taking keys for the selection.
    QVERIFY(grid.view.isEnabled());
    QSignalSpy checks(&grid.view, &MediaListView::checksChanged);
    QSignalSpy removes(&grid.view, &MediaListView::removeRequested);
    QTest::keyClick(&grid.view, Qt::Key_End);
    QCOMPARE(grid.view.currentItem(), 39);
    QTest::keyClick(&grid.view, Qt::Key_Space);
    QTest::keyClick(&grid.view, Qt::Key_Delete);
    QHeaderView* header = grid.view.horizontalHeader();
    // The same point as the header box test uses, 14 px into the first section.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 14, header->height() / 2));
    QVERIFY(!grid.view.beginRename());
    QCOMPARE(checks.count(), 0);
    QCOMPARE(removes.count(), 0);
    // The list is still fully checked, so neither Space nor the header click reached the items.
    QVERIFY(grid.list.allChecked());
    grid.view.setReadOnly(false);
    // Editable again, the same Space key toggles the current item and emits one checksChanged.
    QTest::keyClick(&grid.view, Qt::Key_Space);
    QCOMPARE(checks.count(), 1);
}

void MediaListViewTest::headerCheckBoxUnchecksAll()
{
    Grid grid(3);
    QSignalSpy checks(&grid.view, &MediaListView::checksChanged);
    QHeaderView* header = grid.view.horizontalHeader();
    // The header box sits 14 px into the first section, halfway down the header.
    const QPoint box(header->sectionViewportPosition(0) + 14, header->height() / 2);

    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(checks.count(), 1);
    QVERIFY(!grid.list.allChecked());
    QVERIFY(!anyChecked(grid.list));

    // The second click checks every item again, since none were checked.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(checks.count(), 2);
    QVERIFY(grid.list.allChecked());
    for (const MediaFile& item : grid.list.MediaList)
        QVERIFY(item.Checked);

    // A press on a caption is no check box click.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 50, header->height() / 2));
    QCOMPARE(checks.count(), 2);
    QVERIFY(grid.list.allChecked());
}

void MediaListViewTest::clickingAnItemsBoxTogglesIt()
{
    Grid grid(3);
    QSignalSpy checks(&grid.view, &MediaListView::checksChanged);
    QSignalSpy current(&grid.view, &MediaListView::currentItemChanged);

    // The centre of row 1's check box cell, in the viewport where the rows are drawn.
    QTest::mouseClick(grid.view.viewport(), Qt::LeftButton, {},
                      grid.cellCentre(1, MediaListModel::CheckColumn));
    QCOMPARE(checks.count(), 1);
    QVERIFY(!grid.list.MediaList[1].Checked);
    QVERIFY(!grid.list.allChecked());
    // The click also selects the row.
    QCOMPARE(grid.view.currentItem(), 1);
    // The signal's first argument is the newly current row.
    QVERIFY(!current.isEmpty());
    QCOMPARE(current.last().at(0).toInt(), 1);

    // A click on the title selects without touching the check boxes.
    QTest::mouseClick(grid.view.viewport(), Qt::LeftButton, {},
                      grid.cellCentre(2, MediaListModel::TitleColumn));
    QCOMPARE(checks.count(), 1);
    QVERIFY(grid.list.MediaList[2].Checked);
    QCOMPARE(grid.view.currentItem(), 2);

    QTest::mouseClick(grid.view.viewport(), Qt::LeftButton, {},
                      grid.cellCentre(1, MediaListModel::CheckColumn));
    QCOMPARE(checks.count(), 2);
    QVERIFY(grid.list.allChecked());
}

void MediaListViewTest::renameInPlaceCommitsTheTextAsTyped()
{
    Grid grid(2);
    QVERIFY(!grid.view.beginRename()); // nothing selected yet
    // The window must be active for the editor to take the focus that the typing below needs.
    QVERIFY(QTest::qWaitForWindowActive(&grid.view));
    QSignalSpy finished(&grid.view, &MediaListView::renameFinished);

    grid.view.selectItem(1);
    QVERIFY(grid.view.beginRename());
    auto* editor = grid.view.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    // The editor covers the title cell of the row being renamed.
    QCOMPARE(editor->geometry(), grid.view.visualRect(grid.model.index(1, MediaListModel::TitleColumn)));
    QCOMPARE(editor->text(), QStringLiteral("track 2"));
    QTRY_VERIFY(editor->hasFocus());
    // The final title is exactly the typed text, so the starting "track 2" is replaced by the
    // typing, not extended.
    QTest::keyClicks(editor, QStringLiteral("Live: take 2?"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.last().at(0).toInt(), 1);
    QCOMPARE(grid.list.MediaList[1].DestinationTitle, QStringLiteral("Live: take 2?"));

    // Emptied and left by moving the focus away: the title is empty, as typed.
    QVERIFY(grid.view.beginRename());
    editor = grid.view.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    // Ctrl+A selects the whole title and Backspace deletes it, leaving the editor empty.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace);
    // Moving the focus to another window ends the rename and commits the text, like Return does.
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    QTRY_COMPARE(finished.count(), 2);
    QVERIFY(grid.list.MediaList[1].DestinationTitle.isEmpty());
    // Only the renamed row changes; row 0 keeps its title.
    QCOMPARE(grid.list.MediaList[0].DestinationTitle, QStringLiteral("track 1"));
}

void MediaListViewTest::deleteKeyAsksForRemove()
{
    Grid grid(2);
    grid.view.selectItem(0);
    QSignalSpy remove(&grid.view, &MediaListView::removeRequested);
    QTest::keyClick(&grid.view, Qt::Key_Delete);
    QCOMPARE(remove.count(), 1);
    // The window removes; the key alone changes nothing.
    QCOMPARE(grid.list.count(), 2);
}

void MediaListViewTest::structuralChangesKeepTheSelection()
{
    Grid grid(10);
    // Counts resets to show the changes below are reported as row changes, without a model reset.
    QSignalSpy resets(&grid.model, &QAbstractItemModel::modelReset);
    grid.view.selectItem(5);

    // Removing an item above the selected one keeps the same item selected.
    const RemoveResult removed = grid.model.removeSelected(2);
    QCOMPARE(removed.outcome, RemoveResult::Removed);
    QCOMPARE(grid.model.rowCount(), 9);
    QCOMPARE(grid.view.currentItem(), 4);
    QCOMPARE(grid.list.MediaList[4].DestinationTitle, QStringLiteral("track 6"));

    // The selection follows the item moved.
    QCOMPARE(grid.model.moveUp(4), 3);
    QCOMPARE(grid.view.currentItem(), 3);
    QCOMPARE(grid.model.moveDown(3), 4);
    QCOMPARE(grid.view.currentItem(), 4);
    QCOMPARE(grid.list.MediaList[4].DestinationTitle, QStringLiteral("track 6"));

    // Loading appends rows.
    QSignalSpy inserted(&grid.model, &QAbstractItemModel::rowsInserted);
    grid.add(QStringLiteral("/music/new.mp3"));
    grid.add(QStringLiteral("/music/newer.mp3"));
    // The items were appended to the list directly, so the model is told the first and last new
    // rows, 9 to 10 inclusive, in one insertion.
    grid.model.itemsAppended(9, 10);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(grid.model.rowCount(), 11);
    QCOMPARE(grid.view.currentItem(), 4);
    QCOMPARE(resets.count(), 0);

    // Clearing leaves no rows and no current item.
    grid.model.clearAll();
    QCOMPARE(grid.model.rowCount(), 0);
    QCOMPARE(grid.view.currentItem(), -1);
}

void MediaListViewTest::refreshingAThousandRowsIsOneChange()
{
    Grid grid(1000);
    QSignalSpy changes(&grid.model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&grid.model, &QAbstractItemModel::modelReset);
    grid.view.selectItem(500);
    for (int i = 0; i < 1000; ++i)
        grid.list.MediaList[static_cast<size_t>(i)].Progress = ItemStatus::converting(12.5f);
    // One dataChanged covering the status column from row 0 to row 999, rather than one per row.
    grid.model.refreshStatuses();
    QCOMPARE(changes.count(), 1);
    const QModelIndex topLeft = changes.at(0).at(0).value<QModelIndex>();
    const QModelIndex bottomRight = changes.at(0).at(1).value<QModelIndex>();
    QCOMPARE(topLeft, grid.model.index(0, MediaListModel::StatusColumn));
    QCOMPARE(bottomRight, grid.model.index(999, MediaListModel::StatusColumn));

    // Pausing sends one more change and shows "Paused" for the converting rows, still without a
    // reset or a lost selection.
    grid.model.setPaused(true);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(grid.model.index(999, MediaListModel::StatusColumn).data().toString(), QStringLiteral("Paused"));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(grid.view.currentItem(), 500);
}

void MediaListViewTest::drawsProgressStatesAndStaysTheSameWhenDisabled()
{
    // No rows at first; the rows below are added and then announced in one step.
    Grid grid(0);
    struct Row {
        const char* source;
        ItemStatus status;
        int format;
        bool checked;
    };
    const Row rows[] = {
        {"/music/Morning Raga (live at the old hall, second night, encore).flac",
         ItemStatus::converting(45.0f), 0, true},
        {"/music/Blue in Green.mp3", ItemStatus::converted(), 1, false},
        {"/music/Broken.wav", ItemStatus::failed(), 0, true},
        {"/music/Night Train.ogg", ItemStatus::converting(62.5f), 0, true},
        {"/music/Quiet.m4a", ItemStatus::awaiting(), 0, true},
        {"/music/Later.mp3", ItemStatus::ready(), 1, true},
    };
    for (const Row& row : rows) {
        MediaFile& item = grid.add(QString::fromUtf8(row.source));
        item.Progress = row.status;
        item.OutputFormat = grid.catalogue.idAt(0, row.format);
        item.Checked = row.checked;
    }
    // Rows 0 to 5 inclusive, the six entries of the table.
    grid.model.itemsAppended(0, 5);
    // Row 4 is selected so its tint can be checked in its length cell.
    grid.view.selectItem(4);

    // While paused, items under way or done show "Paused"; the others keep their status.
    grid.model.setPaused(true);
    // The converting row 3 and the converted row 1 show "Paused"; the awaiting row 4 keeps its own
    // text.
    QCOMPARE(grid.model.statusText(3), QStringLiteral("Paused"));
    QCOMPARE(grid.model.statusText(1), QStringLiteral("Paused"));
    QCOMPARE(grid.model.statusText(4), QStringLiteral("Awaiting..."));
    grid.model.setPaused(false);
    grid.list.MediaList[1].Progress = ItemStatus::converted();
    // After pausing ends the converting row shows its percentage with two decimals and the
    // converted row "100%".
    QCOMPARE(grid.model.statusText(3), QStringLiteral("62.50%"));
    QCOMPARE(grid.model.statusText(1), QStringLiteral("100%"));

    const SkinColours& colours = grid.skin.colours();
    auto statusRect = [&](int row) {
        return grid.view.visualRect(grid.model.index(row, MediaListModel::StatusColumn));
    };
    auto check = [&](const QImage& image, bool paused) {
        // The grab covers the whole view, header included, so viewport rectangles are shifted by
        // the viewport's offset in the view.
        const QPoint origin = grid.view.viewport()->mapTo(&grid.view, QPoint(0, 0));
        auto at = [&](int row, qreal fraction) {
            const QRect cell = statusRect(row).translated(origin);
            // Above the percentage's digits, inside the bar's rounded ends.
            return QPointF(cell.left() + 2 + (cell.width() - 4) * fraction, cell.top() + 3.5);
        };
        // 45 %: fill near the bar's start, track near its end.
        const QColor fill = paused ? colours.secondaryText : colours.accent;
        QVERIFY(near(pixelAt(image, at(0, 0.1)), fill));
        // The track colour is checked with a tight tolerance of 8 near the bar's end, past the 45
        // % fill.
        QVERIFY(near(pixelAt(image, at(0, 0.9)), colours.gridLine, 8));
        QVERIFY(near(pixelAt(image, at(3, 0.1)), fill));
        // The success colour is only looked for when not paused, since row 1 then shows "Paused".
        if (!paused)
            QVERIFY(hasColour(image, statusRect(1).translated(origin), colours.success));
        QVERIFY(hasColour(image, statusRect(2).translated(origin), colours.failure));
        // The selected row is tinted, the others are white.
        const QRect length =
            grid.view.visualRect(grid.model.index(4, MediaListModel::LengthColumn)).translated(origin);
        // A point inside row 4's length cell must carry the selection colour within 2 per channel.
        QVERIFY(near(pixelAt(image, QPointF(length.left() + 3.5, length.top() + 3.5)),
                     MediaListDelegate::selectionColour(colours), 2));
    };

    // An optional directory for saving the images; when the variable is empty nothing is saved.
    const QString shots = qEnvironmentVariable("WAVELORN_GRID_SHOTS");
    grid.model.setPaused(true);
    QImage paused = grid.view.grab().toImage();
    check(paused, true);
    // A failed check stops the test here so later images are not checked on top of it.
    if (QTest::currentTestFailed())
        return;
    grid.model.setPaused(false);

    const QImage normal = grid.view.grab().toImage();
    check(normal, false);
    if (QTest::currentTestFailed())
        return;
    // A pixmap at twice the view's size with a ratio of 2 renders at double density; the check
    // helpers scale their logical points by that ratio.
    QPixmap sharp(grid.view.size() * 2);
    sharp.setDevicePixelRatio(2);
    grid.view.render(&sharp);
    check(sharp.toImage(), false);
    if (QTest::currentTestFailed())
        return;

    // During a conversion the view is disabled and keeps every cell as it was.
    grid.view.setEnabled(false);
    const QImage disabled = grid.view.grab().toImage();
    // The disabled view must match the enabled one pixel for pixel.
    QCOMPARE(disabled, normal);

    // Images are saved only after every check has passed.
    if (!shots.isEmpty()) {
        normal.save(shots + QStringLiteral("/grid-1x.png"));
        paused.save(shots + QStringLiteral("/grid-paused.png"));
        sharp.save(shots + QStringLiteral("/grid-2x.png"));
    }
}

// QTEST_MAIN builds the application and runs each private slot as a test function.
QTEST_MAIN(MediaListViewTest)
#include "media_list_view_test.moc"
