// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/log_form.h"

#include "support/history.h"
#include "support/translation.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wavelorn {

// A modal dialog: the read-only log above a right-aligned default OK button that accepts it.
LogForm::LogForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(Translate(QStringLiteral("Events Log")));
    setModal(true);
    resize(560, 380);

    m_mmoLog = new QPlainTextEdit(this);
    m_mmoLog->setObjectName(QStringLiteral("mmoLog"));
    m_mmoLog->setReadOnly(true);
    // History lines are shown whole, never wrapped, so long file names scroll sideways.
    m_mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_mmoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* ok = new QPushButton(Translate(QStringLiteral("OK")), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_mmoLog, 1);
    layout->addLayout(buttons);
}

void LogForm::fill(ActionHistory& history)
{
    // The snapshot is taken before the text is set, so error reports repeat exactly what this
    // window shows.
    history.takeLogSnapshot();
    m_mmoLog->setPlainText(history.logSnapshot().join(QLatin1Char('\n')));
}

void LogForm::showHistory(ActionHistory& history)
{
    fill(history);
    // exec blocks until OK or closing, running a local event loop.
    exec();
}

} // namespace wavelorn
