// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The profile settings window: the current format's parameters as lists, checked and stored into
// the format by "OK". The window shows and forwards; ProfileSettings holds the rules.

#include "profiles/parameters.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wavelorn {

class ErrorSink;

class Catalogue;

class SettingsForm : public QDialog {
    Q_OBJECT
public:
    SettingsForm(Catalogue& catalogue, ErrorSink& errors, QWidget* parent = nullptr);

    // Loads the title field and the eight controls from the catalogue's current format, discarding
    // whatever the window showed.
    void fillProfileSettings();

    // "Save profile as...": given a copy of the current format holding the window's choices, makes
    // the custom format and returns true when one was made.
    void setSaveAs(std::function<bool(const Format&)> saveAs) { m_saveAs = std::move(saveAs); }

    const ProfileSettings& model() const { return m_model; }
    QComboBox* control(Parameter p) const { return m_controls[std::size_t(p)]; }

signals:
    // "OK" stored the window's choices into the current format (or stopped at a reported failure):
    // the owner remembers the format as the last edited one and estimates the sizes again.
    void parametersStored();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void translateCaptions();
    // The model into the controls, and the controls' choices back into the model.
    void showModel();
    void readControls();
    // The window's choices stored into `format` as "OK" does. A refused picture size shows its
    // warning and a failure is reported before the outcome is returned.
    CommitResult::Outcome commitInto(Format& format);

    void OKButtonClick();
    void DefaultButtonClick();
    void SaveAsButtonClick();

    Catalogue& m_catalogue;
    ProfileSettings m_model;
    std::function<bool(const Format&)> m_saveAs;

    QLabel* m_profileLabel = nullptr;
    QLineEdit* edProfile = nullptr;
    QGroupBox* m_videoGroup = nullptr;
    QGroupBox* m_audioGroup = nullptr;
    std::array<QComboBox*, kParameterCount> m_controls{};
    std::array<QLabel*, kParameterCount> m_labels{};
    QPushButton* SaveAsButton = nullptr;
    QPushButton* DefaultButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    ErrorSink& m_errors;
};

} // namespace wavelorn
