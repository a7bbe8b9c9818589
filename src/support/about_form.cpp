// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/about_form.h"

#include "support/error_reporter.h"
#include "support/translation.h"

#include <QCoreApplication>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wavelorn {

namespace {

// Builds one anchor for a rich-text label. Target and shown text are HTML-escaped, so a quote or
// "<" in an address cannot break the markup. An invalid colour gives no style attribute, so the
// label keeps the style's link colour.
QString link(const QString& target, const QString& shown, const QColor& colour)
{
    // The style sheet's colours win over a label's palette, so the colour goes into the link itself.
    const QString style =
        colour.isValid() ? QStringLiteral(" style=\"color: %1\"").arg(colour.name()) : QString();
    // With target "x", shown text "y" and pure red, this yields <a href="x" style="color:
    // #ff0000">y</a>.
    return QStringLiteral("<a href=\"%1\"%2>%3</a>")
        .arg(target.toHtmlEscaped(), style, shown.toHtmlEscaped());
}

} // namespace

AboutForm::AboutForm(const WebAddresses& addresses, const QPixmap& logo, UrlOpener& opener,
                     const QColor& linkColour, QWidget* parent)
    : QDialog(parent), m_addresses(addresses), m_opener(opener)
{
    // Object names let a style sheet or a lookup by name reach each widget. The accessors in the
    // header return the same pointers.
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(Translate(QStringLiteral("About")));

    m_logoImage = new QLabel(this);
    m_logoImage->setObjectName(QStringLiteral("LogoImage"));
    m_logoImage->setAlignment(Qt::AlignCenter);
    m_lblTitle = new QLabel(QStringLiteral("Wavelorn"), this);
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    m_lblTitle->setAlignment(Qt::AlignCenter);
    // The title keeps the label's own font, made bold and 1.8 times larger: a 10-point font
    // becomes 18 points.
    QFont titleFont = m_lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    m_lblTitle->setFont(titleFont);
    m_lblTitle->setStyleSheet(QStringLiteral("color: black;"));
    // Only one of logo and title is shown. The title text stands in only when the given pixmap is
    // null.
    if (!logo.isNull()) {
        m_logoImage->setPixmap(logo);
        m_lblTitle->hide();
    } else {
        m_logoImage->hide();
    }

    // The version is read from QCoreApplication once, when the window is built.
    m_lblVersion = new QLabel(Translate(QStringLiteral("Version")) + QLatin1Char(' ') +
                                  QCoreApplication::applicationVersion(),
                              this);
    m_lblVersion->setObjectName(QStringLiteral("lblversion"));
    m_lblVersion->setAlignment(Qt::AlignCenter);
    // The year is taken when the window is built, so an open window keeps the year it was created
    // in.
    m_lblCopyright = new QLabel(copyrightText(QDate::currentDate().year()), this);
    m_lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    // The program links FFmpeg as distributions build it, with GPL parts, so the whole is GPL.
    m_lblLicense = new QLabel(
        Translate(QStringLiteral(
            "Free software under the GNU General Public License, version 3 or later, without any warranty.")),
        this);
    m_lblLicense->setObjectName(QStringLiteral("lblLicense"));
    m_lblLicense->setWordWrap(true);

    // The anchor's target comes from homePageLink, while its visible text is the plain home page
    // address.
    const QString home = homePageLink(m_addresses);
    m_lblHomePage = new QLabel(link(home, m_addresses.HomePageAddress, linkColour), this);
    m_lblHomePage->setObjectName(QStringLiteral("lblHomePage"));
    m_lblSupport = new QLabel(
        link(supportMailUrl(m_addresses).toString(), m_addresses.SupportAddress, linkColour), this);
    m_lblSupport->setObjectName(QStringLiteral("lblSupport"));
    // Both link labels take rich text and let the mouse or keyboard activate the anchor.
    // Activation goes to linkActivated, so every opening passes through the given UrlOpener.
    for (QLabel* label : {m_lblHomePage, m_lblSupport}) {
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(label, &QLabel::linkActivated, this, &AboutForm::linkActivated);
    }

    auto* links = new QGridLayout;
    links->addWidget(m_lblCopyright, 0, 0, 1, 2);
    links->addWidget(m_lblLicense, 1, 0, 1, 2);
    links->addWidget(new QLabel(Translate(QStringLiteral("Home Page")) + QLatin1Char(':'), this), 2, 0);
    links->addWidget(m_lblHomePage, 2, 1);
    links->addWidget(new QLabel(Translate(QStringLiteral("Support")) + QLatin1Char(':'), this), 3, 0);
    links->addWidget(m_lblSupport, 3, 1);
    links->setColumnStretch(1, 1);
    links->setHorizontalSpacing(12);

    m_okButton = new QPushButton(Translate(QStringLiteral("OK")), this);
    m_okButton->setObjectName(QStringLiteral("OKButton"));
    // OK is the default button, so Enter closes the window through accept.
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_logoImage);
    layout->addWidget(m_lblTitle);
    layout->addWidget(m_lblVersion);
    layout->addSpacing(8);
    layout->addLayout(links);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setContentsMargins(15, 15, 15, 15);
    // SetFixedSize pins the window to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Static, so it is usable without a window. The year is inserted as a plain integer with no digit
// grouping.
QString AboutForm::copyrightText(int year)
{
    return QStringLiteral("Copyright \u00A9 %1 Orvanta").arg(year);
}

// The opener's boolean result is ignored, so a link that fails to open shows nothing.
void AboutForm::linkActivated(const QString& target)
{
    m_opener.openUrl(QUrl(target));
}

} // namespace wavelorn
