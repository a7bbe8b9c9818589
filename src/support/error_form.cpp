// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/error_form.h"

#include "support/translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace wavelorn {

// One window serves both askToSend and inform. Each call reconfigures the shared widgets before
// showing it.
ErrorForm::ErrorForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(Translate(QStringLiteral("Error!")));
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    auto* intro = new QLabel(Translate(QStringLiteral("The following error occured:")), this);
    m_lblErrorText = new QLabel(this);
    m_lblErrorText->setObjectName(QStringLiteral("lblErrorText"));
    m_lblErrorText->setWordWrap(true);
    // Plain text, so the message is never read as markup. Selectable, so the user can copy it.
    m_lblErrorText->setTextFormat(Qt::PlainText);
    m_lblErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_lblErrorText->font();
    bold.setBold(true);
    m_lblErrorText->setFont(bold);
    // The minimum width keeps a long message from wrapping into a narrow column.
    m_lblErrorText->setMinimumWidth(360);
    auto* outro = m_outro =
        new QLabel(Translate(QStringLiteral(
                       "Error report is generated. Please send it to developers to fix the problem.")),
                   this);
    outro->setWordWrap(true);

    m_btnSend = new QPushButton(Translate(QStringLiteral("&Send")), this);
    m_btnCancel = new QPushButton(Translate(QStringLiteral("Cancel")), this);
    // Cancel is the default, so Enter alone never sends a report.
    m_btnCancel->setDefault(true);
    connect(m_btnSend, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->addWidget(intro);
    text->addWidget(m_lblErrorText);
    text->addWidget(outro);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnSend);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // The client area ends 15 pixels right of and below the last button.
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool ErrorForm::askToSend(const QString& message)
{
    // Restores the explanation, Send and Cancel caption that an earlier inform may have hidden or
    // relabelled.
    m_lblErrorText->setText(message);
    m_outro->show();
    m_btnSend->show();
    m_btnCancel->setText(Translate(QStringLiteral("Cancel")));
    // adjustSize recomputes the fixed size after the text and visible buttons change, so the
    // window fits the new message.
    adjustSize();
    // True only for Send; Cancel or closing the window gives false.
    return exec() == QDialog::Accepted;
}

// Hides the report text and Send, and relabels Cancel as OK. The result of exec is ignored, since
// there is nothing to choose.
void ErrorForm::inform(const QString& message)
{
    m_lblErrorText->setText(message);
    m_outro->hide();
    m_btnSend->hide();
    m_btnCancel->setText(Translate(QStringLiteral("OK")));
    adjustSize();
    exec();
}

} // namespace wavelorn
