// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dvd_info_form.h"

#include "support/translation.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace wavelorn {

DVDInfoForm::DVDInfoForm(const QStringList& lines, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DVDInfoForm"));
    setWindowTitle(Translate(QStringLiteral("DVD Info")));
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    // Read-only memo showing the lines in the system's fixed-width font, so the fields of the
    // stream lines stay aligned in columns.
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    // The lines are columns of stream fields: they stay whole and scroll sideways.
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_memo->setPlainText(lines.join(QLatin1Char('\n')));
    layout->addWidget(m_memo, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(Translate(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    m_okButton->setObjectName(QStringLiteral("OKButton"));
    m_okButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    // Wide enough for the stream lines where the screen allows; the window can grow from there.
    int widest = 0;
    const QFontMetrics metrics(m_memo->font());
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Space the text does not get: the vertical scroll bar, the memo's frame and document margins
    // on both sides, the layout margins, and 8 pixels of slack.
    const int frame = m_memo->verticalScrollBar()->sizeHint().width() + 2 * m_memo->frameWidth() +
                      2 * int(m_memo->document()->documentMargin()) + layout->contentsMargins().left() +
                      layout->contentsMargins().right() + 8;
    // The upper bound is 900 pixels or four fifths of the parent's screen, whichever is less.
    // Without a parent, 900 stays the bound.
    int limit = 900;
    if (const QScreen* screen = parent ? parent->screen() : nullptr)
        limit = std::min(limit, screen->availableGeometry().width() * 4 / 5);
    // std::max keeps the upper bound at least 480, as std::clamp needs it no lower than the lower
    // bound. A 700-pixel line with a 60-pixel frame on a 1280-pixel screen gives 760. On an
    // 800-pixel screen the same lines give 640.
    resize(std::clamp(widest + frame, 480, std::max(480, limit)), 460);
}

} // namespace wavelorn
