// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/load_form.h"

#include "media/dvd_session.h"
#include "support/dialogs.h"
#include "support/translation.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace wavelorn {

LoadForm::LoadForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LoadForm"));
    // The title bar carries no close or other buttons, so the user cancels with the button,
    // Escape, or a close request that closeEvent turns into a cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);

    m_videoTitleLabel = new QLabel(this);
    m_videoTitleLabel->setObjectName(QStringLiteral("VideoTitleLabel"));
    m_videoTitleLabel->setMinimumWidth(360);
    // The ignored horizontal policy keeps long file names from widening the window; showProgress
    // shortens them to the label's width instead.
    m_videoTitleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("Gauge"));
    m_gauge->setRange(0, 100);
    m_gauge->setTextVisible(false);
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &LoadForm::CancelButtonClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->addWidget(m_videoTitleLabel);
    layout->addWidget(m_gauge);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    translateCaptions();
}

void LoadForm::translateCaptions()
{
    setWindowTitle(Translate(QStringLiteral("Loading Files")));
    m_cancelButton->setText(Translate(QStringLiteral("Cancel")));
}

LoadResult LoadForm::loadFiles(MediaLoader& loader, const QStringList& names,
                               const QStringList& relativePaths)
{
    // begin and end bracket the load, so the window is hidden again and the parent reactivated
    // once the loader returns, whatever result it gives.
    begin();
    LoadResult result = loader.load(names, *this, relativePaths);
    end();
    return result;
}

LoadResult LoadForm::loadDvdTitles(DvdSession& session, MediaLoader& loader, const QString& dvdPath,
                                   int titleCount)
{
    // The same bracket as loadFiles; the session does the loading and reports back through this
    // window as its LoadingView.
    begin();
    LoadResult result = session.load(loader, dvdPath, titleCount, *this);
    end();
    return result;
}

void LoadForm::begin()
{
    m_labelText = Translate(QStringLiteral("Loading..."));
    m_videoTitleLabel->setText(m_labelText);
    m_gauge->setValue(0);
    m_cancel = false;
    // Invalidating both timers makes the first eventsDue and showProgress calls of a batch act at
    // once, instead of waiting out an interval left over from the previous batch.
    m_eventsRun.invalidate();
    m_painted.invalidate();
    IsShown = true;
    m_loading = true;
    if (parentWidget()) {
        adjustSize();
        // The parent's centre minus the centre of the dialog's own rect, taken after adjustSize
        // has fixed that rect; without a parent the window system places it.
        move(parentWidget()->geometry().center() - rect().center());
    }
    show();
    // One round of events draws the window before the loader starts its first file.
    QCoreApplication::processEvents();
}

void LoadForm::end()
{
    // Clearing m_loading lets closeEvent close the window normally again, and clearing m_cancel
    // keeps a late click from cancelling the next batch.
    m_loading = false;
    m_cancel = false;
    hide();
    // The keys go back to the list's window, not to whatever the system picks.
    if (parentWidget())
        parentWidget()->activateWindow();
}

// A thousand short files load in a second or two: letting events run and drawing the window for each
// of them would cost more than reading them. A few dozen times a second keeps the window drawn, the
// rows coming and a Cancel click seen within a file or two.
bool LoadForm::eventsDue()
{
    // With the 30 ms interval, calls at 0, 10, 25 and 31 ms return true only at 0 and 31; the
    // timer restarts on each true answer.
    if (m_eventsRun.isValid() && m_eventsRun.elapsed() < kEventsIntervalMs)
        return false;
    m_eventsRun.start();
    return true;
}

bool LoadForm::cancelRequested()
{
    if (eventsDue())
        QCoreApplication::processEvents();
    // m_cancel is set only by the button, Escape and close handlers, which run inside
    // processEvents, so a click is seen at the first due call after it.
    return m_cancel;
}

void LoadForm::waiting()
{
    if (eventsDue())
        QCoreApplication::processEvents();
}

void LoadForm::showProgress(const QString& label, int gauge)
{
    // The newest label is kept even when drawing is skipped below.
    m_labelText = label;
    // A timer of its own, apart from m_eventsRun, so drawing and event processing are each limited
    // to once per interval independently.
    if (m_painted.isValid() && m_painted.elapsed() < kEventsIntervalMs)
        return;
    m_painted.start();
    const QFontMetrics metrics(m_videoTitleLabel->font());
    m_videoTitleLabel->setText(metrics.elidedText(label, Qt::ElideRight, m_videoTitleLabel->width()));
    m_videoTitleLabel->setToolTip(label);
    m_gauge->setValue(gauge);
    // repaint draws at once; a queued update would wait for an event round that may not come until
    // the next due call.
    repaint();
}

void LoadForm::itemAppended(int index)
{
    if (m_onItemAppended)
        m_onItemAppended(index);
}

void LoadForm::showLoadError(const QString& message)
{
    // Parented to this window, so the message stands above the loading window rather than behind
    // it.
    dialogs::message(this, QMessageBox::Information, message);
}

void LoadForm::CancelButtonClick()
{
    m_cancel = true;
}

// The window closes itself when its batch is done; closing it early means Cancel.
void LoadForm::closeEvent(QCloseEvent* event)
{
    if (m_loading) {
        m_cancel = true;
        // Ignoring the event keeps the window open; the loader sees the cancel at its next
        // cancelRequested, and end then hides the window.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void LoadForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own Escape handling would reject and hide the dialog while the load goes on;
        // here Escape only asks for cancelling.
        m_cancel = true;
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace wavelorn
