// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's smaller dialogs driven from its commands: preferences, the tag window, the
// properties window, About and the sharing links.

#include "app/main_form.h"
#include "app/prefer_form.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "conversion/run_control.h"
#include "core/program.h"
#include "editing/file_info_form.h"
#include "editing/tag_edit_form.h"
#include "media/media_list_view.h"
#include "support/about_form.h"
#include "support/error_reporter.h"
#include "tags/tags.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace wavelorn;

namespace {

// qobject_cast gives null when the modal window is some other type, so each watch callback acts
// only on the window it expects and leaves others alone.
template <typename T> T* modalAs(QWidget* modal)
{
    return qobject_cast<T*>(modal);
}

} // namespace

// Each private slot is one test run by QTest::qExec from main. m_home is a temporary home that
// holds both the settings file and the generated media, so no test touches the user's real
// configuration.
class DialogsWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Every form from makeForm gets this opener, so link commands add to its opened list instead
    // of launching anything; tests clear the list before counting entries.
    testing::RecordingOpener m_opener;

    // Derives the folder environment from the temporary home, which makes configFile a path inside
    // m_home.
    FolderEnvironment environment() const { return testing::homeEnvironment(m_home.path()); }

    QString configFile() const { return AppFolders::fromEnvironment(environment()).configFile; }

    // The power-off hook is replaced by one that just returns an empty Status. The form is shown
    // so dialogs opened from it have a visible parent.
    std::unique_ptr<MainForm> makeForm()
    {
        auto form = testing::makeMainForm(m_home.path());
        form->setUrlOpener(&m_opener);
        form->setPowerOff([] { return Status{}; });
        form->show();
        return form;
    }

    // Adds `files` through the loading window and waits until they are items.
    static bool load(MainForm& form, const QStringList& files)
    {
        // Adding goes through the loading window and does not finish inside addFiles, so this
        // polls until the item count has grown by exactly files.size(). It gives up after 20 s,
        // and qWaitFor then returns false.
        const int before = form.program().media.count();
        form.addFiles(files);
        return QTest::qWaitFor([&] { return form.program().media.count() == before + files.size(); }, 20000);
    }

    QString fixture(const std::vector<std::string>& args, const QString& name)
    {
        // The source goes under m_home/sources; the folder is created first because it does not
        // exist on the first call.
        const std::filesystem::path out = m_home.filePath(QStringLiteral("sources/") + name).toStdString();
        std::filesystem::create_directories(out.parent_path());
        testmedia::makeWithFfmpeg(args, out);
        return QString::fromStdString(out.string());
    }

    QString sound(const QString& name)
    {
        // One second of a 440 Hz tone, stereo, at 48 kHz.
        return fixture({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000", "-ac", "2"},
                       name);
    }

private slots:
    // The core list holds 1 to the processor count; a stored number beyond it selects nothing and
    // survives OK; "Define core number:" with 2 gives 2.
    void preferencesCoreList()
    {
        // shownIndex is the core list's expected current index, with -1 meaning nothing is
        // selected; resultUseAll and resultNumber are what values() must give back after OK.
        struct Case {
            int cpus;
            bool useAll;
            int stored;
            int shownIndex;
            int pick; // -1: leave the list alone
            bool resultUseAll;
            int resultNumber;
        };
        // The list index is the core number minus one: a stored 3 shows index 2, and picking index
        // 1 gives 2. A stored 6 with 4 processors has no entry, so nothing is selected, yet OK
        // still returns 6. With one processor the list has a single entry.
        const Case cases[] = {
            {4, true, 1, 0, -1, true, 1},
            {4, false, 3, 2, 1, false, 2},
            {4, false, 6, -1, -1, false, 6},
            {1, true, 1, 0, -1, true, 1},
        };
        for (const Case& c : cases) {
            Preferences current;
            current.UseAllCPUs = c.useAll;
            current.CustomCPUNumber = c.stored;
            PreferForm form(current, c.cpus, {QStringLiteral("English")});
            QCOMPARE(form.cmbCoreNumber()->count(), c.cpus);
            // The last entry's text equals the processor count, so the list runs from 1 up to
            // cpus.
            QCOMPARE(form.cmbCoreNumber()->itemText(c.cpus - 1), QString::number(c.cpus));
            QCOMPARE(form.cmbCoreNumber()->currentIndex(), c.shownIndex);
            // The list can only be used while "use all" is off; clicking the define-cores button
            // enables it.
            QCOMPARE(form.cmbCoreNumber()->isEnabled(), !c.useAll);
            if (c.pick >= 0) {
                form.radDefineCores()->click();
                QVERIFY(form.cmbCoreNumber()->isEnabled());
                form.cmbCoreNumber()->setCurrentIndex(c.pick);
            }
            form.OKButton()->click();
            QCOMPARE(form.result(), int(QDialog::Accepted));
            QCOMPARE(form.values().UseAllCPUs, c.resultUseAll);
            QCOMPARE(form.values().CustomCPUNumber, c.resultNumber);
        }
    }

    // Only the user's choice of a language brings the restart message; the window's own selection
    // does not, and without a language table OK keeps the language.
    void preferencesRestartMessage()
    {
        Preferences current;
        // language is an index into the table of names given to the form, so 1 here is the second
        // name.
        current.language = 1;
        {
            // A message would open inside the constructor or the click, which return only once the
            // watch has closed it.
            ModalWatch none([](QWidget*) {}, 300);
            PreferForm form(current, 2, {QStringLiteral("English"), QStringLiteral("Español")});
            QCOMPARE(form.cmbLanguage()->currentIndex(), 1);
            form.OKButton()->click();
            // The constructor selected index 1 itself, and that selection opened no message.
            QVERIFY(!none.answered());
            QCOMPARE(form.values().language, 1);
        }
        {
            // With an empty table the combo has no entries, yet OK keeps the stored 1 instead of
            // taking the combo's index.
            PreferForm form(current, 2, {});
            QCOMPARE(form.cmbLanguage()->count(), 0);
            form.OKButton()->click();
            QCOMPARE(form.values().language, 1);
        }
        PreferForm form(current, 2,
                        {QStringLiteral("English"), QStringLiteral("Español"), QStringLiteral("Français")});
        QString shown;
        // This watch copies the message text and closes the box with its Ok button.
        ModalWatch watch([&](QWidget* modal) {
            if (auto* box = modalAs<QMessageBox>(modal)) {
                shown = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        // Setting the index after construction counts as the user's choice, so the restart message
        // opens during this call.
        form.cmbLanguage()->setCurrentIndex(2);
        QVERIFY(watch.answered());
        QCOMPARE(shown, QStringLiteral("Please restart program to take effect."));
        form.OKButton()->click();
        QCOMPARE(form.values().language, 2);
    }

    // The output files' settings come back from OK; a pattern that cannot be used is refused with a
    // message naming the fault, and the window stays open until it is mended.
    void preferencesOutputFiles()
    {
        Preferences current;
        current.OutputNamePattern = QStringLiteral("{title}");
        PreferForm form(current, 2, {});
        QCOMPARE(form.edNamePattern()->text(), QStringLiteral("{title}"));
        QVERIFY(!form.chkKeepFolders()->isChecked() && !form.chkSkipExisting()->isChecked() &&
                !form.chkKeepDates()->isChecked());
        form.chkKeepFolders()->setChecked(true);
        form.chkSkipExisting()->setChecked(true);
        // The cue-splitting box starts checked for a default Preferences, unlike the three boxes
        // checked above.
        QVERIFY(form.chkSplitCueImages()->isChecked());
        form.chkSplitCueImages()->setChecked(false);
        form.chkKeepDates()->setChecked(true);
        // {artist} is accepted and {composer} is refused, so the message must name {composer}.
        form.edNamePattern()->setText(QStringLiteral("{artist}/{composer}"));
        QString shown;
        {
            ModalWatch watch([&](QWidget* modal) {
                if (auto* box = modalAs<QMessageBox>(modal)) {
                    shown = box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            });
            form.OKButton()->click();
            QVERIFY(watch.answered());
        }
        QVERIFY2(shown.contains(QStringLiteral("{composer}")), qPrintable(shown));
        // The refused OK leaves the dialog without the Accepted result, so the same form can be
        // corrected and OK clicked again.
        QVERIFY(form.result() != QDialog::Accepted);
        // The surrounding spaces are trimmed from the stored pattern, and the {track:02} width
        // form is accepted.
        form.edNamePattern()->setText(QStringLiteral(" {albumartist}/{album}/{track:02} - {title} "));
        form.OKButton()->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(form.values().KeepFolderStructure && form.values().SkipExistingOutputs &&
                form.values().KeepFileDates);
        QVERIFY(!form.values().SplitCueImages);
        QCOMPARE(form.values().OutputNamePattern,
                 QStringLiteral("{albumartist}/{album}/{track:02} - {title}"));
    }

    // The loudness choices come in as stored and go out as chosen; the target is only editable while
    // normalisation is on.
    void preferencesLoudness()
    {
        Preferences current;
        // Track mode shows as combo index 1, so index 2 chosen below becomes Album. With
        // normalisation off, the target box starts disabled and shows -16.0 as the whole number
        // -16.
        current.loudness = {ReplayGainMode::Track, false, -16.0};
        PreferForm form(current, 2, {});
        QCOMPARE(form.cmbReplayGain()->currentIndex(), 1);
        QCOMPARE(form.spnNormalizeTarget()->value(), -16);
        QVERIFY(!form.spnNormalizeTarget()->isEnabled());
        form.chkNormalize()->click();
        QVERIFY(form.spnNormalizeTarget()->isEnabled());
        form.spnNormalizeTarget()->setValue(-23);
        form.cmbReplayGain()->setCurrentIndex(2);
        form.OKButton()->click();
        // The whole LoudnessOptions value is compared at once: mode, normalise flag and target.
        QVERIFY(form.values().loudness == (LoudnessOptions{ReplayGainMode::Album, true, -23.0}));
    }

    // The Library page shows the stored choices and gives back what was chosen, the mirror's included;
    // the pattern list is edited as text, and the dependent controls follow their check boxes.
    void preferencesLibrary()
    {
        Preferences current;
        // The cover size of 0 shows as the box's special text, "Keep their size". Copy and
        // PerFolder are each at combo index 1; index 2 in those combos gives Skip and Run below.
        current.library = {true,
                           {QStringLiteral("cover.*"), QStringLiteral("*.pdf")},
                           false,
                           0,
                           LossySourceMode::Copy,
                           PlaylistMode::PerFolder};
        PreferForm form(current, 2, {});
        QCOMPARE(form.pages()->tabText(2), QStringLiteral("Library"));
        QVERIFY(form.chkCopyExtras()->isChecked() && form.edExtrasPatterns()->isEnabled());
        // The stored patterns are shown joined with ", ".
        QCOMPARE(form.edExtrasPatterns()->text(), QStringLiteral("cover.*, *.pdf"));
        QCOMPARE(form.spnCoverSize()->text(), QStringLiteral("Keep their size"));
        QCOMPARE(form.cmbLossySources()->currentIndex(), 1);
        QCOMPARE(form.cmbPlaylists()->currentIndex(), 1);
        // With mirroring off, the trash choice is selected and the delete choice cannot be picked.
        QVERIFY(!form.chkMirror()->isChecked() && form.radMirrorTrash()->isChecked());
        QVERIFY(!form.radMirrorDelete()->isEnabled());

        form.chkCopyExtras()->click();
        QVERIFY(!form.edExtrasPatterns()->isEnabled());
        form.chkCopyExtras()->click();
        // Splitting on commas trims each entry and drops empty ones. "folder/x.jpg" does not come
        // back either, so an entry with a folder part is not kept.
        form.edExtrasPatterns()->setText(QStringLiteral(" *.LOG ,, folder/x.jpg, front.* "));
        form.chkWriteCover()->click();
        form.spnCoverSize()->setValue(8); // below what a picture needs: the smallest size instead
        form.cmbLossySources()->setCurrentIndex(2);
        form.cmbPlaylists()->setCurrentIndex(2);
        form.chkMirror()->click();
        QVERIFY(form.radMirrorDelete()->isEnabled());
        form.radMirrorDelete()->click();
        form.OKButton()->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        const Preferences chosen = form.values();
        QVERIFY(chosen.library == (LibraryOptions{true,
                                                  {QStringLiteral("*.LOG"), QStringLiteral("front.*")},
                                                  true,
                                                  kMinCoverSize,
                                                  LossySourceMode::Skip,
                                                  PlaylistMode::Run}));
        // The mirror choices live on Preferences itself, not inside LibraryOptions.
        QVERIFY(chosen.Mirror && chosen.MirrorDeletes);

        // An emptied pattern list comes back as the defaults, not as a list that copies nothing.
        PreferForm again(chosen, 2, {});
        // The kMinCoverSize chosen above also survives a second pass through the form unchanged.
        again.edExtrasPatterns()->clear();
        again.OKButton()->click();
        QCOMPARE(again.values().library.extrasPatterns, defaultExtrasPatterns());
        QCOMPARE(again.values().library.coverSize, kMinCoverSize);
    }

    // The browse buttons fill their field from the folder dialog; a cancelled dialog keeps it, and
    // Cancel in the main window changes nothing.
    void preferencesBrowseAndCancel()
    {
        Preferences current;
        current.OutputPath = QStringLiteral("/old/out");
        current.TempFilesFolder = QStringLiteral("/old/temp");
        PreferForm form(current, 2, {});
        QString answer = QStringLiteral("/new/out");
        QString askedWith;
        // The injected chooser stands in for the folder dialog. It receives the field's current
        // text, and its answer fills the field; an empty answer counts as a cancelled dialog.
        form.setFolderChooser([&](const QString& from) {
            askedWith = from;
            return answer;
        });
        form.findChild<QPushButton*>(QStringLiteral("btnBrowseOutput"))->click();
        QCOMPARE(askedWith, QStringLiteral("/old/out"));
        QCOMPARE(form.edOutputFolder()->text(), QStringLiteral("/new/out"));
        answer.clear();
        form.findChild<QPushButton*>(QStringLiteral("btnBrowseTemporary"))->click();
        // The chooser returned an empty string, so the temporary folder keeps its old value.
        QCOMPARE(form.edTemporaryFolder()->text(), QStringLiteral("/old/temp"));
        form.OKButton()->click();
        QCOMPARE(form.values().OutputPath, QStringLiteral("/new/out"));

        auto window = makeForm();
        const QString before = window->edDestinationFolder()->text();
        const Settings settingsBefore = window->program().settings;
        // Inside the main window, the watch changes two settings in the modal preferences window
        // and then presses Cancel.
        ModalWatch watch([](QWidget* modal) {
            if (auto* prefs = modalAs<PreferForm>(modal)) {
                prefs->edOutputFolder()->setText(QStringLiteral("/elsewhere"));
                prefs->radDefineCores()->click();
                prefs->CancelButton()->click();
            }
        });
        window->Preferences1Click();
        QVERIFY(watch.answered());
        // After Cancel, neither the destination folder nor the core setting has taken the edited
        // values.
        QCOMPARE(window->edDestinationFolder()->text(), before);
        QCOMPARE(window->program().settings.UseAllCPUs, settingsBefore.UseAllCPUs);
    }

    // Through the main window: the folder field follows, and everything reaches the settings file at
    // exit while the language in use stays until the next start.
    void preferencesReachTheWindowAndTheSettingsFile()
    {
        const QString output = m_home.filePath(QStringLiteral("chosen output"));
        const QString temp = m_home.filePath(QStringLiteral("chosen temp"));
        {
            // The form lives only inside this block: close and destruction write the settings
            // file, which is read once the block ends.
            auto form = makeForm();
            Program& p = form->program();
            const int languageInUse = p.translation.language();
            bool restartAsked = false;
            ModalWatch watch([&](QWidget* modal) {
                auto* prefs = modalAs<PreferForm>(modal);
                if (!prefs)
                    return;
                prefs->edOutputFolder()->setText(output);
                prefs->edTemporaryFolder()->setText(temp);
                prefs->radDefineCores()->click();
                // Index 0 of the core list is one core.
                prefs->cmbCoreNumber()->setCurrentIndex(0);
                prefs->chkOpenOutput()->setChecked(true);
                // This inner watch catches the restart message raised by the language change
                // below; accept() works on it because QMessageBox is a QDialog.
                ModalWatch restart([&](QWidget* box) {
                    restartAsked = modalAs<QMessageBox>(box) != nullptr;
                    modalAs<QDialog>(box)->accept();
                });
                // Switching between indexes 1 and 2 makes sure the new index differs from the
                // current one, so the change counts as the user's choice.
                prefs->cmbLanguage()->setCurrentIndex(prefs->cmbLanguage()->currentIndex() == 1 ? 2 : 1);
                prefs->OKButton()->click();
            });
            form->Preferences1Click();
            QVERIFY(watch.answered() && !watch.timedOut());
            QVERIFY(restartAsked);
            QCOMPARE(form->edDestinationFolder()->text(), output);
            QCOMPARE(p.folders.TempFilesFolder, temp);
            QVERIFY(!p.settings.UseAllCPUs);
            QCOMPARE(p.settings.CustomCPUNumber, 1);
            QVERIFY(form->findChild<QAction*>(QStringLiteral("OpenOutputFolder1"))->isChecked());
            // The chosen language is saved, but the translation in use stays the same until the
            // next start.
            QCOMPARE(p.translation.language(), languageInUse);
            QVERIFY(p.history.lines().last().endsWith(
                QStringLiteral("-> Tools -> Preferences is chosen in main menu.")));
            form->close();
        }
        // UseAllCPUs is read as 0 from the INI file. The language value is stored because the
        // choice above was 1 or 2, both above zero.
        QSettings stored(configFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("OutputPath")).toString(), output);
        QCOMPARE(stored.value(QStringLiteral("TempFilesFolder")).toString(), temp);
        QCOMPARE(stored.value(QStringLiteral("UseAllCPUs")).toInt(), 0);
        QVERIFY(stored.value(QStringLiteral("language")).toInt() > 0);
        // Removing the file lets later tests start from defaults.
        QFile::remove(configFile());
    }

    // Tags typed in the window land in the item and in the converted MP3 and FLAC files; a year that is
    // no number stays in the item but not in the file; Cancel changes nothing.
    void tagEditReachesConvertedMp3AndFlac()
    {
        auto form = makeForm();
        Program& p = form->program();
        QVERIFY(load(*form, {sound(QStringLiteral("one.wav")), sound(QStringLiteral("two.wav"))}));

        struct Case {
            const char* extension;
            TagTexts typed;
            QString yearInFile;
        };
        // "2013a" is no number, so the FLAC file gets a year of "0" while the item keeps the typed
        // text. Each typed text differs from the generated sources, so any tag left unchanged
        // would show up.
        const Case cases[] = {
            {".mp3", {"Título ñ", "Artist A", "Album A", "Jazz", "2013", "7"}, "2013"},
            {".flac", {"Title B", "Artiste é", "Album B", "Rock", "2013a", "12"}, "0"},
        };
        // The row number also indexes the cases and, after the run, the outputs hash.
        for (int row = 0; row < 2; ++row) {
            const Case& c = cases[row];
            form->listView()->selectItem(row);
            // Cancel first: the item keeps the tags it was loaded with.
            const TagTexts loaded = p.media.MediaList[size_t(row)].Tags;
            ModalWatch cancel([](QWidget* modal) {
                if (auto* tags = modalAs<TagEditForm>(modal)) {
                    tags->edTitle()->setText(QStringLiteral("not kept"));
                    tags->CancelButton()->click();
                }
            });
            form->EditTagsClick();
            QVERIFY(cancel.answered());
            QCOMPARE(p.media.MediaList[size_t(row)].Tags, loaded);

            bool noteShown = false;
            ModalWatch edit([&](QWidget* modal) {
                if (auto* tags = modalAs<TagEditForm>(modal)) {
                    tags->edTitle()->setText(c.typed.Title);
                    tags->edArtist()->setText(c.typed.Artist);
                    tags->edAlbum()->setText(c.typed.Album);
                    tags->edGenre()->setText(c.typed.Genre);
                    tags->edYear()->setText(c.typed.Year);
                    tags->edTrack()->setText(c.typed.Track);
                    noteShown = !tags->lblNumberNote()->isHidden();
                    tags->OKButton()->click();
                }
            });
            form->EditTagsClick();
            QVERIFY(edit.answered());
            // The window says when the year will not reach the file.
            QCOMPARE(noteShown, c.yearInFile != c.typed.Year);
            MediaFile& item = p.media.MediaList[size_t(row)];
            QCOMPARE(item.Tags, c.typed);

            bool found = false;
            // Searches every profile for the first audio format whose extension matches, ignoring
            // case. IsAudioFormat is text, so it is trimmed and compared with "1"; the format's Id
            // becomes the item's output format.
            for (int pi = 0; pi < p.catalogue.Profiles.size() && !found; ++pi) {
                const QList<Format>& formats = p.catalogue.Profiles[pi].Formats;
                for (int fi = 0; fi < formats.size() && !found; ++fi) {
                    if (formats[fi].IsAudioFormat.trimmed() == QLatin1String("1") &&
                        formats[fi].FormatExt.compare(QLatin1String(c.extension), Qt::CaseInsensitive) == 0) {
                        item.OutputFormat = formats[fi].Id;
                        found = true;
                    }
                }
            }
            QVERIFY2(found, c.extension);
            // Only checked items are converted, so both rows are checked before the run.
            item.Checked = true;
        }
        const QString outputFolder = m_home.filePath(QStringLiteral("tagged"));
        QVERIFY(QDir().mkpath(outputFolder));
        form->edDestinationFolder()->setText(outputFolder);
        form->StartButtonClick();
        // Conversion runs on its own, so the test waits up to 60 s for the run to come back to
        // Idle.
        QVERIFY(QTest::qWaitFor([&] { return form->runPhase() == RunPhase::Idle; }, 60000));
        // outputs is keyed by row, which is how each converted file is matched with its case.
        const QHash<int, QString> outputs = form->conversion().outputs();
        QCOMPARE(outputs.size(), 2);
        for (int row = 0; row < 2; ++row) {
            const Case& c = cases[row];
            QVERIFY(outputs[row].endsWith(QLatin1String(c.extension)));
            const auto read = readTags(outputs[row], CoverArt::Skip);
            QVERIFY2(read.has_value(), qPrintable(outputs[row]));
            TagTexts expected = c.typed;
            expected.Year = c.yearInFile;
            // readTags may carry more than the texts, so only its TagTexts part is compared, with
            // the year replaced by what the file can hold.
            QCOMPARE(static_cast<const TagTexts&>(*read), expected);
        }
    }

    // A 29.97 fps clip with a 48 kHz stereo track; a sound file leaves the video fields empty; a source
    // gone since loading is reported and opens no window.
    void propertiesOfA2997FpsFile()
    {
        auto form = makeForm();
        Program& p = form->program();
        // 30000/1001 is about 29.97 frames a second; the window shows it rounded to "30 fps".
        const QString clip = fixture({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001:duration=1",
                                      "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                      "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"},
                                     QStringLiteral("ntsc.mp4"));
        const QString wav = sound(QStringLiteral("tone.wav"));
        // Matroska states no bit rates; the second of two sound tracks is the one shown.
        const QString twoTracks =
            fixture({"-f",   "lavfi", "-i",   "testsrc=size=160x120:rate=25:duration=1",
                     "-f",   "lavfi", "-i",   "sine=frequency=440:duration=1:sample_rate=22050",
                     "-f",   "lavfi", "-i",   "sine=frequency=880:duration=1:sample_rate=48000",
                     "-map", "0",     "-map", "1",
                     "-map", "2",     "-ac",  "1",
                     "-c:v", "mpeg4", "-c:a", "aac"},
                    QStringLiteral("two tracks.mkv"));
        QVERIFY(load(*form, {clip, wav, twoTracks}));

        // Selects the row, opens the properties window and copies its eight fields: each pointer
        // to a member picks both the field widget and the slot in shown. If no window appeared, an
        // empty FileProperties comes back.
        auto properties = [&](int row) {
            FileProperties shown;
            form->listView()->selectItem(row);
            ModalWatch watch([&](QWidget* modal) {
                if (auto* info = modalAs<FileInfoForm>(modal)) {
                    for (auto which : {&FileProperties::fileName, &FileProperties::length,
                                       &FileProperties::resolution, &FileProperties::videoBitRate,
                                       &FileProperties::frameRate, &FileProperties::sampleRate,
                                       &FileProperties::channels, &FileProperties::audioBitRate})
                        shown.*which = info->field(which)->text();
                    shown.details = info->detailsBox()->toPlainText();
                    info->OKButton()->click();
                }
            });
            form->FileInformation1Click();
            return watch.answered() ? shown : FileProperties{};
        };

        const FileProperties video = properties(0);
        QCOMPARE(video.fileName, QStringLiteral("ntsc.mp4"));
        // The clip lasts about one second, so only the start of the length text is certain.
        QVERIFY2(video.length.startsWith(QStringLiteral("00:00:0")), qPrintable(video.length));
        QCOMPARE(video.resolution, QStringLiteral("320x240"));
        QCOMPARE(video.frameRate, QStringLiteral("30 fps"));
        QVERIFY(video.videoBitRate.endsWith(QStringLiteral(" Kb")));
        QCOMPARE(video.sampleRate, QStringLiteral("48000 Hz"));
        QCOMPARE(video.channels, QStringLiteral("2 channel"));
        QVERIFY(video.details.contains(QStringLiteral("mpeg4")));

        const FileProperties sound = properties(1);
        QCOMPARE(sound.fileName, QStringLiteral("tone.wav"));
        QVERIFY(sound.resolution.isEmpty() && sound.frameRate.isEmpty() && sound.videoBitRate.isEmpty());
        QCOMPARE(sound.channels, QStringLiteral("2 channel"));

        const FileProperties mkv = properties(2);
        QCOMPARE(mkv.sampleRate, QStringLiteral("48000 Hz"));
        QCOMPARE(mkv.channels, QStringLiteral("1 channel"));
        QCOMPARE(mkv.frameRate, QStringLiteral("25 fps"));
        // Where the container states no bit rate, the window shows "unknown"; the single channel
        // and the 48000 Hz rate come from the second of the two sound tracks.
        QCOMPARE(mkv.videoBitRate, QStringLiteral("unknown"));
        QCOMPARE(mkv.audioBitRate, QStringLiteral("unknown"));

        // With the source deleted, opening properties must raise an error window, not
        // FileInfoForm. The watch closes whatever appears and records which it was.
        QVERIFY(QFile::remove(wav));
        form->listView()->selectItem(1);
        bool windowShown = false;
        ModalWatch error([&](QWidget* modal) {
            windowShown = modalAs<FileInfoForm>(modal) != nullptr;
            modal->close();
        });
        form->FileInformation1Click();
        QVERIFY(error.answered());
        QVERIFY(!windowShown);
        // The load error is also written to the history.
        QVERIFY(p.history.lines().join(u'\n').contains(QStringLiteral("-> File load error: ")));
    }

    // The sharing links keep to the configured site and carry their values percent-encoded.
    void sharingLinksAreEncoded()
    {
        auto form = makeForm();
        WebAddresses& web = form->program().settings.web;
        // Each of the five commands opens one link, in the order called: like, tweet, help, home
        // page, support.
        m_opener.opened.clear();
        form->LikeButtonClick();
        form->TweetButtonClick();
        form->Help2Click();
        form->findChild<QAction*>(QStringLiteral("HomePage1"))->trigger();
        form->findChild<QAction*>(QStringLiteral("Support1"))->trigger();
        QCOMPARE(m_opener.opened.size(), 5);
        QCOMPARE(m_opener.opened[3], QUrl(QStringLiteral("https://wavelorn.org")));
        QCOMPARE(m_opener.opened[4], QUrl(QStringLiteral("https://wavelorn.org/support.htm")));
        // The sharer link carries the home page, with a trailing "/" added, as its fully
        // percent-encoded u parameter.
        QCOMPARE(m_opener.opened[0].toString(QUrl::FullyEncoded),
                 QStringLiteral("https://wavelorn.org/sharer.php?u=https%3A%2F%2Fwavelorn.org%2F"));
        QCOMPARE(
            m_opener.opened[1].toString(QUrl::FullyEncoded),
            QStringLiteral(
                "https://wavelorn.org/share?original_referer=https%3A%2F%2Fwavelorn.org%2F&text=Wavelorn"));
        // For help, only the host is checked.
        QCOMPARE(m_opener.opened[2].host(), QStringLiteral("wavelorn.org"));

        // A home page with a space, a query and a fragment is encoded whole into u, including the
        // added "/". The share address keeps its own query and gets u appended with "&", and no
        // fragment survives on the final URL.
        web.HomePageAddress = QStringLiteral("https://mirror.example/a b?x=1&y=#z");
        web.FacebookShareAddress = QStringLiteral("https://share.example/s?lang=en");
        m_opener.opened.clear();
        form->LikeButtonClick();
        QCOMPARE(m_opener.opened.size(), 1);
        const QUrl url = m_opener.opened[0];
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://share.example/"
                                "s?lang=en&u=https%3A%2F%2Fmirror.example%2Fa%20b%3Fx%3D1%26y%3D%23z%2F"));
        QVERIFY(url.fragment().isEmpty());
        // The form is destroyed before the settings file is removed, so the next test does not
        // find one.
        form.reset();
        QFile::remove(configFile());
    }

    // About: the version of the program, this year's copyright, the licence, and links that open the
    // home page with its "/" and a mail to support.
    void aboutWindow()
    {
        // Set before the form is made, so About shows this version.
        QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
        auto form = makeForm();
        QString version, copyright, license;
        ModalWatch watch([&](QWidget* modal) {
            if (auto* about = modalAs<AboutForm>(modal)) {
                version = about->lblversion()->text();
                copyright = about->lblCopyright()->text();
                license = about->lblLicense()->isVisible() ? about->lblLicense()->text() : QString();
                // Exactly one of the logo and the text title is visible.
                QVERIFY(about->LogoImage()->isVisible() != about->lblTitle()->isVisible());
                // Emitting linkActivated stands in for clicking the labels. Both links go through
                // m_opener, which gives the two entries checked below, the second being the mail
                // link.
                emit about->lblHomePage()->linkActivated(QStringLiteral("https://wavelorn.org/"));
                emit about->lblSupport()->linkActivated(QStringLiteral("mailto:support@wavelorn.org"));
                QVERIFY(
                    about->lblHomePage()->text().contains(QStringLiteral("href=\"https://wavelorn.org/\"")));
                QVERIFY(about->lblSupport()->text().contains(QStringLiteral("mailto:support@wavelorn.org")));
                about->OKButton()->click();
            }
        });
        m_opener.opened.clear();
        form->About1Click();
        QVERIFY(watch.answered());
        QCOMPARE(version, QStringLiteral("Version 9.8.7"));
        QVERIFY(copyright.contains(QString::number(QDate::currentDate().year())));
        QVERIFY2(license.contains(QStringLiteral("GNU General Public License, version 3 or later")),
                 qPrintable(license));
        QCOMPARE(m_opener.opened.size(), 2);
        QCOMPARE(m_opener.opened[1].scheme(), QStringLiteral("mailto"));

        // Built directly with empty addresses and a null pixmap: with no logo to show, the text
        // title appears instead.
        AboutForm noLogo(WebAddresses{}, QPixmap(), m_opener);
        QVERIFY(!noLogo.lblTitle()->isHidden());
        QCOMPARE(noLogo.lblTitle()->text(), QStringLiteral("Wavelorn"));
        QVERIFY(noLogo.LogoImage()->isHidden());
    }
};

int main(int argc, char** argv)
{
    // The offscreen platform lets windows open without a display, and the dummy audio driver means
    // no sound device is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    // One test object holds every slot, and qExec runs them in declaration order.
    DialogsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialogs_window_test.moc"
