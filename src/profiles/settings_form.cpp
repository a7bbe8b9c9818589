// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/settings_form.h"

#include "profiles/catalogue.h"
#include "support/dialogs.h"
#include "support/error_reporter.h"
#include "support/accessible_names.h"
#include "support/translation.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>

namespace wavelorn {

namespace {

// Each row ties a parameter to its list's object name and its untranslated caption. The
// parameter's number is the slot in m_labels and m_controls, so a parameter may appear in only one
// table.
struct ControlSpec {
    Parameter parameter;
    const char* objectName;
    const char* caption;
};

// Each group's rows in the order the window lists them.
constexpr ControlSpec kVideoControls[] = {
    {Parameter::PictureSize, "cmbVideoResolution", "&Resolution:"},
    {Parameter::VideoEncoder, "cmbVideoEncoder", "&Encoder:"},
    {Parameter::VideoBitRate, "cmbVideoBitRate", "&Bit Rate:"},
    {Parameter::FrameRate, "cmbVideoFrameRate", "&Frame Rate:"},
};
// Both tables hold exactly four rows. makeGroup takes arrays of four and translateCaptions counts
// to four, so a row added here needs both of those changed too.
constexpr ControlSpec kAudioControls[] = {
    {Parameter::SampleRate, "cmbSampleRate", "&Sample Rate:"},
    {Parameter::AudioEncoder, "cmbAudioEncoder", "Enc&oder:"},
    {Parameter::AudioBitRate, "cmbAudioBitRate", "B&it Rate:"},
    {Parameter::Channels, "cmbChannel", "&Channels:"},
};

// kClientHeight is the least height showEvent gives the window; a taller size hint wins. kMargin
// is the outer layout's margin on all four sides.
constexpr int kClientHeight = 190;
constexpr int kMargin = 15;

} // namespace

// Builds and wires the widgets but puts no values in them. The lists are filled by
// fillProfileSettings, which runs on rejection and on "Default".
SettingsForm::SettingsForm(Catalogue& catalogue, ErrorSink& errors, QWidget* parent)
    : QDialog(parent), m_catalogue(catalogue), m_errors(errors)
{
    setObjectName(QStringLiteral("settingsform"));
    // CustomizeWindowHint keeps only the named frame hints, so the title bar offers the close
    // button alone.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    installNamedComboBoxes();

    m_profileLabel = new QLabel(this);
    edProfile = new QLineEdit(this);
    edProfile->setObjectName(QStringLiteral("edProfile"));
    edProfile->setReadOnly(true);
    // Only a click puts the caret in the title; the keys start on the first list.
    edProfile->setFocusPolicy(Qt::ClickFocus);
    m_profileLabel->setBuddy(edProfile);

    // Builds one group box with a label and a list per row. Each widget is stored at its
    // parameter's slot, so control(Parameter) and the index loops below find it. Column 1
    // stretches, so the lists take the spare width.
    auto makeGroup = [this](const ControlSpec(&specs)[4], const char* name) {
        auto* group = new QGroupBox(this);
        group->setObjectName(QString::fromLatin1(name));
        auto* grid = new QGridLayout(group);
        grid->setColumnStretch(1, 1);
        int row = 0;
        for (const ControlSpec& spec : specs) {
            const std::size_t i = std::size_t(spec.parameter);
            m_labels[i] = new QLabel(group);
            m_controls[i] = new QComboBox(group);
            m_controls[i]->setObjectName(QString::fromLatin1(spec.objectName));
            m_controls[i]->setMinimumWidth(180);
            m_labels[i]->setBuddy(m_controls[i]);
            grid->addWidget(m_labels[i], row, 0);
            grid->addWidget(m_controls[i], row, 1);
            ++row;
        }
        return group;
    };
    m_videoGroup = makeGroup(kVideoControls, "gbVideo");
    m_audioGroup = makeGroup(kAudioControls, "gbAudio");
    // The picture size may be typed; every other parameter is one of its list's values.
    control(Parameter::PictureSize)->setEditable(true);
    control(Parameter::PictureSize)->setInsertPolicy(QComboBox::NoInsert);

    SaveAsButton = new QPushButton(this);
    SaveAsButton->setObjectName(QStringLiteral("SaveAsButton"));
    DefaultButton = new QPushButton(this);
    DefaultButton->setObjectName(QStringLiteral("DefaultButton"));
    OKButton = new QPushButton(this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(SaveAsButton, &QPushButton::clicked, this, &SettingsForm::SaveAsButtonClick);
    connect(DefaultButton, &QPushButton::clicked, this, &SettingsForm::DefaultButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &SettingsForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Choices left by "Cancel" or the close button are not shown again next time.
    connect(this, &QDialog::rejected, this, &SettingsForm::fillProfileSettings);

    auto* profileRow = new QHBoxLayout;
    profileRow->addWidget(m_profileLabel);
    profileRow->addWidget(edProfile, 1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(m_videoGroup);
    groups->addWidget(m_audioGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SaveAsButton);
    buttons->addWidget(DefaultButton);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->addLayout(profileRow);
    layout->addLayout(groups);
    layout->addStretch(1);
    layout->addLayout(buttons);

    translateCaptions();
}

void SettingsForm::translateCaptions()
{
    setWindowTitle(Translate(QStringLiteral("Profile Settings")));
    m_profileLabel->setText(Translate(QStringLiteral("&Profile:")));
    m_videoGroup->setTitle(Translate(QStringLiteral("Video")));
    m_audioGroup->setTitle(Translate(QStringLiteral("Audio")));
    for (const auto& specs : {kVideoControls, kAudioControls})
        for (int i = 0; i < 4; ++i) {
            const std::size_t at = std::size_t(specs[i].parameter);
            m_labels[at]->setText(Translate(QString::fromLatin1(specs[i].caption)));
            // A list is otherwise read by its value ("48 kHz"); its caption names it, its group tells
            // the two encoders and bit rates apart.
            m_controls[at]->setAccessibleName(nameFromCaption(m_labels[at]->text()));
            // specs is the table's decayed pointer, so comparing it with kVideoControls tells
            // which group's title becomes the description.
            m_controls[at]->setAccessibleDescription(
                (specs == kVideoControls ? m_videoGroup : m_audioGroup)->title());
        }
    SaveAsButton->setText(Translate(QStringLiteral("Save profile &as...")));
    DefaultButton->setText(Translate(QStringLiteral("&Default")));
    OKButton->setText(Translate(QStringLiteral("OK")));
    CancelButton->setText(Translate(QStringLiteral("Cancel")));
}

// Connected to rejected, so any choices left in the lists are replaced by the current format's
// values before the window shows again.
void SettingsForm::fillProfileSettings()
{
    m_model.fill(m_catalogue.currentFormat());
    showModel();
}

// Each list is rebuilt under a QSignalBlocker, so clearing and refilling it sends no change
// signals. An editable list selects the item equal to its text, or none when indexOf gives -1. Its
// text is set afterwards because setCurrentIndex would overwrite it. For example, items "640x480"
// and "1280x720" with text "800x600" select nothing and show "800x600". A fixed list whose stored
// index is past its items shows no selection.
void SettingsForm::showModel()
{
    edProfile->setText(m_model.ProfileTitle);
    edProfile->setCursorPosition(0);
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterControl& c = m_model.control(Parameter(i));
        QComboBox* box = m_controls[std::size_t(i)];
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(c.items);
        if (c.editable) {
            box->setCurrentIndex(int(c.items.indexOf(c.editText)));
            box->setEditText(c.editText);
        } else {
            box->setCurrentIndex(c.selected < box->count() ? c.selected : -1);
        }
        box->setEnabled(c.enabled);
    }
}

// Undoes showModel. Editable lists give their trimmed typed text; the others hand their current
// index to select, which is -1 when nothing is chosen.
void SettingsForm::readControls()
{
    for (int i = 0; i < kParameterCount; ++i) {
        ParameterControl& c = m_model.control(Parameter(i));
        const QComboBox* box = m_controls[std::size_t(i)];
        if (c.editable)
            c.editText = box->currentText().trimmed();
        else
            c.select(box->currentIndex());
    }
}

// enableForShowing adjusts which parameters may be changed, and the lists copy that state before
// each showing.
void SettingsForm::showEvent(QShowEvent* event)
{
    m_model.enableForShowing();
    for (int i = 0; i < kParameterCount; ++i)
        m_controls[std::size_t(i)]->setEnabled(m_model.control(Parameter(i)).enabled);
    // This edition converts to sound: the window offers the audio parameters only.
    m_videoGroup->hide();
    // The layout is activated after the video group is hidden, so the size hint leaves that group
    // out.
    layout()->activate();
    const QSize hint = sizeHint();
    setFixedSize(hint.width(), std::max(hint.height(), kClientHeight));
    // Only a show the program asks for is centred on the parent; a show the window system sends
    // keeps the window where it is.
    if (parentWidget() && !event->spontaneous())
        move(parentWidget()->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

// The model writes the lists' values into format. An exception becomes a Failed result with a
// generic message and mark. A refused size is shown as a warning, and a failure goes to the error
// sink with the format's title appended. The outcome is returned so each button can decide whether
// to close.
CommitResult::Outcome SettingsForm::commitInto(Format& format)
{
    CommitResult r;
    try {
        r = m_model.commit(format, Translate);
    } catch (const std::exception&) {
        r.outcome = CommitResult::Failed;
        r.message = Translate(QStringLiteral("Error setting profile"));
        r.mark = QStringLiteral("CLM_SettingProfile");
    }
    switch (r.outcome) {
    case CommitResult::SizeRefused:
        dialogs::message(this, QMessageBox::Warning, r.message);
        break;
    case CommitResult::Failed:
        m_errors.reportError(r.message + QStringLiteral(": ") + format.Title, r.mark);
        break;
    case CommitResult::Stored:
        break;
    }
    return r.outcome;
}

// With no current format there is nothing to store. reject also triggers fillProfileSettings
// through the rejected connection.
void SettingsForm::OKButtonClick()
{
    Format* format = m_catalogue.currentFormat();
    if (!format) {
        reject();
        return;
    }
    // The controls are read into the model before the commit, since commit stores the model's
    // values and not the widgets'.
    readControls();
    // A refused size keeps the window open with nothing stored; after a failure the values stored
    // so far stay and the window closes as after a success.
    if (commitInto(*format) == CommitResult::SizeRefused)
        return;
    // Listeners hear of the stored values before the window closes.
    emit parametersStored();
    accept();
}

// The lists go back to the current format's stored values, dropping unsaved choices. The enabled
// states are then set again the way showEvent sets them.
void SettingsForm::DefaultButtonClick()
{
    fillProfileSettings();
    m_model.enableForShowing();
    for (int i = 0; i < kParameterCount; ++i)
        m_controls[std::size_t(i)]->setEnabled(m_model.control(Parameter(i)).enabled);
}

// Needs both a current format and the save handler. Unlike OK, any outcome other than Stored keeps
// the window open. The handler's true result closes it.
void SettingsForm::SaveAsButtonClick()
{
    const Format* current = m_catalogue.currentFormat();
    if (!current || !m_saveAs)
        return;
    readControls();
    // The new format takes the window's choices; the format it copies keeps its own.
    Format edited = current->copy();
    if (commitInto(edited) != CommitResult::Stored)
        return;
    if (m_saveAs(edited))
        accept();
}

} // namespace wavelorn
