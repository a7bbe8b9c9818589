// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/updater_form.h"

#include "support/translation.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace wavelorn {

UpdaterForm::UpdaterForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UpdaterForm"));
    setWindowTitle(Translate(QStringLiteral("Update Software")));
    setModal(false);
    m_lblInfo = new QLabel(Translate(QStringLiteral("Downloading new version. Please wait...")), this);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("gauge"));
    // A range of 0 to 0 shows a busy indicator until setProgress is given a size.
    m_gauge->setRange(0, 0);
    m_cancelBtn = new QPushButton(Translate(QStringLiteral("Cancel")), this);
    m_cancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    // Cancel goes through reject, as do Escape and closing the window, so each of them emits
    // cancelRequested.
    connect(m_cancelBtn, &QPushButton::clicked, this, &UpdaterForm::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelBtn);
    auto* layout = new QVBoxLayout(this);
    // The client area ends 15 pixels right of and below the Cancel button.
    layout->setContentsMargins(15, 15, 15, 15);
    layout->addWidget(m_lblInfo);
    layout->addWidget(m_gauge);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

void UpdaterForm::setProgress(qint64 total, qint64 done)
{
    // A gauge counts in int; large downloads are shown in kilobytes.
    const int shift = total > 0x7fffffff ? 10 : 0;
    // An unknown size, 0 or negative, returns the gauge to the busy indicator.
    if (total <= 0) {
        m_gauge->setRange(0, 0);
        return;
    }
    m_gauge->setRange(0, static_cast<int>(total >> shift));
    m_gauge->setValue(static_cast<int>(std::min(done, total) >> shift));
}

void UpdaterForm::showCentred()
{
    m_gauge->setRange(0, 0);
    m_gauge->reset();
    // The size is fixed first so the centring below uses the window's final size.
    // availableGeometry leaves out task bars and docks.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
}

void UpdaterForm::reject()
{
    // The signal is emitted before the dialog closes.
    emit cancelRequested();
    QDialog::reject();
}

} // namespace wavelorn
