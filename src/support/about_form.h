// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/web_links.h"

#include <QColor>
#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;

namespace wavelorn {

class UrlOpener;

// The About window: the logo (or the product name where the skin has none), the version, the
// copyright line, the licence and the home page and support links, which open through `opener`.
class AboutForm : public QDialog {
    Q_OBJECT
public:
    // `linkColour` is the skin's accent; an invalid colour keeps the style's own.
    AboutForm(const WebAddresses& addresses, const QPixmap& logo, UrlOpener& opener,
              const QColor& linkColour = {}, QWidget* parent = nullptr);

    QLabel* lblversion() const { return m_lblVersion; }
    QLabel* lblTitle() const { return m_lblTitle; }
    QLabel* LogoImage() const { return m_logoImage; }
    QLabel* lblCopyright() const { return m_lblCopyright; }
    QLabel* lblLicense() const { return m_lblLicense; }
    QLabel* lblHomePage() const { return m_lblHomePage; }
    QLabel* lblSupport() const { return m_lblSupport; }
    QPushButton* OKButton() const { return m_okButton; }

    // The copyright line of `year`.
    static QString copyrightText(int year);

private:
    void linkActivated(const QString& link);

    WebAddresses m_addresses;
    UrlOpener& m_opener;
    QLabel* m_logoImage;
    QLabel* m_lblTitle;
    QLabel* m_lblVersion;
    QLabel* m_lblCopyright;
    QLabel* m_lblLicense;
    QLabel* m_lblHomePage;
    QLabel* m_lblSupport;
    QPushButton* m_okButton;
};

} // namespace wavelorn
