// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/prefer_form.h"

#include "conversion/library_extras.h"
#include "conversion/name_pattern.h"
#include "support/accessible_names.h"
#include "support/dialogs.h"
#include "support/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace wavelorn {

namespace {

// Wraps the translation lookup, so every caption in this window goes through Translate.
QString t(const char* text)
{
    return Translate(QString::fromUtf8(text));
}

} // namespace

// Each core count from 1 upward becomes one item, so a cpuCount of 4 gives "1" to "4". Zero or a
// negative count gives an empty list.
QStringList coreChoices(int cpuCount)
{
    QStringList choices;
    for (int i = 1; i <= cpuCount; ++i)
        choices.append(QString::number(i));
    return choices;
}

// Stored number n sits at list position n-1: 3 with 8 processors gives 2. 0, or 9 with 8
// processors, gives -1, which leaves the combo box with nothing selected.
int coreChoiceIndex(int customCPUNumber, int cpuCount)
{
    return customCPUNumber >= 1 && customCPUNumber <= cpuCount ? customCPUNumber - 1 : -1;
}

// m_values starts as a copy of current. The builders read their initial states from it, and only
// OKButtonClick writes back. Cancel therefore leaves values() equal to current.
PreferForm::PreferForm(const Preferences& current, int cpuCount, const QStringList& languageNames,
                       QWidget* parent)
    : QDialog(parent), m_values(current)
{
    setObjectName(QStringLiteral("PreferForm"));
    setWindowTitle(t("Preferences"));
    installNamedComboBoxes();

    // Page order matters: OKButtonClick switches to position 1 to show the name pattern, so the
    // Conversion page must stay second.
    m_pages = new QTabWidget(this);
    m_pages->addTab(buildGeneralPage(languageNames, cpuCount), t("General"));
    m_pages->addTab(buildConversionPage(), t("Conversion"));
    m_pages->addTab(buildLibraryPage(), t("Library"));
    m_pages->setAccessibleName(windowTitle());

    m_okButton = new QPushButton(t("OK"), this);
    m_okButton->setObjectName(QStringLiteral("OKButton"));
    // Makes Enter press OK, which runs the name-pattern check.
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(t("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(m_okButton, &QPushButton::clicked, this, &PreferForm::OKButtonClick);
    // Cancel rejects without touching m_values.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    layout->setContentsMargins(15, 15, 15, 15);
    // The dialog takes its layout's size and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* PreferForm::folderRow(QLineEdit* field, const char* buttonName, const QString& accessibleName)
{
    auto* row = new QWidget;
    field->setReadOnly(true);
    // The field is read-only, so a folder changes only through browse. Its width is about 40
    // letters so that long paths stay visible.
    field->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
    auto* button = new QPushButton(t("Browse..."), row);
    button->setObjectName(QString::fromLatin1(buttonName));
    // Both buttons read "Browse...": a screen reader tells them apart by what they choose.
    button->setAccessibleName(accessibleName);
    // The lambda captures the field, so one browse method serves both folder rows.
    connect(button, &QPushButton::clicked, this, [this, field] { browse(field); });
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(button);
    return row;
}

QWidget* PreferForm::buildGeneralPage(const QStringList& languageNames, int cpuCount)
{
    auto* page = new QWidget;
    auto* folders = new QGroupBox(t("Folders"), page);
    m_edOutputFolder = new QLineEdit(m_values.OutputPath);
    m_edOutputFolder->setObjectName(QStringLiteral("edOutputFolder"));
    m_edTemporaryFolder = new QLineEdit(m_values.TempFilesFolder);
    m_edTemporaryFolder->setObjectName(QStringLiteral("edTemporaryFolder"));
    auto* folderForm = new QFormLayout(folders);
    // The captions name the fields, not the rows around them, so that a screen reader reads them.
    auto* outputCaption = new QLabel(t("&Output:"));
    outputCaption->setBuddy(m_edOutputFolder);
    m_edOutputFolder->setAccessibleName(nameFromCaption(outputCaption->text()));
    folderForm->addRow(outputCaption,
                       folderRow(m_edOutputFolder, "btnBrowseOutput", t("Choose the output folder")));
    auto* tempCaption = new QLabel(t("&Temporary:"));
    tempCaption->setBuddy(m_edTemporaryFolder);
    m_edTemporaryFolder->setAccessibleName(nameFromCaption(tempCaption->text()));
    folderForm->addRow(
        tempCaption, folderRow(m_edTemporaryFolder, "btnBrowseTemporary", t("Choose the temporary folder")));

    auto* language = new QGroupBox(t("Language"), page);
    m_cmbLanguage = new QComboBox;
    m_cmbLanguage->setObjectName(QStringLiteral("cmbLanguage"));
    m_cmbLanguage->setAccessibleName(nameFromCaption(t("&Language:")));
    m_cmbLanguage->addItems(languageNames);
    // An index past the end of languageNames selects nothing, and OKButtonClick then keeps the
    // stored language.
    m_cmbLanguage->setCurrentIndex(m_values.language < languageNames.size() ? m_values.language : -1);
    // Connected only now: the window's own selection is no choice of the user's.
    connect(m_cmbLanguage, &QComboBox::currentIndexChanged, this, &PreferForm::cmbLanguageChange);
    auto* languageForm = new QFormLayout(language);
    languageForm->addRow(t("&Language:"), m_cmbLanguage);

    // How the program runs, beside where it writes; the Conversion page holds what the outputs become.
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(folders);
    layout->addWidget(language);
    layout->addWidget(buildProcessorsGroup(cpuCount));
    layout->addWidget(buildAfterGroup());
    layout->addStretch();
    return page;
}

QGroupBox* PreferForm::buildProcessorsGroup(int cpuCount)
{
    auto* processors = new QGroupBox(t("Processors:"));
    m_radAllCores = new QRadioButton(t("Convert using &all cores (maximum possible speed)"));
    m_radAllCores->setObjectName(QStringLiteral("radAllCores"));
    m_radDefineCores = new QRadioButton(t("D&efine core number:"));
    m_radDefineCores->setObjectName(QStringLiteral("radDefineCores"));
    m_cmbCoreNumber = new QComboBox;
    m_cmbCoreNumber->setAccessibleName(nameFromCaption(t("D&efine core number:")));
    m_cmbCoreNumber->setObjectName(QStringLiteral("cmbCoreNumber"));
    m_cmbCoreNumber->addItems(coreChoices(cpuCount));
    // Set before the radio buttons so that an unknown stored number shows no selection rather than
    // a wrong one.
    m_cmbCoreNumber->setCurrentIndex(coreChoiceIndex(m_values.CustomCPUNumber, cpuCount));
    (m_values.UseAllCPUs ? m_radAllCores : m_radDefineCores)->setChecked(true);
    // The combo box is enabled only while "Define core number" is checked. The connection below
    // keeps it that way.
    m_cmbCoreNumber->setEnabled(!m_values.UseAllCPUs);
    connect(m_radDefineCores, &QRadioButton::toggled, m_cmbCoreNumber, &QWidget::setEnabled);
    auto* defineRow = new QHBoxLayout;
    defineRow->addWidget(m_radDefineCores);
    defineRow->addWidget(m_cmbCoreNumber);
    defineRow->addStretch();
    auto* processorLayout = new QVBoxLayout(processors);
    processorLayout->addWidget(m_radAllCores);
    processorLayout->addLayout(defineRow);
    return processors;
}

QGroupBox* PreferForm::buildAfterGroup()
{
    auto* after = new QGroupBox(t("After Conversion"));
    m_chkShutdown = new QCheckBox(t("Shut&down Computer"));
    m_chkShutdown->setObjectName(QStringLiteral("chkShutdown"));
    m_chkShutdown->setChecked(m_values.ShutdownComputer);
    m_chkOpenOutput = new QCheckBox(t("Open Output &Folder"));
    m_chkOpenOutput->setObjectName(QStringLiteral("chkOpenOutput"));
    m_chkOpenOutput->setChecked(m_values.OpenOutputFolder);
    auto* afterLayout = new QVBoxLayout(after);
    afterLayout->addWidget(m_chkShutdown);
    afterLayout->addWidget(m_chkOpenOutput);
    return after;
}

QWidget* PreferForm::buildConversionPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(buildOutputGroup(page));
    layout->addWidget(buildLoudnessGroup());
    layout->addStretch();
    return page;
}

QGroupBox* PreferForm::buildOutputGroup(QWidget* page)
{
    auto* output = new QGroupBox(t("Output files"), page);
    m_chkKeepFolders = new QCheckBox(t("&Keep folder structure"));
    m_chkKeepFolders->setObjectName(QStringLiteral("chkKeepFolders"));
    m_chkKeepFolders->setChecked(m_values.KeepFolderStructure);
    m_edNamePattern = new QLineEdit(m_values.OutputNamePattern);
    m_edNamePattern->setObjectName(QStringLiteral("edNamePattern"));
    m_edNamePattern->setPlaceholderText(QStringLiteral("{artist}/{album}/{track:02} - {title}"));
    // The tooltip ends with the list of pattern fields in braces. For fields "artist" and "album"
    // it reads "{artist} {album} {track:02}".
    m_edNamePattern->setToolTip(
        t("Names from tags; \"/\" makes folders. Empty: the titles in the list.") + QLatin1Char('\n') +
        QLatin1Char('{') + namePatternFields().join(QStringLiteral("} {")) + QStringLiteral("} {track:02}"));
    m_chkSkipExisting =
        new QCheckBox(t("&Skip files whose output already exists and is newer than the source"));
    m_chkSkipExisting->setObjectName(QStringLiteral("chkSkipExisting"));
    m_chkSkipExisting->setChecked(m_values.SkipExistingOutputs);
    m_chkKeepDates = new QCheckBox(t("Keep file &dates"));
    m_chkKeepDates->setObjectName(QStringLiteral("chkKeepDates"));
    m_chkKeepDates->setChecked(m_values.KeepFileDates);
    m_chkSplitLongAudio = new QCheckBox(t("&Convert a long sound file on every processor core"));
    m_chkSplitLongAudio->setObjectName(QStringLiteral("chkSplitLongAudio"));
    m_chkSplitLongAudio->setToolTip(
        t("Used when it is the only file left to convert; the output is the same."));
    m_chkSplitLongAudio->setChecked(m_values.SplitLongAudio);
    m_chkSplitCueImages = new QCheckBox(t("S&plit album images by their cue sheets"));
    m_chkSplitCueImages->setObjectName(QStringLiteral("chkSplitCueImages"));
    m_chkSplitCueImages->setChecked(m_values.SplitCueImages);
    auto* patternRow = new QHBoxLayout;
    auto* patternCaption = new QLabel(t("&Name pattern:"));
    patternCaption->setBuddy(m_edNamePattern);
    patternRow->addWidget(patternCaption);
    patternRow->addWidget(m_edNamePattern, 1);
    auto* layout = new QVBoxLayout(output);
    layout->addWidget(m_chkKeepFolders);
    layout->addLayout(patternRow);
    layout->addWidget(m_chkSkipExisting);
    layout->addWidget(m_chkKeepDates);
    layout->addWidget(m_chkSplitLongAudio);
    layout->addWidget(m_chkSplitCueImages);
    return output;
}

QGroupBox* PreferForm::buildLoudnessGroup()
{
    auto* group = new QGroupBox(t("Loudness"));
    m_cmbReplayGain = new QComboBox;
    m_cmbReplayGain->setAccessibleName(nameFromCaption(t("&ReplayGain tags:")));
    m_cmbReplayGain->setObjectName(QStringLiteral("cmbReplayGain"));
    m_cmbReplayGain->addItems({t("Off"), t("Track gain"), t("Track and album gain")});
    // The enum's values are taken as list positions, so the item order here must match
    // ReplayGainMode.
    m_cmbReplayGain->setCurrentIndex(static_cast<int>(m_values.loudness.replayGain));
    m_chkNormalize = new QCheckBox(t("N&ormalise loudness to"));
    m_chkNormalize->setObjectName(QStringLiteral("chkNormalize"));
    m_chkNormalize->setChecked(m_values.loudness.normalize);
    m_spnNormalizeTarget = new QSpinBox;
    m_spnNormalizeTarget->setObjectName(QStringLiteral("spnNormalizeTarget"));
    // The range is set before the value so that setValue clamps a stored target to these bounds.
    m_spnNormalizeTarget->setRange(static_cast<int>(kMinNormalizeLufs), static_cast<int>(kMaxNormalizeLufs));
    m_spnNormalizeTarget->setSuffix(QStringLiteral(" LUFS"));
    // The stored target may be fractional and is rounded to the nearest whole LUFS: -18.4 becomes
    // -18. OK then stores this whole number back.
    m_spnNormalizeTarget->setValue(static_cast<int>(std::lround(m_values.loudness.normalizeLufs)));
    m_spnNormalizeTarget->setEnabled(m_values.loudness.normalize);
    // The target can be edited only while normalisation is on.
    connect(m_chkNormalize, &QCheckBox::toggled, m_spnNormalizeTarget, &QWidget::setEnabled);
    auto* normalizeRow = new QHBoxLayout;
    normalizeRow->addWidget(m_chkNormalize);
    normalizeRow->addWidget(m_spnNormalizeTarget);
    normalizeRow->addStretch();
    auto* form = new QFormLayout(group);
    form->addRow(t("&ReplayGain tags:"), m_cmbReplayGain);
    form->addRow(normalizeRow);
    return group;
}

QWidget* PreferForm::buildLibraryPage()
{
    auto* page = new QWidget;
    const LibraryOptions& library = m_values.library;

    auto* extras = new QGroupBox(t("Besides the songs"), page);
    m_chkCopyExtras =
        new QCheckBox(t("&Copy the companion files of each folder (covers, booklets, lyrics, logs)"));
    m_chkCopyExtras->setObjectName(QStringLiteral("chkCopyExtras"));
    m_chkCopyExtras->setChecked(library.copyExtras);
    // The stored pattern list is shown as one line of text. OKButtonClick parses it back.
    m_edExtrasPatterns = new QLineEdit(extrasPatternText(library.extrasPatterns));
    m_edExtrasPatterns->setObjectName(QStringLiteral("edExtrasPatterns"));
    m_edExtrasPatterns->setToolTip(t("File name patterns, separated by commas; * stands for any text."));
    m_edExtrasPatterns->setEnabled(library.copyExtras);
    connect(m_chkCopyExtras, &QCheckBox::toggled, m_edExtrasPatterns, &QWidget::setEnabled);
    auto* patternCaption = new QLabel(t("&Files to copy:"));
    patternCaption->setBuddy(m_edExtrasPatterns);
    m_edExtrasPatterns->setAccessibleName(nameFromCaption(patternCaption->text()));
    auto* patternRow = new QHBoxLayout;
    patternRow->addSpacing(20);
    patternRow->addWidget(patternCaption);
    patternRow->addWidget(m_edExtrasPatterns, 1);

    m_chkWriteCover =
        new QCheckBox(t("&Write cover.jpg from the songs' pictures into folders that have none"));
    m_chkWriteCover->setObjectName(QStringLiteral("chkWriteCover"));
    m_chkWriteCover->setChecked(library.writeCover);
    m_spnCoverSize = new QSpinBox;
    m_spnCoverSize->setObjectName(QStringLiteral("spnCoverSize"));
    // 0 is allowed as the bottom of the range so that the special text below can stand for it.
    m_spnCoverSize->setRange(0, kMaxCoverSize);
    m_spnCoverSize->setSingleStep(100);
    m_spnCoverSize->setSuffix(QStringLiteral(" px"));
    // 0 is no size: the pictures stay as they are.
    m_spnCoverSize->setSpecialValueText(t("Keep their size"));
    m_spnCoverSize->setValue(library.coverSize);
    auto* sizeCaption = new QLabel(t("&Largest side of pictures:"));
    sizeCaption->setBuddy(m_spnCoverSize);
    m_spnCoverSize->setAccessibleName(nameFromCaption(sizeCaption->text()));
    m_spnCoverSize->setToolTip(t("Small devices show large pictures slowly; larger ones are scaled down."));
    m_cmbPlaylists = new QComboBox;
    m_cmbPlaylists->setObjectName(QStringLiteral("cmbPlaylists"));
    m_cmbPlaylists->addItems({t("None"), t("One per output folder"), t("One for the whole run")});
    // The item order must match PlaylistMode, because the enum value is used as the index and
    // back.
    m_cmbPlaylists->setCurrentIndex(static_cast<int>(library.playlists));
    m_cmbPlaylists->setAccessibleName(nameFromCaption(t("&Playlists:")));
    auto* extrasForm = new QFormLayout;
    extrasForm->addRow(sizeCaption, m_spnCoverSize);
    extrasForm->addRow(t("&Playlists:"), m_cmbPlaylists);
    auto* extrasLayout = new QVBoxLayout(extras);
    extrasLayout->addWidget(m_chkCopyExtras);
    extrasLayout->addLayout(patternRow);
    extrasLayout->addWidget(m_chkWriteCover);
    extrasLayout->addLayout(extrasForm);

    auto* lossy = new QGroupBox(t("Lossy sources"), page);
    m_cmbLossySources = new QComboBox;
    m_cmbLossySources->setObjectName(QStringLiteral("cmbLossySources"));
    m_cmbLossySources->addItems({t("Convert them"), t("Copy them unchanged"), t("Leave them out")});
    // As for playlists, the item order must follow LossySourceMode.
    m_cmbLossySources->setCurrentIndex(static_cast<int>(library.lossySources));
    m_cmbLossySources->setAccessibleName(nameFromCaption(t("W&hen converting would only lose more:")));
    m_cmbLossySources->setToolTip(
        t("A lossy file (MP3, AAC, Vorbis...) of the same codec as the format, or of a lower bit rate."));
    auto* lossyForm = new QFormLayout(lossy);
    lossyForm->addRow(t("W&hen converting would only lose more:"), m_cmbLossySources);

    auto* mirror = new QGroupBox(t("Mirror"), page);
    m_chkMirror = new QCheckBox(t("&Mirror"));
    m_chkMirror->setObjectName(QStringLiteral("chkMirror"));
    m_chkMirror->setChecked(m_values.Mirror);
    auto* mirrorText = new QLabel(t("Keep the output folder in step: convert only new and changed files, "
                                    "remove outputs whose source is gone"));
    mirrorText->setWordWrap(true);
    m_chkMirror->setToolTip(mirrorText->text());
    m_radMirrorTrash = new QRadioButton(t("Move removed files to the &trash"));
    m_radMirrorTrash->setObjectName(QStringLiteral("radMirrorTrash"));
    m_radMirrorDelete = new QRadioButton(t("&Delete removed files"));
    m_radMirrorDelete->setObjectName(QStringLiteral("radMirrorDelete"));
    (m_values.MirrorDeletes ? m_radMirrorDelete : m_radMirrorTrash)->setChecked(true);
    // Both mode buttons follow the Mirror check box, starting from the stored state.
    for (QRadioButton* choice : {m_radMirrorTrash, m_radMirrorDelete}) {
        choice->setEnabled(m_values.Mirror);
        connect(m_chkMirror, &QCheckBox::toggled, choice, &QWidget::setEnabled);
    }
    auto* mirrorLayout = new QVBoxLayout(mirror);
    mirrorLayout->addWidget(m_chkMirror);
    mirrorLayout->addWidget(mirrorText);
    mirrorLayout->addWidget(m_radMirrorTrash);
    mirrorLayout->addWidget(m_radMirrorDelete);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(extras);
    layout->addWidget(lossy);
    layout->addWidget(mirror);
    layout->addStretch();
    return page;
}

void PreferForm::browse(QLineEdit* field)
{
    // A chooser given through setFolderChooser replaces the system dialog, and the current text is
    // passed as the start folder.
    const QString folder = m_chooseFolder
                               ? m_chooseFolder(field->text())
                               : QFileDialog::getExistingDirectory(this, t("Choose folder"), field->text());
    // An empty result means the choice was cancelled, so the field keeps its folder.
    if (!folder.isEmpty())
        field->setText(folder);
}

void PreferForm::cmbLanguageChange()
{
    // Runs on every change the user makes, since the signal is connected only after the initial
    // selection.
    dialogs::message(this, QMessageBox::Information, t("Please restart program to take effect."));
}

void PreferForm::OKButtonClick()
{
    // Surrounding spaces are dropped before the check, and the trimmed text is what gets stored.
    const QString pattern = m_edNamePattern->text().trimmed();
    // Checked before any field is copied, so a refused pattern leaves m_values exactly as it was
    // and the dialog stays open.
    if (const Status usable = checkNamePattern(pattern); !usable) {
        dialogs::message(this, QMessageBox::Warning,
                         t("The name pattern cannot be used:") + QLatin1Char(' ') + usable.error());
        // Position 1 is the Conversion page, which holds the pattern field.
        m_pages->setCurrentIndex(1);
        m_edNamePattern->setFocus();
        return;
    }
    m_values.OutputPath = m_edOutputFolder->text();
    m_values.TempFilesFolder = m_edTemporaryFolder->text();
    if (m_radAllCores->isChecked()) {
        m_values.UseAllCPUs = true;
    } else {
        m_values.UseAllCPUs = false;
        // With no processor number selected, the earlier CustomCPUNumber is kept while UseAllCPUs
        // still becomes false.
        if (m_cmbCoreNumber->currentIndex() >= 0)
            m_values.CustomCPUNumber = m_cmbCoreNumber->currentIndex() + 1;
    }
    if (m_cmbLanguage->currentIndex() >= 0)
        m_values.language = m_cmbLanguage->currentIndex();
    // Patterns name files of a folder: one with a "/" could never match.
    QStringList patterns = parseExtrasPatterns(m_edExtrasPatterns->text());
    // parseExtrasPatterns splits the text into patterns; any pattern holding "/" is dropped.
    patterns.removeIf([](const QString& p) { return p.contains(QLatin1Char('/')); });
    // A list left empty is replaced by the defaults, so an empty pattern list is never stored.
    if (patterns.isEmpty())
        patterns = defaultExtrasPatterns();
    m_values.library.copyExtras = m_chkCopyExtras->isChecked();
    m_values.library.extrasPatterns = patterns;
    m_values.library.writeCover = m_chkWriteCover->isChecked();
    const int size = m_spnCoverSize->value();
    // 0 keeps the pictures' own size. Any other value below kMinCoverSize is raised to it.
    m_values.library.coverSize = size == 0 ? 0 : std::max(size, kMinCoverSize);
    // A missing selection (-1) becomes the enum's first value rather than an invalid cast.
    m_values.library.lossySources =
        static_cast<LossySourceMode>(std::max(0, m_cmbLossySources->currentIndex()));
    m_values.library.playlists = static_cast<PlaylistMode>(std::max(0, m_cmbPlaylists->currentIndex()));
    m_values.Mirror = m_chkMirror->isChecked();
    m_values.MirrorDeletes = m_radMirrorDelete->isChecked();
    m_values.ShutdownComputer = m_chkShutdown->isChecked();
    m_values.OpenOutputFolder = m_chkOpenOutput->isChecked();
    m_values.KeepFolderStructure = m_chkKeepFolders->isChecked();
    m_values.OutputNamePattern = pattern;
    m_values.SkipExistingOutputs = m_chkSkipExisting->isChecked();
    m_values.KeepFileDates = m_chkKeepDates->isChecked();
    m_values.SplitLongAudio = m_chkSplitLongAudio->isChecked();
    m_values.SplitCueImages = m_chkSplitCueImages->isChecked();
    m_values.loudness.replayGain = static_cast<ReplayGainMode>(m_cmbReplayGain->currentIndex());
    m_values.loudness.normalize = m_chkNormalize->isChecked();
    // The spin box holds a whole number, so the stored target is always a whole LUFS value.
    m_values.loudness.normalizeLufs = m_spnNormalizeTarget->value();
    // accept closes the dialog with a positive result. The caller then reads values().
    accept();
}

} // namespace wavelorn
