// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/library_options.h"
#include "conversion/loudness_options.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace wavelorn {

// What the preferences window edits; the main window fills it from its settings and takes it back
// when the user presses OK.
struct Preferences {
    QString OutputPath;
    QString TempFilesFolder;
    int language = 0;
    bool UseAllCPUs = true;
    int CustomCPUNumber = 1;
    bool ShutdownComputer = false;
    bool OpenOutputFolder = false;
    bool KeepFolderStructure = false;
    QString OutputNamePattern;
    bool SkipExistingOutputs = false;
    bool KeepFileDates = false;
    bool SplitLongAudio = true;
    bool SplitCueImages = true;
    LoudnessOptions loudness;
    LibraryOptions library;
    bool Mirror = false;
    bool MirrorDeletes = false;

    bool operator==(const Preferences&) const = default;
};

// The processor choices of a machine with `cpuCount` processors: "1" to that count.
QStringList coreChoices(int cpuCount);
// The list position of a stored processor number, or -1 when the list does not hold it.
int coreChoiceIndex(int customCPUNumber, int cpuCount);

// The preferences window: folders and language on one page; processors, the output files' folders
// and names and the after-conversion actions on the second; what runs write besides their songs
// and the mirror on the third, Library. It changes nothing itself; values() is
// the result of OK, which refuses a name pattern it cannot use.
class PreferForm : public QDialog {
    Q_OBJECT
public:
    PreferForm(const Preferences& current, int cpuCount, const QStringList& languageNames,
               QWidget* parent = nullptr);

    // The folder dialog; tests give the folder it returns (empty cancels).
    void setFolderChooser(std::function<QString(const QString& current)> chooser)
    {
        m_chooseFolder = std::move(chooser);
    }

    Preferences values() const { return m_values; }

    QTabWidget* pages() const { return m_pages; }
    QLineEdit* edOutputFolder() const { return m_edOutputFolder; }
    QLineEdit* edTemporaryFolder() const { return m_edTemporaryFolder; }
    QComboBox* cmbLanguage() const { return m_cmbLanguage; }
    QRadioButton* radAllCores() const { return m_radAllCores; }
    QRadioButton* radDefineCores() const { return m_radDefineCores; }
    QComboBox* cmbCoreNumber() const { return m_cmbCoreNumber; }
    QCheckBox* chkShutdown() const { return m_chkShutdown; }
    QCheckBox* chkOpenOutput() const { return m_chkOpenOutput; }
    QCheckBox* chkKeepFolders() const { return m_chkKeepFolders; }
    QLineEdit* edNamePattern() const { return m_edNamePattern; }
    QCheckBox* chkSkipExisting() const { return m_chkSkipExisting; }
    QCheckBox* chkSplitCueImages() const { return m_chkSplitCueImages; }
    QCheckBox* chkKeepDates() const { return m_chkKeepDates; }
    QCheckBox* chkSplitLongAudio() const { return m_chkSplitLongAudio; }
    QComboBox* cmbReplayGain() const { return m_cmbReplayGain; }
    QCheckBox* chkNormalize() const { return m_chkNormalize; }
    QSpinBox* spnNormalizeTarget() const { return m_spnNormalizeTarget; }
    QCheckBox* chkCopyExtras() const { return m_chkCopyExtras; }
    QLineEdit* edExtrasPatterns() const { return m_edExtrasPatterns; }
    QCheckBox* chkWriteCover() const { return m_chkWriteCover; }
    QSpinBox* spnCoverSize() const { return m_spnCoverSize; }
    QComboBox* cmbLossySources() const { return m_cmbLossySources; }
    QComboBox* cmbPlaylists() const { return m_cmbPlaylists; }
    QCheckBox* chkMirror() const { return m_chkMirror; }
    QRadioButton* radMirrorTrash() const { return m_radMirrorTrash; }
    QRadioButton* radMirrorDelete() const { return m_radMirrorDelete; }
    QPushButton* OKButton() const { return m_okButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }

private:
    QWidget* buildGeneralPage(const QStringList& languageNames, int cpuCount);
    QWidget* buildConversionPage();
    QGroupBox* buildProcessorsGroup(int cpuCount);
    QGroupBox* buildAfterGroup();
    QGroupBox* buildOutputGroup(QWidget* page);
    QGroupBox* buildLoudnessGroup();
    QWidget* buildLibraryPage();
    QWidget* folderRow(QLineEdit* field, const char* buttonName, const QString& accessibleName);
    void browse(QLineEdit* field);
    void cmbLanguageChange();
    void OKButtonClick();

    Preferences m_values;
    std::function<QString(const QString&)> m_chooseFolder;

    QTabWidget* m_pages = nullptr;
    QLineEdit* m_edOutputFolder = nullptr;
    QLineEdit* m_edTemporaryFolder = nullptr;
    QComboBox* m_cmbLanguage = nullptr;
    QRadioButton* m_radAllCores = nullptr;
    QRadioButton* m_radDefineCores = nullptr;
    QComboBox* m_cmbCoreNumber = nullptr;
    QCheckBox* m_chkShutdown = nullptr;
    QCheckBox* m_chkOpenOutput = nullptr;
    QCheckBox* m_chkKeepFolders = nullptr;
    QLineEdit* m_edNamePattern = nullptr;
    QCheckBox* m_chkSkipExisting = nullptr;
    QCheckBox* m_chkSplitCueImages = nullptr;
    QCheckBox* m_chkKeepDates = nullptr;
    QCheckBox* m_chkSplitLongAudio = nullptr;
    QComboBox* m_cmbReplayGain = nullptr;
    QCheckBox* m_chkNormalize = nullptr;
    QSpinBox* m_spnNormalizeTarget = nullptr;
    QCheckBox* m_chkCopyExtras = nullptr;
    QLineEdit* m_edExtrasPatterns = nullptr;
    QCheckBox* m_chkWriteCover = nullptr;
    QSpinBox* m_spnCoverSize = nullptr;
    QComboBox* m_cmbLossySources = nullptr;
    QComboBox* m_cmbPlaylists = nullptr;
    QCheckBox* m_chkMirror = nullptr;
    QRadioButton* m_radMirrorTrash = nullptr;
    QRadioButton* m_radMirrorDelete = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace wavelorn
