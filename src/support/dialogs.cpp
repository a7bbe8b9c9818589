// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/dialogs.h"

#include "support/translation.h"

#include <QFontMetrics>
#include <QInputDialog>
#include <QPushButton>

#include <algorithm>
#include <optional>

namespace wavelorn::dialogs {

namespace {

QString resource(const char* name, const char* english)
{
    // With no translation loaded, the English text is used. Otherwise the translation's
    // resourceString decides, given the English text as fallback.
    const Translation* t = currentTranslation();
    const QString fallback = QString::fromUtf8(english);
    return t ? t->resourceString(QString::fromLatin1(name), fallback) : fallback;
}

// Any icon but Warning, Critical and Question, NoIcon included, gets the Information caption.
QString captionFor(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Warning:
        return resource("MSG_CAP_WARNING", "Warning");
    case QMessageBox::Critical:
        return resource("MSG_CAP_ERROR", "Error");
    case QMessageBox::Question:
        return resource("MSG_CAP_CONFIRM", "Confirm");
    default:
        return resource("MSG_CAP_INFORMATION", "Information");
    }
}

} // namespace

// Captions keep "&" mnemonics, so "&Yes" makes Alt+Y press Yes. A button with no case returns an
// empty string, which message() reads as "keep Qt's own text".
QString buttonText(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return resource("MSG_BTN_YES", "&Yes");
    case QMessageBox::No:
        return resource("MSG_BTN_NO", "&No");
    case QMessageBox::Ok:
        return resource("MSG_BTN_OK", "OK");
    case QMessageBox::Cancel:
        return resource("MSG_BTN_CANCEL", "Cancel");
    case QMessageBox::Abort:
        return resource("MSG_BTN_ABORT", "&Abort");
    case QMessageBox::Retry:
        return resource("MSG_BTN_RETRY", "&Retry");
    case QMessageBox::Ignore:
        return resource("MSG_BTN_IGNORE", "&Ignore");
    case QMessageBox::YesToAll:
        return resource("MSG_BTN_YESTOALL", "Yes to &All");
    case QMessageBox::NoToAll:
        return resource("MSG_BTN_NOTOALL", "N&o to All");
    case QMessageBox::Help:
        return resource("MSG_BTN_HELP", "&Help");
    case QMessageBox::Close:
        return resource("MSG_BTN_CLOSE", "&Close");
    case QMessageBox::Open:
        return resource("MSG_BTN_OPEN", "&Open");
    case QMessageBox::Save:
        return resource("MSG_BTN_SAVE", "&Save");
    default:
        return {};
    }
}

QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    // The caption follows the icon; callers cannot pass one.
    QMessageBox box(icon, captionFor(icon), text, buttons, parent);
    // Plain text, so a message holding "<" or a file name that looks like markup is shown
    // literally.
    box.setTextFormat(Qt::PlainText);
    // Each standard button is relabelled in the interface language. Buttons buttonText does not
    // know keep Qt's text.
    for (QAbstractButton* b : box.buttons()) {
        const QString caption = buttonText(box.standardButton(b));
        if (!caption.isEmpty())
            b->setText(caption);
    }
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool confirm(QWidget* parent, const QString& text)
{
    // Yes is the default, so Enter answers Yes. Any other outcome gives false.
    return message(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes) == QMessageBox::Yes;
}

void makeRoomForTitle(QWidget* window)
{
    // The title bar's font is the window manager's; the window's own is a fair guess of its size, and
    // the margin covers the bar's buttons.
    const QFontMetrics metrics(window->font());
    // The measured text adds the en dash and program name the window manager shows after the
    // title.
    const int title = metrics.horizontalAdvance(window->windowTitle() + QStringLiteral(" \u2013 Wavelorn"));
    // The width never shrinks. It is the largest of the current minimum, the size hint, and the
    // title width plus 160. A 200-pixel title gives at least 360.
    window->setMinimumWidth(std::max({window->minimumWidth(), window->sizeHint().width(), title + 160}));
}

std::optional<QString> inputText(QWidget* parent, const QString& caption, const QString& label,
                                 const QString& value)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(dialogTitle(caption));
    dialog.setLabelText(label);
    // Called after the title is set, since it measures it.
    makeRoomForTitle(&dialog);
    dialog.setTextValue(value);
    dialog.setOkButtonText(buttonText(QMessageBox::Ok));
    dialog.setCancelButtonText(buttonText(QMessageBox::Cancel));
    // Cancel or closing the window gives nullopt. An accepted empty entry is returned as an empty
    // string, distinct from a cancel.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace wavelorn::dialogs
