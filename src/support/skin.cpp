#include "support/skin.h"

namespace wavelorn {

Skin::Skin()
{
    for (int i = 0; i <= static_cast<int>(SkinPicture::Logo); ++i)
        m_pictures.append(QPixmap());
}

bool Skin::load(const QString& folder)
{
    (void)folder;
    return false;
}

QString Skin::styleSheet() const
{
    return m_styleSheet;
}

QIcon Skin::smallToolbarIcon(int index) const
{
    return index >= 0 && index < static_cast<int>(m_small.size()) ? m_small[static_cast<size_t>(index)]
                                                                  : QIcon();
}

QIcon Skin::largeToolbarIcon(int index) const
{
    return index >= 0 && index < static_cast<int>(m_large.size()) ? m_large[static_cast<size_t>(index)]
                                                                  : QIcon();
}

QIcon Skin::playerIcon(int index) const
{
    return index >= 0 && index < static_cast<int>(m_player.size()) ? m_player[static_cast<size_t>(index)]
                                                                   : QIcon();
}

QPixmap Skin::picture(SkinPicture which) const
{
    return m_pictures.value(static_cast<int>(which));
}

QPixmap Skin::gettingStarted(int language) const
{
    return language >= 0 && language < 3 ? m_gettingStarted[language] : QPixmap();
}

QPixmap Skin::preview() const
{
    return m_preview;
}

} // namespace wavelorn
