// SPDX-License-Identifier: GPL-3.0-or-later
// The profile settings window as a user drives it: the picture size check of "OK", "Default" and
// "Cancel", a custom format saved and read back by the next run, and sizes estimated again after
// an edit.

#include "app/main_form.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "core/program.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"
#include "profiles/catalogue.h"
#include "profiles/param_grid.h"
#include "profiles/settings_form.h"
#include "support/error_reporter.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace wavelorn;

namespace {

// Builds a small video format whose lists hold "value$label" entries split by commas; each current
// value is the value part of the first entry, so the window opens on 320*240, MPEG-4, 800 kbps,
// 25, 8 kHz, AAC and 96 kbps.
Format videoFormat()
{
    Format f;
    f.IsAudioFormat = QStringLiteral("0");
    f.Title = QStringLiteral("Test MP4");
    f.Resolutions = QStringLiteral("320*240$320*240,640*480$640*480");
    f.Width = QStringLiteral("320");
    f.Height = QStringLiteral("240");
    f.VideoCodecs = QStringLiteral("mpeg4$MPEG-4");
    f.VideoCodecName = QStringLiteral("mpeg4");
    f.VideoBitRates = QStringLiteral("800000$800 kbps,1000000$1000 kbps");
    f.VideoBitRate = QStringLiteral("800000");
    f.FrameRates = QStringLiteral("25000$25");
    f.FrameRate = QStringLiteral("25000");
    f.SampleRates = QStringLiteral("8000$8 kHz,44100$44.1 kHz");
    f.SampleRate = QStringLiteral("8000");
    f.AudioCodecs = QStringLiteral("aac$AAC");
    f.AudioCodecName = QStringLiteral("aac");
    f.AudioBitRates = QStringLiteral("96000$96 kbps,128000$128 kbps");
    f.AudioBitRate = QStringLiteral("96000");
    f.Channels = QStringLiteral("1$Mono,2$Stereo");
    // A channel count the list does not offer: the window leaves that control empty and disabled.
    f.Channel = QStringLiteral("6");
    return f;
}

// Wraps one format in a one-profile catalogue and calls identifyFormats once it is in place. Each
// call builds a fresh, equal copy, which the tests use as the untouched reference to compare an
// edited format against.
Catalogue catalogueOf(const Format& format)
{
    Catalogue c;
    Profile p;
    p.Title = QStringLiteral("Video");
    p.ID = QStringLiteral("1");
    p.Formats.append(format);
    c.Profiles.append(p);
    c.identifyFormats();
    return c;
}

// Finds the message box the next modal window is, records its text and closes it with "OK".
ModalWatch* watchMessage(QString* text, QObject* parent)
{
    // The callback copies the message text through the captured pointer, so the caller's string
    // must outlive the watch. Any other modal window is closed so that a click which opened it can
    // return.
    auto* watch = new ModalWatch([text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            *text = box->text();
            box->accept();
        } else {
            modal->close();
        }
    });
    // Parenting the watch to the window under test deletes it with that window, so callers can
    // drop the returned pointer.
    watch->setParent(parent);
    return watch;
}

} // namespace

class SettingsFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    // Every test in this class uses the same home directory, so a form made later reads the
    // settings and custom formats that an earlier form saved there. The two read-back tests rely
    // on this.
    std::unique_ptr<MainForm> makeForm() { return testing::makeMainForm(m_home.path()); }

    // The combo box the settings window shows for one parameter.
    static QComboBox* box(SettingsForm* form, Parameter p) { return form->control(p); }
    static QPushButton* button(QWidget* form, const char* name)
    {
        return form->findChild<QPushButton*>(QString::fromLatin1(name));
    }

private slots:
    // A video format's picture size must be even and between 64*64 and 1920*1280; a refused size
    // keeps the window open and stores nothing.
    void pictureSizeCheck_data()
    {
        // Each row gives the text typed into the picture size box and whether "OK" should take it.
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("640*480") << QStringLiteral("640*480") << true;
        // Each refused row breaks one rule: 641 is odd, 2000 is over 1920, 32 is under 64, and
        // "640x480" has no '*' between width and height.
        QTest::newRow("641*480") << QStringLiteral("641*480") << false;
        QTest::newRow("2000*1000") << QStringLiteral("2000*1000") << false;
        QTest::newRow("32*480") << QStringLiteral("32*480") << false;
        QTest::newRow("no star") << QStringLiteral("640x480") << false;
    }
    // Types a size, also picks the second audio bit rate, and presses "OK". On acceptance both
    // edits must reach the format. On refusal the format must still equal a fresh copy, which
    // shows that a refused check stores no field at all.
    void pictureSizeCheck()
    {
        QFETCH(QString, size);
        QFETCH(bool, accepted);
        Catalogue catalogue = catalogueOf(videoFormat());
        StandardErrorSink errors;
        SettingsForm form(catalogue, errors);
        // Counts parametersStored emissions: exactly one for an accepted "OK", none for a refused
        // one.
        QSignalSpy stored(&form, &SettingsForm::parametersStored);
        form.fillProfileSettings();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The size box is enabled because IsAudioFormat is "0". The channels box is disabled
        // because "6" is not among its values.
        QVERIFY(box(&form, Parameter::PictureSize)->isEnabled());
        QVERIFY(!box(&form, Parameter::Channels)->isEnabled());
        box(&form, Parameter::PictureSize)->setEditText(size);
        // Index 1 is "128 kbps", whose stored value is 128000.
        box(&form, Parameter::AudioBitRate)->setCurrentIndex(1);

        // The watch is installed before the click because the warning box is modal and the click
        // would not return until it closes.
        QString warning;
        watchMessage(&warning, &form);
        button(&form, "OKButton")->click();

        const Format& f = catalogue.Profiles[0].Formats[0];
        if (accepted) {
            QVERIFY(warning.isEmpty());
            QCOMPARE(stored.count(), 1);
            QVERIFY(!form.isVisible());
            // Width and height are stored apart; joining them with '*' must give back exactly what
            // was typed.
            QCOMPARE(f.Width + u'*' + f.Height, size);
            QCOMPARE(f.AudioBitRate, QStringLiteral("128000"));
            QVERIFY(f.AreSettingsChanged);
            // The control that showed nothing left its field alone.
            QCOMPARE(f.Channel, QStringLiteral("6"));
        } else {
            QCOMPARE(warning, QStringLiteral("Please input valid resolution. Both width and height must be "
                                             "multiples of 2, and range from 64*64 to 1920*1280."));
            QCOMPARE(stored.count(), 0);
            QVERIFY(form.isVisible());
            QCOMPARE(f, catalogueOf(videoFormat()).Profiles[0].Formats[0]);
        }
    }

    // "Default" brings back the format's values; "Cancel" stores nothing and the next showing
    // starts from the format again.
    void defaultAndCancel()
    {
        // Shows that "Default" resets the controls while the window stays open, and "Cancel" both
        // discards the edit and resets the controls for the next showing.
        Catalogue catalogue = catalogueOf(videoFormat());
        StandardErrorSink errors;
        SettingsForm form(catalogue, errors);
        form.fillProfileSettings();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("edProfile"))->text(), QStringLiteral("Test MP4"));
        QCOMPARE(box(&form, Parameter::SampleRate)->currentText(), QStringLiteral("8 kHz"));

        box(&form, Parameter::SampleRate)->setCurrentIndex(1);
        // Index 1 is 44.1 kHz; "Default" must bring back the format's 8 kHz.
        button(&form, "DefaultButton")->click();
        QCOMPARE(box(&form, Parameter::SampleRate)->currentText(), QStringLiteral("8 kHz"));

        box(&form, Parameter::SampleRate)->setCurrentIndex(1);
        button(&form, "CancelButton")->click();
        QVERIFY(!form.isVisible());
        // Cancel leaves the catalogue's format equal to a fresh copy.
        QCOMPARE(catalogue.Profiles[0].Formats[0], catalogueOf(videoFormat()).Profiles[0].Formats[0]);
        QCOMPARE(box(&form, Parameter::SampleRate)->currentText(), QStringLiteral("8 kHz"));

        // 44.1 kHz stores its value, not its label.
        form.show();
        // Index 1 shows "44.1 kHz"; its stored value is 44100.
        box(&form, Parameter::SampleRate)->setCurrentIndex(1);
        button(&form, "OKButton")->click();
        QCOMPARE(catalogue.Profiles[0].Formats[0].SampleRate, QStringLiteral("44100"));
    }

    // The grid folds its sections (the video one only for video formats) and its in-place list
    // stores a choice into the format without marking it as changed by the settings window.
    void parameterGrid()
    {
        // The grid reads the parameters from settings filled with the catalogue's current format,
        // which is the only format here.
        Catalogue catalogue = catalogueOf(videoFormat());
        ProfileSettings settings;
        settings.fill(catalogue.currentFormat());
        ParamGrid grid(catalogue, settings);
        QSignalSpy stored(&grid, &ParamGrid::parameterStored);
        grid.resize(400, 300);
        grid.refresh();
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Fully unfolded there are 10 rows: video header, four video rows, audio header and four
        // audio rows. That puts the sample rate at row 6.
        QCOMPARE(grid.rowCount(), 10);
        QCOMPARE(grid.item(6, 1)->text(), QStringLiteral("Audio Sample Rate:"));
        QCOMPARE(grid.item(6, 2)->text(), QStringLiteral("8 kHz"));

        // A click in column 0 of a header row folds or unfolds its section.
        auto pressColumn0 = [&grid](int row) {
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                              grid.visualRect(grid.model()->index(row, 0)).center());
        };
        // Folding video leaves 6 rows (two headers and four audio rows), with the audio header at
        // row 1. Folding audio leaves the 2 headers. Unfolding video gives 6 again: video header,
        // four video rows, audio header.
        pressColumn0(0);
        QCOMPARE(grid.rowCount(), 6);
        QCOMPARE(grid.item(1, 1)->text(), QStringLiteral("Audio"));
        pressColumn0(1);
        QCOMPARE(grid.rowCount(), 2);
        pressColumn0(0);
        QCOMPARE(grid.rowCount(), 6);

        // A click in column 2 of row 2 (the video codec) opens the in-place list on that row's
        // choices.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          grid.visualRect(grid.model()->index(2, 2)).center());
        QComboBox* params = grid.params();
        QVERIFY(params->isVisible());
        QCOMPARE(params->currentText(), QStringLiteral("MPEG-4"));
        grid.closeParams();
        grid.openParams(3);
        QCOMPARE(params->currentText(), QStringLiteral("800 kbps"));
        params->setCurrentIndex(1);
        // setCurrentIndex alone does not emit QComboBox::activated, so the test emits it to act as
        // a user's pick.
        emit params->activated(1);
        QVERIFY(!params->isVisible());
        const Format& f = catalogue.Profiles[0].Formats[0];
        QCOMPARE(f.VideoBitRate, QStringLiteral("1000000"));
        // Unlike "OK" in the settings window, a pick in the grid does not set AreSettingsChanged.
        QVERIFY(!f.AreSettingsChanged);
        QCOMPARE(stored.count(), 2);

        // An audio format has no video rows and its video header does not fold.
        pressColumn0(5);
        // With video unfolded and audio folded, the audio header sits at row 5; unfolding it
        // restores all 10 rows.
        QCOMPARE(grid.rowCount(), 10);
        // Switching the same format to audio drops the four video rows: 10 becomes 6.
        catalogue.Profiles[0].Formats[0].IsAudioFormat = QStringLiteral("1");
        grid.refresh();
        QCOMPARE(grid.rowCount(), 6);
        pressColumn0(0);
        QCOMPARE(grid.rowCount(), 6);
    }

    // A changed audio bit rate is estimated again for the items, and the format is the one the
    // next run gets back.
    void bitRateChangeEstimatesSizesAgain()
    {
        // Goes through the main window: the settings window opens modally from
        // SettingsButtonClick, and the item's estimated size must follow the new bit rate.
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const std::filesystem::path dir = m_home.filePath(QStringLiteral("sources")).toStdString();
        std::filesystem::create_directories(dir);
        // A 2-second source keeps the trimmed length at one second or more, as checked below.
        const std::filesystem::path wav = testmedia::sineWav(dir, 2.0);
        form->addFiles({QString::fromStdString(wav.string())});
        QCOMPARE(form->program().media.count(), 1);

        Program& p = form->program();
        const MediaFile& item = p.media.MediaList[0];
        // The item converts to the current format, so an edit made in the settings window changes
        // the format this item uses.
        Format* format = p.catalogue.find(item.OutputFormat);
        QVERIFY(format);
        QCOMPARE(p.catalogue.currentFormat(), format);
        SettingsForm* settings = form->settingsForm();
        QVERIFY(settings);
        QComboBox* rates = box(settings, Parameter::AudioBitRate);
        QVERIFY(rates->count() > 1);
        // Picks whichever of the first two entries is not current: current 0 gives 1, anything
        // else gives 0.
        const int other = rates->currentIndex() == 0 ? 1 : 0;
        const QString chosen = settings->model().control(Parameter::AudioBitRate).values[other];
        QVERIFY(chosen != format->AudioBitRate);

        const double before = item.EstimatedSize;
        // SettingsButtonClick blocks while the modal settings window is open, so the change and
        // the "OK" click happen inside the watch.
        ModalWatch watch([rates, other](QWidget* modal) {
            if (auto* dialog = qobject_cast<SettingsForm*>(modal)) {
                rates->setCurrentIndex(other);
                dialog->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
            }
        });
        form->SettingsButtonClick();
        QVERIFY(watch.answered());
        QCOMPARE(format->AudioBitRate, chosen);
        const double seconds = double(item.Trim.TrimmedLength / 1000000);
        QVERIFY(seconds >= 1);
        // Video and audio bit rates are turned into kilobytes per second, multiplied by seconds,
        // then divided by 1024. For example, with no video rate, 128000 and 2 seconds:
        // 128000/1000/8 = 16, 16*2 = 32, 32/1024 = 0.03125.
        const double expected =
            ((format->VideoBitRate.isEmpty() ? 0.0 : format->VideoBitRate.toDouble() / 1000 / 8) +
             chosen.toDouble() / 1000 / 8) *
            seconds / 1024;
        QCOMPARE(item.EstimatedSize, expected);
        QVERIFY(item.EstimatedSize != before);
        // After an edit, the last-edited pair must name the same place as the stored current
        // format.
        const FormatPlace edited = p.catalogue.storedCurrent();
        QCOMPARE(p.settings.lasteditedprofileind, edited.profileIndex);
        QCOMPARE(p.settings.lasteditedformatind, edited.formatIndex);
        const int profile = edited.profileIndex;
        const int index = edited.formatIndex;
        // Destroying the first form before making the next one makes the new form read back what
        // was saved in the shared home.
        form->close();
        form.reset();

        auto next = makeForm();
        QCOMPARE(next->program().catalogue.format(profile, index)->AudioBitRate, chosen);
    }

    // "Save profile as..." makes a custom format holding the window's choices, makes it current,
    // points the selected item at it, and the next run reads it back as the current format.
    void savedCustomFormatIsReadBack()
    {
        // Unlike the test above, this one shows the settings window on its own and uses "Save
        // profile as...", which asks for a title in an input dialog.
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const std::filesystem::path dir = m_home.filePath(QStringLiteral("saved")).toStdString();
        std::filesystem::create_directories(dir);
        form->addFiles({QString::fromStdString(testmedia::sineWav(dir, 1.0).string())});
        // The new file is the selected item, so the saved format must be pointed at it.
        QCOMPARE(form->listView()->currentItem(), 0);

        Program& p = form->program();
        // Copied by value, so the comparison below still sees the values from before the save.
        const Format original = *p.catalogue.currentFormat();
        const FormatId originalId = p.catalogue.current();
        // The new custom format is expected to be appended, so it lands at this index.
        const int customCount = int(p.catalogue.Profiles[p.catalogue.CustomProfilesIndex].Formats.size());
        SettingsForm* settings = form->settingsForm();
        QComboBox* rates = box(settings, Parameter::AudioBitRate);
        const int other = rates->currentIndex() == 0 ? 1 : 0;
        const QString chosen = settings->model().control(Parameter::AudioBitRate).values[other];

        settings->show();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        rates->setCurrentIndex(other);
        QString asked;
        // Records the title the dialog proposes, then replaces it with "My sound".
        ModalWatch watch([&asked](QWidget* modal) {
            if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
                asked = dialog->textValue();
                dialog->setTextValue(QStringLiteral("My sound"));
                dialog->accept();
            }
        });
        button(settings, "SaveAsButton")->click();
        QVERIFY(watch.answered());
        QCOMPARE(asked, original.Title);
        QVERIFY(!settings->isVisible());

        const int custom = p.catalogue.CustomProfilesIndex;
        // The new format sits at the end of the custom profile, at the place counted before the
        // save.
        QVERIFY(p.catalogue.storedCurrent() == (FormatPlace{custom, customCount}));
        const Format& made = *p.catalogue.currentFormat();
        QCOMPARE(made.Title, QStringLiteral("My sound"));
        QCOMPARE(made.AudioBitRate, chosen);
        QCOMPARE(made.Category, QStringLiteral("-1"));
        // The format it was copied from keeps its own values.
        QCOMPARE(p.catalogue.find(originalId)->AudioBitRate, original.AudioBitRate);
        QVERIFY(p.media.MediaList[0].OutputFormat == p.catalogue.current());
        QCOMPARE(settings->findChild<QLineEdit*>(QStringLiteral("edProfile"))->text(),
                 QStringLiteral("My sound"));
        // The custom profiles file already exists before the form closes.
        QVERIFY(QFile::exists(Catalogue::customProfilesFilePath(p.folders.AppDataFolder)));
        form->close();
        form.reset();

        // A new form on the same home must find "My sound" as the current format, with the chosen
        // bit rate.
        auto next = makeForm();
        const Catalogue& read = next->program().catalogue;
        QVERIFY(read.storedCurrent() == (FormatPlace{custom, customCount}));
        QCOMPARE(read.currentFormat()->Title, QStringLiteral("My sound"));
        QCOMPARE(read.currentFormat()->AudioBitRate, chosen);
    }
};

// Q_OBJECT in a .cpp needs its moc output included here; QTEST_MAIN provides main() and the
// QApplication the widgets need.
QTEST_MAIN(SettingsFormTest)
#include "settings_form_test.moc"
